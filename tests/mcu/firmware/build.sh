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
# Exceptions pended by stores to the SCS, and what qemu-system-arm prints for it (with -icount it takes
# them right after the store, as the core does; without, only at the end of its translated block).
arm-none-eabi-as -o m4_scs_pend.o m4_scs_pend.S
arm-none-eabi-ld -e reset --build-id=none -Ttext=0x80 --section-start=.vectors=0 -Tbss=0x20000000 \
    -o m4_scs_pend.elf m4_scs_pend.o
rm -f m4_scs_pend.o
qemu-system-arm -M mps2-an386 -nographic -monitor none -serial none -icount shift=0 \
    -semihosting-config enable=on,target=native -kernel m4_scs_pend.elf 2> m4_scs_pend.qemu.txt
# Breakpoint endurance loops (test_endurance.cpp): one Thumb file for every Cortex-M core, one for RV32.
arm-none-eabi-as -o bp_loop.o bp_loop.S
arm-none-eabi-ld -e reset --build-id=none -Ttext=0x40 --section-start=.vectors=0 -o bp_loop.elf bp_loop.o
riscv64-unknown-elf-as -march=rv32imac_zicsr -mabi=ilp32 -o bp_loop_rv32.o bp_loop_rv32.S
riscv64-unknown-elf-ld -m elf32lriscv --build-id=none -T rv32_traps.ld -o bp_loop_rv32.elf bp_loop_rv32.o
rm -f bp_loop.o bp_loop_rv32.o
# Exceptions made due by the instruction itself, when running and single-stepping, with QEMU's printed
# output and single-step sequence beside it.
arm-none-eabi-as -o m4_pend_step.o m4_pend_step.S
arm-none-eabi-ld -e reset --build-id=none -Ttext=0x80 --section-start=.vectors=0 -Tbss=0x20000000 \
    -o m4_pend_step.elf m4_pend_step.o
rm -f m4_pend_step.o
./qemu_steps.py m4_pend_step.elf mps2-an386
# Illegal instructions right after a store on RV32, for the simulator and for QEMU's virt board (all in its
# RAM), with QEMU's printed output and single-step sequence.
FW=../../firmware
for ld in sim virt; do
  out=rv32_unimp.elf
  if [ $ld = virt ]; then out=rv32_unimp_virt.elf; fi
  riscv64-unknown-elf-gcc -misa-spec=2.2 -march=rv32imac -mabi=ilp32 -mcmodel=medlow -ffreestanding -fno-common \
      -Wall -Wextra -Werror -std=gnu11 -O1 -g -I$FW/src/common $FW/src/rvtrap/start.S rv32_unimp.c \
      $FW/src/common/firmware.c -L$FW/src/rvtrap -T $FW/src/rvtrap/$ld.ld -nostartfiles -nostdlib \
      -Wl,--build-id=none -Wl,--no-warn-rwx-segments -o $out
done
./qemu_steps.py rv32_unimp_virt.elf virt
# A faulting store after a store through the same, reloaded base register (ARMv6-M code for every core),
# with the answers of QEMU's mps2-an386 (Cortex-M4) and microbit (Cortex-M0) boards.
arm-none-eabi-gcc -mcpu=cortex-m0plus -mthumb -mfloat-abi=soft -O1 -g -ffreestanding -nostdlib -nostartfiles \
    -Wall -Wextra -Werror -T m4_exceptions.ld -Wl,--build-id=none -o cm_store_fault.elf cm_store_fault.c
./qemu_steps.py cm_store_fault.elf mps2-an386 cm_store_fault_m4
./qemu_steps.py cm_store_fault.elf microbit cm_store_fault_m0
# Endurance programs (test_endurance.cpp): a timer every 1,000 cycles under work, and code that rewrites
# itself, one Thumb file for every Cortex-M core and one for RV32 each.
arm-none-eabi-as -o tick_loop.o tick_loop.S
arm-none-eabi-ld -e reset --build-id=none -Ttext=0x40 --section-start=.vectors=0 -o tick_loop.elf tick_loop.o
arm-none-eabi-as -o ram_rewrite.o ram_rewrite.S
arm-none-eabi-ld -e reset --build-id=none -Ttext=0x40 --section-start=.vectors=0 -o ram_rewrite.elf ram_rewrite.o
riscv64-unknown-elf-as -march=rv32imac_zicsr -mabi=ilp32 -o tick_loop_rv32.o tick_loop_rv32.S
riscv64-unknown-elf-ld -m elf32lriscv --build-id=none -T rv32_traps.ld -o tick_loop_rv32.elf tick_loop_rv32.o
riscv64-unknown-elf-as -march=rv32imac_zicsr_zifencei -mabi=ilp32 -o ram_rewrite_rv32.o ram_rewrite_rv32.S
riscv64-unknown-elf-ld -m elf32lriscv --build-id=none -T rv32_traps.ld -o ram_rewrite_rv32.elf ram_rewrite_rv32.o
rm -f tick_loop.o ram_rewrite.o tick_loop_rv32.o ram_rewrite_rv32.o
# The RV32 benchmark program, for the simulator's flash and for QEMU's virt board.
riscv64-unknown-elf-as -march=rv32imac_zicsr -mabi=ilp32 -o bench_rv32.o bench_rv32.S
riscv64-unknown-elf-ld -m elf32lriscv --build-id=none -N -Ttext=0x20000000 -o bench_rv32.elf bench_rv32.o
riscv64-unknown-elf-ld -m elf32lriscv --build-id=none -N -Ttext=0x80000000 -o bench_rv32_virt.elf bench_rv32.o
rm -f bench_rv32.o
# Where timer interrupts come (test_interrupt_points.cpp): a timer every 61 cycles under straight code longer
# than the emulator translates in one go, for every Cortex-M core and for RV32.
arm-none-eabi-as -o tick_points.o tick_points.S
arm-none-eabi-ld -e reset --build-id=none -Ttext=0x40 --section-start=.vectors=0 -o tick_points.elf tick_points.o
riscv64-unknown-elf-as -march=rv32imac_zicsr -mabi=ilp32 -o tick_points_rv32.o tick_points_rv32.S
riscv64-unknown-elf-ld -m elf32lriscv --build-id=none -T rv32_traps.ld -o tick_points_rv32.elf tick_points_rv32.o
rm -f tick_points.o tick_points_rv32.o
# The crypto benchmark program (bench/mcu_bench.cpp): C built as firmware usually is, with newlib-nano on
# the monitor's semihosting; its known answers come from make_answers.py.
crypto/make_answers.py
arm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -mfpu=fpv4-sp-d16 -mfloat-abi=hard -O2 -g -std=gnu11 -Wall -Wextra \
    -Werror -ffunction-sections -fdata-sections -ffile-prefix-map="$PWD"=. crypto/main.c crypto/sha.c crypto/mp.c \
    -T crypto/crypto.ld -nostartfiles --specs=nano.specs --specs=rdimon.specs -Wl,--gc-sections \
    -Wl,--build-id=none -Wl,--no-warn-rwx-segments -o crypto_m4.elf
# System-space privilege, CCR stores that change how the next instructions run, and CCR.STKALIGN at
# exception entry (Cortex-M4 and M33), with what QEMU's mps2-an386 and mps2-an505 boards print and step.
for core in m4 m33; do
  for ld in cortexm an505; do
    if [ $core = m4 ] && [ $ld = an505 ]; then continue; fi
    cpu=cortex-m4
    if [ $core = m33 ]; then cpu=cortex-m33; fi
    out=cm_sysspace_$core.elf
    if [ $ld = an505 ]; then out=cm_sysspace_${core}_an505.elf; fi
    arm-none-eabi-gcc -mcpu=$cpu -mthumb -mfloat-abi=soft -O1 -g -std=c11 -ffreestanding -fno-common -Wall \
        -Wextra -Werror -I$FW/src/common cm_sysspace.c $FW/src/common/firmware.c -L$FW/src/excmodel \
        -T $FW/src/excmodel/$ld.ld -nostartfiles -nostdlib -Wl,--build-id=none -Wl,--no-warn-rwx-segments \
        -o $out
  done
done
./qemu_steps.py cm_sysspace_m4.elf mps2-an386
./qemu_steps.py cm_sysspace_m33_an505.elf mps2-an505 cm_sysspace_m33
# The compression benchmark program (bench/mcu_bench.cpp): zlib from Debian's binutils source package
# (binutils-source, unpacked here, never kept in the tree), deflating and inflating a 48 KiB text.
ZWORK=$(mktemp -d)
tar xf /usr/src/binutils/binutils-2.40.tar.xz -C "$ZWORK" binutils-2.40/zlib
Z=$ZWORK/binutils-2.40/zlib
arm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -mfpu=fpv4-sp-d16 -mfloat-abi=hard -O2 -g -std=gnu11 -ffunction-sections \
    -fdata-sections -ffile-prefix-map="$PWD"=. -ffile-prefix-map="$ZWORK/binutils-2.40"=. -I"$Z" deflate/main.c \
    "$Z"/adler32.c "$Z"/crc32.c "$Z"/deflate.c "$Z"/inflate.c "$Z"/inftrees.c "$Z"/inffast.c "$Z"/trees.c \
    "$Z"/zutil.c -T deflate/deflate.ld -nostartfiles --specs=nano.specs --specs=rdimon.specs -Wl,--gc-sections \
    -Wl,--build-id=none -Wl,--no-warn-rwx-segments -o deflate_m4.elf
rm -rf "$ZWORK"
