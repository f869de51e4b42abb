// The main window: the one CWindow without a dock, named "MainWindow", that holds every debug window and
// runs the commands of the Window family on them. Created on first use; lives until exit.
#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>

#include "core/core_plugin_api.h"
#include "ui/framework/window.h"

class CMainWindow : public CWindow {
  Q_OBJECT
 public:
  static CMainWindow* GetInstance();
  // Whether the main window has been created; hooks that reach it from lower layers create nothing.
  static bool Exists();

  // Every window of the main window in the order they joined, the main window itself first.
  QList<CWindow*> GetWindowList() const;
  // Adds a debug window to the list (nothing for null or a window already listed).
  void AddWindow(CWindow* window);
  // The debug window whose name or alias matches (one pair of enclosing quotes removed), among the main
  // window's CWindow descendants and the listed windows; with onlyOpen only an open one. Null when none.
  CWindow* FindWindowByName(const QString& name, bool onlyOpen = false) const;

  // The open request of a project file: checks the file, hands the probe settings file beside the project
  // to the probe, closes the current project and queues the path; the project opens it from its timer.
  // 0 queued, -1 when the file does not exist.
  int OpenProjectAsync(const QString& path);
  // A new project from the initial-register record and settings lines: closes the current project and
  // loads the new project's text. The load's result (0, or negative when the text did not parse).
  int CreateProject(const QString& path, CORE_SCRIPT_FUNC_PARAS* params, const QStringList& lines,
                    bool allowDialogs);

  // Loads the core support plug-in for a core, or re-initialises the one loaded when it is the same
  // file; with ask 1 the user may be asked to locate a missing plug-in file. 0, or -1 when none is loaded.
  int InitCoreSupportPlugin(U32 coreId, int ask);

  // Recently used project paths, most recent first, without repeats.
  QStringList GetRecentProjects() const { return m_recentProjects; }
  void SetRecentProjects(const QStringList& paths);
  // Puts a path at the front of the list.
  void AddRecentProject(const QString& path);

  // The start-up's action for a choice of the welcome screen (WELCOME_CHOICES); no choice starts empty.
  void ActOnWelcomeChoice(int choice, const QString& path);
  // Shows the file dialog "Open File" for a project and opens the chosen file.
  void ShowOpenProjectDialog();

 public slots:
  void OnProjectWizardFinished(void* paras, QStringList lines);
  // The start-up choice of the first project: the wizard without recent projects, the most recent project
  // when the preference says so, otherwise the welcome screen.
  void OnWindowShown();
  void OnActionFileNewProjectTriggered();
  void OnActionFileNewProjectWizardTriggered();

  // The texts of the calls that the session commands without their own window yet (File.Open of a program
  // or project, File.OpenProjectInEditor) recorded, oldest first.
  QStringList GetRecordedCommands() const { return m_recordedCommands; }
  void ClearRecordedCommands() { m_recordedCommands.clear(); }

 signals:
  void SysVarEdited(int id, I64 value);
  void UserPreferenceEdited(int id, I64 value);
  // The program file of a freshly opened project is in place.
  void ProgramFileOpened(QString path);

 public slots:
  // The reaction to the project's Opened: the load diagnostics with the ask flag; a -1 from them ends it.
  void OnProjectFileOpened(QString path);

 protected slots:
  void OnActionEditSysVarTriggered();
  void OnActionEditPreferenceTriggered();
  void OnActionFileOpenTriggered();
  void OnActionFileOpenProjectInEditorTriggered();
  void OnActionWindowCloseTriggered();
  void OnActionWindowSetDisplayFormatTriggered();
  void OnActionWindowClearTriggered();
  void OnActionWindowExportTriggered();
  void OnActionWindowExpandAllTriggered();
  void OnActionWindowCollapseAllTriggered();

 private:
  CMainWindow();
  // The window a one-name command addresses, or null with "Unknown window" as the command's error.
  CWindow* WindowOfCommand(int id, const QString& name, bool onlyOpen);

  QList<QPointer<CWindow>> m_windows;
  QStringList m_recentProjects;

  QStringList m_recordedCommands;
};
