#!/usr/bin/env python3
"""Writes expected/cm4_excmodel.rows.txt for the real-trace test of the trace window.

Usage: tests/ui_trace/make_trace_expected.py   (needs arm-none-eabi-addr2line and arm-none-eabi-objdump)

The trace runs cm4_excmodel from reset to the first instruction of report(), the first call after the
it_func loop; the instructions it executes are the prefix of tests/firmware/expected/cm4_excmodel.steps.txt
(the QEMU single steps) before that address; the store also holds the BKPT of every semihosting halt,
which QEMU's log leaves out since the host serves it. For every instruction address of the program one line:
"<address> <function> <file>:<line> <mnemonic>" from addr2line -f (innermost function, "??" when none)
and objdump -d (the mnemonic without its .n/.w width suffix). Where the line table has several rows at an
address, the line is that of the last statement row there (llvm-dwarfdump --debug-line), as a debugger
shows it, where addr2line takes the last row. The first line is "stop <count> <pc>".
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
    dump = subprocess.run(["arm-none-eabi-objdump", "-d", ELF], capture_output=True, text=True, check=True).stdout
    mnemonic = {}
    for line in dump.splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\s+(?:[0-9a-f]{4,8}\s)+\s*(\S+)", line)
        if m and not m.group(2).startswith("."):
            mnemonic[int(m.group(1), 16)] = re.sub(r"\.[nw]$", "", m.group(2))
    addrs = sorted(mnemonic)
    assert set(steps[:count]) <= set(addrs)
    out = subprocess.run(["arm-none-eabi-addr2line", "-f", "-e", ELF] + ["0x%x" % a for a in addrs],
                         capture_output=True, text=True, check=True).stdout.splitlines()
    rows = {}
    table = subprocess.run(["llvm-dwarfdump", "--debug-line", ELF], capture_output=True, text=True, check=True).stdout
    for line in table.splitlines():
        m = re.match(r"^0x([0-9a-f]{16})\s+(\d+)\s+\d+\s+\d+\s+\d+\s+\d+\s*(.*)$", line)
        if m and "end_sequence" not in m.group(3):
            rows.setdefault(int(m.group(1), 16), []).append((int(m.group(2)), "is_stmt" in m.group(3)))
    lines = ["stop %d %08x" % (count, stop)]
    for i, a in enumerate(addrs):
        function, location = out[2 * i], out[2 * i + 1]
        location = re.sub(r" \(discriminator \d+\)$", "", location)
        here = rows.get(a, [])
        stmts = [line for line, stmt in here if stmt]
        if len(here) > 1 and ":" in location:
            location = "%s:%d" % (location.rsplit(":", 1)[0], stmts[-1] if stmts else here[-1][0])
        lines.append("%08x %s %s %s" % (a, function, location, mnemonic[a]))
    with open(os.path.join(HERE, "expected", "cm4_excmodel.rows.txt"), "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote expected/cm4_excmodel.rows.txt")


if __name__ == "__main__":
    main()
