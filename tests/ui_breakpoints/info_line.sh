#!/usr/bin/env bash
# Records gdb-multiarch's "info line" answers for the source lines the breakpoint window tests set
# breakpoints on, into tests/firmware/expected/cm4_o0.info_line.txt. Usage: tests/ui_breakpoints/info_line.sh
set -euo pipefail
FW="$(cd "$(dirname "$0")/../firmware" && pwd)"
cd "$FW"
args=()
for loc in main.c:8 compute.c:57 compute.c:26 compute.c:36; do args+=(-ex "info line $loc"); done
gdb-multiarch -nx -batch "${args[@]}" bin/cm4_o0.elf > expected/cm4_o0.info_line.txt 2>&1
