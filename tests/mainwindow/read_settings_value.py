#!/usr/bin/env python3
"""Prints the value a settings file keeps under a "/"-joined key path ("AppData/Preferences/Colors/X"), or
exits with 1 when the key is absent. The file is an INI file: the first segment is the section, the rest
are joined with backslashes."""
import configparser
import sys


def main():
    path, key = sys.argv[1], sys.argv[2]
    section, _, rest = key.partition("/")
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    option = rest.replace("/", "\\")
    if not parser.has_section(section) or not parser.has_option(section, option):
        return 1
    value = parser.get(section, option)
    if len(value) >= 2 and value[0] == '"' and value[-1] == '"':
        value = value[1:-1]
    print(value)
    return 0


if __name__ == "__main__":
    sys.exit(main())
