#!/usr/bin/env python3
"""Writes step_stops.txt: where gdb-multiarch stops with step, next and finish on the Cortex-M4 and RV32 fixtures.

Each case starts the fixture on qemu-system-arm (-M mps2-an386: code at 0, RAM at 0x20000000, as the
fixtures are linked) or qemu-system-riscv32 (-M virt -bios none, the load image as its first flash bank,
which the board starts from), runs to a breakpoint, removes it, and records the program counter after
every command. Needs qemu-system-arm, qemu-system-riscv32, riscv64-unknown-elf-objcopy and gdb-multiarch;
run from anywhere:

    tests/target/expected/make_step_stops.py
"""
import os
import socket
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIRMWARE = os.path.normpath(os.path.join(HERE, "..", "..", "firmware"))

# name, fixture, where to stop first (a gdb breakpoint location), commands
CASES = [
    ("recursion_next", "cm4_o0", "src/common/compute.c:44", ["next", "next", "next"]),
    ("recursion_step", "cm4_o0", "src/common/compute.c:44", ["step", "next", "next", "step", "finish"]),
    ("call_lines", "cm4_o0", "src/common/compute.c:168", ["next", "next", "step", "next", "next", "next"]),
    ("fnptr_step", "cm4_o0", "src/common/compute.c:160", ["step", "next", "next"]),
    ("fnptr_next", "cm4_o0", "src/common/compute.c:160", ["next", "next", "next"]),
    ("nested_calls", "cm4_o0", "apply_gain", ["next", "step", "next", "next", "finish", "next"]),
    ("loop_lines", "cm4_o0", "src/common/compute.c:185", ["next", "next", "next", "next"]),
    ("o2_recursion", "cm4_o2", "*fibonacci", ["next", "next", "next", "step", "finish"]),
    ("o2_inlined_calls", "cm4_o2", "factorial", ["next", "next", "next"]),
    ("o2_inline", "cm4_o2", "compute_run", ["next", "next", "next", "next", "step", "step", "step"]),
    ("o2_fnptr", "cm4_o2", "matrix_trace_product", ["next", "next", "step", "finish"]),
    ("o1_loop_line", "cm4_callgraph", "chain_leaf", ["next", "next"]),
    ("o1_calls", "cm4_callgraph", "main", ["step", "step", "step", "next", "finish", "next", "next"]),
    ("o1_recursion", "cm4_callgraph", "self_recursive", ["step", "step", "next", "next"]),
    ("o1_fnptr", "cm4_callgraph", "dispatch", ["next", "step", "finish", "next"]),
    # The same source on RV32 (-O0): calls through jal/jalr, returns through ra.
    ("rv_recursion_next", "rv32imac", "src/common/compute.c:44", ["next", "next", "next"]),
    ("rv_recursion_step", "rv32imac", "src/common/compute.c:44", ["step", "next", "next", "step", "finish"]),
    ("rv_call_lines", "rv32imac", "src/common/compute.c:168", ["next", "next", "step", "next", "next", "next"]),
    ("rv_fnptr_step", "rv32imac", "src/common/compute.c:160", ["step", "next", "next"]),
    ("rv_fnptr_next", "rv32imac", "src/common/compute.c:160", ["next", "next", "next"]),
    ("rv_nested_calls", "rv32imac", "apply_gain", ["next", "step", "next", "next", "finish", "next"]),
    ("rv_loop_lines", "rv32imac", "src/common/compute.c:185", ["next", "next", "next", "next"]),
    ("rv_fib_finish", "rv32imac", "fibonacci", ["next", "next", "step", "finish", "next"]),
]

MACHINES = {
    "arm": ["qemu-system-arm", "-M", "mps2-an386", "-nographic", "-monitor", "none", "-serial", "none",
            "-semihosting-config", "enable=on,target=native"],
    "riscv": ["qemu-system-riscv32", "-M", "virt", "-bios", "none", "-nographic", "-monitor", "none",
              "-serial", "none", "-semihosting-config", "enable=on,target=native"],
}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def riscv_flash(elf, tmp):
    """The program's load image as the virt board's first flash bank (32 MiB)."""
    image = os.path.join(tmp, "flash.bin")
    subprocess.run(["riscv64-unknown-elf-objcopy", "-O", "binary", elf, image], check=True)
    os.truncate(image, 32 * 1024 * 1024)
    return ["-drive", "if=pflash,unit=0,format=raw,file=" + image]


def run_case(name, fixture, start, commands):
    elf = os.path.join(FIRMWARE, "bin", fixture + ".elf")
    riscv = fixture.startswith("rv")
    port = free_port()
    tmp = tempfile.mkdtemp()
    load = riscv_flash(elf, tmp) if riscv else ["-kernel", elf]
    qemu = subprocess.Popen(MACHINES["riscv" if riscv else "arm"] + load +
                            ["-gdb", "tcp:127.0.0.1:%d" % port, "-S"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        script = ["set pagination off", "set confirm off", "set width 0",
                  "target remote 127.0.0.1:%d" % port,
                  "break %s" % start, "continue", "delete",
                  'printf "STOP start %x\\n", $pc']
        for i, command in enumerate(commands):
            script += [command, 'printf "STOP %d %%x\\n", $pc' % i]
        script.append("kill")
        out = subprocess.run(["gdb-multiarch", "-nx", "-batch"] + sum((["-ex", c] for c in script), []) + [elf],
                             capture_output=True, text=True, timeout=60).stdout
    finally:
        qemu.kill()
        qemu.wait()
        shutil.rmtree(tmp, ignore_errors=True)
    stops = {}
    for line in out.splitlines():
        if line.startswith("STOP "):
            _, key, pc = line.split()
            stops[key] = int(pc, 16)
    if "start" not in stops or len(stops) != len(commands) + 1:
        sys.exit("case %s: gdb gave %d of %d stops:\n%s" % (name, len(stops), len(commands) + 1, out))
    rows = ["%s %s start %s 0x%08x" % (name, fixture, start, stops["start"])]
    rows += ["%s %s %d %s 0x%08x" % (name, fixture, i, c, stops[str(i)]) for i, c in enumerate(commands)]
    return rows


def main():
    lines = ["# Stops of gdb-multiarch on qemu-system-arm -M mps2-an386 and qemu-system-riscv32 -M virt,"
             " written by make_step_stops.py.",
             "# case fixture index command pc (index 'start': the breakpoint location the case runs to)"]
    for case in CASES:
        lines += run_case(*case)
    with open(os.path.join(HERE, "step_stops.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
