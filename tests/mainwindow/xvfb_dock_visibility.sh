#!/bin/bash
# Windows shown by command after floating, docking again, closing and showing, on a real X server with a
# window manager (dock_visibility_test.cpp): each shown window is mapped, sized, on screen and in front.
#   xvfb_dock_visibility.sh TEST_PROGRAM
set -u
program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/x_session.sh"
CORVANE_DOCK_VISIBILITY=1 "$program" --gtest_filter='DockVisibility.*' || fail "a shown window did not show"
echo "PASS"
