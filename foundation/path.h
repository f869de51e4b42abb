// Path texts: normalising and splitting paths, relative and valid path tests, existence and size tests
// that count the in-memory virtual files as regular files, and folder listings.
#pragma once

#include <QString>
#include <QStringList>

#include "foundation/types.h"

// '\' becomes '/', and "//" collapses to "/" except at the very start (network shares) and right after
// ':' (schemes). An empty path stays empty.
QString Util_NormalizePath(const QString& Path);
// Util_NormalizePath, then "." and ".." and repeated separators removed.
QString Util_CleanPath(const QString& Path);
// False when the first ':' follows a letter (drive letter or scheme), else the platform's rule.
bool Util_IsRelativePath(const QString& Path);
// The path with its macros and environment variables expanded is not empty and its folder can be made
// absolute.
bool Util_IsValidFilePath(const QString& Path);
// The file-name part equals the whole text (case ignored); an empty text is bare.
bool Util_IsBareFileName(const QString& Path);
// The part of Path below Folder (the longest leading part naming that folder wins); the whole path when
// no leading part names it.
QString Util_PathBelowDir(const QString& Path, const QString& Folder);
// Text after the last '/' or '\'.
QString Util_FileNameOfPath(const QString& Path);
// File name up to its first '.'.
QString Util_BaseNameOfPath(const QString& Path);
// Folder part; "." when the path has no separator, empty for an empty path.
QString Util_DirOfPath(const QString& Path);

// A virtual file counts as an existing regular file; a folder is no file.
bool Util_FileExists(const QString& Path);
// Any existing entry, folders included, or a virtual file.
bool Util_PathExists(const QString& Path);
// Bytes of the virtual file's buffer or of the file; 0 when missing.
I64 Util_FileSize(const QString& Path);

// Absolute paths of the folder's regular, non-hidden files whose names match one of the wildcard
// filters, unsorted; empty when the folder does not exist.
QStringList Util_ListFiles(const QString& Folder, const QStringList& NameFilters);

// Expands path macros and environment variables for Util_IsValidFilePath. The file finder installs its
// expansion at start-up; until then paths are taken as written. Null restores that.
typedef QString (*UTIL_PATH_EXPANDER)(const QString& Path);
void Util_SetPathExpander(UTIL_PATH_EXPANDER Expander);
UTIL_PATH_EXPANDER Util_GetPathExpander();
