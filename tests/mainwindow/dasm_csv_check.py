#!/usr/bin/env python3
"""Compares a disassembly CSV export of one function with objdump -d and addr2line.

usage: dasm_csv_check.py EXPORT.csv PROGRAM.elf FUNCTION TOOL_PREFIX [ROOT]
TOOL_PREFIX is the binutils prefix ("arm-none-eabi-" or "riscv64-unknown-elf-"); ROOT the folder that the
program's relative source paths are read from (the project's root path), the current folder without it.
The CSV is read by the
csv module and must have the nine columns. For every row of the function:
- Address, Length and Opcode equal objdump's line; Encoding holds objdump's bytes (blanks ignored);
- Instruction is the row number right-aligned in five characters;
- Label is the function's name on the first row and empty on the others that start no symbol;
- Source is set exactly where addr2line's file or line changes, and then equals that line of the file;
  at least one row has one.
Exit 0 when everything matches; the differences are printed otherwise.
"""
import csv
import os
import re
import subprocess
import sys

HEADER = ["Instruction", "Address", "Encoding", "Length", "Type", "Opcode", "Operands", "Label", "Source"]


def objdump_rows(prefix, elf, function):
    out = subprocess.run([prefix + "objdump", "-d", f"--disassemble={function}", elf],
                         capture_output=True, text=True, check=True).stdout
    rows = []
    rx = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t(\S+)")
    for line in out.splitlines():
        m = rx.match(line)
        if m:
            groups = m.group(2).split()
            rows.append((int(m.group(1), 16), "".join(groups), sum(len(g) // 2 for g in groups), m.group(3)))
    return rows


def source_locations(prefix, elf, addresses):
    out = subprocess.run([prefix + "addr2line", "-e", elf] + [f"{a:x}" for a in addresses],
                         capture_output=True, text=True, check=True).stdout.splitlines()
    locs = []
    for line in out:
        line = re.sub(r" \(discriminator \d+\)$", "", line)
        path, _, number = line.rpartition(":")
        locs.append((path, int(number) if number.isdigit() else 0))
    return locs


def line_text(root, path, number, cache={}):
    path = os.path.join(root, path)
    if path not in cache:
        try:
            with open(path, encoding="utf-8") as f:
                cache[path] = f.read().split("\n")
        except OSError:
            cache[path] = []
    lines = cache[path]
    return lines[number - 1].strip() if 1 <= number <= len(lines) else ""


def main():
    path, elf, function, prefix = sys.argv[1:5]
    root = sys.argv[5] if len(sys.argv) > 5 else "."
    with open(path, newline="", encoding="utf-8") as f:
        table = list(csv.reader(f))
    errors = []
    if table[0] != HEADER:
        print(f"header {table[0]}")
        return 1
    rows = table[1:]
    expected = objdump_rows(prefix, elf, function)
    if not expected:
        print("objdump lists no instruction")
        return 1
    if len(rows) != len(expected):
        errors.append(f"{len(rows)} exported rows, {len(expected)} objdump rows")
    locs = source_locations(prefix, elf, [e[0] for e in expected])
    previous = None
    sourced = 0
    for i, (row, (address, encoding, length, opcode), loc) in enumerate(zip(rows, expected, locs)):
        where = f"row {i + 1} at {address:x}"
        if row[0] != f"{i + 1:5d}":
            errors.append(f"{where}: Instruction {row[0]!r}")
        if int(row[1], 16) != address or len(row[1]) != 8:
            errors.append(f"{where}: Address {row[1]}")
        if row[2].replace(" ", "").lower() != encoding:
            errors.append(f"{where}: Encoding {row[2]} against {encoding}")
        if int(row[3]) != length:
            errors.append(f"{where}: Length {row[3]} against {length}")
        if row[5] != opcode:
            errors.append(f"{where}: Opcode {row[5]!r} against {opcode!r}")
        if i == 0 and row[7] not in (function, function + "()"):
            errors.append(f"{where}: Label {row[7]!r}")
        if i > 0 and row[7]:
            errors.append(f"{where}: Label {row[7]!r} inside the function")
        want = line_text(root, *loc) if loc != previous and loc[1] else ""
        if row[8] != want:
            errors.append(f"{where}: Source {row[8]!r} against {want!r} ({loc[0]}:{loc[1]})")
        previous = loc
        sourced += bool(want)
    if not sourced:
        errors.append("no row has a source line")
    for e in errors[:20]:
        print(e)
    if errors:
        return 1
    print(f"{len(rows)} rows equal")
    return 0


if __name__ == "__main__":
    sys.exit(main())
