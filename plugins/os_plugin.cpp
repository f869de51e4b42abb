#include "plugins/os_plugin.h"

namespace {
QString g_loadedName;
}

QString OSPlugin_GetLoadedName() { return g_loadedName; }
void OSPlugin_SetLoadedName(const QString& name) { g_loadedName = name; }
