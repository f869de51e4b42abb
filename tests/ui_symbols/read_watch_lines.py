#!/usr/bin/env python3
"""Prints the watched-expression lines of a user file (argument 1) as window|expression|rate|format|zone,
one line each in file order, read independently of the program: items are Key=Value separated by commas,
a value in double quotes may hold commas and "=", and a line without Window belongs to "Watched Data 1"."""
import re
import sys

ITEM = re.compile(r'\s*([^=,]+)=("[^"]*"|[^,]*)\s*(?:,|$)')

with open(sys.argv[1], encoding="utf-8", newline="") as f:
    for line in f.read().split("\r\n"):
        if not line.startswith("WatchedExpression="):
            continue
        items = {k.strip(): v.strip().strip('"') for k, v in ITEM.findall(line)}
        print("|".join([items.get("Window", "Watched Data 1"), items["WatchedExpression"],
                        items.get("RefreshRate", ""), items.get("DisplayFormat", ""),
                        items.get("MemoryZone", "")]))
