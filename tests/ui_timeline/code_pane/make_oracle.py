#!/usr/bin/env python3
"""Names and source lines of the functions in the call-level walk, from binutils.

For every function start of ../../core/calllevels/cm4_calllevels.levels.txt (walk.py's independent call tree of
the traced run of cm4_calllevels.elf) one line:
  FUNCTION_START NAME FILE_BASENAME LINE
NAME from arm-none-eabi-nm (the text symbol at the start), FILE and LINE from arm-none-eabi-addr2line ("?" and 0
without line information). The code-pane tests compare the block labels and the selected source locations
with it.

Usage: make_oracle.py > functions.txt
"""

import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
ELF = os.path.join(ROOT, "tests", "firmware", "bin", "cm4_calllevels.elf")
LEVELS = os.path.join(ROOT, "tests", "core", "calllevels", "cm4_calllevels.levels.txt")


def main():
    starts = sorted({int(line.split()[1], 16) for line in open(LEVELS) if line.split()[1] != "-"})
    names = {}
    out = subprocess.run(["arm-none-eabi-nm", "--defined-only", ELF], check=True, capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in ("T", "t", "W", "w"):
            names.setdefault(int(fields[0], 16) & ~1, fields[2])
    for start in starts:
        loc = subprocess.run(["arm-none-eabi-addr2line", "-e", ELF, hex(start)], check=True, capture_output=True,
                             text=True).stdout.strip()
        path, _, line = loc.rpartition(":")
        line = line.split()[0] if line else "0"
        if not line.isdigit():
            line = "0"
        print(f"{start:x} {names[start]} {os.path.basename(path) if line != '0' else '?'} {line}")


if __name__ == "__main__":
    main()
