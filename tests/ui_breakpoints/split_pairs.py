#!/usr/bin/env python3
"""Splits breakpoint user-file lines into their pairs, as an independent reader would.

Each line of standard input is one user-file line; for each, one output line of its pairs, the pairs
separated by U+001E and key and value by U+001F. A pair is a key, "=" and a value, pairs separated by
commas. A value that starts with a double quote (blanks after "=" passed over) runs to its closing quote,
with backslash escaping a backslash or a quote; any other value ends at the next comma and only its text
before a second "=" counts. Keys and plain values are trimmed of blanks; blank pieces are skipped.
"""
import re
import sys

PIECE = re.compile(r'''
    (?P<key>[^=,]*)
    (?: =[ \t]*
        (?: "(?P<quoted>(?:[^"\\]|\\.)*)"
          | (?P<plain>[^,]*) ) )?
    [^,]*
''', re.X)


def split(line):
    pairs = []
    pos = 0
    while pos <= len(line):
        m = PIECE.match(line, pos)
        piece = m.group(0)
        if piece.strip():
            key = m.group('key').strip()
            if m.group('quoted') is not None:
                value = re.sub(r'\\([\\"])', r'\1', m.group('quoted'))
            elif m.group('plain') is not None:
                value = m.group('plain').split('=')[0].strip()
            else:
                value = ''
            pairs.append((key, value))
        pos = m.end() + 1  # past the comma
    return pairs


for raw in sys.stdin.read().split('\n')[:-1]:
    print('\x1e'.join(k + '\x1f' + v for k, v in split(raw)))
