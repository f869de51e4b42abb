#!/usr/bin/env python3
"""The font-size panel's remembered position in the program's settings store, read with the standard INI
reader.

  panel_position.py CONF
      Prints "X Y" of the key "FontSizeWidget\\Position" in the group [AppData] (a point the store wrote as
      "@Point(X Y)"); exit status 1 without such a key.
"""

import configparser
import re
import sys


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    p = configparser.ConfigParser(interpolation=None)
    p.optionxform = str
    if not p.read(sys.argv[1], encoding="utf-8"):
        print("cannot read", sys.argv[1])
        return 1
    value = p.get("AppData", "FontSizeWidget\\Position", fallback=None)
    m = re.fullmatch(r'"?@Point\((-?\d+) (-?\d+)\)"?', value or "")
    if not m:
        print("no position:", value)
        return 1
    print(m.group(1), m.group(2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
