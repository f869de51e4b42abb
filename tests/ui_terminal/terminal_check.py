#!/usr/bin/env python3
"""Independent answers for the terminal tests.

  terminal_check.py csv FILE            the rows of an exported CSV file as JSON
  terminal_check.py itm ROUNDS...       the probe-feature firmware's ITM lines for the given rounds
  terminal_check.py work ROUND          the firmware's work_result after the given round
  terminal_check.py flood FILE          "ok N" when the terminal text, its octal escapes decoded, is the first N
                                        bytes of the counting words 0, 1, 2 ... (32-bit little-endian)
"""
import csv
import json
import re
import struct
import sys


def traced_work(seed):
    # traced_work() of tests/firmware/src/stream.c in 32-bit unsigned arithmetic.
    acc = seed
    for i in range(6):
        if i & 1:
            acc = ((acc << 3) ^ (i >> 1) ^ 0x5A) & 0xFFFFFFFF
        else:
            acc = (acc + i * 7) & 0xFFFFFFFF
    return acc


def c_format(fmt, *args):
    # The firmware's itm_printf: %u, %x, %s and %%.
    out, it = [], iter(args)
    i = 0
    while i < len(fmt):
        c = fmt[i]
        if c != "%":
            out.append(c)
        else:
            i += 1
            spec = fmt[i]
            if spec == "u":
                out.append(str(next(it)))
            elif spec == "x":
                out.append(format(next(it), "x"))
            elif spec == "s":
                out.append(next(it))
            elif spec == "%":
                out.append("%")
        i += 1
    return "".join(out)


def main():
    what = sys.argv[1]
    if what == "csv":
        with open(sys.argv[2], newline="", encoding="utf-8") as f:
            print(json.dumps(list(csv.reader(f))))
    elif what == "itm":
        fmt = "ITM line %u of %u: %s 0x%x %u%%\n"
        for k in sys.argv[2:]:
            n = int(k)
            sys.stdout.write(c_format(fmt, n, 5, "hello", 0xC0FFEE, traced_work(n) % 100))
    elif what == "work":
        print(traced_work(int(sys.argv[2])))
    elif what == "flood":
        with open(sys.argv[2], "rb") as f:
            text = f.read().decode("latin-1")
        data = bytes(int(m.group(1), 8) if m.group(1) else ord(m.group(2))
                     for m in re.finditer(r"\\([0-7]{3})|(.)", text, re.S))
        words = b"".join(struct.pack("<I", i) for i in range(len(data) // 4 + 1))[:len(data)]
        if data != words:
            bad = next(i for i in range(len(data)) if data[i] != words[i])
            print(f"bad at {bad} of {len(data)}")
            return 1
        print(f"ok {len(data)}")
    else:
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
