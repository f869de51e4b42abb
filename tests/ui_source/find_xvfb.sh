#!/bin/bash
# Find in files on a real X server with a window manager: placement of the dialog (centred, then following
# the main window that xdotool moves) and the screenshots of the dialog and of a results tab.
#   find_xvfb.sh PROGRAM SHOT_DIR
set -u
program=$1
export CORVANE_SHOT_DIR=$2
mkdir -p "$CORVANE_SHOT_DIR"
. "$(dirname "$0")/../support/x_session.sh"

"$program" --gtest_filter='FindOnScreen.*' || fail "find in files on the X server"
for shot in find_dialog.png find_results.png; do
  [ -s "$CORVANE_SHOT_DIR/$shot" ] || fail "no screenshot $shot"
done
echo "PASS"
