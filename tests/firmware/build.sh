#!/usr/bin/env bash
# Builds the test programs into the committed fixtures under bin/ and records the answers of the
# real tools under expected/. Usage: tests/firmware/build.sh [program...]  (default: all of them)
set -euo pipefail

FW_DIR="$(cd "$(dirname "$0")" && pwd)"
cd "$FW_DIR"
BIN=bin
EXP=expected
mkdir -p "$BIN" "$EXP"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

ARM_CC=arm-none-eabi-gcc
ARM_CXX=arm-none-eabi-g++
RV_CC=riscv64-unknown-elf-gcc
RV_CXX=riscv64-unknown-elf-g++
HOST_CC=${HOST_CC:-gcc}
HOST_CXX=${HOST_CXX:-g++}

# Sources are compiled by relative path and the build directory is mapped to ".", so the fixtures
# carry no machine-specific paths: DW_AT_comp_dir is "." and file names are relative to tests/firmware.
COMMON_FLAGS=(-ffreestanding -fno-common -ffp-contract=off -fno-tree-loop-distribute-patterns
  -ffile-prefix-map="$FW_DIR"=. -Wall -Wextra -Wdouble-promotion -Werror
  -Isrc/common)
C_FLAGS=(-std=c11)
CXX_FLAGS=(-std=c++17 -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit)
LINK_FLAGS=(-nostartfiles -nostdlib -Wl,--build-id=none -Wl,--no-warn-rwx-segments)

C_PROGRAM=(src/common/main.c src/common/compute.c src/common/firmware.c src/common/mem.c)
CM_SRC=(src/arm/cortexm.c)
CM_LD=src/arm/cortexm.ld
R5_SRC=(src/arm/cortexr5.S src/arm/cortexr5.c)
R5_LD=src/arm/cortexr5.ld
RV_SRC=(src/riscv/crt0.S src/riscv/riscv.c)
RV_LD=src/riscv/riscv.ld

M4=(-mcpu=cortex-m4 -mthumb -mfpu=fpv4-sp-d16 -mfloat-abi=hard)
M0P=(-mcpu=cortex-m0plus -mthumb -mfloat-abi=soft)
R5BE=(-mcpu=cortex-r5 -marm -mbig-endian -mfpu=vfpv3xd -mfloat-abi=hard)
RV32=(-misa-spec=2.2 -march=rv32imac -mabi=ilp32 -mcmodel=medlow)
RV64=(-misa-spec=2.2 -march=rv64imac -mabi=lp64 -mcmodel=medany)

say() { printf '%s\n' "$*" >&2; }

for t in $ARM_CC $ARM_CXX $RV_CC $RV_CXX arm-none-eabi-objcopy arm-none-eabi-readelf riscv64-unknown-elf-readelf \
  "$HOST_CC" "$HOST_CXX"; do
  if ! command -v "$t" > /dev/null; then
    say "build.sh: $t not found (scripts/install-deps.sh installs the cross tool chains)"
    exit 1
  fi
done

# host_result <name> <sources...>: the checksum the target must store in test_result, from the same
# computation compiled for the host at -O0 and at -O2 (the two must agree).
host_result() {
  local name=$1
  shift
  local tmp=$WORK/host results=() level src obj objs linker
  mkdir -p "$tmp"
  for level in -O0 -O2; do
    objs=()
    linker=$HOST_CC
    for src in "$@"; do
      obj="$tmp/$(basename "$src").o"
      case $src in
        *.cpp) "$HOST_CXX" "${CXX_FLAGS[@]}" $level -ffp-contract=off -Isrc/common -c "$src" -o "$obj"; linker=$HOST_CXX ;;
        *) "$HOST_CC" "${C_FLAGS[@]}" $level -ffp-contract=off -Isrc/common -c "$src" -o "$obj" ;;
      esac
      objs+=("$obj")
    done
    "$linker" -o "$tmp/host" "${objs[@]}"
    results+=("$("$tmp/host")")
  done
  if [ "${results[0]}" != "${results[1]}" ]; then
    say "host checksum differs between -O0 (${results[0]}) and -O2 (${results[1]}) for $name"
    exit 1
  fi
  printf '%s\n' "${results[0]}" > "$EXP/$name.result"
}

build_cm4_o0() {
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O0 -gdwarf-5 -g3 \
    "${C_PROGRAM[@]}" "${CM_SRC[@]}" -T "$CM_LD" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/cm4_o0.elf"
  host_result cm4_o0 src/common/compute.c src/common/host_main.c
}

build_cm4_o2() {
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O2 -gdwarf-5 -g \
    "${C_PROGRAM[@]}" "${CM_SRC[@]}" -T "$CM_LD" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/cm4_o2.elf"
  host_result cm4_o2 src/common/compute.c src/common/host_main.c
}

build_cm0p_dwarf4() {
  $ARM_CC "${M0P[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -Os -gdwarf-4 -g \
    "${C_PROGRAM[@]}" "${CM_SRC[@]}" -T "$CM_LD" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/cm0p_dwarf4.elf"
  host_result cm0p_dwarf4 src/common/compute.c src/common/host_main.c
}

build_cm4_cpp() {
  local tmp=$WORK/cm4_cpp
  mkdir -p "$tmp"
  # The C part goes through the C compiler, as in a mixed-language firmware project.
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -gdwarf-5 -g -c src/common/compute.c -o "$tmp/compute.o"
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -gdwarf-5 -g -c src/common/firmware.c -o "$tmp/firmware.o"
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -gdwarf-5 -g -c src/common/mem.c -o "$tmp/mem.o"
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -gdwarf-5 -g -c "${CM_SRC[0]}" -o "$tmp/cortexm.o"
  $ARM_CXX "${M4[@]}" "${COMMON_FLAGS[@]}" "${CXX_FLAGS[@]}" -O1 -gdwarf-5 -g \
    src/cpp/main.cpp src/cpp/app.cpp src/cpp/cxx_support.cpp "$tmp"/*.o \
    -T "$CM_LD" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/cm4_cpp.elf"
  host_result cm4_cpp src/common/compute.c src/cpp/app.cpp src/cpp/host_main.cpp
}

build_cr5_be() {
  $ARM_CC "${R5BE[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -gdwarf-3 -g \
    "${C_PROGRAM[@]}" "${R5_SRC[@]}" -T "$R5_LD" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/cr5_be.elf"
  host_result cr5_be src/common/compute.c src/common/host_main.c
}

build_rv32imac() {
  $RV_CC "${RV32[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O0 -gdwarf-5 -g3 \
    "${C_PROGRAM[@]}" "${RV_SRC[@]}" -T "$RV_LD" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/rv32imac.elf"
  host_result rv32imac src/common/compute.c src/common/host_main.c
}

build_rv64() {
  $RV_CC "${RV64[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -gdwarf-4 -g \
    "${C_PROGRAM[@]}" "${RV_SRC[@]}" -T "$RV_LD" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/rv64.elf"
  host_result rv64 src/common/compute.c src/common/host_main.c
}

# Every RV32IMAC (and RV64IMAC) encoding in one listing, for checking instruction decoding against the
# GNU disassembler; linked, never run.
build_rv32imac_isa() {
  $RV_CC "${RV32[@]}" "${COMMON_FLAGS[@]}" -g src/riscv/isa.S -T "$RV_LD" "${LINK_FLAGS[@]}" -o "$BIN/rv32imac_isa.elf"
}

build_rv64imac_isa() {
  $RV_CC "${RV64[@]}" "${COMMON_FLAGS[@]}" -g src/riscv/isa.S -T "$RV_LD" "${LINK_FLAGS[@]}" -o "$BIN/rv64imac_isa.elf"
}

# The call-graph program: gcc's own stack-usage (.su) and call-graph (.ci) files of its unit are the
# expected answers of the static call-graph analysis. No inlining and no sibling calls, so every call
# in the source is a call instruction in the code.
build_cm4_callgraph() {
  local tmp=$WORK/cm4_callgraph
  mkdir -p "$tmp"
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -fno-inline -fno-optimize-sibling-calls -fno-ipa-icf \
    -gdwarf-5 -g -fstack-usage -fcallgraph-info=su -c src/callgraph/callgraph.c -o "$tmp/callgraph.o"
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -gdwarf-5 -g \
    "$tmp/callgraph.o" src/common/firmware.c src/common/mem.c "${CM_SRC[@]}" -T "$CM_LD" "${LINK_FLAGS[@]}" -lgcc \
    -o "$BIN/cm4_callgraph.elf"
  cp "$tmp/callgraph.su" "$EXP/cm4_callgraph.su"
  cp "$tmp/callgraph.ci" "$EXP/cm4_callgraph.ci"
}

# Two static functions of one name in different files: one kept out of line, the other only inlined.
build_cm4_twostatic() {
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O2 -gdwarf-5 -g \
    src/twostatic/first.c src/twostatic/second.c src/twostatic/main.c src/common/firmware.c src/common/mem.c \
    "${CM_SRC[@]}" -T "$CM_LD" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/cm4_twostatic.elf"
}

# The quick-find popup's names: four functions that contain "init" in different ways, and an assembly
# function without line information (its unit is assembled without -g).
build_cm4_quickfind() {
  $ARM_CC "${M4[@]}" -c -o "$BIN/.quickfind_nolines.o" src/quickfind/nolines.S
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -gdwarf-5 -g \
    src/quickfind/quickfind.c "$BIN/.quickfind_nolines.o" src/common/firmware.c src/common/mem.c \
    "${CM_SRC[@]}" -T "$CM_LD" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/cm4_quickfind.elf"
  rm -f "$BIN/.quickfind_nolines.o"
}

# The exception-model program (Cortex-M4 and M33) and the RV32 trap-model program, each also linked for
# the QEMU board that gives their expected output (qemu_expected.py): same code, other addresses.
EXC_SRC=(src/excmodel/excmodel.c src/excmodel/it_blocks.S src/common/firmware.c)
M33=(-mcpu=cortex-m33 -mthumb -mfpu=fpv5-sp-d16 -mfloat-abi=hard)
build_cm4_excmodel() {
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -gdwarf-5 -g \
    "${EXC_SRC[@]}" -Lsrc/excmodel -T src/excmodel/cortexm.ld "${LINK_FLAGS[@]}" -o "$BIN/cm4_excmodel.elf"
}

build_cm33_excmodel() {
  local ld
  for ld in cortexm an505; do
    local out=$BIN/cm33_excmodel.elf
    if [ $ld = an505 ]; then out=$BIN/cm33_excmodel_an505.elf; fi
    $ARM_CC "${M33[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -gdwarf-5 -g \
      "${EXC_SRC[@]}" -Lsrc/excmodel -T src/excmodel/$ld.ld "${LINK_FLAGS[@]}" -o "$out"
  done
}

build_rv32_trapmodel() {
  local ld
  for ld in sim virt; do
    local out=$BIN/rv32_trapmodel.elf
    if [ $ld = virt ]; then out=$BIN/rv32_trapmodel_virt.elf; fi
    $RV_CC "${RV32[@]}" "${COMMON_FLAGS[@]}" -std=gnu11 -O1 -gdwarf-5 -g \
      src/rvtrap/start.S src/rvtrap/rv32_trapmodel.c src/common/firmware.c -Lsrc/rvtrap -T src/rvtrap/$ld.ld \
      "${LINK_FLAGS[@]}" -o "$out"
  done
  riscv64-unknown-elf-nm -n -S "$BIN/rv32_trapmodel.elf" > "$EXP/rv32_trapmodel.nm.txt"
}

# The fault and floating-point-context program (Cortex-M4 and M33) and the RV32 counter program, each also
# linked for the QEMU board that gives their expected output (qemu_expected.py).
FPF_SRC=(src/fpfault/fpfault.c src/common/firmware.c)
build_cm4_fpfault() {
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -gdwarf-5 -g \
    "${FPF_SRC[@]}" -Lsrc/excmodel -T src/excmodel/cortexm.ld "${LINK_FLAGS[@]}" -o "$BIN/cm4_fpfault.elf"
}

build_cm33_fpfault() {
  local ld
  for ld in cortexm an505; do
    local out=$BIN/cm33_fpfault.elf
    if [ $ld = an505 ]; then out=$BIN/cm33_fpfault_an505.elf; fi
    $ARM_CC "${M33[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -gdwarf-5 -g \
      "${FPF_SRC[@]}" -Lsrc/excmodel -T src/excmodel/$ld.ld "${LINK_FLAGS[@]}" -o "$out"
  done
}

build_rv32_counters() {
  local ld
  for ld in sim virt; do
    local out=$BIN/rv32_counters.elf
    if [ $ld = virt ]; then out=$BIN/rv32_counters_virt.elf; fi
    $RV_CC "${RV32[@]}" "${COMMON_FLAGS[@]}" -std=gnu11 -O1 -gdwarf-5 -g \
      src/rvtrap/start.S src/rvtrap/rv32_counters.c src/common/firmware.c -Lsrc/rvtrap -T src/rvtrap/$ld.ld \
      "${LINK_FLAGS[@]}" -o "$out"
  done
}

# The call-level program: mutual recursion, a SysTick interrupt in the middle and a tail call (sibling
# calls on). The trace analysis tests walk its traced run.
build_cm4_calllevels() {
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -foptimize-sibling-calls -fno-inline -gdwarf-5 -g \
    src/calllevels/calllevels.c src/common/firmware.c src/common/mem.c "${CM_SRC[@]}" -T "$CM_LD" "${LINK_FLAGS[@]}" \
    -lgcc -o "$BIN/cm4_calllevels.elf"
}

# The call-depth program (src/callstress): deep and mutual recursion, tail calls, setjmp/longjmp, traps and
# three nested handlers making semihosting calls, on the Cortex-M4 (runs unchanged on QEMU mps2-an386) and on
# RV32 (linked for QEMU virt). tests/core/calllevels/qemu_depths.py records its run on QEMU.
build_cm4_callstress() {
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -foptimize-sibling-calls -fno-inline -gdwarf-5 -g \
    src/callstress/callstress.c src/callstress/cm4.c src/callstress/cm4_jump.S -T "$CM_LD" "${LINK_FLAGS[@]}" \
    -lgcc -o "$BIN/cm4_callstress.elf"
}

build_rv32_callstress() {
  $RV_CC "${RV32[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -foptimize-sibling-calls -fno-inline -gdwarf-5 -g \
    src/callstress/callstress.c src/callstress/rv32.c src/callstress/rv32.S -T src/callstress/rv32_virt.ld \
    "${LINK_FLAGS[@]}" -lgcc -o "$BIN/rv32_callstress_virt.elf"
}

# Two always-inline functions expanded 256 and 257 times: source lines with that many breakable
# addresses for the breakpoint window's limit; linked, never run.
build_cm4_manybp() {
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O0 -gdwarf-5 -g \
    src/manybp/manybp.c src/common/firmware.c src/common/mem.c "${CM_SRC[@]}" -T "$CM_LD" "${LINK_FLAGS[@]}" \
    -lgcc -o "$BIN/cm4_manybp.elf"
  arm-none-eabi-readelf --debug-dump=decodedline "$BIN/cm4_manybp.elf" > "$EXP/cm4_manybp.decodedline.txt" 2>&1
  arm-none-eabi-nm -n -S "$BIN/cm4_manybp.elf" > "$EXP/cm4_manybp.nm.txt"
}

# A program and its rebuild after an edit (two lines inserted above the breakpoint lines, one line
# changed), both compiled as src/rebuild/rebuild.c so that reopening the rebuilt file reads as reopening
# the same program; run on the board.
build_cm4_rebuild() {
  local v1=$WORK/v1
  mkdir -p "$v1/src/rebuild"
  cp src/rebuild/rebuild_v1.c "$v1/src/rebuild/rebuild.c"
  (cd "$v1" && $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" -ffile-prefix-map="$v1"=. -I"$FW_DIR/src/common" \
    "${C_FLAGS[@]}" -O0 -gdwarf-5 -g -c src/rebuild/rebuild.c -o rebuild.o)
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O0 -gdwarf-5 -g \
    "$v1/rebuild.o" src/common/firmware.c src/common/mem.c "${CM_SRC[@]}" -T "$CM_LD" "${LINK_FLAGS[@]}" \
    -lgcc -o "$BIN/cm4_rebuild_v1.elf"
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O0 -gdwarf-5 -g \
    src/rebuild/rebuild.c src/common/firmware.c src/common/mem.c "${CM_SRC[@]}" -T "$CM_LD" "${LINK_FLAGS[@]}" \
    -lgcc -o "$BIN/cm4_rebuild.elf"
  for v in cm4_rebuild_v1 cm4_rebuild; do
    arm-none-eabi-readelf --debug-dump=decodedline "$BIN/$v.elf" > "$EXP/$v.decodedline.txt" 2>&1
    arm-none-eabi-nm -n -S "$BIN/$v.elf" > "$EXP/$v.nm.txt"
  done
}

# Names and value texts for the expression tests: macro chains and loops, one name in nested scopes,
# function pointers and character data; linked, never run.
build_cm4_exprtext() {
  local tmp=$WORK/cm4_exprtext
  mkdir -p "$tmp"
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O0 -g -c src/common/firmware.c -o "$tmp/firmware.o"
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O0 -g -c src/common/mem.c -o "$tmp/mem.o"
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O0 -g -c "${CM_SRC[0]}" -o "$tmp/cortexm.o"
  $ARM_CXX "${M4[@]}" "${COMMON_FLAGS[@]}" "${CXX_FLAGS[@]}" -O0 -gdwarf-5 -g3 src/exprtext/exprtext.cpp "$tmp"/*.o \
    -T "$CM_LD" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/cm4_exprtext.elf"
  arm-none-eabi-nm -n -S -C "$BIN/cm4_exprtext.elf" > "$EXP/cm4_exprtext.nm.txt"
}

# A C++ method at -O0 for the expression tests: this on the stack, members of the class and its base.
build_cm4_method() {
  local tmp=$WORK/cm4_method
  mkdir -p "$tmp"
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O0 -gdwarf-5 -g -c src/common/firmware.c -o "$tmp/firmware.o"
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O0 -gdwarf-5 -g -c src/common/mem.c -o "$tmp/mem.o"
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O0 -gdwarf-5 -g -c "${CM_SRC[0]}" -o "$tmp/cortexm.o"
  $ARM_CXX "${M4[@]}" "${COMMON_FLAGS[@]}" "${CXX_FLAGS[@]}" -O0 -gdwarf-5 -g src/method/method.cpp "$tmp"/*.o \
    -T "$CM_LD" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/cm4_method.elf"
}

# The demo firmware: never ends; its KVX module shares the control-block layout with the probe library.
DEMO_SRC=(src/demo.c src/kvx.c src/common/firmware.c src/common/mem.c)
build_demo_cm4() {
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -I../../platform/quorix -O0 -gdwarf-5 -g3 \
    "${DEMO_SRC[@]}" "${CM_SRC[@]}" -T "$CM_LD" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/demo_cm4.elf"
}

build_demo_rv32() {
  $RV_CC "${RV32[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -I../../platform/quorix -O0 -gdwarf-5 -g3 \
    src/demo_rv32.c src/kvx.c src/common/firmware.c src/common/mem.c "${RV_SRC[@]}" -T "$RV_LD" \
    "${LINK_FLAGS[@]}" -lgcc -o "$BIN/demo_rv32.elf"
}

# Code copied to RAM by the start-up and run there; the program file does not hold it as the target runs it.
build_cm4_ramcode() {
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -gdwarf-5 -g -mlong-calls \
    src/ramcode/ramcode.c -T src/ramcode/ramcode.ld "${LINK_FLAGS[@]}" -o "$BIN/cm4_ramcode.elf"
  arm-none-eabi-readelf -S -W "$BIN/cm4_ramcode.elf" > "$EXP/cm4_ramcode.readelf-S.txt"
  arm-none-eabi-readelf -l -W "$BIN/cm4_ramcode.elf" > "$EXP/cm4_ramcode.readelf-l.txt"
  arm-none-eabi-nm -n -S "$BIN/cm4_ramcode.elf" > "$EXP/cm4_ramcode.nm.txt"
  arm-none-eabi-objdump -d "$BIN/cm4_ramcode.elf" > "$EXP/cm4_ramcode.objdump-d.txt"
}

# The assembler-source export fixture: TBB and TBH tables, a soft-float double constant (ADR + LDRD), a
# unit built with -mslow-flash-data (movw/movt), a register-indexed PC table in assembler, a static init in
# two units and a third in a unit without file symbol, data objects with gaps and a .vectors section;
# readelf, nm and objdump answers; never run.
build_cm4_dasm() {
  local objs=()
  $ARM_CC -mcpu=cortex-m4 -mthumb -g -c src/dasm/start.S -o "$WORK/dasm_start.o"
  $ARM_CC -mcpu=cortex-m4 -mthumb -mfloat-abi=soft "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O2 -gdwarf-5 -g \
    -c src/dasm/unit_a.c -o "$WORK/dasm_a.o"
  $ARM_CC -mcpu=cortex-m4 -mthumb -mfloat-abi=soft "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O2 -gdwarf-5 -g \
    -mslow-flash-data -c src/dasm/unit_b.c -o "$WORK/dasm_b.o"
  objs=("$WORK/dasm_start.o" "$WORK/dasm_a.o" "$WORK/dasm_b.o")
  $ARM_CC -mcpu=cortex-m4 -mthumb -mfloat-abi=soft "${objs[@]}" -T src/dasm/dasm.ld "${LINK_FLAGS[@]}" -lgcc \
    -o "$BIN/cm4_dasm.elf"
  # The assembler unit loses its file symbol: its init is then told apart by section index alone.
  arm-none-eabi-objcopy --strip-symbol=dasm_start.o "$BIN/cm4_dasm.elf"
  arm-none-eabi-readelf -S -W "$BIN/cm4_dasm.elf" > "$EXP/cm4_dasm.readelf-S.txt"
  arm-none-eabi-nm -n -S "$BIN/cm4_dasm.elf" > "$EXP/cm4_dasm.nm.txt"
  arm-none-eabi-objdump -d "$BIN/cm4_dasm.elf" > "$EXP/cm4_dasm.objdump-d.txt"
}

# Assembler-source export at -O2 in C++ (src/asmexport): vtables, string and function-pointer tables beside
# numbers that fall inside the code, float and double literals, TBB/TBH switches, a static constructor
# (.init_array) and .bss. Once with g++ and once with clang (its code takes addresses with movw/movt); both
# runnable on QEMU mps2-an386; never run by the tests, which reassemble their exports.
build_cm4_asmexport() {
  local cc
  for cc in gcc clang; do
    local out=$BIN/cm4_asmexport.elf unit=$WORK/asmexport_$cc.o
    if [ $cc = gcc ]; then
      $ARM_CXX "${M4[@]}" "${COMMON_FLAGS[@]}" "${CXX_FLAGS[@]}" -O2 -gdwarf-5 -g -c src/asmexport/main.cpp -o "$unit"
    else
      out=$BIN/cm4_asmexport_clang.elf
      clang++ --target=armv7em-none-eabi -mcpu=cortex-m4 -mthumb -mfpu=fpv4-sp-d16 -mfloat-abi=hard -fshort-enums \
        "${COMMON_FLAGS[@]/-fno-tree-loop-distribute-patterns/-fno-builtin}" "${CXX_FLAGS[@]}" -O2 -gdwarf-5 -g -c src/asmexport/main.cpp -o "$unit"
    fi
    $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O2 -gdwarf-5 -g "$unit" src/common/firmware.c \
      src/common/mem.c "${CM_SRC[@]}" -T "$CM_LD" "${LINK_FLAGS[@]}" -lgcc -o "$out"
  done
}

# The call-stack program: no inlining and no sibling calls, so every call in the source is a frame; the
# assembly thunk is assembled without debug information and without call-frame information.
# Functions ending in no-operation instructions (before a literal pool, 2- and 4-byte NOPs) and one with a
# NOP between real instructions; nm -S and objdump -d answers for the trailing-NOP oracle; never run.
build_cm4_nops() {
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -gdwarf-5 -g \
    src/nops/nops.c src/common/firmware.c src/common/mem.c "${CM_SRC[@]}" -T "$CM_LD" "${LINK_FLAGS[@]}" \
    -lgcc -o "$BIN/cm4_nops.elf"
  arm-none-eabi-nm -n -S "$BIN/cm4_nops.elf" > "$EXP/cm4_nops.nm.txt"
  arm-none-eabi-objdump -d "$BIN/cm4_nops.elf" > "$EXP/cm4_nops.objdump-d.txt"
}

build_cm4_unwind() {
  local tmp=$WORK/cm4_unwind
  mkdir -p "$tmp"
  $ARM_CC "${M4[@]}" -c src/unwind/unwind_thunk.S -o "$tmp/unwind_thunk.o"
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -fno-inline -fno-optimize-sibling-calls \
    -fno-ipa-icf -gdwarf-5 -g src/unwind/unwind.c "$tmp/unwind_thunk.o" src/common/firmware.c src/common/mem.c \
    "${CM_SRC[@]}" -T "$CM_LD" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/cm4_unwind.elf"
  arm-none-eabi-nm -n -S "$BIN/cm4_unwind.elf" > "$EXP/cm4_unwind.nm.txt"
  arm-none-eabi-objdump -d "$BIN/cm4_unwind.elf" > "$EXP/cm4_unwind.objdump-d.txt"
}

# The process-stack program: a thread on PSP and an exception handler on MSP, for a backtrace that
# changes stacks (tests/core/expected/make_backtraces.py records gdb's frames on QEMU).
build_cm4_psp() {
  local tmp=$WORK/cm4_psp
  mkdir -p "$tmp"
  $ARM_CC "${M4[@]}" -c src/psp/psp_start.S -o "$tmp/psp_start.o"
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -fno-inline -fno-optimize-sibling-calls \
    -fno-ipa-icf -gdwarf-5 -g src/psp/psp.c "$tmp/psp_start.o" src/common/firmware.c src/common/mem.c \
    "${CM_SRC[@]}" -T "$CM_LD" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/cm4_psp.elf"
  arm-none-eabi-nm -n -S "$BIN/cm4_psp.elf" > "$EXP/cm4_psp.nm.txt"
}

# The tiny RTOS program: four tasks on their own process stacks under a PendSV context switch, blocked in
# delays and a queue wait (the RTOS-awareness tests; tests/plugins/expected/make_tinyrtos.py records gdb's
# task list and each task's frames on QEMU). Soft float, so that every exception frame is the basic one.
build_cm4_tinyrtos() {
  local tmp=$WORK/cm4_tinyrtos
  mkdir -p "$tmp"
  local soft=(-mcpu=cortex-m4 -mthumb -mfloat-abi=soft)
  $ARM_CC "${soft[@]}" -g -c src/tinyrtos/tinyrtos_switch.S -o "$tmp/tinyrtos_switch.o"
  $ARM_CC "${soft[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -Isrc/tinyrtos -O1 -fno-inline \
    -fno-optimize-sibling-calls -fno-ipa-icf -gdwarf-5 -g src/tinyrtos/main.c src/tinyrtos/tinyrtos.c \
    "$tmp/tinyrtos_switch.o" src/common/firmware.c src/common/mem.c "${CM_SRC[@]}" -T "$CM_LD" \
    "${LINK_FLAGS[@]}" -lgcc -o "$BIN/cm4_tinyrtos.elf"
  arm-none-eabi-nm -n -S "$BIN/cm4_tinyrtos.elf" > "$EXP/cm4_tinyrtos.nm.txt"
}

# Two tasks of the tiny kernel that take turns, each yielding from a call chain of its own depth (the
# timeline's call levels split at every context switch). nm locates the context switch.
build_cm4_twotasks() {
  local tmp=$WORK/cm4_twotasks
  mkdir -p "$tmp"
  local soft=(-mcpu=cortex-m4 -mthumb -mfloat-abi=soft)
  $ARM_CC "${soft[@]}" -g -c src/tinyrtos/tinyrtos_switch.S -o "$tmp/tinyrtos_switch.o"
  $ARM_CC "${soft[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -Isrc/tinyrtos -O1 -fno-inline \
    -fno-optimize-sibling-calls -fno-ipa-icf -gdwarf-5 -g src/tinyrtos/two_tasks.c src/tinyrtos/tinyrtos.c \
    "$tmp/tinyrtos_switch.o" src/common/firmware.c src/common/mem.c "${CM_SRC[@]}" -T "$CM_LD" \
    "${LINK_FLAGS[@]}" -lgcc -o "$BIN/cm4_twotasks.elf"
  arm-none-eabi-nm -n -S "$BIN/cm4_twotasks.elf" > "$EXP/cm4_twotasks.nm.txt"
}

# The probe-feature program: data breakpoints, tracepoints, sampling, ITM output and KVX (no interrupts, so
# every run from reset is the same). nm and objdump answers locate its globals and its stores.
build_stream_cm4() {
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -I../../platform/quorix -O1 -gdwarf-5 -g \
    src/stream.c src/kvx.c src/common/firmware.c src/common/mem.c "${CM_SRC[@]}" -T "$CM_LD" "${LINK_FLAGS[@]}" \
    -lgcc -o "$BIN/stream_cm4.elf"
  arm-none-eabi-nm -n -S "$BIN/stream_cm4.elf" > "$EXP/stream_cm4.nm.txt"
  arm-none-eabi-objdump -d "$BIN/stream_cm4.elf" > "$EXP/stream_cm4.objdump-d.txt"
}

# The step-shape program (a C and a C++ unit) at three optimisation levels on both cores: lines that are a
# whole loop, a variadic function, calls in the middle of a line, a function template called through
# lambdas and the inlined member functions of a class template. gdb's stops on qemu are the expected
# answers of the stepping tests (tests/target/expected/make_step_stops.py).
steps_program() {
  local name=$1 cc=$2 cxx=$3 level=$4
  shift 4
  local tmp=$WORK/$name arch=("$@")
  mkdir -p "$tmp"
  local start=("${CM_SRC[@]}") ld=$CM_LD
  if [ "$cc" = "$RV_CC" ]; then start=("${RV_SRC[@]}"); ld=$RV_LD; fi
  local src
  # The C units (start-up included) go through the C compiler, the C++ unit through the C++ one.
  for src in src/stepshapes/shapes.c src/common/firmware.c src/common/mem.c "${start[@]}"; do
    $cc "${arch[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" "$level" -gdwarf-5 -g -c "$src" \
      -o "$tmp/$(basename "$src").o"
  done
  $cxx "${arch[@]}" "${COMMON_FLAGS[@]}" "${CXX_FLAGS[@]}" "$level" -gdwarf-5 -g -Isrc/stepshapes \
    src/stepshapes/shapes.cpp "$tmp"/*.o -T "$ld" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/$name.elf"
}
build_cm4_steps_o0() { steps_program cm4_steps_o0 $ARM_CC $ARM_CXX -O0 "${M4[@]}"; }
build_cm4_steps_o1() { steps_program cm4_steps_o1 $ARM_CC $ARM_CXX -O1 "${M4[@]}"; }
build_cm4_steps_o2() { steps_program cm4_steps_o2 $ARM_CC $ARM_CXX -O2 "${M4[@]}"; }
build_rv32_steps_o0() { steps_program rv32_steps_o0 $RV_CC $RV_CXX -O0 "${RV32[@]}"; }
build_rv32_steps_o1() { steps_program rv32_steps_o1 $RV_CC $RV_CXX -O1 "${RV32[@]}"; }
build_rv32_steps_o2() { steps_program rv32_steps_o2 $RV_CC $RV_CXX -O2 "${RV32[@]}"; }

# The frame-shape program (a C and a C++ unit) at two optimisation levels on both cores: recursion, a call
# on a line that loops, doubles through va_arg, a float widened by libgcc, values kept only as conversions
# or constant pieces, a function that starts with an inlined call and a jump-table switch. gdb's stops,
# frames' CFAs and values on qemu are the expected answers of the stepping tests.
frames_program() {
  local name=$1 cc=$2 cxx=$3 level=$4
  shift 4
  local tmp=$WORK/$name arch=("$@")
  mkdir -p "$tmp"
  local start=("${CM_SRC[@]}") ld=$CM_LD
  if [ "$cc" = "$RV_CC" ]; then start=("${RV_SRC[@]}"); ld=$RV_LD; fi
  local src
  for src in src/stepframes/frames.c src/common/firmware.c src/common/mem.c "${start[@]}"; do
    $cc "${arch[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -Wno-double-promotion "$level" -gdwarf-5 -g -c "$src" \
      -o "$tmp/$(basename "$src").o"
  done
  $cxx "${arch[@]}" "${COMMON_FLAGS[@]}" "${CXX_FLAGS[@]}" -Wno-double-promotion "$level" -gdwarf-5 -g \
    -Isrc/stepframes src/stepframes/frames.cpp "$tmp"/*.o -T "$ld" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/$name.elf"
}
build_cm4_frames_o0() { frames_program cm4_frames_o0 $ARM_CC $ARM_CXX -O0 "${M4[@]}"; }
build_cm4_frames_o2() { frames_program cm4_frames_o2 $ARM_CC $ARM_CXX -O2 "${M4[@]}"; }
build_rv32_frames_o0() { frames_program rv32_frames_o0 $RV_CC $RV_CXX -O0 "${RV32[@]}"; }
build_rv32_frames_o2() { frames_program rv32_frames_o2 $RV_CC $RV_CXX -O2 "${RV32[@]}"; }

# The optimised-step program (C, C++ and an assembler unit without unwinding information or lines) at the
# levels users build with: a variadic function whose one line loops until it returns, a one-line loop that
# calls, a tail call, a union in a register, entry values, doubles through libgcc, a class with virtual
# functions, a trap. gdb's stops, frames' CFAs and values on qemu are the expected answers of the tests.
opt_program() {
  local name=$1 cc=$2 cxx=$3 level=$4
  shift 4
  local tmp=$WORK/$name arch=("$@")
  mkdir -p "$tmp"
  local start=("${CM_SRC[@]}") ld=$CM_LD asm=src/stepopt/nocfi_arm.S
  if [ "$cc" = "$RV_CC" ]; then start=("${RV_SRC[@]}"); ld=$RV_LD; asm=src/stepopt/nocfi_rv32.S; fi
  local src
  for src in src/stepopt/opt.c src/common/firmware.c src/common/mem.c "${start[@]}"; do
    $cc "${arch[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -Wno-double-promotion "$level" -gdwarf-5 -g -c "$src" \
      -o "$tmp/$(basename "$src").o"
  done
  $cc "${arch[@]}" -c "$asm" -o "$tmp/nocfi.o"
  $cxx "${arch[@]}" "${COMMON_FLAGS[@]}" "${CXX_FLAGS[@]}" -Wno-double-promotion "$level" -gdwarf-5 -g \
    -Isrc/stepopt src/stepopt/opt.cpp "$tmp"/*.o -T "$ld" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/$name.elf"
}
build_cm4_opt_o0() { opt_program cm4_opt_o0 $ARM_CC $ARM_CXX -O0 "${M4[@]}"; }
build_cm4_opt_o2() { opt_program cm4_opt_o2 $ARM_CC $ARM_CXX -O2 "${M4[@]}"; }
build_cm4_opt_os() { opt_program cm4_opt_os $ARM_CC $ARM_CXX -Os "${M4[@]}"; }
build_rv32_opt_o0() { opt_program rv32_opt_o0 $RV_CC $RV_CXX -O0 "${RV32[@]}"; }
build_rv32_opt_o2() { opt_program rv32_opt_o2 $RV_CC $RV_CXX -O2 "${RV32[@]}"; }

# The scheduler program (C++ tasks, SysTick and PendSV, the context switch in assembler with call-frame
# information and lines) with clang at the levels users build with (gcc through the same function); never
# exits, no semihosting.
# gdb's stops on qemu are the expected answers of the stepping tests.
sched_program() {
  local name=$1 cc=$2 level=$3
  local tmp=$WORK/$name
  mkdir -p "$tmp"
  $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O1 -gdwarf-5 -g -c src/stepsched/start.c -o "$tmp/start.o"
  $ARM_CC "${M4[@]}" -Wa,--debug-prefix-map="$FW_DIR"=. -g -c src/stepsched/switch.S -o "$tmp/switch.o"
  if [ "$cc" = clang ]; then
    clang++ --target=thumbv7em-none-eabi -mcpu=cortex-m4 -mthumb -mfpu=fpv4-sp-d16 -mfloat-abi=hard -fshort-enums \
      "${COMMON_FLAGS[@]/-fno-tree-loop-distribute-patterns/-fno-builtin}" "${CXX_FLAGS[@]}" "$level" -gdwarf-5 -g \
      -c src/stepsched/sched.cpp -o "$tmp/sched.o"
  else
    $ARM_CXX "${M4[@]}" "${COMMON_FLAGS[@]}" "${CXX_FLAGS[@]}" "$level" -gdwarf-5 -g -c src/stepsched/sched.cpp \
      -o "$tmp/sched.o"
  fi
  $ARM_CXX "${M4[@]}" "$tmp"/*.o -T "$CM_LD" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/$name.elf"
}
build_cm4_sched_clang_o2() { sched_program cm4_sched_clang_o2 clang -O2; }
build_cm4_sched_clang_os() { sched_program cm4_sched_clang_os clang -Os; }
build_cm4_sched_gcc_o1() { sched_program cm4_sched_gcc_o1 gcc -O1; }
build_cm4_sched_gcc_og() { sched_program cm4_sched_gcc_og gcc -Og; }

# The loop program (loops whose exit test is below their body, returns into moved code, a trap three calls
# deep) on both cores; never exits, no semihosting. gdb's stops on qemu are the expected answers of the
# stepping tests.
loop_program() {
  local name=$1 cc=$2 level=$3
  shift 3
  local tmp=$WORK/$name arch=("$@")
  mkdir -p "$tmp"
  local start=("${CM_SRC[@]}") ld=$CM_LD
  if [ "$cc" = "$RV_CC" ]; then start=("${RV_SRC[@]}"); ld=$RV_LD; fi
  local src
  for src in src/steploop/loop.c src/common/firmware.c src/common/mem.c "${start[@]}"; do
    $cc "${arch[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" "$level" -gdwarf-5 -g -c "$src" -o "$tmp/$(basename "$src").o"
  done
  $cc "${arch[@]}" "$tmp"/*.o -T "$ld" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/$name.elf"
}
build_cm4_loop_os() { loop_program cm4_loop_os $ARM_CC -Os "${M4[@]}"; }
build_rv32_loop_o2() { loop_program rv32_loop_o2 $RV_CC -O2 "${RV32[@]}"; }
build_rv32_loop_os() { loop_program rv32_loop_os $RV_CC -Os "${RV32[@]}"; }
# The second loop program (loops with two exit tests, counting down, walking a list) at RV32 -Os.
build_rv32_loop2_os() {
  local tmp=$WORK/rv32_loop2_os src
  mkdir -p "$tmp"
  for src in src/steploop2/loop2.c src/common/firmware.c src/common/mem.c "${RV_SRC[@]}"; do
    $RV_CC "${RV32[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -Os -gdwarf-5 -g -c "$src" -o "$tmp/$(basename "$src").o"
  done
  $RV_CC "${RV32[@]}" "$tmp"/*.o -T "$RV_LD" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/rv32_loop2_os.elf"
}

# The split-block program (a loop counter in a register whose lexical block has several address ranges):
# gcc -Og and -Os; gdb's "info scope" at each statement address is the expected answer of the locals tests.
blocks_program() {
  local name=$1 level=$2
  local tmp=$WORK/$name
  mkdir -p "$tmp"
  local src
  for src in src/splitblock/blocks.c src/common/firmware.c src/common/mem.c "${CM_SRC[@]}"; do
    $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" "$level" -gdwarf-5 -g -c "$src" -o "$tmp/$(basename "$src").o"
  done
  $ARM_CC "${M4[@]}" "$tmp"/*.o -T "$CM_LD" "${LINK_FLAGS[@]}" -lgcc -o "$BIN/$name.elf"
}
build_cm4_blocks_og() { blocks_program cm4_blocks_og -Og; }
build_cm4_blocks_os() { blocks_program cm4_blocks_os -Os; }

# The computed-location program (one C unit) as users build it: gcc -O3, gcc -O2 -g3, clang -O2 and gcc -O0
# (where the lengths of a variable-length array are expressions). gdb's values of every local at its stops on
# qemu are the expected answers of the stepping tests.
locs_program() {
  local name=$1 cc=$2 level=$3 debug=$4
  local tmp=$WORK/$name
  mkdir -p "$tmp"
  local src
  for src in src/common/firmware.c src/common/mem.c "${CM_SRC[@]}"; do
    $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" -O2 -gdwarf-5 -g -c "$src" -o "$tmp/$(basename "$src").o"
  done
  if [ "$cc" = clang ]; then
    clang --target=armv7em-none-eabi "${M4[@]}" -fshort-enums \
      "${COMMON_FLAGS[@]/-fno-tree-loop-distribute-patterns/-fno-builtin}" "${C_FLAGS[@]}" "$level" -gdwarf-5 \
      "$debug" -c src/locexpr/locs.c -o "$tmp/locs.o"
  else
    $ARM_CC "${M4[@]}" "${COMMON_FLAGS[@]}" "${C_FLAGS[@]}" "$level" -gdwarf-5 "$debug" -c src/locexpr/locs.c \
      -o "$tmp/locs.o"
  fi
  # clang marks its unit's stack non-executable, the others leave it unsaid
  $ARM_CC "${M4[@]}" "$tmp"/*.o -T "$CM_LD" "${LINK_FLAGS[@]}" -Wl,--no-warn-execstack -lgcc -o "$BIN/$name.elf"
}
build_cm4_locs_o3() { locs_program cm4_locs_o3 gcc -O3 -g; }
build_cm4_locs_o2g3() { locs_program cm4_locs_o2g3 gcc -O2 -g3; }
build_cm4_locs_clang() { locs_program cm4_locs_clang clang -O2 -g; }
build_cm4_locs_o0() { locs_program cm4_locs_o0 gcc -O0 -g; }

# Image formats of cm4_o0 (flash at 0): the S-record flavour follows the highest address, so the S2
# file is moved to 0x00800000 and the S3 file is forced; the second HEX file sits at 0x08000000 so
# it needs extended linear address records.
build_images() {
  local elf=$BIN/cm4_o0.elf
  arm-none-eabi-objcopy -O ihex "$elf" "$BIN/cm4_o0.hex"
  arm-none-eabi-objcopy -O ihex --change-addresses 0x08000000 "$elf" "$BIN/cm4_o0_0x08000000.hex"
  arm-none-eabi-objcopy -O srec "$elf" "$BIN/cm4_o0.s19"
  arm-none-eabi-objcopy -O srec --change-addresses 0x00800000 "$elf" "$BIN/cm4_o0.s28"
  arm-none-eabi-objcopy -O srec --srec-forceS3 --srec-len=32 "$elf" "$BIN/cm4_o0.s37"
  arm-none-eabi-objcopy -O binary "$elf" "$BIN/cm4_o0.bin"
}

# The answers of the real tools, beside the fixtures (run from tests/firmware, so paths are relative).
capture() {
  local name=$1 prefix=$2
  local elf=$BIN/$name.elf out=$EXP/$name
  "${prefix}readelf" -h "$elf" > "$out.readelf-h.txt"
  "${prefix}readelf" -S -W "$elf" > "$out.readelf-S.txt"
  "${prefix}readelf" -l -W "$elf" > "$out.readelf-l.txt"
  "${prefix}readelf" -s -W "$elf" > "$out.readelf-s.txt"
  "${prefix}nm" -n -S "$elf" > "$out.nm.txt"
  "${prefix}objdump" -d "$elf" > "$out.objdump-d.txt"
  # head closes the pipe early on purpose.
  (set +o pipefail; "${prefix}readelf" --debug-dump=info "$elf" 2>&1 | head -n 400) > "$out.debug-info-head.txt"
  # Full DIE trees only for the -O0 C and the C++ program, line tables also for RV32; elsewhere the
  # top-level DIEs of each unit keep the committed answers small.
  local depth=(--recurse-depth=1)
  rm -f "$out.decodedline.txt"
  if [ "$4" = full ]; then depth=(); fi
  if [ "$4" = full ] || [ "$4" = lines ]; then
    "${prefix}readelf" --debug-dump=decodedline "$elf" > "$out.decodedline.txt" 2>&1
  fi
  if command -v llvm-dwarfdump > /dev/null; then
    llvm-dwarfdump --debug-info "${depth[@]}" "$elf" > "$out.dwarfdump-info.txt"
  fi
  # Function start addresses resolved back to function and line.
  "${prefix}nm" -n "$elf" | awk '$2 == "T" || $2 == "t" { print $1 }' |
    "${prefix}addr2line" -f -a -e "$elf" > "$out.addr2line.txt"
  if command -v gdb-multiarch > /dev/null; then
    local cmds=() line
    while IFS= read -r line; do
      [ -n "$line" ] && cmds+=(-ex "$line")
    done < "src/gdb/$3.gdb"
    gdb-multiarch -nx -batch "${cmds[@]}" "$elf" > "$out.gdb.txt" 2>&1 || true
  fi
}

# The semihosting fixture on the C libraries' own semihosting layers (newlib's monitor layer on Cortex-M4,
# picolibc's semihost layer on RV32); qemu_semihost.py records what QEMU prints and the files left. The
# generated SYS_WRITEF cases break printf-format warnings on purpose (a 0 flag with a precision).
SEMI_SRC=(src/semihost/semi_files.c)
build_semi_cm4() {
  $ARM_CC "${M4[@]}" -fno-common -ffile-prefix-map="$FW_DIR"=. -Wall -Wextra -Werror -Wno-format "${C_FLAGS[@]}" \
    -O1 -gdwarf-5 -g -c src/semihost/writef_cases.c -o "$WORK/writef_cm4.o"
  $ARM_CC "${M4[@]}" -fno-common -ffile-prefix-map="$FW_DIR"=. -Wall -Wextra -Werror "${C_FLAGS[@]}" -O1 -gdwarf-5 -g \
    "${SEMI_SRC[@]}" src/semihost/start_cm4.c "$WORK/writef_cm4.o" -T src/semihost/cm4.ld -nostartfiles \
    -Wl,--build-id=none -Wl,--no-warn-rwx-segments --specs=rdimon.specs -lc -lrdimon -lgcc -o "$BIN/semi_cm4.elf"
}

# RV32 on picolibc's semihost layer and its own start-up and linker script, linked twice: for the simulated
# board (flash at 0x20000000, RAM at 0x80000000) and for QEMU's virt board (all in RAM at 0x80000000).
build_semi_rv32() {
  local flags=("${RV32[@]}" -fno-common -ffile-prefix-map="$FW_DIR"=. -Wall -Wextra -Werror "${C_FLAGS[@]}" -O1
    -gdwarf-5 -g --specs=picolibc.specs --oslib=semihost)
  $RV_CC "${flags[@]}" -Wno-format -c src/semihost/writef_cases.c -o "$WORK/writef_rv32.o"
  local board flash ram out
  for board in sim:0x20000000:0x80000000 virt:0x80000000:0x80040000; do
    IFS=: read -r board flash ram <<< "$board"
    out=$BIN/semi_rv32.elf
    if [ "$board" = virt ]; then out=$BIN/semi_rv32_virt.elf; fi
    $RV_CC "${flags[@]}" "${SEMI_SRC[@]}" src/semihost/start_rv32.c "$WORK/writef_rv32.o" \
      -Wl,--defsym=__flash="$flash" -Wl,--defsym=__flash_size=0x40000 -Wl,--defsym=__ram="$ram" \
      -Wl,--defsym=__ram_size=0x10000 -Wl,--defsym=__stack_size=0x2000 -Wl,--build-id=none -o "$out"
  done
}

ALL=(cm4_o0 rv32imac cm4_o2 cm0p_dwarf4 cm4_cpp cr5_be rv64 demo_cm4 demo_rv32 cm4_callgraph rv32imac_isa rv64imac_isa
  cm4_ramcode cm4_excmodel cm33_excmodel rv32_trapmodel cm4_fpfault cm33_fpfault rv32_counters cm4_unwind stream_cm4 cm4_calllevels cm4_callstress rv32_callstress cm4_exprtext
  cm4_method cm4_manybp cm4_rebuild cm4_nops cm4_twostatic cm4_quickfind cm4_dasm cm4_asmexport cm4_psp cm4_tinyrtos cm4_twotasks cm4_steps_o0 cm4_steps_o1 cm4_steps_o2
  rv32_steps_o0 rv32_steps_o1 rv32_steps_o2 cm4_frames_o0 cm4_frames_o2 rv32_frames_o0 rv32_frames_o2 cm4_opt_o0 cm4_opt_o2 cm4_opt_os rv32_opt_o0 rv32_opt_o2
  cm4_sched_clang_o2 cm4_sched_clang_os cm4_sched_gcc_o1 cm4_sched_gcc_og cm4_loop_os rv32_loop_o2 rv32_loop_os rv32_loop2_os cm4_blocks_og cm4_blocks_os cm4_locs_o3 cm4_locs_o2g3 cm4_locs_clang cm4_locs_o0 semi_cm4 semi_rv32)
if [ $# -eq 0 ]; then set -- "${ALL[@]}"; fi
for program in "$@"; do
  if ! declare -F "build_$program" > /dev/null; then
    say "build.sh: unknown program '$program' (known: ${ALL[*]})"
    exit 2
  fi
  say "building $program"
  "build_$program"
  case $program in
    cm4_cpp) capture "$program" arm-none-eabi- cpp full ;;
    cm4_o0) capture "$program" arm-none-eabi- c full ;;
    cm4_callgraph | rv*_isa | cm4_ramcode | *excmodel | *trapmodel | *fpfault | rv32_counters | cm4_unwind | stream_cm4 | cm4_calllevels | *_callstress | cm4_exprtext | cm4_method | cm4_manybp | cm4_rebuild | cm4_nops | cm4_twostatic | cm4_quickfind | cm4_dasm | cm4_asmexport | cm4_psp | cm4_tinyrtos | cm4_twotasks | *_steps_o? | *_frames_o? | *_opt_o? | *_sched_* | *_loop_o? | *_loop2_* | *_blocks_* | *_locs_* | semi_*) ;;
    rv32imac) capture "$program" riscv64-unknown-elf- c lines ;;
    cm*|cr5*) capture "$program" arm-none-eabi- c summary ;;
    rv*) capture "$program" riscv64-unknown-elf- c summary ;;
    demo*) ;;
  esac
  if [ "$program" = cm4_o0 ]; then build_images; fi
done
