#!/usr/bin/env python3
"""Per-function answers of the cross binutils for the Cortex-M fixtures, written to
expected/<program>.functions.txt (and the program headers to expected/<program>.readelf-l.txt).
Usage: tests/firmware/function_tables.py [program...]

One line per function symbol (ELF type FUNC, size > 0; aliases at one address listed once):
  address size instructions lines file name
- address, size: from readelf -s (the Thumb bit cleared), the size ending at the next function's start;
- instructions: the instructions objdump -d lists in [address, address + size), data words excluded;
- lines: the distinct source lines (file name and line) of the statement rows that objdump's decoded line
  table holds in the range, the last statement row at an address standing for it (the debugger keeps statement rows
  only, so addr2line, which reads every row, would count lines of optimised code that it never shows);
- file: what addr2line gives for the function's first address ("??" without line information).
"""
import os
import re
import subprocess
import sys

FW_DIR = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = ["cm4_o0", "cm4_o2", "cm0p_dwarf4", "cm4_cpp", "cm4_callgraph"]
TOOL = "arm-none-eabi-"


def run(args, stdin=None):
    return subprocess.run(args, input=stdin, capture_output=True, text=True, check=True, cwd=FW_DIR).stdout


def functions(elf):
    seen = {}
    for line in run([TOOL + "readelf", "-sW", elf]).splitlines():
        f = line.split()
        if len(f) < 8 or f[3] != "FUNC" or not f[0].endswith(":"):
            continue
        size = int(f[2], 0) if f[2].startswith("0x") else int(f[2])
        if size == 0:
            continue
        addr = int(f[1], 16) & ~1
        seen.setdefault(addr, (size, f[7]))
    # A function's code ends where the next function starts: an assembler routine that falls through into
    # the next one (its symbol's size covering both) owns only its own instructions, as gdb names them.
    starts = sorted(seen)
    out = []
    for i, a in enumerate(starts):
        s, n = seen[a]
        if i + 1 < len(starts):
            s = min(s, starts[i + 1] - a)
        out.append((a, s, n))
    return out


def instructions(elf):
    insts = []
    pattern = re.compile(r"^\s*([0-9a-f]+):\t[0-9a-f ]+\t(\S+)")
    for line in run([TOOL + "objdump", "-d", elf]).splitlines():
        m = pattern.match(line)
        if m and not m.group(2).startswith("."):
            insts.append(int(m.group(1), 16))
    return insts


def statement_lines(elf):
    """Address -> (file name, line) standing for it: that of the last statement row at the address, as
    gdb and addr2line take it."""
    rows = {}
    for line in run([TOOL + "objdump", "--dwarf=decodedline", elf]).splitlines():
        f = line.split()
        if len(f) < 4 or f[-1] != "x" or not f[2].startswith("0x") or not f[1].isdigit():
            continue
        if int(f[1]) != 0:
            rows.setdefault(int(f[2], 16), []).append((f[0], int(f[1])))
    return {a: lines[-1] for a, lines in rows.items()}


def places(elf, addrs):
    if not addrs:
        return {}
    out = run([TOOL + "addr2line", "-e", elf], "\n".join("%x" % a for a in addrs) + "\n").splitlines()
    result = {}
    for a, p in zip(addrs, out):
        p = p.split(" (discriminator")[0]
        path, _, line = p.rpartition(":")
        result[a] = (path, int(line) if line.isdigit() else 0)
    return result


def table(program):
    elf = "bin/%s.elf" % program
    insts = instructions(elf)
    rows = []
    funcs = functions(elf)
    where = places(elf, [a for a, _, _ in funcs])
    stmts = statement_lines(elf)
    for addr, size, name in funcs:
        inside = [a for a in insts if addr <= a < addr + size]
        lines = {stmts[a] for a in stmts if addr <= a < addr + size}
        path, line = where[addr]
        rows.append("%08x %d %d %d %s %s" % (addr, size, len(inside), len(lines), path if line else "??", name))
    return rows


def main(argv):
    for program in argv or PROGRAMS:
        # The program headers, as build.sh records them for the programs it lists.
        with open(os.path.join(FW_DIR, "expected", program + ".readelf-l.txt"), "w") as out:
            out.write(run([TOOL + "readelf", "-l", "-W", "bin/%s.elf" % program]))
        with open(os.path.join(FW_DIR, "expected", program + ".functions.txt"), "w") as out:
            out.write("# address size instructions lines file name\n")
            out.write("\n".join(table(program)) + "\n")


if __name__ == "__main__":
    main(sys.argv[1:])
