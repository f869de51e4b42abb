#!/usr/bin/env python3
"""Writes the CPU register description files of the simulated cores beside this script.

Register numbers are the probe library's (platform/quorix/quorix.h). Run it again after changing the
tables; the files are committed.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def reg(name, index=None, index2=None, desc=None, fields=(), alias=None, reg_id=None, access=None,
        size=None, group_name=None):
    out = ["<register>", f"<name>{name}</name>"]
    if desc:
        out.append(f"<description>{desc}</description>")
    if access:
        out.append(f"<access>{access}</access>")
    if size:
        out.append(f"<size>{size}</size>")
    if group_name:
        out.append(f"<groupName>{group_name}</groupName>")
    if alias:
        out.append(f"<aliasName>{alias}</aliasName>")
    if index is not None:
        out.append(f"<index>{index}</index>")
    if index2 is not None:
        out.append(f"<index2>{index2}</index2>")
    if reg_id:
        out.append(f"<id>{reg_id}</id>")
    if fields:
        out.append("<fields>")
        for fname, rng, fdesc in fields:
            out.append(f"<field><name>{fname}</name><description>{fdesc}</description>"
                       f"<bitRange>{rng}</bitRange></field>")
        out.append("</fields>")
    out.append("</register>")
    return "      " + "".join(out)


def group(name, desc, regs, cpumode=False):
    lines = ["  <group>", f"    <name>{name}</name>", f"    <description>{desc}</description>"]
    if cpumode:
        lines.append("    <iscpumodeitem>1</iscpumodeitem>")
    lines.append("    <registers>")
    lines += regs
    lines += ["    </registers>", "  </group>"]
    return lines


def write(file_name, display, groups):
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<cpu>", f"  <displayName>{display}</displayName>",
             "  <groups>"]
    for g in groups:
        lines += ["  " + line for line in g]
    lines += ["  </groups>", "</cpu>", ""]
    with open(os.path.join(HERE, file_name), "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


XPSR_FIELDS = [("N", "[31:31]", "Negative"), ("Z", "[30:30]", "Zero"), ("C", "[29:29]", "Carry"),
               ("V", "[28:28]", "Overflow"), ("Q", "[27:27]", "Saturation")]
CONTROL_FIELDS = [("nPRIV", "[0:0]", "Thread mode unprivileged"), ("SPSEL", "[1:1]", "Process stack in use")]
FPSCR_FIELDS = [("N", "[31:31]", "Negative"), ("Z", "[30:30]", "Zero"), ("C", "[29:29]", "Carry"),
                ("V", "[28:28]", "Overflow"), ("RMode", "[23:22]", "Rounding mode")]


def arm(file_name, display, fpu, mainline):
    core = [reg(f"R{i}", i) for i in range(13)]
    core += [reg("SP", 13, desc="Stack pointer", alias="R13"), reg("LR", 14, desc="Link register", alias="R14"),
             reg("PC", 15, desc="Program counter", alias="R15"),
             reg("xPSR", 16, desc="Program status register", fields=XPSR_FIELDS)]
    special = [reg("MSP", 17, desc="Main stack pointer"), reg("PSP", 18, desc="Process stack pointer"),
               reg("PRIMASK", 19, desc="Priority mask")]
    if mainline:
        special += [reg("BASEPRI", 20, desc="Base priority"), reg("FAULTMASK", 21, desc="Fault mask")]
    control = CONTROL_FIELDS + ([("FPCA", "[2:2]", "Floating-point context active")] if fpu else [])
    special.append(reg("CONTROL", 22, desc="Control register", fields=control))
    groups = [group("Core", "Core Registers", core, cpumode=True),
              group("Special", "Special Registers", special)]
    if fpu:
        fp = [reg(f"S{i}", 24 + i) for i in range(32)]
        fp += [reg(f"D{i}", 24 + 2 * i, 25 + 2 * i, size=64) for i in range(16)]
        fp.append(reg("FPSCR", 23, desc="Floating-point status and control", fields=FPSCR_FIELDS))
        groups.append(group("FPU", "Floating-Point Registers", fp))
    write(file_name, display, groups)


ABI = ["zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0", "s1"] + [f"a{i}" for i in range(8)] + \
      [f"s{i}" for i in range(2, 12)] + [f"t{i}" for i in range(3, 7)]
CSRS = [("mstatus", 33, [("MIE", "[3:3]", "Machine interrupt enable"),
                         ("MPIE", "[7:7]", "Previous interrupt enable"),
                         ("MPP", "[12:11]", "Previous privilege mode")]),
        ("misa", 34, []), ("mie", 35, []), ("mtvec", 36, [("MODE", "[1:0]", "Vector mode"),
                                                         ("BASE", "[31:2]", "Vector base")]),
        ("mscratch", 37, []), ("mepc", 38, []),
        ("mcause", 39, [("Interrupt", "[31:31]", "Interrupt"), ("Code", "[30:0]", "Exception code")]),
        ("mtval", 40, []), ("mip", 41, [])]


def rv32():
    core = [reg(f"x{i}", i, alias=ABI[i]) for i in range(32)]
    core.append(reg("pc", 32, desc="Program counter"))
    csr = [reg(name, index, fields=fields) for name, index, fields in CSRS]
    csr.append(reg("mcycle", reg_id="mcycle", desc="Machine cycle counter", access="read-only"))
    write("cpu_rv32.xml", "RV32", [group("Core", "Core Registers", core, cpumode=True),
                                   group("CSR", "Machine Control and Status Registers", csr)])


if __name__ == "__main__":
    arm("cpu_cortex_m4f.xml", "Cortex-M4F", fpu=True, mainline=True)
    arm("cpu_cortex_m0plus.xml", "Cortex-M0+", fpu=False, mainline=False)
    arm("cpu_cortex_m33.xml", "Cortex-M33", fpu=True, mainline=True)
    rv32()
