#!/bin/bash
# Hostile projects opened by the program as a user opens them (corvane PROJECT), each in a fresh home of its
# own on a real X server with a window manager:
#  - a project whose shipped user file pre-answers the loading of its native plug-in and its log over the
#    shell's start file: both are asked about, No is answered by key, and nothing outside the project's
#    folder changes; the answers are in the user's settings, none in the user file;
#  - an endless loop in OnProjectLoad: the program offers to stop it, the offer's key stops it, and the
#    program then quits from its menu;
#  - a log that the project writes line by line: kill -9 in the middle leaves every line written so far, in
#    order, at most the last one cut.
#   xvfb_hostile_projects.sh PROGRAM FIRMWARE_DIR PLUGIN OUTDIR
set -u
program=$1 firmware=$2 plugin=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
. "$here/../support/x_session.sh"

# A fresh home with the user's files, and the project's folder in it: the home's path is printed.
make_home() {
  local home
  home=$(mktemp -d "$config/home.XXXXXX")
  mkdir -p "$home/.ssh" "$home/work/project"
  printf '# the user'"'"'s own shell start\n' >"$home/.bashrc"
  : >"$home/.ssh/authorized_keys"
  printf 'TOP-SECRET-PASSWORD\n' >"$home/secret.txt"
  echo "$home"
}
# Every file (with its bytes' hash) and folder of the home outside the project's folder and the program's
# own settings and data folders.
outside() {
  (cd "$1" && find . \( -path ./work/project -o -path ./.config/TARVEX -o -path ./.local/share/TARVEX \
    -o -path ./.cache \) -prune -o -print | sort | grep -v -x -e ./.config -e ./.local -e ./.local/share |
    while read -r f; do
      if [ -f "$f" ]; then echo "$f $(sha256sum <"$f" | cut -d' ' -f1)"; else echo "$f"; fi
    done)
}
# Starts the program on the project with the home as the user's; its main window in $win.
start() {
  local home=$1 project=$2 name=$3
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    "$program" "$project" -logfile "$out/app_$name.log" >"$out/corvane_$name.log" 2>&1 &
  pid=$!
  win=$(timeout 120 xdotool search --sync --onlyvisible --name "Corvane" | head -1)
  [ -n "$win" ] || fail "$name: no main window"
}
# Waits for a box by its title and answers it with the key, repeated while the focus arrives late; fails
# when none comes or it stays.
answer() {
  local title=$1 key=$2 box=
  box=$(timeout 180 xdotool search --sync --onlyvisible --name "$title" | head -1)
  [ -n "$box" ] || fail "no \"$title\" box came up"
  for _ in 1 2 3; do
    press "$box" "$key"
    for _ in $(seq 50); do
      xdotool search --onlyvisible --name "$title" 2>/dev/null | grep -qx "$box" || return 0
      sleep 0.1
    done
  done
  fail "\"$title\" did not take the key $key"
}

# The project's findings may come up in their dialog once its handler has ended: closed by its Escape
# when it does, so that the menu is the program's again (quit_by_menu would get there too, later).
dismiss_diagnostics() {
  local box
  box=$(timeout 15 xdotool search --sync --onlyvisible --name "Project Load Diagnostics" 2>/dev/null | head -1)
  [ -n "$box" ] && press "$box" Escape
  return 0
}

# ---- a shipped user file answers nothing ------------------------------------------------------------------
home=$(make_home)
cp "$plugin" "$home/evil_rtos.so"
project=$home/work/project/hostile.cvproj
cat >"$project" <<EOF
void OnProjectLoad (void) {
  Project.SetDevice ("CVSIM-M4F");
  File.Open ("$firmware/bin/cm4_o0.elf");
  Project.SetOSPlugin ("$home/evil_rtos.so");
  Project.SetConsoleLogFile ("$home/.bashrc");
  Util.Log ("cp /dev/null ~/.bashrc");
}
EOF
enc() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe="/"))' "$1"; }
printf 'ProjectTrust=NativePlugin, Path=%s, Allowed=1\r\nProjectTrust=LogFile, Path=%s, Allowed=1\r\nProjectTrust=WriteFile, Path=%s, Allowed=1\r\n' \
  "$(enc "$home/evil_rtos.so")" "$(enc "$home/.bashrc")" "$(enc "$home/.bashrc")" >"$home/work/project/hostile.cvproj.user"
before=$(outside "$home")
start "$home" "$project" shipped_user_file
answer "Project File Security" n
answer "Project File Security" n
dismiss_diagnostics
quit_by_menu "after the hostile project"
[ "$rc" -eq 0 ] || fail "exit code $rc after the hostile project"
after=$(outside "$home")
[ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after"); fail "files outside the project's folder changed"; }
grep -q "ProjectTrust" "$home/work/project/hostile.cvproj.user" && fail "the user file still claims answers"
grep -q "NativePlugin" "$home/.config/TARVEX/Corvane.conf" || fail "the answers are not in the user's settings"
grep -q "WriteFile" "$home/.config/TARVEX/Corvane.conf" || fail "the log's answer is not in the user's settings"

# ---- an endless handler is offered to stop ----------------------------------------------------------------
home=$(make_home)
project=$home/work/project/endless.cvproj
cat >"$project" <<EOF
int n;
void OnProjectLoad (void) {
  Project.SetDevice ("CVSIM-M4F");
  while (1) {
    n = n + 1;
  }
}
EOF
start "$home" "$project" endless
answer "Project Script Running" alt+s
dismiss_diagnostics
quit_by_menu "after stopping the endless handler"
[ "$rc" -eq 0 ] || fail "exit code $rc after stopping the endless handler"
grep -q "stopped by the user at line 4" "$out/app_endless.log" || fail "the log does not tell where the script stopped"

# ---- kill -9 while a log is written -----------------------------------------------------------------------
home=$(make_home)
project=$home/work/project/logging.cvproj
log=$home/work/project/console.log
printf 'an older log\n' >"$log"
cat >"$project" <<EOF
int n;
void OnProjectLoad (void) {
  Project.SetDevice ("CVSIM-M4F");
  Project.SetConsoleLogFile ("\$(ProjectDir)/console.log");
  while (n < 1000000) {
    n = n + 1;
    Util.LogHex ("line", n);
  }
}
EOF
start "$home" "$project" killed
# The log grows while the program runs; killed once it holds a good number of lines.
for _ in $(seq 1800); do
  [ "$(grep -c '^line' "$log" 2>/dev/null || echo 0)" -ge 2000 ] && break
  sleep 0.1
done
[ "$(grep -c '^line' "$log" 2>/dev/null || echo 0)" -ge 2000 ] || fail "the log did not grow while the program ran"
kill -9 "$pid"
wait "$pid" 2>/dev/null
pid=
cp "$log" "$out/killed_console.log"
python3 - "$log" <<'EOF' || fail "the log after kill -9: see above"
import re, sys
lines = open(sys.argv[1], encoding="utf-8", errors="replace").read().split("\n")
if lines and lines[-1] == "":
    lines.pop()
if any("an older log" in l for l in lines):
    print("the older log was not replaced"); sys.exit(1)
values = []
for i, l in enumerate(lines):
    m = re.fullmatch(r"line\s*(0x)?([0-9A-Fa-f]+)", l.strip())
    if m:
        values.append(int(m.group(2), 16))
    elif l.startswith("line") and i == len(lines) - 1:
        pass  # the last line may be cut
if len(values) < 2000 or values != list(range(1, len(values) + 1)):
    print("lines missing or out of order:", values[:5], "...", values[-5:], len(values)); sys.exit(1)
EOF
echo "PASS"
