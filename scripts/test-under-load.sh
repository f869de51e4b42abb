#!/usr/bin/env bash
# Runs the built test suite as a busy machine would, three passes of every test each way:
#   1. beside CPU hogs (stress-ng, else busy shell loops), all cores: ctest -j$(nproc) --repeat until-fail:3
#   2. pinned to two cores: taskset -c 0,1 ctest -j2 --repeat until-fail:3
# A test that depends on timing fails here where it passes on a quiet machine.
#   scripts/test-under-load.sh [BUILD_DIR] [-- CTEST ARGS...]
# LOAD_CPUS (default 16) sets the number of hogs, 0 for none where other work already loads the machine;
# LOAD_PASSES (default "all two-cores") the passes to run; LOAD_CPUSET (a taskset list, default every core)
# keeps the first pass off some cores; LOAD_TWO_CORES (default 0,1) names the second pass's two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  build=$1
  shift
fi
[ "${1:-}" = "--" ] && shift
extra=("$@")
hogs=${LOAD_CPUS:-16}
pin=()
[ -n "${LOAD_CPUSET:-}" ] && pin=(taskset -c "$LOAD_CPUSET")
passes=${LOAD_PASSES:-"all two-cores"}
two=${LOAD_TWO_CORES:-0,1}
[ -f "$build/CTestTestfile.cmake" ] || { echo "no test tree in $build: build it first (make build)" >&2; exit 2; }
export QT_QPA_PLATFORM=offscreen

load_pids=()
stop_load() {
  [ ${#load_pids[@]} -eq 0 ] && return
  kill "${load_pids[@]}" 2>/dev/null || true
  wait "${load_pids[@]}" 2>/dev/null || true
  load_pids=()
}
trap stop_load EXIT
start_load() {
  [ "$hogs" -gt 0 ] || return 0
  if command -v stress-ng >/dev/null; then
    "${pin[@]}" stress-ng --cpu "$hogs" --quiet &
    load_pids+=($!)
  else
    for _ in $(seq "$hogs"); do
      "${pin[@]}" bash -c 'while :; do :; done' &
      load_pids+=($!)
    done
  fi
}

status=0
for pass in $passes; do
  case $pass in
    all)
      echo "== $hogs CPU hogs beside ctest -j$(nproc), every test three times"
      start_load
      (cd "$build" && "${pin[@]}" ctest -j"$(nproc)" --repeat until-fail:3 --output-on-failure "${extra[@]}") ||
        status=1
      stop_load
      ;;
    two-cores)
      echo "== two cores: taskset -c $two ctest -j2, every test three times"
      (cd "$build" && taskset -c "$two" ctest -j2 --repeat until-fail:3 --output-on-failure "${extra[@]}") || status=1
      ;;
    *)
      echo "unknown pass $pass (all, two-cores)" >&2
      exit 2
      ;;
  esac
done
exit $status
