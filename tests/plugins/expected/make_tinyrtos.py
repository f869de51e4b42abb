#!/usr/bin/env python3
"""Writes tinyrtos.txt: what gdb-multiarch finds in the tiny RTOS fixture (tests/firmware/bin/cm4_tinyrtos.elf)
run on qemu-system-arm -M mps2-an386 to the first hit of sensor_read:

    TASK <row> <id hex> <name> <priority> <state number> <saved sp>   the task list in list order
    FRAME <task name> <level> <function> <pc>                         each frame of gdb's bt for the task
    MEMBER <name> <offset> <size>                                     ptype/o struct tiny_task
    VALUE <expression> <value>                                        print/x of globals

A blocked task's frames come from its saved context: r4-r11 where its saved stack pointer points, then
the exception frame (r0-r3, r12, lr, pc, xPSR), its stack pointer above both. The running task's frames
are the CPU's own. Needs qemu-system-arm and gdb-multiarch; run from anywhere:

    tests/plugins/expected/make_tinyrtos.py
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ELF = os.path.normpath(os.path.join(HERE, "..", "..", "firmware", "bin", "cm4_tinyrtos.elf"))

DUMP = r'''
import gdb

def u32(v):
    return int(v) & 0xffffffff

def word(a):
    return u32(gdb.parse_and_eval("*(unsigned int *)0x%x" % a))

def frames(task):
    f = gdb.newest_frame()
    level = 0
    while f is not None and level < 20:
        print("FRAME %s %d %s 0x%08x" % (task, level, f.name() or "??", u32(f.pc())))
        level += 1
        f = f.older()

cpu = {r: u32(gdb.parse_and_eval("$" + r)) for r in
       ["r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc"]}
tasks = []
t = u32(gdb.parse_and_eval("tiny_task_list"))
row = 0
while t and row < 16:
    rec = gdb.parse_and_eval("*(struct tiny_task *)0x%x" % t)
    name = rec["name"].string()
    print("TASK %d 0x%x %s %d %d 0x%08x" % (row, u32(rec["id"]), name, u32(rec["priority"]),
                                           int(rec["state"]), u32(rec["saved_sp"])))
    tasks.append((name, int(rec["state"]), u32(rec["saved_sp"])))
    t = u32(rec["next"])
    row += 1
for name, state, sp in tasks:
    if state == 1:
        frames(name)
for name, state, sp in tasks:
    if state == 1:
        continue
    regs = {"r%d" % (4 + i): word(sp + 4 * i) for i in range(8)}
    frame = sp + 32
    for i, r in enumerate(["r0", "r1", "r2", "r3", "r12", "lr", "pc"]):
        regs[r] = word(frame + 4 * i)
    xpsr = word(frame + 28)
    regs["sp"] = frame + 32 + (4 if xpsr & (1 << 9) else 0)
    for r, v in regs.items():
        gdb.execute("set $%s = 0x%x" % (r, v))
    frames(name)
for r, v in cpu.items():
    gdb.execute("set $%s = 0x%x" % (r, v))
for line in gdb.execute("ptype/o struct tiny_task", to_string=True).splitlines():
    m = re.match(r"/\*\s+(\d+)\s+\|\s+(\d+)\s+\*/\s+.*?\**(\w+);$", line.strip())
    if m:
        print("MEMBER %s %s %s" % (m.group(3), m.group(1), m.group(2)))
for e in ["tiny_switch_count", "sensor_samples", "consumed_total", "&idle_task", "sizeof(struct tiny_task)"]:
    print("VALUE %s %s" % (e.replace(" ", ""), gdb.execute("print/x %s" % e, to_string=True).split("=")[1].strip()))
print("END")
'''
DUMP = "import re\n" + DUMP


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
        f.write(DUMP)
        dump = f.name
    port = free_port()
    qemu = subprocess.Popen(
        ["qemu-system-arm", "-M", "mps2-an386", "-nographic", "-monitor", "none", "-serial", "none",
         "-semihosting-config", "enable=on,target=native", "-kernel", ELF, "-gdb", "tcp:127.0.0.1:%d" % port,
         "-S"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        script = ["set pagination off", "set confirm off", "set width 0", "target remote 127.0.0.1:%d" % port,
                  "break *sensor_read", "continue", "source %s" % dump, "kill"]
        out = subprocess.run(["gdb-multiarch", "-nx", "-batch"] + sum((["-ex", c] for c in script), []) + [ELF],
                             capture_output=True, text=True, timeout=120).stdout
    finally:
        qemu.kill()
        qemu.wait()
        os.unlink(dump)
    lines = [l for l in out.splitlines() if re.match(r"(TASK|FRAME|MEMBER|VALUE) ", l)]
    if "END" not in out.splitlines() or not any(l.startswith("TASK") for l in lines):
        sys.exit("no task list from gdb:\n" + out)
    with open(os.path.join(HERE, "tinyrtos.txt"), "w") as o:
        o.write("# gdb-multiarch on qemu-system-arm -M mps2-an386 at the first hit of sensor_read; "
                "written by make_tinyrtos.py.\n")
        o.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
