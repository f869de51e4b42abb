#!/usr/bin/env python3
"""Writes rv32_clamp_registers.txt: the registers gdb-multiarch shows for rv32imac.elf halted at the first
hit of clamp on qemu-system-riscv32 -M virt, the program's image as the first flash bank (code at
0x20000000, as on the simulated RV32 board; RAM at 0x80000000 on both).

One line per register: "<name> 0x<value>" for x1 to x31 (gdb's ABI names are mapped to xN) and pc. Needs
qemu-system-riscv32, gdb-multiarch and objcopy (binutils-riscv64-unknown-elf or llvm-objcopy); run from
anywhere:

    tests/ui_registers/expected/make_rv32_clamp_registers.py
"""
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ELF = os.path.normpath(os.path.join(HERE, "..", "..", "firmware", "bin", "rv32imac.elf"))
ABI = ["zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "fp", "s1", "a0", "a1", "a2", "a3", "a4", "a5",
       "a6", "a7", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"]
FLASH_SIZE = 32 * 1024 * 1024


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def objcopy():
    for tool in ("riscv64-unknown-elf-objcopy", "llvm-objcopy", "llvm-objcopy-14", "llvm-objcopy-15"):
        if shutil.which(tool):
            return tool
    raise SystemExit("no objcopy for RISC-V")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "flash.bin")
        subprocess.run([objcopy(), "-O", "binary", ELF, image], check=True)
        with open(image, "r+b") as f:
            f.truncate(FLASH_SIZE)
        port = free_port()
        qemu = subprocess.Popen(
            ["qemu-system-riscv32", "-M", "virt", "-bios", "none", "-nographic", "-monitor", "none", "-serial",
             "none", "-semihosting-config", "enable=on,target=native",
             "-drive", "if=pflash,unit=0,format=raw,file=" + image, "-gdb", "tcp:127.0.0.1:%d" % port, "-S"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(0.5)
            script = ["set pagination off", "set confirm off", "set width 0",
                      "target remote 127.0.0.1:%d" % port, "break *clamp", "continue", "echo REGS\\n",
                      "info registers", "kill"]
            out = subprocess.run(["gdb-multiarch", "-nx", "-batch"] + sum((["-ex", c] for c in script), [])
                                 + [ELF], capture_output=True, text=True, timeout=120).stdout
        finally:
            qemu.kill()
            qemu.wait()
    values = {}
    seen = False
    for line in out.splitlines():
        if line.strip() == "REGS":
            seen = True
            continue
        m = re.match(r"(\w+)\s+(0x[0-9a-f]+)", line)
        if seen and m:
            values[m.group(1)] = int(m.group(2), 16)
    lines = ["# Registers of gdb-multiarch on qemu-system-riscv32 -M virt (image as flash bank 0) at the first",
             "# hit of clamp in rv32imac.elf, written by make_rv32_clamp_registers.py: register value"]
    for i in range(1, 32):
        lines.append("x%d 0x%x" % (i, values[ABI[i]]))
    lines.append("pc 0x%x" % values["pc"])
    with open(os.path.join(HERE, "rv32_clamp_registers.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
