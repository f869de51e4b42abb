#!/usr/bin/env python3
"""Call tree of a traced run, walked independently of the debugger's code.

The trace dump (cm4_calllevels.trace) holds the PCs that the simulated Cortex-M4 traced while running
tests/firmware/bin/cm4_calllevels.elf from reset to its end (end_loop), oldest first; test_core writes it when
CORVANE_WRITE_CALLLEVEL_TRACE names a file (CallLevelsTest.TreeEqualsTheIndependentWalk).

Functions come from arm-none-eabi-nm -S, instructions from arm-none-eabi-objdump -d and the exception
handlers from the vector table (entries from NMI on). The walk keeps a stack of frames:
  - a call instruction (bl, blx) into another function opens a frame one level in;
  - a return (bx lr, pop or ldr into pc) closes the top frame; a return past the first frame re-anchors
    its caller one level out from position 0; a return into another function than the caller's replaces
    the caller's frame on its level;
  - reaching a handler's first instruction other than by a branch to it opens an exception frame one
    level in; the handler's return leaves it, and the interrupted instruction is taken as the one before
    the return target;
  - any other change of function (a tail branch, falling through) replaces the top frame on its level.
Recursion inside one function is no change of function and opens nothing. Each frame is one segment:
  LEVEL FUNCTION_START START END
with levels counted from the outermost (0), FUNCTION_START in hexadecimal ("-" outside every function),
START the position of its first instruction (oldest = 0) and END the position after its last.

Usage: walk.py [--elf ELF] [--trace TRACE] > cm4_calllevels.levels.txt
"""

import argparse
import bisect
import os
import re
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))


def functions(elf):
    out = subprocess.run(["arm-none-eabi-nm", "-S", "--defined-only", elf], check=True, capture_output=True,
                         text=True).stdout
    ranges = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in ("T", "t", "W", "w"):
            start = int(fields[0], 16) & ~1
            size = int(fields[1], 16)
            if size:
                ranges[start] = max(ranges.get(start, 0), start + size)
    starts = sorted(ranges)
    return starts, [ranges[s] for s in starts]


def instructions(elf):
    """address -> (size, mnemonic, operands)"""
    out = subprocess.run(["arm-none-eabi-objdump", "-d", elf], check=True, capture_output=True, text=True).stdout
    row = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t(\S+)\s*(.*)$")
    result = {}
    for text in out.splitlines():
        m = row.match(text)
        if not m or m.group(3).startswith("."):
            continue
        size = sum(len(h) // 2 for h in m.group(2).split())
        result[int(m.group(1), 16)] = (size, m.group(3), m.group(4).split("@")[0].strip())
    return result


def handlers(elf):
    out = subprocess.run(["arm-none-eabi-objdump", "-s", "-j", ".isr_vector", elf], check=True,
                         capture_output=True, text=True).stdout
    data = b""
    for text in out.splitlines():
        m = re.match(r"^\s*[0-9a-f]+ ((?:[0-9a-f]{2,8} ?){1,4})", text)
        if m:
            data += bytes.fromhex(m.group(1).replace(" ", ""))
    words = [int.from_bytes(data[i:i + 4], "little") for i in range(0, len(data) - 3, 4)]
    return {w & ~1 for w in words[2:] if w}


def target(operands):
    m = re.match(r"^([0-9a-f]+)\b", operands.split(",")[-1].strip())
    return int(m.group(1), 16) if m else None


def is_call(inst):
    return inst is not None and inst[1] in ("bl", "blx")


def is_return(inst):
    if inst is None:
        return False
    mnemonic, operands = inst[1].split(".")[0], inst[2]
    if mnemonic == "bx" and operands == "lr":
        return True
    if mnemonic in ("pop", "ldmia", "ldm") and "pc" in operands:
        return True
    return mnemonic == "ldr" and operands.startswith("pc,") and "[sp]" in operands


def branch_target(inst):
    if inst is None:
        return None
    mnemonic = inst[1].split(".")[0]
    if mnemonic in ("b", "bl", "cbz", "cbnz") or re.match(r"^b(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)$",
                                                         mnemonic):
        return target(inst[2])
    return None


def walk(trace, starts, ends, insts, handler_starts):
    def function(pc):
        i = bisect.bisect_right(starts, pc) - 1
        return starts[i] if i >= 0 and pc < ends[i] else None

    segments = []
    # frame: [level, function, start, kind, interrupted pc]
    frames = [[0, function(trace[0]), 0, "root", None]]

    def close(frame, end):
        if frame[2] < end:
            segments.append((frame[0], frame[1], frame[2], end))

    for i in range(1, len(trace)):
        prev, pc = trace[i - 1], trace[i]
        fprev, fcur = function(prev), function(pc)
        top = frames[-1]
        if (top[3] == "exc" and fprev == top[1] and fcur != top[1] and is_return(insts.get(prev))):
            close(frames.pop(), i)
            prev = top[4]
            fprev = function(prev)
            top = frames[-1]
        if pc in handler_starts and branch_target(insts.get(prev)) != pc:
            frames.append([top[0] + 1, fcur, i, "exc", prev])
            continue
        if fcur == fprev:
            continue
        inst = insts.get(prev)
        if is_call(inst):
            frames.append([top[0] + 1, fcur, i, "call", None])
        elif is_return(inst):
            close(frames.pop(), i)
            if not frames:
                frames.append([top[0] - 1, fcur, 0, "root", None])
            elif frames[-1][1] != fcur:
                caller = frames.pop()
                close(caller, i)
                frames.append([caller[0], fcur, i, caller[3], caller[4]])
        else:
            frames.pop()
            close(top, i)
            frames.append([top[0], fcur, i, top[3], top[4]])
    for frame in frames:
        close(frame, len(trace))
    lowest = min(s[0] for s in segments)
    return sorted((s[0] - lowest, s[1], s[2], s[3]) for s in segments)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--elf", default=os.path.join(ROOT, "tests", "firmware", "bin", "cm4_calllevels.elf"))
    parser.add_argument("--trace", default=os.path.join(HERE, "cm4_calllevels.trace"))
    args = parser.parse_args()
    with open(args.trace) as f:
        trace = [int(t, 16) for t in f.read().splitlines() if t.strip() and not t.startswith("#")]
    starts, ends = functions(args.elf)
    for level, function, start, end in walk(trace, starts, ends, instructions(args.elf), handlers(args.elf)):
        print("%d %s %d %d" % (level, "-" if function is None else "%x" % function, start, end))


if __name__ == "__main__":
    main()
