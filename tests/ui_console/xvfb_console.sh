#!/bin/bash
# The console in the running program, on a real X server with a window manager: command lines typed into its
# input line, a menu entry and a shortcut, all echoed into the console log file the first line opens; after
# File.Exit the settings file holds the history for Python's configparser, and after a restart the history
# keys bring the lines back.
#   xvfb_console.sh PROGRAM PROJECT OUTDIR
set -u
program=$1 project=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
. "$here/../support/x_session.sh"
project=$(copy_project "$project")
settings=$config/TARVEX/Corvane.conf
log=$config/console.log

start() {
  "$program" "$project" >"$out/corvane$1.log" 2>&1 &
  pid=$!
  win=$(timeout 60 xdotool search --sync --onlyvisible --name "Corvane" | head -1)
  [ -n "$win" ] || fail "no main window"
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  sleep 1
  # Shift+Alt+C shows the console and puts the focus on its input line.
  xdotool key --window "$win" shift+alt+c
  sleep 0.5
}
line() {
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  xdotool type --delay 20 "$1"
  xdotool key Return
  sleep 0.3
}
keys() {
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  xdotool key --delay 100 "$@"
  sleep 0.3
}
quit() {
  line "File.Exit()"
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "File.Exit did not end the program"
  wait "$pid"
  pid=
}

start 1
line "Project.SetConsoleLogFile(\"$log\")"
line "Foo.Bar(1);"
line "   "
line "Window.Show(\"Nope\")"
line "HeLp"
keys shift+F1          # Help.Commands by its shortcut
keys alt+h c           # and from the Help menu
quit
[ -s "$log" ] || fail "no console log file"
cp "$log" "$out/console1.log"
python3 - "$log" "$settings" "$log" <<'EOF' || fail "first session: see above"
import configparser, csv, io, sys
log = open(sys.argv[1], encoding="utf-8").read().split("\n")
def index(text, start=0):
    for i in range(start, len(log)):
        if log[i] == text:
            return i
    print("missing in the log:", repr(text)); sys.exit(1)
hint = "   : unknown command. Type ? or help for a list of available commands."
at = index("Foo.Bar(1): unknown command")
at = index(hint, at)
at = index('Window.Show ("Nope");', at)
at = index(next(l for l in log[at:] if l.startswith('Window.Show ("Nope"): ')), at)
for _ in range(3):
    at = index("Help.Commands();", at + 1)
    index("Command                      Arguments                  Hotkey              Description", at)
index("File.Exit();", at)
parser = configparser.RawConfigParser(strict=False)
parser.optionxform = str
parser.read(sys.argv[2], encoding="utf-8")
value = parser["AppData"]["ConsoleWindow\\CommandHistory"]
history = next(csv.reader(io.StringIO(value), skipinitialspace=True, escapechar="\\", quotechar='"'))
expected = ["File.Exit()", "HeLp", 'Window.Show("Nope")', "   ", "Foo.Bar(1);",
            'Project.SetConsoleLogFile("%s")' % sys.argv[3]]
if history != expected:
    print("history", history, "expected", expected); sys.exit(1)
EOF

# The restart brings the history back: Up walks from the newest entry to the oldest.
start 2
keys Up Up Up Up Up Up Return   # Project.SetConsoleLogFile(...), the oldest
keys Up Up Up Up Return         # Window.Show("Nope") now is the fourth newest
quit
[ -s "$log" ] || fail "no console log file after the restart"
cp "$log" "$out/console2.log"
grep -qxF 'Window.Show ("Nope");' "$log" || fail "the restarted history did not run Window.Show"
grep -qxF 'File.Exit();' "$log" || fail "no File.Exit echo after the restart"
grep -qF 'Foo.Bar' "$log" && fail "an older line ran instead"
echo "PASS"
