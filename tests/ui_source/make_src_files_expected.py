#!/usr/bin/env python3
"""Writes expected/<fixture>.srcfiles.txt for the source files window's test: one line per source file that
the fixture's line tables name (llvm-dwarfdump --debug-line), "<built-in>" and "<stdin>" left out and
entries of one cleaned path given once:

  <candidate paths, '|'-separated>  <tab>  <1 when a line-table row with an address names it, else 0>
  <tab>  <instructions of objdump -d that addr2line puts in the file, data words excluded>

A candidate is the entry's folder and name joined and cleaned, and, for a relative folder of a version-5
table, the same below the table's first folder (the unit's folder).

  tests/ui_source/make_src_files_expected.py   (needs llvm-dwarfdump and the Arm and RISC-V binutils)
"""

import os
import posixpath
import re
import subprocess
from collections import defaultdict

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.path.join(HERE, "..", "firmware", "bin")
FIXTURES = {"cm4_o0": "arm-none-eabi", "cm4_cpp": "arm-none-eabi", "rv32imac": "riscv64-unknown-elf"}
DATA = {".word", ".short", ".byte", ".2byte", ".4byte", ".8byte", ".insn"}


def clean(path):
    path = path.replace("\\", "/")
    absolute = path.startswith("/")
    path = posixpath.normpath(path)
    if path == ".":
        return ""
    return path if absolute or not path.startswith("./") else path[2:]


def tables(elf):
    text = subprocess.run(["llvm-dwarfdump", "--debug-line", elf], check=True, capture_output=True,
                          text=True).stdout
    out = []
    for chunk in text.split("debug_line[")[1:]:
        version = int(re.search(r"version: (\d+)", chunk).group(1))
        dirs = {int(i): d for i, d in re.findall(r'include_directories\[\s*(\d+)\] = "([^"]*)"', chunk)}
        files = {}
        for i, name, d in re.findall(r'file_names\[\s*(\d+)\]:\s*\n\s*name: "([^"]*)"\s*\n\s*dir_index: (\d+)',
                                     chunk):
            files[int(i)] = (name, int(d))
        used = set()
        for m in re.finditer(r"^0x[0-9a-f]+\s+\d+\s+\d+\s+(\d+)\s+\d+\s+\d+\s*(.*)$", chunk, re.M):
            if "end_sequence" not in m.group(2):
                used.add(int(m.group(1)))
        for i, (name, d) in files.items():
            if name.endswith("<built-in>") or name.endswith("<stdin>"):
                continue
            folder = dirs.get(d, "") if (version >= 5 or d > 0) else ""
            cands = []
            if posixpath.isabs(name):
                cands.append(clean(name))
            else:
                cands.append(clean(posixpath.join(folder, name)))
                if version >= 5 and not posixpath.isabs(folder) and dirs.get(0):
                    cands.append(clean(posixpath.join(dirs[0], folder, name)))
            out.append((cands, i in used))
    return out


def inst_counts(elf, prefix):
    listing = subprocess.run([prefix + "-objdump", "-d", elf], check=True, capture_output=True, text=True).stdout
    addrs = []
    for line in listing.splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\s+(?:[0-9a-f]{2,8}\s)+\s*(\S+)", line)
        if m and m.group(2) not in DATA:
            addrs.append(m.group(1))
    located = subprocess.run([prefix + "-addr2line", "-e", elf], input="\n".join(addrs), check=True,
                             capture_output=True, text=True).stdout.splitlines()
    counts = defaultdict(int)
    for loc in located:
        path = loc.rsplit(":", 1)[0].split(" (discriminator")[0]
        if path != "??":
            counts[clean(path).lower()] += 1
    return counts


def main():
    for fixture, prefix in FIXTURES.items():
        elf = os.path.join(BIN, fixture + ".elf")
        counts = inst_counts(elf, prefix)
        merged = {}
        for cands, compiled in tables(elf):
            key = cands[0].lower()
            if key in merged:
                merged[key][1] = merged[key][1] or compiled
            else:
                merged[key] = [cands, compiled]
        with open(os.path.join(HERE, "expected", fixture + ".srcfiles.txt"), "w") as f:
            for cands, compiled in merged.values():
                insts = next((counts[c.lower()] for c in cands if c.lower() in counts), 0)
                f.write("%s\t%d\t%d\n" % ("|".join(cands), 1 if compiled else 0, insts))


if __name__ == "__main__":
    main()
