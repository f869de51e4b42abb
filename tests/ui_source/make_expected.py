#!/usr/bin/env python3
"""Writes expected/compute_lines.txt: for every line of src/common/compute.c in the cm4_o0 fixture, its
first code address (the lowest address of its rows in the line table, as readelf decodes it), the line
arm-none-eabi-addr2line reports for that address, and a later address of the same line (the next row of
that line at a higher address; "-" when the line has no other).

  tests/ui_source/make_expected.py    (needs binutils-arm-none-eabi)
"""

import os
import re
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "firmware")
ELF = os.path.join(FIXTURES, "bin", "cm4_o0.elf")


def main():
    decoded = subprocess.run(["arm-none-eabi-readelf", "--debug-dump=decodedline", ELF], check=True,
                             capture_output=True, text=True).stdout
    rows = {}
    in_file = False
    for text in decoded.splitlines():
        if text.endswith(":") and " " not in text:
            in_file = text == "compute.c:"
            continue
        m = re.match(r"^compute\.c\s+(\d+)\s+(0x[0-9a-f]+)", text)
        if in_file and m:
            rows.setdefault(int(m.group(1)), []).append(int(m.group(2), 16))
    lines = sorted(rows)
    firsts = [min(rows[line]) for line in lines]
    answers = subprocess.run(["arm-none-eabi-addr2line", "-e", ELF] + ["0x%x" % a for a in firsts],
                             check=True, capture_output=True, text=True).stdout.splitlines()
    with open(os.path.join(HERE, "expected", "compute_lines.txt"), "w") as out:
        out.write("# line first-address addr2line-line later-address (make_expected.py)\n")
        for line, first, answer in zip(lines, firsts, answers):
            reported = int(answer.rsplit(":", 1)[1].split()[0])
            later = sorted(a for a in rows[line] if a > first)
            out.write("%d 0x%x %d %s\n" % (line, first, reported, "0x%x" % later[0] if later else "-"))


if __name__ == "__main__":
    main()
