#!/bin/sh
# Byte sizes of the data breakpoint dialog's test expressions, by gdb-multiarch on the fixture program:
# one line "sizeof <expression> <bytes>" each, into expected/breakpoint_dialogs.txt.
set -eu
here=$(dirname "$0")
elf=$here/../firmware/bin/cm4_o0.elf
out=$here/expected/breakpoint_dialogs.txt
: > "$out"
for e in 'current_mode' 'matrix[1][2]' 'last_value' 'wide_accumulator'; do
  bytes=$(gdb-multiarch -batch -nx -ex "print sizeof($e)" "$elf" | sed -n 's/^\$[0-9]* = //p')
  echo "sizeof $e $bytes" >> "$out"
done
