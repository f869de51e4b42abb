#!/usr/bin/env python3
"""Writes elf_queries.json: what readelf -h -l and nm say about the programs the ELF query test opens.

Per program: the file class (1 for 32-bit, 2 for 64-bit), 1 for big endian, the entry point, the base address
(the lowest physical address of a loadable segment with file bytes) and the values of a few symbols.
"""
import json
import os
import re
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
FIRMWARE = os.path.join(HERE, "..", "..", "firmware", "bin")
PROGRAMS = {
    "cm4_o2": os.path.join(FIRMWARE, "cm4_o2.elf"),
    "cr5_be": os.path.join(FIRMWARE, "cr5_be.elf"),
    "rv64": os.path.join(FIRMWARE, "rv64.elf"),
    "rv64_high": os.path.join(HERE, "..", "fixtures", "rv64_high.elf"),
}
SYMBOLS = ["main", "compute_run", "active_sensor", "Reset_Handler", "_start"]


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def describe(path):
    header = run("readelf", "-h", "-l", "-W", path)
    cls = 2 if re.search(r"Class:\s+ELF64", header) else 1
    big = 1 if re.search(r"Data:.*big endian", header) else 0
    entry = int(re.search(r"Entry point address:\s+(0x[0-9a-fA-F]+)", header).group(1), 16)
    base = None
    for line in header.splitlines():
        fields = line.split()
        if fields and fields[0] == "LOAD" and int(fields[4], 16) > 0:
            paddr = int(fields[3], 16)
            base = paddr if base is None else min(base, paddr)
    symbols = {}
    for line in run("nm", path).splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2] in SYMBOLS and fields[1] in "TtDdBb":
            symbols[fields[2]] = int(fields[0], 16)
    return {"class": cls, "big": big, "entry": entry, "base": base, "symbols": symbols}


def main():
    table = {name: describe(path) for name, path in PROGRAMS.items()}
    with open(os.path.join(HERE, "elf_queries.json"), "w") as out:
        json.dump(table, out, indent=2, sort_keys=True)
        out.write("\n")


if __name__ == "__main__":
    main()
