// The "MainWindow" form: every action, menu, tool bar and dock frame of the main window, built once on the
// main window by SetupUi, with the two split-button panels of the Debug tool bar. The record only points at
// the objects; their Qt parents own them. GUI thread only.
#pragma once

#include <QList>

// Forward declarations are enough here because the records hold nothing but pointers. A source
// file that calls through one of them has to include that class's own header, as
// main_window_init.cpp does for the dock window, the tool bar and the status bar.
class CDockWindow;
class CToolBar;
class QAction;
class QGridLayout;
class QHBoxLayout;
class QMainWindow;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolButton;
class QWidget;

// The main window keeps this record as its member "ui". Each pointer is null until SetupUi has
// run, so InitUi calls that before anything else touches the form. Copying the record copies
// addresses, not widgets. Three pointers go back to null during construction, when the window
// replaces the object behind them: statusbar, centralwidget and gridLayout.
struct MainWindowForm {
  // The actions in creation order.
  QAction *actionFileExit = nullptr, *actionFileOpen = nullptr, *actionFileLoad = nullptr;
  QAction *actionFileSave = nullptr, *actionFileSaveAs = nullptr, *actionFileSaveCopyAs = nullptr;
  // When the project has no path, or its file is gone from disk, the main window's save-all
  // handler falls back on the handler for saving the project under a new name. It then saves the
  // open documents in both cases.
  QAction *actionFileSaveAll = nullptr, *actionFileSaveProjAs = nullptr, *actionFileNewProject = nullptr;
  QAction *actionFileNewProjectWizard = nullptr, *actionFileClose = nullptr, *actionFileCloseAll = nullptr;
  QAction *actionFileCloseAllButThis = nullptr, *actionFileCloseAllUnedited = nullptr,
          *actionFileSelectInExplorer = nullptr;
  QAction *actionFileLocateOnDisk = nullptr, *actionFileReload = nullptr,
          *actionFileOpenProjectInEditor = nullptr;
  QAction *actionFileOpenRecentProgram = nullptr, *actionFindTextInFiles = nullptr,
          *actionFindTextInTrace = nullptr;
  QAction *actionToolsQuorixSettings = nullptr, *actionToolsTraceSettings = nullptr,
          *actionExportTrace = nullptr;
  QAction *actionExportCodeProfile = nullptr, *actionExportCodeProfileCSV = nullptr,
          *actionExportDasm = nullptr;
  QAction *actionExportPowerGraphs = nullptr, *actionExportDataGraphs = nullptr,
          *actionToolsSemihostSettings = nullptr;
  // The icon of actionToolsSysVars depends on the theme: InitUi picks a white or a dark picture
  // from the lightness of the window's text colour. AddActionsToWindow keeps actionEditCopy and,
  // from the next line, actionEditSelectAll off the main window itself.
  QAction *actionToolsPreferences = nullptr, *actionToolsSysVars = nullptr, *actionEditCopy = nullptr;
  QAction *actionEditSelectAll = nullptr, *actionEditSysVar = nullptr, *actionEditColor = nullptr;
  QAction *actionEditFont = nullptr, *actionEditPreference = nullptr, *actionEditDisplayFormat = nullptr;
  QAction *actionEditRefreshRate = nullptr, *actionEditMemZone = nullptr, *actionWindowShow = nullptr;
  QAction *actionWindowClose = nullptr, *actionWindowCloseAll = nullptr, *actionWindowDock = nullptr;
  QAction *actionWindowUndock = nullptr, *actionWindowSetDisplayFormat = nullptr,
          *actionWindowExport = nullptr;
  QAction *actionWindowAdd = nullptr, *actionWindowInsert = nullptr, *actionWindowRemove = nullptr;
  QAction *actionWindowClear = nullptr, *actionWindowExpandAll = nullptr, *actionWindowCollapseAll = nullptr;
  // The actionWindowShow... entries serve as keys: CreateDebugWindows passes them to DockWindow,
  // which maps each one to its debug window in m_WindowActions. A new dockable window therefore
  // needs an action here, a dock further down and a DockWindow call that joins the two.
  QAction *actionWindowShowRegisters = nullptr, *actionWindowShowDisassembly = nullptr,
          *actionWindowShowConsole = nullptr;
  QAction *actionWindowShowMemory = nullptr, *actionWindowShowGlobalData = nullptr,
          *actionWindowShowWatchedData = nullptr;
  QAction *actionWindowShowSmartView = nullptr, *actionWindowShowInstTrace = nullptr,
          *actionWindowShowBreakpoints = nullptr;
  QAction *actionWindowShowLocalData = nullptr, *actionWindowShowFunctions = nullptr,
          *actionWindowShowCallGraph = nullptr;
  // Two special cases sit here. CreateDebugWindows gives actionWindowShowDataGraph new texts, so
  // users read "Data Sampling" and not a name close to the member's.
  // actionWindowShowQuorixCtrlPanel is mapped to a null window, so code that looks it up has to
  // expect null.
  QAction *actionWindowShowCodeProfile = nullptr, *actionWindowShowDataGraph = nullptr,
          *actionWindowShowQuorixCtrlPanel = nullptr;
  QAction *actionWindowShowFindResults = nullptr, *actionWindowShowSrcFiles = nullptr,
          *actionWindowShowTerminal = nullptr;
  QAction *actionWindowShowTimeline = nullptr, *actionWindowShowOS = nullptr,
          *actionWindowShowMemoryUsage = nullptr;
  // actionWindowShowPowerGraph gets new texts after SetupUi as well and reads "Power Sampling" in
  // the menu.
  QAction *actionWindowShowCallStack = nullptr, *actionWindowShowPowerGraph = nullptr,
          *actionWindowShowFullScreen = nullptr;
  // The four actions that open a further memory, registers, watch or smart view window are on the
  // notAdded list of AddActionsToWindow, so that method does not add them to the main window.
  QAction *actionWindowNewMemoryWindow = nullptr, *actionWindowNewRegistersWindow = nullptr,
          *actionWindowNewWatchWindow = nullptr;
  QAction *actionWindowNewSmartViewWindow = nullptr, *actionWindowWaitForUpdate = nullptr,
          *actionToolbarShow = nullptr;
  QAction *actionToolbarClose = nullptr, *actionToolbarShowDebug = nullptr, *actionToolbarShowFile = nullptr;
  QAction *actionToolbarShowViews = nullptr, *actionToolbarShowCustom = nullptr,
          *actionToolbarAddCustomButton = nullptr;
  QAction *actionToolbarRemoveCustomButton = nullptr, *actionToolbarEnableCustomButton = nullptr,
          *actionToolbarDisableCustomButton = nullptr;
  QAction *actionToolbarPressButton = nullptr, *actionShowSource = nullptr, *actionShowDefinition = nullptr;
  QAction *actionShowDeclaration = nullptr, *actionShowDisassembly = nullptr, *actionShowData = nullptr;
  QAction *actionShowMemoryMap = nullptr, *actionShowPointerValueSrc = nullptr,
          *actionShowPointerValueData = nullptr;
  QAction *actionShowPointerValueDasm = nullptr, *actionShowCallGraph = nullptr, *actionShowLine = nullptr;
  QAction *actionShowInstTrace = nullptr, *actionShowMemory = nullptr, *actionShowNextResult = nullptr;
  QAction *actionShowPrevResult = nullptr, *actionShowPC = nullptr, *actionShowPCLine = nullptr;
  QAction *actionDebugLoadSnapshot = nullptr, *actionDebugSaveSnapshot = nullptr, *actionDebugHalt = nullptr;
  QAction *actionDebugStepOut = nullptr, *actionDebugStepInto = nullptr, *actionDebugStepOver = nullptr;
  // actionDebugDownloadReset, actionDebugAttach and actionDebugAttachHalt are the entries that
  // SetConnectModeButton chooses from. The chosen one lends its icon, tool tip and status tip to
  // the connect button, so changing those here changes the button's face the next time the mode is
  // set.
  QAction *actionDebugDownload = nullptr, *actionDebugDownloadReset = nullptr, *actionDebugAttach = nullptr;
  QAction *actionDebugAttachHalt = nullptr, *actionDebugSetNextPC = nullptr,
          *actionDebugSetNextStmnt = nullptr;
  QAction *actionDebugRunTo = nullptr, *actionDebugExec = nullptr, *actionDebugExecAddCommandOnOpen = nullptr;
  QAction *actionDebugConnect = nullptr, *actionDebugDisconnect = nullptr, *actionDebugStop = nullptr;
  // Together with actionDebugResetRun these two supply the face of the reset button.
  // SetResetModeButton uses actionDebugResetBreakAtSymbol for every mode that is neither
  // reset-and-halt nor reset-and-run.
  QAction *actionDebugContinue = nullptr, *actionDebugResetHalt = nullptr,
          *actionDebugResetBreakAtSymbol = nullptr;
  QAction *actionDebugResetRun = nullptr, *actionDebugSetResetMode = nullptr,
          *actionDebugSetConnectMode = nullptr;
  QAction *actionDebugReadIntoInstCache = nullptr, *actionDebugIsHalted = nullptr,
          *actionBreakSetOnSrc = nullptr;
  QAction *actionBreakSetOnSrcEx = nullptr, *actionBreakClearOnSrc = nullptr,
          *actionBreakEnableOnSrc = nullptr;
  QAction *actionBreakDisableOnSrc = nullptr, *actionBreakEnableAll = nullptr,
          *actionBreakDisableAll = nullptr;
  QAction *actionBreakSetOnData = nullptr, *actionBreakClearOnData = nullptr,
          *actionBreakEnableOnData = nullptr;
  QAction *actionBreakDisableOnData = nullptr, *actionBreakSetOnSymbol = nullptr,
          *actionBreakClearOnSymbol = nullptr;
  QAction *actionBreakEnableOnSymbol = nullptr, *actionBreakDisableOnSymbol = nullptr,
          *actionBreakSet = nullptr;
  QAction *actionBreakSetEx = nullptr, *actionBreakClear = nullptr, *actionBreakClearAll = nullptr;
  QAction *actionBreakClearAllOnData = nullptr, *actionBreakEnable = nullptr, *actionBreakDisable = nullptr;
  QAction *actionBreakEdit = nullptr, *actionBreakEditOnData = nullptr, *actionBreakEditOnSymbol = nullptr;
  QAction *actionBreakSetVectorCatch = nullptr, *actionBreakSetType = nullptr,
          *actionBreakSetCommand = nullptr;
  QAction *actionBreakSetCommandOnAddr = nullptr, *actionTargetSetAccessWidth = nullptr,
          *actionTargetPowerOn = nullptr;
  QAction *actionTargetEraseChip = nullptr, *actionTargetSetReg = nullptr, *actionTargetGetReg = nullptr;
  QAction *actionTargetWriteU64 = nullptr, *actionTargetWriteU32 = nullptr, *actionTargetWriteU16 = nullptr;
  QAction *actionTargetWriteU8 = nullptr, *actionTargetReadU64 = nullptr, *actionTargetReadU32 = nullptr;
  QAction *actionTargetReadU16 = nullptr, *actionTargetReadU8 = nullptr, *actionTargetFillMemory = nullptr;
  QAction *actionTargetFillMemoryEx = nullptr, *actionTargetReadMemory = nullptr,
          *actionTargetSaveMemory = nullptr;
  QAction *actionTargetLoadMemory = nullptr, *actionTargetSetEndianess = nullptr,
          *actionTargetLoadMemoryMap = nullptr;
  QAction *actionTargetAddMemorySegment = nullptr, *actionRegisterGetAddr = nullptr,
          *actionHelpAbout = nullptr;
  QAction *actionHelpManual = nullptr, *actionHelpCommands = nullptr, *actionHelpReleaseNotes = nullptr;
  QAction *actionOSAddContextSwitchSymbol = nullptr, *actionTimelineReset = nullptr,
          *actionSetDevice = nullptr;
  QAction *actionSetFlashLoader = nullptr, *actionSetQuorixScript = nullptr,
          *actionSetQuorixLogFile = nullptr;
  QAction *actionSetHostInterface = nullptr, *actionSetTargetInterface = nullptr,
          *actionSetJTAGConfig = nullptr;
  QAction *actionSetTIFSpeed = nullptr, *actionProjAddSvdFile = nullptr, *actionProjConfigSWO = nullptr;
  QAction *actionProjSetSWO = nullptr, *actionSetSemihosting = nullptr, *actionConfigSemihosting = nullptr;
  QAction *actionSetKVX = nullptr, *actionTraceSetPoint = nullptr, *actionTraceClearPoint = nullptr;
  QAction *actionTraceEnablePoint = nullptr, *actionTraceDisablePoint = nullptr,
          *actionTraceClearAllPoints = nullptr;
  QAction *actionTraceReset = nullptr, *actionWatchDialog = nullptr, *actionWatchQuick = nullptr;
  QAction *actionWatchAdd = nullptr, *actionWatchInsert = nullptr, *actionWatchRemove = nullptr;
  QAction *actionUtilSleep = nullptr, *actionUtilLog = nullptr, *actionUtilLogHex = nullptr;
  QAction *actionUtilError = nullptr, *actionScriptExec = nullptr, *actionScriptDefineConst = nullptr;
  QAction *actionExecConnect = nullptr, *actionExecReset = nullptr, *actionExecDownload = nullptr;
  QAction *actionProjSetOSPlugin = nullptr, *actionProjSetCorePlugin = nullptr,
          *actionProjSetDasmPlugin = nullptr;
  QAction *actionProjSetSmartViewPlugin = nullptr, *actionProjSetBPType = nullptr,
          *actionProjRelocateSymbols = nullptr;
  QAction *actionProjSetConsoleLogFile = nullptr, *actionProjSetTerminalLogFile = nullptr,
          *actionProjDisableSessionSave = nullptr;
  QAction *actionProjSetMemZoneRunning = nullptr, *actionProjConfigDasm = nullptr,
          *actionProjSetTraceSource = nullptr;
  QAction *actionProjSetTracePortWidth = nullptr, *actionProjSetTraceTiming = nullptr,
          *actionProjSetTraceFile = nullptr;
  QAction *actionProjAddRootPath = nullptr, *actionProjAddSearchPath = nullptr,
          *actionProjAddFileAlias = nullptr;
  QAction *actionProjAddPathSubstitute = nullptr, *actionElfGetBaseAddr = nullptr,
          *actionElfGetFileClass = nullptr;
  QAction *actionElfGetEntryPointPC = nullptr, *actionElfGetEntryFuncPC = nullptr,
          *actionElfGetExprValue = nullptr;
  QAction *actionElfGetEndianess = nullptr, *actionElfSetConfig = nullptr,
          *actionElfPrintSectionInfo = nullptr;
  QAction *actionToolbarShowBreakpoints = nullptr, *actionProjAddKVXSearchRange = nullptr,
          *actionFindText = nullptr;
  QAction *actionFindSrcFile = nullptr, *actionFindFunc = nullptr, *actionFindGlobalData = nullptr;
  QAction *actionSnapshotReadReg = nullptr, *actionSnapshotReadU32 = nullptr,
          *actionSnapshotLoadReg = nullptr;
  QAction *actionSnapshotLoadU32 = nullptr, *actionSnapshotSaveReg = nullptr,
          *actionSnapshotSaveU32 = nullptr;
  // The five actions ending in Dlg stand for export dialogs and are separate from the export
  // actions of similar name above. AddActionsToWindow leaves out the Dlg ones but does add the
  // others.
  QAction *actionExportCodeProfileDlg = nullptr, *actionExportDasmDlg = nullptr,
          *actionExportTraceDlg = nullptr;
  QAction *actionExportPowerGraphsDlg = nullptr, *actionExportDataGraphsDlg = nullptr,
          *actionFileOpenProjectFolder = nullptr;
  QAction *actionFileOpenProgramFolder = nullptr, *actionFileOpenSrcFolder = nullptr,
          *actionFileOpenCorvaneFolder = nullptr;

  // This is a placeholder. CreateDebugWindows makes the source window the central widget, upon
  // which QMainWindow deletes this one, and the pointer is cleared so that nobody reaches the
  // deleted object.
  QWidget* centralwidget = nullptr;
  // The layout belongs to the central placeholder and goes with it, so both pointers are cleared
  // at the same moment.
  QGridLayout* gridLayout = nullptr;
  QMenuBar* menubar = nullptr;
  // The order of separators in menuView matters: SetupMenuView turns the first four, from the top,
  // into the headings General, Advanced, Static and Information. A separator added above them
  // would shift the titles. menuReset and menuConnect also drop down from the split buttons, and
  // their menu actions carry the shortcuts quoted in those buttons' tool tips.
  QMenu *menuFile = nullptr, *menuFileNew = nullptr, *menuFileRecentProjects = nullptr,
        *menuFileRecentPrograms = nullptr, *menuExport = nullptr, *menuOpenFolder = nullptr,
        *menuView = nullptr, *menuViewToolbars = nullptr, *menu_Help = nullptr, *menu_Debug = nullptr,
        *menuReset = nullptr, *menuConnect = nullptr, *menuTools = nullptr, *menuWindow = nullptr,
        *menuFind = nullptr;
  // Valid only between SetupUi and the moment InitUi installs the program's own status bar. After
  // that it is null, and code should use m_StatusBar.
  QStatusBar* statusbar = nullptr;
  // The main window collects its tool bars by searching its direct children, so a bar has to be
  // parented to the window itself to be found. toolBarDebug also hosts the two split-button
  // panels, which are inserted before actionDebugStepOver and actionDebugStop. Both actions must
  // already be on the bar, or Qt would append the panels at its end.
  CToolBar *toolBarFile = nullptr, *toolBarView = nullptr, *toolBarDebug = nullptr,
           *toolBarBreakpoints = nullptr, *toolBarCustom = nullptr;
  // A dock starts with a plain contents widget. DockWindow then puts the debug window in its
  // place, hides the dock and renames it: this one gets the object name "Disassembly". Code that
  // searches by object name after construction must use that name and not the member's.
  CDockWindow* dockWidgetDisassembly = nullptr;
  // The contents widgets only fill a dock until its debug window arrives. QDockWidget::setWidget
  // hides the earlier widget without deleting it, so, unlike centralwidget, these pointers are not
  // cleared.
  QWidget* dockWidgetContents5 = nullptr;
  // ApplySeparatorStyle also uses the console's dock, as the sample widget whose style it asks to
  // draw a resize handle.
  CDockWindow* dockWidgetConsole = nullptr;
  QWidget* dockWidgetContents7 = nullptr;
  CDockWindow* dockWidgetGlobals = nullptr;
  QWidget* dockWidgetContents6_2 = nullptr;
  // CreateDebugWindows gives this dock no debug window and just hides it, because watch windows
  // come with docks of their own.
  CDockWindow* dockWidgetWatches = nullptr;
  QWidget* dockWidgetContents = nullptr;
  CDockWindow* dockWidgetInstrTrace = nullptr;
  QWidget* dockWidgetContents_2 = nullptr;
  // Its object name becomes "Break & Tracepoints" with a single ampersand, while the window title
  // carries a doubled one so that Qt displays it as a character.
  CDockWindow* dockWidgetBreakpoints = nullptr;
  QWidget* dockWidgetContents_3 = nullptr;
  CDockWindow* dockWidgetLocals = nullptr;
  QWidget* dockWidgetContents_4 = nullptr;
  CDockWindow* dockWidgetFunctions = nullptr;
  QWidget* dockWidgetContents_5 = nullptr;
  CDockWindow* dockWidgetCallStack = nullptr;
  QWidget* dockWidgetContents_6 = nullptr;
  CDockWindow* dockWidgetFindResults = nullptr;
  QWidget* dockWidgetContents_7 = nullptr;
  CDockWindow* dockWidgetSrcFiles = nullptr;
  QWidget* dockWidgetContents_8 = nullptr;
  CDockWindow* dockWidgetTerminal = nullptr;
  QWidget* dockWidgetContents_9 = nullptr;
  CDockWindow* dockWidgetCallGraph = nullptr;
  QWidget* dockWidgetContents_10 = nullptr;
  CDockWindow* dockWidgetCodeProfile = nullptr;
  QWidget* dockWidgetContents_11 = nullptr;
  // Holds the data sampling window and is called "Data Sampling" once docked, whatever the
  // member's name suggests.
  CDockWindow* dockWidgetDataGraph = nullptr;
  QWidget* dockWidgetContents_12 = nullptr;
  CDockWindow* dockWidgetTimeline = nullptr;
  QWidget* dockWidgetContents_13 = nullptr;
  // Holds the power sampling window and takes the object name "Power Sampling".
  CDockWindow* dockWidgetPowerGraph = nullptr;
  QWidget* dockWidgetContents_14 = nullptr;
  CDockWindow* dockWidgetMemoryUsage = nullptr;
  QWidget* dockWidgetContents_15 = nullptr;
  // Takes the object name "RTOS" when its window is docked.
  CDockWindow* dockWidgetOS = nullptr;
  QWidget* dockWidgetContents_16 = nullptr;

  // Builds the whole form on the window and ends with RetranslateUi.
  void SetupUi(QMainWindow* window);
  // Every text of the form: window title, captions, icon texts, menu, tool-bar and dock titles.
  void RetranslateUi(QMainWindow* window);

  // The 276 actions, in creation order.
  QList<QAction*> GetActions() const;
};

// The two split buttons of the Debug tool bar: a main button that acts in the current mode and a narrow
// menu button that opens the mode menu.
struct ResetPanelForm {
  QHBoxLayout* horizontalLayout = nullptr;
  // Its icon and tips are not fixed by the form: SetResetModeButton copies them from the action of
  // the current reset mode.
  QToolButton* buttonReset = nullptr;
  // PlacePanels attaches menuReset here. QToolButton::setMenu does not take ownership, so the menu
  // still belongs to its own parent.
  QToolButton* buttonResetMenu = nullptr;
  // PlacePanels calls this on a fresh widget parented to the Debug tool bar, and the buttons exist
  // only afterwards. Attaching the menu or setting the mode any earlier would go through a null
  // pointer.
  void SetupUi(QWidget* panel);
};

// Built like the reset panel, with one difference in use: the window keeps the tool-bar action of
// this panel in m_ConnectPanelAction. A widget on a QToolBar is shown or hidden through that
// action, not through the widget's own visibility.
struct ConnectPanelForm {
  QHBoxLayout* horizontalLayout = nullptr;
  // SetConnectModeButton gives it the face of the attach or attach-and-halt action, and that of
  // download-and-reset for any other mode.
  QToolButton* buttonConnect = nullptr;
  // Opens menuConnect, which PlacePanels attaches without handing over ownership.
  QToolButton* buttonConnectMenu = nullptr;
  void SetupUi(QWidget* panel);
};
