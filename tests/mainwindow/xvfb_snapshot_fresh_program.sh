#!/bin/bash
# A debug snapshot across two runs on a real X server with a window manager (snapshot_fresh_program_test.cpp):
# the first run saves the halted demo and the texts of its windows, the second starts afresh without a
# target, loads the snapshot and compares each window row by row.
#   xvfb_snapshot_fresh_program.sh TEST_PROGRAM OUTDIR
set -u
program=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"
mkdir -p "$out"
. "$here/../support/x_session.sh"
export CORVANE_SNAPSHOT_SEAM_DIR=$out
"$program" --gtest_filter='SnapshotFreshProgram.SaveHaltedAfterRunning' || fail "saving the snapshot failed"
[ -s "$out/demo.cvsnap" ] && [ -s "$out/windows.json" ] || fail "no snapshot or window texts written"
"$program" --gtest_filter='SnapshotFreshProgram.LoadedWithoutTargetShowsTheSavedWindows' ||
  fail "the loaded snapshot does not show what was saved"
echo "PASS"
