# Sourced by the tests that drive a program on a real X server with a window manager. Starts Xvfb on a free
# display (other tests start X servers of their own at the same time) and openbox, gives the run a fresh
# settings folder ($config, as XDG_CONFIG_HOME), and on exit stops both, the program in $pid if one is still
# running, and removes the folder. Defines fail and press.
config=$(mktemp -d)
export XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$config/display" >/dev/null 2>&1 &
xvfb=$!
wm=
pid=
probe=
trap 'kill ${pid:-} ${probe:-} ${wm:-} $xvfb 2>/dev/null; rm -rf "$config"' EXIT
for _ in $(seq 1200); do [ -s "$config/display" ] && break; sleep 0.1; done
[ -s "$config/display" ] || { echo "FAIL: no X server"; exit 1; }
export DISPLAY=:$(head -1 "$config/display")
for _ in $(seq 1200); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# A window mapped while the window manager is still taking over the screen can stay unmapped: wait until
# it announces itself on the root window. With many servers starting at once it has been seen to fail to
# open the display and quit: it is started again then, and without one the run ends here, not after every
# activation of the program has waited in vain.
for _ in 1 2 3; do
  openbox >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 1200); do
    kill -0 $wm 2>/dev/null || break
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  kill -0 $wm 2>/dev/null && break
  wait $wm 2>/dev/null
  wm=
done
[ -n "$wm" ] || { echo "FAIL: no window manager"; exit 1; }
# The first window the manager takes costs it most of its start-up (the frame's fonts and pictures), which
# the program's waits should not include: a probe window is taken first, and closed.
wm_took_probe() {
  local w
  w=$(xdotool search --classname corvane-wm-probe 2>/dev/null | head -1)
  [ -n "$w" ] && xprop -id "$w" WM_STATE 2>/dev/null | grep -q "window state: Normal"
}
for _ in $(seq 1200); do
  if [ -z "$probe" ] || ! kill -0 $probe 2>/dev/null; then
    xmessage -name corvane-wm-probe -geometry +0+0 probe >/dev/null 2>&1 &
    probe=$!
  fi
  wm_took_probe && break
  sleep 0.1
done
kill $probe 2>/dev/null
wait $probe 2>/dev/null
probe=

fail() { echo "FAIL: $*"; exit 1; }
# Keys go to the window with the input focus, which the window manager may hand over late on a loaded
# machine: callers repeat a step until its effect shows.
#   press WINDOW KEY...
press() {
  xdotool windowactivate --sync "$1" 2>/dev/null || true
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  shift
  xdotool key "$@"
}
# Quits the program in $pid by File > Exit from the keyboard, repeated while the focus arrives late, and
# waits for it: its exit status in $rc. Fails when it keeps running.
#   quit_by_menu [WHEN]   (WHEN is added to the failure text)
quit_by_menu() {
  for _ in 1 2 3; do
    press "$win" alt+f
    sleep 0.5
    xdotool key x
    for _ in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    kill -0 $pid 2>/dev/null || break
    xdotool key Escape
  done
  kill -0 $pid 2>/dev/null && fail "File.Exit did not quit${1:+ $1}"
  wait $pid
  rc=$?
  pid=
}
# A copy of a project in the run's own folder, its "$(ProjectDir)/.." paths made absolute: the program
# writes the project's user file beside it, which tests running side by side must not share.
#   copy_project PROJECT   (prints the copy's path)
copy_project() {
  local src dir
  src=$(cd "$(dirname "$1")" && pwd)
  dir=$(mktemp -d "$config/project.XXXXXX")
  sed "s#\$(ProjectDir)/\.\.#$(dirname "$src")#g" "$1" >"$dir/$(basename "$1")"
  echo "$dir/$(basename "$1")"
}
