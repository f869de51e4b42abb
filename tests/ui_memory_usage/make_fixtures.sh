#!/bin/sh
# Makes the memory usage tests' program fixtures and answers from tests/firmware/bin/cm4_o0.elf with the
# cross binutils. Run from this folder.
set -e
arm-none-eabi-strip -s -o fixtures/cm4_o0_stripped.elf ../firmware/bin/cm4_o0.elf
python3 make_expected.py ../firmware/bin/cm4_o0.elf > expected/cm4_o0_regions.txt
