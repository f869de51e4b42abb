#!/usr/bin/env bash
# Builds the symbol-store fixtures (header inlines in several units, a lambda, scalarised locals at -O2,
# an RV32 DWARF 5 unit compiled in its own directory, a C++ -O2 program with COMDAT copies and static
# initialisers, an RV32 C++ program split into hot and cold parts, a program of tags, enumerators and
# C++ names, compressed copies), derives the damaged files from them and records the answers of
# addr2line and gdb-multiarch under expected/. Usage: tests/firmware/build_store.sh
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

# cm4_store: C++ and C at -O2, DWARF 5; paths relative to tests/firmware as in build.sh.
tmp=$WORK/cm4_store
mkdir -p "$tmp"
for c in src/store/scalar.c src/arm/cortexm.c src/common/firmware.c src/common/mem.c; do
  arm-none-eabi-gcc "${M4[@]}" "${COMMON[@]}" -ffile-prefix-map="$FW_DIR"=. -std=c11 -O2 -gdwarf-5 -g \
    -c "$c" -o "$tmp/$(basename "$c").o"
done
arm-none-eabi-g++ "${M4[@]}" "${COMMON[@]}" -ffile-prefix-map="$FW_DIR"=. "${CXX[@]}" -O2 -gdwarf-5 -g \
  src/store/main.cpp src/store/unit_a.cpp src/store/unit_b.cpp src/store/unit_c.cpp "$tmp"/*.o \
  -T src/arm/cortexm.ld "${LINK[@]}" -lgcc -o "$BIN/cm4_store.elf"

# rv32_dir5: compiled from its own directory, mapped to an absolute compilation directory, so that
# line-table directory 0 (/corvane/fw/src/store/rv32) and directory 1 (gcc's include folder) differ.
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

# cm4_cxxo2: C++ at -O2, DWARF 5: static initialisers, an inlined lambda, one template member emitted as
# a COMDAT copy in four units (the linker keeps one and points every unit's debug information at it),
# functions looked up by their mangled names.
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

# rv32_split: C++ at -O2, DWARF 5, with hot and cold parts (-freorder-blocks-and-partition): main and a
# static function split in two, the cold parts linked below the hot ones; the unit's first code comes
# from a header, which its line table numbers 1.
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

# cm4_names: C and C++ at -O1, DWARF 5: types known by their tags, enumerators, a class whose constructor
# shares its name, overloads and a function in a namespace (the names expressions and breakpoints take).
tmp=$WORK/cm4_names
mkdir -p "$tmp"
for c in src/names/tasks.c src/arm/cortexm.c src/common/firmware.c src/common/mem.c; do
  arm-none-eabi-gcc "${M4[@]}" "${COMMON[@]}" -ffile-prefix-map="$FW_DIR"=. -std=c11 -O1 -gdwarf-5 -g \
    -c "$c" -o "$tmp/$(basename "$c").o"
done
arm-none-eabi-g++ "${M4[@]}" "${COMMON[@]}" -ffile-prefix-map="$FW_DIR"=. "${CXX[@]}" -O1 -gdwarf-5 -g \
  src/names/names.cpp "$tmp"/*.o -T src/arm/cortexm.ld "${LINK[@]}" -lgcc -o "$BIN/cm4_names.elf"

# Compressed copies of cm4_store: SHF_COMPRESSED with zlib and with zstd, and the older .zdebug_ sections.
arm-none-eabi-objcopy --compress-debug-sections=zlib-gabi "$BIN/cm4_store.elf" "$BIN/cm4_store_gz.elf"
arm-none-eabi-objcopy --compress-debug-sections=zstd "$BIN/cm4_store.elf" "$BIN/cm4_store_zstd.elf"
arm-none-eabi-objcopy --compress-debug-sections=zlib-gnu "$BIN/cm4_store.elf" "$BIN/cm4_store_zdebug.elf"

python3 store_damage.py
python3 store_answers.py
