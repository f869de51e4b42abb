#!/bin/bash
# The code profile window on a real X server with a window manager: by functions and by files with the
# counts of a run, and the empty window, each left as a screenshot in the working folder.
#   xvfb_window.sh PROGRAM
set -u
program=$1
. "$(dirname "$0")/../support/x_session.sh"

"$program" --gtest_filter='CodeProfileScreenTest.*' || fail "the code profile window on the X server"
echo "PASS"
