#!/usr/bin/env python3
"""Writes expected/timestamps.txt: the cycle and time values and texts of trace rows, recomputed from the
timestamp records alone, for the trace window's timestamp tests.

Usage: tests/ui_trace/make_timestamp_expected.py

Every store entry of a run carries its own timestamp (cycles at the instruction; position 0 newest), so a
row's cycles are the record's. The halt point (position -1) lies one step beyond the newest record on the
line through the two newest ones. Times count from the halt (origin "CPU Halt"): t_ps = (c - c_halt) x
10^12 / clock, truncated; cycles = clock x t_ps / 10^12 and ns = t_ps / 1000, both truncated towards zero.
Texts: cycles in groups of three digits separated by blanks; times as "-s.mmm uuu nnn".

Output lines: "run <name> <clock> <cycles of position 0> <cycles of position 1> ..." then per position
"<position> <cycles value> <ns value> <cycles text>|<time text>".
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

RUNS = [
    # name, core clock in Hz, cycles per position (newest first)
    ("short", 100_000_000, [1000, 993, 980, 977, 950, 949, 900, 820]),
    # 200 ms into a 100 MHz run: clock x picoseconds passes 2^63 here.
    ("long", 100_000_000, [20_000_000, 19_999_990, 12_345_678, 5_000_001, 4, 0]),
    ("odd clock", 48_000_000, [987_654_321, 987_654_000, 900_000_000, 1]),
]


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def grouped(v):
    s = "{:,}".format(abs(v)).replace(",", " ")
    return ("-" if v < 0 else "") + s


def time_text(ns):
    m = abs(ns)
    s, ms, us, n = m // 1_000_000_000, (m // 1_000_000) % 1000, (m // 1000) % 1000, m % 1000
    assert s < 60
    return ("-" if ns < 0 else "") + "%d.%03d %03d %03d" % (s, ms, us, n)


def main():
    lines = []
    for name, clock, cycles in RUNS:
        lines.append("run %s %d %s" % (name.replace(" ", "_"), clock, " ".join(str(c) for c in cycles)))
        halt = cycles[0] + (cycles[0] - cycles[1])
        for pos, c in enumerate(cycles):
            # The product in double, as the program computes it.
            t_ps = int(float(c - halt) * 1e12 / float(clock))
            cyc = int(float(clock) * float(t_ps) / 1e12)
            ns = trunc_div(t_ps, 1000)
            lines.append("%d %d %d %s|%s" % (pos, cyc, ns, grouped(cyc), time_text(ns)))
    with open(os.path.join(HERE, "expected", "timestamps.txt"), "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote expected/timestamps.txt")


if __name__ == "__main__":
    main()
