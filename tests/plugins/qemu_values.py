#!/usr/bin/env python3
"""Writes the values gdb-multiarch prints for cm4_o0.elf halted on QEMU (mps2-an386) at the return from
compute_run (main's instruction after the call), for the Debug object tests.

Usage: tests/plugins/qemu_values.py   (needs qemu-system-arm and gdb-multiarch). The output,
tests/plugins/expected/cm4_o0.after_compute_run.gdb.txt, is committed; the tests read it and never need QEMU.
Each line is "<expression>\t<gdb's value>".
"""
import os
import re
import socket
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ELF = os.path.join(HERE, "..", "firmware", "bin", "cm4_o0.elf")
OUT = os.path.join(HERE, "expected", "cm4_o0.after_compute_run.gdb.txt")
# main's instruction after "bl compute_run"; the test checks it against objdump.
STOP = 0x7A
# The values compute_run changes (and some it leaves), as exact numbers: no 64-bit value beyond a double's
# 53 bits and no float gdb would round.
EXPRESSIONS = ["sensors", "*active_sensor", "current_mode", "history", "last_value.u", "last_value.i",
               "status_flags", "filter_state", "matrix", "banner"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    port = free_port()
    qemu = subprocess.Popen(["qemu-system-arm", "-M", "mps2-an386", "-nographic", "-monitor", "none",
                             "-serial", "none", "-semihosting", "-kernel", ELF, "-S", "-gdb", "tcp::%d" % port],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        cmds = ["target remote :%d" % port, "break *0x%x" % STOP, "continue", "print/x $pc"]
        cmds += ["print %s" % e for e in EXPRESSIONS]
        args = ["gdb-multiarch", "-nx", "-batch"]
        for c in cmds:
            args += ["-ex", c]
        out = subprocess.run(args + [ELF], capture_output=True, text=True, timeout=120).stdout
    finally:
        qemu.kill()
        qemu.wait()
    values = re.findall(r"^\$(\d+) = (.*)$", out, re.M)
    if len(values) != len(EXPRESSIONS) + 1 or int(values[0][1], 16) != STOP:
        sys.exit("gdb did not stop at 0x%x:\n%s" % (STOP, out))
    with open(OUT, "w") as f:
        for expression, (_, value) in zip(EXPRESSIONS, values[1:]):
            f.write("%s\t%s\n" % (expression, value))


if __name__ == "__main__":
    main()
