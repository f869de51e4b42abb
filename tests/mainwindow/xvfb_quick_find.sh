#!/bin/bash
# The quick-find popup on a real X server with a window manager: where it opens over the editor (with its
# picture beside the test's output), Ctrl+F over a selected word (pictured too), and a deactivation that hands
# a text search on.
#   xvfb_quick_find.sh TEST_PROGRAM OUTDIR
set -u
program=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
rm -f "$out/quick_find_placement.png" "$out/quick_find_ctrl_f.png"
. "$here/../support/x_session.sh"
CORVANE_SCREENSHOT_DIR=$out "$program" --gtest_filter='QuickFindScreen.*' || fail "the tests failed"
[ -s "$out/quick_find_placement.png" ] || fail "no picture of the popup"
[ -s "$out/quick_find_ctrl_f.png" ] || fail "no picture of the popup Ctrl+F opened"
echo "PASS"
