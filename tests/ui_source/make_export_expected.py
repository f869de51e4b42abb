#!/usr/bin/env python3
"""Writes expected/export_cm4_o0_compute_addrs.txt: per line of src/common/compute.c in cm4_o0, the first
is_stmt address that llvm-dwarfdump --debug-line lists for it (row order of the line table), as the source
window's CSV export must show it in its Address column. Tab-separated: line, address in hexadecimal.

    tests/ui_source/make_export_expected.py
"""
import os
import re
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
FIRMWARE = os.path.normpath(os.path.join(HERE, "..", "firmware"))


def main():
    text = subprocess.run(["llvm-dwarfdump", "--debug-line", os.path.join(FIRMWARE, "bin", "cm4_o0.elf")],
                          check=True, capture_output=True, text=True).stdout
    first = {}
    wanted = None
    pending = None
    for line in text.splitlines():
        if line.startswith("debug_line["):
            wanted = None
        m = re.match(r"file_names\[\s*(\d+)\]:", line)
        if m:
            pending = int(m.group(1))
            continue
        m = re.match(r'\s+name: "([^"]+)"', line)
        if m and pending is not None:
            if m.group(1) == "compute.c":
                wanted = pending
            pending = None
            continue
        m = re.match(r"0x([0-9a-f]+)\s+(\d+)\s+\d+\s+(\d+)\s.*", line)
        if m and wanted is not None and int(m.group(3)) == wanted and "is_stmt" in line.split()[6:]:
            number = int(m.group(2))
            if number and number not in first:
                first[number] = int(m.group(1), 16)
    with open(os.path.join(HERE, "expected", "export_cm4_o0_compute_addrs.txt"), "w") as out:
        out.write("# line\tfirst is_stmt address (llvm-dwarfdump --debug-line, cm4_o0, src/common/compute.c)\n")
        for number in sorted(first):
            out.write(f"{number}\t{first[number]:x}\n")


if __name__ == "__main__":
    main()
