#!/bin/bash
# The register window on a real X server with a window manager: the display name as the title the window
# manager shows, the screenshot read back from the X server, and gdb's register values at clamp.
#   xvfb_window.sh PROGRAM
set -u
program=$1
. "$(dirname "$0")/../support/x_session.sh"

"$program" --gtest_filter='RegisterWindowTest.ShowsItsDisplayNameOnTheXServer:RegisterWindowTest.LoadsTheProjectFilesAndShowsGdbValues' \
  || fail "the register window on the X server"
echo "PASS"
