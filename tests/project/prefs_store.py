#!/usr/bin/env python3
"""The preferences in the program's settings store, read and written with the standard library's INI reader.

  prefs_store.py check CONF IDS_HEADER NAME=VALUE...
      Under [AppData], the keys "Preferences\\Preferences\\<name>" must be exactly those of the PREF_
      variables with ids 46 and up in IDS_HEADER (the foundation's id list), each with the given value.
  prefs_store.py write CONF
      Writes a store as a user or an older program may have left it: a key missing, a word where a number
      belongs, numbers wider than 32 bits, an older signed 32-bit value.

Exit status 0 when the check holds, 1 with one line per difference otherwise.
"""

import configparser
import re
import sys

PREFIX = "Preferences\\Preferences\\"


def parser():
    p = configparser.ConfigParser(interpolation=None)
    p.optionxform = str  # keys keep their case
    return p


def stored_preference_names(header):
    names = []
    for name, number in re.findall(r"^\s*(PREF_\w+) = (\d+),", open(header, encoding="utf-8").read(), re.M):
        if int(number) >= 46:
            names.append(name)
    return names


def check(conf, header, pairs):
    p = parser()
    if not p.read(conf, encoding="utf-8"):
        print("cannot read", conf)
        return 1
    if "AppData" not in p:
        print("no [AppData] section")
        return 1
    found = {k[len(PREFIX):]: v for k, v in p["AppData"].items() if k.startswith(PREFIX)}
    expected = dict(pair.split("=", 1) for pair in pairs)
    names = stored_preference_names(header)
    errors = []
    if len(names) != 76:
        errors.append("%d stored preference ids in the header, not 76" % len(names))
    for name in sorted(set(found) - set(names)):
        errors.append("unexpected key " + name)
    for name in names:
        if name not in found:
            errors.append("missing key " + name)
        elif name not in expected:
            errors.append("no expected value given for " + name)
        elif found[name] != expected[name]:
            errors.append("%s is %s, expected %s" % (name, found[name], expected[name]))
    for line in errors:
        print(line)
    return 1 if errors else 0


def write(conf):
    p = parser()
    p["AppData"] = {
        PREFIX + "PREF_MAX_POWER_SAMPLES": "5000000000",
        PREFIX + "PREF_MAX_SYMBOL_MEMBERS": "lots",
        PREFIX + "PREF_SHOW_TOOLTIPS": "0",
        PREFIX + "PREF_SESSION_SAVE_FLAGS": "-1",
        PREFIX + "PREF_MAX_STRUCT_DEPTH": "4294967296",
        PREFIX + "PREF_DATA_SAMPLING_DATA_LIMIT": "18446744073709551615",
        # PREF_CALLSTACK_DEPTH_LIMIT is missing on purpose
    }
    with open(conf, "w", encoding="utf-8") as f:
        p.write(f)
    return 0


def main(argv):
    if len(argv) >= 4 and argv[1] == "check":
        return check(argv[2], argv[3], argv[4:])
    if len(argv) == 3 and argv[1] == "write":
        return write(argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
