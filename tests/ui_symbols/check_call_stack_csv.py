#!/usr/bin/env python3
"""Compares the call stack window's CSV export (argument 1, read with the csv module) with gdb's frames of one
case (argument 3) in tests/core/expected/backtraces.txt (argument 2, gdb-multiarch on qemu): every gdb frame's
function and PC (an outer frame's PC is the call before gdb's return address, which the previous row's Return
Address names), its Stack Frame "CFA - SP @ SP", Stack Used summed from the outermost frame, and the closing
row's text (argument 4). Where gdb's outer frame does not begin at the inner frame's CFA the stack
changed, and Stack Used starts again from the inner frame. Prints every difference and exits 1 when there is one."""
import csv
import sys


def main():
    export, backtraces, case, closing = sys.argv[1:5]
    with open(export, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    gdb = []
    with open(backtraces, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, _fixture, level, function, pc, sp, cfa = line.split()
            if name == case:
                gdb.append((int(level), function, int(pc, 16), int(sp, 16), int(cfa, 16)))
    errors = []
    frames, last = rows[:-1], rows[-1]
    if last["Function"] != closing:
        errors.append("closing row %r, expected %r" % (last["Function"], closing))
    if len(frames) < len(gdb):
        errors.append("%d frames, gdb has %d" % (len(frames), len(gdb)))
    sizes, used = [], []
    for row in frames:
        size, _, sp = row["Stack Frame"].partition(" @ ")
        sizes.append(int(size))
        used.append(int(row["Stack Used"]))
    # Stack Used: the outermost frame alone, each inner one adding its own frame; where gdb's outer frame
    # does not start at the inner frame's CFA the stack changed, and the sum starts again.
    for i in range(len(frames)):
        switched = i + 1 < len(gdb) and gdb[i + 1][3] != gdb[i][4]
        outer = used[i + 1] if i + 1 < len(frames) and not switched else 0
        if used[i] != outer + sizes[i]:
            errors.append("row %d: Stack Used %d, outer %d + frame %d%s"
                          % (i, used[i], outer, sizes[i], " (stack switch)" if switched else ""))
    for i, (level, function, pc, sp, cfa) in enumerate(gdb):
        if i >= len(frames):
            break
        row = frames[i]
        where = "frame %d %s" % (level, function)
        ours_pc = int(row["PC"], 16)
        if function == "<exception>":
            if not row["Return Address"] and not frames[i - 1]["Return Address"].endswith("0x%08X" % pc):
                errors.append("%s: inner return address %r" % (where, frames[i - 1]["Return Address"]))
        else:
            name = row["Function"].split(" (")[0].rstrip("()")
            if name != function:
                errors.append("%s: function %r" % (where, row["Function"]))
            exact = i == 0 or gdb[i - 1][1] == "<exception>"
            if exact and ours_pc != pc:
                errors.append("%s: PC 0x%x, gdb 0x%x" % (where, ours_pc, pc))
            if not exact:
                if not (pc - 4 <= ours_pc < pc):
                    errors.append("%s: PC 0x%x is not the call before gdb's 0x%x" % (where, ours_pc, pc))
                if not frames[i - 1]["Return Address"].upper().endswith("0X%08X" % pc):
                    errors.append("%s: inner return address %r, gdb 0x%x" % (where, frames[i - 1]["Return Address"], pc))
        size, _, ours_sp = row["Stack Frame"].partition(" @ ")
        if int(ours_sp, 16) != sp:
            errors.append("%s: SP %s, gdb 0x%x" % (where, ours_sp, sp))
        # gdb's last frame (main) has no caller it unwound: its CFA is not compared.
        if i + 1 < len(gdb) and int(size) != cfa - sp:
            errors.append("%s: frame size %s, gdb CFA - SP %d" % (where, size.strip(), cfa - sp))
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
