#!/bin/sh
# Regenerates the gdb answers of the expression tests from the fixtures in tests/firmware/bin.
# Needs gdb-multiarch with Python.
set -e
here=$(cd "$(dirname "$0")" && pwd)
firmware=$here/../../firmware
cd "$firmware"
for name in cm4_o0 cm4_o2 cm4_cpp cr5_be rv32imac; do
  gdb-multiarch -batch -nx -x "$here/value_nodes.py" -ex "python write_nodes('$here/$name.nodes.txt')" "bin/$name.elf"
done
