#!/usr/bin/env python3
"""Writes char_literals.txt: how gdb-multiarch prints every value of an unsigned char, one line per code
("<code> <literal>"), with the charset fixed to ASCII so that the host's locale plays no part. Run from
anywhere:

    tests/foundation/expected/make_char_literals.py
"""
import os
import re
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    commands = ["set charset ASCII"] + ["print (unsigned char)%d" % code for code in range(256)]
    out = subprocess.run(["gdb-multiarch", "-nx", "-batch"] + sum((["-ex", c] for c in commands), []),
                         capture_output=True, text=True, check=True).stdout
    lines = []
    for line in out.splitlines():
        m = re.match(r"\$\d+ = (\d+) ('.*')$", line)
        if m:
            lines.append("%s %s" % (m.group(1), m.group(2)))
    if len(lines) != 256:
        raise SystemExit("gdb printed %d of 256 codes" % len(lines))
    with open(os.path.join(HERE, "char_literals.txt"), "w") as f:
        f.write("# Every unsigned char as gdb-multiarch prints it (charset ASCII), written by make_char_literals.py\n")
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
