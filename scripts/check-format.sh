#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from .clang-format. Firmware sources keep their layout (their
# line numbers are part of the committed fixtures); so does the control-block layout the demo firmware shares.
# With --fix, formats the files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c' '*.cc' |
  grep -v -E '^(tests/firmware/|tests/mcu/firmware/|platform/quorix/kvx_layout\.h$)' |
  while read -r f; do [ -f "$f" ] && echo "$f"; done)
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$CLANG_FORMAT" -i
  exit 0
fi
printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$CLANG_FORMAT" --dry-run -Werror
