#!/usr/bin/env python3
"""Writes backtraces.txt: every frame gdb-multiarch finds (bt and info frame) at breakpoints in the
call-stack fixtures cm4_unwind and cm4_psp (a thread on the process stack, an exception on the main stack),
run on qemu-system-arm -M mps2-an386 (code at 0, RAM at 0x20000000, as the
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
    ("psp_pendsv", "cm4_psp", "*psp_handler_work", 1),
]

# Runs inside gdb: one line per frame of the selected stack.
#
# QEMU's gdb stub does not give gdb the process stack pointer, so gdb unwinds an exception taken from a
# thread on PSP as if its frame were on the main stack. cm4_psp keeps PSP at exception entry in
# psp_at_exception: at such an exception frame the dump writes the frame's SP (PSP) and CFA (PSP plus the
# basic frame, plus the alignment word that xPSR bit 9 marks), loads the stacked registers into the CPU
# and lets gdb unwind the thread from there, continuing the frame levels.
FRAME_DUMP = r'''
import gdb, re

def u32(value):
    return int(value) & 0xffffffff

def word(address):
    return u32(gdb.parse_and_eval("*(unsigned int *)0x%x" % address))

def psp_at_exception():
    symbol = gdb.lookup_global_symbol("psp_at_exception")
    return u32(symbol.value()) if symbol is not None else None

def dump(level):
    f = gdb.newest_frame()
    while f is not None:
        f.select()
        try:
            info = gdb.execute("info frame", to_string=True)
        except gdb.error:
            info = ""  # the outermost frame of a thread, whose return address is undefined
        m = re.search(r"frame at (0x[0-9a-f]+)", info)
        cfa = int(m.group(1), 16) if m else 0
        name = "<exception>" if f.type() == gdb.SIGTRAMP_FRAME else (f.name() or "??")
        pc = u32(f.pc())
        sp = u32(f.read_register("sp"))
        psp = psp_at_exception() if f.type() == gdb.SIGTRAMP_FRAME and pc & 4 else None
        if psp is not None:
            cfa = psp + 32 + (4 if word(psp + 28) & (1 << 9) else 0)
            print("FRAME %d %s 0x%08x 0x%08x 0x%08x" % (level, name, pc, psp, cfa))
            stacked = [word(psp + 4 * i) for i in range(7)]
            gdb.newest_frame().select()  # registers are written in the selected frame
            for reg, value in zip(("r0", "r1", "r2", "r3", "r12", "lr", "pc"), stacked):
                gdb.execute("set $%s = 0x%x" % (reg, value))
            gdb.execute("set $sp = 0x%x" % cfa)
            return dump(level + 1)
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

dump(0)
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
