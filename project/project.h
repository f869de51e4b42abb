// The project document: the one open project of the session. The project-script host keeps the project
// text and the project file path; the project adds the program file, the register-description files, the
// core support plug-in path, the findings for the next load diagnostics, the flags present, modified and
// created from the command line, and the queue of project files waiting to be opened with its 10 ms timer.
// It also merges settings lines back into the project text (the settings writer) and makes settings lines
// from the command line and the current session. GUI thread only.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include "core/core_plugin_api.h"
#include "foundation/cmd_line_params.h"
#include "foundation/types.h"

// What the project needs of the layers above it; the program's wiring installs it. An absent entry means:
// no windows to initialise or clear, no box (the error is still logged), comments left as they are, no
// CPU register file.
struct PROJECT_HOOKS {
  void (*InitWindows)();   // Init() on every window of the main window's list, in list order
  void (*ClearWindows)();  // Clear() on every window of that list
  // The modal "Project Warning" box with the text; returns when it was closed.
  void (*ShowSaveErrorBox)(const QString& text);
  // The text with every comment character blanked, line breaks kept (the source view's tokenizer).
  QString (*BlankComments)(const QString& text);
  // The CPU register description file of a core (the register window); empty for none.
  QString (*GetCpuRegisterFilePath)(U32 coreId);
  // Whether the register window already holds the CPU register group.
  bool (*HasCpuRegisters)();
  // Whether the plug-in script host holds a script of the type (0 RTOS awareness).
  bool (*IsPluginScriptTypeLoaded)(int type);
  // The name of the loaded native RTOS-awareness plug-in; empty when none is loaded.
  QString (*GetOsPluginName)();
  // The modal "Project Load Diagnostics" dialog with the finding texts and the buttons Open, Retry, Ignore
  // and Cancel; its result (non-zero accepted), the clicked standard button in *clicked (0 for none).
  int (*ShowLoadDiagnosticsDialog)(const QStringList& texts, U32* clicked);
};
void Project_SetHooks(const PROJECT_HOOKS* hooks);  // copied; null removes them
const PROJECT_HOOKS& Project_GetHooks();

// The two settings sections of OnProjectLoad.
enum PROJECT_SECTIONS : int {
  PROJECT_SECTION_DIALOG = 0,  // "Dialog-generated settings"
  PROJECT_SECTION_USER = 1,    // "User settings"
};

// Results of the settings writer.
enum PROJECT_SAVE_RESULTS : int {
  PROJECT_SAVE_OK = 0,            // done, also when nothing changed
  PROJECT_SAVE_NO_TEXT = -1,      // no project text, or no OnProjectLoad in it
  PROJECT_SAVE_NOT_WRITTEN = -2,  // the file could not be written, or the merged text did not parse
};

class CProject : public QObject {
  Q_OBJECT
 public:
  // Created on first use; never null.
  static CProject* Instance();

  // ---- life cycle ----
  void Close();
  // The project's steps of an open request: announces AboutToOpen, queues the path and starts the timer.
  void QueueOpen(const QString& path);
  // The file's last-modified time is kept with it (a null time when it does not exist).
  void SetProgramFilePath(const QString& path);
  // Ignored when empty; duplicates are kept and initialise the windows again.
  void AddSvdFile(const QString& path);
  void ClearSvdFiles();
  // The project path's file name up to its last "." and "cvproj.user"; null when the file name has none.
  static QString GetUserFilePath(const QString& projectPath);
  // The project file's name with "cvproj" replaced by "quorix", beside it, when that names a virtual or
  // existing regular file; else null.
  QString GetProbeSettingsFilePath() const { return ProbeSettingsFilePathOf(GetFilePath()); }
  static QString ProbeSettingsFilePathOf(const QString& projectPath);
  // Whether text occurs inside the OnProjectLoad body of the project file on disk.
  bool IsTextInOnProjectLoad(const QString& text) const;
  // 0 saved, -1 not written (the old path stays), -2 written but the settings merge before it failed.
  int SaveToFile(const QString& path);
  // Logs message 86 with the script's last error once per distinct text; true when logged now.
  bool ReportScriptErrorOnce();

  // ---- load diagnostics ----
  // The findings of the loaded project (catalogue ids and argument texts, null for none); their number.
  int CollectLoadFindings(QList<I32>* ids, QStringList* args) const;
  // The text a finding is logged and listed with.
  static QString FindingText(I32 id, const QString& arg);
  // Logs every finding not logged since the project was opened; the number logged now.
  int ReportLoadFindings();
  // 0 no findings; 1 findings, go on; -1 the user chose to edit, reload or leave the project.
  int RunLoadDiagnostics(bool ask);
  // The dialog over every finding and the command of the button that closed it; non-zero to go on.
  int ShowLoadDiagnosticsDialog();

  // ---- fields ----
  QString GetFilePath() const;  // the project file path: the script host's path
  void SetFilePath(const QString& path);
  bool IsProjectPresent() const { return m_present; }
  void SetProjectPresent(bool present) { m_present = present; }
  bool IsModified() const { return m_modified; }
  bool IsCreatedFromCmdLine() const { return m_createdFromCmdLine; }
  void SetCreatedFromCmdLine() { m_createdFromCmdLine = true; }
  QVector<QString> GetOpenQueue() const { return m_openQueue; }
  QStringList GetSvdFiles() const { return m_svdFiles; }
  QString GetProgramFilePath() const { return m_programFilePath; }
  QDateTime GetProgramFileTime() const { return m_programFileTime; }
  QString GetCorePluginPath() const { return m_corePluginPath; }
  void SetCorePluginPath(const QString& path) { m_corePluginPath = path; }
  void AddPendingFinding(I32 id, const QString& arg);
  QList<I32> GetPendingFindingIds() const { return m_pendingIds; }
  QStringList GetPendingFindingArgs() const { return m_pendingArgs; }
  bool IsErrorReported(U32 hash) const { return m_reportedErrors.contains(hash); }
  void AddReportedError(U32 hash) { m_reportedErrors.insert(hash); }

  // ---- settings writer ----
  // Removes the lines matching patterns from OnProjectLoad, sorts lines into its two sections (first with
  // prepend, else last), reloads the text into the script host and writes it to path when that file
  // exists. PROJECT_SAVE_RESULTS.
  int SaveSettings(const QString& path, bool prepend, const QStringList& lines, const QStringList& patterns,
                   bool regExp);
  // WriteVariable on the project file path; Saved on 0.
  int SetVariable(int id, I64 value);
  // Replaces the variable's line by one with the value, or removes it when the value is the default.
  int WriteVariable(const QString& path, int id, I64 value);
  // Rewrites the lines of all dialog-flag variables; message 234 and Saved on 0.
  int SaveSystemSettings();
  // SaveSettings with prepend; message 235 and Saved on 0.
  int MergeSettings(const QStringList& lines, const QStringList& patterns, bool regExp, const QString& path);
  // MergeSettings with the lines' command names as patterns.
  int UpdateSettings(const QStringList& lines, const QString& path);
  // The OnProjectLoad body: from after the line break behind its "{" to its balancing "}" (end), strings
  // and comments skipped. 0, or -1 after logging message 240 to the log file.
  static int FindOnProjectLoadBody(const QString& text, qsizetype* start, qsizetype* end);
  // Drops the body lines whose comment-blanked, trimmed text matches a pattern (a regular expression or a
  // substring). False when there is no body.
  static bool RemoveSettingsLines(QString* text, const QStringList& patterns, bool regExp);
  static void SplitSettingsLines(const QStringList& lines, QStringList* dialogLines, QStringList* userLines);
  // Puts lines into a section (PROJECT_SECTIONS) and re-indents it; false when there is no body.
  static bool InsertSettingsLines(QString* text, bool prepend, int section, const QStringList& lines);
  static QStringList GetSysVarSettingsLines();
  static QStringList TargetSettingsPatterns();
  // The commands whose project lines the probe settings dialog's lines replace.
  static QStringList GetProbeSettingsCommands();
  // The lines the trace settings own: their commands and the Edit.SysVar lines of their variables.
  static QStringList GetTraceSettingsKeys();
  static QStringList SysVarSettingsPatterns();
  // "Edit.SysVar.*" and the variable's name; empty above 121.
  static QString GetSysVarKey(int id);
  static void ReportSaveError(const QString& reason);

  // ---- settings lines and scans ----
  // Lines from command-line options; false (output unchanged) when a required option is missing.
  static bool SettingsFromCmdLine(CCmdLineParams params, QStringList* lines, bool required);
  // Appends the command's call text with (first) or (first, second) when first is not empty; second may be
  // null for none.
  static void AddCommandLine(int id, const QString& first, const QString& second, QStringList* lines);
  static void AddJtagConfigLine(const QString& text, QStringList* lines);
  static void AddDeviceCpuRegisterFileLine(const QString& device, QStringList* lines);
  QStringList GetCurrentSettings(bool suppressTarget) const;
  // Loads the text of a new project made from the record and lines; the load's result. Modified is set
  // when there are lines.
  int CreateNew(CORE_SCRIPT_FUNC_PARAS* params, const QStringList& lines);
  // One command name, or a null text, per line.
  static QStringList ExtractCommandNames(const QStringList& lines);
  // The one-time commands that the loaded project's OnProjectLoad gives more than once, each once.
  QStringList FindRepeatedSettings() const;
  static QStringList FindSvdFileLines(const QString& text);
  static QStringList FindCpuRegisterFileLines(const QString& text);

 signals:
  void ModifiedChanged(bool modified);
  void Saved(QString path);
  void AboutToOpen(QString path);
  void AboutToClose(QString path);
  // The queue took the path: the last project is closed and this one loads next.
  void Loading(QString path);
  void Opened(QString path);
  // The queue's path was gone by its turn; the project open until then stays.
  void OpenFailed(QString path);
  void Closed(QString path);

 public slots:
  void OnOpenTimeout();

 private:
  CProject();
  void SetModified(bool modified);

  QTimer m_openTimer;
  bool m_present = false;
  bool m_modified = false;
  bool m_createdFromCmdLine = false;
  QVector<QString> m_openQueue;
  QStringList m_svdFiles;
  QString m_programFilePath;
  QString m_corePluginPath;
  QDateTime m_programFileTime;
  QList<I32> m_pendingIds;
  QStringList m_pendingArgs;
  QSet<U32> m_reportedErrors;
};
