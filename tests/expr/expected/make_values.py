#!/usr/bin/env python3
"""Writes values.txt: gdb-multiarch's print of every local (in the innermost frames) and every listed
global at breakpoints of the firmware fixtures, in every print format that fits the value, run on QEMU
(Cortex-M4: qemu-system-arm -M mps2-an386; RV32: qemu-system-riscv32 -M virt -bios none, whose flash and
RAM sit where the fixture is linked: the program's load image is handed to the board as its flash, from
where the board starts when it has one).

Rows, tab-separated:
    case  frame  expression  format  text
format is "nat" (print), "d", "x", "t", "c" (print/d ...), "agg" (print of a whole array of numbers), or
"where" (info address of a local: where gdb finds it at this PC), or "e:nat" and "e:x" (print and print/x of
a whole expression typed as it stands, such as this->member or a member named without this inside a
method). A row with the format "pc" gives the
stop address of the case, "fn" the function of a frame. Expressions are C: members ".", elements "[i]",
pointer targets "->". Structures are walked member by member down to their scalar members; a pointer to
a structure is followed once.

Needs qemu-system-arm, qemu-system-riscv32 and gdb-multiarch; run from anywhere:

    tests/expr/expected/make_values.py [CASE...]

Naming cases makes only their rows again and keeps the others' as they are.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIRMWARE = os.path.normpath(os.path.join(HERE, "..", "..", "firmware"))

C_GLOBALS = ["sensors", "active_sensor", "current_mode", "status_flags", "history", "matrix", "last_value",
             "reducer", "banner", "wide_accumulator", "filter_state", "crc_seed", "call_depth"]
CPP_GLOBALS = ["corvane::g_rect", "corvane::g_circle", "corvane::g_variants", "corvane::g_ring"]

# Values set after the dump, each (frame, expression, gdb's text to assign, the text a user types into the
# value column); the print afterwards is written with the format "w:nat" (and "w:reg" for a register).
C_WRITES = [
    (0, "value", "123", "123"),
    (1, "raw", "-77", "-77"),
    (0, "filter_state", "2.75", "2.75"),
    (0, "current_mode", "MODE_CALIBRATE", "MODE_CALIBRATE"),
    (0, "sensors[1].name[0]", "'Q'", "Q"),
    (0, "active_sensor", "&sensors[2]", "0x20000058"),
    (0, "reducer", "xor_reducer", "xor_reducer"),
    (0, "status_flags.level", "5", "5"),
    (0, "matrix[1][2]", "777", "777"),
]
O2_WRITES = [
    (0, "value", "99", "99"),
]
# The same program for RV32, where RAM (and so sensors[2]) is at 0x80000000.
RV_WRITES = [w if w[1] != "active_sensor" else (0, "active_sensor", "&sensors[2]", "0x80000058") for w in C_WRITES]

# Whole expressions printed at a stop, each as typed: inside a method, the object through this, and its
# members named without this (the members of an anonymous union among them).
METHOD_EXPRS = ["this", "*this", "this->kind", "(*this).kind", "this->i", "this->f", "this->bytes",
                "this->bytes[2]", "this->bytes[3]", "&this->bytes[1]", "this->f * 2",
                "this->bytes[1] + this->bytes[2]", "kind", "(int)kind + 1", "&kind", "sizeof(*this)",
                "this == &corvane::g_variants[1]",
                # gdb finds no members of an anonymous union by their own names (No symbol "i" in current
                # context); the table keeps its answer, the test reads them as the this-> forms above.
                "i", "f", "bytes", "bytes[3]", "&bytes[1]", "f * 2", "this->bytes[1] + bytes[2]"]
# The same at -O0, this on the stack: members of the base named without this, and a local that hides one.
COUNTER_EXPRS = ["this", "*this", "this->count_", "count_", "step_", "count_ * step_ + by", "name_", "this->name_",
                 "id_", "this->id_", "history_", "history_[2]", "this->history_[2]", "&count_", "before",
                 "sizeof(*this)", "this == &meter::g_counter"]
# A static data member by its qualified name, from inside and beside its class.
EXPRS = {"cpp_hash": METHOD_EXPRS, "cpp_method": COUNTER_EXPRS,
         "sched_reads": ["app::Sensor::reads", "reads", "app::Sensor::reads + 1", "&app::Sensor::reads"]}

# fw_mix inlined into compute_run at -O2 (gdb counts the hits of all its copies as one breakpoint's).
# name, fixture, breakpoint (gdb location), which hit, frames whose locals are written, globals, writes
CASES = [
    ("o0_clamp", "cm4_o0", "clamp", 1, 3, C_GLOBALS, C_WRITES),
    ("o0_filter", "cm4_o0", "filter_step", 2, 2, [], []),
    ("o0_sqrt", "cm4_o0", "newton_sqrt", 3, 2, C_GLOBALS, []),
    # compute_run's three loops each declare their own i: in the first loop's body, and in the third's.
    ("o0_loop1", "cm4_o0", "*0x6a0", 5, 1, [], []),
    ("o0_loop3", "cm4_o0", "*0x780", 3, 1, [], []),
    ("o2_mix", "cm4_o2", "*0x41c", 1, 3, C_GLOBALS, O2_WRITES),
    ("cpp_hash", "cm4_cpp", "corvane::Variant::hash", 2, 2, CPP_GLOBALS, []),
    ("cpp_method", "cm4_method", "meter::Counter::bump", 2, 2, [], []),
    ("rv_clamp", "rv32imac", "clamp", 1, 3, C_GLOBALS, RV_WRITES),
    ("rv_filter", "rv32imac", "filter_step", 2, 2, [], []),
    ("rv_sqrt", "rv32imac", "newton_sqrt", 3, 2, C_GLOBALS, []),
    # clang's static data member: its definition at namespace scope names the declaration in the class.
    ("sched_reads", "cm4_sched_clang_o2", "app::Sensor::step", 3, 1, ["app::Sensor::reads"], []),
    # gcc -Og splits the inner loop's block in two: the counter k lives in R4 in the second range.
    ("og_split", "cm4_blocks_og", "*0xdc", 3, 1, [], []),
]

MACHINES = {
    "arm": ["qemu-system-arm", "-M", "mps2-an386", "-nographic", "-monitor", "none", "-serial", "none",
            "-semihosting-config", "enable=on,target=native"],
    "riscv": ["qemu-system-riscv32", "-M", "virt", "-bios", "none", "-nographic", "-monitor", "none",
              "-serial", "none", "-semihosting-config", "enable=on,target=native"],
}

# Runs inside gdb: the rows of one stop.
DUMP = r'''
import re
import gdb

MAX_ELEMENTS = 16



def out(frame, expr, fmt, text):
    print("ROW\t%s\t%s\t%s\t%s" % (frame, expr, fmt, text.replace("\t", " ").replace("\n", " ")))


def plain(t):
    return t.strip_typedefs().unqualified()


def show(fmt, expr):
    try:
        text = gdb.execute("print%s %s" % ("/" + fmt if fmt != "nat" else "", expr), to_string=True)
    except gdb.error as e:
        return "<error: %s>" % str(e).strip()
    return text.split("=", 1)[1].strip() if "=" in text else text.strip()


def formats(t):
    c = plain(t).code
    if c == gdb.TYPE_CODE_FLT:
        return ["nat"]
    if c == gdb.TYPE_CODE_PTR:
        return ["nat", "d", "x"]
    return ["nat", "d", "x", "t", "c"]


def walk(frame, expr, t, follow):
    p = plain(t)
    c = p.code
    if c in (gdb.TYPE_CODE_STRUCT, gdb.TYPE_CODE_UNION):
        for f in p.fields():
            if f.artificial or not f.name or not hasattr(f, "bitpos") or f.is_base_class:
                continue
            walk(frame, "%s.%s" % (expr, f.name), f.type, follow)
        return
    if c == gdb.TYPE_CODE_ARRAY:
        element = plain(p.target())
        lo, hi = p.range()
        if element.code == gdb.TYPE_CODE_INT and element.sizeof == 1 and str(element).endswith("char"):
            out(frame, expr, "nat", show("nat", expr))
            return
        if element.code in (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_ENUM, gdb.TYPE_CODE_ARRAY):
            out(frame, expr, "agg", show("nat", expr))
        for i in range(lo, min(hi, lo + MAX_ELEMENTS - 1) + 1):
            walk(frame, "%s[%d]" % (expr, i), p.target(), follow)
        return
    for fmt in formats(t):
        out(frame, expr, fmt, show(fmt, expr))
    if c == gdb.TYPE_CODE_PTR and follow:
        target = plain(p.target())
        if target.code == gdb.TYPE_CODE_STRUCT:
            try:
                if int(gdb.parse_and_eval(expr)) == 0:
                    return
            except gdb.error:
                return
            for f in target.fields():
                if f.artificial or not f.name or f.is_base_class or not hasattr(f, "bitpos"):
                    continue
                walk(frame, "%s->%s" % (expr, f.name), f.type, False)


def dump(frames, globals_):
    print("ROW\t0\t$pc\tpc\t0x%x" % int(gdb.newest_frame().pc()))
    f = gdb.newest_frame()
    for level in range(frames):
        if f is None:
            break
        f.select()
        print("ROW\t%d\t-\tfn\t%s" % (level, f.name()))
        block = f.block()
        seen = set()
        while block is not None:
            for sym in block:
                if not (sym.is_variable or sym.is_argument) or sym.name in seen:
                    continue
                if sym.addr_class == gdb.SYMBOL_LOC_STATIC:
                    continue
                seen.add(sym.name)
                where = gdb.execute("info address %s" % sym.name, to_string=True).strip()
                out(level, sym.name, "where", where)
                walk(level, sym.name, sym.type, True)
            if block.function is not None:
                break
            block = block.superblock
        f = f.older()
    gdb.newest_frame().select()
    for name in globals_:
        walk(0, name, gdb.parse_and_eval(name).type, True)


def exprs(texts):
    gdb.newest_frame().select()
    for text in texts:
        out(0, text, "e:nat", show("nat", text))
        out(0, text, "e:x", show("x", text))


def write(writes):
    for level, expr, text, typed in writes:
        f = gdb.newest_frame()
        for _ in range(level):
            f = f.older()
        f.select()
        gdb.execute("set var %s = %s" % (expr, text))
        out(level, expr, "w:nat", show("nat", expr))
        out(level, expr, "w:typed", typed)
        where = gdb.execute("info address %s" % expr, to_string=True) if "." not in expr and "[" not in expr else ""
        m = re.search(r"a variable in \$(\w+)", where)
        if m and f.level() == 0:
            out(level, expr, "w:reg", "%s=%d" % (m.group(1), int(gdb.parse_and_eval("$" + m.group(1))) & 0xffffffff))
    gdb.newest_frame().select()
    print("END")
'''


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def riscv_flash(elf, tmp):
    """The program's load image as the virt board's first flash bank (32 MiB), which the board starts from."""
    image = os.path.join(tmp, "flash.bin")
    subprocess.run(["riscv64-unknown-elf-objcopy", "-O", "binary", elf, image], check=True)
    os.truncate(image, 32 * 1024 * 1024)
    return ["-drive", "if=pflash,unit=0,format=raw,file=" + image]


def run_case(name, fixture, location, hit, frames, globals_, writes, dump):
    elf = os.path.join(FIRMWARE, "bin", fixture + ".elf")
    riscv = fixture.startswith("rv")
    machine = MACHINES["riscv" if riscv else "arm"]
    port = free_port()
    tmp = tempfile.mkdtemp()
    load = riscv_flash(elf, tmp) if riscv else ["-kernel", elf]
    qemu = subprocess.Popen(machine + load + ["-gdb", "tcp:127.0.0.1:%d" % port, "-S"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        script = ["set pagination off", "set confirm off", "set width 0", "set print pretty off",
                  "set print repeats unlimited", "set print elements 200",
                  "target remote 127.0.0.1:%d" % port, "break %s" % location]
        script += ["continue"] * hit
        script += ["source %s" % dump, "python dump(%d, %r)" % (frames, globals_),
                   "python exprs(%r)" % (EXPRS.get(name, []),), "python write(%r)" % (writes,), "kill"]
        out = subprocess.run(["gdb-multiarch", "-nx", "-batch"] + sum((["-ex", c] for c in script), []) + [elf],
                             capture_output=True, text=True, timeout=120).stdout
    finally:
        qemu.kill()
        qemu.wait()
        shutil.rmtree(tmp)
    rows = [name + "\t" + line[4:] for line in out.splitlines() if line.startswith("ROW\t")]
    if "END" not in out.splitlines() or not rows:
        sys.exit("case %s: no values from gdb:\n%s" % (name, out))
    return rows


def main():
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
        f.write(DUMP)
        dump = f.name
    try:
        lines = ["# gdb-multiarch's print of locals and globals at breakpoints on QEMU, written by make_values.py.",
                 "# case\tframe\texpression\tformat\ttext"]
        kept = {}
        if sys.argv[1:]:
            with open(os.path.join(HERE, "values.txt")) as f:
                for line in f:
                    if not line.startswith("#"):
                        kept.setdefault(line.split("\t", 1)[0], []).append(line.rstrip("\n"))
        for case in CASES:
            if sys.argv[1:] and case[0] not in sys.argv[1:]:
                lines += kept.get(case[0], [])
            else:
                lines += run_case(*case, dump)
    finally:
        os.unlink(dump)
    with open(os.path.join(HERE, "values.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
