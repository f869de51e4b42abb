#!/bin/bash
# A project's custom button on a real X server with a window manager: clicked by xdotool it runs its
# project-script function, whose Util.Log line reaches the console; disabled, it is drawn greyed in the X
# server's picture, kept beside the test's output with the enabled one.
#   xvfb_custom_button.sh TEST_PROGRAM OUTDIR
set -u
program=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
rm -f "$out"/custom_button_*.png
. "$here/../support/x_session.sh"
CORVANE_XDOTOOL=1 CORVANE_SCREENSHOT_DIR=$out "$program" \
  --gtest_filter='ToolbarCommands.ClickedButtonRunsItsFunctionAndDisabledIsGrey' || fail "the test failed"
[ -s "$out/custom_button_disabled.png" ] || fail "no picture of the disabled button"
echo "PASS"
