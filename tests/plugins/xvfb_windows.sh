#!/bin/bash
# The plug-in scripts' effect in the Disassembly and SmartView windows on a real X server with a window
# manager, driven by xdotool's clicks and keys.
#   xvfb_windows.sh PROGRAM
set -u
program=$1
. "$(dirname "$0")/../support/x_session.sh"

"$program" --gtest_filter='PluginWindowsX.*' || fail "the plug-in windows on the X server"
echo "PASS"
