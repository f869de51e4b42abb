#!/usr/bin/env python3
"""Checks a code profile CSV export against the cross binutils.

usage: check_export_csv.py ELF KIND CSV [SOURCE_ROOT] [--allow-unlocated]
KIND is funcs, lines or insts. Prints one line per mismatch and "OK <rows>" when there is none.
--allow-unlocated accepts instruction rows without file and line (they are counted on the OK line).
"""
import csv
import os
import re
import subprocess
import sys

allow_unlocated = "--allow-unlocated" in sys.argv
args = [a for a in sys.argv[1:] if a != "--allow-unlocated"]
elf, kind, path = args[0], args[1], args[2]
source_root = args[3] if len(args) > 3 else None
unlocated = 0
HEADERS = {
    "funcs": "File,Line,Function,Executable Source Lines,Executable Source Lines Covered,Instructions,"
             "Instructions Covered,Run Count,Instructions Executed",
    "lines": "File,Line,Function,Content,Instructions,Instructions Covered,Instructions Fetched,"
             "Instructions Executed,Instructions Not Executed",
    "insts": "File,Line,Function,Address,AsmCode,Times Fetched,Times Executed,Times Not Executed,Is Conditional",
}


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


with open(path, newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f))
errors = []
if not rows or ",".join(rows[0]) != HEADERS[kind]:
    errors.append("header: %r" % (rows[0] if rows else None))
rows = rows[1:]
for r in rows:
    if len(r) != 9:
        errors.append("field count %d: %r" % (len(r), r))

# Instructions by address, from the disassembly; literal-pool data is not an instruction.
insts = {}
for line in run("arm-none-eabi-objdump", "-d", elf).splitlines():
    m = re.match(r"^\s*([0-9a-f]+):\s+((?:[0-9a-f]{4,8} ?)+)\s+(\S+)\s*(.*)$", line)
    if m and not m.group(3).startswith("."):
        insts[int(m.group(1), 16)] = (m.group(3), m.group(4).split("@")[0].strip())

# Functions: the symbol table's FUNC entries, demangled names by address.
names_at = {}
for line in run("arm-none-eabi-nm", "-C", "-S", "--defined-only", elf).splitlines():
    parts = line.split(None, 3)
    if len(parts) == 4 and parts[2] in "TtWw":
        names_at.setdefault(int(parts[0], 16) & ~1, []).append((parts[3], int(parts[1], 16)))
funcs = set()
for line in run("arm-none-eabi-readelf", "-sW", elf).splitlines():
    parts = line.split()
    if len(parts) >= 8 and parts[3] == "FUNC" and int(parts[2]) > 0:
        funcs.add(int(parts[1], 16) & ~1)

if kind == "funcs":
    by_name = {}
    for address in funcs:
        for name, size in names_at.get(address, []):
            by_name[name] = (address, size)
    seen = set()
    for r in rows:
        name = r[2].split("(")[0].strip()
        if name == "[NoFunction]":
            continue
        if name not in by_name:
            errors.append("function not in nm -C: %r" % r[2])
            continue
        address, size = by_name[name]
        seen.add(address)
        count = sum(1 for a in insts if address <= a < address + size)
        if int(r[5]) != count:
            errors.append("%s: %s instructions, objdump counts %d" % (name, r[5], count))
    for address in funcs - seen:
        errors.append("function missing: %r" % [n for n, _ in names_at.get(address, [])])
elif kind == "insts":
    addresses = [int(r[3], 16) for r in rows]
    located = run("arm-none-eabi-addr2line", "-e", elf, *["0x%x" % a for a in addresses]).splitlines()
    for r, address, loc in zip(rows, addresses, located):
        if address not in insts:
            errors.append("not an instruction in objdump: %s" % r[3])
            continue
        mnemonic, operands = insts[address]
        code = r[4].split()
        if not code or code[0].lower() != mnemonic.lower():
            errors.append("%s: code %r, objdump %r" % (r[3], r[4], mnemonic + " " + operands))
        file, _, line = loc.split(" ")[0].rpartition(":")
        if allow_unlocated and r[0] == "" and r[1] == "0":
            unlocated += 1
            continue
        if line != "?" and (r[1] != line or r[0] != os.path.basename(file)):
            errors.append("%s: %s:%s, addr2line %s (row %r)" % (r[3], r[0], r[1], loc, r))
    if sorted(addresses) != addresses or len(set(addresses)) != len(addresses):
        errors.append("instruction rows not ascending and unique")
elif kind == "lines":
    for r in rows:
        if not source_root:
            break
        found = [os.path.join(d, r[0]) for d, _, files in os.walk(source_root) if r[0] in files]
        if len(found) != 1:
            continue
        with open(found[0], encoding="utf-8", errors="replace") as f:
            text = f.read().split("\n")
        expected = text[int(r[1]) - 1].replace("\r", "") if 0 < int(r[1]) <= len(text) else ""
        if r[3] != expected:
            errors.append("%s:%s content %r, file %r" % (r[0], r[1], r[3], expected))
        if int(r[8]) != int(r[6]) - int(r[7]):
            errors.append("%s:%s not executed %s" % (r[0], r[1], r[8]))

for e in errors[:40]:
    print(e)
if not errors:
    print("OK %d" % len(rows) + (" unlocated %d" % unlocated if unlocated else ""))
