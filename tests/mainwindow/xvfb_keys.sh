#!/bin/bash
# The main window's keys (Ctrl+Ins, "=", Escape, F6 and Shift+F6) and the connection-loss question through
# the window system: Xvfb with a window manager, keys and answers by xdotool, the question's picture with
# its frame beside the test's output.
#   xvfb_keys.sh TEST_PROGRAM OUTDIR
set -u
program=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
rm -f "$out/connection_lost.png"
. "$here/../support/x_session.sh"
CORVANE_XDOTOOL=1 CORVANE_SCREENSHOT_DIR=$out "$program" --gtest_filter='Keys.*:Session.ConnectionLoss*' ||
  fail "the tests failed"
[ -s "$out/connection_lost.png" ] || fail "no picture of the connection-loss question"
echo "PASS"
