#!/bin/bash
# Runs a command on an X server of its own with the openbox window manager, so that windows are activated
# and deactivated as on a desktop; exits with the command's status. The settings go to a fresh folder.
#   with_openbox.sh COMMAND [ARGS...]
set -u
. "$(dirname "$0")/../../support/x_session.sh"
"$@"
