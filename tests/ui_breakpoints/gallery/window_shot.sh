#!/bin/bash
# The Break & Tracepoints window on a real X server with a window manager: the gallery program grabs it,
# checks its panes and drives F9 and Ctrl+F9 by xdotool; after it quits, Python's configparser reads the
# window's two settings from the settings file.
#   window_shot.sh PROGRAM OUTDIR
set -u
program=$1 out=$2
mkdir -p "$out"
. "$(dirname "$0")/../../support/x_session.sh"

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
