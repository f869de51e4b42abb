// The one place that wires the program: every hook and registration through which a lower layer reaches
// a higher one is installed here, layer by layer from the bottom (foundation, debuginfo, target, core,
// expr, commands and script, then the layers above). main calls Wiring_InstallAll once, after the Qt
// application exists; tests that need a wired program call it as well. A layer that offers a new hook adds
// one install line to its step in wiring.cpp and one entry to the table of hooks there.
#pragma once

void Wiring_InstallAll();
// Removes every hook the wiring installs, so that a test leaves the process as it found it.
void Wiring_RemoveAll();

// The start-up check: every unset hook ("Hook TABLE.Entry is not installed") is logged as a warning,
// except one that a window installs when it is built, which is logged to the log file while that window
// is not built. Returns the number of warnings.
int Wiring_CheckHooks();
