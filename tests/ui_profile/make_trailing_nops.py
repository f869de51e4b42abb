#!/usr/bin/env python3
"""The trailing no-operation instructions of every function of a fixture, from the cross binutils alone:
nm -S gives the functions and their sizes, objdump -d the instructions and the data of the literal pools.
A run of NOPs counts when it ends its function or is followed by data. Prints one hexadecimal address a
line, function by function in address order.

Usage: make_trailing_nops.py ELF > tests/ui_profile/expected/<name>.trailing_nops.txt
"""
import re
import subprocess
import sys

DATA = (".word", ".short", ".byte")


def functions(elf):
    out = subprocess.run(["arm-none-eabi-nm", "-n", "-S", elf], check=True, capture_output=True, text=True).stdout
    result = []
    for line in out.splitlines():
        f = line.split()
        if len(f) == 4 and f[2] in ("T", "t") and int(f[1], 16) > 0:
            result.append((int(f[0], 16), int(f[1], 16)))
    return result


def listing(elf):
    """address -> 'nop', 'data' or 'inst'."""
    out = subprocess.run(["arm-none-eabi-objdump", "-d", elf], check=True, capture_output=True, text=True).stdout
    kinds = {}
    for line in out.splitlines():
        m = re.match(r"^\s+([0-9a-f]+):\t[0-9a-f ]+\t(\S+)", line)
        if not m:
            continue
        mnemonic = m.group(2)
        kind = "data" if mnemonic in DATA else "nop" if mnemonic in ("nop", "nop.w", "nop.n") else "inst"
        kinds[int(m.group(1), 16)] = kind
    return kinds


def main():
    elf = sys.argv[1]
    kinds = listing(elf)
    for start, size in functions(elf):
        run = []
        for a in sorted(k for k in kinds if start <= k < start + size):
            if kinds[a] == "nop":
                run.append(a)
            elif kinds[a] == "data":
                for r in run:
                    print(f"0x{r:X}")
                run = []
            else:
                run = []
        for r in run:
            print(f"0x{r:X}")


if __name__ == "__main__":
    main()
