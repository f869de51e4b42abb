#!/usr/bin/env python3
"""Writes expected/find_all.txt: what Find All must list over the C sources of tests/firmware/src/common,
one block per search: Python's re at every start position of every row (overlapping matches, empty ones
left out), rows being the lines with tabs expanded to 4 columns. Each search's (file, line) set is checked
against grep -n with the matching options before it is written, and the wildcard searches use a Python
translation of Unix wildcards ("*" any run including "/", "?", "[...]", "\\" quoting)."""
import glob
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIRMWARE = os.path.normpath(os.path.join(HERE, "..", "firmware"))

# name, text, options (c match case, w whole word, r regular expression, u wildcards), and the grep
# options and pattern whose matching lines must be the same (None: no grep form)
SEARCHES = [
    ("plain", "factorial", "", (["-F", "-i"], "factorial")),
    ("match_case", "MODE", "c", (["-F"], "MODE")),
    ("whole_word", "n", "w", (["-F", "-i", "-w"], "n")),
    ("regexp", r"[a-z]+_[a-z]+\(", "cr", (["-E"], r"[a-z]+_[a-z]+\(")),
    ("overlapping", "  ", "", (["-F"], "  ")),
    ("empty_or_x", "x*", "cr", (["-F"], "x")),
    ("wildcard", "sh_*(", "u", None),
    ("wildcard_set", "[cr]?c_", "cu", None),
]


def wildcard(text):
    out, i = "", 0
    while i < len(text):
        c = text[i]
        if c == "*":
            out += ".*"
        elif c == "?":
            out += "."
        elif c == "\\":
            i += 1
            out += re.escape(text[i] if i < len(text) else "\\")
        elif c == "[":
            j = i + 1
            if j < len(text) and text[j] in "!^":
                j += 1
            if j < len(text) and text[j] == "]":
                j += 1
            while j < len(text) and text[j] != "]":
                j += 1
            if j >= len(text):
                out += "\\["
            else:
                body = text[i + 1:j]
                neg = body[:1] in ("!", "^")
                if neg:
                    body = body[1:]
                out += "[" + ("^" if neg else "") + "".join("\\" + m if m in "\\][^" else m for m in body) + "]"
                i = j
        else:
            out += re.escape(c)
        i += 1
    return out


def pattern(text, options):
    if "u" in options:
        p = wildcard(text)
    elif "r" in options:
        p = text
    elif "w" in options:
        p = r"\b(" + re.escape(text) + r")\b"
    else:
        p = re.escape(text)
    return re.compile(p, 0 if "c" in options else re.IGNORECASE)


def main():
    files = sorted(glob.glob(os.path.join(FIRMWARE, "src", "common", "*.[ch]")))
    out = ["# Written by make_find_expected.py: Find All over tests/firmware/src/common/*.[ch] (sorted).",
           "# 'search', name, text, options (c case, w whole word, r regexp, u wildcards); then file, line, column."]
    for name, text, options, grep in SEARCHES:
        rx = pattern(text, options)
        hits = []
        for path in files:
            with open(path, encoding="utf-8") as f:
                rows = f.read().split("\n")
            for i, row in enumerate(rows):
                row = row.expandtabs(4)
                for start in range(len(row) + 1):
                    m = rx.search(row, start)
                    if not m or m.start() != start:
                        continue
                    if m.end() > m.start():
                        hits.append((os.path.relpath(path, FIRMWARE), i + 1, start))
        if grep:
            res = subprocess.run(["grep", "-n", "-H"] + grep[0] + ["-e", grep[1]] + files, capture_output=True,
                                 text=True)
            lines = {(os.path.relpath(l.split(":")[0], FIRMWARE), int(l.split(":")[1])) for l in res.stdout.splitlines()}
            ours = {(f, l) for f, l, _ in hits}
            if lines != ours:
                sys.exit("%s: grep %s gives %d lines, re %d" % (name, " ".join(grep[0]), len(lines), len(ours)))
        out.append("\t".join(["search", name, text, options]))
        out += ["%s\t%d\t%d" % h for h in hits]
    with open(os.path.join(HERE, "expected", "find_all.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
