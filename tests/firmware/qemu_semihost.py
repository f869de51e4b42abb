#!/usr/bin/env python3
"""Runs the semihosting fixtures on QEMU 7.2 in an empty folder and writes what the tests compare with the
simulated boards:

  expected/<program>.semihost.txt   everything the program printed (console calls and the ":tt" handle,
                                    in order)
  expected/<program>.files/         the files the program left in its folder, byte for byte

Usage: tests/firmware/qemu_semihost.py   (needs qemu-system-arm and qemu-system-riscv32). The command line
ends in "qemu", which the program drops before printing it; on the simulated boards it ends in "sim".
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.path.join(HERE, "bin")
EXP = os.path.join(HERE, "expected")

COMMON = ["-nographic", "-monitor", "none", "-serial", "none"]
ARGS = ["semi_files", "alpha", "qemu"]
RUNS = [
    ("semi_cm4", "semi_cm4.elf", ["qemu-system-arm", "-M", "mps2-an386"]),
    ("semi_rv32", "semi_rv32_virt.elf",
     ["qemu-system-riscv32", "-M", "virt", "-bios", "none", "-cpu", "rv32,f=false,d=false,s=false,u=false,h=false"]),
]
TIMEOUT = 60

# Where the C library on QEMU departs from C's rounding, the answer of the hosts' C libraries (glibc and
# newlib agree) is written instead and the line listed here with the reason; nothing else is edited.
HALF_EVEN = ("picolibc's printf rounds a value exactly half-way up; glibc and newlib round it to the even "
             "digit, as the host formatter does")
OVERRIDES = [
    ("semi_rv32", "w0753 [1.|a|      -32768]", "w0753 [0.|a|      -32768]", HALF_EVEN),
    ("semi_rv32", "w1143 [ 1]", "w1143 [ 0]", HALF_EVEN),
    ("semi_rv32", "w1538 [1.| 1234567890123]", "w1538 [0.| 1234567890123]", HALF_EVEN),
    ("semi_rv32", "w1648 [          1.| 1234567890123|1e+20]", "w1648 [          0.| 1234567890123|1e+20]",
     HALF_EVEN),
    ("semi_rv32", "w1868 [ 1          ]", "w1868 [ 0          ]", HALF_EVEN),
]


def main():
    for name, program, cmd in RUNS:
        elf = os.path.join(BIN, program)
        if not os.path.exists(elf):
            sys.exit("qemu_semihost.py: %s missing (tests/firmware/build.sh %s)" % (program, name))
        with tempfile.TemporaryDirectory() as run:
            config = "enable=on,target=native," + ",".join("arg=" + a for a in ARGS)
            # Console calls go to QEMU's standard error, the ":tt" handle to its standard output: one pipe
            # keeps their order.
            done = subprocess.run(cmd + COMMON + ["-semihosting-config", config, "-kernel", elf], cwd=run,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)
            if done.returncode != 0:
                sys.exit("qemu_semihost.py: %s ended with %d" % (program, done.returncode))
            lines = done.stdout.decode("ascii").split("\n")
            for oname, was, now, _ in OVERRIDES:
                if oname != name:
                    continue
                if was not in lines:
                    sys.exit("qemu_semihost.py: override for %s no longer matches: %r" % (name, was))
                lines[lines.index(was)] = now
            with open(os.path.join(EXP, name + ".semihost.txt"), "w", encoding="ascii", newline="") as f:
                f.write("\n".join(lines))
            files = os.path.join(EXP, name + ".files")
            shutil.rmtree(files, ignore_errors=True)
            shutil.copytree(run, files)
        print("wrote expected/%s.semihost.txt and expected/%s.files/" % (name, name))


if __name__ == "__main__":
    main()
