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
# The benchmark program (bench/mcu_bench.cpp), for the simulator and qemu-system-arm alike.
arm-none-eabi-as -o bench_m4.o bench_m4.S
arm-none-eabi-ld -e reset --build-id=none -Ttext=0x40 --section-start=.vectors=0 -o bench_m4.elf bench_m4.o
rm -f bench_m4.o
