#!/usr/bin/env python3
"""Records the answers of addr2line and gdb-multiarch for the symbol-store fixtures under expected/:

  <name>.addr2line-i.txt  addr2line -p -a -f -i -C for every instruction address of the program's
                          own functions (objdump -d), inlined callers included
  <name>.gdb-store.txt    gdb-multiarch -batch: "info scope" of every function with locals, the
                          address of the linker symbols, "info line" of the functions
  <name>.gdb-lines.txt    gdb-multiarch -batch: "info line *ADDRESS" of every instruction address and
                          "info line NAME" of mangled names (programs that list them)
  <name>.gdb-symbols.txt  gdb-multiarch -batch: "info functions" and "info variables" of the damaged
                          copies whose debug information gdb reads up to the damage
  <name>.gdb-exprs.txt    gdb-multiarch -batch: "print EXPRESSION" of expressions over types, enumerators
                          and names that need no running target

Run from tests/firmware (build_store.sh does)."""
import re
import subprocess

PROGRAMS = {
    "cm4_store": ("arm-none-eabi-", ["src/store/", "src/arm/cortexm.c"],
                  ["_sdata", "_edata", "_estack", "__exidx_end", "_sidata"]),
    "rv32_dir5": ("riscv64-unknown-elf-", ["/corvane/fw/src/store/rv32/"], ["__global_pointer$", "_edata"]),
    "cm4_cxxo2": ("arm-none-eabi-", ["src/cxxo2/"], ["_sdata", "_edata"]),
    "rv32_split": ("riscv64-unknown-elf-", ["src/split/"], ["__global_pointer$"]),
    "cm4_names": ("arm-none-eabi-", ["src/names/"], ["_sdata"]),
}

# Programs whose line at every instruction address gdb records, and the mangled names it resolves.
LINES = {
    "cm4_store": [],
    "cm4_cxxo2": ["_Z6crunchi", "_Z6crunchii", "_ZN3dev2io4Temp4readEv", "_ZN4PoolImE19reallocateUnalignedEm"],
    "rv32_split": ["main", "sp_fault"],
    "cm4_names": ["crunch(int)", "crunch(int, int)", "crunch(int,int)", "lib::mix", "lib::mix(int, int)",
                  "dev::io::Temp::read", "dev::io::Temp::read()", "_ZN3lib3mixEii", "nm_tasks_run"],
}

# Expressions gdb evaluates without a target: sizes of types named with and without their tags,
# enumerators alone and in arithmetic, and names that are no symbol.
EXPRESSIONS = {
    "cm4_names": ["sizeof(struct tiny_task)", "sizeof(struct dev::io::Temp)", "sizeof(class dev::io::Temp)",
                  "sizeof(dev::io::Temp)", "sizeof(struct nosuch)", "sizeof(union nosuch)",
                  "sizeof(enum state_t)", "sizeof(enum lib::Shade)", "sizeof(dev::io::Level)",
                  "sizeof(struct state_t)", "sizeof(Temp)", "ST_RUN", "ST_DONE", "ST_RUN + 1", "ST_DONE * 2",
                  "sizeof(ST_RUN)", "lib::SHADE_LIGHT", "lib::SHADE_DARK + 1", "(int)dev::io::Level::High",
                  "SHADE_DARK", "nosuch_name"],
}


# Damaged copies (store_damage.py) whose functions and variables gdb lists.
SYMBOLS = ["cm4_cxxo2_lastsib", "cm4_store_selfsib"]


def run(args):
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout


def own_functions(prefix, elf, sources):
    """(name, start, end) of the functions whose code comes from the given sources."""
    out = []
    for line in run([prefix + "nm", "-n", "-S", elf]).splitlines():
        w = line.split()
        if len(w) != 4 or w[2] not in "tTwW":
            continue
        start, size = int(w[0], 16), int(w[1], 16)
        where = run([prefix + "addr2line", "-e", elf, hex(start)]).strip()
        if any(where.startswith(s) or where.startswith("./" + s) for s in sources):
            out.append((w[3], start & ~1, (start & ~1) + size))
    return out


def instruction_addresses(prefix, elf, functions):
    addrs = []
    for line in run([prefix + "objdump", "-d", elf]).splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\s", line)
        if m:
            a = int(m.group(1), 16)
            if any(s <= a < e for _, s, e in functions):
                addrs.append(a)
    return addrs


def main():
    for name, (prefix, sources, symbols) in PROGRAMS.items():
        elf = "bin/%s.elf" % name
        functions = own_functions(prefix, elf, sources)
        addrs = instruction_addresses(prefix, elf, functions)
        answer = run([prefix + "addr2line", "-p", "-a", "-f", "-i", "-C", "-e", elf] + [hex(a) for a in addrs])
        open("expected/%s.addr2line-i.txt" % name, "w").write(answer)
        cmds = []
        for fname, start, _ in functions:
            cmds += ["-ex", "echo === scope 0x%x\\n" % start, "-ex", "info scope *0x%x" % start]
            cmds += ["-ex", "echo === line 0x%x\\n" % start, "-ex", "info line *0x%x" % start]
        for sym in symbols:
            cmds += ["-ex", "echo === address %s\\n" % sym, "-ex", "info address %s" % sym]
        gdb = run(["gdb-multiarch", "-nx", "-batch"] + cmds + [elf])
        open("expected/%s.gdb-store.txt" % name, "w").write(gdb)
        if name in LINES:
            cmds = []
            for a in addrs:
                cmds += ["-ex", "echo === pc 0x%x\\n" % a, "-ex", "info line *0x%x" % a]
            for mangled in LINES[name]:
                cmds += ["-ex", "echo === name %s\\n" % mangled, "-ex", "info line %s" % mangled]
            gdb = run(["gdb-multiarch", "-nx", "-batch"] + cmds + [elf])
            open("expected/%s.gdb-lines.txt" % name, "w").write(gdb)

    for name, expressions in EXPRESSIONS.items():
        cmds = []
        for e in expressions:
            cmds += ["-ex", "echo === print %s\\n" % e, "-ex", "print/d %s" % e]
        # What gdb refuses goes to its error stream: merged, in order with its answers. Its exit status
        # is that of the last command, which may be a refusal.
        gdb = subprocess.run(["gdb-multiarch", "-nx", "-batch"] + cmds + ["bin/%s.elf" % name],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
        open("expected/%s.gdb-exprs.txt" % name, "w").write(gdb.stdout)

    for name in SYMBOLS:
        gdb = run(["gdb-multiarch", "-nx", "-batch", "-ex", "info functions", "-ex", "info variables",
                   "bin/%s.elf" % name])
        open("expected/%s.gdb-symbols.txt" % name, "w").write(gdb)


if __name__ == "__main__":
    main()
