#!/bin/bash
# The debug windows of a halted demo session on a real X server with a window manager, each grabbed from the
# screen into OUTDIR as <window>.png (window_gallery_test.cpp).
#   xvfb_window_gallery.sh TEST_PROGRAM OUTDIR
set -u
program=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
rm -f "$out"/*.png
. "$here/../support/x_session.sh"
CORVANE_SCREENSHOT_DIR=$out "$program" --gtest_filter='WindowGallery.*' || fail "the gallery failed"
[ "$(ls "$out"/*.png 2>/dev/null | wc -l)" -ge 20 ] || fail "fewer pictures than windows"
echo "PASS"
