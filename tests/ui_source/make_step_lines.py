#!/usr/bin/env python3
"""Writes expected/step_lines_cm4_o0.txt: for every stop of the cm4_o0 'next' and 'step' cases of
tests/target/expected/step_stops.txt (gdb-multiarch on qemu), the line arm-none-eabi-addr2line gives for the
stop's program counter. The source window's PC location after each step must name that line."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
FIXTURE = "cm4_o0"


def stops():
    pcs = []
    case_ok = False
    with open(os.path.join(ROOT, "tests", "target", "expected", "step_stops.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if not fields[0] or fields[0].startswith("#"):
                continue
            if fields[0] == "case":
                case_ok = fields[2] == FIXTURE
            elif case_ok and fields[0] not in ("f", "i", "v") and len(fields) >= 3:
                pcs.append(int(fields[2], 16))
    return sorted(set(pcs))


def main():
    elf = os.path.join(ROOT, "tests", "firmware", "bin", FIXTURE + ".elf")
    pcs = stops()
    out = subprocess.run(["arm-none-eabi-addr2line", "-e", elf] + ["0x%x" % pc for pc in pcs],
                         check=True, capture_output=True, text=True, cwd=os.path.join(ROOT, "tests", "firmware"))
    lines = out.stdout.split("\n")
    with open(os.path.join(HERE, "expected", "step_lines_%s.txt" % FIXTURE), "w", encoding="utf-8") as f:
        f.write("# Written by make_step_lines.py: stop pc (hexadecimal), tab, arm-none-eabi-addr2line's file:line.\n")
        for pc, where in zip(pcs, lines):
            where = where.split(" (")[0].strip()
            if where.startswith("./"):
                where = where[2:]
            f.write("%x\t%s\n" % (pc, where))
    return 0


if __name__ == "__main__":
    sys.exit(main())
