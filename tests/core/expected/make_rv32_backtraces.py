#!/usr/bin/env python3
"""Writes rv32_backtraces.txt: every frame gdb-multiarch finds (bt and info frame) at breakpoints in the
trap-model program, run as rv32_trapmodel_virt.elf on qemu-system-riscv32 -M virt -bios none (code at
0x80000000, RAM at 0x80020000; the simulated board's build rv32_trapmodel.elf has the same code at
0x20000000 and RAM at 0x80000000, which the test maps back).

Per frame: level, function (gdb's name), the frame's pc ($pc: for a caller the return address, for the
interrupted code the instruction in mepc), its sp ($sp), its canonical frame address (info frame: "frame
at") and its kind: "inline" for a function gdb shows inlined into the next frame, "trap" for the code a
machine trap interrupted, else "normal".

gdb knows no machine trap frames: its backtrace ends in trap_entry. Behind the handler the script takes
the interrupted context as the hardware and the handler left it (pc from mepc, sp where the handler's
frame began, each register the handler already stored from its slot, the others as gdb unwinds them to
the handler's frame), loads it into gdb and lets gdb unwind the interrupted code from there. The handler's
stores are read from gdb's own disassembly of the instructions before the handler frame's pc.

Needs qemu-system-riscv32 and gdb-multiarch; run from anywhere:

    tests/core/expected/make_rv32_backtraces.py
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
ELF = os.path.join(FIRMWARE, "bin", "rv32_trapmodel_virt.elf")
QEMU = ["qemu-system-riscv32", "-M", "virt", "-bios", "none", "-cpu",
        "rv32,f=false,d=false,s=false,u=false,h=false", "-nographic", "-monitor", "none", "-serial", "none",
        "-semihosting-config", "enable=on,target=native"]

# name, breakpoint (gdb location), condition, which hit of it
CASES = [
    # Five deep through the semihosting writer: hex -> sh_write0 -> sh_call, under report and main.
    ("rv_depth5", "*sh_call", None, 4),
    # Halfway through report's body: ra, s0, s1 and s2 saved by its prologue.
    ("rv_body", "*report+16", None, 1),
    # The handler's callee, the handler, then main where the ECALL trapped.
    ("rv_trap_ecall", "*trap_record", "$a1 == (unsigned)&site_ecall", 1),
    # The handler's first instruction: nothing saved, SP not moved yet.
    ("rv_trap_entry", "*trap_entry", "$mepc == (unsigned)&site_illegal", 1),
    # Halfway through the handler's saves: the frame is allocated and only ra is stored.
    ("rv_trap_saving", "*trap_entry+4", "$mepc == (unsigned)&site_illegal", 1),
]

# Runs inside gdb: one line per frame of the stack, through a machine trap.
FRAME_DUMP = r'''
import gdb, re

ABI = ["zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0", "s1", "a0", "a1", "a2", "a3", "a4", "a5",
       "a6", "a7", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"]

def u32(v):
    return int(v) & 0xffffffff

def cfa_of(f):
    f.select()
    m = re.search(r"frame at (0x[0-9a-f]+)", gdb.execute("info frame", to_string=True))
    return int(m.group(1), 16) if m else 0

def dump(level, mark=""):
    """Prints gdb's frames from the newest; stops behind the trap handler. Answers the handler frame."""
    f = gdb.newest_frame()
    while f is not None:
        name = f.name() or "??"
        kind = "inline" if f.type() == gdb.INLINE_FRAME else "normal"
        print("FRAME %d %s 0x%08x 0x%08x 0x%08x %s" % (level, name, u32(f.pc()), u32(f.read_register("sp")),
                                                      cfa_of(f), mark or kind))
        mark = ""
        level += 1
        if name == "trap_entry":
            return f, level
        f = f.older()
    return None, level

def handler_stores(f):
    """Offsets from the handler's SP of the registers its code before the frame's pc stored."""
    start = int(gdb.parse_and_eval("(unsigned)&trap_entry"))
    pc = u32(f.pc())
    out = {}
    arch = f.architecture()
    for insn in arch.disassemble(start, pc - 1) if pc > start else []:
        m = re.match(r"\s*c?\.?sw\s+(\w+),\s*(-?\d+)\(sp\)", insn["asm"])
        if m:
            out[m.group(1)] = int(m.group(2))
    return out

handler, level = dump(0)
if handler is not None:
    handler.select()
    hsp = u32(handler.read_register("sp"))
    regs = {r: u32(handler.read_register(r)) for r in ABI[1:]}
    for reg, off in handler_stores(handler).items():
        regs[reg] = u32(gdb.parse_and_eval("*(unsigned *)%d" % (hsp + off)))
    regs["sp"] = cfa_of(handler)
    mepc = u32(gdb.parse_and_eval("$mepc"))
    gdb.newest_frame().select()
    for reg, value in regs.items():
        gdb.execute("set $%s = %d" % (reg, value))
    gdb.execute("set $pc = %d" % mepc)
    gdb.execute("flushregs", to_string=True)
    dump(level, "trap")
print("END")
'''


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_case(name, location, condition, hit, dump):
    port = free_port()
    qemu = subprocess.Popen(QEMU + ["-kernel", ELF, "-gdb", "tcp:127.0.0.1:%d" % port, "-S"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        script = ["set pagination off", "set confirm off", "set width 0", "set backtrace limit 200",
                  "target remote 127.0.0.1:%d" % port,
                  "break %s" % location + (" if %s" % condition if condition else "")]
        script += ["continue"] * hit
        script += ["source %s" % dump, "kill"]
        out = subprocess.run(["gdb-multiarch", "-nx", "-batch"] + sum((["-ex", c] for c in script), []) + [ELF],
                             capture_output=True, text=True, timeout=120).stdout
    finally:
        qemu.kill()
        qemu.wait()
    rows = []
    for line in out.splitlines():
        m = re.match(r"FRAME (\d+) (\S+) (0x\w+) (0x\w+) (0x\w+) (\w+)$", line)
        if m:
            rows.append("%s rv32_trapmodel %s %s %s %s %s %s" % ((name,) + m.groups()))
    if "END" not in out.splitlines() or not rows:
        sys.exit("case %s: no frames from gdb:\n%s" % (name, out))
    return rows


def main():
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
        f.write(FRAME_DUMP)
        dump = f.name
    try:
        lines = ["# Frames of gdb-multiarch on qemu-system-riscv32 -M virt -bios none (rv32_trapmodel_virt.elf),",
                 "# written by make_rv32_backtraces.py.",
                 "# case fixture level function pc sp cfa kind (normal, inline, or trap: the code the trap interrupted)"]
        for case in CASES:
            lines += run_case(*case, dump)
    finally:
        os.unlink(dump)
    with open(os.path.join(HERE, "rv32_backtraces.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
