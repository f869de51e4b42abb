#!/bin/sh
# Builds the small test programs of the simulated-microcontroller tests; the ELF files are committed.
set -e
cd "$(dirname "$0")"
arm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -mfpu=fpv4-sp-d16 -mfloat-abi=hard -O1 -g -ffreestanding \
    -nostdlib -nostartfiles -T m4_exceptions.ld -o m4_exceptions.elf m4_exceptions.c
riscv64-unknown-elf-gcc -march=rv32imac_zicsr -mabi=ilp32 -nostdlib -nostartfiles -g \
    -T rv32_traps.ld -o rv32_traps.elf rv32_traps.S
arm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -mfloat-abi=soft -O1 -g -ffreestanding \
    -nostdlib -nostartfiles -T m4_exceptions.ld -o m4_nvic.elf m4_nvic.c
# The benchmark program: its bytes are embedded in bench/mcu_bench.cpp (xxd -i bench_m4.bin).
arm-none-eabi-as -o bench_m4.o bench_m4.S
arm-none-eabi-ld -e calls -Ttext=0 -o bench_m4.elf bench_m4.o
arm-none-eabi-objcopy -O binary bench_m4.elf bench_m4.bin
rm -f bench_m4.o bench_m4.elf
