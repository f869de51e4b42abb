// A project-script call that runs long (an endless loop in a handler): the window stays alive while it
// runs, and after a few seconds the user is offered to stop it. Installed as the script host's Running and
// Ended hooks. GUI thread only.
#pragma once

#include <QString>

#include "foundation/types.h"

// How long a call runs before the offer, and how long after a "keep running" it comes again.
constexpr U64 MAIN_WINDOW_SCRIPT_STOP_OFFER_MS = 3000;
constexpr U64 MAIN_WINDOW_SCRIPT_STOP_REOFFER_MS = 10000;

void MainWindow_ScriptRunning(U64 runningMs, const QString& function);
void MainWindow_ScriptEnded();
