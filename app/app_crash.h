// The crash-dump handler of the process, set up by the program entry: the platform's handler writes its
// dumps into the per-user data folder.
#pragma once

#include <QString>

// Creates the per-user data folder and installs the crash-dump handler with it as dump folder.
void App_InstallCrashHandler();
void App_UninstallCrashHandler();
// The notice about a crash of an earlier run, taken once: empty when there was none.
QString App_OnCrash();
