#!/usr/bin/env bash
# Builds the symbol-store fixtures (header inlines in several units, a lambda, scalarised locals at -O2,
# an RV32 DWARF 5 unit compiled in its own directory, a C++ -O2 program with COMDAT copies and static
# initialisers, an RV32 C++ program split into hot and cold parts, a program of tags, enumerators and
# C++ names, compressed copies, firmware linked with --gc-sections at flash 0, an RV32 start-up unit whose
# code the linker relaxed, programs of clang and gcc built from one source, split debugging information),
# derives the damaged files from them and records the answers of addr2line and gdb-multiarch under
# expected/. Usage: tests/firmware/build_store.sh [PROGRAM...] (all when none is named; the answers of the
# programs built).
set -euo pipefail

FW_DIR="$(cd "$(dirname "$0")" && pwd)"
cd "$FW_DIR"
BIN=bin
EXP=expected
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

M4=(-mcpu=cortex-m4 -mthumb -mfpu=fpv4-sp-d16 -mfloat-abi=hard)
RV32=(-misa-spec=2.2 -march=rv32imac -mabi=ilp32 -mcmodel=medlow)
COMMON=(-ffreestanding -fno-common -ffp-contract=off -Wall -Wextra -Werror -Isrc/common)
CXX=(-std=c++17 -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit)
LINK=(-nostartfiles -nostdlib -Wl,--build-id=none -Wl,--no-warn-rwx-segments)
CLANG_M4=(--target=thumbv7em-none-eabihf -mcpu=cortex-m4 -mfpu=fpv4-sp-d16 -mfloat-abi=hard)
CLANG_RV32=(--target=riscv32-unknown-elf -march=rv32imac -mabi=ilp32 -mno-relax)
LIBGCC_M4=$(arm-none-eabi-gcc "${M4[@]}" -print-libgcc-file-name)
LIBGCC_RV32=$(riscv64-unknown-elf-gcc "${RV32[@]}" -print-libgcc-file-name)

WANTED=("$@")
want() {
  [ ${#WANTED[@]} -eq 0 ] && return 0
  local w
  for w in "${WANTED[@]}"; do [ "$w" = "$1" ] && return 0; done
  return 1
}

# cm4_store: C++ and C at -O2, DWARF 5; paths relative to tests/firmware as in build.sh.
if want cm4_store; then
  tmp=$WORK/cm4_store
  mkdir -p "$tmp"
  for c in src/store/scalar.c src/arm/cortexm.c src/common/firmware.c src/common/mem.c; do
    arm-none-eabi-gcc "${M4[@]}" "${COMMON[@]}" -ffile-prefix-map="$FW_DIR"=. -std=c11 -O2 -gdwarf-5 -g \
      -c "$c" -o "$tmp/$(basename "$c").o"
  done
  arm-none-eabi-g++ "${M4[@]}" "${COMMON[@]}" -ffile-prefix-map="$FW_DIR"=. "${CXX[@]}" -O2 -gdwarf-5 -g \
    src/store/main.cpp src/store/unit_a.cpp src/store/unit_b.cpp src/store/unit_c.cpp "$tmp"/*.o \
    -T src/arm/cortexm.ld "${LINK[@]}" -lgcc -o "$BIN/cm4_store.elf"
fi

# rv32_dir5: compiled from its own directory, mapped to an absolute compilation directory, so that
# line-table directory 0 (/corvane/fw/src/store/rv32) and directory 1 (gcc's include folder) differ.
if want rv32_dir5; then
  tmp=$WORK/rv32_dir5
  mkdir -p "$tmp"
  # The start-up file goes without debug information: the assembler ignores the prefix map.
  riscv64-unknown-elf-gcc "${RV32[@]}" -c src/riscv/crt0.S -o "$tmp/crt0.o"
  for c in src/riscv/riscv.c src/common/firmware.c src/common/mem.c; do
    riscv64-unknown-elf-gcc "${RV32[@]}" "${COMMON[@]}" -ffile-prefix-map="$FW_DIR"=. -std=c11 -O1 -gdwarf-5 -g \
      -c "$c" -o "$tmp/$(basename "$c").o"
  done
  (cd src/store/rv32 && riscv64-unknown-elf-gcc "${RV32[@]}" -ffreestanding -fno-common -Wall -Wextra -Werror \
    -I../../common -ffile-prefix-map="$FW_DIR"=/corvane/fw -std=c11 -O1 -gdwarf-5 -g -c main.c -o "$tmp/main.o")
  # The link order puts the start-up code first, at the reset address.
  riscv64-unknown-elf-gcc "${RV32[@]}" "$tmp/crt0.o" "$tmp/riscv.c.o" "$tmp/firmware.c.o" "$tmp/mem.c.o" "$tmp/main.o" -T src/riscv/riscv.ld "${LINK[@]}" -lgcc -o "$BIN/rv32_dir5.elf"
fi

# cm4_cxxo2: C++ at -O2, DWARF 5: static initialisers, an inlined lambda, one template member emitted as
# a COMDAT copy in four units (the linker keeps one and points every unit's debug information at it),
# functions looked up by their mangled names.
if want cm4_cxxo2; then
  tmp=$WORK/cm4_cxxo2
  mkdir -p "$tmp"
  for c in src/arm/cortexm.c src/common/firmware.c src/common/mem.c; do
    arm-none-eabi-gcc "${M4[@]}" "${COMMON[@]}" -ffile-prefix-map="$FW_DIR"=. -std=c11 -O2 -gdwarf-5 -g \
      -c "$c" -o "$tmp/$(basename "$c").o"
  done
  arm-none-eabi-g++ "${M4[@]}" "${COMMON[@]}" -ffile-prefix-map="$FW_DIR"=. "${CXX[@]}" -O2 -gdwarf-5 -g \
    src/cxxo2/main.cpp src/cxxo2/unit_one.cpp src/cxxo2/unit_two.cpp src/cxxo2/unit_three.cpp \
    src/cxxo2/unit_four.cpp src/cxxo2/statics.cpp src/cxxo2/names.cpp "$tmp"/*.o \
    -T src/arm/cortexm.ld "${LINK[@]}" -lgcc -o "$BIN/cm4_cxxo2.elf"
fi

# cm4_bigunit: one C++ unit of 140 KB of DWARF 5 at -O1: a thousand types and variables in a namespace and a
# function of a thousand inlined calls, most DIEs far past the unit's, the namespace's and the function's own.
if want cm4_bigunit; then
  tmp=$WORK/cm4_bigunit
  mkdir -p "$tmp"
  for c in src/arm/cortexm.c src/common/firmware.c src/common/mem.c; do
    arm-none-eabi-gcc "${M4[@]}" "${COMMON[@]}" -ffile-prefix-map="$FW_DIR"=. -std=c11 -O1 -gdwarf-5 -g \
      -c "$c" -o "$tmp/$(basename "$c").o"
  done
  arm-none-eabi-g++ "${M4[@]}" "${COMMON[@]}" -ffile-prefix-map="$FW_DIR"=. "${CXX[@]}" -O1 -gdwarf-5 -g \
    src/bigunit/main.cpp "$tmp"/*.o -T src/arm/cortexm.ld "${LINK[@]}" -lgcc -o "$BIN/cm4_bigunit.elf"
fi

# rv32_split: C++ at -O2, DWARF 5, with hot and cold parts (-freorder-blocks-and-partition): main and a
# static function split in two, the cold parts linked below the hot ones; the unit's first code comes
# from a header, which its line table numbers 1.
if want rv32_split; then
  tmp=$WORK/rv32_split
  mkdir -p "$tmp"
  riscv64-unknown-elf-gcc "${RV32[@]}" -c src/riscv/crt0.S -o "$tmp/crt0.o"
  for c in src/riscv/riscv.c src/common/firmware.c src/common/mem.c; do
    riscv64-unknown-elf-gcc "${RV32[@]}" "${COMMON[@]}" -ffile-prefix-map="$FW_DIR"=. -std=c11 -O2 -gdwarf-5 -g \
      -c "$c" -o "$tmp/$(basename "$c").o"
  done
  riscv64-unknown-elf-g++ "${RV32[@]}" "${COMMON[@]}" -ffile-prefix-map="$FW_DIR"=. "${CXX[@]}" -O2 \
    -freorder-blocks-and-partition -gdwarf-5 -g -c src/split/main.cpp -o "$tmp/main.o"
  riscv64-unknown-elf-gcc "${RV32[@]}" "$tmp/crt0.o" "$tmp/riscv.c.o" "$tmp/firmware.c.o" "$tmp/mem.c.o" "$tmp/main.o" \
    -T src/riscv/riscv.ld "${LINK[@]}" -lgcc -o "$BIN/rv32_split.elf"
fi

# cm4_names: C and C++ at -O1, DWARF 5: types known by their tags, enumerators, a class whose constructor
# shares its name, overloads and a function in a namespace (the names expressions and breakpoints take).
if want cm4_names; then
  tmp=$WORK/cm4_names
  mkdir -p "$tmp"
  for c in src/names/tasks.c src/arm/cortexm.c src/common/firmware.c src/common/mem.c; do
    arm-none-eabi-gcc "${M4[@]}" "${COMMON[@]}" -ffile-prefix-map="$FW_DIR"=. -std=c11 -O1 -gdwarf-5 -g \
      -c "$c" -o "$tmp/$(basename "$c").o"
  done
  arm-none-eabi-g++ "${M4[@]}" "${COMMON[@]}" -ffile-prefix-map="$FW_DIR"=. "${CXX[@]}" -O1 -gdwarf-5 -g \
    src/names/names.cpp "$tmp"/*.o -T src/arm/cortexm.ld "${LINK[@]}" -lgcc -o "$BIN/cm4_names.elf"
fi

# cm4_gcdead: gcc -O2 with -ffunction-sections -fdata-sections -Wl,--gc-sections at flash 0; Reset_Handler
# at 0x8, where the discarded functions of the other unit keep their line rows, subprograms, an inlined
# instance and statics (the linker writes 0 for their addresses). Runs on QEMU mps2-an386.
if want cm4_gcdead; then
  arm-none-eabi-gcc "${M4[@]}" -ffreestanding -fno-common -Wall -Wextra -Werror -ffile-prefix-map="$FW_DIR"=. \
    -std=c11 -O2 -gdwarf-5 -g -ffunction-sections -fdata-sections src/gcdead/gc_dead_at_zero.c \
    src/gcdead/gc_dead_other.c -T src/gcdead/gc_dead.ld "${LINK[@]}" -Wl,--gc-sections -o "$BIN/cm4_gcdead.elf"
fi

# rv32_asmunit: a start-up unit assembled with debugging information in one section; the linker relaxes its
# calls and address loads after the assembler wrote the unit's and _start's sizes, and the C code follows.
if want rv32_asmunit; then
  tmp=$WORK/rv32_asmunit
  mkdir -p "$tmp"
  riscv64-unknown-elf-gcc "${RV32[@]}" -g -gdwarf-5 -Wa,--debug-prefix-map="$FW_DIR"=. -c src/asmunit/start.S \
    -o "$tmp/start.o"
  riscv64-unknown-elf-gcc "${RV32[@]}" -ffreestanding -fno-common -Wall -Wextra -Werror -ffile-prefix-map="$FW_DIR"=. \
    -std=c11 -O1 -gdwarf-5 -g -c src/asmunit/asmunit.c -o "$tmp/asmunit.o"
  riscv64-unknown-elf-gcc "${RV32[@]}" "$tmp/start.o" "$tmp/asmunit.o" -T src/riscv/riscv.ld "${LINK[@]}" \
    -o "$BIN/rv32_asmunit.elf"
fi

# The toolchain programs: src/toolchains/ built by clang (ld.lld, --gc-sections, flash at 0x08000000) at -O0
# and -O2 for the Cortex-M4 with DWARF 5, at -O2 for RV32 with DWARF 4, and by gcc at -O1 (GNU ld).
TC_C=(-ffreestanding -fno-common -Wall -Wextra -Werror -std=c11 -ffunction-sections -fdata-sections)
TC_CXX=(-ffreestanding -Wall -Wextra -Werror -std=c++17 -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-use-cxa-atexit -ffunction-sections -fdata-sections)
tc_clang() {  # name, target flags (array name), -O, DWARF version, libgcc
  local name=$1 flags=$2 opt=$3 dwarf=$4 libgcc=$5
  local -n target=$flags
  local tmp=$WORK/$name
  mkdir -p "$tmp"
  for c in start values; do
    clang "${target[@]}" "${TC_C[@]}" -fdebug-prefix-map="$FW_DIR"=. "$opt" -gdwarf-"$dwarf" -g \
      -c src/toolchains/$c.c -o "$tmp/$c.o"
  done
  clang++ "${target[@]}" "${TC_CXX[@]}" -fdebug-prefix-map="$FW_DIR"=. "$opt" -gdwarf-"$dwarf" -g \
    -c src/toolchains/rb.cpp -o "$tmp/rb.o"
  ld.lld -T src/toolchains/toolchains.ld --gc-sections --build-id=none "$tmp/start.o" "$tmp/values.o" \
    "$tmp/rb.o" "$libgcc" -o "$BIN/$name.elf"
}
if want cm4_tc_clang_o0; then tc_clang cm4_tc_clang_o0 CLANG_M4 -O0 5 "$LIBGCC_M4"; fi
if want cm4_tc_clang_o2; then tc_clang cm4_tc_clang_o2 CLANG_M4 -O2 5 "$LIBGCC_M4"; fi
if want rv32_tc_clang_o2; then tc_clang rv32_tc_clang_o2 CLANG_RV32 -O2 4 "$LIBGCC_RV32"; fi
if want cm4_tc_gcc_o1; then
  tmp=$WORK/cm4_tc_gcc_o1
  mkdir -p "$tmp"
  for c in start values; do
    arm-none-eabi-gcc "${M4[@]}" "${TC_C[@]}" -ffile-prefix-map="$FW_DIR"=. -O1 -gdwarf-5 -g \
      -c src/toolchains/$c.c -o "$tmp/$c.o"
  done
  arm-none-eabi-g++ "${M4[@]}" "${TC_CXX[@]}" -ffile-prefix-map="$FW_DIR"=. -O1 -gdwarf-5 -g \
    -c src/toolchains/rb.cpp -o "$tmp/rb.o"
  arm-none-eabi-gcc "${M4[@]}" "$tmp/start.o" "$tmp/values.o" "$tmp/rb.o" -T src/toolchains/toolchains.ld \
    "${LINK[@]}" -Wl,--gc-sections -lgcc -o "$BIN/cm4_tc_gcc_o1.elf"
fi

# Split debugging information (gcc -gsplit-dwarf) at DWARF 5 and 4: the program keeps skeleton units, the
# objects' .dwo files lie beside it (bin/<name>-<unit>.dwo), named relative to the compilation directory
# (.) as the compiler ran from tests/firmware.
split_program() {  # name, DWARF version
  local name=$1 dwarf=$2
  for c in start values; do
    arm-none-eabi-gcc "${M4[@]}" "${TC_C[@]}" -ffile-prefix-map="$FW_DIR"=. -O1 -gdwarf-"$dwarf" -g3 -gsplit-dwarf \
      -c src/toolchains/$c.c -o "$BIN/$name-$c.o"
  done
  arm-none-eabi-g++ "${M4[@]}" "${TC_CXX[@]}" -ffile-prefix-map="$FW_DIR"=. -O1 -gdwarf-"$dwarf" -g -gsplit-dwarf \
    -c src/toolchains/rb.cpp -o "$BIN/$name-rb.o"
  arm-none-eabi-gcc "${M4[@]}" "$BIN/$name-start.o" "$BIN/$name-values.o" "$BIN/$name-rb.o" \
    -T src/toolchains/toolchains.ld "${LINK[@]}" -Wl,--gc-sections -lgcc -o "$BIN/$name.elf"
  rm -f "$BIN/$name"-*.o
}
# The same program with its units packed into a package beside it (llvm-dwp), as gdb reads <program>.dwp.
split_package() {  # name
  local name=$1
  cp "$BIN/$name.elf" "$BIN/${name}_dwp.elf"
  llvm-dwp-14 "$BIN/$name-start.dwo" "$BIN/$name-values.dwo" "$BIN/$name-rb.dwo" -o "$BIN/${name}_dwp.elf.dwp"
}
if want cm4_split5; then
  split_program cm4_split5 5
  split_package cm4_split5
fi
if want cm4_split4; then
  split_program cm4_split4 4
  split_package cm4_split4
fi

# The same sources split by clang (Cortex-M4; DWARF 5 at -O2, DWARF 4 at -O0): clang's own forms in the
# skeletons and the split units (strx1, addrx, rnglistx, loclistx; GNU index forms at DWARF 4).
clang_split() {  # name, -O, DWARF version
  local name=$1 opt=$2 dwarf=$3
  for c in start values; do
    clang "${CLANG_M4[@]}" "${TC_C[@]}" -fdebug-prefix-map="$FW_DIR"=. "$opt" -gdwarf-"$dwarf" -g -gsplit-dwarf \
      -c src/toolchains/$c.c -o "$BIN/$name-$c.o"
  done
  clang++ "${CLANG_M4[@]}" "${TC_CXX[@]}" -fdebug-prefix-map="$FW_DIR"=. "$opt" -gdwarf-"$dwarf" -g -gsplit-dwarf \
    -c src/toolchains/rb.cpp -o "$BIN/$name-rb.o"
  ld.lld -T src/toolchains/toolchains.ld --gc-sections --build-id=none "$BIN/$name-start.o" "$BIN/$name-values.o" \
    "$BIN/$name-rb.o" "$LIBGCC_M4" -o "$BIN/$name.elf"
  rm -f "$BIN/$name"-*.o
}
if want cm4_split5_clang; then clang_split cm4_split5_clang -O2 5; fi
if want cm4_split4_clang; then clang_split cm4_split4_clang -O0 4; fi

# The round-5 programs (src/round5/ with the toolchain programs' start-up and linker script): an inlined
# instance in over 32 ranges (an unrolled loop around the call), computed locations, lambdas, namespaced
# members and an inline-only template member. gcc at -O2 for the Cortex-M4 and RV32, gcc at -O0 (gdb finds
# gcc's -O2 lambdas only as clones), clang at -O2 (DWARF 5 with rnglistx and loclistx, whose offset tables
# store_damage.py damages).
r5_program() {  # name, compiler prefix (gcc or clang), target flags (array name), -O
  local name=$1 cc=$2 flags=$3 opt=$4
  local -n target=$flags
  local tmp=$WORK/$name
  mkdir -p "$tmp"
  if [ "$cc" = clang ]; then
    local map=-fdebug-prefix-map="$FW_DIR"=.
    for c in src/toolchains/start.c src/round5/pieces.c; do
      clang "${target[@]}" "${TC_C[@]}" "$map" "$opt" -gdwarf-5 -g -c "$c" -o "$tmp/$(basename "$c").o"
    done
    clang++ "${target[@]}" "${TC_CXX[@]}" "$map" "$opt" -gdwarf-5 -g -c src/round5/lambda.cpp -o "$tmp/lambda.o"
    ld.lld -T src/toolchains/toolchains.ld --build-id=none "$tmp"/*.o -o "$BIN/$name.elf"
  else
    local map=-ffile-prefix-map="$FW_DIR"=.
    for c in src/toolchains/start.c src/round5/pieces.c; do
      "$cc"-gcc "${target[@]}" "${TC_C[@]}" "$map" "$opt" -gdwarf-5 -g -c "$c" -o "$tmp/$(basename "$c").o"
    done
    "$cc"-g++ "${target[@]}" "${TC_CXX[@]}" "$map" "$opt" -gdwarf-5 -g -c src/round5/lambda.cpp -o "$tmp/lambda.o"
    "$cc"-gcc "${target[@]}" "$tmp"/*.o -T src/toolchains/toolchains.ld "${LINK[@]}" -lgcc -o "$BIN/$name.elf"
  fi
}
if want cm4_r5_gcc_o2; then r5_program cm4_r5_gcc_o2 arm-none-eabi M4 -O2; fi
if want cm4_r5_gcc_o0; then r5_program cm4_r5_gcc_o0 arm-none-eabi M4 -O0; fi
if want rv32_r5_gcc_o2; then r5_program rv32_r5_gcc_o2 riscv64-unknown-elf RV32 -O2; fi
if want cm4_r5_clang_o2; then r5_program cm4_r5_clang_o2 clang CLANG_M4 -O2; fi

# cm4_units_gcc / cm4_units_clang: 40 units, each a copy of src/lineunits/unit.c named after its UNIT (so
# that a question about one unit's lines reads that unit only), with line rows of their own and of a header
# all of them inline, for the line table read unit by unit.
units_program() {  # name, compiler (gcc or clang)
  local name=$1 cc=$2
  local tmp=$WORK/$name
  mkdir -p "$tmp"
  local -a compile
  if [ "$cc" = clang ]; then
    compile=(clang "${CLANG_M4[@]}" "${TC_C[@]}" -fdebug-prefix-map="$FW_DIR"=. -O2 -gdwarf-5 -g)
  else
    compile=(arm-none-eabi-gcc "${M4[@]}" "${TC_C[@]}" -ffile-prefix-map="$FW_DIR"=. -O2 -gdwarf-5 -g)
  fi
  "${compile[@]}" -c src/toolchains/start.c -o "$tmp/00_start.o"
  "${compile[@]}" -c src/lineunits/main.c -o "$tmp/01_main.o"
  for i in $(seq 0 39); do
    local unit
    unit=$(printf 'u%02d' "$i")
    cp src/lineunits/unit.c "$tmp/$unit.c"
    "${compile[@]}" -ffile-prefix-map="$tmp"=src/lineunits -Isrc/lineunits -DUNIT="$i" -c "$tmp/$unit.c" \
      -o "$tmp/$unit.o"
  done
  if [ "$cc" = clang ]; then
    ld.lld -T src/toolchains/toolchains.ld --build-id=none "$tmp"/*.o -o "$BIN/$name.elf"
  else
    arm-none-eabi-gcc "${M4[@]}" "$tmp"/*.o -T src/toolchains/toolchains.ld "${LINK[@]}" -lgcc -o "$BIN/$name.elf"
  fi
}
if want cm4_units_gcc; then units_program cm4_units_gcc gcc; fi
if want cm4_units_clang; then units_program cm4_units_clang clang; fi

# Compressed copies of cm4_store: SHF_COMPRESSED with zlib and with zstd, and the older .zdebug_ sections.
if want cm4_store; then
  arm-none-eabi-objcopy --compress-debug-sections=zlib-gabi "$BIN/cm4_store.elf" "$BIN/cm4_store_gz.elf"
  arm-none-eabi-objcopy --compress-debug-sections=zstd "$BIN/cm4_store.elf" "$BIN/cm4_store_zstd.elf"
  arm-none-eabi-objcopy --compress-debug-sections=zlib-gnu "$BIN/cm4_store.elf" "$BIN/cm4_store_zdebug.elf"
fi

if want cm4_store || want cm4_cxxo2 || want cm4_r5_clang_o2; then python3 store_damage.py; fi
python3 store_answers.py "$@"
