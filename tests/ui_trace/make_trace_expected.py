#!/usr/bin/env python3
"""Writes expected/cm4_excmodel.rows.txt for the real-trace test of the trace window.

Usage: tests/ui_trace/make_trace_expected.py   (needs arm-none-eabi-addr2line and arm-none-eabi-objdump)

The trace runs cm4_excmodel from reset to the first instruction of report(), the first call after the
it_func loop; the instructions it executes are the prefix of tests/firmware/expected/cm4_excmodel.steps.txt
(the QEMU single steps) before that address. For every distinct address of the prefix one line:
"<address> <function> <file>:<line> <mnemonic>" from addr2line -f (innermost function, "??" when none)
and objdump -d (the mnemonic without its .n/.w width suffix). The first line is "stop <count> <pc>".
"""
import os
import re
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
FW = os.path.join(HERE, "..", "firmware")
ELF = os.path.join(FW, "bin", "cm4_excmodel.elf")
STOP_SYMBOL = "report"


def main():
    nm = subprocess.run(["arm-none-eabi-nm", ELF], capture_output=True, text=True, check=True).stdout
    stop = next(int(l.split()[0], 16) for l in nm.splitlines() if l.split()[-1] == STOP_SYMBOL) & ~1
    with open(os.path.join(FW, "expected", "cm4_excmodel.steps.txt"), encoding="ascii") as f:
        steps = [int(l.split()[0], 16) for l in f if l.strip()]
    count = steps.index(stop)
    addrs = sorted(set(steps[:count]))
    out = subprocess.run(["arm-none-eabi-addr2line", "-f", "-e", ELF] + ["0x%x" % a for a in addrs],
                         capture_output=True, text=True, check=True).stdout.splitlines()
    dump = subprocess.run(["arm-none-eabi-objdump", "-d", ELF], capture_output=True, text=True, check=True).stdout
    mnemonic = {}
    for line in dump.splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\s+(?:[0-9a-f]{4,8}\s)+\s*(\S+)", line)
        if m:
            mnemonic[int(m.group(1), 16)] = re.sub(r"\.[nw]$", "", m.group(2))
    lines = ["stop %d %08x" % (count, stop)]
    for i, a in enumerate(addrs):
        function, location = out[2 * i], out[2 * i + 1]
        location = re.sub(r" \(discriminator \d+\)$", "", location)
        lines.append("%08x %s %s %s" % (a, function, location, mnemonic[a]))
    with open(os.path.join(HERE, "expected", "cm4_excmodel.rows.txt"), "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote expected/cm4_excmodel.rows.txt")


if __name__ == "__main__":
    main()
