#!/usr/bin/env python3
"""Call depth at every instruction of long runs on QEMU, derived independently of the debugger's code.

Runs each program of RUNS on QEMU 7.2 with one instruction per translation block and the execution and
interrupt logs (-singlestep -d exec,nochain,int; -icount shift=0,sleep=off, so that the run is the same every
time and idle time passes at once), takes the first COUNT instructions it executed and writes, beside this
script:

  <name>.pcs.xz     the PC of every instruction executed, oldest first: the first in hexadecimal, then
                    one line per instruction with the difference to the one before (decimal)
  <name>.depth.xz   the call depth where it changes, after a header of "# key value" lines (instructions,
                    the depth of the first and of the last instruction, the frames open at the end): the
                    line "0 DEPTH" for the first instruction, then "GAP CHANGE" lines, the positions since
                    the previous line and the change of the depth there

Usage: tests/core/calllevels/qemu_depths.py [name...]   (needs qemu-system-arm, qemu-system-riscv32 and
the cross binutils; see scripts/install-deps.sh). The tests read the committed files and never need QEMU.

What QEMU's log says:
  - "Trace ... [../PC/..]" starts an instruction; "Stopped execution of TB chain before .. [PC]" and
    "cpu_io_recompile: rewound execution of TB to PC" take the last one back (it runs again later);
  - Arm: "...loaded new PC" enters an exception handler (a tail-chained one too), "Exception return:"
    leaves one; "Taking exception 16 [Semihosting call]" is the semihosting trap, which changes nothing;
  - RV32: "riscv_cpu_do_interrupt:" enters the trap handler; an executed mret leaves it.

The depth model, a stack of frames, each executing one function (nm -S), instructions from objdump -d:
  - a call (bl, blx; jal and jalr that write ra) pushes a frame for its target; a call into the function
    the caller executes (recursion into itself) pushes one that adds no depth;
  - a return (bx lr, pop or ldm or ldr into pc; ret) pops the frame it returns from, the one whose return
    address it jumps to, with every frame above it; a return to no frame's return address is a longjmp: it
    restores the stack as it was when the setjmp (cs_setjmp) that returned to that address was called;
  - an exception entry pushes a frame on the stack as it was before the interrupted instruction's jump or
    call took effect; the exception return pops it with every frame above it, and the interrupted
    instruction's jump or call then takes effect as if nothing had come between. A frame exists from its
    first instruction on: a handler preempted before its first one adds no depth until it runs;
  - any other change of function (a tail branch, falling through) makes the top frame execute the new one;
  - an instruction followed by the next one in memory transfers nothing (a condition that failed).
The depth counts the frames that add depth, the first one as 0.
"""

import argparse
import bisect
import copy
import lzma
import os
import re
import subprocess
import sys
import tempfile
from array import array

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
BIN = os.path.join(ROOT, "tests", "firmware", "bin")

COUNT = 10000000
ARM = ["qemu-system-arm", "-M", "mps2-an386"]
RV32 = ["qemu-system-riscv32", "-M", "virt", "-bios", "none", "-cpu", "rv32,f=false,d=false,s=false,u=false,h=false"]
# (name, program, architecture, machine); RV32 programs are loaded so that the core starts at their entry.
RUNS = [
    ("demo_cm4", "demo_cm4.elf", "arm", ARM),
    ("cm4_callstress", "cm4_callstress.elf", "arm", ARM),
    ("rv32_callstress", "rv32_callstress_virt.elf", "rv32", RV32),
]
COMMON = ["-nographic", "-monitor", "none", "-serial", "none", "-icount", "shift=0,sleep=off", "-singlestep",
          "-d", "exec,nochain,int"]
TOOLS = {"arm": "arm-none-eabi-", "rv32": "riscv64-unknown-elf-"}
COMMENTS = {"arm": "@", "rv32": "#"}


def functions(prefix, elf):
    """(starts, ends, names), ascending by start"""
    out = subprocess.run([prefix + "nm", "-S", "--defined-only", elf], check=True, capture_output=True,
                         text=True).stdout
    ranges = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in ("T", "t", "W", "w"):
            start = int(fields[0], 16) & ~1
            size = int(fields[1], 16)
            if size and start + size > ranges.get(start, (0, ""))[0]:
                ranges[start] = (start + size, fields[3])
    starts = sorted(ranges)
    return starts, [ranges[s][0] for s in starts], [ranges[s][1] for s in starts]


def instructions(prefix, elf, comment):
    """address -> (size, mnemonic, operands without the disassembler's comment)"""
    out = subprocess.run([prefix + "objdump", "-d", elf], check=True, capture_output=True, text=True).stdout
    row = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t(\S+)\s*(.*)$")
    result = {}
    for text in out.splitlines():
        m = row.match(text)
        if not m or m.group(3).startswith("."):
            continue
        size = sum(len(h) // 2 for h in m.group(2).split())
        result[int(m.group(1), 16)] = (size, m.group(3), m.group(4).split(comment)[0].strip())
    return result


ARM_COND = "(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?"


def arm_kind(inst):
    """'call', 'return' or None"""
    mnemonic, operands = inst[1].split(".")[0], inst[2].replace(" ", "")
    if re.fullmatch("blx?" + ARM_COND, mnemonic):
        return "call"
    if re.fullmatch("bx" + ARM_COND, mnemonic) and operands == "lr":
        return "return"
    if re.fullmatch("(pop|ldmia|ldm|ldmfd)" + ARM_COND, mnemonic) and re.search(r"\bpc\b", operands):
        return "return"
    if re.fullmatch("ldr" + ARM_COND, mnemonic) and operands.startswith("pc,[sp]"):
        return "return"
    return None


def rv_kind(inst):
    mnemonic, operands = inst[1], inst[2].replace(" ", "")
    if mnemonic == "jal":
        return "call" if not operands.startswith(("zero,", "x0,")) else None
    if mnemonic == "jalr":
        return None if operands.startswith(("zero,", "x0,")) else "call"
    if mnemonic == "ret" or (mnemonic == "jr" and operands == "ra"):
        return "return"
    if mnemonic == "mret":
        return "mret"
    return None


class Frame:
    __slots__ = ("function", "ret", "kind", "counted", "interrupted", "started")

    def __init__(self, function, ret, kind, counted, interrupted=None, started=True):
        self.function = function
        self.ret = ret
        self.kind = kind
        self.counted = counted
        self.interrupted = interrupted
        self.started = started


def run_qemu(machine, elf, arch, count):
    """(pcs, events): events maps a position to the list of 'entry' and 'return' that came before it"""
    with tempfile.TemporaryDirectory() as tmp:
        fifo = os.path.join(tmp, "log")
        os.mkfifo(fifo)
        load = ["-kernel", elf] if arch == "arm" else ["-device", "loader,file=%s,cpu-num=0" % elf]
        proc = subprocess.Popen(machine + COMMON + ["-semihosting-config", "enable=on,target=native", "-D", fifo]
                                + load, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL, cwd=tmp)
        pcs = array("I")
        events = {}
        trace = re.compile(r"^Trace \d+: \S+ \[[0-9a-f]+/([0-9a-f]+)/")
        try:
            with open(fifo, encoding="ascii", errors="replace") as log:
                for line in log:
                    if line.startswith("Trace"):
                        if len(pcs) >= count:
                            break
                        pcs.append(int(trace.match(line).group(1), 16))
                    elif line.startswith("Stopped execution of TB chain before"):
                        pc = int(line[line.index("[") + 1:line.index("]")], 16)
                        if not pcs or pcs[-1] != pc:
                            sys.exit("qemu_depths.py: a stop before %x that was not the last instruction" % pc)
                        pcs.pop()
                    elif line.startswith("cpu_io_recompile: rewound execution of TB to"):
                        pc = int(line.split()[-1], 16)
                        if not pcs or pcs[-1] != pc:
                            sys.exit("qemu_depths.py: a rewind to %x that was not the last instruction" % pc)
                        pcs.pop()
                    elif line.startswith("...loaded new PC") or line.startswith("riscv_cpu_do_interrupt:"):
                        events.setdefault(len(pcs), []).append("entry")
                    elif line.startswith("Exception return:"):
                        events.setdefault(len(pcs), []).append("return")
        finally:
            proc.kill()
            proc.wait()
    if len(pcs) < count:
        sys.exit("qemu_depths.py: %s ran %d instructions, fewer than %d" % (elf, len(pcs), count))
    return pcs, events


def depths(pcs, events, starts, ends, names, insts, arch):
    """(change points [(position, depth)], depth at the end, frames open at the end)"""
    kind_of = arm_kind if arch == "arm" else rv_kind
    kinds = {a: kind_of(i) for a, i in insts.items()}
    sizes = {a: i[0] for a, i in insts.items()}
    setjmp = starts[names.index("cs_setjmp")] if "cs_setjmp" in names else None

    def function(pc):
        i = bisect.bisect_right(starts, pc) - 1
        return starts[i] if i >= 0 and pc < ends[i] else None

    stack = [Frame(function(pcs[0]), None, "root", True)]
    snapshots = {}
    # Depth below the first frame, for returns past it: none in runs from reset.
    below = 0

    def depth():
        return below + sum(1 for f in stack if f.counted and f.started) - 1

    def transfer(prev, cur):
        nonlocal below
        fc = function(cur)
        kind = kinds.get(prev)
        if cur == prev + sizes.get(prev, 0) and kind != "call":
            kind = "next"
        top = stack[-1]
        if kind == "call":
            if fc == setjmp:
                snapshots[prev + sizes[prev]] = copy.deepcopy(stack)
            stack.append(Frame(fc, prev + sizes[prev], "call", fc != top.function))
        elif kind == "return":
            for k in range(len(stack) - 1, -1, -1):
                if stack[k].ret == cur:
                    del stack[k:]
                    break
            else:
                if cur in snapshots:
                    stack[:] = copy.deepcopy(snapshots[cur])
                else:
                    stack.pop()
                    if not stack:
                        below -= 1
                        stack.append(Frame(fc, None, "root", True))
            if stack[-1].function != fc:
                stack[-1].function = fc
        elif kind != "next" and fc != top.function:
            top.function = fc

    points = [(0, depth())]
    for i in range(1, len(pcs)):
        prev, cur = pcs[i - 1], pcs[i]
        pending = prev
        happened = list(events.get(i, ()))
        if kinds.get(prev) == "mret":
            happened.insert(0, "return")
        for event in happened:
            if event == "entry":
                stack.append(Frame(None, None, "exc", True, pending, False))
                pending = None
            else:
                while len(stack) > 1 and stack[-1].kind != "exc":
                    stack.pop()
                if stack[-1].kind != "exc":
                    sys.exit("qemu_depths.py: an exception return at %d without a handler frame" % i)
                pending = stack.pop().interrupted
        if pending is None:
            stack[-1].function = function(cur)
            stack[-1].started = True
        else:
            transfer(pending, cur)
        d = depth()
        if d != points[-1][1]:
            points.append((i, d))
    return points, depth(), sum(1 for f in stack if f.counted and f.started)


def write_xz(path, lines):
    data = "".join(lines).encode("ascii")
    with open(path, "wb") as f:
        f.write(lzma.compress(data, preset=9 | lzma.PRESET_EXTREME))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("names", nargs="*")
    parser.add_argument("--count", type=int, default=COUNT)
    args = parser.parse_args()
    for name, program, arch, machine in RUNS:
        if args.names and name not in args.names:
            continue
        elf = os.path.join(BIN, program)
        prefix = TOOLS[arch]
        starts, ends, names = functions(prefix, elf)
        insts = instructions(prefix, elf, COMMENTS[arch])
        pcs, events = run_qemu(machine, elf, arch, args.count)
        points, last, frames = depths(pcs, events, starts, ends, names, insts, arch)
        head = "# %s on QEMU %s, the first %d instructions executed (qemu_depths.py)\n" % (
            program, machine[2], len(pcs))
        steps = ["%d\n" % (b - a) for a, b in zip(pcs, pcs[1:])]
        write_xz(os.path.join(HERE, name + ".pcs.xz"), [head, "%x\n" % pcs[0]] + steps)
        header = [head, "# instructions %d\n" % len(pcs), "# first %d\n" % points[0][1], "# last %d\n" % last,
                  "# frames %d\n" % frames]
        changes = ["%d %d\n" % (b[0] - a[0], b[1] - a[1]) for a, b in zip(points, points[1:])]
        write_xz(os.path.join(HERE, name + ".depth.xz"), header + ["0 %d\n" % points[0][1]] + changes)
        print("%s: %d instructions, %d depth changes, depth %d..%d, %d frames open at the end" %
              (name, len(pcs), len(points), min(d for _, d in points), max(d for _, d in points), frames))


if __name__ == "__main__":
    main()
