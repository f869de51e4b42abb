#!/usr/bin/env python3
"""Where gdb-multiarch puts a breakpoint on each function of the Cortex-M fixtures, written to
expected/<program>.gdb-breaks.txt. Usage: tests/firmware/function_breaks.py [program...]

One line per function with source (expected/<program>.functions.txt, a file other than "??"), in that
order: the name, then the addresses of "break NAME" as "info breakpoints" lists them (the entry behind an
out-of-line copy's prologue, each inlined copy's entry), ascending. A name gdb places in another function
(an alias such as a weak exception handler) is left out. Read from the program file alone: no target runs.
"""
import os
import re
import subprocess
import sys

FW_DIR = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = ["cm4_o0", "cm4_o2"]


def names(program):
    out = []
    with open(os.path.join(FW_DIR, "expected", program + ".functions.txt")) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 6 and not line.startswith("#") and fields[4] != "??" and fields[5] not in out:
                out.append(fields[5])
    return out


def breaks(program, functions):
    args = ["gdb-multiarch", "-nx", "-batch", "-ex", "set breakpoint pending off"]
    for name in functions:
        args += ["-ex", "break " + name]
    args += ["-ex", "info breakpoints", "bin/%s.elf" % program]
    out = subprocess.run(args, capture_output=True, text=True, cwd=FW_DIR).stdout
    found = {}
    aliases = set()
    number = None
    for line in out.splitlines():
        m = re.match(r"^(\d+)(?:\.\d+)?\s+(?:breakpoint\s+keep\s+)?y\s+(0x[0-9a-f]+|<MULTIPLE>)(?: in (\S+))?", line)
        if not m:
            continue
        if "." not in line.split()[0]:
            number = int(m.group(1))
        if m.group(2) != "<MULTIPLE>":
            found.setdefault(number, []).append(int(m.group(2), 16))
            if m.group(3) and m.group(3) != functions[number - 1]:
                aliases.add(number)
    return [(name, sorted(set(found.get(i + 1, [])))) for i, name in enumerate(functions)
            if i + 1 not in aliases]


def main():
    for program in sys.argv[1:] or PROGRAMS:
        rows = breaks(program, names(program))
        with open(os.path.join(FW_DIR, "expected", program + ".gdb-breaks.txt"), "w") as f:
            for name, addresses in rows:
                f.write(" ".join([name] + ["0x%x" % a for a in addresses]) + "\n")


if __name__ == "__main__":
    main()
