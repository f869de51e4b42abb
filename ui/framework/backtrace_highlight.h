// The backtrace-highlight flag: true while a backtrace position is selected (g_BacktraceSelectionActive). The
// main window sets it; the code windows read it (with the trace's sync-with-code preference) to paint the
// caret row as the selected backtrace position. One value for the whole program, false at start. GUI
// thread only.
#pragma once

void BacktraceHighlight_Set(bool on);
bool BacktraceHighlight_IsOn();

#include "foundation/types.h"

// The selected back-trace position, kept by the main window: -1 none, 0 the current PC, n > 0 the n-th entry
// of the instruction-trace store counted from 1.
extern I64 g_BacktraceIndex;
// The address shown as the execution point for the position (all ones when none) and whether to show it.
extern U64 g_BacktracePC;
extern bool g_BacktracePCValid;
// A position of 0 or more is selected.
extern bool g_BacktraceSelectionActive;
// The selection and the trace's sync-with-code preference together, as the online update last saw them.
extern bool g_BacktraceMode;
