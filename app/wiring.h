// The one place that wires the program: every hook and registration through which a lower layer reaches
// a higher one is installed here, layer by layer from the bottom (foundation, debuginfo, target, core,
// expr, commands and script, then the layers above). main calls Wiring_InstallAll once, after the Qt
// application exists; tests that need a wired program call it as well. A layer that offers a new hook adds
// one install line to its step in wiring.cpp and one entry to the table of hooks there.
#pragma once

#include <QStringList>

void Wiring_InstallAll();
// Removes every hook the wiring installs, so that a test leaves the process as it found it.
void Wiring_RemoveAll();

// "TABLE.Entry" of every hook entry that is not set, in the table's order.
QStringList Wiring_ListUnsetHooks();
// The entries whose provider is not built yet, in the same form; they are expected to be unset.
QStringList Wiring_ListAwaitedHooks();
// The start-up check: every unset entry that is not awaited is logged as a warning, every awaited one to
// the log file. Returns the number of unset entries that are not awaited.
int Wiring_CheckHooks();
