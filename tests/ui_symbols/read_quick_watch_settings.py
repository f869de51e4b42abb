#!/usr/bin/env python3
"""Prints the quick-watch dialog's four settings from the settings file (argument 1) as configparser reads
them: one "key=value" line each for Expressions, Width, Height and ColumnSizes."""
import configparser
import sys

parser = configparser.ConfigParser(interpolation=None)
parser.optionxform = str
parser.read(sys.argv[1], encoding="utf-8")
section = parser["QuickWatchDialog"]
for key in ("Expressions", "Width", "Height", "ColumnSizes"):
    print(f"{key}={section[key]}")
