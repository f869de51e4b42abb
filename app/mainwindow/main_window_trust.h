// The questions asked before a command the project script issued may load native code or write a log over
// a user's file: a project file is a document, trusted no further than the user allowed. Each answer is
// kept per project (project/project_trust.h), so the user is asked once. Commands the user gives (menus,
// keys, the console) are never asked about. GUI thread only.
#pragma once

#include <QString>

// Whether the native plug-in file may be loaded: always when the user gave the command or the file lies
// in one of the program's plug-in folders.
bool MainWindow_MayLoadNativePlugin(const QString& path);

// Whether the log (what names it: "console", "terminal" or "probe") may go to the file: always when the
// user gave the command, when no file or an empty one is there, or when it is a log the project wrote
// before. A log made here is remembered as the project's own. append: the log adds to the file rather
// than replacing it.
bool MainWindow_MayWriteLog(const QString& path, const QString& what, bool append);
