// The backtrace-highlight flag: true while a backtrace position is selected in the instruction trace. The
// main window sets it; the code windows read it (with the trace's sync-with-code preference) to paint the
// caret row as the selected backtrace position. One value for the whole program, false at start. GUI
// thread only.
#pragma once

void BacktraceHighlight_Set(bool on);
bool BacktraceHighlight_IsOn();
