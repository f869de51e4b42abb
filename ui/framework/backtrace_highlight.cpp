#include "ui/framework/backtrace_highlight.h"

namespace {
bool g_on = false;
}  // namespace

void BacktraceHighlight_Set(bool on) { g_on = on; }
bool BacktraceHighlight_IsOn() { return g_on; }
