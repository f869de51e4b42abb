#!/usr/bin/env python3
"""Runs a test program of this folder on QEMU 7.2 (-icount shift=0) and records its answers beside it.

Usage: tests/mcu/firmware/qemu_steps.py PROGRAM.elf MACHINE [NAME]
       (MACHINE: mps2-an386, microbit (Cortex-M0), or virt for RV32; NAME: of the files, default PROGRAM)

  NAME.qemu.txt       what the program prints through semihosting
  NAME.steps.txt      QEMU's single-step sequence (-singlestep -d exec,nochain): the PC of every
                      instruction started, one hexadecimal number a line, semihosting traps included (QEMU
                      executes them as instructions; a debugger serves them and the core goes on)

The tests read the files, so running the tests never needs QEMU.
"""
import os
import re
import subprocess
import sys
import tempfile

TIMEOUT = 20


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    elf, machine = sys.argv[1], sys.argv[2]
    if machine == "virt":
        cmd = ["qemu-system-riscv32", "-M", "virt", "-bios", "none",
               "-cpu", "rv32,f=false,d=false,s=false,u=false,h=false"]
    else:
        cmd = ["qemu-system-arm", "-M", machine]
    stem = sys.argv[3] if len(sys.argv) == 4 else os.path.splitext(elf)[0]
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "semihosting.txt")
        log = os.path.join(tmp, "qemu.log")
        full = cmd + ["-nographic", "-monitor", "none", "-serial", "none", "-icount", "shift=0",
                      "-chardev", "file,id=sh,path=" + out,
                      "-semihosting-config", "enable=on,target=native,chardev=sh",
                      "-kernel", elf, "-singlestep", "-d", "exec,nochain", "-D", log]
        subprocess.run(full, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT, check=True)
        with open(out, encoding="ascii") as f:
            printed = f.read()
        steps = []
        trace = re.compile(r"^Trace \d+: \S+ \[[0-9a-f]+/([0-9a-f]+)/")
        with open(log, encoding="ascii", errors="replace") as f:
            for line in f:
                m = trace.match(line)
                if m:
                    steps.append(int(m.group(1), 16))
                elif line.startswith("cpu_io_recompile: rewound"):
                    steps.pop()  # started again after an I/O access; the same instruction follows
    with open(stem + ".qemu.txt", "w", encoding="ascii") as f:
        f.write(printed if printed.endswith("\n") else printed + "\n")
    with open(stem + ".steps.txt", "w", encoding="ascii") as f:
        f.write("".join("%x\n" % pc for pc in steps))
    print("wrote %s.qemu.txt and %s.steps.txt (%d steps)" % (stem, stem, len(steps)))


if __name__ == "__main__":
    main()
