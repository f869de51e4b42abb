// The native RTOS-awareness plug-in. So far only the name of the loaded one, which Project.SetOSPlugin
// sets and closing the project clears. GUI thread only.
#pragma once

#include <QString>

// Empty when no native RTOS-awareness plug-in is loaded.
QString OSPlugin_GetLoadedName();
void OSPlugin_SetLoadedName(const QString& name);
