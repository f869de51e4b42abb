#!/usr/bin/env python3
"""Prints the quick-find popup's stored anchor offset ("x y") from the program's settings file.

The file is an INI file; a point of two doubles is stored as a serialised variant: the type number (26, a
point of doubles) as four big-endian bytes and the two coordinates as big-endian doubles, written with
C-style escapes."""
import configparser
import struct
import sys


def unescape(text):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out += c.encode("latin-1")
            i += 1
            continue
        n = text[i + 1]
        if n == "x":
            j = i + 2
            while j < len(text) and text[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(text[i + 2:j], 16) & 0xFF)
            i = j
        elif n in "01234567":
            j = i + 1
            while j < len(text) and j < i + 4 and text[j] in "01234567":
                j += 1
            out.append(int(text[i + 1:j], 8) & 0xFF)
            i = j
        else:
            out += {"n": b"\n", "r": b"\r", "t": b"\t", "a": b"\a", "b": b"\b", "f": b"\f",
                    "v": b"\v"}.get(n, n.encode("latin-1"))
            i += 2
    return bytes(out)


def main():
    parser = configparser.RawConfigParser()
    parser.optionxform = str
    parser.read(sys.argv[1])
    raw = parser["AppData"]["QuickFind\\AnchorOffset"]
    if raw.startswith('"') and raw.endswith('"'):
        raw = raw[1:-1]
    assert raw.startswith("@Variant(") and raw.endswith(")"), raw
    data = unescape(raw[len("@Variant("):-1])
    kind, = struct.unpack(">I", data[:4])
    assert kind == 26, kind
    # Streams of the older versions put a null flag between the type and the value.
    x, y = struct.unpack(">dd", data[-16:])
    print(x, y)


if __name__ == "__main__":
    main()
