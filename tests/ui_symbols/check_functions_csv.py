#!/usr/bin/env python3
"""Compares the functions window's CSV export (argument 1, read with the csv module, the tree expanded) with
the binutils' answers in tests/firmware/expected/<program>.functions.txt (argument 2): every function there
with line information is a top-level row at its address, written "0x" and without digit groups, with the
same size, the same instruction count (a row with inlined instances shows its first instance's count and is
not compared) and the same file. Prints every difference and exits 1 when there is one."""
import csv
import os
import re
import sys


def main():
    export, expected = sys.argv[1:3]
    with open(export, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    errors = []
    tops = {}
    for i, row in enumerate(rows):
        # The filter bar's line (no level) and instance rows are not functions.
        if row["Level"].strip() != "0" or not row["Address"] or row["Address"] == "*":
            continue
        if not re.fullmatch(r"0x[0-9A-F]{8}", row["Address"]):
            errors.append("address text %r" % row["Address"])
        if not re.fullmatch(r"\d+", row["Size"]) or not re.fullmatch(r"\d+", row["#Insts"]):
            errors.append("%s: grouped numbers %r %r" % (row["Name"], row["Size"], row["#Insts"]))
            continue
        has_instances = i + 1 < len(rows) and rows[i + 1]["Level"].strip() == "1"
        tops.setdefault(int(row["Address"], 16), (row, has_instances))
    compared = 0
    with open(expected, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            address, size, insts, _lines, path, name = line.split(maxsplit=5)
            name = name.strip()
            if path == "??":
                continue
            found = tops.get(int(address, 16))
            if not found:
                errors.append("%s at %s: no row" % (name, address))
                continue
            row, has_instances = found
            compared += 1
            if int(row["Size"]) != int(size):
                errors.append("%s: size %s, expected %s" % (name, row["Size"], size))
            if not has_instances and int(row["#Insts"]) != int(insts):
                errors.append("%s: #Insts %s, expected %s" % (name, row["#Insts"], insts))
            source = row["Source"].split(":")[0]
            if os.path.basename(source) != os.path.basename(path):
                errors.append("%s: source %r, expected %s" % (name, row["Source"], path))
    if compared == 0:
        errors.append("nothing compared")
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
