#!/bin/bash
# Runs a command on an X server of its own with the openbox window manager, so that windows are activated
# and deactivated as on a desktop; exits with the command's status. The settings go to a fresh folder.
#   with_openbox.sh COMMAND [ARGS...]
set -u
config=$(mktemp -d)
export XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb
# The server picks a free display itself: other tests start X servers of their own at the same time.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$config/display" >/dev/null 2>&1 &
xvfb=$!
wm=
trap 'kill $wm $xvfb 2>/dev/null; rm -rf "$config"' EXIT
for _ in $(seq 300); do [ -s "$config/display" ] && break; sleep 0.1; done
[ -s "$config/display" ] || { echo "FAIL: no X server"; exit 1; }
export DISPLAY=:$(head -1 "$config/display")
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm=$!
# A window mapped while the window manager is still taking over the screen can stay unmapped.
for _ in $(seq 300); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
"$@"
