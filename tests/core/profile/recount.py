#!/usr/bin/env python3
"""Recounts a trace dump per function and per source line, independently of the debugger's code.

The trace dump (cm4_o0.trace) holds the PCs that the simulated Cortex-M4 traced while running
tests/firmware/bin/cm4_o0.elf, newest first; test_core writes it when CORVANE_WRITE_TRACE_DUMP names a
file (TraceOnSimulatedBoard.BlocksEntriesCountersAndCyclesEqualTheBoardsOwnRecord).

Functions come from arm-none-eabi-nm -S, source lines from arm-none-eabi-objdump --dwarf=decodedline: each
line-table row covers the addresses up to the next row of its sequence. Per function the script writes
  function NAME START END FETCHES FETCHED_PCS FETCHED_LINES
and per line of a function that has code
  line FUNCTION FILE LINE FETCHES
where FETCHES sums the trace's count of every address in the range, FETCHED_PCS counts the distinct traced
addresses and FETCHED_LINES the distinct line numbers with a traced address.

Usage: recount.py [--elf ELF] [--trace TRACE] > cm4_o0.profile.txt
"""

import argparse
import collections
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))


def functions(elf):
    out = subprocess.run(["arm-none-eabi-nm", "-S", "--defined-only", elf], check=True, capture_output=True,
                         text=True).stdout
    result = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in ("T", "t"):
            start = int(fields[0], 16) & ~1
            size = int(fields[1], 16)
            if size:
                result.append((fields[3], start, start + size))
    return sorted(result, key=lambda f: f[1])


def line_rows(elf):
    """(start, end, file, line) of every line-table row; end is the next row's address in its sequence."""
    out = subprocess.run(["arm-none-eabi-objdump", "--dwarf=decodedline", elf], check=True, capture_output=True,
                         text=True).stdout
    rows = []
    sequence = []
    for text in out.splitlines():
        fields = text.split()
        if len(fields) < 3 or not fields[2].startswith("0x"):
            continue
        address = int(fields[2], 16)
        if fields[1] == "-":  # end of a sequence
            sequence.append((address, None, None))
            for (a, f, l), (b, _, _) in zip(sequence, sequence[1:]):
                if f is not None and b > a:
                    rows.append((a, b, f, int(l)))
            sequence = []
        else:
            sequence.append((address, fields[0], fields[1]))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--elf", default=os.path.join(ROOT, "tests", "firmware", "bin", "cm4_o0.elf"))
    parser.add_argument("--trace", default=os.path.join(HERE, "cm4_o0.trace"))
    args = parser.parse_args()

    counts = collections.Counter()
    with open(args.trace) as f:
        for text in f:
            text = text.strip()
            if text and not text.startswith("#"):
                counts[int(text, 16)] += 1

    rows = line_rows(args.elf)
    print("# per function: name start end fetches fetched-pcs fetched-lines")
    print("# per line: function file line fetches")
    for name, start, end in functions(args.elf):
        traced = [pc for pc in counts if start <= pc < end]
        fetches = sum(counts[pc] for pc in traced)
        per_line = collections.Counter()
        fetched_lines = set()
        for a, b, file, line in rows:
            lo, hi = max(a, start), min(b, end)
            if lo >= hi:
                continue
            n = sum(counts[pc] for pc in traced if lo <= pc < hi)
            per_line[(file, line)] += n
            if n:
                fetched_lines.add(line)
        print("function %s %x %x %d %d %d" % (name, start, end, fetches, len(traced), len(fetched_lines)))
        for (file, line), n in sorted(per_line.items()):
            print("line %s %s %d %d" % (name, file, line, n))
    return 0


if __name__ == "__main__":
    sys.exit(main())
