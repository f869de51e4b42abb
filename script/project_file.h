// The writer of new project files: a header comment, then every event handler with its comment header;
// OnProjectLoad holds the project's settings as command calls in its two sections, and the handlers for
// which the core support plug-in supplies no body are written commented out. GUI thread only.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "core/core_script.h"

// The complete text of a new project file. params is handed unchanged to the core support plug-in (may be
// null); settings are call texts; path may be empty for a project not saved yet.
QString ProjectFile_GenerateText(CORE_SCRIPT_FUNC_PARAS* params, const QStringList& settings,
                                 const QString& path);
// The comment header and function text of one handler; body (may be null) receives the handler's body
// before it is wrapped. Empty for an id the event table lacks.
QString ProjectFile_FormatHandler(int id, CORE_SCRIPT_FUNC_PARAS* params, const QStringList& settings,
                                  QString* body);
// The plug-in's body for the handler when it supplies one (supplied true), else the table's default body.
QString ProjectFile_GetHandlerDefaultBody(int id, CORE_SCRIPT_FUNC_PARAS* params, bool* supplied);
// The body of OnProjectLoad: the dialog-generated settings, then the first File.Open line as user setting.
QString ProjectFile_FormatSettingsSections(const QStringList& settings);
// The file's header comment with the path, the creation time of the text generated last and the version.
QString ProjectFile_GetHeaderComment(const QString& path);

// The project text for a copy of the project in newDir: every path that was relative to oldDir, the
// project's folder, names the same file or folder again. Rebased are string literals outside comments that
// begin with "$(ProjectDir)" (any case), and relative paths given to a command that takes a file or folder
// when that exists relative to oldDir. A path becomes "$(ProjectDir)/" and the way from newDir when both
// lie below a common folder other than the root, else absolute. The text is unchanged when the folders are
// one.
QString ProjectFile_RebasePaths(const QString& text, const QString& oldDir, const QString& newDir);
// The project text with the "File" line of its header comment naming path (as a bare file name when the line
// held one); other texts are unchanged.
QString ProjectFile_RenameInHeader(const QString& text, const QString& path);

// Where the creation time comes from; null restores the local clock. Tests fix the time through it.
typedef QDateTime (*PROJECT_FILE_CLOCK)();
void ProjectFile_SetClock(PROJECT_FILE_CLOCK clock);
