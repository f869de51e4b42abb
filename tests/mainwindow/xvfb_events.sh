#!/bin/bash
# The main window's close and quit on a real X server with a window manager, on the demo project:
# closing during a session asks to stop it, No keeps the session, and Yes ends it and the program once the
# disconnection is reported; quitting logs the scheduler's two lines in order and exits 0. The question is
# answered with its buttons' own keys, Y and N.
#   xvfb_events.sh PROGRAM PROJECT OUTDIR
set -u
program=$1 project=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
. "$here/../support/x_session.sh"
project=$(copy_project "$project")
helper="python3 $here/xvfb_debug.py"
log=$out/events.log

start() {
  rm -f "$log"
  "$program" "$project" -logfile "$log" >"$out/corvane_events.log" 2>&1 &
  pid=$!
  win=$(timeout 180 xdotool search --sync --onlyvisible --name "Corvane" | head -1)
  [ -n "$win" ] || fail "no main window"
  xdotool windowactivate --sync "$win" 2>/dev/null || true
}
# The close request through the window manager; the id of the question it brings up. The key is pressed
# again only after a minute without the question: pressed while a late question is coming up, it would
# close the question instead.
ask_close() {
  local box=
  for _ in 1 2 3; do
    # The window manager's close key asks the window to close (windowclose would destroy it).
    press "$win" alt+F4
    box=$(timeout 60 xdotool search --sync --onlyvisible --name "Stop Debugging" | head -1)
    [ -n "$box" ] && break
  done
  echo "$box"
}
# Answers the question with its key, again while it is still shown (the focus may reach it late); fails
# when it stays.
answer() {  # BOX KEY
  for _ in 1 2 3; do
    press "$1" "$2"
    for _ in $(seq 300); do
      xdotool search --onlyvisible --name "Stop Debugging" >/dev/null 2>&1 || return 0
      sleep 0.1
    done
  done
  return 1
}

# ---- quit with the probe thread running --------------------------------------------------------------
start
quit_by_menu
[ $rc -eq 0 ] || fail "exit code $rc after quitting"
waiting=$(grep -n "Waiting for scheduler to terminate\.\.\." "$log" | head -1 | cut -d: -f1)
ended=$(grep -n "Scheduler terminated\." "$log" | head -1 | cut -d: -f1)
[ -n "$waiting" ] && [ -n "$ended" ] && [ "$waiting" -lt "$ended" ] ||
  fail "scheduler lines missing or out of order (waiting at ${waiting:-none}, terminated at ${ended:-none})"

# ---- close during a session ------------------------------------------------------------------------
start
found=
for _ in 1 2 3; do
  press "$win" F5
  found=$($helper wait "pid:$pid" halted - 60) && break
  # A start that took effect late is waited for, not pressed again: F5 would continue what it started.
  if $helper wait "pid:$pid" "halted|running" - 1 >/dev/null; then
    found=$($helper wait "pid:$pid" halted - 120)
    break
  fi
done
[ -n "$found" ] || fail "F5 did not start a session"
port=$(echo "$found" | cut -d' ' -f1)
box=$(ask_close)
[ -n "$box" ] || fail "closing during the session did not ask to stop it"
answer "$box" n || fail "N did not answer the question"
sleep 1
kill -0 $pid 2>/dev/null || fail "No closed the program"
# The page is there already when No kept the session; the deadline only covers a slow answer to the fetch.
$helper wait "=$port@$pid" halted - 60 >/dev/null || fail "No ended the session"

box=$(ask_close)
[ -n "$box" ] || fail "closing again did not ask to stop the session"
answer "$box" y || fail "Y did not answer the question"
for _ in $(seq 1200); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && fail "Yes did not close the program within 120 s"
wait $pid
rc=$?
pid=
[ $rc -eq 0 ] || fail "exit code $rc after closing with Yes"
echo "PASS"
