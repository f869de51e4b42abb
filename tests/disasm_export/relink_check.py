#!/usr/bin/env python3
"""Reassembles an exported assembler source, links it at the original addresses and compares the bytes
with the program it came from.

usage: relink_check.py ORIGINAL.elf EXPORTED.s [--range START END]

The text is assembled for the architecture the program's attributes name (readelf -A).
Whole program: every allocated section of ORIGINAL with bytes in the file (readelf -S, inside a LOAD
segment with file bytes) is placed at its address (its load address through AT() where that differs),
and each must come back byte for byte (objcopy -O binary --only-section). Sections without file bytes
(.bss) are placed too, so that their labels resolve, and are not compared.
With --range (hexadecimal, END exclusive): the one section of the export is placed at START and its bytes
must equal the original's from START to END.
Exit 0 when all hold; the findings go to standard output, the last line is "RESULT OK" or "RESULT FAIL".
"""
import os
import re
import subprocess
import sys
import tempfile

AS = "arm-none-eabi-as"
LD = "arm-none-eabi-ld"
OBJCOPY = "arm-none-eabi-objcopy"
READELF = "arm-none-eabi-readelf"


def run(cmd):
    return subprocess.run(cmd, capture_output=True, text=True)


def sections_of(elf):
    """(name, type, address, load address, size) of the allocated sections inside a LOAD segment."""
    found = []
    rx = re.compile(r"^\s*\[\s*\d+\]\s+(\S+)\s+(\S+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+(\S*)\s+\d")
    for line in run([READELF, "-SW", elf]).stdout.splitlines():
        m = rx.match(line)
        if m and "A" in m.group(5) and int(m.group(4), 16):
            found.append((m.group(1), m.group(2), int(m.group(3), 16), int(m.group(4), 16)))
    segments = []
    rx = re.compile(r"^\s*LOAD\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)")
    for line in run([READELF, "-lW", elf]).stdout.splitlines():
        m = rx.match(line)
        if m:
            segments.append([int(g, 16) for g in m.groups()])
    result = []
    for name, kind, vma, size in found:
        for vaddr, paddr, filesz, memsz in segments:
            if vaddr <= vma < vaddr + memsz:
                result.append((name, kind, vma, paddr + (vma - vaddr), size))
                break
    return result


def allocated_sections(obj):
    """The names of an object file's allocated sections with bytes (an object file has no segments)."""
    rx = re.compile(r"^\s*\[\s*\d+\]\s+(\S+)\s+(\S+)\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+(\S*)\s+\d")
    names = []
    for line in run([READELF, "-SW", obj]).stdout.splitlines():
        m = rx.match(line)
        if m and "A" in m.group(4) and int(m.group(3), 16):
            names.append(m.group(1))
    return names


def section_bytes(elf, name, tmp):
    out = os.path.join(tmp, "section.bin")
    if os.path.exists(out):
        os.remove(out)
    if run([OBJCOPY, "-O", "binary", "--only-section=" + name, elf, out]).returncode != 0:
        return None
    if not os.path.exists(out):
        return b""
    with open(out, "rb") as f:
        return f.read()


def image_bytes(elf, start, end, tmp):
    """The bytes of ORIGINAL's sections from start to end."""
    data = bytearray()
    for name, kind, vma, lma, size in sections_of(elf):
        if kind != "NOBITS" and vma <= start < vma + size:
            b = section_bytes(elf, name, tmp) or b""
            data += b[start - vma:end - vma]
            break
    return bytes(data)


def cpu_flags(elf):
    """The assembler's -march (and -mfpu) for the architecture the program's attributes name."""
    out = run([READELF, "-A", elf]).stdout
    arch = re.search(r"Tag_CPU_arch: (\S+)", out)
    names = {"v6S-M": "armv6s-m", "v6-M": "armv6-m", "v7-M": "armv7-m", "v7E-M": "armv7e-m",
             "v8-M.baseline": "armv8-m.base", "v8-M.mainline": "armv8-m.main"}
    flags = ["-march=" + names.get(arch.group(1) if arch else "", "armv7e-m")]
    if "Tag_FP_arch: VFPv4-D16" in out or "Tag_FP_arch: FPv5" in out:
        flags.append("-mfpu=fpv4-sp-d16")
    return flags


def main():
    args = sys.argv[1:]
    span = None
    if "--range" in args:
        i = args.index("--range")
        span = (int(args[i + 1], 16), int(args[i + 2], 16))
        del args[i:i + 3]
    original, exported = args[0], args[1]
    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        obj = os.path.join(tmp, "out.o")
        r = run([AS] + cpu_flags(original) + ["-mthumb", "-o", obj, exported])
        if r.returncode != 0 or r.stderr.strip():
            print("assembler:\n" + r.stderr[:6000])
            if r.returncode != 0:
                print("RESULT FAIL")
                return 1
            ok = False
        script = "SECTIONS\n{\n"
        if span:
            names = allocated_sections(obj)
            script += "  .export 0x%x : { *(%s) }\n" % (span[0], " ".join(names))
        else:
            placed = sections_of(original)
            for name, kind, vma, lma, size in placed:
                at = " AT(0x%x)" % lma if lma != vma and kind != "NOBITS" else ""
                script += "  %s 0x%x%s :%s { KEEP(*(%s)) }\n" % (
                    name, vma, " (NOLOAD)" if kind == "NOBITS" else "", at, name)
        script += "  /DISCARD/ : { *(.ARM.attributes) }\n}\n"
        lds = os.path.join(tmp, "link.ld")
        with open(lds, "w") as f:
            f.write(script)
        linked = os.path.join(tmp, "out.elf")
        r = run([LD, "-T", lds, "--no-warn-rwx-segments", "-e", "0", "-o", linked, obj])
        if r.returncode != 0:
            print("linker:\n" + r.stderr[:6000])
            print("RESULT FAIL")
            return 1
        if span:
            a = image_bytes(original, span[0], span[1], tmp)
            b = section_bytes(linked, ".export", tmp) or b""
            checks = [("%x-%x" % span, span[0], a, b)]
        else:
            checks = []
            for name, kind, vma, lma, size in placed:
                if kind == "NOBITS":
                    continue
                checks.append((name, vma, section_bytes(original, name, tmp), section_bytes(linked, name, tmp)))
        for name, vma, a, b in checks:
            if b is None:
                print("section %s missing" % name)
                ok = False
            elif a == b:
                print("section %s: %d bytes equal" % (name, len(a)))
            else:
                ok = False
                n = min(len(a), len(b))
                first = next((i for i in range(n) if a[i] != b[i]), n)
                print("section %s differs: %d bytes instead of %d, the first difference at 0x%x" %
                      (name, len(b), len(a), vma + first))
    print("RESULT", "OK" if ok else "FAIL")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
