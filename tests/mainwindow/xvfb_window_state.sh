#!/bin/bash
# The main window's mode across runs, on a real X server with a window manager and the demo project: a
# window maximised by the window manager (a double click on its title bar) is written to the settings at
# quit, where Python's configparser finds the window-state and tool-bar keys under Perspectives/Debug; the next start
# comes up maximised; Window.ShowFullScreen's key enters full screen and leaves it to the normal mode.
#   xvfb_window_state.sh PROGRAM PROJECT OUTDIR
set -u
program=$1 project=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
. "$here/../support/x_session.sh"
project=$(copy_project "$project")

start() {
  "$program" "$project" >"$out/corvane_window_state.log" 2>&1 &
  pid=$!
  win=$(timeout 60 xdotool search --sync --onlyvisible --name "Corvane" | head -1)
  [ -n "$win" ] || fail "no main window"
  xdotool windowactivate --sync "$win" 2>/dev/null || true
}
# The window manager's state atoms of the main window, on one line.
wm_state() { xprop -id "$win" _NET_WM_STATE 2>/dev/null; }
# Waits until the state shows (or, with "not", no longer shows) an atom.
#   wait_state [not] ATOM
wait_state() {
  local negate=
  [ "$1" = not ] && { negate=1; shift; }
  for _ in $(seq 100); do
    if wm_state | grep -q "$1"; then [ -z "$negate" ] && return 0; else [ -n "$negate" ] && return 0; fi
    sleep 0.1
  done
  return 1
}
# The keys directly under AppData, Perspectives/Debug as configparser reads the settings file, and the two modes.
keys() {
  python3 - "$config/TARVEX/Corvane.conf" <<'EOF'
import configparser, sys
c = configparser.ConfigParser(interpolation=None, strict=False)
c.optionxform = str
c.read(sys.argv[1])
section = c["AppData"] if c.has_section("AppData") else {}
prefix = "Perspectives\\Debug\\"
found = {k[len(prefix):]: v for k, v in section.items() if k.startswith(prefix) and "\\" not in k[len(prefix):]}
print(" ".join(sorted(found)))
print("maximized=%s fullscreen=%s" % (found.get("WindowModeMaximized"), found.get("WindowModeFullScreen")))
EOF
}
six="ToolbarBreakpointState ToolbarCustomState ToolbarDebugState ToolbarFileState ToolbarWindowState WindowGeometry WindowModeFullScreen WindowModeMaximized WindowState WindowStateFullScreenMode WindowStateMaximized"

# ---- maximised by the window manager, kept across a restart -------------------------------------------
start
wait_state not MAXIMIZED_HORZ || fail "the first start is maximised already"
for _ in 1 2 3 4 5; do
  # The title bar lies just above the client area (xwininfo gives the client's place on the screen). The
  # pointer settles on it first: a move that reaches the window manager between the two clicks makes them
  # a drag rather than a double click.
  x=$(xwininfo -id "$win" | awk '/Absolute upper-left X/ {print $4}')
  y=$(xwininfo -id "$win" | awk '/Absolute upper-left Y/ {print $4}')
  w=$(xwininfo -id "$win" | awk '/Width:/ {print $2}')
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  xdotool mousemove --sync $((x + w / 2)) $((y - 8))
  sleep 0.3
  xdotool click --repeat 2 --delay 80 1
  wait_state MAXIMIZED_HORZ && break
done
wait_state MAXIMIZED_HORZ || fail "a double click on the title bar did not maximise the window"
# The layout of the new mode is saved 300 ms after the resize.
sleep 1
quit_by_menu "after maximising"
[ $rc -eq 0 ] || fail "exit code $rc after quitting"
out_keys=$(keys)
[ "$(echo "$out_keys" | head -1)" = "$six" ] || fail "settings keys: $out_keys"
echo "$out_keys" | grep -q "maximized=true fullscreen=false" || fail "modes after maximising: $out_keys"

start
wait_state MAXIMIZED_HORZ || fail "the window did not come back maximised: $(wm_state)"

# ---- Window.ShowFullScreen by its key: in, and out to the normal mode ----------------------------------
for _ in 1 2 3; do
  press "$win" alt+shift+Return
  wait_state _NET_WM_STATE_FULLSCREEN && break
done
wait_state _NET_WM_STATE_FULLSCREEN || fail "Alt+Shift+Return did not enter full screen: $(wm_state)"
for _ in 1 2 3; do
  press "$win" alt+shift+Return
  wait_state not _NET_WM_STATE_FULLSCREEN && break
done
wait_state not _NET_WM_STATE_FULLSCREEN || fail "Alt+Shift+Return did not leave full screen"
wait_state not MAXIMIZED_HORZ || fail "leaving full screen did not end in the normal mode: $(wm_state)"
sleep 1
quit_by_menu "after full screen"
[ $rc -eq 0 ] || fail "exit code $rc after the second quit"
out_keys=$(keys)
echo "$out_keys" | grep -q "maximized=false fullscreen=false" || fail "modes after full screen: $out_keys"
echo "PASS"
