#!/usr/bin/env python3
"""Window lines of a user file, split as the file format says: items at ", ", key and value at "=".

  placement_line.py FILE
      Prints one JSON object: for every line, the window name (the OpenWindow value without its quotes)
      mapped to an object of the line's keys and value texts. Exit status 1 when a line has no quoted
      OpenWindow value or an item without "=", or when a key repeats within a line.
"""

import json
import sys


def main(path):
    windows = {}
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if not line:
                continue
            items = {}
            for item in line.split(", "):
                key, sep, value = item.partition("=")
                if not sep or key in items:
                    print("bad item %r in %r" % (item, line))
                    return 1
                items[key] = value
            name = items.get("OpenWindow", "")
            if len(name) < 2 or name[0] != '"' or name[-1] != '"':
                print("no quoted window name in %r" % line)
                return 1
            windows[name[1:-1]] = items
    json.dump(windows, sys.stdout, sort_keys=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
