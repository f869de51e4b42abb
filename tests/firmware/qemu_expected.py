#!/usr/bin/env python3
"""Runs the exception-model and trap-model programs on QEMU 7.2 and writes their expected answers.

Usage: tests/firmware/qemu_expected.py   (needs qemu-system-arm and qemu-system-riscv32; see
scripts/install-deps.sh). The files under expected/ are committed; the tests read them, so running the
tests never needs QEMU.

  expected/<program>.qemu.txt        what the program prints through semihosting, then "LOCKUP" when
                                     QEMU reports that the core locked up
  expected/<program>.steps.txt       the single-step sequence of cm4_excmodel and cm4_fpfault: one line per instruction
                                     started, "<pc> <executed>", where executed is 0 for an instruction
                                     of an IT block whose condition failed (from the ITSTATE and flags
                                     in QEMU's register dump before the instruction)

Where QEMU 7.2 departs from the architecture, the architecture's answer is written instead and the line
is listed in OVERRIDES with the reason; nothing else is edited.
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.path.join(HERE, "bin")
EXP = os.path.join(HERE, "expected")

ARM_COMMON = ["-nographic", "-monitor", "none", "-serial", "none", "-icount", "shift=0"]
RUNS = [
    # (expected name, program file, command)
    ("cm4_excmodel", "cm4_excmodel.elf", ["qemu-system-arm", "-M", "mps2-an386"] + ARM_COMMON),
    ("cm33_excmodel", "cm33_excmodel_an505.elf", ["qemu-system-arm", "-M", "mps2-an505"] + ARM_COMMON),
    # The simulated RV32 core is RV32IMAC with machine mode only.
    ("rv32_trapmodel", "rv32_trapmodel_virt.elf",
     ["qemu-system-riscv32", "-M", "virt", "-bios", "none", "-cpu", "rv32,f=false,d=false,s=false,u=false,h=false"]
     + ARM_COMMON),
    ("cm4_fpfault", "cm4_fpfault.elf", ["qemu-system-arm", "-M", "mps2-an386"] + ARM_COMMON),
    ("cm33_fpfault", "cm33_fpfault_an505.elf", ["qemu-system-arm", "-M", "mps2-an505"] + ARM_COMMON),
    ("rv32_counters", "rv32_counters_virt.elf",
     ["qemu-system-riscv32", "-M", "virt", "-bios", "none", "-cpu", "rv32,f=false,d=false,s=false,u=false,h=false"]
     + ARM_COMMON),
]

# Programs whose single-step sequence is recorded (the Cortex-M4 ones, on mps2-an386).
STEPS = ["cm4_excmodel", "cm4_fpfault"]

# (expected name, line as QEMU prints it, line as the architecture has it, why)
OVERRIDES = [
    ("rv32_trapmodel", "mstatus.mpp after clear value=00000000", "mstatus.mpp after clear value=00001800",
     "QEMU 7.2 lets MPP hold U on a core without U-mode; the privileged architecture makes MPP read-only M "
     "when M is the only mode"),
    ("rv32_trapmodel", "mscratch after mret traps=00000001 mcause=00000002 epc=fffffffc tval=30200073",
     "mscratch after mret value=5a5a1234",
     "follows from MPP: MRET returns to machine mode, where mscratch is accessible"),
    ("rv32_trapmodel", "mstatus.mpp after mret value=00000000", "mstatus.mpp after mret value=00001800",
     "MPP read-only M, as above"),
    ("rv32_trapmodel", "amoadd.w +2 traps=00000001 mcause=00000004 epc=00000000 tval=00000002",
     "amoadd.w +2 traps=00000001 mcause=00000006 epc=00000000 tval=00000002",
     "QEMU 7.2 reports a misaligned AMO as a load-address misalignment; the architecture reports AMOs as "
     "store/AMO exceptions (cause 6)"),
    ("rv32_counters", "written minstret=000003e9 instret=000003ea mcycle=00001389",
     "written minstret=000003e8 instret=000003e9 mcycle=00001388",
     "QEMU 7.2 counts the writing instruction after the write; in the privileged architecture a CSR write to "
     "a counter is done instead of its increment, so the next instruction reads the value written"),
    ("rv32_counters", "carry minstret=00000000 minstreth=00000007 instreth=00000007",
     "carry minstret=ffffffff minstreth=00000008 instreth=00000008",
     "QEMU 7.2 counts the two halves apart, so the low half never carries into the high half; the "
     "architecture's counters are 64 bits wide (and the written value is read next, as above)"),
    ("rv32_counters", "carry mcycle=00000000 mcycleh=00000003 cycleh=00000003",
     "carry mcycle=ffffffff mcycleh=00000004 cycleh=00000004",
     "as for minstret: one 64-bit counter"),
]

TIMEOUT = 20


def run(cmd, elf, extra, log):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "semihosting.txt")
        full = cmd + ["-chardev", "file,id=sh,path=" + out, "-semihosting-config",
                      "enable=on,target=native,chardev=sh", "-kernel", elf, "-D", log] + extra
        try:
            subprocess.run(full, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            sys.exit("qemu_expected.py: %s did not finish in %d s" % (os.path.basename(elf), TIMEOUT))
        with open(out, encoding="ascii") as f:
            return f.read()


def output_of(name, elf, cmd):
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "qemu.log")
        text = run(cmd, elf, ["-d", "guest_errors,int"], log)
        with open(log, encoding="ascii", errors="replace") as f:
            locked = "Lockup" in f.read()
    lines = text.splitlines()
    for oname, was, now, _ in OVERRIDES:
        if oname != name:
            continue
        if was not in lines:
            sys.exit("qemu_expected.py: override for %s no longer matches: %r" % (name, was))
        lines[lines.index(was)] = now
    if locked:
        lines.append("LOCKUP")
    return "\n".join(lines) + "\n"


COND_PASS = {
    0x0: lambda n, z, c, v: z, 0x1: lambda n, z, c, v: not z,
    0x2: lambda n, z, c, v: c, 0x3: lambda n, z, c, v: not c,
    0x4: lambda n, z, c, v: n, 0x5: lambda n, z, c, v: not n,
    0x6: lambda n, z, c, v: v, 0x7: lambda n, z, c, v: not v,
    0x8: lambda n, z, c, v: c and not z, 0x9: lambda n, z, c, v: not c or z,
    0xA: lambda n, z, c, v: n == v, 0xB: lambda n, z, c, v: n != v,
    0xC: lambda n, z, c, v: not z and n == v, 0xD: lambda n, z, c, v: z or n != v,
    0xE: lambda n, z, c, v: True, 0xF: lambda n, z, c, v: True,
}


def steps_of(elf, cmd):
    """The instructions QEMU started, one translation block per instruction (-singlestep)."""
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "qemu.log")
        run(cmd, elf, ["-singlestep", "-d", "exec,nochain,cpu,int"], log)
        steps = []
        trace = re.compile(r"^Trace \d+: \S+ \[[0-9a-f]+/([0-9a-f]+)/")
        xpsr = re.compile(r"^XPSR=([0-9a-f]{8})")
        with open(log, encoding="ascii", errors="replace") as f:
            for line in f:
                m = trace.match(line)
                if m:
                    steps.append([int(m.group(1), 16), None])
                    continue
                m = xpsr.match(line)
                if m and steps and steps[-1][1] is None:
                    steps[-1][1] = int(m.group(1), 16)
                    continue
                if line.startswith("cpu_io_recompile: rewound"):
                    steps.pop()  # started again after an I/O access; the same instruction follows
                elif "[Semihosting call]" in line:
                    steps.pop()  # the BKPT served by the host: the debugger, not the core, handles it
    rows = []
    for pc, x in steps:
        it = ((x >> 25) & 3) | ((x >> 8) & 0xFC)
        executed = 1
        if it & 0xF:
            n, z, c, v = (x >> 31) & 1, (x >> 30) & 1, (x >> 29) & 1, (x >> 28) & 1
            executed = 1 if COND_PASS[it >> 4](n, z, c, v) else 0
        rows.append("%08x %d" % (pc, executed))
    return "\n".join(rows) + "\n"


def main():
    for name, program, cmd in RUNS:
        elf = os.path.join(BIN, program)
        with open(os.path.join(EXP, name + ".qemu.txt"), "w", encoding="ascii") as f:
            f.write(output_of(name, elf, cmd))
        print("wrote expected/%s.qemu.txt" % name)
    for name in STEPS:
        with open(os.path.join(EXP, name + ".steps.txt"), "w", encoding="ascii") as f:
            f.write(steps_of(os.path.join(BIN, name + ".elf"), RUNS[0][2]))
        print("wrote expected/%s.steps.txt" % name)


if __name__ == "__main__":
    main()
