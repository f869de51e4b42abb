#!/usr/bin/env python3
"""Compares a disassembly CSV export of one function with arm-none-eabi-objdump -d.

usage: dasm_csv_check.py EXPORT.csv PROGRAM.elf FUNCTION
The CSV rows are read by the csv module (header "Address,Encoding,Instruction", the encoding as bytes in
memory order); objdump's lines of the function give address and encoding (Thumb halfwords, each shown
most significant byte first). Both lists must be equal. Exit 0 when they are; the first difference is
printed otherwise.
"""
import csv
import re
import subprocess
import sys


def objdump_rows(elf, function):
    out = subprocess.run(["arm-none-eabi-objdump", "-d", f"--disassemble={function}", elf],
                         capture_output=True, text=True, check=True).stdout
    rows = []
    rx = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t")
    for line in out.splitlines():
        m = rx.match(line)
        if not m:
            continue
        encoding = "".join(bytes.fromhex(h)[::-1].hex() for h in m.group(2).split())
        rows.append((int(m.group(1), 16), encoding))
    return rows


def main():
    path, elf, function = sys.argv[1:4]
    with open(path, newline="") as f:
        table = list(csv.reader(f))
    if table[0] != ["Address", "Encoding", "Instruction"]:
        print(f"header {table[0]}")
        return 1
    exported = [(int(r[0], 16), r[1].lower()) for r in table[1:]]
    expected = objdump_rows(elf, function)
    if not expected:
        print("objdump lists no instruction")
        return 1
    if exported != expected:
        for i, (a, b) in enumerate(zip(exported, expected)):
            if a != b:
                print(f"row {i}: exported {a[0]:x} {a[1]}, objdump {b[0]:x} {b[1]}")
                break
        print(f"{len(exported)} exported rows, {len(expected)} objdump rows")
        return 1
    print(f"{len(exported)} rows equal")
    return 0


if __name__ == "__main__":
    sys.exit(main())
