#!/usr/bin/env python3
"""Writes NAME.scopes.txt: the names gdb-multiarch's "info scope *ADDR" lists at every statement address
of the fixture's line table (llvm-dwarfdump --debug-line, rows with is_stmt), read from the ELF file, for
cm4_o0 (a nested block) and the split-block programs cm4_blocks_og and cm4_blocks_os (blocks of several
address ranges).

Rows, tab-separated: address (hexadecimal with 0x), then the names in gdb's order (none: the address alone).

Needs gdb-multiarch and llvm-dwarfdump; run from anywhere:

    tests/ui_symbols/expected/make_scopes.py [NAME...]
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = ["cm4_o0", "cm4_blocks_og", "cm4_blocks_os"]


def elf_of(name):
    return os.path.normpath(os.path.join(HERE, "..", "..", "firmware", "bin", name + ".elf"))


def statement_addresses(elf):
    out = subprocess.run(["llvm-dwarfdump", "--debug-line", elf], capture_output=True, text=True,
                         check=True).stdout
    addrs = set()
    for line in out.splitlines():
        m = re.match(r"^0x([0-9a-f]{16})\s+\d+\s+\d+\s+\d+\s+\d+\s+\d+\s+(.*)$", line)
        if m and "is_stmt" in m.group(2) and "end_sequence" not in m.group(2):
            addrs.add(int(m.group(1), 16))
    return sorted(addrs)


def write(name):
    elf = elf_of(name)
    addrs = statement_addresses(elf)
    args = ["gdb-multiarch", "-nx", "-batch"]
    for a in addrs:
        args += ["-ex", "echo @@ 0x%x\\n" % a, "-ex", "info scope *0x%x" % a]
    out = subprocess.run(args + [elf], capture_output=True, text=True).stdout
    rows = {}
    current = None
    for line in out.splitlines():
        m = re.match(r"^@@ (0x[0-9a-f]+)$", line)
        if m:
            current = m.group(1)
            rows[current] = []
            continue
        m = re.match(r"^Symbol (\S+) is ", line)
        if m and current:
            rows[current].append(m.group(1))
    with open(os.path.join(HERE, name + ".scopes.txt"), "w") as f:
        f.write("# gdb-multiarch's info scope *ADDR at each statement address of %s; written by make_scopes.py.\n"
                % name)
        for a in addrs:
            key = "0x%x" % a
            f.write("\t".join([key] + rows.get(key, [])) + "\n")


def main():
    for name in sys.argv[1:] or FIXTURES:
        write(name)


if __name__ == "__main__":
    main()
