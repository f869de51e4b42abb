#!/bin/bash
# Clicks and keys in the debug windows through the window system: Xvfb with a window manager, every click and
# key by xdotool (window_input_test.cpp).
#   xvfb_window_input.sh TEST_PROGRAM
set -u
program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/x_session.sh"
CORVANE_XDOTOOL=1 "$program" --gtest_filter='WindowInput.*' || fail "the tests failed"
echo "PASS"
