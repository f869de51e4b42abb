#!/usr/bin/env python3
"""Writes clamp_registers.txt: the registers gdb-multiarch shows for cm4_o0 halted at the first hit of
clamp on qemu-system-arm -M mps2-an386 (the program as the simulated Cortex-M4 board runs it), first in the
innermost frame, then with frame 1 selected.

One line per register: "<frame> <name> 0x<value>", the value as the register's raw bits (for s0-s3 and d0
gdb's "raw" field). Needs qemu-system-arm and gdb-multiarch; run from anywhere:

    tests/ui_registers/expected/make_clamp_registers.py
"""
import os
import re
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ELF = os.path.normpath(os.path.join(HERE, "..", "..", "firmware", "bin", "cm4_o0.elf"))

FRAME0 = ["r%d" % i for i in range(13)] + ["sp", "lr", "pc", "xpsr", "s0", "s1", "s2", "s3", "d0"]
FRAME1 = ["r%d" % i for i in range(4, 12)] + ["sp", "pc"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    port = free_port()
    qemu = subprocess.Popen(
        ["qemu-system-arm", "-M", "mps2-an386", "-nographic", "-monitor", "none", "-serial", "none",
         "-semihosting-config", "enable=on,target=native", "-kernel", ELF, "-gdb", "tcp:127.0.0.1:%d" % port,
         "-S"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        script = ["set pagination off", "set confirm off", "set width 0",
                  "target remote 127.0.0.1:%d" % port, "break *clamp", "continue", "echo FRAME 0\\n"]
        script += ["info registers %s" % r for r in FRAME0]
        script += ["frame 1", "echo FRAME 1\\n"]
        script += ["info registers %s" % r for r in FRAME1]
        script += ["kill"]
        out = subprocess.run(["gdb-multiarch", "-nx", "-batch"] + sum((["-ex", c] for c in script), []) + [ELF],
                             capture_output=True, text=True, timeout=120).stdout
    finally:
        qemu.kill()
        qemu.wait()
    lines = ["# Registers of gdb-multiarch on qemu-system-arm -M mps2-an386 at the first hit of clamp in",
             "# cm4_o0, written by make_clamp_registers.py: frame register value"]
    frame = None
    for line in out.splitlines():
        m = re.match(r"FRAME (\d)$", line)
        if m:
            frame = m.group(1)
            continue
        m = re.match(r"(\w+)\s+(\S+).*?(?:\(raw (0x[0-9a-f]+)\))?\s*$", line)
        if frame is None or not m:
            continue
        name = m.group(1)
        wanted = FRAME0 if frame == "0" else FRAME1
        if name not in wanted:
            continue
        value = m.group(3) or m.group(2)
        if not value.startswith("0x"):
            sys.exit("no raw value for %s: %s" % (name, line))
        lines.append("%s %s 0x%x" % (frame, name, int(value, 16)))
    if len(lines) != 2 + len(FRAME0) + len(FRAME1):
        sys.exit("gdb gave too few registers:\n" + out)
    with open(os.path.join(HERE, "clamp_registers.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
