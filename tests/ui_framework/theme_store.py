#!/usr/bin/env python3
"""Colours and fonts in the program's settings store, read and written with the standard INI reader.

  theme_store.py check CONF KEY=VALUE...
      Under [AppData], the keys "Preferences\\Colors\\<role>" and "Preferences\\Fonts\\<role>" must be
      exactly the given roles with the given values (a value the store quoted is compared unquoted).
  theme_store.py write CONF
      Writes a store as an older program or a user may have left it: a colour that names no colour, a
      60-point font, a readable colour, and a font written without the quotes the store would add.

Exit status 0 when the check holds, 1 with one line per difference otherwise.
"""

import configparser
import sys

GROUPS = ("Preferences\\Colors\\", "Preferences\\Fonts\\")


def parser():
    p = configparser.ConfigParser(interpolation=None)
    p.optionxform = str
    return p


def unquote(value):
    if len(value) >= 2 and value[0] == '"' and value[-1] == '"':
        return value[1:-1]
    return value


def check(conf, pairs):
    p = parser()
    if not p.read(conf, encoding="utf-8"):
        print("cannot read", conf)
        return 1
    found = {}
    if "AppData" in p:
        for key, value in p["AppData"].items():
            for group in GROUPS:
                if key.startswith(group):
                    found[key[len(group):]] = unquote(value)
    expected = dict(pair.split("=", 1) for pair in pairs)
    errors = []
    for role in sorted(set(found) | set(expected)):
        if role not in expected:
            errors.append("unexpected key %s=%s" % (role, found[role]))
        elif role not in found:
            errors.append("missing key " + role)
        elif found[role] != expected[role]:
            errors.append("%s is %r, expected %r" % (role, found[role], expected[role]))
    for line in errors:
        print(line)
    return 1 if errors else 0


def write(conf):
    p = parser()
    p["AppData"] = {
        "Preferences\\Colors\\COLOR_PC_ACTIVE": "#zz0000",
        "Preferences\\Colors\\COLOR_ASM_BACKG": "#123456",
        "Preferences\\Colors\\COLOR_SYNTAX_TEXT": "",
        "Preferences\\Fonts\\FONT_APP": '"DejaVu Sans,  60pt,  Normal"',
        "Preferences\\Fonts\\FONT_CONSOLE": "garbage",
        "Preferences\\Fonts\\FONT_SRC_CODE": "DejaVu Sans Mono, 12pt, Bold",
    }
    with open(conf, "w", encoding="utf-8") as f:
        p.write(f, space_around_delimiters=False)
    return 0


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "check":
        return check(sys.argv[2], sys.argv[3:])
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        return write(sys.argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
