#!/usr/bin/env python3
"""Writes cm4_o0.globals.txt: gdb-multiarch's answers for every global variable of the cm4_o0 fixture, read
from the program image without a target (gdb -batch on the ELF file): the names of "info variables", and for
each its type (whatis), its size (print sizeof) and its value (print).

Rows, tab-separated: name, type, size, value, resolved type (ptype with structure bodies left out).

Needs gdb-multiarch; run from anywhere:

    tests/ui_symbols/expected/make_globals.py
"""
import os
import re
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
ELF = os.path.normpath(os.path.join(HERE, "..", "..", "firmware", "bin", "cm4_o0.elf"))


def gdb(commands):
    args = ["gdb-multiarch", "-nx", "-batch"]
    for c in commands:
        args += ["-ex", c]
    args.append(ELF)
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout


def names():
    out = []
    in_debug = False
    for line in gdb(["info variables"]).splitlines():
        if line.startswith("All defined variables"):
            in_debug = True
        elif line.startswith("Non-debugging symbols"):
            break
        m = re.match(r"^\d+:\s+(.*);$", line)
        if in_debug and m:
            out.append(re.search(r"([A-Za-z_]\w*)(\[[^\]]*\])*$", m.group(1)).group(1))
    return out


def function_statics():
    """Variables with a static address declared inside a function, which gdb's info variables leaves out
    and the window lists among the globals."""
    out = subprocess.run(["llvm-dwarfdump", "--debug-info", ELF], capture_output=True, text=True, check=True).stdout
    stack = []  # (indent, tag)
    found = []
    current = None
    for line in out.splitlines():
        m = re.match(r"^0x[0-9a-f]+:(\s+)(DW_TAG_\w+)", line)
        if m:
            indent = len(m.group(1))
            while stack and stack[-1][0] >= indent:
                stack.pop()
            inside = any(tag in ("DW_TAG_subprogram", "DW_TAG_lexical_block") for _, tag in stack)
            stack.append((indent, m.group(2)))
            current = {"name": None, "static": False} if m.group(2) == "DW_TAG_variable" and inside else None
            if current is not None:
                found.append(current)
            continue
        if current is not None:
            n = re.search(r'DW_AT_name\s+\("([^"]+)"\)', line)
            if n:
                current["name"] = n.group(1)
            if "DW_AT_location" in line and "DW_OP_addr" in line:
                current["static"] = True
    return sorted({f["name"] for f in found if f["static"] and f["name"]})


def answer(prefix, text):
    m = re.match(r"^\$\d+ = (.*)$", text) if prefix == "$" else re.match(r"^type = (.*)$", text)
    return m.group(1) if m else text


def main():
    rows = []
    for name in names():
        lines = gdb(["set print elements 0", "set print repeats 0", "whatis " + name, "print sizeof(" + name + ")",
                     "print " + name, "ptype " + name]).splitlines()
        resolved = answer("t", " ".join(l.strip() for l in lines[3:]))
        while re.search(r"\{[^{}]*\}", resolved):
            resolved = re.sub(r"\s*\{[^{}]*\}", "", resolved)
        rows.append((name, answer("t", lines[0]), answer("$", lines[1]), answer("$", lines[2]), resolved))
    with open(os.path.join(HERE, "cm4_o0.globals.txt"), "w") as f:
        f.write("# gdb-multiarch's whatis, print sizeof and print of the cm4_o0 globals from the image; "
                "written by make_globals.py.\n")
        for r in rows:
            f.write("\t".join(r) + "\n")
        for name in function_statics():
            f.write("%s\t(static inside a function)\n" % name)


if __name__ == "__main__":
    main()
