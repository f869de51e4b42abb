#!/usr/bin/env python3
"""Reassembles an exported assembler source and compares it with the program it came from.

usage: reassemble_check.py ORIGINAL.elf EXPORTED.s [KNOWN_REFUSALS]

1. Every label the text uses is defined (a scan of label lines against the operands).
2. arm-none-eabi-as assembles the text. Lines the assembler refuses are listed; when a file of known
   refusals is given, each refused line must match one of its regular expressions.
3. Per function (symbols of type FUNC in both files), the mnemonic sequences of
   `arm-none-eabi-objdump -d` are equal, with ".w"/".n" suffixes removed.
Exit 0 when all hold; the findings go to standard output.
"""
import os
import re
import subprocess
import sys
import tempfile

AS = "arm-none-eabi-as"
OBJDUMP = "arm-none-eabi-objdump"
NM = "arm-none-eabi-nm"


def functions(elf):
    """name -> (section, address, size) of every function symbol."""
    out = subprocess.run([OBJDUMP, "-t", elf], capture_output=True, text=True).stdout
    funcs = {}
    rx = re.compile(r"^([0-9a-f]+) (.{7}) (\S+)\s+([0-9a-f]+) (.+)$")
    for line in out.splitlines():
        m = rx.match(line)
        if m and "F" in m.group(2):
            funcs.setdefault(m.group(5), (m.group(3), int(m.group(1), 16) & ~1, int(m.group(4), 16)))
    return funcs


def mnemonics(elf):
    """(section, address) -> normalised mnemonic of every instruction objdump shows."""
    out = subprocess.run([OBJDUMP, "-d", elf], capture_output=True, text=True).stdout
    result = {}
    rx = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f ]+)\t(\S+)")
    section = ""
    for line in out.splitlines():
        if line.startswith("Disassembly of section "):
            section = line[len("Disassembly of section "):].rstrip(":")
            continue
        m = rx.match(line)
        if not m:
            continue
        mnem = m.group(3)
        if mnem.startswith("."):
            continue  # data shown as .word/.short/.byte
        mnem = re.sub(r"\.(w|n)$", "", mnem)
        result[(section, int(m.group(1), 16))] = mnem
    return result


def sequence(table, section, start, end=None, count=None):
    seq = [table[k] for k in sorted(table) if k[0] == section and k[1] >= start and (end is None or k[1] < end)]
    return seq[:count] if count is not None else seq


def undefined_labels(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    defined = set(re.findall(r"^([A-Za-z_.$][\w.$]*):", text, re.M))
    used = set()
    for line in text.splitlines():
        s = line.split("//")[0]
        if not s.startswith("    ") or s.strip().startswith((".section", ".syntax", ".type", ".size")):
            continue
        parts = s.strip().split(None, 1)
        if len(parts) < 2 or parts[0] in (".thumb", ".arm", ".thumb_func", ".balign", ".pool"):
            continue
        for tok in re.findall(r"(?<![\w#.$])([A-Za-z_.$][\w.$]*)", parts[1]):
            if re.fullmatch(r"[rR]\d+|sp|lr|pc|SP|LR|PC|apsr|APSR|APSR_nzcv|fpscr|FPSCR|[sdq]\d+|lsl|lsr|asr|ror|rrx|"
                            r"0x[0-9a-fA-F]+|lower16|upper16|[a-z]{2}|sl|fp|ip|sb|primask|basepri|"
                            r"basepri_max|faultmask|control|msp|psp|iapsr|eapsr|xpsr|ipsr|epsr|ish|sy|"
                            r"ishst|oshst|osh|nsh|nshst|st|ld|ishld|oshld|nshld", tok):
                continue
            used.add(tok)
    return sorted(used - defined)


def main():
    original, exported = sys.argv[1], sys.argv[2]
    refusal_patterns = []
    if len(sys.argv) > 3 and os.path.exists(sys.argv[3]):
        with open(sys.argv[3]) as f:
            for l in f:
                if not l.strip() or l.startswith("#"):
                    continue
                pattern, _, standin = l.rstrip("\n").partition("\t")
                refusal_patterns.append((re.compile(pattern), standin))
    with open(exported) as f:
        text = f.read()
    ok = True
    missing = undefined_labels(text)
    if missing:
        print("undefined labels:", " ".join(missing[:40]))
        ok = False
    with tempfile.TemporaryDirectory() as tmp:
        obj = os.path.join(tmp, "out.o")
        source = os.path.join(tmp, "in.s")
        lines = text.splitlines()
        cmd = [AS, "-mcpu=cortex-m4", "-mfpu=fpv4-sp-d16", "-mthumb", "-o", obj, source]
        with open(source, "w") as f:
            f.write(text)
        r = subprocess.run(cmd, capture_output=True, text=True)
        refused = []
        for msg in r.stderr.splitlines():
            m = re.match(r".*:(\d+): Error: (.*)", msg)
            if m:
                refused.append((int(m.group(1)), m.group(2), lines[int(m.group(1)) - 1].strip()))
        for n, why, line in refused:
            print("refused line %d: %s   [%s]" % (n, line, why))
        if refused:
            # Known refusals get a stand-in of the same instruction, so that the comparison can go on.
            patched = list(lines)
            for n, why, line in refused:
                for pattern, standin in refusal_patterns:
                    if pattern.search(line):
                        patched[n - 1] = pattern.sub(standin, lines[n - 1])
                        break
                else:
                    print("unknown refusal, line %d: %s" % (n, line))
                    ok = False
            with open(source, "w") as f:
                f.write("\n".join(patched) + "\n")
            r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode != 0:
            print("assembler failed:", r.stderr[:3000])
            print("RESULT", "FAIL")
            return 1
        orig = mnemonics(original)
        new = mnemonics(obj)
        new_funcs = functions(obj)
        compared = 0
        literal_moves = [0]
        for name, (section, start, size) in sorted(functions(original).items()):
            if name not in new_funcs or size == 0:
                continue
            a = sequence(orig, section, start, start + size)
            nsec, nstart, _ = new_funcs[name]
            b = sequence(new, nsec, nstart, count=len(a))
            compared += 1
            # The assembler may build a small literal with a move instead of a load from its pool.
            folded = [i for i, (x, y) in enumerate(zip(a, b)) if x != y and x.startswith("ldr") and y.startswith(("mov", "mvn"))]
            for i in folded:
                b[i] = a[i]
            literal_moves[0] += len(folded)
            if a != b:
                ok = False
                for i, (x, y) in enumerate(zip(a + [""] * 9, b + [""] * 9)):
                    if x != y:
                        print("function %s differs at instruction %d: %s != %s" % (name, i, x, y))
                        break
        print("functions compared:", compared)
        print("literal loads built as moves:", literal_moves[0])
        if compared == 0:
            ok = False
    print("RESULT", "OK" if ok else "FAIL")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
