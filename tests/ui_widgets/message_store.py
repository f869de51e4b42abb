#!/usr/bin/env python3
"""Remembered message-box answers in the program's settings store, through the standard library's INI reader.

  message_store.py check CONF TEXT VALUE
      Under [AppData] the key "MessageTimeouts\\<djb2 of TEXT>" must hold VALUE, and it must be the only
      key below MessageTimeouts.
  message_store.py write CONF TEXT VALUE
      Stores VALUE for TEXT as the program would, in a new settings file.

The hash is djb2 over the UTF-8 bytes of TEXT, each byte taken as a signed 8-bit value, in 32-bit
arithmetic. Exit status 0 when the check holds, 1 with a line per difference otherwise.
"""

import configparser
import sys

PREFIX = "MessageTimeouts\\"


def djb2(text):
    h = 5381
    for b in text.encode("utf-8"):
        c = b - 256 if b > 127 else b
        h = (h * 33 + c) & 0xFFFFFFFF
    return h


def parser():
    p = configparser.ConfigParser(interpolation=None)
    p.optionxform = str
    return p


def check(conf, text, value):
    p = parser()
    if not p.read(conf, encoding="utf-8") or "AppData" not in p:
        print("no [AppData] section in", conf)
        return 1
    keys = {k[len(PREFIX):]: v for k, v in p["AppData"].items() if k.startswith(PREFIX)}
    want = str(djb2(text))
    errors = []
    if want not in keys:
        errors.append("no key %s%s; found %s" % (PREFIX, want, sorted(keys)))
    elif keys[want] != value:
        errors.append("%s%s is %s, expected %s" % (PREFIX, want, keys[want], value))
    for other in sorted(set(keys) - {want}):
        errors.append("unexpected key " + PREFIX + other)
    for line in errors:
        print(line)
    return 1 if errors else 0


def write(conf, text, value):
    p = parser()
    p["AppData"] = {PREFIX + str(djb2(text)): value}
    with open(conf, "w", encoding="utf-8") as f:
        p.write(f)
    return 0


def main(argv):
    if len(argv) == 5 and argv[1] in ("check", "write"):
        return (check if argv[1] == "check" else write)(argv[2], argv[3], argv[4])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
