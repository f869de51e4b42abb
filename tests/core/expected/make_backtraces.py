#!/usr/bin/env python3
"""Writes backtraces.txt: every frame gdb-multiarch finds (bt and info frame) at breakpoints in the
call-stack fixture cm4_unwind, run on qemu-system-arm -M mps2-an386 (code at 0, RAM at 0x20000000, as the
fixture is linked); and backtrace_args.txt: per frame the arguments gdb's info args lists, with their
types (one line per argument; a frame without arguments has none).

Per frame: level, function (gdb's name; "<exception>" for the frame gdb shows as a signal handler), the
frame's pc ($pc: for a caller the return address, for the frame interrupted by an exception the
interrupted instruction), its sp ($sp) and its canonical frame address (info frame: "frame at").
Needs qemu-system-arm and gdb-multiarch; run from anywhere:

    tests/core/expected/make_backtraces.py
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIRMWARE = os.path.normpath(os.path.join(HERE, "..", "..", "firmware"))

# name, fixture, breakpoint (gdb location), which hit of it
CASES = [
    ("leaf_depth4", "cm4_unwind", "*unwind_leaf", 1),
    ("recursion", "cm4_unwind", "*unwind_recursion_bottom", 1),
    ("no_cfi_caller", "cm4_unwind", "*unwind_after_nocfi", 1),
    ("systick", "cm4_unwind", "*SysTick_Handler", 1),
    ("systick_fp", "cm4_unwind", "*SysTick_Handler", 2),
    ("o0_recursion", "cm4_o0", "*factorial", 4),
    ("o0_chain", "cm4_o0", "*clamp", 1),
]

# Runs inside gdb: one line per frame of the selected stack.
FRAME_DUMP = r'''
import gdb, re
f = gdb.newest_frame()
level = 0
while f is not None:
    f.select()
    info = gdb.execute("info frame", to_string=True)
    m = re.search(r"frame at (0x[0-9a-f]+)", info)
    cfa = int(m.group(1), 16) if m else 0
    name = "<exception>" if f.type() == gdb.SIGTRAMP_FRAME else (f.name() or "??")
    pc = int(f.pc()) & 0xffffffff
    sp = int(f.read_register("sp")) & 0xffffffff
    print("FRAME %d %s 0x%08x 0x%08x 0x%08x" % (level, name, pc, sp, cfa))
    if f.type() != gdb.SIGTRAMP_FRAME:
        for line in gdb.execute("info args", to_string=True).splitlines():
            m = re.match(r"^(\w+) = (.*)$", line)
            if m:
                arg = gdb.lookup_symbol(m.group(1), f.block())[0]
                kind = str(arg.type) if arg is not None else "?"
                print("ARG %d %s\t%s\t%s" % (level, m.group(1), kind, m.group(2)))
    level += 1
    f = f.older()
print("END")
'''


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_case(name, fixture, location, hit, dump):
    elf = os.path.join(FIRMWARE, "bin", fixture + ".elf")
    port = free_port()
    qemu = subprocess.Popen(
        ["qemu-system-arm", "-M", "mps2-an386", "-nographic", "-monitor", "none", "-serial", "none",
         "-semihosting-config", "enable=on,target=native", "-kernel", elf, "-gdb", "tcp:127.0.0.1:%d" % port,
         "-S"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        script = ["set pagination off", "set confirm off", "set width 0", "set backtrace limit 200",
                  "target remote 127.0.0.1:%d" % port, "break %s" % location]
        script += ["continue"] * hit
        script += ["source %s" % dump, "kill"]
        out = subprocess.run(["gdb-multiarch", "-nx", "-batch"] + sum((["-ex", c] for c in script), []) + [elf],
                             capture_output=True, text=True, timeout=120).stdout
    finally:
        qemu.kill()
        qemu.wait()
    rows, args = [], []
    for line in out.splitlines():
        m = re.match(r"FRAME (\d+) (\S+) (0x\w+) (0x\w+) (0x\w+)$", line)
        if m:
            rows.append("%s %s %s %s %s %s %s" % ((name, fixture) + m.groups()))
        m = re.match(r"ARG (\d+) (.*)$", line)
        if m:
            args.append("%s\t%s\t%s" % (name, m.group(1), m.group(2)))
    if "END" not in out.splitlines() or not rows:
        sys.exit("case %s: no frames from gdb:\n%s" % (name, out))
    return rows, args


def main():
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
        f.write(FRAME_DUMP)
        dump = f.name
    try:
        lines = ["# Frames of gdb-multiarch on qemu-system-arm -M mps2-an386, written by make_backtraces.py.",
                 "# case fixture level function pc sp cfa"]
        args = ["# Arguments of each frame (gdb-multiarch, info args), written by make_backtraces.py.",
                "# case<TAB>level<TAB>name<TAB>type<TAB>value"]
        for case in CASES:
            rows, frame_args = run_case(*case, dump)
            lines += rows
            args += frame_args
    finally:
        os.unlink(dump)
    with open(os.path.join(HERE, "backtraces.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")
    with open(os.path.join(HERE, "backtrace_args.txt"), "w") as out:
        out.write("\n".join(args) + "\n")


if __name__ == "__main__":
    main()
