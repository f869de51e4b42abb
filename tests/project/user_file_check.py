#!/usr/bin/env python3
"""Fixtures for the user-file reader and the check of the files its writer produces.

  user_file_check.py fixtures DIR
      Writes the fixtures into DIR and, for each, NAME.json with the lines a reader must give: the text
      decoded by its byte-order mark (UTF-8 or UTF-16), else as UTF-8, every CR LF and lone CR turned into
      LF, split at LF with empty parts kept; an empty file has no lines. The bad fixtures (binary data,
      invalid UTF-8) give only the number of lines, counted in the raw bytes.
  user_file_check.py written OUT INPUT
      OUT must end every line with CR LF, be UTF-8 without a byte-order mark, and hold the lines of INPUT
      (read as above) in the order of a stable sort by the text before each line's first "=", compared by
      UTF-16 code units.

Exit status 0 when the check holds, 1 with the reason otherwise.
"""

import codecs
import json
import os
import random
import sys


def decode(data):
    if data.startswith(codecs.BOM_UTF8):
        return data[3:].decode("utf-8")
    if data.startswith(codecs.BOM_UTF16_LE) or data.startswith(codecs.BOM_UTF16_BE):
        return data.decode("utf-16")
    return data.decode("utf-8")


def lines_of(data):
    text = decode(data)
    if not text:
        return []
    return text.replace("\r\n", "\n").replace("\r", "\n").split("\n")


def raw_line_count(data):
    if not data:
        return 0
    return data.replace(b"\r\n", b"\n").replace(b"\r", b"\n").count(b"\n") + 1


def sort_key(line):
    return line.split("=", 1)[0].encode("utf-16-be")


# Lines with kinds the program does not know, a key with "=" in its value, lines without "=" and blank
# lines: a reader and writer must carry them through unchanged.
UNKNOWN = [
    "Frobnicate=7, x=1, y=",
    "=leading equals",
    ",,,",
    "   ",
    "",
    "Key=a=b",
    "no equals at all",
    "OpenWindow=\"Memory 1\", DockArea=RIGHT, x=0, w=412",
    "\tTabbed=1",
]

# Lines whose order tells UTF-16 code units from code points and from case-blind comparison, with equal
# keys that must keep their order.
SORT_INPUT = [
    "OpenWindow=B",
    "Breakpoint=1",
    "OpenWindow=A",
    "",
    "no equals",
    "apple=1",
    "Apple=2",
    "\uff5e=wide tilde",
    "\U0001F600=emoji, after the tilde by code point, before it by UTF-16 unit",
    "TableHeader=x, a=b",
    "OpenWindow=C",
    "=empty key",
    "Breakpoint",
    "Breakpoint=0",
    "\u00e4rger=umlaut",
]


def fixtures(folder):
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(39)
    big = "\r\n".join("Kind%d=%d, v=%d" % (rng.randrange(50), i, rng.randrange(1000)) for i in range(100000))
    good = {
        "lf": b"A=1\n\nB=2\n",
        "crlf": "\r\n".join(UNKNOWN).encode("utf-8"),
        "mixed_ends": b"a=1\rb=2\r\nc=3\n\rd=4",
        "utf8_bom": codecs.BOM_UTF8 + "Doc=\u00c4-\u00f6-\u20ac\nWatch=\U0001D11E\n".encode("utf-8"),
        "utf16le_bom": codecs.BOM_UTF16_LE + "Doc=\u00c4\r\nWatch=\U0001D11E".encode("utf-16-le"),
        "utf16be_bom": codecs.BOM_UTF16_BE + "Doc=\u00c4\nWatch=\U0001D11E\n".encode("utf-16-be"),
        "utf8_plain": "Caf\u00e9=1\n\u65e5\u672c=2".encode("utf-8"),
        "empty": b"",
        "only_break": b"\n",
        "big": big.encode("utf-8"),
        "sort_input": "\n".join(SORT_INPUT).encode("utf-8"),
    }
    bad = {
        "binary": bytes(range(256)) * 3 + bytes(rng.randrange(256) for _ in range(4096)),
        "invalid_utf8": b"A=\xff\xfe\xfd\nB=\xc3\n\xc0\xafC=2\r\n",
    }
    for name, data in good.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        with open(os.path.join(folder, name + ".json"), "w", encoding="utf-8") as f:
            json.dump({"lines": lines_of(data)}, f)
    for name, data in bad.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        with open(os.path.join(folder, name + ".json"), "w", encoding="utf-8") as f:
            json.dump({"count": raw_line_count(data)}, f)
    return 0


def written(out, source):
    data = open(out, "rb").read()
    expected = lines_of(open(source, "rb").read())
    if data.startswith(codecs.BOM_UTF8):
        print("byte-order mark written")
        return 1
    bare = data.replace(b"\r\n", b"")
    if b"\n" in bare or b"\r" in bare:
        print("a line end other than CR LF")
        return 1
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        print("not UTF-8:", e)
        return 1
    got = text.split("\r\n") if text else []
    if sorted(got) != sorted(expected):
        print("lines differ: got %d, expected %d" % (len(got), len(expected)))
        return 1
    order = sorted(expected, key=sort_key)
    if got != order:
        for i, (a, b) in enumerate(zip(got, order)):
            if a != b:
                print("line %d is %r, expected %r" % (i, a, b))
                break
        return 1
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "fixtures":
        return fixtures(argv[2])
    if len(argv) == 4 and argv[1] == "written":
        return written(argv[2], argv[3])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
