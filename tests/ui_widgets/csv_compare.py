#!/usr/bin/env python3
"""Reads an exported CSV file with Python's csv module and compares it, cell for cell, with the expected
table (a JSON array of rows). Exit status 0 when equal; otherwise the first difference is printed."""
import csv
import json
import sys


def main():
    csv_path, expected_path = sys.argv[1], sys.argv[2]
    with open(expected_path, encoding="utf-8") as f:
        expected = json.load(f)
    with open(csv_path, encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f))
    if len(rows) != len(expected):
        print(f"row count {len(rows)}, expected {len(expected)}")
        return 1
    for r, (got, want) in enumerate(zip(rows, expected)):
        if got != want:
            print(f"row {r}: {got!r} != {want!r}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
