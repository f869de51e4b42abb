#!/usr/bin/env python3
"""Checks the timestamp column of three exports of one instruction trace, read with Python's csv module.

Usage: check_trace_timestamps.py SECONDS.csv CYCLES.csv INSTS.csv CORE_CLOCK_HZ

The exports were written with the timestamp formats Time, Cycles and Instruction Count. Every data row, the
current-PC row first among them, holds a number in the unit its header names: seconds as a decimal number,
cycles and instruction counts as integers. The three files list the same rows; down the rows (newest first)
the values do not grow; the instruction count falls by one a row; the seconds are the cycles over the core
clock (to a cycle). Exit status 1 with the differences listed.
"""
import csv
import sys


def column(path, header, parse):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    errors = []
    if not rows or rows[0][0] != header:
        errors.append("%s: header %r, expected %r" % (path, rows[0][:1] if rows else None, header))
        return [], errors
    values = []
    for n, r in enumerate(rows[1:], start=1):
        if not r:
            continue
        try:
            values.append(parse(r[0]))
        except ValueError:
            errors.append("%s row %d: %r is no number" % (path, n, r[0]))
    return values, errors


def main():
    seconds_path, cycles_path, insts_path, clock = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
    seconds, errors = column(seconds_path, "Timestamp[s]", float)
    cycles, more = column(cycles_path, "Timestamp[Cycles]", int)
    errors += more
    insts, more = column(insts_path, "Timestamp[#Insts]", int)
    errors += more
    if not errors and not (len(seconds) == len(cycles) == len(insts) > 1):
        errors.append("row counts %d, %d, %d" % (len(seconds), len(cycles), len(insts)))
    if not errors:
        for i in range(1, len(seconds)):
            if seconds[i] > seconds[i - 1] or cycles[i] > cycles[i - 1]:
                errors.append("row %d: later than the row above it" % (i + 1))
            if insts[i] != insts[i - 1] - 1:
                errors.append("row %d: instruction count %d after %d" % (i + 1, insts[i], insts[i - 1]))
        for i, (s, c) in enumerate(zip(seconds, cycles)):
            if abs(s * clock - c) > 1.0 + 1e-9 * clock:
                errors.append("row %d: %r s is not %d cycles at %g Hz" % (i + 1, s, c, clock))
    for e in errors[:40]:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
