#!/bin/bash
# The memory window on a real X server with a window manager: while demo_cm4 runs with native background
# access, two screenshots a second apart show the counter changed and in the change colour.
#   xvfb_window.sh PROGRAM
set -u
program=$1
. "$(dirname "$0")/../support/x_session.sh"

"$program" --gtest_filter='MemorySession.WhileRunningTheRefreshShowsTheCounterChangingInRed' \
  || fail "the running memory window on the X server"
echo "PASS"
