#!/usr/bin/env python3
"""Checks an instruction trace CSV export against the cross binutils.

Usage: check_trace_csv.py FILE.csv PROGRAM.elf SOURCE_ROOT [NO_LOCATION.txt]

Read with Python's csv module: the header; the current-PC row first (labelled "PC" when the header names no
timestamp unit); one empty line between function blocks, never two; for every row the Address, Opcode and
Operands of arm-none-eabi-objdump -d (mnemonic without its .n/.w width suffix, operands without objdump's
comments, both compared without blanks and case; a literal load in the pseudo form "rX, =value" holds the
word objdump lists at the load's literal address); Source only on the first row of a run of rows at one
file:line of arm-none-eabi-addr2line, holding that line of the file, trimmed. NO_LOCATION.txt lists (hex,
one a line) the addresses for which the program's own symbol store has no source location: their Source
must be empty, and they are reported. Exit status 1 with the differences listed.
"""
import csv
import os
import re
import subprocess
import sys

HEADER_TAIL = ["Address", "Encoding", "Length", "Type", "Opcode", "Operands", "Label", "Source"]


def norm_operands(text):
    text = re.split(r"\s[@;]", text)[0]
    return re.sub(r"\s+", "", text).lower()


def main():
    path, elf, root = sys.argv[1:4]
    unknown = set()
    if len(sys.argv) > 4:
        with open(sys.argv[4], encoding="ascii") as f:
            unknown = {int(l, 16) for l in f if l.strip()}
    dump = subprocess.run(["arm-none-eabi-objdump", "-d", elf], capture_output=True, text=True, check=True).stdout
    insts = {}
    literal_of = {}
    words = {}
    for line in dump.splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\s+(?:[0-9a-f]{4,8}\s)+\s*(\S+)\s*(.*)$", line)
        if m:
            address = int(m.group(1), 16)
            insts[address] = (re.sub(r"\.[nw]$", "", m.group(2)).lower(), norm_operands(m.group(3)))
            pool = re.search(r"\[pc, #-?\d+\]\s*@ \((?:0x)?([0-9a-f]+)", m.group(3))
            if pool:
                literal_of[address] = int(pool.group(1), 16)
            if m.group(2) == ".word":
                words[address] = int(m.group(3).split()[0], 16)
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    errors = []
    header = rows[0]
    if not header[0].startswith("Timestamp[") or header[1:] != HEADER_TAIL:
        errors.append("header %r" % header)
    data = rows[1:]
    # The current-PC row comes first: its timestamp is a number when the header names a unit
    # (check_trace_timestamps.py checks those), the label "PC" when it names none.
    if not data or (header[0] == "Timestamp[]" and data[0][0] != "PC"):
        errors.append("first row %r" % (data[:1],))
    for i in range(1, len(data)):
        if not data[i] and not data[i - 1]:
            errors.append("two empty lines before row %d" % i)
    if data and not data[-1]:
        errors.append("empty last line")
    addrs = [int(r[1], 16) for r in data if r]
    out = subprocess.run(["arm-none-eabi-addr2line", "-e", elf] + ["0x%x" % a for a in sorted(set(addrs))],
                         capture_output=True, text=True, check=True).stdout.splitlines()
    where = dict(zip(sorted(set(addrs)), (re.sub(r" \(discriminator \d+\)$", "", l) for l in out)))
    texts = {}
    previous = None
    checked = 0
    for n, r in enumerate(data):
        if not r:
            continue
        address = int(r[1], 16)
        opcode, operands = insts.get(address, (None, None))
        if opcode is None:
            errors.append("row %d: %08x not in objdump" % (n, address))
            continue
        if re.sub(r"\.[nw]$", "", r[5]).lower() != opcode:
            errors.append("row %d: %08x opcode %r, objdump %r" % (n, address, r[5], opcode))
        pseudo = re.match(r"^(\w+),=0x([0-9a-f]+)$", norm_operands(r[6]))
        if pseudo and operands.startswith(pseudo.group(1) + ",[pc,"):
            if words.get(literal_of.get(address)) != int(pseudo.group(2), 16):
                errors.append("row %d: %08x literal %r, objdump's word %r" %
                              (n, address, r[6], words.get(literal_of.get(address))))
        elif norm_operands(r[6]) != operands:
            errors.append("row %d: %08x operands %r, objdump %r" % (n, address, r[6], operands))
        location = where[address]
        if address in unknown:
            location = "??:0"
        expected = ""
        if location != previous and ":" in location and not location.startswith("??"):
            file, line = location.rsplit(":", 1)
            full = file if os.path.isabs(file) else os.path.join(root, file)
            if line.isdigit() and os.path.exists(full):
                if full not in texts:
                    with open(full, encoding="utf-8", errors="replace") as s:
                        texts[full] = s.read().split("\n")
                expected = texts[full][int(line) - 1].strip()
        if r[8] != expected:
            errors.append("row %d: %08x source %r, %s gives %r" % (n, address, r[8], location, expected))
        previous = location
        checked += 1
    print("%d rows checked, %d differences; no location in the program for %s" %
          (checked, len(errors), " ".join("%08x" % a for a in sorted(unknown & set(addrs))) or "none"))
    for e in errors[:40]:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
