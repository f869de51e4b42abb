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
class CQuickFindWidget;
class QTabBar;
class CSymbol;
class CStatusBar;
class CToolBar;
class CCustomButton;
class QMenu;
class QContextMenuEvent;
class QKeyEvent;
class QTimer;

// Brings the process-wide state (system variables and preferences, theme fonts and colours, the
// instruction-trace store) into its starting state; the main window's constructor calls it once.
void App_InitGlobalState();

// True from the moment the main window accepted its close event until the process ends: the script host's
// waits and event handlers stop at it.
bool IsAppClosing();

// The first-show log line of the command line: "CLI Parameters:" and each argument after a blank, only with
// a log file or the option "debug"; empty when nothing is to be written.
QString MainWindow_CliParametersLine(const QStringList& args, bool logFile, bool debug);

// The kinds of window that exist in numbered copies.
enum NUMBERED_WINDOW_KINDS : int {
  NUMBERED_REGISTERS = 0,
  NUMBERED_MEMORY = 1,
  NUMBERED_WATCH = 2,
  NUMBERED_SMARTVIEW = 3,
};

// One connection of the action wiring: the sender's object name, its signal, the slot and whether the
// command is announced (echoed) around its slot.
struct MAIN_WINDOW_WIRING {
  QString Sender;
  QByteArray Signal;
  QByteArray Slot;
  bool Announced = true;
};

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
  // The value node with the serial number in the watch, local data and global data windows; null when none.
  CSymbol* FindSymbolById(U64 id) const;
  // The debug window that holds the keyboard focus: the first CWindow on the way from the focus widget up
  // to (not including) its top-level widget; null when none, never the main window.
  CWindow* GetFocusedWindow() const;
  // Shows the window's dock (WindowOpened when it was hidden) and raises it; with activate the window
  // takes the keyboard focus and its top-level window becomes active.
  void ShowWindow(CWindow* window, bool activate);
  // Hides the window's dock (WindowClosed); with restoreFocus a focused window hands the focus to the
  // window focused before it, else to the next open window.
  void CloseWindow(CWindow* window, bool restoreFocus);
  // Every window but the main and the source window closed.
  void CloseAllWindows();
  // The watch window focused last, else the first; null when there is none.
  CWindow* GetActiveWatchWindow() const;
  // The perspective under "AppData", "Perspectives/Debug": the window mode, the dock layout of each mode,
  // the normal geometry, the five tool bars' visibility and the table headers. Load starts from the
  // default layout and applies what the store holds; Save captures the current mode first.
  void SavePerspective();
  void LoadPerspective();
  // Five tool bars hidden but Debug; the first memory and register windows, Console and Functions shown.
  void SetDefaultLayout();
  // Every tree and table window's header state under "TableHeaderState" of the perspective.
  void SaveTableHeaderStates(int perspective);
  void RestoreTableHeaderStates();
  // The user-file lines of the project's windows, tool bars, table headers and snapshot dialog; the file
  // written sorted with CR LF. 0, or -1 for an empty path or a failed write (logged as an error).
  int SaveUserFile(const QString& path);
  QStringList CollectWindowConfigLines(const CUserFile& file) const;
  QStringList CollectToolBarConfigLines(const CUserFile& file) const;
  QStringList CollectTableHeaderConfigLines(const CUserFile& file) const;
  // Applies a user file: windows created, configured, docked or floated, tool bars placed and table
  // headers set. Stored areas other than LEFT, RIGHT, BOTTOM and FLOATING are ignored, and floating
  // geometry is kept on a screen.
  void ConfigureFromUserFile(const QString& path);
  void ApplyDockLayout(const QList<CWindow*>& windows);
  // Applied only when a tool bar took a line of the file.
  void ApplyToolBarLayout(const CUserFile& file);
  // The layout saved for a window-state code (0 normal, 2 maximised, 4 full screen); -1 the geometry.
  QByteArray GetSavedLayout(int code) const;
  // The window that held the keyboard focus before the current one (never the main window).
  CWindow* GetPrevFocusWindow() const { return m_PrevFocusWindow; }

  // ---- projects ----
  // The open request of a project file: with a session running it asks to stop it and parks the path until
  // the disconnection completed; otherwise it offers to save the current project, hands the probe settings
  // file beside the new project to the probe, closes the current project and the program file and queues
  // the path; the project opens it from its timer. 0 queued or parked, -1 not (missing file, No, Cancel).
  int OpenProjectAsync(const QString& path);
  // A new project from the initial-register record and settings lines: closes the current project, resets
  // the project variables and the probe settings, loads the new project's text and runs OnProjectLoad.
  // Negative when the load diagnostics ask to stop, -1 also while connected.
  int CreateProject(const QString& path, CORE_SCRIPT_FUNC_PARAS* params, const QStringList& lines,
                    bool allowDialogs);
  // The command line's options as a new project; false when a required option is missing.
  bool CreateProjectFromCmdLine();
  // The command line's options written into the existing project file of the project option, which then
  // opens; true when the settings were processed.
  bool UpdateProjectFromCmdLine();
  // The project saved under a new path, which replaces the old one in the recent list; the save's result.
  int SaveProjectToFile(const QString& path);
  // The core's default CPU register description file, when the register window has none yet.
  void LoadDefaultCpuRegisterFile();
  // 0 nothing to save or declined, 1 saved, 2 cancelled; else the result of File.SaveProjectAs.
  int AskSaveProjectChanges();
  // True when the user agreed to download the program file just opened.
  bool AskDownloadProgramFile();
  void UpdateWindowTitle();
  // The pending work after the disconnection: 2 opens the parked project path.
  int GetPendingAction() const { return m_PendingAction; }
  QString GetPendingProjectPath() const { return m_PendingProjectPath; }
  // The value types of queued signals and variants under the names the windows' signatures use.
  static void RegisterMetaTypes();
  // One window to the main window's signals and to the selection signals of every listed window; the
  // start-up pass (flag set) runs for each window in list order, a window added later connects both ways.
  void ConnectWindow(CWindow* window, bool startup);
  void ConnectSelectionSignals(CWindow* window, bool startup);
  // The first-show log lines.
  void LogStartupInfo();
  void LogProbeSoftwarePath();
  // Whether the start-up's choice of the first project has run.
  bool IsFirstProjectChosen() const { return m_firstProjectChosen; }

  // ---- plug-ins (main_window_plugins.cpp) ----
  // Loads the core support plug-in for a core, or reconfigures the one loaded when it is the same file;
  // with ask 1 the user may be asked to locate a missing plug-in file. 0 loaded (PluginLoaded), 2
  // reconfigured (PluginReconfigured), negative failed (PluginUnloaded), 1 and other positive values the
  // plug-in's answer without a signal.
  int InitCoreSupportPlugin(U32 coreId, int ask);
  // The loaded plug-in's configuration applied again; PluginReconfigured on 0. The plug-in's answer.
  int ReconfigureCoreSupportPlugin();
  // Unloads the script at the path and loads it again with its type: 0, or -1 when it was not loaded or
  // the new load failed (its SmartView windows then drop it).
  int ReloadPluginScript(const QString& path);
  // Detaches every SmartView window from its script and unloads every plug-in script.
  void UnloadPluginScripts();
  // Lets go of what the last project named or added (plug-ins, context-switch symbols, custom buttons). A
  // project without a file closes without a signal, so whatever replaces it calls this as well: else they
  // would serve the next one.
  void ReleaseProjectPlugins();
  // The RTOS window's title, dock title and View entry after the loaded RTOS plug-in's name.
  void RefreshRTOSWindowName();

  // ---- recent projects and programs (main_window_recent.cpp) ----
  // Recently used paths, most recent first; after each rebuild only existing files of the list's kind.
  QStringList GetRecentProjects() const { return m_recentProjects; }
  QStringList GetRecentPrograms() const { return m_recentPrograms; }
  // An open (old path empty) or a save under a new name (the entry equal to the old path becomes the new
  // one); the path goes to the front, a new one drops the last of ten or more, then the menu is rebuilt.
  void UpdateRecentProjects(const QString& oldPath, const QString& newPath);
  void UpdateRecentPrograms(const QString& oldPath, const QString& newPath);
  // The list replaced by the qualifying paths (each once) and its File submenu rebuilt.
  void SetRecentProjects(const QStringList& paths);
  void SetRecentPrograms(const QStringList& paths);
  // An opened project at the front of the list.
  void AddRecentProject(const QString& path) { UpdateRecentProjects(QString(), path); }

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
  QList<CWindow*> GetNumberedWindows(NUMBERED_WINDOW_KINDS kind) const;
  // The memory and watch window that commands address: the one that last had the focus.
  int GetCurrentMemoryWindowIndex() const { return m_CurrentMemoryWindow; }
  int GetCurrentWatchWindowIndex() const { return m_CurrentWatchWindow; }
  // Every connection the action wiring made, and the slots and signals it found missing.
  QList<MAIN_WINDOW_WIRING> GetActionWiring() const { return m_ActionWiring; }
  QStringList GetAwaitedSlots() const { return m_AwaitedSlots; }
  // The commands whose slots the main window has so far; the others do nothing yet when triggered.
  QList<int> GetServedCommands() const { return m_servedCommands; }

  // Dresses the main button of a split button like the menu entry of the mode now in force
  // (RESET_MODES, CONNECT_MODES): its icon, its tip with the command's shortcut, its status tip.
  void SetResetModeButton(int mode);
  void SetConnectModeButton(int mode);
  // The thin separator rule for styles that draw the dock resize handle flat; true when it was added.
  bool ApplySeparatorStyle();

  // The program start lets the first show choose the first project; a main window built by a test
  // does not ask.
  void SetChooseProjectOnShow(bool choose) { m_chooseProjectOnShow = choose; }
  // Recent lists, the last dialog folder and the version to and from "AppData", "MainWindow"; the keys
  // older versions kept directly under "AppData" are read when the group has none.
  void LoadSettings();
  void SaveSettings();

  // The start-up's action for a choice of the welcome screen (WELCOME_CHOICES); no choice starts empty.
  void ActOnWelcomeChoice(int choice, const QString& path);
  // Shows the file dialog "Open File" for a project and opens the chosen file.
  void ShowOpenProjectDialog();

  // ---- files by kind and program files ----
  // An existing file by its kind: a project opens asynchronously, a program file into the symbol store or
  // the program image, a snapshot through Debug.LoadSnapshot, a source document in the source window; an
  // extension-less file nobody knows asks. Nothing for an empty or missing path.
  void OpenFile(const QString& path);
  // The program file by its reader; an empty path closes it. 0, or -1 with GetOpenError telling why (the
  // program is then closed and ProgramFileOpened carries the empty path).
  int OpenProgramFile(const QString& path);
  int OpenElfProgramFile(const QString& path);
  int OpenBinProgramFile(const QString& path);
  int OpenOtherProgramFile(const QString& path);
  // A data file's segments as the program image; false when it has none.
  bool StoreNonElfProgramData(const QString& path);
  // The load-address dialog: 1 accepted (address in *out), 0 rejected (*out all ones), 2 no dialog.
  int AskBinFileLoadAddress(const QString& path, U64* out);
  // The target's byte order set to the open ELF file's through Target.SetEndianess.
  void ConfigTargetForProgramEndianess();
  // -1 nothing asked or deferred, 2 no box, else the reload question's answer (1 reload).
  int CheckProgramFileModified();
  // Why the last program file did not open; empty when it did.
  QString GetOpenError() const { return m_openError; }
  // The program file last opened, empty when none.
  QString GetProgramFilePath() const { return m_programFilePath; }
  // The load address of the next binary or data file (all ones: a binary file asks, others keep theirs).
  U64 GetBinFileLoadAddr() const { return m_BinFileLoadAddr; }
  void SetBinFileLoadAddr(U64 address) { m_BinFileLoadAddr = address; }
  // The milliseconds the last ELF program file took to open up to its announcement.
  qint64 GetProgramFileOpenTime() const { return m_ProgramFileOpenTime; }

  // ---- action availability ----
  // The rules' inputs as they stand now.
  ACTION_PREDICATES ReadActionPredicates();
  // Recomputes and applies every action state the rules name.
  void UpdateActions() override;
  // The rules applied to a given state (the benchmark and tests use it with made-up states).
  void ApplyActionStates(const std::vector<ACTION_STATE>& states);

  // ---- events, keys and docks ----
  // Installed on the application: sees the events of every object before their receivers do; true only
  // for a key press that was consumed.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The context menu of the debug window under the mouse.
  void OnContextMenuEvent(QContextMenuEvent* event);
  // True when the key was handled: Escape, F6 and Shift+F6, the alternative keys of command shortcuts.
  bool OnKeyPressed(QObject* source, QKeyEvent* event);
  bool OnEscapeKeyPressed();
  // Moves the focus to the next open debug window in the order of their docks on the screen.
  void ActivateNextWindow(bool forward);
  // Shows and raises the window's dock (announcing WindowOpened when it was hidden); with focus the
  // window receives the keyboard focus.
  void ActivateWindow(CWindow* window, bool focus);
  // 4 full screen, 2 maximised, 1 minimised, 32 while the last code was 32, else 0.
  int GetWindowStateCode() const;
  int GetLastWindowState() const { return m_LastWindowState; }
  void SetIgnoreWindowStateChange(bool ignore) { m_IgnoreWindowStateChange = ignore; }
  // Makes new dock tab bars movable, and applies a tab moved by the mouse to the docks' order.
  void UpdateTabBars();
  CDockWindow* GetTabClickedDock() const { return m_TabClickedDock; }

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
  // False when nothing was started (not connected, no file, a file without loadable bytes).
  bool DownloadProgramFile(const QString& path, const QString& zone, DOWNLOAD_MODES mode);
  // Writes a register found by name in the first register window's model: 0 issued, -1 no such register
  // or the write was refused, -2 the target cannot take register accesses now.
  int WriteRegisterByName(const QString& name, U64 value);
  // The download-failure dialog for the probe library's error code; its result, 0 when it was not made.
  int ShowDownloadFailedDialog(QWidget* parent, int code);
  // The session's program download failed since its last reset; the script waits for the start-up then
  // report -1.
  static bool HasSessionDownloadFailed();
  // The code window for a halt at address: the disassembly window mid-line at an enabled breakpoint or
  // where no line is known, else (with activate) the source window.
  void ShowCodeWindowForAddr(U64 address, bool activate);
  // The source or the disassembly window made the active code window, the other inactive.
  void SetActiveCodeWindow(CWindow* window);
  // Starts the probe's simple trace for the trace pins or buffer; stops it otherwise.
  void UpdateSimpleTraceState(bool stop);
  // The work of Trace.Reset: the probe's buffer flushed, the trace store and windows emptied.
  void ResetTrace();
  // ---- timeline: trace discard ----
  // The timeline's reset of the instruction trace: the probe's buffer flushed while connected, the trace
  // store and its time references freed, the trace window and the trace results of the find results window
  // emptied, then no trace selection.
  void DiscardTraceData();
  // ---- end timeline ----
  // Tree, table and memory windows read their values again.
  void RefreshDataWindows();
  void SetFont(int role, QFont& font) override;
  void SetPreference(int id, I64 value) override;
  // Offered to every other window in list order; the first answer other than -1.
  I64 PerformAction(int id, QVariant v1 = QVariant(), QVariant v2 = QVariant(), QVariant v3 = QVariant(),
                    QVariant v4 = QVariant()) override;
  // The texts of the save actions from the source window's current document, and of the full-screen
  // action from the window state.
  void UpdateActionTextFileSave();
  void UpdateActionTextWindowShowFullScreen();
  // knownPc: the program counter when the device has not read it yet (all ones: ask the device).
  void PerformInitialProgramOperation(RESET_MODES mode, U64 knownPc = ~0ull);
  // A halt with reason 1 to every listener while halted; a halt request while running.
  void ReportOrRequestHalt(U64 pc);
  // The target is halted at a stop that came after the start-up's resume towards the start-up symbol.
  bool IsStopAfterStartupResume() const;
  // The break-at symbol and the start-up completion point into their address variables.
  void UpdateBreakAtThisPC(const QString& symbol);
  void UpdateStartupCompletionPC(const QString& symbol);
  // Whether pc is the break-at or the start-up completion address (their halts reach only this window).
  static bool IsStartupHaltAddress(U64 pc);
  // The project's entry that names the previous register description file (as written or as the finder
  // resolves it) replaced by the new one, the other entries as written (the list emptied and filled again
  // in order); nothing when either is empty, they are equal or no entry names the previous one.
  void ReplaceDeviceRegisterFiles(const QString& previousFile, const QString& newFile);
  // VAR_MEM_ZONE_RUNNING against the device's memory zones: a name the device does not have is reported
  // (from a command as Edit.SysVar's error, else in the log) and the variable emptied; -1 then, else 0.
  int CheckMemZoneRunning(bool fromCommand);
  // The report of an unknown running memory zone, with the device's zones; the bare title or the
  // catalogue's prepared line.
  QString FormatMemZoneError(bool bareTitle);
  // The start-up sequence of the session has run its course: the initial program operation is done, and the
  // run to the start-up symbol it began has halted.
  static bool IsSessionStartupComplete();
  // The start-up's work and the halt's reactions still waiting for their turn, run now: a script's wait
  // for the target ends after them.
  void RunPendingHaltReactions();
  // The status texts set by the session, oldest first (at most the last 200).
  QStringList GetStatusHistory() const { return m_statusHistory; }
  void ClearStatusHistory() { m_statusHistory.clear(); }

 public slots:
  // The file finder's resolution statistics changed: they go to the log.
  void OnFilePathResolutionStatsChanged();
  void OnProjectWizardFinished(void* paras, QStringList lines);
  // The start-up choice of the first project: the wizard without recent projects, the most recent project
  // when the preference says so, otherwise the welcome screen.
  void OnWindowShown();
  void OnActionFileNewProjectTriggered();
  void OnActionFileNewProjectWizardTriggered();
  void OnActionFileExitTriggered();
  // Edit.Copy: the given text, else the focused debug window's selection or word under the cursor, to the
  // clipboard; -1 when the focus is in a text field or in no debug window.
  void OnActionEditCopyTriggered();
  void OnOnlinePeriodicUpdateTimerTimeout();
  void OnWindowStateRestoreTimeout();
  void OnWindowStateSaveTimeout();
  void OnTabBarUpdateTimerTimeout() { UpdateTabBars(); }
  // The layout of the current window mode into its byte array (none while minimised), following a
  // maximised window that the window system reports as normal.
  void SaveWindowState();
  // Enters a window mode and applies its saved layout (and, in normal mode with restoreGeometry, the
  // normal geometry).
  void RestoreWindowState(bool fullScreen, bool maximized, bool withGeometry);
  void RestoreWindowState(bool fullScreen, bool maximized) {
    RestoreWindowState(fullScreen, maximized, true);
  }
  // A mouse press a window reported: on a tab bar the tab's dock is focused, a right press elsewhere
  // makes new tab bars movable.
  void OnWindowClicked(QObject* source, QPoint pos, int button);
  void OnBacktraceSelected(I64 index) override;
  void OnFocusChanged(QWidget* old, QWidget* now) override;
  void OnFocusChanged(bool hasFocus) override;
  void OnSrcLocSelected(CSrcLoc loc, int flags = 0) override;
  void OnSymbolSelected(U64 id) override;
  void OnFuncSelected(ELF_SYM_HANDLE handle) override;
  void OnInstSelected(U64 address) override;
  // The project file saved in the editor: the user may reload the project.
  void OnDocSaved(QString fileName);
  // A press on a dock tab: the tab's dock is remembered and focused.
  void OnTabBarClicked(QTabBar* tabBar, QPoint pos, int button = 1);
  void OnTabMoved(int from, int to);
  void OnTargetHaltedAndTOElapsed();
  void NotifyScriptsAndPluginsAfterTargetHalt();
  void NotifyCorePluginAfterTargetHalt();
  // While the target runs: Continue hidden and disabled, Halt shown and enabled when connected.
  void UpdateActionDebugHaltResume();
  // The mode slots: true when the value (0 to 2) was applied to the variable and the split button.
  bool OnSysVarConnectModeChanged(int id, I64 value);
  bool OnSysVarResetModeChanged(int id, I64 value);
  void OnDeviceConnectionLostSignalled();
  // Posts the hidden breakpoints of the start-up: the break-at symbol and the start-up completion point.
  void SetStartupBreakpointsIfRequired();
  void ShowTargetExceptionDialogIfRequired();
  void OnActionExecDownloadTriggered();
  void OnActionTraceResetTriggered();

  // The texts of the calls that the session commands without their own window yet (File.Open of a program
  // or project, File.OpenProjectInEditor) and Window.ExpandAll and Window.CollapseAll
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
  // A program file was opened (the empty path: closed); while OnProjectLoad runs, once the project loaded.
  void ProgramFileOpened(QString path);
  void InitComplete();
  void WindowOpened(CWindow* window);
  void WindowClosed(CWindow* window);
  void PluginLoaded(QString path, PLUGIN_TYPES type);
  void PluginUnloaded(QString path, PLUGIN_TYPES type);
  void PluginReconfigured(QString path, PLUGIN_TYPES type);
  void DebugSnapshotLoaded();
  void InstCacheUpdated();

 public slots:
  // ---- plug-in reactions (main_window_plugins.cpp) ----
  void OnPluginLoaded(QString path, PLUGIN_TYPES type) override;
  void OnPluginUnloaded(QString path, PLUGIN_TYPES type) override;
  void OnPluginReconfigured(QString path, PLUGIN_TYPES type) override;
  void OnJavaScriptLoaded(QString path);
  void OnJavaScriptReloaded(QString path);
  void OnJavaScriptUnloaded(QString path);
  // The path and plug-in commands of the Project family (main_window_plugin_commands.cpp).
  void OnActionProjectAddSvdFileTriggered();
  void OnActionProjectAddFileAliasTriggered();
  void OnActionProjectAddPathSubstituteTriggered();
  void OnActionProjectRelocateSymbolsTriggered();
  void OnActionProjectSetOSPluginTriggered();
  void OnActionProjectSetCorePluginTriggered();
  void OnActionProjectSetDasmPluginTriggered();
  void OnActionProjectSetSmartViewPluginTriggered();

 public slots:
  // ---- numbered windows ----
  // One more window of the kind at the end of its list, in a dock of its own, hidden.
  void AddRegisterWindow();
  void AddMemoryWindow();
  void AddWatchWindow();
  void AddSmartViewWindow();
  // Takes a window of the kind out (never the last one) and renumbers the rest; the window and its dock
  // are destroyed from the event loop.
  void RemoveRegisterWindow(CWindow* window);
  void RemoveMemoryWindow(CWindow* window);
  void RemoveWatchWindow(CWindow* window);
  void RemoveSmartViewWindow(CWindow* window);
  void SetupMenuViewRegisters();
  void SetupMenuViewMemory();
  void SetupMenuViewWatchedData();
  void SetupMenuViewSmartView();
  // The kind's View submenu: its new-window action, a separator, the open windows of the kind.
  void UpdateMenuViewRegisters();
  void UpdateMenuViewMemory();
  void UpdateMenuViewWatchedData();
  void UpdateMenuViewSmartView();
  void OnActionNewMemoryWindowTriggered();
  // Show.Memory: the current memory window goes to an address and selects its size.
  void OnActionShowMemoryTriggered();
  void OnActionNewRegisterWindowTriggered();
  void OnActionNewWatchWindowTriggered();
  void OnActionNewSmartViewWindowTriggered();
  void OnActionViewWindowTriggered();

  // ---- reactions wired to the windows, the project and the file finder ----
  void OnWindowStatusTextChanged();
  void OnWindowFloatingStateChanged();
  void OnDockLocationChanged();
  void OnSizeChanged();
  void OnScreenCountChanged();
  void EnsureFullyVisible();
  void OnProjectAboutToClose(QString path);
  void OnProjectFileLoading(QString path);
  void OnProjectFileOpenFailed(QString path);
  void OnProjectModifiedChanged(bool modified);
  void OnCallStackChanged();
  void OnDocStateChanged(U32 fileNo, bool modified);
  void OnSrcFileLocated(QString oldPath, QString newPath);
  void OnFileExported(QString path);
  // The ordered shut-down when the event loop ends.
  void OnAppAboutToQuit();
  void OnBacktraceModeChanged();
  // Enters or leaves the backtrace mode, telling the windows when it changes.
  void SetBacktraceMode(bool mode);
  void OnUserPreferenceChanged(int id, I64 value);
  void OnSysVarKVXEnabledChanged(int id, I64 value);
  void OnSysVarTIFSpeedChanged(int id, I64 value);
  void OnSysVarTraceMaxInstCntChanged(int id, I64 value);
  void OnSysVarTraceCoreClockChanged(int id, I64 value);
  // Edit commands and the reactions to system variables and preferences.
  void OnActionEditColorTriggered();
  void OnActionEditFontTriggered();
  void ApplyGUIFontsToDebugWindow(CWindow* window);
  void ApplyGUIFontsToDebugWindows();
  void ApplyUserPreferencesToDebugWindows();
  // A window made after the others (a further numbered window) takes the fonts and preferences alone.
  void ApplyFontsAndPreferencesToNewWindow(CWindow* window);
  // The display format of the item of that name in a tree or table window: 0, or -1 for a null window, one
  // that is no tree or table window, or one without the item. The model signals only a changed format.
  int ApplyItemDisplayFormat(CWindow* window, const QString& name, int format);
  void OnActionEditRefreshRateTriggered();
  void OnActionEditMemZoneTriggered();
  void ApplyUserPreference(int id, I64 value);
  void OnSysVarBreakAtThisSymbolChanged(int id, I64 value);
  void OnSysVarStartupCompletionPointChanged(int id, I64 value);
  void OnSysVarMemZoneRunningChanged(int id, I64 value);
  void OnSysVarDasmFlagsChanged(int id, I64 value);
  void OnSysVarTraceSourceChanged(int id, I64 value);
  void OnSysVarTracePortWidthChanged(int id, I64 value);
  void OnSysVarTracePortDelayChanged(int id, I64 value);
  void OnSysVarTraceTimestampsChanged(int id, I64 value);
  void OnPreferenceTimestampFormatChanged(int id, I64 value);
  void AdjustTimestampFormatIfRequired();
  // The commands the snapshot half of the main window serves.
  void OnActionDebugSaveSnapshotTriggered();
  void OnActionDebugLoadSnapshotTriggered();
  void OnActionSnapshotSaveU32Triggered();
  // The other Snapshot data commands, served by the snapshot half (main_window_snapshot_slots.cpp), and the
  // Export commands of the sampling tables and the disassembly (main_window_export.cpp).
  void OnActionSnapshotSaveRegTriggered();
  void OnActionSnapshotReadRegTriggered();
  void OnActionSnapshotReadU32Triggered();
  void OnActionSnapshotLoadRegTriggered();
  void OnActionSnapshotLoadU32Triggered();
  void OnActionExportPowerGraphsTriggered();
  void OnActionExportDataGraphsTriggered();
  void OnActionExportDasmTriggered();
  void OnActionUtilSleepTriggered();
  void OnActionUtilLogTriggered();
  // Target register, memory and configuration commands, the plain Exec commands (main_window_target.cpp).
  void OnActionTargetSetRegTriggered();
  void OnActionTargetGetRegTriggered();
  void OnActionTargetWriteXTriggered(U8 width);
  void OnActionTargetReadXTriggered(U8 width);
  void OnActionTargetWriteU8Triggered();
  void OnActionTargetWriteU16Triggered();
  void OnActionTargetWriteU32Triggered();
  void OnActionTargetWriteU64Triggered();
  void OnActionTargetReadU8Triggered();
  void OnActionTargetReadU16Triggered();
  void OnActionTargetReadU32Triggered();
  void OnActionTargetReadU64Triggered();
  void OnActionTargetReadMemoryTriggered();
  void OnActionTargetFillMemoryTriggered();
  void OnActionTargetFillMemoryExTriggered();
  void OnActionTargetSaveMemoryTriggered();
  void OnActionTargetLoadMemoryTriggered();
  void OnActionSetAccessWidthTriggered();
  void OnActionTargetPowerTriggered();
  void OnActionTargetLoadMemoryMapTriggered();
  void OnActionTargetAddMemorySegmentTriggered();
  void OnActionRegisterGetAddrTriggered();
  void OnActionExecConnectTriggered();
  void OnActionExecResetTriggered();
  void OnActionExecCmdTriggered();
  void OnActionTargetEraseChipTriggered();
  // Util and Script commands (main_window_util.cpp).
  void OnActionUtilLogHexTriggered();
  void OnActionUtilErrorTriggered();
  void OnActionScriptDefineConstTriggered();
  void OnActionScriptExecTriggered();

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

 public slots:
  // ---- small File, Edit, Tools and Window commands, folder and export-dialog actions
  // (main_window_frame_commands.cpp; the recent-project entries in main_window_recent.cpp) ----
  void OnActionFileOpenRecentProjectTriggered();
  void OnActionFileSaveAllTriggered();
  void OnActionEditSelectAllTriggered();
  void OnActionToolsQuorixSettingsTriggered();
  void OnActionToolsSysVarsTriggered();
  // Opens on the application's appearance page; a ticked reset option forgets every remembered answer.
  void OnActionToolsPreferencesTriggered();
  // The focused window's dock floated, or (while any window floats) docked again; nothing without one.
  void OnActionWindowUndockTriggered();
  void OnActionWindowDockTriggered();
  // The project's folder, the program file, the active document and the installation folder in the
  // desktop's file manager; nothing for a path not there.
  void OnActionFileOpenProjectFolderTriggered();
  void OnActionFileOpenProgramFolderTriggered();
  void OnActionFileOpenSrcFolderTriggered();
  void OnActionFileOpenCorvaneFolderTriggered();
  void OnActionExportPowerGraphsDialogTriggered();
  void OnActionExportDataGraphsDialogTriggered();
  void OnActionExportDasmDialogTriggered();

 public:
  // The letter the window's View-menu entry marks with '&'; 0 when none.
  char GetWindowMnemonic(CWindow* window) const;
  // The window's checkable entry, owned by the menu: '&' doubled, the mnemonic marked; null for no window.
  QAction* CreateWindowMenuAction(QMenu* menu, CWindow* window, char mnemonic);

 public slots:
  // The reaction to the project's Opened: OnProjectLoad, the user file, the load diagnostics with the ask
  // flag (a -1 from them ends it), the program announced, AfterProjectLoad.
  void OnProjectFileOpened(QString path) override;
  void OnProjectFileClosed(QString path) override;
  void OnProgramFileOpened(QString path) override;
  void OnDragEnter(QDragEnterEvent* event) override;
  void OnDragDrop(QDropEvent* event) override;
  void OnInstCacheUpdated() override;

 protected slots:
  void OnSysVarChanged(int id, I64 value) override;
  void OnRunToSymbolDone(U64 pc) override;
  void OnStartupComplete(U64 pc) override;
  void OnPopupClosed(int id) override;
  void OnWindowClosed(CWindow* window) override;
  void OnBacktraceSelectionChanged(I64 index) override;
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
  void OnActionFileCloseTriggered();
  void OnActionFileCloseAllTriggered();
  void OnActionFileCloseAllButThisTriggered();
  void OnActionFileCloseAllUneditedTriggered();
  // Find in files and its results (main_window_documents.cpp).
  void OnActionFindTextInFilesTriggered();
  // The quick-find popup in its four modes (main_window_documents.cpp).
  void OnActionFindTextTriggered();
  void OnActionFindFuncTriggered();
  void OnActionFindSrcFileTriggered();
  void OnActionFindGlobalDataTriggered();
  void OnActionFindTextInTraceTriggered();
  void OnActionShowNextResultTriggered();
  void OnActionShowPrevResultTriggered();
  void OnActionShowLineTriggered();
  // Show.CallGraph: the call graph window with the path to the function expanded (main_window_symbols.cpp).
  void OnActionShowCallGraphTriggered();
  // Show.Disassembly and Show.PC: the disassembly window at an address or the PC (main_window_dasm.cpp).
  void OnActionShowDisassemblyTriggered();
  void OnActionShowPCTriggered();
  void OnActionFileSaveTriggered();
  void OnActionEditDisplayFormatTriggered();
  void OnActionFileOpenProjectInEditorTriggered();
  void OnActionWindowCloseTriggered();
  void OnActionWindowSetDisplayFormatTriggered();
  void OnActionWindowClearTriggered();
  void OnActionWindowExportTriggered();
  // Export.Trace (main_window_export.cpp) and the Export menu's trace entry (main_window_trace_export.cpp).
  void OnActionExportTraceTriggered();
  void OnActionExportTraceDialogTriggered();
  // Timeline.Reset: so far the code profile's counters, and the Export menu's code profile entry
  // (main_window_profile.cpp); Export.CodeProfile and Profile.ExportCSV (main_window_export.cpp).
  void OnActionTimelineResetTriggered();
  void OnActionExportCodeProfileTriggered();
  void OnActionExportCodeProfileCSVTriggered();
  void OnActionExportCodeProfileDialogTriggered();
  void OnActionWindowExpandAllTriggered();
  void OnActionWindowCollapseAllTriggered();
  void OnActionSetDeviceTriggered();
  void OnActionWindowShowTriggered();
  void OnActionWindowCloseAllTriggered();
  void OnActionWindowAddTriggered();
  void OnActionWindowInsertTriggered();
  void OnActionWindowRemoveTriggered();
  void OnActionWindowWaitForUpdateTriggered();
  void OnActionWindowShowFullScreenTriggered();
  void OnActionWatchQuickTriggered();
  void OnActionWatchAddTriggered();
  void OnActionWatchInsertTriggered();
  void OnActionWatchRemoveTriggered();
  void OnActionWatchDialogTriggered();
  void OnActionProjectAddRootPathTriggered();
  void OnActionProjectAddSearchPathTriggered();
  void OnActionExecAddCommandOnOpenTriggered();
  void OnActionTargetSetEndianessTriggered();
  void OnActionHelpCommandsTriggered();
  void OnActionProjectSetConsoleLogFileTriggered();
  // ---- project configuration commands (main_window_config.cpp) ----
  void OnActionSetFlashLoaderTriggered();
  void OnActionSetQuorixScriptTriggered();
  void OnActionSetQuorixLogFileTriggered();
  void OnActionSetHostIFTriggered();
  void OnActionSetTargetIFTriggered();
  void OnActionSetTIFSpeedTriggered();
  void OnActionSetJTAGConfigTriggered();
  void OnActionProjectSetBPTypeTriggered();
  void OnActionSetSemihostingTriggered();
  void OnActionConfigSemihostingTriggered();
  void OnActionToolsSemihostSettingsTriggered();
  void OnActionToolsTraceSettingsTriggered();
  void OnActionSetKVXTriggered();
  void OnActionAddKVXSearchRangeTriggered();
  void OnActionProjectConfigSWOTriggered();
  void OnActionProjectSetSWOTriggered();
  void OnActionProjectSetTraceSourceTriggered();
  void OnActionProjectSetTracePortWidthTriggered();
  void OnActionProjectSetMemZoneRunningTriggered();
  void OnActionProjectConfigDasmTriggered();
  void OnActionProjectSetTraceTimingTriggered();
  void OnActionProjectSetTraceFileTriggered();
  void OnActionProjectSetTerminalLogFileTriggered();
  void OnActionProjectDisableSessionSaveTriggered();

 public slots:
  // ---- breakpoint, data breakpoint and tracepoint commands (main_window_break.cpp) ----
  void OnActionBreakSetTriggered();
  void OnActionBreakSetExTriggered();
  void OnActionBreakClearTriggered();
  void OnActionBreakEnableTriggered();
  void OnActionBreakDisableTriggered();
  void OnActionBreakSetOnSrcTriggered();
  void OnActionBreakSetOnSrcExTriggered();
  void OnActionBreakClearOnSrcTriggered();
  void OnActionBreakEnableOnSrcTriggered();
  void OnActionBreakDisableOnSrcTriggered();
  // The eight data commands share one slot, told apart by the command's id.
  void OnActionBreakSetOnData(int id);
  void OnActionBreakSetOnDataTriggered();
  void OnActionBreakClearOnDataTriggered();
  void OnActionBreakEnableOnDataTriggered();
  void OnActionBreakDisableOnDataTriggered();
  void OnActionBreakSetOnSymbolTriggered();
  void OnActionBreakClearOnSymbolTriggered();
  void OnActionBreakEnableOnSymbolTriggered();
  void OnActionBreakDisableOnSymbolTriggered();
  void OnActionBreakEditTriggered();
  void OnActionBreakEditOnDataTriggered();
  void OnActionBreakEditOnSymbolTriggered();
  void OnActionBreakSetTypeTriggered();
  void OnActionBreakSetCommandTriggered();
  void OnActionBreakSetCommandOnAddrTriggered();
  void OnActionBreakEnableAllTriggered();
  void OnActionBreakDisableAllTriggered();
  void OnActionBreakClearAllTriggered();
  void OnActionBreakClearAllOnDataTriggered();
  void OnActionBreakSetVectorCatchTriggered();
  void OnActionTraceSetPointTriggered();
  void OnActionTraceClearPointTriggered();
  void OnActionTraceEnablePointTriggered();
  void OnActionTraceDisablePointTriggered();
  void OnActionTraceClearAllPointsTriggered();

  // ---- program-file queries, the ELF parser flags, the context-switch symbols and the manuals
  // (main_window_queries.cpp) ----
  void OnActionElfGetBaseAddrTriggered();
  void OnActionElfGetFileClassTriggered();
  void OnActionElfGetEntryPointPCTriggered();
  void OnActionElfGetEntryFuncPCTriggered();
  void OnActionElfGetEndianessTriggered();
  void OnActionElfSetConfigTriggered();
  void OnActionElfPrintSectionInfoTriggered();
  void OnActionOSAddContextSwitchSymbolTriggered();
  void OnActionHelpUserGuideTriggered();
  void OnActionHelpReleaseNotesTriggered();
  // Show.Source (main_window_show.cpp).
  void OnActionShowSourceTriggered();
  // The other Show commands: data, memory map, definition and declaration, the pointer values, a trace
  // position and the PC's line (main_window_show_data.cpp).
  void OnActionShowDataTriggered();
  void OnActionShowMemoryMapTriggered();
  void OnActionShowDefinitionTriggered();
  void OnActionShowDeclarationTriggered();
  void OnActionShowPtrValueSrcTriggered();
  void OnActionShowPtrValueDasmTriggered();
  void OnActionShowPtrValueDataTriggered();
  void OnActionShowInstTraceTriggered();
  void OnActionShowPCLineTriggered();
  // The first register window with the register of that name expanded, in view and selected.
  void OnActionShowRegisterTriggered(QString name);
  // Elf.GetExprValue: an expression's integer value, with a report in the log file
  // (main_window_expr_value.cpp).
  void OnActionElfGetExprValueTriggered();
  // Help.About: the about box, modal (main_window_about.cpp).
  void OnActionHelpAboutTriggered();

 public:
  // The target of the pointer an expression holds: its address, the size of the symbol there (0 when none)
  // and that symbol (0 when none); false with the command's error set when the text holds no pointer.
  bool ResolvePointerTarget(int commandId, const QString& text, U64* target, U32* size,
                            ELF_SYM_HANDLE* handle);
  // Whether an open window needs target memory while the target runs.
  bool IsBackgrMemAccRequired() override;
  // Asks once per project load whether the probe may halt the core for each background access, and
  // records the answer with Edit.SysVar (a permanent Yes also in the project file).
  void AskAllowBMAEmulation();
  // The question when the target runs by the user's resume, a window needs background access and the probe
  // offers none yet: from the online update and the resume reaction.
  void AskAllowBMAEmulationIfRequired();

 public:
  // The task-switch code the timeline marks, in the order named: addresses or symbol names.
  const QStringList& GetContextSwitchSymbols() const { return m_contextSwitchSymbols; }

 private:
  QStringList m_contextSwitchSymbols;

 public:
  // ---- tool bars and custom buttons (main_window_toolbars.cpp) ----
  // Every tool bar 26 pixels high with instant menus, the breakpoint tool bar's commands, an empty
  // custom tool bar hidden. Run once at construction.
  void InitToolBars();
  // The tool bar whose title is the name (one pair of double quotes removed, case respected); null if none.
  CToolBar* FindToolBar(const QString& name) const;
  // 0 added, -1 empty (or unusable) name, -2 no call in the text.
  int AddCustomButton(const QString& name, const QString& callText);
  // 0 removed, -1 number out of range (counted from 1).
  int RemoveCustomButton(int n);
  void ClearCustomButtons();
  QList<CCustomButton*> GetCustomButtons() const { return m_CustomButtons; }

 public slots:
  void OnActionToolbarShowTriggered();
  void OnActionToolbarCloseTriggered();
  void OnActionToolbarShowFileTriggered();
  void OnActionToolbarShowDebugTriggered();
  void OnActionToolbarShowViewsTriggered();
  void OnActionToolbarShowBreakpointsTriggered();
  void OnActionToolbarShowCustomTriggered();
  void OnActionToolbarAddCustomButtonTriggered();
  void OnActionToolbarRemoveCustomButtonTriggered();
  void OnActionToolbarEnableCustomButtonTriggered();
  void OnActionToolbarDisableCustomButtonTriggered();
  void OnActionToolbarPressButtonTriggered();
  // ---- File commands (main_window_file.cpp) ----
  void OnActionFileLoadTriggered();
  void OnActionFileSaveProjAsTriggered();
  // File.OpenRecent, File.SaveAs, File.SaveCopyAs, File.Reload, File.Locate, File.SelectInExplorer;
  // File.Close and File.Save are declared with the other document slots (main_window_file_docs.cpp).
  void OnActionFileOpenRecentProgramTriggered();
  void OnActionFileSaveAsTriggered();
  void OnActionFileSaveCopyAsTriggered();
  void OnActionFileReloadTriggered();
  void OnActionFileLocateOnDiskTriggered();
  void OnActionFileSelectInExplorerTriggered();
  // Debug.ReadIntoInstCache (main_window_inst_cache.cpp).
  void OnActionDebugReadIntoInstCacheTriggered();

 private:
  void ShowOrCloseToolBar(const char* command, bool show);
  void RunToolBarViewEntry(QAction* entry);
  void EnableCustomButton(const char* command, bool enable);
  // File.SaveAs, or File.SaveCopyAs with copy.
  void SaveDocumentAs(const char* command, bool copy);
  // File.NewProject's last step: the project replaced by an empty new one; also after a parked
  // disconnection.
  void CreateEmptyProject();
  // Set while the start-up chooses the first project: File.NewProject asks nothing then.
  bool m_startUpChoice = false;
  QList<CCustomButton*> m_CustomButtons;

 private:
  CMainWindow();
  // The text a find command searches for: its argument, else the focused window's selection or word; kept
  // as the command's argument so that the call is echoed with it.
  QString GetFindText(int id);
  // A new quick-find popup in a mode, bound to the source window and given the program's source files.
  CQuickFindWidget* CreateQuickFind(int mode);
  void RunQuickFind(const char* command, int mode);
  // Target.FillMemory and Target.FillMemoryEx (a pattern of a given width).
  void FillTargetMemory(int id, bool extended);
  // A Project command that hands its one argument to Edit.SysVar for the variable and runs its slot.
  void DelegateToEditSysVar(const char* command, const char* variable);
  void InitUi();
  void PlacePanels();
  void AddActionsToWindow();
  void SetupMenuView();
  void CreateDebugWindows();
  void CreateTimers();
  void ConnectActionsAndSignals();
  // One connection of the wiring to a slot of the receiver, announced or plain; a slot or signal that
  // does not exist yet is listed as awaited instead. True when connected.
  bool Wire(QObject* sender, const QString& senderName, const char* signal, QObject* receiver,
            const char* slot, bool announced = true);
  void AddConsoleListeners();
  // The numbered kinds' shared add and remove steps.
  void AddNumberedWindow(NUMBERED_WINDOW_KINDS kind);
  void RemoveNumberedWindow(NUMBERED_WINDOW_KINDS kind, CWindow* window);
  void UpdateMenuViewOfKind(NUMBERED_WINDOW_KINDS kind);
  QList<CWindow*>& NumberedList(NUMBERED_WINDOW_KINDS kind);
  // Window.Show with a bare kind name: the first closed window of the kind, else a new one; null when the
  // name is no kind's.
  CWindow* ShowWindowOfKind(const QString& name);
  // A memory or watch window that gained the focus becomes its kind's current window and console listener.
  void NoteNumberedWindowFocus(CWindow* window);
  // A single debug window into its form dock: hidden, named, mapped to its View action, listed.
  void DockWindow(CWindow* window, CDockWindow* dock, const QString& name, QAction* viewAction);
  // Window.Add, Window.Insert (op 1) and Window.Remove (op 2) on a tree or table window.
  void RunItemCommand(int id, int op);
  // A Watch command handed to its Window command on the active watch window.
  void DelegateToWatchWindow(const char* watchCommand, const char* windowCommand, int argCount);
  // The window a one-name command addresses, or null with "Unknown window" as the command's error.
  CWindow* WindowOfCommand(int id, const QString& name, bool onlyOpen);

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // The close request: while connected it asks to stop the session and stays open (the completed
  // disconnection closes again); otherwise it asks about project changes, saves and accepts.
  void OnWindowClosed(QCloseEvent* event);
  void SaveUserFile();
  void ReadUserFile();
  void OnDeviceConfigParamChanged(int kind, int value) override;

  // Device-event reactions of the session.
  void OnDeviceConnectDone(CONNECT_MODES mode) override;
  void OnDeviceConnectFailed(CONNECT_MODES mode) override;
  void OnDeviceConnectCanceled(CONNECT_MODES mode) override;
  void OnDeviceDisconnectDone() override;
  void OnDeviceResumeDone(RESUME_MODES mode) override;
  // The status and the running state follow every resume.
  void OnDeviceSemihostingResumeDone(RESUME_MODES mode) override { OnDeviceResumeDone(mode); }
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
  void OnDeviceLogMsg(const char* text, MSG_FLAGS flags) override;
  void OnDeviceStartInstTraceDone() override;

  void OnDownloadFailed(DOWNLOAD_MODES mode, int code);
  void OnDownloadDone(DOWNLOAD_MODES mode);
  // The program's reset values into PC (and a Cortex-M's SP); the PC written, all ones when none was.
  U64 WriteResetValues();
  bool DownloadSegments(const QString& path, const QString& zone, DOWNLOAD_MODES mode);
  // What follows the start-up announcement, run once the reaction that announced it has returned.
  void RunStartupCompleteWork();
  void EmitStartupCompleteIfReached(U64 pc, HALT_REASONS reason, bool stepped);
  void UpdateConnectionInfo();
  // Status text by catalogue id (its title), set only when it differs.
  void SetStatus(I32 msgId);
  void SetStatusText(const QString& text);
  // The instruction or source-line step shared by the three step commands; false when it was refused.
  bool CheckStepState(int id, bool clearArgs, bool testStepInProgress);
  // Writes the program counter as Debug.SetNextPC and Debug.SetNextStatement do.
  void WritePC(int id, U64 address);
  // The first-project rules of the start-up (arguments without the program path).
  void ChooseFirstProject(const QStringList& args);
  void changeEvent(QEvent* event) override;
  // The program closed after a failed open, with the reason as the open's error; -1.
  int FailProgramFile(const QString& path, const QString& reason);
  // Before a program file opens outside a session: the device forgets its cached PC and SP.
  void ResetExecStateBeforeOpen();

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
  int m_CurrentMemoryWindow = 0;
  int m_CurrentWatchWindow = 0;
  QList<MAIN_WINDOW_WIRING> m_ActionWiring;
  QStringList m_AwaitedSlots;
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

  // Program files: the open's start (then its duration), the next binary file's load address, the
  // download on open of File.Load, and bit 0 picked by the user, bit 1 reload agreed.
  qint64 m_ProgramFileOpenTime = 0;
  U64 m_BinFileLoadAddr = ~0ull;
  int m_DownloadOnOpen = 0;
  U32 m_ProgramFileOpenFlags = 0;
  QString m_openError;
  bool m_openCancelled = false;
  U64 m_imageLoadClock = 0;
  bool m_checkingProgramFile = false;
  // 2: open m_PendingProjectPath once the disconnection completed; 3: close; 4: a new empty project.
  int m_PendingAction = 0;
  QString m_PendingProjectPath;
  bool m_firstProjectChosen = false;
  // The register description file of the current device, as the core support plug-in names it.
  QString m_DeviceRegisterFile;
  // The last context-menu event taken: one delivery of it opens a menu, a repeat of it does not.
  ulong m_lastContextMenuTime = 0;
  QPoint m_lastContextMenuPos{-1, -1};
  // Menus shown in the run; the widget a right-click was last handed to, where it was made and how many
  // menus had been shown before it: its delivery to that widget's parent after a menu came up is dropped.
  int m_MenusShown = 0;
  QPointer<QWidget> m_ContextMenuReceiver;
  QPoint m_ContextMenuPos{-1, -1};
  int m_ContextMenuMenusBefore = 0;
  // The dock whose tab was pressed, until the tab order has been applied; the tab's index then and after
  // a move by the mouse.
  CDockWindow* m_TabClickedDock = nullptr;
  int m_TabClickedIndex = -1;
  int m_TabMovedToIndex = -1;
  // While positive, the tab-bar updates that docks floated or announced as floating ask for wait for the
  // one the user file's application runs after them (each looks through every widget of the window).
  int m_TabBarUpdatesHeld = 0;
  bool m_TabBarUpdateDue = false;
  int m_LastWindowState = -1;
  bool m_IgnoreWindowStateChange = false;
  bool m_RestoringWindowState = false;
  // The dock layouts of the three window modes and the normal geometry (empty: nothing saved).
  QByteArray m_WindowState, m_WindowStateMaximized, m_WindowStateFullScreen, m_WindowGeometry;
  bool m_WindowModeFullScreen = false, m_WindowModeMaximized = false;
  // 1 (Debug) once the perspective was loaded; 2 (none) before.
  int m_Perspective = 2;
  QPointer<QWidget> m_PrevFocusWidget;
  QPointer<CWindow> m_PrevFocusWindow;
  bool m_sessionDownloadFailed = false;
  // The initial program operation resumed the target towards the start-up symbol, at the device's stop id
  // given, and no halt of a later stop has been reported since.
  bool m_startupHaltPending = false;
  bool m_startupWorkPending = false;  // RunStartupCompleteWork queued, not yet run
  U32 m_startupResumeStopId = 0;
};

// Download helpers, by the probe's figures: the error text of an end-of-download code, the block size for
// the interface speed in kHz, the access flags for the background-access capability (1 native).
QString MainWindow_DownloadErrorText(int code);
U32 MainWindow_DownloadBlockSize(I64 kHz);
U32 MainWindow_DownloadAccessFlags(U8 backgroundAccess);
// The source files window re-resolves its files and the source window reopens documents that now resolve
// elsewhere: after a path command changed the file finder.
void MainWindow_RefreshFileViews();
// The frame moved (and shrunk) into the area when it does not lie wholly inside; the frame itself when it
// does or the area is empty.
QRect MainWindow_FitIntoArea(const QRect& frame, const QRect& area);
// The available area of the screen that holds most of the frame; the primary screen's when the frame lies
// on none.
QRect MainWindow_AvailableAreaFor(const QRect& frame);
// A floating geometry read from a user file, kept inside the area (the screen that shows most of it when
// the area is empty): at least 50 x 30, at most the area's size.
QRect MainWindow_FloatingGeometry(int x, int y, int w, int h, const QRect& area);
// The locate dialog of a missing core support plug-in file: true and the chosen path when accepted.
bool MainWindow_AskForCorePluginFile(QString* path);
// The target exception dialog's register tree over the first register window's registers (the dialog's
// factory, installed by the wiring).
class CExceptionRegisterSource;
class QTreeView;
CExceptionRegisterSource* MainWindow_CreateExceptionRegisters(QTreeView* view, QObject* owner);
