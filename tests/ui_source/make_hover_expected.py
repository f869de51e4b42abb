#!/usr/bin/env python3
"""Writes expected/hover_at_main_cm4_o0.txt: what gdb-multiarch's print, print/x and print/d show for
globals of src/common/compute.c when cm4_o0 is halted at main's first instruction on qemu-system-arm
-M mps2-an386, for the source window's value tooltips at the same stop. Tab-separated: expression, plain,
hexadecimal and decimal text. Needs qemu-system-arm and gdb-multiarch; run from anywhere:

    tests/ui_source/make_hover_expected.py
"""
import os
import socket
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIRMWARE = os.path.normpath(os.path.join(HERE, "..", "firmware"))
EXPRESSIONS = ["active_sensor", "current_mode", "banner", "wide_accumulator", "filter_state"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    elf = os.path.join(FIRMWARE, "bin", "cm4_o0.elf")
    port = free_port()
    qemu = subprocess.Popen(["qemu-system-arm", "-M", "mps2-an386", "-nographic", "-monitor", "none", "-serial",
                             "none", "-semihosting-config", "enable=on,target=native", "-kernel", elf,
                             "-gdb", "tcp:127.0.0.1:%d" % port, "-S"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        commands = ["target remote 127.0.0.1:%d" % port, "break *main", "continue"]
        for e in EXPRESSIONS:
            commands += ["echo @@%s\\n" % e, "print %s" % e, "print/x %s" % e, "print/d %s" % e]
        args = ["gdb-multiarch", "-nx", "-batch"]
        for c in commands:
            args += ["-ex", c]
        out = subprocess.run(args + [elf], capture_output=True, text=True, timeout=120, cwd=FIRMWARE).stdout
    finally:
        qemu.kill()
        qemu.wait()
    rows = ["# gdb-multiarch print, print/x and print/d at main's first instruction of cm4_o0 on qemu-system-arm",
            "# -M mps2-an386; written by make_hover_expected.py. Tab-separated: expression, plain, hex, decimal."]
    current, values = None, []
    for line in out.splitlines() + ["@@"]:
        if line.startswith("@@"):
            if current:
                rows.append("\t".join([current] + values))
            current, values = line[2:].strip() or None, []
        elif current and line.startswith("$"):
            values.append(line.split("=", 1)[1].strip())
    with open(os.path.join(HERE, "expected", "hover_at_main_cm4_o0.txt"), "w") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
