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

# The frame-shape programs: each stop also records the CFA of every frame and every leaf of the arguments and
# locals of the innermost frame, and a finish gdb refuses is a stop of its own. From each start: 60 steps,
# 40 nexts, steps mixed with finishes, and the commands of its own case.
FRAME_FIXTURES = ["cm4_frames_o0", "cm4_frames_o2", "rv32_frames_o0", "rv32_frames_o2"]
FRAME_STARTS = [
    # name, start, its own commands
    ("recursion", "depth_sum", ["step"] * 6 + ["finish", "next", "next", "finish", "next", "next"]),
    ("recursion_line", "src/stepframes/frames.c:15", ["next"] * 6),
    ("loop_call", "src/stepframes/frames.cpp:45", ["step"] * 16),
    ("variadic", "sum_va", ["next"] * 8 + ["step"] * 4),
    ("widen", "widen", ["step", "step", "finish", "step", "step", "finish", "next"]),
    ("quantise", "quantise", ["next"] * 8),
    ("entry_inline", "entry_mix", ["step", "step", "step", "finish"]),
    ("pick", "pick", ["step"] * 4),
    ("ring", "src/stepframes/frames.cpp:51", ["step"] * 12),
    ("main", "main", ["next"] * 12),
]
FRAME_RUNS = [("step", ["step"] * 60), ("next", ["next"] * 40), ("mixed", ["step", "step", "finish?"] * 12)]
FRAME_OPTIONS = {"values": "all", "refusals": True}
for fixture in FRAME_FIXTURES:
    short = fixture.replace("_frames", "f")
    for start_name, start, own in FRAME_STARTS:
        CASES.append(("%s_%s" % (short, start_name), fixture, start, own, FRAME_OPTIONS))
        for run_name, commands in FRAME_RUNS:
            CASES.append(("%s_%s_%s" % (short, start_name, run_name), fixture, start, commands, FRAME_OPTIONS))
    # finish from the reset handler (past its first line: the core starts at its entry): gdb finds no caller
    CASES.append(("%s_reset_finish" % short, fixture, "_start" if fixture.startswith("rv") else "src/arm/cortexm.c:83",
                  ["finish"], FRAME_OPTIONS))

# The optimised-step programs: each stop records every frame's CFA and every leaf of the innermost frame's
# arguments and locals, as the frame-shape cases do. From each start the commands of its own case, 60 steps,
# 40 nexts and steps mixed with finishes; the hand-written functions and the trap handler only their own.
OPT_FIXTURES = ["cm4_opt_o0", "cm4_opt_o2", "cm4_opt_os", "rv32_opt_o0", "rv32_opt_o2"]
OPT_STARTS = [
    # name, start, its own commands
    ("variadic", "sum_ints", ["step"] * 4 + ["next"] * 4),
    ("variadic_next", "sum_ints", ["next"] * 8),
    ("loop_line", "src/stepopt/opt.c:155", ["next"] * 4),
    ("loop_line_step", "src/stepopt/opt.c:155", ["step"] * 12),
    ("tail", "stage_a", ["next"] * 4),
    ("tail_step", "stage_a", ["step"] * 8),
    ("tail_finish", "stage_a", ["next", "finish", "next"]),
    ("tail_callee_finish", "stage_b", ["finish", "next", "next"]),
    ("loop_calls", "loop_calls", ["next"] * 6),
    ("word", "word_sum", ["next"] * 6),
    ("entry", "after_call", ["step"] * 4 + ["next"] * 4),
    ("blend", "blend", ["next"] * 8),
    ("halve", "halve", ["step", "step", "finish", "next", "step"]),
    ("shift", "shift", ["step"] * 6),
    ("run_op", "run_op", ["step"] * 8),
    ("countdown", "countdown", ["step"] * 6 + ["finish", "next", "next", "finish"]),
    ("poll", "poll", ["step"] * 10),
    ("round", "run_round", ["next"] * 24),
]
OPT_OWN_ONLY = [
    # the first instruction of a hand-written leaf and of a function that saves its return address, and its
    # callee (whose caller is that function, further in than its prologue)
    ("asm_leaf", "*asm_leaf", ["finish", "next"]),
    ("asm_saves", "*asm_saves", ["finish", "next"]),
    ("asm_callee", "asm_callee", ["finish", "finish", "next"]),
    ("asm_callee_steps", "asm_callee", ["next", "next", "next", "next"]),
]
for fixture in OPT_FIXTURES:
    short = fixture.replace("_opt", "p")
    for start_name, start, own in OPT_STARTS:
        CASES.append(("%s_%s" % (short, start_name), fixture, start, own, FRAME_OPTIONS))
        for run_name, commands in FRAME_RUNS:
            CASES.append(("%s_%s_%s" % (short, start_name, run_name), fixture, start, commands, FRAME_OPTIONS))
    for start_name, start, own in OPT_OWN_ONLY:
        CASES.append(("%s_%s" % (short, start_name), fixture, start, own, FRAME_OPTIONS))
    # finish from the trap's handler: to the instruction the trap returns to
    handler = "trap_exception" if fixture.startswith("rv") else "SVC_Handler"
    CASES.append(("%s_trap_finish" % short, fixture, handler, ["finish", "next", "next"], FRAME_OPTIONS))

# The scheduler program: steps through the handlers to their exception returns (into the task the switch
# picked), through the tasks across their yields and ticks; every stop records every frame's CFA and every
# leaf of the innermost frame's arguments and locals.
SCHED_FIXTURES = ["cm4_sched_clang_o2", "cm4_sched_clang_os", "cm4_sched_gcc_o1", "cm4_sched_gcc_og"]
SCHED_STARTS = [
    # (location@n: the n-th time the program gets there; gdb gives the handler two breakpoint locations at
    # one address, which an ignore count counts twice, but one at *address) the first switch starts a task,
    # the fourth resumes the first task in the middle of its line, the sixth the second task
    ("pendsv", "*PendSV_Handler", ["next"] * 16),
    ("pendsv_resume", "*PendSV_Handler@4", ["next"] * 16),
    ("pendsv_resume_step", "*PendSV_Handler@4", ["step"] * 16),
    ("pendsv_later", "*PendSV_Handler@6", ["next"] * 16),
    # the first tick returns into the task, the second asks for a switch: its return goes on into PendSV
    ("systick", "SysTick_Handler", ["next"] * 10),
    ("systick_step", "SysTick_Handler", ["step"] * 10),
    ("systick_switch", "SysTick_Handler@2", ["next"] * 10),
    ("logger", "src/stepsched/sched.cpp:156", ["next"] * 16),
    ("pick", "sched_pick", ["next"] * 14),
    # an inlined function whose arguments are constants
    ("integrate", "app::integrate", ["next"] * 4 + ["step"] * 4),
    # a task's loop: next over its step (a tick may switch tasks inside) and its yield (which switches): the
    # other tasks run the same code on their own stacks before this one goes on
    ("run", "src/stepsched/sched.cpp:181", ["next"] * 12),
    ("run_later", "src/stepsched/sched.cpp:181@3", ["next"] * 12),
]
for fixture in SCHED_FIXTURES:
    short = fixture.replace("_sched", "s")
    for start_name, start, own in SCHED_STARTS:
        CASES.append(("%s_%s" % (short, start_name), fixture, start, own, FRAME_OPTIONS))
    for run_name, commands in FRAME_RUNS:
        CASES.append(("%s_logger_%s" % (short, run_name), fixture, "src/stepsched/sched.cpp:156", commands,
                      FRAME_OPTIONS))

# The loop program on both cores: from each start its own commands, 60 steps, 40 nexts and steps mixed with
# finishes.
LOOP_FIXTURES = ["cm4_loop_os", "rv32_loop_o2", "rv32_loop_os"]
LOOP_STARTS = [
    ("scan", "scan", ["next"] * 12),
    ("scan_line", "scan_line", ["next"] * 6),
    ("scan_down", "scan_down", ["next"] * 12),
    ("sum_calls", "sum_calls", ["next"] * 6),
    ("find", "find", ["next"] * 12),
    ("mix", "mix", ["next"] * 4 + ["step"] * 4 + ["next"] * 6),
    ("scaled", "scaled", ["step"] * 3 + ["next"] * 6),
    ("leaf_returns", "leaf", ["next"] * 3 + ["step", "next", "next", "step", "next", "next", "next"]),
    ("trap", "trap_leaf", ["next"] * 6),
    ("main", "main", ["next"] * 16),
]
for fixture in LOOP_FIXTURES:
    short = fixture.replace("_loop", "l")
    for start_name, start, own in LOOP_STARTS:
        CASES.append(("%s_%s" % (short, start_name), fixture, start, own, FRAME_OPTIONS))
        for run_name, commands in FRAME_RUNS:
            CASES.append(("%s_%s_%s" % (short, start_name, run_name), fixture, start, commands, FRAME_OPTIONS))

# The second loop program (RV32 -Os): from each loop function its nexts out of the loop, and from main.
LOOP2_STARTS = [
    ("count_up", "count_up", ["next"] * 14),
    ("drain", "drain", ["next"] * 14),
    ("walk", "walk", ["next"] * 12),
    ("main", "main", ["next"] * 10 + ["step"] * 10),
]
for start_name, start, own in LOOP2_STARTS:
    CASES.append(("rv32l2_os_%s" % start_name, "rv32_loop2_os", start, own, FRAME_OPTIONS))

# The computed-location programs (gcc -O3, gcc -O2 -g3, clang -O2, gcc -O0): every leaf of the innermost
# frame's arguments and locals at each stop (a structure kept in pieces member by member), from each
# function's entry: 20 steps and 12 nexts.
LOCS_FIXTURES = ["cm4_locs_o3", "cm4_locs_o2g3", "cm4_locs_clang", "cm4_locs_o0"]
LOCS_STARTS = ["scale_all", "dot", "shift", "window", "derived", "after_entry"]
for fixture in LOCS_FIXTURES:
    for start in LOCS_STARTS:
        for run_name, commands in [("step", ["step"] * 20), ("next", ["next"] * 12)]:
            CASES.append(("%s_%s_%s" % (fixture.replace("cm4_", ""), start, run_name), fixture, start, commands,
                          dict(FRAME_OPTIONS, parts=True)))

COMMAND_LIMIT = 60  # seconds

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


def run_case(name, fixture, start, commands, options=None):
    options = options or {}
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
               STOPS_OUT=out, STOPS_VALUES=options.get("values", ""),
               STOPS_REFUSALS="1" if options.get("refusals") else "0", STOPS_PARTS="1" if options.get("parts") else "0")
    try:
        time.sleep(0.5)
        # gdb reads the sources from tests/firmware, as the fixtures name them. A command that has not ended
        # after COMMAND_LIMIT seconds (finish from a frame whose caller never comes) ends the case: gdb is
        # stopped and the command recorded as running on.
        gdb = subprocess.Popen(["gdb-multiarch", "-nx", "-batch", "-x", os.path.join(HERE, "gdb_stops.py"), elf],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env, cwd=FIRMWARE)
        ran_on = False
        last, changed = None, time.monotonic()
        while gdb.poll() is None:
            time.sleep(0.5)
            stamp = os.stat(out).st_mtime_ns if os.path.exists(out) else None
            if stamp != last:
                last, changed = stamp, time.monotonic()
            elif time.monotonic() - changed > COMMAND_LIMIT:
                gdb.kill()
                ran_on = True
        log = gdb.communicate()[0]
        if not os.path.exists(out):
            sys.exit("case %s: gdb wrote no stops:\n%s" % (name, log))
        with open(out) as f:
            stops = json.load(f)
        if ran_on:
            stops.append({"command": commands[len(stops) - 1], "ran_on": True})
    finally:
        qemu.kill()
        qemu.wait()
        shutil.rmtree(tmp, ignore_errors=True)
    finishes = all(c == "finish" for c in commands)
    ended = len(stops) > 0 and (stops[-1].get("refused") or stops[-1].get("ran_on"))
    if len(stops) != len(commands) + 1 and not (finishes and len(stops) > 0) and not ended:
        sys.exit("case %s: gdb gave %d of %d stops" % (name, len(stops), len(commands) + 1))
    return format_case(name, fixture, start, stops)


def format_case(name, fixture, start, stops):
    """The table's lines of one case: its header, then per stop the stop line, its frames and its values."""
    rows = ["\t".join(["case", name, fixture, start])]
    for i, s in enumerate(stops):
        if s.get("ran_on"):
            rows.append("\t".join([str(i - 1), s["command"], "0", "ran on"]))
            continue
        rows.append("\t".join(["start" if i == 0 else str(i - 1), s["command"], "%x" % s["pc"]] +
                               (["refused"] if s.get("refused") else [])))
        for f in s["frames"]:
            rows.append("\t".join(["f", "i" if f["kind"] == "inline" else "n", "%x" % f["pc"], f["function"],
                                   "%s:%d" % (f["file"], f["line"])] +
                                  (["%x" % f["cfa"]] if f.get("cfa") is not None else [])))
        for path, text in s["values"]:
            rows.append("\t".join(["v", path, text]))
    return rows


def main():
    lines = ["# Stops of gdb-multiarch on qemu-system-arm -M mps2-an386 and qemu-system-riscv32 -M virt,"
             " written by make_step_stops.py.",
             "# Tab-separated. A case: 'case', name, fixture, the breakpoint location it runs to (location@n: the n-th",
             "# time the program gets there). Then per stop:",
             "# index ('start' for the breakpoint), command, pc (hexadecimal); its backtrace innermost first, a line",
             "# per frame: 'f', 'i' (inlined) or 'n', pc (of an outer frame: the return address), function,",
             "# file:line and, in the frame-shape cases, the frame's CFA; in an inlined member function of Ring every",
             "# leaf of *this and of the locals, in the frame-shape cases every leaf of the innermost frame's",
             "# arguments and locals: 'v', path, text (a floating-point value as the shortest text that reads back",
             "# as it). A stop line ending in 'refused': gdb refused the command and the PC stayed; 'ran on' (pc",
             "# 0): the command had not ended after a minute, and the case ends there."]
    # Named cases are made again; the others keep their rows from the table.
    only = sys.argv[1:]
    path = os.path.join(HERE, "step_stops.txt")
    # (Two cases may share a name: each keeps its own rows, in the table's order.)
    kept = {}
    if only and os.path.exists(path):
        with open(path) as f:
            rows = None
            for line in f:
                if line.startswith("case\t"):
                    rows = []
                    kept.setdefault(line.split("\t")[1], []).append(rows)
                if rows is not None and not line.startswith("#"):
                    rows.append(line.rstrip("\n"))
    cases = [c for c in CASES if not only or any(o in c[0] for o in only)]
    # A few cases at a time: each is one qemu and one gdb, mostly waiting on each other.
    # A case that fails keeps its old rows; the others are written all the same.
    def attempt(c):
        try:
            return run_case(*c)
        except (Exception, SystemExit) as e:  # noqa: B902
            return "case %s: %s" % (c[0], e)
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        made = dict(zip([c[0] for c in cases], pool.map(attempt, cases)))
    failed = [m for m in made.values() if isinstance(m, str)]
    for case in CASES:
        rows = made.get(case[0])
        earlier = kept.get(case[0], [])
        rows_kept = earlier.pop(0) if earlier else []
        lines += rows if isinstance(rows, list) else rows_kept
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    if failed:
        sys.exit("\n".join(failed))


if __name__ == "__main__":
    main()
