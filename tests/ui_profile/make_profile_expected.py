#!/usr/bin/env python3
"""Writes expected/cm4_excmodel.counts.txt for the real-count test of the code profile.

Usage: tests/ui_profile/make_profile_expected.py   (needs arm-none-eabi-nm and arm-none-eabi-objdump)

The test runs cm4_excmodel on the simulated Cortex-M4 from reset to the first instruction of report(), the
first call after the it_func loop, and copies the probe's instruction statistics into the counter tables.
The instructions started on that stretch are the prefix of tests/firmware/expected/cm4_excmodel.steps.txt
(the QEMU single steps) before that address. Per address:
  F  how often an instruction started there; a semihosting BKPT (bkpt 0x00ab) counts once per call,
     which QEMU's log leaves out since the host serves it: the step after a call is the instruction that
     follows the BKPT;
  N  how often it started without executing: an IT-block member whose condition failed (marked 0 in the
     steps), or a conditional branch outside IT blocks (b<cond>, cbz, cbnz from objdump -d) whose next
     step is its fall-through address.
Lines: "stop <pc>", then "<address> <F> <N>" for every address started, then
"function <name> <instructions> <covered> <partial>" for it_func: covered counts instructions with
0 < N < F, or F > 0 and N = 0 when not conditional; partial counts conditional ones (IT members and
conditional branches) with F > 0 and N = 0 or N = F.
"""
import collections
import os
import re
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
FW = os.path.join(HERE, "..", "firmware")
ELF = os.path.join(FW, "bin", "cm4_excmodel.elf")
STOP_SYMBOL = "report"
FUNCTION = "it_func"
COND = re.compile(r"^(b(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)|cbz|cbnz)(\.[nw])?$")


def main():
    nm = subprocess.run(["arm-none-eabi-nm", "-S", ELF], capture_output=True, text=True, check=True).stdout
    symbols = {}
    for line in nm.splitlines():
        f = line.split()
        if len(f) == 4:
            symbols[f[3]] = (int(f[0], 16) & ~1, int(f[1], 16))
    stop = symbols[STOP_SYMBOL][0]
    dump = subprocess.run(["arm-none-eabi-objdump", "-d", ELF], capture_output=True, text=True, check=True).stdout
    size, conditional, it_member, semihosting = {}, set(), set(), set()
    pending_it = 0
    for line in dump.splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\s+((?:[0-9a-f]{4,8} )+)\s*(\S+)", line)
        if not m or m.group(3).startswith("."):
            continue
        a, mnemonic = int(m.group(1), 16), m.group(3)
        size[a] = len(m.group(2).replace(" ", "")) // 2
        if mnemonic == "bkpt" and line.rstrip().endswith("0x00ab"):
            semihosting.add(a)
        if pending_it:
            it_member.add(a)
            conditional.add(a)
            pending_it -= 1
        elif re.match(r"^it[te]{0,3}$", mnemonic):
            pending_it = len(mnemonic) - 1
        elif COND.match(mnemonic):
            conditional.add(a)
    with open(os.path.join(FW, "expected", "cm4_excmodel.steps.txt"), encoding="ascii") as f:
        steps = [(int(l.split()[0], 16), l.split()[1] == "1") for l in f if l.strip()]
    count = [pc for pc, _ in steps].index(stop)
    fetched, skipped = collections.Counter(), collections.Counter()
    for i in range(count):
        pc, passed = steps[i]
        fetched[pc] += 1
        next_pc = steps[i + 1][0]
        if next_pc - 2 in semihosting and pc != next_pc - 2:
            fetched[next_pc - 2] += 1
        if not passed:
            skipped[pc] += 1
        elif pc in conditional and pc not in it_member and next_pc == pc + size[pc]:
            skipped[pc] += 1
    lines = ["stop %08x" % stop]
    lines += ["%08x %d %d" % (a, fetched[a], skipped[a]) for a in sorted(fetched)]
    start, length = symbols[FUNCTION]
    insts = [a for a in size if start <= a < start + length]
    covered = partial = 0
    for a in insts:
        f, n = fetched[a], skipped[a]
        if 0 < n < f or (f > 0 and n == 0 and a not in conditional):
            covered += 1
        elif f > 0 and a in conditional:
            partial += 1
    lines.append("function %s %d %d %d" % (FUNCTION, len(insts), covered, partial))
    with open(os.path.join(HERE, "expected", "cm4_excmodel.counts.txt"), "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote expected/cm4_excmodel.counts.txt")


if __name__ == "__main__":
    main()
