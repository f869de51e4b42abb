#!/usr/bin/env python3
"""Writes expected/step_lines_cm4_o0.txt: for every stop of the cm4_o0 'next' and 'step' cases of
tests/target/expected/step_stops.txt (gdb-multiarch on qemu), the line arm-none-eabi-addr2line gives for the
stop's program counter. The source window's PC location after each step must name that line.

Also writes expected/inst_steps_cm4_o0.txt: where gdb-multiarch's stepi and nexti stop on
qemu-system-arm -M mps2-an386, with the stack pointer of each stop; the disassembly window's instruction
steps must stop there. Needs qemu-system-arm, gdb-multiarch and arm-none-eabi-addr2line."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
FIXTURE = "cm4_o0"
sys.path.insert(0, os.path.join(ROOT, "tests", "target", "expected"))
from make_step_stops import MACHINES, free_port  # noqa: E402

# name, where to stop first (a gdb breakpoint location), instruction steps
INST_CASES = [
    ("nexti_over_call", "*0x112", ["nexti", "nexti", "nexti"]),
    ("stepi_into_call", "*0x112", ["stepi", "stepi", "stepi", "stepi"]),
    ("nexti_line", "src/common/compute.c:168", ["nexti"] * 8),
    ("stepi_nexti_mixed", "src/common/compute.c:168", ["nexti", "nexti", "stepi", "nexti", "nexti", "stepi"]),
]


def stops():
    pcs = []
    case_ok = False
    with open(os.path.join(ROOT, "tests", "target", "expected", "step_stops.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if not fields[0] or fields[0].startswith("#"):
                continue
            if fields[0] == "case":
                case_ok = fields[2] == FIXTURE
            elif case_ok and fields[0] not in ("f", "i", "v") and len(fields) >= 3:
                pcs.append(int(fields[2], 16))
    return sorted(set(pcs))


def inst_case(elf, start, commands):
    """[command, pc, sp] of the start and of every step, as gdb-multiarch on qemu stops."""
    port = free_port()
    tmp = tempfile.mkdtemp()
    qemu = subprocess.Popen(MACHINES["arm"] + ["-kernel", elf, "-gdb", "tcp:127.0.0.1:%d" % port, "-S"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    out = os.path.join(tmp, "steps.json")
    env = dict(os.environ, STEPS_PORT=str(port), STEPS_START=start, STEPS_COMMANDS=json.dumps(commands),
               STEPS_OUT=out)
    try:
        time.sleep(0.5)
        log = subprocess.run(["gdb-multiarch", "-nx", "-batch", "-x", os.path.join(HERE, "gdb_inst_steps.py"), elf],
                             capture_output=True, text=True, timeout=300, env=env,
                             cwd=os.path.join(ROOT, "tests", "firmware"))
        if not os.path.exists(out):
            sys.exit("gdb wrote no steps for %s:\n%s%s" % (start, log.stdout, log.stderr))
        with open(out) as f:
            return json.load(f)
    finally:
        qemu.kill()
        qemu.wait()
        shutil.rmtree(tmp, ignore_errors=True)


def write_inst_steps(elf):
    with open(os.path.join(HERE, "expected", "inst_steps_%s.txt" % FIXTURE), "w", encoding="utf-8") as f:
        f.write("# Written by make_step_lines.py: gdb-multiarch's stepi and nexti on qemu-system-arm -M mps2-an386.\n"
                "# 'case', name, start (a gdb location); then per stop: command ('start' first), pc, sp "
                "(hexadecimal).\n")
        for name, start, commands in INST_CASES:
            f.write("case\t%s\t%s\n" % (name, start))
            for command, pc, sp in inst_case(elf, start, commands):
                f.write("%s\t%x\t%x\n" % (command, pc, sp))


def main():
    elf = os.path.join(ROOT, "tests", "firmware", "bin", FIXTURE + ".elf")
    pcs = stops()
    out = subprocess.run(["arm-none-eabi-addr2line", "-e", elf] + ["0x%x" % pc for pc in pcs],
                         check=True, capture_output=True, text=True, cwd=os.path.join(ROOT, "tests", "firmware"))
    lines = out.stdout.split("\n")
    with open(os.path.join(HERE, "expected", "step_lines_%s.txt" % FIXTURE), "w", encoding="utf-8") as f:
        f.write("# Written by make_step_lines.py: stop pc (hexadecimal), tab, arm-none-eabi-addr2line's file:line.\n")
        for pc, where in zip(pcs, lines):
            where = where.split(" (")[0].strip()
            if where.startswith("./"):
                where = where[2:]
            f.write("%x\t%s\n" % (pc, where))
    write_inst_steps(elf)
    return 0


if __name__ == "__main__":
    sys.exit(main())
