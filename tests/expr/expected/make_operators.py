#!/usr/bin/env python3
"""Writes operators.txt: generated C expressions over the globals and locals of the Cortex-M4 fixture,
each evaluated by gdb-multiarch at the first stop in clamp on QEMU (qemu-system-arm -M mps2-an386), the
same stop the value tests use.

The expressions are drawn by a seeded generator, so the list is the same on every run: arithmetic,
comparisons, logical and bitwise operators, shifts, casts between integer widths, signedness and float,
pointer arithmetic, "&", "*", ".", "->", "[]", sizeof and scope operators, alone and nested.

Rows, tab-separated:
    frame  expression  gdb-expression  class  size  value
class is "i" (integer; value in decimal as gdb's type reads it, "s" or "u" after the size), "f"
(floating; value as Python's repr), "p" (pointer; value in hexadecimal), "a" (array, structure or union;
value the address in hexadecimal), or "e" (gdb refused it; value the message). The gdb expression differs
from ours only where gdb spells a file scope in quotes.

Needs qemu-system-arm and gdb-multiarch; run from anywhere:

    tests/expr/expected/make_operators.py
"""
import os
import random
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIRMWARE = os.path.normpath(os.path.join(HERE, "..", "..", "firmware"))
COUNT = 2400

INTS = ["value", "low", "high", "call_depth", "current_mode", "status_flags.level", "status_flags.count",
        "status_flags.delta", "status_flags.ready", "sensors[1].offset", "sensors[0].gain", "sensors[2].gain",
        "history[3]", "matrix[1][2]", "matrix[2][3]", "wide_accumulator", "crc_seed[2]", "crc_seed[7]",
        "last_value.u", "last_value.i", "last_value.bytes[1]", "active_sensor->gain", "active_sensor->offset",
        "active_sensor->samples[1]", "sensors[1].samples[0]", "(*active_sensor).offset", "sensors[0].name[1]",
        "sensors[1].flags.delta", "sensors[1].flags.tail", "sensors[1].mode", "banner[3]", "MODE_FAULT"]
LITERALS = ["0", "1", "2", "3", "7", "31", "255", "1000", "0x80000000", "0xFFFFFFFF", "0x7fffffff", "100000",
            "0x10", "4294967295", "65535", "1u", "0x100000000", "12", "5"]
FLOATS = ["filter_state", "sensors[1].scale", "sensors[0].scale", "sensors[2].scale", "0.5", "2.5", "1.25"]
POINTERS = ["active_sensor", "sensors[0].next", "sensors[1].next", "banner", "&sensors[1]", "&history[3]",
            "&matrix[1][2]", "&sensors[2].samples[1]", "&status_flags", "sensors"]
CASTS = ["char", "short", "int", "long", "float", "double", "uint8_t", "int16_t", "uint16_t", "int32_t",
         "uint32_t", "uint64_t"]
ARITH = ["+", "-", "*", "/", "%"]
COMPARE = ["==", "!=", "<", ">", "<=", ">="]
BITWISE = ["&", "|", "^"]
SHIFTS = ["<<", ">>"]
# Navigation and scope forms, ours and gdb's spelling.
FIXED = [
    ("compute.c::call_depth", "'compute.c'::call_depth"),
    ("compute.c::crc_seed[3]", "'compute.c'::crc_seed[3]"),
    ("compute.c::call_depth + 1", "'compute.c'::call_depth + 1"),
    ("compute.c::crc_seed[1] * 2", "'compute.c'::crc_seed[1] * 2"),
    ("compute.c::history[2]", "'compute.c'::history[2]"),
    ("compute.c::sensors[1].gain", "'compute.c'::sensors[1].gain"),
    ("clamp::value", "clamp::value"),
    ("clamp::low + clamp::high", "clamp::low + clamp::high"),
    ("sizeof(int)", None), ("sizeof(double)", None), ("sizeof(value)", None), ("sizeof(sensors)", None),
    ("sizeof(sensors[0])", None), ("sizeof(history)", None), ("sizeof(matrix[1])", None),
    ("sizeof(status_flags)", None), ("sizeof(active_sensor)", None), ("sizeof(last_value)", None),
    ("sizeof(current_mode)", None), ("sizeof(sensors[0].name)", None), ("sizeof(wide_accumulator)", None),
    ("sizeof(sensor_t)", None), ("sizeof(fw_word_t)", None), ("sizeof(matrix)", None),
    ("*active_sensor", None), ("*&value", None), ("*&sensors[1]", None), ("&*active_sensor", None),
    ("sensors[0].next->next->gain", None), ("sensors[0].next->next->name[0]", None),
    ("active_sensor->next->samples[3]", None), ("(*active_sensor->next).offset", None),
    ("*banner", None), ("*(matrix[1] + 2)", None), ("matrix[1]", None), ("*matrix[2]", None),
    ("**matrix", None), ("(sensor_t*)&sensors[1]", None), ("((sensor_t*)&sensors[1])->gain", None),
    ("(uint8_t*)banner", None), ("*(uint16_t*)&last_value", None), ("*(uint8_t*)banner", None),
    ("(uint32_t*)0x20000000", None), ("*(int32_t*)&sensors[0].samples[2]", None),
    ("(fw_word_t)last_value", None), ("last_value", None), ("status_flags", None),
    ("sensors[2].next", None), ("history", None), ("history + 1", None), ("*(history + 1)", None),
    ("active_sensor - 1", None), ("active_sensor + -1", None), ("history[20]", None), ("sensors[3].gain", None),
    ("sensors[2].next->gain", None), ("1 / 0", None), ("7 % 0", None), ("1 << 32", None), ("1 << 31", None),
    ("0x100000000 | 1", None), ("~0", None), ("!0.0", None), ("-1 < 1", None), ("-1 < 1u", None),
    ("7 / 2", None), ("7.0 / 2", None), ("(last_value.u & 0x80000000) == 0x80000000", None),
    ("(0xFFFFFFFF & 0x80000000) == 0x80000000", None), ("(call_depth | 0x80000000) >> 31", None),
    ("(int32_t)0x80000000 >> 31", None), ("(uint32_t)-1 >> 1", None), ("~MODE_FAULT", None),
    ("~(MODE_FAULT)", None), ("MODE_FAULT", None), ("MODE_FAULT + 1", None), ("(uint32_t)(-1) >> 1", None),
    ("(uint8_t)crc_seed[7] * 1.25", None), ("(int16_t)0x12345", None), ("(float)value", None),
    ("(double)(uint32_t)value", None), ("(int)filter_state", None), ("(uint64_t)value", None),
    ("(uint16_t)(value * 1000)", None), ("(char)0x141", None), ("(uint8_t*)&history[1]", None),
]


def gen(rng):
    def num(depth=0):
        r = rng.random()
        if depth < 1 and r < 0.15:
            return "(" + expr(depth + 1) + ")"
        if r < 0.6:
            return rng.choice(INTS)
        return rng.choice(LITERALS)

    def anynum(depth=0):
        return rng.choice(FLOATS) if rng.random() < 0.25 else num(depth)

    def expr(depth=0):
        k = rng.randrange(11)
        if k == 0:
            return "%s %s %s" % (anynum(depth), rng.choice(ARITH[:4]), anynum(depth))
        if k == 1:
            return "%s %s %s" % (num(depth), rng.choice(ARITH), num(depth))
        if k == 2:
            return "%s %s %s" % (anynum(depth), rng.choice(COMPARE), anynum(depth))
        if k == 3:
            return "%s %s %s" % (anynum(depth), rng.choice(["&&", "||"]), anynum(depth))
        if k == 4:
            return "%s %s %s" % (num(depth), rng.choice(BITWISE), num(depth))
        if k == 5:
            return "%s %s %d" % (num(depth), rng.choice(SHIFTS), rng.choice(list(range(32)) + [32, 40]))
        if k == 6:
            return "(%s)%s" % (rng.choice(CASTS), rng.choice(INTS + FLOATS + LITERALS))
        if k == 7:
            # "~" before a name reads as part of the name (destructors): the name is parenthesised.
            op = rng.choice(["!", "~", "-", "+"])
            operand = rng.choice(INTS + LITERALS)
            return op + ("(%s)" % operand if op == "~" and operand[0].isalpha() else operand)
        if k == 8:
            i, j = rng.randrange(3), rng.randrange(4)
            return rng.choice(["sensors[%d].samples[%d]" % (i, j), "matrix[%d][%d]" % (i, j),
                               "&matrix[%d][%d]" % (i, j), "&sensors[%d]" % i, "history + %d" % (i * 4 + j),
                               "*(history + %d)" % (i + j), "active_sensor + %d" % i,
                               "(active_sensor + %d)->gain" % i, "sensors[%d].next" % i,
                               "banner[%d]" % (i * 4 + j), "crc_seed[%d]" % (i + j), "(history + %d)[%d]" % (i, j),
                               "sensors[%d].name[%d]" % (i, j), "&sensors[%d].flags" % i])
        if k == 9:
            return "%s %s %s" % (rng.choice(POINTERS), rng.choice(["==", "!=", "<", ">"]), rng.choice(POINTERS))
        return "%s %s %s" % ("(" + expr(depth + 1) + ")" if depth < 2 else num(depth), rng.choice(ARITH + BITWISE + COMPARE),
                             num(depth))

    seen = set()
    out = []
    for e, g in FIXED:
        out.append((0, e, g or e))
        seen.add(e)
    frame1 = ["s->gain * raw", "scaled + raw", "s->samples[2] - raw", "raw < scaled", "s->offset + raw",
              "(uint16_t)raw", "raw * s->gain == scaled", "s->name[0]", "s->next->gain", "-raw", "raw >> 2",
              "s == active_sensor", "s->samples[raw & 3]", "(int8_t)scaled", "s + 1", "*s", "&s->gain"]
    for e in frame1:
        out.append((1, e, e))
    while len(out) < COUNT:
        e = expr()
        if e in seen:
            continue
        seen.add(e)
        out.append((0, e, e))
    return out


DUMP = r'''
import gdb

def row(frame, ours, theirs):
    f = gdb.newest_frame()
    for _ in range(frame):
        f = f.older()
    f.select()
    try:
        v = gdb.parse_and_eval(theirs)
        t = v.type.strip_typedefs()
        c = t.code
        if c in (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_ENUM, gdb.TYPE_CODE_BOOL, gdb.TYPE_CODE_CHAR):
            cls, val = "i" + ("s" if t.is_signed else "u"), str(int(v))
        elif c == gdb.TYPE_CODE_FLT:
            cls, val = "f", repr(float(v))
        elif c == gdb.TYPE_CODE_PTR:
            cls, val = "p", "0x%x" % int(v)
        elif c in (gdb.TYPE_CODE_ARRAY, gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION):
            cls, val = "a", "0x%x" % int(v.address) if v.address is not None else "-"
        else:
            cls, val = "?", str(v)
        size = t.sizeof
    except gdb.error as e:
        cls, size, val = "e", 0, str(e).replace("\t", " ").replace("\n", " ")
    print("ROW\t%d\t%s\t%s\t%s\t%d\t%s" % (frame, ours, theirs, cls, size, val))
'''


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    rows = gen(random.Random(51))
    elf = os.path.join(FIRMWARE, "bin", "cm4_o0.elf")
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
        f.write(DUMP)
        f.write("\nROWS = %r\n" % (rows,))
        f.write("for r in ROWS:\n    row(*r)\nprint('END')\n")
        dump = f.name
    port = free_port()
    qemu = subprocess.Popen(["qemu-system-arm", "-M", "mps2-an386", "-nographic", "-monitor", "none", "-serial",
                             "none", "-semihosting-config", "enable=on,target=native", "-kernel", elf, "-gdb",
                             "tcp:127.0.0.1:%d" % port, "-S"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        script = ["set pagination off", "set confirm off", "set width 0", "target remote 127.0.0.1:%d" % port,
                  "break clamp", "continue", "source %s" % dump, "kill"]
        out = subprocess.run(["gdb-multiarch", "-nx", "-batch"] + sum((["-ex", c] for c in script), []) + [elf],
                             capture_output=True, text=True, timeout=600).stdout
    finally:
        qemu.kill()
        qemu.wait()
        os.unlink(dump)
    lines = [line[4:] for line in out.splitlines() if line.startswith("ROW\t")]
    if "END" not in out.splitlines() or len(lines) != len(rows):
        sys.exit("gdb gave %d of %d rows:\n%s" % (len(lines), len(rows), out[-2000:]))
    with open(os.path.join(HERE, "operators.txt"), "w") as f:
        f.write("# gdb-multiarch's values of generated expressions at the first stop in clamp on QEMU, "
                "written by make_operators.py.\n# frame\texpression\tgdb expression\tclass\tsize\tvalue\n")
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
