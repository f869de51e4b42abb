#!/usr/bin/env python3
"""Writes expected/expansion_cm4_o0_compute.txt: per line of src/common/compute.c, the addresses that
arm-none-eabi-objdump -dl lists under that line in cm4_o0 (in address order; literal pool
words, which it lists as data, left out), as the lines' expansions
must show them. Tab-separated: line, then the addresses in hexadecimal, comma-separated.

    tests/ui_source/make_expansion_expected.py
"""
import collections
import os
import re
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
FIRMWARE = os.path.normpath(os.path.join(HERE, "..", "firmware"))


def main():
    text = subprocess.run(["arm-none-eabi-objdump", "-dl", os.path.join(FIRMWARE, "bin", "cm4_o0.elf")],
                          check=True, capture_output=True, text=True).stdout
    lines = collections.defaultdict(set)
    current = None
    for row in text.splitlines():
        m = re.match(r"^(\S+):(\d+)( \(discriminator \d+\))?$", row)
        if m:
            current = int(m.group(2)) if m.group(1).endswith("src/common/compute.c") else None
            continue
        if re.match(r"^[0-9a-f]+ <.*>:$", row):
            current = None
            continue
        m = re.match(r"^\s+([0-9a-f]+):\t[0-9a-f ]+\t(\S+)", row)
        # Literal pool words are data, not instructions of the line.
        if m and current is not None and not m.group(2).startswith("."):
            lines[current].add(int(m.group(1), 16))
    out = ["# Instruction addresses arm-none-eabi-objdump -dl lists under each line of src/common/compute.c in cm4_o0",
           "# (without literal pool words); written by make_expansion_expected.py. Tab-separated: line, addresses (hexadecimal, comma-separated)."]
    for line in sorted(lines):
        out.append("%d\t%s" % (line, ",".join("%x" % a for a in sorted(lines[line]))))
    with open(os.path.join(HERE, "expected", "expansion_cm4_o0_compute.txt"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
