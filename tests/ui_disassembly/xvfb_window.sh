#!/bin/bash
# The disassembly window on a real X server with a window manager: the PC line after a halt, sampled from
# the server's pixels; the screenshot is left in the working folder.
#   xvfb_window.sh PROGRAM
set -u
program=$1
. "$(dirname "$0")/../support/x_session.sh"

"$program" --gtest_filter='DisassemblyWindowTest.HaltPaintsThePcLineOnTheXServer' || fail "the disassembly window on the X server"
echo "PASS"
