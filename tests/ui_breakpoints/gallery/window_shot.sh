#!/bin/bash
# The Break & Tracepoints window on a real X server with a window manager: the gallery program grabs it,
# checks its panes and drives F9 and Ctrl+F9 by xdotool; after it quits, Python's configparser reads the
# window's two settings from the settings file.
#   window_shot.sh PROGRAM OUTDIR
set -u
program=$1 out=$2
mkdir -p "$out"
config=$(mktemp -d)
export XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb
# The server picks a free display itself: other tests start X servers of their own at the same time.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$config/display" >/dev/null 2>&1 &
xvfb=$!
wm=
trap 'kill $wm $xvfb 2>/dev/null; rm -rf "$config"' EXIT
for _ in $(seq 300); do [ -s "$config/display" ] && break; sleep 0.1; done
[ -s "$config/display" ] || { echo "FAIL: no X server"; exit 1; }
export DISPLAY=:$(head -1 "$config/display")
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm=$!
for _ in $(seq 300); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done

"$program" --screenshot "$out/break_tracepoints.png" || exit 1
settings=$config/TARVEX/Corvane.conf
[ -f "$settings" ] || { echo "FAIL: no settings file"; exit 1; }
python3 - "$settings" <<'PY' || exit 1
import configparser, sys
c = configparser.RawConfigParser(strict=False)
c.optionxform = str
c.read(sys.argv[1])
sec = c["AppData"]
# The window's group name has blanks and "&", which the settings file percent-encodes in its keys.
keys = {k.replace("%20", " ").replace("%26", "&"): v for k, v in sec.items()}
pos = keys.get("Break & Tracepoints\\SplitterPos")
text = keys.get("Break & Tracepoints\\LastDialogInput")
print("SplitterPos", pos, "LastDialogInput", text)
# Both panes were shown at the quit: two sizes above zero, first + 10000 x second.
ok = pos is not None and int(pos) % 10000 > 0 and int(pos) // 10000 > 0 and text == "0"
sys.exit(0 if ok else 1)
PY
echo "PASS"
