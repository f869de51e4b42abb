#!/bin/bash
# The Tools dialogs on a real X server with a window manager, their pictures beside the test's output.
#   xvfb_frame_dialogs.sh TEST_PROGRAM OUTDIR
set -u
program=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
rm -f "$out"/tools_*.png
. "$here/../support/x_session.sh"
CORVANE_SCREENSHOT_DIR=$out "$program" --gtest_filter='FrameDialogsScreen.*' || fail "the tests failed"
for p in tools_preferences tools_quorix_settings tools_sys_vars tools_trace_settings; do
  [ -s "$out/$p.png" ] || fail "no picture $p.png"
done
echo "PASS"
