// The questions asked before a command the project script issued loads native code, writes a file outside
// the project's folder or reads one from there whole: a project file is a document, trusted no further
// than the user allowed. Each answer is kept in the user's settings per project (project/project_trust.h),
// so the user is asked once. Commands the user gives (menus, dialogs, keys, the console) are never asked
// about, and neither is anything inside the project's folder. GUI thread only.
#pragma once

#include <QString>

// Whether the native plug-in file may be loaded: always when the user gave the command or the file lies
// in one of the program's plug-in folders.
bool MainWindow_MayLoadNativePlugin(const QString& path);

// Whether the command running now may write the file (what names it for the question: "the console log",
// "a memory save"); append: the bytes go to the end of the file rather than replacing it. Refused, the
// command's error (id) says why. Empty and virtual paths are always allowed.
bool MainWindow_MayWrite(int id, const QString& path, const QString& what, bool append = false);
// The same for a file the command reads whole (what: "memory contents", "a probe script").
bool MainWindow_MayRead(int id, const QString& path, const QString& what);
