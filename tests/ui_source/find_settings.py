#!/usr/bin/env python3
"""The find-in-files dialog's settings as the program's settings store holds them, read with the standard
INI reader.

  find_settings.py CONF
      Prints one line "KEY=VALUE" for each key of the group FindReplaceDialog in the section [AppData], in
      key order: booleans as true/false, numbers and texts as they are, a list as its items joined by "|",
      a point as "X Y" (a floating-point point is decoded from the store's binary variant form). Exit status
      1 when the file or the section cannot be read.
"""

import configparser
import re
import struct
import sys


def unescape(value):
    """The INI store's escapes (\\0, \\xHH, \\n, ...) back to bytes of Latin-1 characters."""
    out = []
    i = 0
    while i < len(value):
        c = value[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        n = value[i + 1]
        if n == "x":
            m = re.match(r"[0-9a-fA-F]+", value[i + 2:])
            out.append(chr(int(m.group(0), 16)))
            i += 2 + len(m.group(0))
        elif n in "01234567":
            m = re.match(r"[0-7]{1,3}", value[i + 1:])
            out.append(chr(int(m.group(0), 8)))
            i += 1 + len(m.group(0))
        else:
            out.append({"n": "\n", "r": "\r", "t": "\t", "a": "\a", "b": "\b", "f": "\f", "v": "\v"}.get(n, n))
            i += 2
    return "".join(out)


def decode(value):
    value = value.strip()
    if value.startswith('"') and value.endswith('"'):
        value = value[1:-1]
    m = re.fullmatch(r"@Point\((-?\d+) (-?\d+)\)", value)
    if m:
        return "%s %s" % m.groups()
    if value.startswith("@Variant("):
        data = unescape(value[len("@Variant("):-1]).encode("latin-1")
        (type_id,) = struct.unpack(">I", data[:4])
        if type_id == 26 and len(data) in (20, 21):  # a floating-point point: type, [null flag,] two doubles
            x, y = struct.unpack(">dd", data[-16:])
            return "%g %g" % (x, y)
        return "variant %d %r" % (type_id, value)
    if value.startswith("@Invalid()"):
        return ""
    return unescape(value)


def split_list(raw):
    """The items of a list value: comma-separated, an item with a comma in double quotes."""
    items = []
    i = 0
    while i <= len(raw):
        while i < len(raw) and raw[i] == " ":
            i += 1
        if i < len(raw) and raw[i] == '"':
            j = i + 1
            while j < len(raw) and raw[j] != '"':
                j += 2 if raw[j] == "\\" else 1
            items.append(raw[i:j + 1])
            i = raw.find(",", j + 1)
        else:
            j = raw.find(",", i)
            items.append(raw[i:] if j < 0 else raw[i:j])
            i = j
        if i < 0:
            break
        i += 1
    return items


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    p = configparser.ConfigParser(interpolation=None, strict=False)
    p.optionxform = str
    if not p.read(sys.argv[1], encoding="utf-8") or not p.has_section("AppData"):
        print("cannot read", sys.argv[1])
        return 1
    prefix = "FindReplaceDialog\\"
    for key in sorted(k for k in p["AppData"] if k.startswith(prefix)):
        raw = p["AppData"][key]
        # A list is written as comma-separated items.
        items = [decode(v) for v in split_list(raw)] if "," in raw else [decode(raw)]
        print("%s=%s" % (key[len(prefix):], "|".join(i.strip() for i in items)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
