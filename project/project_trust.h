// What the user allowed the open project file beyond a document's reach: a native plug-in from outside the
// program's plug-in folders, a file its script writes or reads outside the project's folder, semihosting
// permissions beyond that folder. One answer per kind and path, kept in the user's own settings under the
// project file's canonical path as soon as it is given: a file that travels with the project (its user
// file) cannot answer for the user. GUI thread only.
#pragma once

#include <QString>

enum PROJECT_TRUST_KINDS : int {
  PROJECT_TRUST_NATIVE_PLUGIN = 0,
  // A file the project's script writes outside the project's folder: a log, an export, a memory save.
  PROJECT_TRUST_WRITE_FILE = 1,
  // The project's semihosting permissions hold for every host path, not only below the project's folder
  // (the path is empty, or names one permission key).
  PROJECT_TRUST_SEMIHOST_EVERYWHERE = 2,
  // A host file outside the project's folder that the script has read whole: memory contents, a probe script.
  PROJECT_TRUST_READ_FILE = 3,
};

// 1 allowed, 0 refused, -1 not answered for the open project (or no project file is open).
int ProjectTrust_GetAnswer(int kind, const QString& path);
// Keeps the answer in the settings store at once (a later answer for the same kind and path replaces it);
// false when there is no project file or the store could not be written.
bool ProjectTrust_SetAnswer(int kind, const QString& path, bool allowed);

// The folder of the open project's file; empty when none is open.
QString ProjectTrust_ProjectFolder();
// The absolute path with symbolic links and ".." resolved as far as it exists; the part that does not exist
// yet (which can hold no link) appended as written.
QString ProjectTrust_ResolvedPath(const QString& path);
// Whether the path lies in the folder or below it, both resolved as ProjectTrust_ResolvedPath does.
bool ProjectTrust_IsInFolder(const QString& path, const QString& folder);
