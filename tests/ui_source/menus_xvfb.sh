#!/bin/bash
# The source window's context menus on a real X server with a window manager: each opened through the
# window, grabbed from the screen and its entries read.
#   menus_xvfb.sh PROGRAM SHOT_DIR
set -u
program=$1
export CORVANE_SHOT_DIR=$2
mkdir -p "$CORVANE_SHOT_DIR"
. "$(dirname "$0")/../support/x_session.sh"

"$program" --gtest_filter='MenusOnScreen.*' || fail "context menus on the X server"
for shot in menu_editor_source.png menu_editor_inline.png menu_side_bar.png menu_tab_row.png menu_header_bar.png; do
  [ -s "$CORVANE_SHOT_DIR/$shot" ] || fail "no screenshot $shot"
done
echo "PASS"
