#!/usr/bin/env python3
"""Records the answers of addr2line and gdb-multiarch for the symbol-store fixtures under expected/:

  <name>.addr2line-i.txt  addr2line -p -a -f -i -C for every instruction address of the program's
                          own functions (objdump -d), inlined callers included
  <name>.gdb-store.txt    gdb-multiarch -batch: "info scope" of every function with locals (at its
                          start, and of some by name), the address of the linker symbols, "info line" of
                          the functions
  <name>.gdb-lines.txt    gdb-multiarch -batch: "info line *ADDRESS" of every instruction address and
                          "info line NAME" of mangled names (programs that list them)
  <name>.gdb-symbols.txt  gdb-multiarch -batch: "info functions" and "info variables" of the damaged
                          copies whose debug information gdb reads up to the damage
  <name>.gdb-exprs.txt    gdb-multiarch -batch: "print EXPRESSION" of expressions over types, enumerators
                          and names that need no running target, and "whatis" of variables

Run from tests/firmware (build_store.sh does), with the names of the programs to answer for (all when none
is named)."""
import re
import subprocess
import sys

PROGRAMS = {
    "cm4_store": ("arm-none-eabi-", ["src/store/", "src/arm/cortexm.c"],
                  ["_sdata", "_edata", "_estack", "__exidx_end", "_sidata"]),
    "rv32_dir5": ("riscv64-unknown-elf-", ["/corvane/fw/src/store/rv32/"], ["__global_pointer$", "_edata"]),
    "cm4_cxxo2": ("arm-none-eabi-", ["src/cxxo2/"], ["_sdata", "_edata"]),
    "rv32_split": ("riscv64-unknown-elf-", ["src/split/"], ["__global_pointer$"]),
    "cm4_names": ("arm-none-eabi-", ["src/names/"], ["_sdata"]),
    "cm4_gcdead": ("arm-none-eabi-", ["src/gcdead/"], ["dead_calls", "dead_table", "gc_result"]),
    "rv32_asmunit": ("riscv64-unknown-elf-", ["src/asmunit/"], ["au_result"]),
    "cm4_tc_clang_o0": ("arm-none-eabi-", ["src/toolchains/"], ["cl_unused_counter", "cl_table"]),
    # With libgcc's assembler double routines, whose subprograms nest where one falls through into the next.
    "cm4_tc_clang_o2": ("arm-none-eabi-", ["src/toolchains/", "*/libgcc/config/arm/ieee754-df.S"],
                        ["cl_unused_counter", "cl_table"]),
    "rv32_tc_clang_o2": ("riscv64-unknown-elf-", ["src/toolchains/"], ["cl_unused_counter", "cl_table"]),
    "cm4_tc_gcc_o1": ("arm-none-eabi-", ["src/toolchains/"], ["cl_unused_counter", "cl_table"]),
    # addr2line reads no .dwo file: the program's own functions are its symbols outside libgcc.
    "cm4_split5": ("arm-none-eabi-", None, ["cl_table"]),
    "cm4_split4": ("arm-none-eabi-", None, ["cl_table"]),
    "cm4_split5_clang": ("arm-none-eabi-", None, ["cl_table"]),
    "cm4_split4_clang": ("arm-none-eabi-", None, ["cl_table"]),
    "cm4_r5_gcc_o2": ("arm-none-eabi-", ["src/round5/"], ["r5_sink"]),
    "cm4_r5_gcc_o0": ("arm-none-eabi-", ["src/round5/"], ["r5_sink"]),
    "rv32_r5_gcc_o2": ("riscv64-unknown-elf-", ["src/round5/"], ["r5_sink"]),
    "cm4_r5_clang_o2": ("arm-none-eabi-", ["src/round5/"], ["r5_sink"]),
    # The copies with a damaged offset table, which both tools read past the damage.
    "cm4_r5_clang_rngoff": ("arm-none-eabi-", ["src/round5/"], ["r5_sink"]),
    "cm4_r5_clang_locoff": ("arm-none-eabi-", ["src/round5/"], ["r5_sink"]),
}

# Functions found by the names the demangler gives them: lambdas in a function and in a member, and
# namespaced members.
R5_NAMES = ["main::{lambda(int)#1}::operator()(int) const", "main::{lambda(int, int)#2}::operator()(int, int) const",
            "app::mod10::Unit10_0::step(int)::{lambda(int)#1}::operator()(int) const",
            "app::mod10::Unit10_0::reset()", "app::mod10::Unit10_0::step(int)", "r5_free(int, char const*)"]

# Const member functions named with their parameter lists, with and without " const", an operator, and the
# unit initialisation function clang knows by its linkage name only.
CONST_MEMBERS = ["ns::S::get() const", "ns::S::get()", "ns::S::get(int) const", "Vec::operator+(Vec const&) const",
                 "Vec::operator+(Vec const&)", "Vec::operator+(const Vec&) const", "Vec::operator+(int)",
                 "cl_use_names", "_GLOBAL__sub_I_rb.cpp", "cl_scale_all", "cl_window"]

# Functions whose whole scope gdb lists by name ("info scope NAME": the locals of nested blocks included).
SCOPES = {
    "cm4_tc_clang_o0": ["cl_scale_all", "cl_window"],
    "cm4_tc_clang_o2": ["cl_scale_all", "cl_window"],
    "rv32_tc_clang_o2": ["cl_scale_all", "cl_window"],
    "cm4_tc_gcc_o1": ["cl_scale_all", "cl_window"],
}

# Programs whose line at every instruction address gdb records, and the mangled names it resolves.
LINES = {
    "cm4_store": [],
    "cm4_cxxo2": ["_Z6crunchi", "_Z6crunchii", "_ZN3dev2io4Temp4readEv", "_ZN4PoolImE19reallocateUnalignedEm"],
    "rv32_split": ["main", "sp_fault"],
    "cm4_names": ["crunch(int)", "crunch(int, int)", "crunch(int,int)", "lib::mix", "lib::mix(int, int)",
                  "dev::io::Temp::read", "dev::io::Temp::read()", "_ZN3lib3mixEii", "nm_tasks_run"],
    "cm4_gcdead": ["Reset_Handler", "gc_live_sum", "gc_unused_mix"],
    "rv32_asmunit": ["_start", "au_prepare"],
    "cm4_tc_clang_o0": CONST_MEMBERS,
    "cm4_tc_clang_o2": CONST_MEMBERS,
    "rv32_tc_clang_o2": CONST_MEMBERS,
    "cm4_tc_gcc_o1": CONST_MEMBERS,
    "cm4_split5": ["cl_scale_all", "main"],
    "cm4_split4": ["cl_scale_all", "main"],
    "cm4_split5_clang": ["cl_scale_all", "main"],
    "cm4_split4_clang": ["cl_scale_all", "main"],
    "cm4_r5_gcc_o2": R5_NAMES,
    "cm4_r5_gcc_o0": R5_NAMES,
    "rv32_r5_gcc_o2": R5_NAMES,
    "cm4_r5_clang_o2": R5_NAMES,
}

# Expressions gdb evaluates without a target: sizes of types named with and without their tags,
# enumerators alone and in arithmetic, and names that are no symbol.
TOOLCHAIN_EXPRESSIONS = ["ST_FAULT", "ST_FAULT == -2", "ST_FAULT < 0", "ST_FAULT + 1", "ST_DONE", "cl_state",
                         "(int)Dir::Back", "Dir::Back == -1", "Dir::Back < Dir::Stay", "(int)Dir::Fwd",
                         "sizeof(ST_FAULT)", "sizeof(enum cl_status)", "sizeof(Dir)"]

EXPRESSIONS = {
    "cm4_names": ["sizeof(struct tiny_task)", "sizeof(struct dev::io::Temp)", "sizeof(class dev::io::Temp)",
                  "sizeof(dev::io::Temp)", "sizeof(struct nosuch)", "sizeof(union nosuch)",
                  "sizeof(enum state_t)", "sizeof(enum lib::Shade)", "sizeof(dev::io::Level)",
                  "sizeof(struct state_t)", "sizeof(Temp)", "ST_RUN", "ST_DONE", "ST_RUN + 1", "ST_DONE * 2",
                  "sizeof(ST_RUN)", "lib::SHADE_LIGHT", "lib::SHADE_DARK + 1", "(int)dev::io::Level::High",
                  "SHADE_DARK", "nosuch_name"],
    "cm4_tc_clang_o0": TOOLCHAIN_EXPRESSIONS,
    "cm4_tc_clang_o2": TOOLCHAIN_EXPRESSIONS,
    "rv32_tc_clang_o2": TOOLCHAIN_EXPRESSIONS,
    "cm4_tc_gcc_o1": TOOLCHAIN_EXPRESSIONS,
}

# Variables whose type gdb names without a target ("whatis"): an array of variable length among them.
WHATIS = {
    "cm4_tc_clang_o0": ["cl_window::window", "cl_table", "cl_state", "cl_dir"],
    "cm4_tc_clang_o2": ["cl_window::window", "cl_table", "cl_state", "cl_dir"],
    "cm4_tc_gcc_o1": ["cl_window::window", "cl_table", "cl_state", "cl_dir"],
}


# Damaged copies (store_damage.py) whose functions and variables gdb lists.
SYMBOLS = ["cm4_cxxo2_lastsib", "cm4_store_selfsib", "cm4_gcdead", "cm4_tc_clang_o0", "cm4_tc_clang_o2",
           "rv32_tc_clang_o2", "cm4_tc_gcc_o1", "cm4_split5", "cm4_split4",
           "cm4_split5_clang", "cm4_split4_clang", "cm4_r5_gcc_o2", "cm4_r5_gcc_o0", "rv32_r5_gcc_o2",
           "cm4_r5_clang_o2"]


def run(args):
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout


def gdb_batch(elf, cmds):
    """gdb's answers to a list of -ex pairs (an "echo === KEY" and its command); where gdb crashes on the
    whole batch, each pair alone, a crash answered "<gdb crashed>" (gdb 13 on some split DWARF 4 units)."""
    done = subprocess.run(["gdb-multiarch", "-nx", "-batch"] + cmds + [elf], capture_output=True, text=True)
    if done.returncode == 0:
        return done.stdout
    out = ""
    for i in range(0, len(cmds), 4):
        one = subprocess.run(["gdb-multiarch", "-nx", "-batch"] + cmds[i:i + 4] + [elf], capture_output=True,
                             text=True)
        out += one.stdout if one.returncode == 0 else cmds[i + 1][5:].replace("\\n", "\n") + "<gdb crashed>\n"
    return out


def own_functions(prefix, elf, sources):
    """(name, start, end) of the functions whose code comes from the given sources ("*TEXT": any path that
    holds TEXT; None: every function whose name does not start with "__")."""
    out = []
    for line in run([prefix + "nm", "-n", "-S", elf]).splitlines():
        w = line.split()
        if len(w) != 4 or w[2] not in "tTwW":
            continue
        start, size = int(w[0], 16), int(w[1], 16)
        if sources is None:
            if not w[3].startswith("__"):
                out.append((w[3], start & ~1, (start & ~1) + size))
            continue
        where = run([prefix + "addr2line", "-e", elf, hex(start)]).strip()
        while where.startswith("./"):
            where = where[2:]
        if any(where.startswith(s) or where.startswith("./" + s) or (s[0] == "*" and s[1:] in where)
               for s in sources):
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
    wanted = set(sys.argv[1:])

    def chosen(name):
        return not wanted or name in wanted or any(name.startswith(w + "_") for w in wanted)

    for name, (prefix, sources, symbols) in PROGRAMS.items():
        if not chosen(name):
            continue
        elf = "bin/%s.elf" % name
        functions = own_functions(prefix, elf, sources)
        addrs = instruction_addresses(prefix, elf, functions)
        if sources is not None:
            answer = run([prefix + "addr2line", "-p", "-a", "-f", "-i", "-C", "-e", elf] + [hex(a) for a in addrs])
            open("expected/%s.addr2line-i.txt" % name, "w").write(answer)
        cmds = []
        for fname, start, _ in functions:
            cmds += ["-ex", "echo === scope 0x%x\\n" % start, "-ex", "info scope *0x%x" % start]
            cmds += ["-ex", "echo === line 0x%x\\n" % start, "-ex", "info line *0x%x" % start]
        for sym in symbols:
            cmds += ["-ex", "echo === address %s\\n" % sym, "-ex", "info address %s" % sym]
        for function in SCOPES.get(name, []):
            cmds += ["-ex", "echo === scope %s\\n" % function, "-ex", "info scope %s" % function]
        open("expected/%s.gdb-store.txt" % name, "w").write(gdb_batch(elf, cmds))
        if name in LINES:
            cmds = []
            for a in addrs:
                cmds += ["-ex", "echo === pc 0x%x\\n" % a, "-ex", "info line *0x%x" % a]
            for mangled in LINES[name]:
                cmds += ["-ex", "echo === name %s\\n" % mangled, "-ex", "info line %s" % mangled]
            gdb = run(["gdb-multiarch", "-nx", "-batch"] + cmds + [elf])
            open("expected/%s.gdb-lines.txt" % name, "w").write(gdb)

    for name, expressions in EXPRESSIONS.items():
        if not chosen(name):
            continue
        cmds = []
        for e in expressions:
            cmds += ["-ex", "echo === print %s\\n" % e, "-ex", "print/d %s" % e]
        for e in WHATIS.get(name, []):
            cmds += ["-ex", "echo === whatis %s\\n" % e, "-ex", "whatis %s" % e]
        # What gdb refuses goes to its error stream: merged, in order with its answers. Its exit status
        # is that of the last command, which may be a refusal.
        gdb = subprocess.run(["gdb-multiarch", "-nx", "-batch"] + cmds + ["bin/%s.elf" % name],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
        open("expected/%s.gdb-exprs.txt" % name, "w").write(gdb.stdout)

    for name in SYMBOLS:
        if not chosen(name):
            continue
        gdb = run(["gdb-multiarch", "-nx", "-batch", "-ex", "info functions", "-ex", "info variables",
                   "bin/%s.elf" % name])
        open("expected/%s.gdb-symbols.txt" % name, "w").write(gdb)


if __name__ == "__main__":
    main()
