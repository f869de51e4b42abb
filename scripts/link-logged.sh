#!/bin/sh
# Linker launcher: runs the link command with what it prints kept in a file (the reach check's linker lists
# every section it removes); shown only when the link fails.
# Usage: link-logged.sh LOG COMMAND [ARGS...]
log=$1
shift
"$@" >"$log" 2>&1
status=$?
if [ $status -ne 0 ]; then
  cat "$log" >&2
fi
exit $status
