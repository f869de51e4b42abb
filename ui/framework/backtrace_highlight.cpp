#include "ui/framework/backtrace_highlight.h"

I64 g_BacktraceIndex = 0;
U64 g_BacktracePC = 0;
bool g_BacktracePCValid = false;
bool g_BacktraceSelectionActive = false;
bool g_BacktraceMode = false;

// The highlight is the selection itself: one flag, so the two can never disagree.
void BacktraceHighlight_Set(bool on) { g_BacktraceSelectionActive = on; }
bool BacktraceHighlight_IsOn() { return g_BacktraceSelectionActive; }
