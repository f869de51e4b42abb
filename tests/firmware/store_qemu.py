#!/usr/bin/env python3
"""Records gdb-multiarch's stops on qemu-system-arm -M mps2-an386 for the symbol-store fixtures whose
answers need a running target, under expected/<name>.gdb-run.txt: per case, the breakpoints gdb sets
("info breakpoints" locations), then after each command the program counter and the backtrace ("bt", with
inlined frames and arguments, past main).

  cm4_gcdead  from the reset: steps through Reset_Handler into main and gc_live_sum, and by instructions
              out of main back into Reset_Handler, where the discarded functions of the other unit keep
              their line rows and subprograms at the same addresses
  cm4_o2      a breakpoint on fibonacci, out of line at one address and inlined in compute_run and into
              itself: the first three stops

Needs qemu-system-arm and gdb-multiarch; run from tests/firmware."""
import os
import socket
import subprocess
import sys
import tempfile
import time

CASES = [
    ("cm4_gcdead", "reset", [], ["step"] * 14 + ["finish", "next", "stepi", "stepi"]),
    ("cm4_o2", "fibonacci", ["break fibonacci"], ["continue"] * 3),
]

DUMP = r'''
import gdb

def record(command):
    pc = int(gdb.parse_and_eval("$pc")) & 0xffffffff
    out.write("=== %s\n" % command)
    out.write("pc 0x%08x\n" % pc)
    out.write(gdb.execute("bt", to_string=True))

out = open(OUT, "w")
for b in SETUP:
    gdb.execute(b, to_string=True)
    out.write("=== %s\n" % b)
    out.write(gdb.execute("info breakpoints", to_string=True))
record("start")
for c in COMMANDS:
    gdb.execute(c, to_string=True)
    record(c)
out.close()
'''


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def run_case(name, start, setup, commands):
    port = free_port()
    qemu = subprocess.Popen(["qemu-system-arm", "-M", "mps2-an386", "-nographic", "-monitor", "none",
                             "-semihosting-config", "enable=on,target=native", "-kernel", "bin/%s.elf" % name,
                             "-S", "-gdb", "tcp:127.0.0.1:%d" % port],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "run.txt")
            script = os.path.join(tmp, "dump.py")
            with open(script, "w") as f:
                f.write("OUT = %r\nSETUP = %r\nCOMMANDS = %r\n" % (out, setup, commands) + DUMP)
            subprocess.run(["gdb-multiarch", "-nx", "-batch", "-ex", "set pagination off",
                            "-ex", "set backtrace past-main on",
                            "-ex", "target remote 127.0.0.1:%d" % port, "-x", script, "bin/%s.elf" % name],
                           check=True, capture_output=True, text=True, timeout=120)
            text = open(out).read()
    finally:
        qemu.kill()
        qemu.wait()
    return text


def main():
    wanted = set(sys.argv[1:])
    for name, start, setup, commands in CASES:
        if wanted and name not in wanted:
            continue
        text = run_case(name, start, setup, commands)
        open("expected/%s.gdb-run.txt" % name, "w").write(text)


if __name__ == "__main__":
    main()
