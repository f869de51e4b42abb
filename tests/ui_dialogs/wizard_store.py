#!/usr/bin/env python3
"""Reads the wizard's remembered answers from the settings store with Python's own INI reader.

Usage: wizard_store.py STORE KEY=VALUE...  Exit 0 when every key of group AppData/ProjectWizard is present
with the value given, and no other key is in the group.
"""
import configparser
import sys


def main():
    store, pairs = sys.argv[1], sys.argv[2:]
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    with open(store, encoding="utf-8") as f:
        parser.read_file(f)
    found = {}
    for key, value in parser.items("AppData"):
        if key.startswith("ProjectWizard\\"):
            found[key.split("\\", 1)[1]] = value
    wanted = dict(p.split("=", 1) for p in pairs)
    if found != wanted:
        print("found:", sorted(found.items()))
        print("wanted:", sorted(wanted.items()))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
