// What the user allowed the open project file beyond a document's reach: a native plug-in from outside the
// program's plug-in folders, a log over an existing file, semihosting permissions beyond the project's
// folder. One answer per kind and path, kept in the project's user file as soon as it is given, so that the
// user is asked once per project. GUI thread only.
#pragma once

#include <QString>

enum PROJECT_TRUST_KINDS : int {
  PROJECT_TRUST_NATIVE_PLUGIN = 0,
  PROJECT_TRUST_LOG_FILE = 1,
  // The project's semihosting permissions hold for every host path, not only below the project's folder
  // (the path is empty).
  PROJECT_TRUST_SEMIHOST_EVERYWHERE = 2,
};

// 1 allowed, 0 refused, -1 not answered for the open project (or no project is open).
int ProjectTrust_GetAnswer(int kind, const QString& path);
// Keeps the answer in the user file at once (a later answer for the same kind and path replaces it);
// false when there is no project or the file could not be written.
bool ProjectTrust_SetAnswer(int kind, const QString& path, bool allowed);
// The user file lines the answers are kept in start with this.
QString ProjectTrust_LinePrefix();

// The folder of the open project's file; empty when none is open.
QString ProjectTrust_ProjectFolder();
// Whether the path lies in the folder or below it, symbolic links and ".." resolved as far as the path
// exists.
bool ProjectTrust_IsInFolder(const QString& path, const QString& folder);
