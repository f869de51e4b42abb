#!/usr/bin/env python3
"""Writes writef_cases.c: about 2,000 formatted-output calls with real variable argument lists, each
printing one line. The fixture sends them through SYS_WRITEF on the simulated boards and through the C
library's vsnprintf on QEMU; the lines must be equal.

Left out on purpose (the host formatter answers these its own way): %i, %o, %n, %p and %.0s."""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(20261216)

FLAGS = ["", "-", "+", " ", "0", "-+", "0+", "- "]
FLOAT_FLAGS = FLAGS + ["#", "#0", "-#"]
WIDTHS = ["", "1", "5", "12", "*"]
PRECS = ["", ".0", ".3", ".10", ".*"]

INTS = ["0", "1", "-1", "42", "-42", "2147483647", "(-2147483647 - 1)", "65535", "-32768", "7"]
UINTS = ["0u", "1u", "42u", "4294967295u", "2147483648u", "0xdeadbeefu", "255u"]
LLS = ["0ll", "-1ll", "9223372036854775807ll", "(-9223372036854775807ll - 1)", "1234567890123ll"]
ULLS = ["0ull", "18446744073709551615ull", "0x123456789abcdefull"]
DOUBLES = ["0.0", "-0.0", "1.0", "-1.5", "3.14159265358979", "1e-5", "123456.789", "1e20", "-2.5e-10", "0.5",
           "9.999999", "1e300", "100.0"]
STRINGS = ['""', '"a"', '"semihosting"', '"with space"', '"0123456789abcdef"']
CHARS = ["'a'", "'Z'", "'0'", "' '"]

# conversion, length modifiers, value list, flags allowed
KINDS = [
    ("d", ["", "l", "h", "hh"], INTS, FLAGS),
    ("d", ["ll"], LLS, FLAGS),
    ("u", ["", "l"], UINTS, ["", "-", "0"]),
    ("u", ["ll"], ULLS, ["", "-", "0"]),
    ("x", ["", "l"], UINTS, ["", "-", "#", "0", "#0", "-#"]),
    ("X", ["", "l"], UINTS, ["", "-", "#", "0", "#0"]),
    ("x", ["ll"], ULLS, ["", "#", "0"]),
    ("c", [""], CHARS, ["", "-"]),
    ("s", [""], STRINGS, ["", "-"]),
    ("f", [""], [d for d in DOUBLES if d != "1e300"], FLOAT_FLAGS),
    ("e", [""], DOUBLES, FLOAT_FLAGS),
    ("E", [""], DOUBLES, ["", "-", "+", "0"]),
    ("g", [""], DOUBLES, FLOAT_FLAGS),
    ("G", [""], DOUBLES, ["", "-", "#"]),
]

def spec(kind):
    conv, lengths, values, flags = kind
    length = rng.choice(lengths)
    flag = rng.choice(flags)
    width = rng.choice(WIDTHS)
    prec = "" if conv == "c" else rng.choice(PRECS)
    if conv == "s" and prec == ".0":
        prec = ".3"
    args = []
    if width == "*":
        args.append(str(rng.choice([0, 3, 9, -6])))
    if prec == ".*":
        args.append(str(rng.choice([0, 2, 5])))
        if conv == "s" and args[-1] == "0":
            args[-1] = "2"
    value = rng.choice(values)
    if length == "h":
        value = "(short)(%s)" % value
    elif length == "hh":
        value = "(signed char)(%s)" % value
    elif length == "l":
        value = "(long)(%s)" % value if conv == "d" else "(unsigned long)(%s)" % value
    args.append(value)
    return "%" + flag + width + prec + length + conv, args

calls = []
for i in range(2000):
    pieces, args = [], []
    for _ in range(rng.choice([1, 1, 2, 3])):
        fmt, a = spec(rng.choice(KINDS))
        pieces.append(fmt)
        args += a
    text = "|".join(pieces)
    if i % 50 == 0:
        text += " 100%%"
    calls.append('  writef("w%04d [%s]\\n", %s);' % (i, text, ", ".join(args)))

with open(os.path.join(HERE, "writef_cases.c"), "w", encoding="ascii") as f:
    f.write("/* Made by gen_writef_cases.py; do not edit. */\n")
    f.write("extern int writef(const char* format, ...) __attribute__((format(printf, 1, 2)));\n\n")
    f.write("void writef_cases(void) {\n")
    f.write("\n".join(calls))
    f.write("\n}\n")
