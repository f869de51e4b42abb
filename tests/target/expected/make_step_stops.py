#!/usr/bin/env python3
"""Writes step_stops.txt: where gdb-multiarch stops with step, next and finish on the Cortex-M4 and RV32 fixtures.

Each case starts the fixture on qemu-system-arm (-M mps2-an386: code at 0, RAM at 0x20000000, as the
fixtures are linked) or qemu-system-riscv32 (-M virt -bios none, the load image as its first flash bank,
which the board starts from), runs to a breakpoint, removes it, and records after every command the program
counter and the backtrace, inlined frames included (gdb_stops.py runs inside gdb and does the recording).
Needs qemu-system-arm, qemu-system-riscv32, riscv64-unknown-elf-objcopy and gdb-multiarch;
run from anywhere:

    tests/target/expected/make_step_stops.py [part of a case name...]
"""
import concurrent.futures
import json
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
    # Machine-instruction steps from main's first instruction, into every call and back out.
    ("stepi_main", "cm4_o0", "*main", ["stepi"] * 200),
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

# The step-shape programs: from each start 100 step, 100 next, finish until gdb finds no caller (it stops
# at main), and steps mixed with finishes. Every stop records the whole backtrace.
SHAPE_FIXTURES = ["cm4_steps_o0", "cm4_steps_o1", "cm4_steps_o2", "rv32_steps_o0", "rv32_steps_o1", "rv32_steps_o2"]
SHAPE_STARTS = [
    ("round", "src/stepshapes/shapes.cpp:53"),
    ("fill", "fill"),
    ("variadic", "sum_args"),
    ("dispatch_call", "src/stepshapes/shapes.cpp:55"),
    ("dispatch", "dispatch"),
    ("crunch", "crunch"),
    ("ring_push", "src/stepshapes/shapes.cpp:57"),
    ("ring_pop", "src/stepshapes/shapes.cpp:59"),
]
# "finish?" finishes, or steps where gdb finds no caller: two steps and a finish make the finishes start in
# the frames steps enter, inlined ones too.
SHAPE_RUNS = [("step", ["step"] * 100), ("next", ["next"] * 100), ("finish", ["finish"] * 20),
              ("mixed", ["step", "step", "finish?"] * 33)]
for fixture in SHAPE_FIXTURES:
    for start_name, start in SHAPE_STARTS:
        for run_name, commands in SHAPE_RUNS:
            CASES.append(("%s_%s_%s" % (fixture.replace("_steps", ""), start_name, run_name), fixture, start,
                          commands))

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
    out = os.path.join(tmp, "stops.json")
    env = dict(os.environ, STOPS_PORT=str(port), STOPS_START=start, STOPS_COMMANDS=json.dumps(commands),
               STOPS_OUT=out)
    try:
        time.sleep(0.5)
        # gdb reads the sources from tests/firmware, as the fixtures name them.
        log = subprocess.run(["gdb-multiarch", "-nx", "-batch", "-x", os.path.join(HERE, "gdb_stops.py"), elf],
                             capture_output=True, text=True, timeout=600, env=env, cwd=FIRMWARE)
        if not os.path.exists(out):
            sys.exit("case %s: gdb wrote no stops:\n%s%s" % (name, log.stdout, log.stderr))
        with open(out) as f:
            stops = json.load(f)
    finally:
        qemu.kill()
        qemu.wait()
        shutil.rmtree(tmp, ignore_errors=True)
    finishes = all(c == "finish" for c in commands)
    if len(stops) != len(commands) + 1 and not (finishes and len(stops) > 0):
        sys.exit("case %s: gdb gave %d of %d stops" % (name, len(stops), len(commands) + 1))
    return format_case(name, fixture, start, stops)


def format_case(name, fixture, start, stops):
    """The table's lines of one case: its header, then per stop the stop line, its frames and its values."""
    rows = ["\t".join(["case", name, fixture, start])]
    for i, s in enumerate(stops):
        rows.append("\t".join(["start" if i == 0 else str(i - 1), s["command"], "%x" % s["pc"]]))
        for f in s["frames"]:
            rows.append("\t".join(["f", "i" if f["kind"] == "inline" else "n", "%x" % f["pc"], f["function"],
                                   "%s:%d" % (f["file"], f["line"])]))
        for path, text in s["values"]:
            rows.append("\t".join(["v", path, text]))
    return rows


def main():
    lines = ["# Stops of gdb-multiarch on qemu-system-arm -M mps2-an386 and qemu-system-riscv32 -M virt,"
             " written by make_step_stops.py.",
             "# Tab-separated. A case: 'case', name, fixture, the breakpoint location it runs to. Then per stop:",
             "# index ('start' for the breakpoint), command, pc (hexadecimal); its backtrace innermost first, a line",
             "# per frame: 'f', 'i' (inlined) or 'n', pc (of an outer frame: the return address), function,",
             "# file:line; in an inlined member function of Ring every leaf of *this and of the locals: 'v', path,",
             "# text."]
    # Named cases are made again; the others keep their rows from the table.
    only = sys.argv[1:]
    path = os.path.join(HERE, "step_stops.txt")
    kept = {}
    if only and os.path.exists(path):
        with open(path) as f:
            case = None
            for line in f:
                if line.startswith("case\t"):
                    case = line.split("\t")[1]
                if case and not line.startswith("#"):
                    kept.setdefault(case, []).append(line.rstrip("\n"))
    cases = [c for c in CASES if not only or any(o in c[0] for o in only)]
    # A few cases at a time: each is one qemu and one gdb, mostly waiting on each other.
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        made = dict(zip([c[0] for c in cases], pool.map(lambda c: run_case(*c), cases)))
    for case in CASES:
        lines += made[case[0]] if case[0] in made else kept.get(case[0], [])
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
