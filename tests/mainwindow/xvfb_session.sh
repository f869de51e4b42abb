#!/bin/bash
# The program on a real X server with a window manager, on the demo project: start, screenshot, Ctrl+O and
# its file dialog, File.Exit from the menu;
# the settings file appears after the normal quit and stays as it was after kill -9;
# a debug session by keys, menu and tool bar, followed on the simulated probe's status page.
#   xvfb_session.sh PROGRAM PROJECT OUTDIR ICONDIR
set -u
program=$1 project=$2 out=$3 icons=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
. "$here/../support/x_session.sh"
project=$(copy_project "$project")
settings=$config/TARVEX/Corvane.conf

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
# Ctrl+O runs File.Open without a path: its "Open File" dialog appears and Escape cancels it.
dialog=
for _ in 1 2 3; do
  press "$win" ctrl+o
  dialog=$(timeout 60 xdotool search --sync --onlyvisible --name "^Open File$" | head -1)
  [ -n "$dialog" ] && break
done
[ -n "$dialog" ] || fail "Ctrl+O showed no Open File dialog"
gone=
for _ in 1 2 3; do
  press "$dialog" Escape
  for _ in $(seq 600); do xdotool search --onlyvisible --name "^Open File$" >/dev/null 2>&1 || { gone=1; break; }; sleep 0.1; done
  [ -n "$gone" ] && break
done
[ -n "$gone" ] || fail "Escape left the Open File dialog open"
quit_by_menu
[ $rc -eq 0 ] || fail "exit code $rc"
[ -s "$settings" ] || fail "no settings file after a normal quit"
before=$(md5sum <"$settings")

start
kill -9 $pid
wait $pid 2>/dev/null
pid=
[ "$(md5sum <"$settings")" = "$before" ] || fail "settings changed by a killed program"
[ -n "$icons" ] || { echo "PASS: screenshot in $out/main_window.png (no icon folder: no debug session)"; exit 0; }

# ---- a debug session on the simulated board -------------------------------------------------------------
helper="python3 $here/xvfb_debug.py"
expected=$here/expected
main=$(awk '$1 == "main" { print $2 }' "$expected/demo_cm4.nm.txt")
# The first statement row of a line of demo.c.
row() { awk -v l="$1" '$1 == "demo.c" && $2 == l { print $3; exit }' "$expected/demo_cm4.lines.txt"; }
shot() {
  xwd -root -silent >"$out/$1.xwd" || fail "no screenshot $1"
  python3 "$here/xwd_to_png.py" "$out/$1.xwd" "$out/$1.png" || fail "screenshot $1 not converted"
}
# Whether the icon shows in colour on the tool bars (a disabled button draws it grey).
shows() { $helper find "$out/$1.xwd" "$icons/$2.png" 120 >/dev/null; }
log=$out/session.log
rm -f "$log"
"$program" "$project" -logfile "$log" >"$out/corvane_session.log" 2>&1 &
pid=$!
win=$(timeout 60 xdotool search --sync --onlyvisible --name "Corvane" | head -1)
[ -n "$win" ] || fail "no main window for the session"
xdotool windowactivate --sync "$win" 2>/dev/null || true
# Before F5: the start button enabled once the project configured the core, the steps greyed.
ready=
for _ in $(seq 240); do
  shot debug_toolbar_before
  shows debug_toolbar_before control-power-green && { ready=1; break; }
  sleep 0.5
done
[ -n "$ready" ] || fail "start button not enabled"
shows debug_toolbar_before arrow-step-over && fail "Step Over enabled before the session"
# Other tests' simulated probes serve status pages on the same ports at the same time: only the pages of
# this program's own probe count.
mine=pid:$pid
# A key is pressed again only when its effect did not show: the window manager may hand the focus late.
until_state() {  # KEY STATE PC PORTARG [SECONDS]
  for _ in 1 2 3; do
    press "$win" "$1"
    found=$($helper wait "$4" "$2" "$3" "${5:-60}") && { echo "$found"; return 0; }
    # A start that took effect late is waited for, not pressed again: F5 would continue what it started.
    case "$4" in
      =*) ;;
      *) if $helper wait "$4" "halted|running" - 1 >/dev/null; then
           found=$($helper wait "$4" "$2" "$3" "${5:-60}") && { echo "$found"; return 0; }
           break
         fi ;;
    esac
  done
  echo "$found"
  return 1
}
found=$(until_state F5 halted "$main" "$mine" 30) || fail "F5 did not halt at main ($main): $found"
port=$(echo "$found" | cut -d' ' -f1)
# The source window shows the halt: the PC line in the active PC colour with the arrow beside it in the side
# bar, both sampled on the screenshot; F10 moves both one line down.
pcrow() {
  for _ in $(seq 240); do
    shot "$1"
    $helper pcrow "$out/$1.xwd" && return 0
    sleep 0.5
  done
  return 1
}
first=$(pcrow source_halted_main) || fail "no PC line with its arrow in the source window at main"
until_state F10 halted "$(row 240)" "=$port@$pid" >/dev/null || fail "F10 did not reach line 240"
moved=
for _ in $(seq 240); do
  next=$(pcrow source_after_f10) || fail "no PC line with its arrow after F10"
  [ "${next%% *}" -gt "${first%% *}" ] && { moved=1; break; }
  sleep 0.5
done
[ -n "$moved" ] || fail "F10 did not move the PC line and arrow down ($first, then $next)"
for line in 241 242; do
  until_state F10 halted "$(row $line)" "=$port@$pid" >/dev/null || fail "F10 did not reach line $line"
done
# Step Over from the Debug menu by keyboard.
ok=
for _ in 1 2 3; do
  press "$win" alt+d
  sleep 0.5
  xdotool key v
  $helper wait "=$port@$pid" halted "$(row 243)" 60 >/dev/null && { ok=1; break; }
  xdotool key Escape
done
[ -n "$ok" ] || fail "Debug menu's Step Over did not reach line 243"
# Step Over by a click on the tool bar.
shot debug_toolbar_halted
xy=$($helper find "$out/debug_toolbar_halted.xwd" "$icons/arrow-step-over.png" 120) || fail "no Step Over button in colour"
xdotool mousemove $xy click 1
$helper wait "=$port@$pid" halted "$(row 244)" >/dev/null || fail "the tool bar's Step Over did not reach line 244"
until_state F5 running - "=$port@$pid" >/dev/null || fail "F5 did not continue"
shot debug_toolbar_running
shows debug_toolbar_running control-pause || fail "Halt not shown while running"
until_state ctrl+F5 halted - "=$port@$pid" >/dev/null || fail "Ctrl+F5 did not halt"
# The probe closes with the session: its page says so, or is gone.
seen=$(until_state shift+F5 "not connected|closed" - "=$port@$pid") || fail "Shift+F5 did not stop the session: $seen"
back=
for _ in $(seq 240); do
  shot debug_toolbar_stopped
  shows debug_toolbar_stopped control-power-green && { back=1; break; }
  sleep 0.5
done
[ -n "$back" ] || fail "start button not back after the session"
found=$(until_state F5 halted "$main" "$mine" 30) || fail "F5 did not start a second session: $found"
port=$(echo "$found" | cut -d' ' -f1)
seen=$(until_state shift+F5 "not connected|closed" - "=$port@$pid") || fail "Shift+F5 did not stop the second session: $seen"
quit_by_menu "after the session"
grep -q "Connected to target device" "$log" || fail "no connection in the log file"
echo "PASS: screenshots in $out"
