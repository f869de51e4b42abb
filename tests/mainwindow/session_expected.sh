#!/bin/bash
# The expected values of the debug-session tests, from the cross binutils: the program images as flash holds
# them after a download (objcopy -O binary), the addresses of a few symbols (nm), the line
# table rows of demo.c (objdump --dwarf=decodedline: line and address of every statement row), and where each
# address range of a demo.c line starts in the Cortex-M4 demo (objdump -dl: a range is a run of
# instructions under one line, ended by another line's or a function's label).
#   session_expected.sh   (writes tests/mainwindow/expected/)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=$here/../firmware/bin
out=$here/expected
mkdir -p "$out"
for pair in "demo_cm4 arm-none-eabi" "demo_rv32 riscv64-unknown-elf"; do
  set -- $pair
  elf=$bin/$1.elf
  "$2-objcopy" -O binary "$elf" "$out/$1.bin"
  "$2-nm" "$elf" | awk '$3 == "main" || $3 == "scheduler_run" || $3 == "demo_semihost_period_ms" || $3 == "demo_sinf" || $3 == "task_sensor" || $3 == "task_report" { print $3, $1 }' | sort >"$out/$1.nm.txt"
  "$2-objdump" --dwarf=decodedline "$elf" |
    awk '($1 == "demo.c" || $1 == "demo_rv32.c") && $NF == "x" { print $1, $2, $3 }' >"$out/$1.lines.txt"
done
arm-none-eabi-objdump -dl "$bin/demo_cm4.elf" |
  awk '/^[0-9a-f]+ <[^>]*>:$/ { file = ""; last = -1; next }
       /^[^ ]+:[0-9]+( \(discriminator [0-9]+\))?$/ {
         split($1, part, ":"); file = part[1]; line = part[2] + 0; next }
       /^ +[0-9a-f]+:\t/ {
         if (file ~ /\/demo\.c$/ && line != last) { address = $1; sub(":", "", address); print line, address }
         last = file ~ /\/demo\.c$/ ? line : -1; next }' >"$out/demo_cm4.line_ranges.txt"
