#!/usr/bin/env python3
"""Expected matches of the quick-find popup's text mode, from Python's re with lazy quantifiers.

Writes expected/quick_find_text.txt (the searched document) and expected/quick_find_text.json: for each case
the typed text and options, and every match the popup must list, in document order, as [row, column,
length]. A line is trimmed before it is searched and its indentation added to the column; each search of a
line starts one past the previous match. Run from anywhere; rewrites both files."""
import json
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))

DOCUMENT = """\
/* counter and count: a document for the quick-find popup */
#include <stdint.h>

static uint32_t count;
static uint32_t counter;   /* Count of counts */
  uint32_t recount(uint32_t x) {
      return x + count * 2;
  }
int abab = 0xabab;   /* ababab */
char *a_b = "a.b a+b axb";
      xx = x;
uint8_t uint_t;
"""

# name, typed text, options (case, word, regexp, wildcards), Python pattern
CASES = [
    ("plain, any case", "count", dict(), re.escape("count")),
    ("plain, with case", "Count", dict(case=True), re.escape("Count")),
    ("plain, regular-expression characters", "a.b", dict(), re.escape("a.b")),
    ("whole word", "count", dict(word=True), r"\b(count)\b"),
    ("whole word, with case", "counter", dict(word=True, case=True), r"\b(counter)\b"),
    ("expression, minimal", "c[a-z]+t", dict(regexp=True), r"c[a-z]+?t"),
    ("expression, repeated group", "(ab)+", dict(regexp=True), r"(ab)+?"),
    ("expression, empty matches", "x*", dict(regexp=True, case=True), r"x*?"),
    ("expression, anchored", "^static", dict(regexp=True), r"^static"),
    ("wildcard star", "u*t", dict(wildcards=True), r"u.*?t"),
    ("wildcard question mark", "co?nt", dict(wildcards=True), r"co.nt"),
    ("wildcard set", "a[.+]b", dict(wildcards=True), r"a[.+]b"),
]


def matches(lines, pattern, flags):
    rx = re.compile(pattern, flags)
    out = []
    for row, line in enumerate(lines):
        trimmed = line.strip()
        indent = line.index(trimmed) if trimmed else 0
        start = 0
        while start <= len(trimmed):
            m = rx.search(trimmed, start)
            if not m:
                break
            out.append([row, m.start() + indent, m.end() - m.start()])
            start = m.start() + 1
    return out


def main():
    # The editor shows a last, empty row after the final line feed.
    lines = DOCUMENT.split("\n")
    cases = []
    for name, text, options, pattern in CASES:
        flags = 0 if options.get("case") else re.IGNORECASE
        cases.append({
            "name": name,
            "text": text,
            "case": bool(options.get("case")),
            "word": bool(options.get("word")),
            "regexp": bool(options.get("regexp")),
            "wildcards": bool(options.get("wildcards")),
            "matches": matches(lines, pattern, flags),
        })
    os.makedirs(os.path.join(HERE, "expected"), exist_ok=True)
    with open(os.path.join(HERE, "expected", "quick_find_text.txt"), "w") as f:
        f.write(DOCUMENT)
    with open(os.path.join(HERE, "expected", "quick_find_text.json"), "w") as f:
        json.dump({"cases": cases}, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
