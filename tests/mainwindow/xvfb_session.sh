#!/bin/bash
# The program on a real X server with a window manager, on the demo project: start, screenshot, Ctrl+O and
# its file dialog, File.Exit from the menu;
# the settings file appears after the normal quit and stays as it was after kill -9.
#   xvfb_session.sh PROGRAM PROJECT OUTDIR
set -u
program=$1 project=$2 out=$3
mkdir -p "$out"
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
# A window mapped while the window manager is still taking over the screen can stay unmapped: wait until
# it announces itself on the root window.
for _ in $(seq 300); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
settings=$config/TARVEX/Corvane.conf
fail() { echo "FAIL: $*"; exit 1; }

start() {
  "$program" "$project" >"$out/corvane.log" 2>&1 &
  pid=$!
  win=$(timeout 60 xdotool search --sync --onlyvisible --name "Corvane" | head -1)
  [ -n "$win" ] || fail "no main window"
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  sleep 1
}

start
xwd -root -silent >"$out/main_window.xwd" || fail "no screenshot"
python3 "$(dirname "$0")/xwd_to_png.py" "$out/main_window.xwd" "$out/main_window.png" || fail "screenshot not converted"
# Keys go to the window with the input focus, which the window manager may hand over late on a loaded
# machine: each step is repeated until its effect shows.
press() {
  xdotool windowactivate --sync "$1" 2>/dev/null || true
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  shift
  xdotool key "$@"
}
# Ctrl+O runs File.Open without a path: its "Open File" dialog appears and Escape cancels it.
dialog=
for _ in 1 2 3; do
  press "$win" ctrl+o
  dialog=$(timeout 10 xdotool search --sync --onlyvisible --name "^Open File$" | head -1)
  [ -n "$dialog" ] && break
done
[ -n "$dialog" ] || fail "Ctrl+O showed no Open File dialog"
gone=
for _ in 1 2 3; do
  press "$dialog" Escape
  for _ in $(seq 50); do xdotool search --onlyvisible --name "^Open File$" >/dev/null 2>&1 || { gone=1; break; }; sleep 0.1; done
  [ -n "$gone" ] && break
done
[ -n "$gone" ] || fail "Escape left the Open File dialog open"
for _ in 1 2 3; do
  press "$win" alt+f
  sleep 0.5
  xdotool key x
  for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null || break
  xdotool key Escape
done
kill -0 $pid 2>/dev/null && fail "File.Exit did not quit"
wait $pid
rc=$?
[ $rc -eq 0 ] || fail "exit code $rc"
[ -s "$settings" ] || fail "no settings file after a normal quit"
before=$(md5sum <"$settings")

start
kill -9 $pid
wait $pid 2>/dev/null
[ "$(md5sum <"$settings")" = "$before" ] || fail "settings changed by a killed program"
echo "PASS: screenshot in $out/main_window.png"
