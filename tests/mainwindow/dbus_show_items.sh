#!/bin/bash
# The folder action's request on a private session bus, recorded by dbus-monitor: the freedesktop file
# manager's ShowItems method called with the document's URL.
#   dbus_show_items.sh TEST_PROGRAM OUTDIR
set -u
program=$1 out=$2
mkdir -p "$out"
export CORVANE_SHOW_ITEMS_FILE=$out/shown\ file.c QT_QPA_PLATFORM=offscreen
rm -f "$out/monitor.txt" "$CORVANE_SHOW_ITEMS_FILE"
exec dbus-run-session -- bash -c '
  out=$1 program=$2
  fail() { echo "FAIL: $*"; exit 1; }
  dbus-monitor --session "interface=org.freedesktop.FileManager1" >"$out/monitor.txt" 2>/dev/null &
  monitor=$!
  trap "kill $monitor 2>/dev/null" EXIT
  # The monitor is in place once the bus has taken its name back.
  for _ in $(seq 300); do grep -q NameLost "$out/monitor.txt" && break; sleep 0.1; done
  grep -q NameLost "$out/monitor.txt" || fail "the monitor did not start"
  "$program" --gtest_filter="ShellDesktop.*" || fail "the test failed"
  for _ in $(seq 100); do grep -q "member=ShowItems" "$out/monitor.txt" && break; sleep 0.1; done
  grep -q "member=ShowItems" "$out/monitor.txt" || fail "no ShowItems request"
  grep -q "path=/org/freedesktop/FileManager1" "$out/monitor.txt" || fail "the request went elsewhere"
  grep -qF "string \"file://$out/shown%20file.c\"" "$out/monitor.txt" || fail "the request did not name the file"
  echo PASS
' _ "$out" "$program"
