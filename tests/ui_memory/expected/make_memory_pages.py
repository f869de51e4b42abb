#!/usr/bin/env python3
"""Writes the memory window's expected target memory for cm4_o0 halted at the first hit of clamp, as
gdb-multiarch reads it from qemu-system-arm -M mps2-an386 (code at 0, RAM at 0x20000000, as the fixture is
linked):

- cm4_o0_clamp_ram.txt: one line per byte of .data and .bss (from readelf -S) and the gap between them,
  "address byte" in hexadecimal, from gdb's x/xb;
- cm4_o0_clamp_data.bin and cm4_o0_clamp_bss.bin: gdb's dump binary memory of the two sections;
- cm4_o0_text.bin: arm-none-eabi-objcopy -O binary -j .text of the program file.

Timer counters (systick_ticks) count at the emulator's own pace and are listed on the file's first line as
"skip address size" for the test to leave out. Needs qemu-system-arm, gdb-multiarch, readelf, nm and
arm-none-eabi-objcopy; run from anywhere:

    tests/ui_memory/expected/make_memory_pages.py
"""
import os
import re
import socket
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIRMWARE = os.path.normpath(os.path.join(HERE, "..", "..", "firmware"))
ELF = os.path.join(FIRMWARE, "bin", "cm4_o0.elf")
TIMERS = ["systick_ticks"]


def sections():
    out = subprocess.run(["readelf", "-S", "-W", ELF], capture_output=True, text=True, check=True).stdout
    found = {}
    for line in out.splitlines():
        m = re.search(r"\]\s+(\.\w+)\s+\w+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)", line)
        if m:
            found[m.group(1)] = (int(m.group(2), 16), int(m.group(3), 16))
    return found


def symbols():
    out = subprocess.run(["nm", "-S", ELF], capture_output=True, text=True, check=True).stdout
    table = {}
    for line in out.splitlines():
        f = line.split()
        if len(f) == 4:
            table[f[3]] = (int(f[0], 16), int(f[1], 16))
    return table


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    sec = sections()
    data, bss = sec[".data"], sec[".bss"]
    start, end = data[0], bss[0] + bss[1]
    tmp = tempfile.mkdtemp()
    data_bin = os.path.join(HERE, "cm4_o0_clamp_data.bin")
    bss_bin = os.path.join(HERE, "cm4_o0_clamp_bss.bin")
    port = free_port()
    qemu = subprocess.Popen(
        ["qemu-system-arm", "-M", "mps2-an386", "-nographic", "-monitor", "none", "-serial", "none",
         "-semihosting-config", "enable=on,target=native", "-kernel", ELF, "-gdb", "tcp:127.0.0.1:%d" % port,
         "-S"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        script = ["set pagination off", "set confirm off", "set width 0", "target remote 127.0.0.1:%d" % port,
                  "break *clamp", "continue",
                  "x/%dxb 0x%x" % (end - start, start),
                  "dump binary memory %s 0x%x 0x%x" % (data_bin, data[0], data[0] + data[1]),
                  "dump binary memory %s 0x%x 0x%x" % (bss_bin, bss[0], bss[0] + bss[1]), "kill"]
        out = subprocess.run(["gdb-multiarch", "-nx", "-batch"] + sum((["-ex", c] for c in script), []) + [ELF],
                             capture_output=True, text=True, timeout=120).stdout
    finally:
        qemu.kill()
        qemu.wait()
    values = []
    for line in out.splitlines():
        m = re.match(r"0x([0-9a-f]+)(?: <[^>]*>)?:\s+(.*)", line)
        if m:
            values += [int(v, 16) for v in m.group(2).split()]
    if len(values) != end - start:
        raise SystemExit("gdb gave %d bytes, expected %d:\n%s" % (len(values), end - start, out))
    sym = symbols()
    with open(os.path.join(HERE, "cm4_o0_clamp_ram.txt"), "w") as f:
        f.write(" ".join("skip %08x %x" % sym[t] for t in TIMERS) + "\n")
        for i, v in enumerate(values):
            f.write("%08x %02x\n" % (start + i, v))
    subprocess.run(["arm-none-eabi-objcopy", "-O", "binary", "-j", ".text", ELF, os.path.join(HERE, "cm4_o0_text.bin")],
                   check=True)
    print("%d bytes from 0x%08x" % (len(values), start))


if __name__ == "__main__":
    main()
