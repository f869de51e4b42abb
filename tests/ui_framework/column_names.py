#!/usr/bin/env python3
"""A table header's stored column names in the program's settings store, read with the standard INI reader.

  column_names.py CONF OWNER NAME...
      Under [AppData], the key "<OWNER>\\ColNames" (blanks of the key percent-encoded, as the store writes
      keys) must hold exactly the given names, in order. The value is the store's list form: items
      separated by commas, an item in double quotes when it holds a comma or blanks at its ends, with
      backslash escapes inside quotes.

Exit status 0 when the list matches, 1 with the difference otherwise.
"""

import configparser
import sys
import urllib.parse


def split_list(value):
    items, item, quoted, escaped, was_quoted = [], "", False, False, False
    for ch in value:
        if escaped:
            item += ch
            escaped = False
        elif quoted and ch == "\\":
            escaped = True
        elif ch == '"':
            quoted = not quoted
            was_quoted = True
        elif ch == "," and not quoted:
            items.append(item if was_quoted else item.strip())
            item, was_quoted = "", False
        elif quoted or not (ch == " " and item == ""):
            item += ch
    items.append(item if was_quoted else item.strip())
    return items


def main(conf, owner, names):
    p = configparser.ConfigParser(interpolation=None)
    p.optionxform = str
    if not p.read(conf, encoding="utf-8"):
        print("cannot read", conf)
        return 1
    wanted = owner + "\\ColNames"
    found = None
    for key, value in p["AppData"].items() if "AppData" in p else []:
        if urllib.parse.unquote(key) == wanted:
            found = split_list(value)
    if found is None:
        print("no key", wanted)
        return 1
    if found != names:
        print("ColNames is %r, expected %r" % (found, names))
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
