#!/usr/bin/env python3
"""Expected values of the Show and expression-value command tests, by independent tools on the fixture
programs: arm-none-eabi-nm for addresses and sizes, gdb-multiarch for values, value bytes and the register a
cm4_o2 local lives in at its function's entry. Writes expected/show_commands.txt, one fact a line:

  nm <name> <hex address> <hex size>
  register <function> <variable> <register name>
  value <expression> <hex value as gdb prints it with /x> <byte size>
  report <expression> <line>       the report lines rendered here ('%g', decimal, hexadecimal, bytes)
"""
import os
import re
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.path.join(HERE, "..", "firmware", "bin")
O0 = os.path.join(BIN, "cm4_o0.elf")
O2 = os.path.join(BIN, "cm4_o2.elf")

GLOBALS = ["sensors", "history", "matrix", "current_mode", "active_sensor", "reducer"]
VALUES = ["sensors[1].gain", "sensors[0].offset", "matrix[1][2]", "active_sensor", "reducer",
          "sensors[2].next", "sensors[1].scale", "sensors[1].flags.level", "sensors[0].flags.count"]
# Expressions whose report lines are rendered: (expression, kind) where kind says how the value reads.
REPORTS = [("sensors[1].gain", "unsigned"), ("sensors[1].scale", "float"),
           ("sensors[0].samples", "array"), ("sensors[1].flags.level", "field")]


def gdb(elf, commands):
    args = ["gdb-multiarch", "-batch", "-nx"]
    for c in commands:
        args += ["-ex", c]
    return subprocess.run(args + [elf], check=True, capture_output=True, text=True).stdout


def gdb_values(elf, commands):
    """The value of each print command, in order."""
    return re.findall(r"^\$\d+ = (.*)$", gdb(elf, commands), re.M)


def gdb_bytes(elf, expression, size):
    text = gdb(elf, ["x/%dxb &(%s)" % (size, expression)])
    return [int(b, 16) for b in re.findall(r"0x([0-9a-f]{2})\b", text.split(":", 1)[1])] if size else []


def main():
    lines = []
    nm = subprocess.run(["arm-none-eabi-nm", "-S", O0], check=True, capture_output=True, text=True).stdout
    for name in GLOBALS:
        m = re.search(r"^([0-9a-f]+) ([0-9a-f]+) \w %s$" % re.escape(name), nm, re.M)
        lines.append("nm %s 0x%x 0x%x" % (name, int(m.group(1), 16), int(m.group(2), 16)))

    # The register that holds fibonacci's n at the function's first instruction (where a run-to halts;
    # factorial is folded away at this optimisation level).
    entry = int(re.search(r"^([0-9a-f]+) T fibonacci$", subprocess.run(
        ["arm-none-eabi-nm", O2], check=True, capture_output=True, text=True).stdout, re.M).group(1), 16)
    scope = gdb(O2, ["info scope fibonacci"])
    for low, high, reg in re.findall(r"Range 0x([0-9a-f]+)-0x([0-9a-f]+): a variable in \$(\w+)", scope):
        if int(low, 16) <= entry < int(high, 16):
            lines.append("register fibonacci n %s" % reg)
            break

    printed = gdb_values(O0, ["print/x %s" % e for e in VALUES] + ["print sizeof(%s)" % e for e in VALUES])
    for i, e in enumerate(VALUES):
        lines.append("value %s %s %s" % (e, printed[i], printed[len(VALUES) + i]))

    for expression, kind in REPORTS:
        size = int(gdb_values(O0, ["print sizeof(%s)" % expression])[0]) if kind != "field" else 4
        if kind == "field":
            # A bit field's node holds the bytes of its storage unit; its value is the field alone.
            value = int(gdb_values(O0, ["print/d %s" % expression])[0])
            data = gdb_bytes(O0, "*(unsigned int*)&%s" % expression.rsplit(".", 1)[0], 4)
        else:
            data = gdb_bytes(O0, expression, size)
            value = None
        raw = bytes(data)
        if kind == "array":
            # An array's integer value is its address, as a watch shows it.
            value = int(gdb_values(O0, ["print/d (unsigned)&%s" % expression])[0])
            as_double = float(value)
        elif len(raw) >= 8:
            as_double = struct.unpack("<d", raw[:8])[0]
        elif len(raw) >= 4:
            as_double = struct.unpack("<f", raw[:4])[0]
        else:
            as_double = 0.0
        if value is None:
            value = int.from_bytes(raw, "little")
        if kind == "array":
            # An aggregate is not read by the evaluation: no value bytes, and an evaluation result of 0,
            # which the report gives as an error code with an empty error text.
            raw = b""
            tail = ["error code: 0", "error: "]
        else:
            tail = ["byte size: %x" % size]
        report = [
            "value as double: %s" % ("%g" % as_double),
            "value as dec int: %d" % value,
            "value as hex int: %x" % (value & 0xFFFFFFFFFFFFFFFF),
            "value bytes: %s" % " ".join("%02X" % b for b in raw),
        ] + tail
        lines += ["report %s %s" % (expression, r) for r in report]

    with open(os.path.join(HERE, "expected", "show_commands.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
