#include "plugins/os_plugin.h"

namespace {
QString g_loadedName;
bool g_debugStarted = false;
}  // namespace

QString OSPlugin_GetLoadedName() { return g_loadedName; }
void OSPlugin_SetLoadedName(const QString& name) { g_loadedName = name; }

void OSPlugin_OnDebugStart() {
  // No native plug-in library is loaded yet: only the mark is kept.
  if (g_debugStarted) return;
  g_debugStarted = true;
}

void OSPlugin_OnDebugEnd() { g_debugStarted = false; }
