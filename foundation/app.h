// Process identity and surroundings: title and version, application folders, environment tokens of the
// path macros, the cached log paths, preference edits through the command table and the file manager.
// The crash-dump handler is set up by the program entry (app/app_crash.h).
#pragma once

#include <QString>
#include <QThread>
#include <QVariantList>

#include "foundation/sys_var_ids.h"
#include "foundation/types.h"

// Id of the GUI thread, stored by the program entry right after the Qt application is created.
extern Qt::HANDLE App_GuiThreadId;
// The current folder when the program started.
extern QString App_StartupFolder;

// What the foundation asks of the system variables, the command table and the project script before those
// subsystems exist; each installs its part at start-up. Absent entries answer "unknown".
struct APP_HOOKS {
  // Current integer value of system variable id; false when unknown.
  bool (*GetSysVarValue)(I32 id, I64* value);
  // The variable's VAR_ or PREF_ identifier.
  QString (*GetSysVarName)(I32 id);
  // Name of a value in the variable's value list, empty when the list has none for it.
  QString (*FormatSysVarValue)(I32 id, I64 value);
  // Runs command id with the non-null arguments on the GUI thread; the command's result.
  I32 (*ExecuteCommand)(I32 commandId, const QVariantList& args);
  // Folder of the last loaded project script, empty when none.
  QString (*GetProjectDir)();
};
void App_SetHooks(const APP_HOOKS* hooks);  // null removes them
const APP_HOOKS& App_GetHooks();
// Value of system variable id, or defaultValue while the variable table is not there.
I64 App_GetSysVarValue(I32 id, I64 defaultValue);

enum : I32 {
  APP_CMD_EDIT_PREFERENCE = 21,
  APP_CMD_EDIT_SYSVAR = 22,
};

QString App_GetTitle(bool withMaker, bool withVersion, bool withSuffix);
// The program's version, as set in one place (the build's project() line): the number is major * 10000 +
// minor * 100 + letter (1 for "a", 0 for none), the text "V" major "." two-digit minor and the letter.
U32 App_GetVersionNumber();
QString App_FormatVersion(U32 number);
QString App_GetVersion();

QString App_GetInstallDir();
QString App_GetAppBundleDir();
QString App_GetConfigDir();
QString App_GetDocDir();
QString App_GetPluginDir();
QString App_GetCpuDir();
QString App_GetUserDataDir();
QString App_GetProjectDir();
QString App_GetDefaultDirForFile(const QString& path);

QString App_GetEnvVar(const QString& token);
QString App_NextMacroToken(const QString& text, I32* position);

// The "logfile" and "logtimestamps" paths as UTF-8 C strings, null when not given. Cached on first use.
const char* App_GetLogFilePath();
const char* App_GetTimestampLogPath();
// Drops both caches so that the next call reads the command-line record again; tests only.
void App_ResetPathCaches();

bool App_EditPreference(I32 id, I64 value, bool firstFlag, bool secondFlag);
bool App_EditSysVar(I32 id, I64 value, bool firstFlag);

// Shows a folder, or a file selected in its folder, in the desktop's file manager: a file through the
// shell's ShowItems request, its folder opened when nobody answers; a folder opened. Nothing for an empty
// path.
void App_ShowInExplorer(const QString& path);
// How the desktop is asked; the program's wiring installs the desktop's own ways (null removes them).
struct APP_SHELL_HOOKS {
  // The file manager asked over the session bus to show the items (encoded file URLs) selected; false when no
  // file manager answered.
  bool (*ShowItems)(const QStringList& urls);
  // The URL handed to the desktop's handler for it; false when that failed.
  bool (*OpenUrl)(const QString& url);
};
void App_SetShellHooks(const APP_SHELL_HOOKS* hooks);
const APP_SHELL_HOOKS& App_GetShellHooks();
