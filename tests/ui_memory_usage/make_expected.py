#!/usr/bin/env python3
"""Writes the memory usage tests' answers for a program file from the cross binutils, not from our reader:
the allocated sections ("S start size") and the sized function and object symbols ("Y start size name") as
the memory map lists them (by start, the larger first; one region per start and size), and the source line
of every function's start ("L start line file") from addr2line.

    make_expected.py ELF > expected/NAME_regions.txt
"""
import re
import subprocess
import sys


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def main(path):
    sections = []
    for line in run("arm-none-eabi-readelf", "-S", "-W", path).splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+(\S*)", line)
        if not m or m.group(1) == "NULL":
            continue
        name, addr, size, flags = m.group(1), int(m.group(2), 16), int(m.group(3), 16), m.group(4)
        if size and ("A" in flags or "X" in flags):
            sections.append((addr, size))
    symbols = {}
    functions = set()
    for line in run("arm-none-eabi-readelf", "-s", "-W", path).splitlines():
        f = line.split()
        if len(f) < 8 or f[3] not in ("FUNC", "OBJECT") or not f[2].isdigit():
            continue
        value, size, name = int(f[1], 16), int(f[2]), f[7]
        if size == 0 or name[0] in "$.?":
            continue
        if f[3] == "FUNC":
            value &= ~1  # the Thumb bit
            functions.add(value)
        symbols.setdefault((value, size), name)
    order = lambda r: (r[0], -r[1])
    for addr, size in sorted(set(sections), key=order):
        print(f"S {addr:#x} {size}")
    for (addr, size), name in sorted(symbols.items(), key=lambda kv: order(kv[0])):
        print(f"Y {addr:#x} {size} {name}")
    addrs = sorted(functions)
    out = run("arm-none-eabi-addr2line", "-e", path, *[f"{a:#x}" for a in addrs]).splitlines()
    for addr, where in zip(addrs, out):
        file, _, line = where.rpartition(":")
        line = line.split()[0]
        if line.isdigit() and int(line):
            print(f"L {addr:#x} {line} {file.rsplit('/', 1)[-1]}")


if __name__ == "__main__":
    main(sys.argv[1])
