#!/bin/bash
# The preferences dialog's 19 pages and the About box on a real X server with a window manager, their
# pictures beside the test's output.
#   xvfb_settings_dialogs.sh TEST_PROGRAM OUTDIR
set -u
program=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
rm -f "$out"/preferences_*.png "$out"/about_box.png
. "$here/../support/x_session.sh"
CORVANE_SCREENSHOT_DIR=$out "$program" --gtest_filter='PreferencesDialogTest.EveryPageOnTheScreen:HelpAbout.*' ||
  fail "the tests failed"
count=$(ls "$out"/preferences_*.png 2>/dev/null | wc -l)
[ "$count" -eq 19 ] || fail "$count pictures of preference pages, not 19"
[ -s "$out/about_box.png" ] || fail "no picture about_box.png"
echo "PASS"
