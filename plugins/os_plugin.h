// The native RTOS-awareness plug-in. So far only the name of the loaded one, which Project.SetOSPlugin
// sets and closing the project clears, and the mark of its start-of-debugging entry. GUI thread only.
#pragma once

#include <QString>

// Empty when no native RTOS-awareness plug-in is loaded.
QString OSPlugin_GetLoadedName();
void OSPlugin_SetLoadedName(const QString& name);
// The start of debugging reaches the plug-in once per session: the first call sets the mark, later calls
// do nothing until OSPlugin_OnDebugEnd clears it.
void OSPlugin_OnDebugStart();
void OSPlugin_OnDebugEnd();
