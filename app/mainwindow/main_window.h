// The main window: the one CWindow without a dock, named "MainWindow", that holds every debug window and
// runs the commands of the Window family on them. Created on first use; lives until exit.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>

#include "app/mainwindow/main_window_actions.h"
#include "app/mainwindow/main_window_form.h"
#include "core/core_plugin_api.h"
#include "ui/framework/window.h"

class CDockWindow;
class CStatusBar;
class CToolBar;
class QMenu;
class QTimer;

// Brings the process-wide state (system variables and preferences, theme fonts and colours, the
// instruction-trace store) into its starting state; the main window's constructor calls it once.
void App_InitGlobalState();

// True from the moment the main window accepted its close event until the process ends: the script host's
// waits and event handlers stop at it.
bool IsAppClosing();

class CMainWindow : public CWindow {
  Q_OBJECT
 public:
  static CMainWindow* GetInstance();
  ~CMainWindow() override;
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

  // The form and the two split buttons of the Debug tool bar.
  const MainWindowForm& GetForm() const { return ui; }
  const ResetPanelForm& GetResetPanel() const { return m_ResetPanel; }
  const ConnectPanelForm& GetConnectPanel() const { return m_ConnectPanel; }
  // The form's docks and tool bars as found when the debug windows were made, in child order.
  QList<CDockWindow*> GetDockWindows() const { return m_DockWindows; }
  QList<CToolBar*> GetToolBars() const { return m_ToolBars; }
  // The View-menu action that shows a window, to that window (null for the probe's control panel).
  QMap<QAction*, CWindow*> GetWindowActions() const { return m_WindowActions; }
  // The numbered windows; null when i is negative or not below the list's length.
  CWindow* GetRegisterWindow(int i) const;
  CWindow* GetMemoryWindow(int i) const;
  CWindow* GetWatchWindow(int i) const;
  CWindow* GetSmartViewWindow(int i) const;
  // The commands whose slots the main window has so far; the others do nothing yet when triggered.
  QList<int> GetServedCommands() const { return m_servedCommands; }
  // The GUI timers, by their slot's purpose.
  QList<QTimer*> GetTimers() const;

  // Dresses the main button of a split button like the menu entry of the mode now in force
  // (RESET_MODES, CONNECT_MODES): its icon, its tip with the command's shortcut, its status tip.
  void SetResetModeButton(int mode);
  void SetConnectModeButton(int mode);
  // The thin separator rule for styles that draw the dock resize handle flat; true when it was added.
  bool ApplySeparatorStyle();

  // The program start lets the first show choose the first project; a main window built by a test
  // does not ask.
  void SetChooseProjectOnShow(bool choose) { m_chooseProjectOnShow = choose; }
  // Recent lists and the last dialog folder to and from the settings store.
  void LoadSettings();
  void SaveSettings();

  // The start-up's action for a choice of the welcome screen (WELCOME_CHOICES); no choice starts empty.
  void ActOnWelcomeChoice(int choice, const QString& path);
  // Shows the file dialog "Open File" for a project and opens the chosen file.
  void ShowOpenProjectDialog();

  // An existing file by its kind: a project opens asynchronously, an ELF program file goes into the
  // symbol store. Nothing for an empty or missing path.
  void OpenFile(const QString& path);
  // The program file into the symbol store and the project; an empty path closes it.
  void OpenProgramFile(const QString& path);
  // The program file last opened, empty when none.
  QString GetProgramFilePath() const { return m_programFilePath; }

  // ---- action availability ----
  // The rules' inputs as they stand now.
  ACTION_PREDICATES ReadActionPredicates();
  // Recomputes and applies every action state the rules name.
  void UpdateActions() override;
  // The rules applied to a given state (the benchmark and tests use it with made-up states).
  void ApplyActionStates(const std::vector<ACTION_STATE>& states);

  // ---- debug session ----
  // The session operations every start, stop, reset and resume passes through; each queues a job and
  // returns at once, doing nothing in the wrong state.
  void ConnectTarget(CONNECT_MODES mode);
  void DisconnectTarget();
  void ResetTarget(RESET_MODES mode);
  void ResumeTarget();
  // The project variables back to their defaults, announcing each one that changed.
  void ResetProjectSysVars();
  // The one way the session runs a project event handler; -1 while the application closes.
  int RunScriptEvent(int id);
  // The program file into target memory: the write, then the end of download whose completion leads on.
  void DownloadProgramFile(const QString& path, const QString& zone, DOWNLOAD_MODES mode);
  // knownPc: the program counter when the device has not read it yet (all ones: ask the device).
  void PerformInitialProgramOperation(RESET_MODES mode, U64 knownPc = ~0ull);
  // A halt with reason 1 to every listener while halted; a halt request while running.
  void ReportOrRequestHalt(U64 pc);
  // The break-at symbol and the start-up completion point into their address variables.
  void UpdateBreakAtThisPC(const QString& symbol);
  void UpdateStartupCompletionPC(const QString& symbol);
  // Whether pc is the break-at or the start-up completion address (their halts reach only this window).
  static bool IsStartupHaltAddress(U64 pc);
  // The start-up sequence of the session has run its initial program operation.
  static bool IsSessionStartupComplete();
  // The status texts set by the session, oldest first (at most the last 200).
  QStringList GetStatusHistory() const { return m_statusHistory; }
  void ClearStatusHistory() { m_statusHistory.clear(); }

 public slots:
  void OnProjectWizardFinished(void* paras, QStringList lines);
  // The start-up choice of the first project: the wizard without recent projects, the most recent project
  // when the preference says so, otherwise the welcome screen.
  void OnWindowShown();
  void OnActionFileNewProjectTriggered();
  void OnActionFileNewProjectWizardTriggered();
  void OnActionFileExitTriggered();
  void OnOnlinePeriodicUpdateTimerTimeout();
  void OnWindowStateRestoreTimeout() {}
  void OnWindowStateSaveTimeout() {}
  void OnTabBarUpdateTimerTimeout() {}
  void OnTargetHaltedAndTOElapsed();
  void NotifyScriptsAndPluginsAfterTargetHalt();
  void NotifyCorePluginAfterTargetHalt();
  // While the target runs: Continue hidden and disabled, Halt shown and enabled when connected.
  void UpdateActionDebugHaltResume();
  // The mode slots: true when the value (0 to 2) was applied to the variable and the split button.
  bool OnSysVarConnectModeChanged(int id, I64 value);
  bool OnSysVarResetModeChanged(int id, I64 value);
  void OnDeviceConnectionLostSignalled();

  // The texts of the calls that the session commands without their own window yet (File.Open of a program
  // or project, File.OpenProjectInEditor, Edit.DisplayFormat) and Window.ExpandAll and Window.CollapseAll
  // recorded, oldest first.
  QStringList GetRecordedCommands() const { return m_recordedCommands; }
  void ClearRecordedCommands() { m_recordedCommands.clear(); }

 signals:
  void SysVarEdited(int id, I64 value);
  void StartupComplete(U64 pc);
  void RunToSymbolDone(U64 pc);
  void ProgramFileAboutToDownload(QString path);
  void ProgramFileDownloaded(QString path);
  void DeviceConnectionLostSignalled();
  void UserPreferenceEdited(int id, I64 value);
  // The program file of a freshly opened project is in place.
  void ProgramFileOpened(QString path);

 public slots:
  // The Window menu from scratch: layout commands, open debug windows by display name, document-layout
  // commands, open documents; groups apart by separators. Runs each time the menu is about to show.
  void UpdateWindowMenu();
  void AddLayoutGroupToWindowMenu(QMenu* menu);
  void AddWindowGroupToWindowMenu(QMenu* menu);
  void AddDocLayoutGroupToWindowMenu(QMenu* menu);
  void AddDocGroupToWindowMenu(QMenu* menu);
  // The open debug windows by display name (a later window of one name wins); not the source window.
  void GetOpenWindows(QMap<QString, CWindow*>& map);
  // A window entry shows its window through Window.Show.
  void OnWindowMenuActionTriggered(QAction* action);

 public:
  // The letter the window's View-menu entry marks with '&'; 0 when none.
  char GetWindowMnemonic(CWindow* window) const;
  // The window's checkable entry, owned by the menu: '&' doubled, the mnemonic marked; null for no window.
  QAction* CreateWindowMenuAction(QMenu* menu, CWindow* window, char mnemonic);

 public slots:
  // The reaction to the project's Opened: the load diagnostics with the ask flag; a -1 from them ends it.
  void OnProjectFileOpened(QString path);

 protected slots:
  void OnSysVarChanged(int id, I64 value) override;
  void OnRunToSymbolDone(U64 pc) override;
  void OnStartupComplete(U64 pc) override;
  void OnPopupClosed(int id) override;
  void OnActionDebugStartTriggered();
  void OnActionDebugStopTriggered();
  void OnActionDebugResetTriggered();
  void OnActionDebugConnectTriggered();
  void OnActionDebugDisconnectTriggered();
  void OnActionDebugDownloadTriggered();
  void OnActionDebugContinueTriggered();
  void OnActionDebugHaltTriggered();
  void OnActionDebugIsHaltedTriggered();
  void OnActionDebugStepIntoTriggered();
  void OnActionDebugStepOverTriggered();
  void OnActionDebugStepOutTriggered();
  void OnActionDebugSetNextPCTriggered();
  void OnActionDebugSetNextStmntTriggered();
  void OnActionDebugRunToTriggered();
  void OnActionDebugSetConnectModeTriggered();
  void OnActionDebugSetResetModeTriggered();
  void OnActionEditSysVarTriggered();
  void OnActionEditPreferenceTriggered();
  void OnActionFileOpenTriggered();
  void OnActionEditDisplayFormatTriggered();
  void OnActionFileOpenProjectInEditorTriggered();
  void OnActionWindowCloseTriggered();
  void OnActionWindowSetDisplayFormatTriggered();
  void OnActionWindowClearTriggered();
  void OnActionWindowExportTriggered();
  void OnActionWindowExpandAllTriggered();
  void OnActionWindowCollapseAllTriggered();
  void OnActionSetDeviceTriggered();
  void OnActionWindowShowTriggered();
  void OnActionProjAddRootPathTriggered();
  void OnActionProjAddSearchPathTriggered();

 private:
  CMainWindow();
  void InitUi();
  void PlacePanels();
  void AddActionsToWindow();
  void SetupMenuView();
  void CreateDebugWindows();
  void CreateTimers();
  void ConnectFormActions();
  // A single debug window into its form dock: hidden, named, mapped to its View action, listed.
  void DockWindow(CWindow* window, CDockWindow* dock, const QString& name, QAction* viewAction);
  // A numbered window in a new dock of its own.
  CWindow* DockNumberedWindow(CWindow* window, Qt::DockWidgetArea area);
  // The window a one-name command addresses, or null with "Unknown window" as the command's error.
  CWindow* WindowOfCommand(int id, const QString& name, bool onlyOpen);

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void OnDeviceConfigParamChanged(int kind, int value) override;

  // Device-event reactions of the session.
  void OnDeviceConnectDone(CONNECT_MODES mode) override;
  void OnDeviceConnectFailed(CONNECT_MODES mode) override;
  void OnDeviceConnectCanceled(CONNECT_MODES mode) override;
  void OnDeviceDisconnectDone() override;
  void OnDeviceResumeDone(RESUME_MODES mode) override;
  void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
  void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
  void AfterDeviceResetDone(U64 pc, RESET_MODES mode) override;
  void OnDeviceStepped(U64 pc) override;
  void OnDeviceEndDownloadDone(const char* path, DOWNLOAD_MODES mode) override;
  void OnDeviceEndDownloadFailed(const char* path, DOWNLOAD_MODES mode, int code) override;
  void OnDeviceConnectionLost() override;
  void OnDeviceAboutToDisconnect() override;
  void OnDeviceAboutToResume(RESUME_MODES mode) override;
  void OnDeviceSetStatusMsg(const char* text) override;
  void OnDeviceSetProgressMsg(const char* text) override;
  void OnDeviceStartProgress(int min, int max) override;
  void OnDeviceEndProgress() override;
  void OnDeviceSetProgressValue(int value) override;

  void OnDownloadFailed(DOWNLOAD_MODES mode, int code);
  void OnDownloadDone(DOWNLOAD_MODES mode);
  // The program's reset values into PC (and a Cortex-M's SP); the PC written, all ones when none was.
  U64 WriteResetValues();
  void DownloadSegments(const QString& path, const QString& zone, DOWNLOAD_MODES mode);
  void EmitStartupCompleteIfReached(U64 pc, HALT_REASONS reason, bool stepped);
  void UpdateConnectionInfo();
  // Status text by catalogue id (its title), set only when it differs.
  void SetStatus(I32 msgId);
  void SetStatusText(const QString& text);
  // The session's own command slots: connected to their actions here.
  void ConnectDebugActions();
  // The instruction or source-line step shared by the three step commands; false when it was refused.
  bool CheckStepState(int id, bool clearArgs, bool testStepInProgress);
  // Writes the program counter as Debug.SetNextPC and Debug.SetNextStatement do.
  void WritePC(int id, U64 address);
  void OpenElfProgramFile(const QString& path);

  MainWindowForm ui;
  ResetPanelForm m_ResetPanel;
  ConnectPanelForm m_ConnectPanel;
  CStatusBar* m_StatusBar = nullptr;
  QTimer* m_OnlineUpdateTimer = nullptr;
  QTimer* m_WindowStateRestoreTimer = nullptr;
  QTimer* m_WindowStateSaveTimer = nullptr;
  QTimer* m_TabBarUpdateTimer = nullptr;
  QTimer* m_WindowShownTimer = nullptr;
  QTimer* m_TargetHaltedTimer = nullptr;
  QList<CDockWindow*> m_DockWindows;
  QList<CToolBar*> m_ToolBars;
  QMap<QAction*, CWindow*> m_WindowActions;
  QList<CWindow*> m_RegisterWindows, m_MemoryWindows, m_WatchWindows, m_SmartViewWindows;
  QList<int> m_servedCommands;
  QStringList m_recentPrograms;
  QString m_defaultDirOpen;
  bool m_chooseProjectOnShow = false;
  bool m_shownOnce = false;

  QList<QPointer<CWindow>> m_windows;
  QStringList m_recentProjects;

  QStringList m_recordedCommands;
  QString m_programFilePath;

  // Action objects by rule name, resolved once; null for a name the form or the table does not have.
  QHash<QByteArray, QObject*> m_actionTargets;
  QAction* m_ConnectPanelAction = nullptr;
  RESUME_MODES m_ResumeMode = GO_USER;
  QStringList m_statusHistory;
  bool m_inUpdateActions = false;
};
