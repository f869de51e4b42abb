#!/usr/bin/env python3
"""The expected values of the breakpoint command tests, from independent tools.

- gdb-multiarch in batch mode: the address of "break compute.c:41" in cm4_o0.elf.
- nm: main of cm4_o0.elf; demo_led and demo_samples, task_led of demo_cm4.elf.
- objdump -d: in demo_cm4.elf, the instruction after each word store whose base register was loaded from a
  literal holding a global's address (where a data breakpoint on the global halts), and the return
  instruction of task_led and the instructions that run before it.

    break_expected.py   (writes tests/mainwindow/expected/break_commands.txt)
"""
import os
import re
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.path.join(HERE, "..", "firmware", "bin")
OUT = os.path.join(HERE, "expected", "break_commands.txt")


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def nm(elf, names):
    out = {}
    for line in run("arm-none-eabi-nm", elf).splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2] in names:
            out[fields[2]] = int(fields[0], 16)
    return out


def disassembly(elf):
    """(function, address, mnemonic, operands, comment) for every instruction, and the literal words."""
    rows, words, function = [], {}, None
    for line in run("arm-none-eabi-objdump", "-d", elf).splitlines():
        m = re.match(r"^([0-9a-f]+) <(.+)>:$", line)
        if m:
            function = m.group(2)
            continue
        m = re.match(r"^\s+([0-9a-f]+):\s+((?:[0-9a-f]{4,8} ?)+)\s+(\S+)\s*([^@;]*)(?:@\s*(.*))?$", line)
        if not m:
            continue
        address, mnemonic, operands = int(m.group(1), 16), m.group(3), m.group(4).strip()
        if mnemonic == ".word":
            words[address] = int(operands.split()[0], 16)
        rows.append((function, address, mnemonic, operands, m.group(5) or ""))
    return rows, words


def stores_to(rows, words, target):
    """Addresses of the instructions after 'str rX, [rY...]' where rY was last loaded from a literal
    holding target in the same function."""
    after, loaded = [], {}
    for i, (function, address, mnemonic, operands, comment) in enumerate(rows):
        if i and rows[i - 1][0] != function:
            loaded = {}
        if mnemonic.startswith("ldr"):
            m = re.match(r"(r\d+), \[pc, #\d+\]", operands)
            lit = re.match(r"\(([0-9a-f]+) <", comment.strip())
            if m and lit:
                loaded[m.group(1)] = words.get(int(lit.group(1), 16))
            elif operands.split(",")[0] in loaded:
                loaded.pop(operands.split(",")[0])
            continue
        m = re.match(r"str(?:\.w)?$", mnemonic) and re.match(r"r\d+, \[(r\d+)(?:, #0)?\]$", operands)
        if m and loaded.get(m.group(1)) == target and i + 1 < len(rows):
            after.append(rows[i + 1][1])
    return after


def main():
    o0 = os.path.join(BIN, "cm4_o0.elf")
    demo = os.path.join(BIN, "demo_cm4.elf")
    gdb = run("gdb-multiarch", "-batch", "-ex", "break compute.c:41", o0)
    halt = int(re.search(r"Breakpoint 1 at (0x[0-9a-f]+): file .*compute\.c, line 41\.", gdb).group(1), 16)
    symbols = nm(o0, {"main"})
    demo_symbols = nm(demo, {"demo_led", "demo_samples", "demo_semihost_period_ms", "task_led"})
    rows, words = disassembly(demo)
    lines = [
        "cm4_o0.break_compute.c:41 0x%x" % halt,
        "cm4_o0.main 0x%x" % (symbols["main"] & ~1),
    ]
    for name in ("demo_led", "demo_samples", "demo_semihost_period_ms", "task_led"):
        lines.append("demo_cm4.%s 0x%x" % (name, demo_symbols[name]))
    for name in ("demo_led", "demo_samples"):
        after = stores_to(rows, words, demo_symbols[name])
        lines.append("demo_cm4.after_store.%s %s" % (name, " ".join("0x%x" % a for a in after)))
    returns = [a for f, a, m, o, c in rows if f == "task_led" and (m == "bx" and o == "lr" or
                                                                  m == "pop" and "pc" in o)]
    lines.append("demo_cm4.task_led_return 0x%x" % returns[-1])
    body = [a for f, a, m, o, c in rows if f == "task_led" and m != ".word" and a < returns[-1]]
    lines.append("demo_cm4.task_led_before_return %s" % " ".join("0x%x" % a for a in body))
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
