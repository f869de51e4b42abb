/*
 * Builds the widgets of the main window and of two small button panels from code and constant
 * tables. Each table row holds a pointer to a form member, so one row serves to store the new
 * object in SetupUi and to reach it again in RetranslateUi and GetActions, which therefore need
 * SetupUi to have run. The row's name becomes the object name and the key by which the
 * comma-separated item lists find actions and submenus. SetupUi creates the objects first, then
 * fills menus and tool bars from those lists, sets the texts and connects slots by name last. The
 * panels share one helper that builds a main button and a menu button beside it.
 */
#include "app/mainwindow/main_window_form.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

#include "ui/framework/dock_window.h"
#include "ui/theme/theme.h"
#include "ui/widgets/tool_bar.h"

namespace {

// Bits for ACTION_DEF::Flags, joined with |. For example actionShowSource has F_DISABLED |
// F_HIDDEN, 0x3, and the debug tool bar's toggle has F_CHECKABLE | F_NO_MENU_ICON, 0xC. A row with
// 0 keeps Qt's defaults: enabled, visible, not checkable, and a shortcut that works within the
// active window.
enum : unsigned {
  // A start state only. SetupUi applies it once and RetranslateUi leaves it alone, so setting the
  // texts again does not undo a later setEnabled().
  F_DISABLED = 0x1,
  // Hides the action in each menu and tool bar that holds it until setVisible(true) is called on
  // it, because visibility belongs to the action and not to the place where it is shown.
  F_HIDDEN = 0x2,
  F_CHECKABLE = 0x4,
  // Affects menus only: the same action still shows its icon on a tool bar. On a row without an
  // icon the bit has no visible effect.
  F_NO_MENU_ICON = 0x8,
  // The shortcut works while any window of the application is active, a floating dock for example,
  // and not only the main window.
  F_APP_SHORTCUT = 0x10,
  // The shortcut works only while the focus is in a widget the action was added to, or in a child
  // of it. Several windows can then use the same keys without making them ambiguous. No row joins
  // this bit with F_APP_SHORTCUT; if one did, this bit would win, because SetupUi tests it second.
  F_WIDGET_SHORTCUT = 0x20,
  // On macOS Qt moves menu items whose text looks like preferences or settings into the
  // application menu. This bit switches that guess off, so the action stays in the menu whose list
  // names it.
  F_NO_ROLE = 0x40,
};

// One action of the main window. SetupUi reads the name, icon and flags, RetranslateUi the two
// texts. The strings are tested through their first character, so a field without a value must be
// "" and not a null pointer.
struct ACTION_DEF {
  // A pointer to a data member, not to an object: it is combined with a form as this->*def.Member,
  // which lets a constant table serve any MainWindowForm.
  QAction* MainWindowForm::*Member;
  // Becomes the object name and is the key that the item lists of menus and tool bars use. When it
  // is renamed, those lists must follow, since they are matched as plain text and the compiler
  // cannot check them.
  const char* Name;
  const char* Icon;  // stem under the icon folder; empty for none
  // A single & marks the letter for keyboard access and && shows one real ampersand: "Reset &&
  // &Halt" appears as "Reset & Halt" with the H underlined.
  const char* Text;
  const char* IconText;  // empty: Qt's default from the text
  unsigned Flags;
};

// Creation order is the record's order; the texts are English only and set once.
const ACTION_DEF kActions[] = {
    {&MainWindowForm::actionFileExit, "actionFileExit", "door-open-out", "E&xit", "", 0},
    {&MainWindowForm::actionFileOpen, "actionFileOpen", "folder-open-document-text", "&Open...", "", 0},
    {&MainWindowForm::actionFileLoad, "actionFileLoad", "folder-open-document-text", "&Load...", "", 0},
    {&MainWindowForm::actionFileSave, "actionFileSave", "disk-black", "&Save", "", 0},
    {&MainWindowForm::actionFileSaveAs, "actionFileSaveAs", "disk-black", "&Save As", "", 0},
    {&MainWindowForm::actionFileSaveCopyAs, "actionFileSaveCopyAs", "disk-black", "&Save Copy As", "", 0},
    {&MainWindowForm::actionFileSaveAll, "actionFileSaveAll", "disks-black", "Save &all", "", 0},
    {&MainWindowForm::actionFileSaveProjAs, "actionFileSaveProjAs", "disk-black", "Save &Project as...", "",
     F_NO_MENU_ICON},
    {&MainWindowForm::actionFileNewProject, "actionFileNewProject", "documents-stack-new", "&Project",
     "Project", 0},
    {&MainWindowForm::actionFileNewProjectWizard, "actionFileNewProjectWizard", "wand",
     "New Project &Wizard...", "", 0},
    {&MainWindowForm::actionFileClose, "actionFileClose", "cross-small", "&Close Document", "",
     F_NO_MENU_ICON},
    {&MainWindowForm::actionFileCloseAll, "actionFileCloseAll", "cross-small", "Close &All Documents", "",
     F_NO_MENU_ICON},
    {&MainWindowForm::actionFileCloseAllButThis, "actionFileCloseAllButThis", "cross-small",
     "Close &All But This", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionFileCloseAllUnedited, "actionFileCloseAllUnedited", "cross-small",
     "Close &All Unedited Documents", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionFileSelectInExplorer, "actionFileSelectInExplorer", "folder-search",
     "Select In File &Explorer", "", 0},
    {&MainWindowForm::actionFileLocateOnDisk, "actionFileLocateOnDisk", "folder-search", "&Locate File", "",
     0},
    {&MainWindowForm::actionFileReload, "actionFileReload", "document-reload", "&Reload from disk", "", 0},
    {&MainWindowForm::actionFileOpenProjectInEditor, "actionFileOpenProjectInEditor", "document--pencil",
     "Edit Project File", "", 0},
    {&MainWindowForm::actionFileOpenRecentProgram, "actionFileOpenRecentProgram", "folder-open-document-text",
     "Open Re&cent Program", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionFindTextInFiles, "actionFindTextInFiles", "", "Find &In Files...", "",
     F_NO_MENU_ICON},
    {&MainWindowForm::actionFindTextInTrace, "actionFindTextInTrace", "", "Fin&d In Trace...", "",
     F_NO_MENU_ICON},
    {&MainWindowForm::actionToolsQuorixSettings, "actionToolsQuorixSettings", "plug-connect",
     "&Quorix Settings...", "", 0},
    {&MainWindowForm::actionToolsTraceSettings, "actionToolsTraceSettings", "signal", "&Trace Settings...",
     "", 0},
    {&MainWindowForm::actionExportTrace, "actionExportTrace", "drive-download", "&Instruction Trace...", "",
     F_NO_MENU_ICON},
    {&MainWindowForm::actionExportCodeProfile, "actionExportCodeProfile", "drive-download",
     "&Code Profile...", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionExportCodeProfileCSV, "actionExportCodeProfileCSV", "drive-download",
     "&Code Profile...", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionExportDasm, "actionExportDasm", "drive-download", "&Disassembly...", "",
     F_NO_MENU_ICON},
    {&MainWindowForm::actionExportPowerGraphs, "actionExportPowerGraphs", "drive-download",
     "&Power Graphs...", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionExportDataGraphs, "actionExportDataGraphs", "drive-download", "&Data Graphs...",
     "", F_NO_MENU_ICON},
    {&MainWindowForm::actionToolsSemihostSettings, "actionToolsSemihostSettings", "application-terminal",
     "&Semihosting Settings...", "", F_NO_ROLE},
    {&MainWindowForm::actionToolsPreferences, "actionToolsPreferences", "user-medium", "&Preferences...", "",
     F_NO_ROLE},
    {&MainWindowForm::actionToolsSysVars, "actionToolsSysVars", "edit-mathematics", "&System Variables...",
     "", 0},
    {&MainWindowForm::actionEditCopy, "actionEditCopy", "Copy", "&Copy", "", F_WIDGET_SHORTCUT},
    {&MainWindowForm::actionEditSelectAll, "actionEditSelectAll", "", "Select &All", "", F_WIDGET_SHORTCUT},
    {&MainWindowForm::actionEditSysVar, "actionEditSysVar", "edit-mathematics", "&System Variables...", "",
     0},
    {&MainWindowForm::actionEditColor, "actionEditColor", "paint-tube", "Edit &Color", "", 0},
    {&MainWindowForm::actionEditFont, "actionEditFont", "edit-font", "Edit &Font", "", 0},
    {&MainWindowForm::actionEditPreference, "actionEditPreference", "user-medium", "Edit &Preference", "", 0},
    {&MainWindowForm::actionEditDisplayFormat, "actionEditDisplayFormat", "document-search-result",
     "&Sets a symbol's display format", "", 0},
    {&MainWindowForm::actionEditRefreshRate, "actionEditRefreshRate", "clock-select", "Set &Refresh Rate", "",
     F_WIDGET_SHORTCUT},
    {&MainWindowForm::actionEditMemZone, "actionEditMemZone", "memory", "Set Memory &Zone", "",
     F_WIDGET_SHORTCUT},
    {&MainWindowForm::actionWindowShow, "actionWindowShow", "", "&Show", "", 0},
    {&MainWindowForm::actionWindowClose, "actionWindowClose", "", "Close &Window", "", 0},
    {&MainWindowForm::actionWindowCloseAll, "actionWindowCloseAll", "", "Close &All Windows", "", 0},
    {&MainWindowForm::actionWindowDock, "actionWindowDock", "", "&Dock", "", 0},
    {&MainWindowForm::actionWindowUndock, "actionWindowUndock", "", "&Undock", "", 0},
    {&MainWindowForm::actionWindowSetDisplayFormat, "actionWindowSetDisplayFormat", "", "Set&NumberBase", "",
     0},
    {&MainWindowForm::actionWindowExport, "actionWindowExport", "", "&Export as CSV", "", 0},
    {&MainWindowForm::actionWindowAdd, "actionWindowAdd", "", "&Add", "", 0},
    {&MainWindowForm::actionWindowInsert, "actionWindowInsert", "", "&Insert", "", 0},
    {&MainWindowForm::actionWindowRemove, "actionWindowRemove", "", "&Remove", "", 0},
    {&MainWindowForm::actionWindowClear, "actionWindowClear", "broom", "&Clear", "", 0},
    {&MainWindowForm::actionWindowExpandAll, "actionWindowExpandAll", "broom", "&Expand All", "", 0},
    {&MainWindowForm::actionWindowCollapseAll, "actionWindowCollapseAll", "broom", "&Collapse All", "", 0},
    {&MainWindowForm::actionWindowShowRegisters, "actionWindowShowRegisters", "window-registers",
     "&Registers", "", F_DISABLED},
    {&MainWindowForm::actionWindowShowDisassembly, "actionWindowShowDisassembly", "window-disassembly",
     "&Disassembly", "", F_DISABLED},
    {&MainWindowForm::actionWindowShowConsole, "actionWindowShowConsole", "window-console", "&Console", "",
     F_DISABLED},
    {&MainWindowForm::actionWindowShowMemory, "actionWindowShowMemory", "window-memory", "&Memory", "",
     F_DISABLED},
    {&MainWindowForm::actionWindowShowGlobalData, "actionWindowShowGlobalData", "window-global-data",
     "&Global Data", "", F_DISABLED},
    {&MainWindowForm::actionWindowShowWatchedData, "actionWindowShowWatchedData", "window-watched-data",
     "&Watched Data", "", F_DISABLED},
    {&MainWindowForm::actionWindowShowSmartView, "actionWindowShowSmartView", "window-smartview", "SmartView",
     "", F_DISABLED},
    {&MainWindowForm::actionWindowShowInstTrace, "actionWindowShowInstTrace", "window-instruction-trace",
     "&Instruction Trace", "Execution Trace", F_DISABLED},
    {&MainWindowForm::actionWindowShowBreakpoints, "actionWindowShowBreakpoints", "window-breakpoints",
     "&Break && Tracepoints", "Show Break & Tracepoints Window", F_DISABLED},
    {&MainWindowForm::actionWindowShowLocalData, "actionWindowShowLocalData", "window-local-data",
     "&Local Data", "", F_DISABLED},
    {&MainWindowForm::actionWindowShowFunctions, "actionWindowShowFunctions", "window-functions",
     "&Functions", "", F_DISABLED},
    {&MainWindowForm::actionWindowShowCallGraph, "actionWindowShowCallGraph", "window-call-graph",
     "Call Grap&h", "", F_DISABLED},
    {&MainWindowForm::actionWindowShowCodeProfile, "actionWindowShowCodeProfile", "window-code-profile",
     "C&ode Profile", "", F_DISABLED},
    {&MainWindowForm::actionWindowShowDataGraph, "actionWindowShowDataGraph", "window-symbol-trace",
     "Data Gra&ph", "", F_DISABLED},
    {&MainWindowForm::actionWindowShowQuorixCtrlPanel, "actionWindowShowQuorixCtrlPanel", "window-webcontrol",
     "&Quorix Control Panel", "", F_DISABLED},
    {&MainWindowForm::actionWindowShowFindResults, "actionWindowShowFindResults", "window-find-results",
     "Find R&esults", "", F_DISABLED},
    {&MainWindowForm::actionWindowShowSrcFiles, "actionWindowShowSrcFiles", "window-source-files",
     "So&urce Files", "", F_DISABLED},
    {&MainWindowForm::actionWindowShowTerminal, "actionWindowShowTerminal", "window-terminal", "&Terminal",
     "", F_DISABLED},
    {&MainWindowForm::actionWindowShowTimeline, "actionWindowShowTimeline", "window-timeline", "Timeli&ne",
     "", F_DISABLED},
    {&MainWindowForm::actionWindowShowOS, "actionWindowShowOS", "window-os", "&OS", "", F_DISABLED},
    {&MainWindowForm::actionWindowShowMemoryUsage, "actionWindowShowMemoryUsage", "window-memory-usage",
     "Memory U&sage", "", F_DISABLED},
    {&MainWindowForm::actionWindowShowCallStack, "actionWindowShowCallStack", "window-call-stack",
     "Call Stac&k", "", F_DISABLED},
    {&MainWindowForm::actionWindowShowPowerGraph, "actionWindowShowPowerGraph", "window-power-graph",
     "Power Gr&aph", "", F_DISABLED},
    {&MainWindowForm::actionWindowShowFullScreen, "actionWindowShowFullScreen", "", "Enter F&ull Screen", "",
     F_DISABLED},
    {&MainWindowForm::actionWindowNewMemoryWindow, "actionWindowNewMemoryWindow", "", "New Memory Window", "",
     F_DISABLED},
    {&MainWindowForm::actionWindowNewRegistersWindow, "actionWindowNewRegistersWindow", "",
     "New Registers Window", "", F_DISABLED},
    {&MainWindowForm::actionWindowNewWatchWindow, "actionWindowNewWatchWindow", "", "New Watched Data Window",
     "", F_DISABLED},
    {&MainWindowForm::actionWindowNewSmartViewWindow, "actionWindowNewSmartViewWindow", "",
     "New SmartView Window", "", F_DISABLED},
    {&MainWindowForm::actionWindowWaitForUpdate, "actionWindowWaitForUpdate", "", "&Wait for window update",
     "", F_NO_MENU_ICON},
    {&MainWindowForm::actionToolbarShow, "actionToolbarShow", "", "&Show Toolbar", "",
     F_CHECKABLE | F_NO_MENU_ICON},
    {&MainWindowForm::actionToolbarClose, "actionToolbarClose", "", "&Close Toolbar", "",
     F_CHECKABLE | F_NO_MENU_ICON},
    {&MainWindowForm::actionToolbarShowDebug, "actionToolbarShowDebug", "bug_blue", "&Debug", "",
     F_CHECKABLE | F_NO_MENU_ICON},
    {&MainWindowForm::actionToolbarShowFile, "actionToolbarShowFile", "folder-open-document-text", "&File",
     "", F_CHECKABLE | F_NO_MENU_ICON},
    {&MainWindowForm::actionToolbarShowViews, "actionToolbarShowViews", "applications", "&View", "",
     F_CHECKABLE | F_NO_MENU_ICON},
    {&MainWindowForm::actionToolbarShowCustom, "actionToolbarShowCustom", "applications", "&Custom", "",
     F_CHECKABLE | F_NO_MENU_ICON},
    {&MainWindowForm::actionToolbarAddCustomButton, "actionToolbarAddCustomButton", "plus-white",
     "Add a button to the custom tool bar", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionToolbarRemoveCustomButton, "actionToolbarRemoveCustomButton", "minus-white",
     "Remove a button from the custom tool bar", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionToolbarEnableCustomButton, "actionToolbarEnableCustomButton", "plus-white",
     "Enable a button in the custom tool bar", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionToolbarDisableCustomButton, "actionToolbarDisableCustomButton", "minus-white",
     "Disable a button in the custom tool bar", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionToolbarPressButton, "actionToolbarPressButton", "",
     "Press a button in a tool bar", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionShowSource, "actionShowSource", "document-attribute-c", "Show So&urce", "",
     F_DISABLED | F_HIDDEN},
    {&MainWindowForm::actionShowDefinition, "actionShowDefinition", "goto-definition", "Show De&finition", "",
     F_DISABLED},
    {&MainWindowForm::actionShowDeclaration, "actionShowDeclaration", "goto-declaration", "Show Declarati&on",
     "", F_DISABLED},
    {&MainWindowForm::actionShowDisassembly, "actionShowDisassembly", "document-block", "Show &Disassembly",
     "", F_DISABLED},
    {&MainWindowForm::actionShowData, "actionShowData", "document-binary", "Show Da&ta", "", F_DISABLED},
    {&MainWindowForm::actionShowMemoryMap, "actionShowMemoryMap", "document-regions", "Show in &Memory Map",
     "", F_DISABLED},
    {&MainWindowForm::actionShowPointerValueSrc, "actionShowPointerValueSrc", "show-pointer-src",
     "Show Value in Source", "", 0},
    {&MainWindowForm::actionShowPointerValueData, "actionShowPointerValueData", "show-pointer-data",
     "Show Value in Data", "", 0},
    {&MainWindowForm::actionShowPointerValueDasm, "actionShowPointerValueDasm", "show-pointer-dasm",
     "Show Value in Disassembly", "", 0},
    {&MainWindowForm::actionShowCallGraph, "actionShowCallGraph", "document-node", "Show Call Grap&h", "",
     F_DISABLED},
    {&MainWindowForm::actionShowLine, "actionShowLine", "edit-rule", "Show &Line", "", F_DISABLED},
    {&MainWindowForm::actionShowInstTrace, "actionShowInstTrace", "", "&Show Instruction Trace", "",
     F_DISABLED},
    {&MainWindowForm::actionShowMemory, "actionShowMemory", "", "Show &Memory", "", F_DISABLED},
    {&MainWindowForm::actionShowNextResult, "actionShowNextResult", "", "Show &Next Result", "", F_DISABLED},
    {&MainWindowForm::actionShowPrevResult, "actionShowPrevResult", "", "&Previous Result", "", F_DISABLED},
    {&MainWindowForm::actionShowPC, "actionShowPC", "arrow-pc", "Show &PC", "", F_DISABLED},
    {&MainWindowForm::actionShowPCLine, "actionShowPCLine", "arrow-pc", "&PC Line", "", F_DISABLED},
    {&MainWindowForm::actionDebugLoadSnapshot, "actionDebugLoadSnapshot", "folder-horizontal-open",
     "&Load Snapshot...", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionDebugSaveSnapshot, "actionDebugSaveSnapshot", "", "&Save Snapshot...", "", 0},
    {&MainWindowForm::actionDebugHalt, "actionDebugHalt", "control-pause", "&Halt", "", F_DISABLED},
    {&MainWindowForm::actionDebugStepOut, "actionDebugStepOut", "arrow-step-out", "Step &Out", "",
     F_DISABLED},
    {&MainWindowForm::actionDebugStepInto, "actionDebugStepInto", "arrow-step", "Step I&nto", "", F_DISABLED},
    {&MainWindowForm::actionDebugStepOver, "actionDebugStepOver", "arrow-step-over", "Step O&ver", "",
     F_DISABLED},
    {&MainWindowForm::actionDebugDownload, "actionDebugDownload", "compile", "&Download", "", 0},
    {&MainWindowForm::actionDebugDownloadReset, "actionDebugDownloadReset", "control-power-green",
     "Download && Reset &Program", "", 0},
    {&MainWindowForm::actionDebugAttach, "actionDebugAttach", "control-green", "Attach to &Running Program",
     "", 0},
    {&MainWindowForm::actionDebugAttachHalt, "actionDebugAttachHalt", "control-cursor-green",
     "Attach && &Halt Program", "", 0},
    {&MainWindowForm::actionDebugSetNextPC, "actionDebugSetNextPC", "set-next-statement", "Set Next &PC", "",
     F_DISABLED | F_WIDGET_SHORTCUT},
    {&MainWindowForm::actionDebugSetNextStmnt, "actionDebugSetNextStmnt", "set-next-statement",
     "Set Next &Statement", "", F_DISABLED | F_WIDGET_SHORTCUT},
    {&MainWindowForm::actionDebugRunTo, "actionDebugRunTo", "arrow-stop-0", "&RunTo", "",
     F_DISABLED | F_WIDGET_SHORTCUT},
    {&MainWindowForm::actionDebugExec, "actionDebugExec", "set-next-statement", "E&xecute Quorix Command", "",
     F_DISABLED | F_WIDGET_SHORTCUT},
    {&MainWindowForm::actionDebugExecAddCommandOnOpen, "actionDebugExecAddCommandOnOpen",
     "set-next-statement",
     "Schedules a Quorix command to be executed immediately before or after opening Quorix connection", "",
     F_DISABLED | F_WIDGET_SHORTCUT},
    {&MainWindowForm::actionDebugConnect, "actionDebugConnect", "control-power-green", "&Connect", "",
     F_DISABLED},
    {&MainWindowForm::actionDebugDisconnect, "actionDebugDisconnect", "control-power-red", "&Disconnect", "",
     F_DISABLED},
    {&MainWindowForm::actionDebugStop, "actionDebugStop", "control-power-red", "S&top Debug Session",
     "Stop Debug Session", F_DISABLED},
    {&MainWindowForm::actionDebugContinue, "actionDebugContinue", "control", "&Continue", "", F_DISABLED},
    {&MainWindowForm::actionDebugResetHalt, "actionDebugResetHalt", "reset", "Reset && &Halt", "", 0},
    {&MainWindowForm::actionDebugResetBreakAtSymbol, "actionDebugResetBreakAtSymbol", "arrow-stop-180",
     "Reset && &Break At Symbol", "", 0},
    {&MainWindowForm::actionDebugResetRun, "actionDebugResetRun", "reset-program", "Reset && &Run", "", 0},
    {&MainWindowForm::actionDebugSetResetMode, "actionDebugSetResetMode", "", "Reset &Mode", "", 0},
    {&MainWindowForm::actionDebugSetConnectMode, "actionDebugSetConnectMode", "", "&Connect Mode", "", 0},
    {&MainWindowForm::actionDebugReadIntoInstCache, "actionDebugReadIntoInstCache", "",
     "&Initialize Instruction Cache", "", 0},
    {&MainWindowForm::actionDebugIsHalted, "actionDebugIsHalted", "", "&IsHalted", "", 0},
    {&MainWindowForm::actionBreakSetOnSrc, "actionBreakSetOnSrc", "breakpoint-add", "&Set Source Breakpoint",
     "", 0},
    {&MainWindowForm::actionBreakSetOnSrcEx, "actionBreakSetOnSrcEx", "breakpoint-add",
     "Set Breakpoint Of &Type", "", 0},
    {&MainWindowForm::actionBreakClearOnSrc, "actionBreakClearOnSrc", "breakpoint-clear-16",
     "&Clear Source Breakpoint", "", 0},
    {&MainWindowForm::actionBreakEnableOnSrc, "actionBreakEnableOnSrc", "breakpoint-17",
     "&Enable Source Breakpoint", "", 0},
    {&MainWindowForm::actionBreakDisableOnSrc, "actionBreakDisableOnSrc", "breakpoint-clear-16",
     "&Disable Source Breakpoint", "", 0},
    {&MainWindowForm::actionBreakEnableAll, "actionBreakEnableAll", "breakpoint-18-Triple",
     "Enable all Breakpoints", "", 0},
    {&MainWindowForm::actionBreakDisableAll, "actionBreakDisableAll", "breakpoint-disabled-18-Triple",
     "Disable all Breakpoints", "", 0},
    {&MainWindowForm::actionBreakSetOnData, "actionBreakSetOnData", "watchpoint-add", "&Set Data Breakpoint",
     "", 0},
    {&MainWindowForm::actionBreakClearOnData, "actionBreakClearOnData", "breakpoint-clear-16",
     "Clear &Data Breakpoint", "", 0},
    {&MainWindowForm::actionBreakEnableOnData, "actionBreakEnableOnData", "breakpoint-17",
     "Enable &Data Breakpoint", "", 0},
    {&MainWindowForm::actionBreakDisableOnData, "actionBreakDisableOnData", "breakpoint-clear-16",
     "Disable &Data Breakpoint", "", 0},
    {&MainWindowForm::actionBreakSetOnSymbol, "actionBreakSetOnSymbol", "breakpoint-17",
     "Set Breakpoint On &Symbol", "", 0},
    {&MainWindowForm::actionBreakClearOnSymbol, "actionBreakClearOnSymbol", "breakpoint-clear-16",
     "Clear Breakpoint On &Symbol", "", 0},
    {&MainWindowForm::actionBreakEnableOnSymbol, "actionBreakEnableOnSymbol", "breakpoint-17",
     "Enable Breakpoint On &Symbol", "", 0},
    {&MainWindowForm::actionBreakDisableOnSymbol, "actionBreakDisableOnSymbol", "breakpoint-clear-16",
     "Disable Breakpoint On &Symbol", "", 0},
    {&MainWindowForm::actionBreakSet, "actionBreakSet", "breakpoint-17", "Set &Breakpoint", "", 0},
    {&MainWindowForm::actionBreakSetEx, "actionBreakSetEx", "breakpoint-17", "Set Breakpoint Of &Type", "",
     0},
    {&MainWindowForm::actionBreakClear, "actionBreakClear", "breakpoint-clear-16", "&Clear Breakpoint", "",
     0},
    {&MainWindowForm::actionBreakClearAll, "actionBreakClearAll", "breakpoint_clearbroom",
     "Clear &All Breakpoints", "", 0},
    {&MainWindowForm::actionBreakClearAllOnData, "actionBreakClearAllOnData", "watchpoint_clearbroom",
     "Clear &All Data Breakpoints", "", 0},
    {&MainWindowForm::actionBreakEnable, "actionBreakEnable", "breakpoint-17", "&Enable Breakpoint", "", 0},
    {&MainWindowForm::actionBreakDisable, "actionBreakDisable", "breakpoint-clear-16", "&Disable Breakpoint",
     "", 0},
    {&MainWindowForm::actionBreakEdit, "actionBreakEdit", "breakpoint-edit", "Edit &Breakpoint", "", 0},
    {&MainWindowForm::actionBreakEditOnData, "actionBreakEditOnData", "wp-edit", "Edit Da&ta Breakpoint", "",
     0},
    {&MainWindowForm::actionBreakEditOnSymbol, "actionBreakEditOnSymbol", "wp-edit", "Edit Da&ta Breakpoint",
     "", 0},
    {&MainWindowForm::actionBreakSetVectorCatch, "actionBreakSetVectorCatch", "wp-edit", "Set &Vector Catch",
     "", 0},
    {&MainWindowForm::actionBreakSetType, "actionBreakSetType", "breakpoint-edit",
     "Set Breakpoint &Implementation Type", "", 0},
    {&MainWindowForm::actionBreakSetCommand, "actionBreakSetCommand", "breakpoint-edit",
     "Set &Breakpoint Callback", "", 0},
    {&MainWindowForm::actionBreakSetCommandOnAddr, "actionBreakSetCommandOnAddr", "breakpoint-edit",
     "Set &Breakpoint Callback", "", 0},
    {&MainWindowForm::actionTargetSetAccessWidth, "actionTargetSetAccessWidth", "", "Set Access &Width", "",
     0},
    {&MainWindowForm::actionTargetPowerOn, "actionTargetPowerOn", "", "Target &Power On", "", 0},
    {&MainWindowForm::actionTargetEraseChip, "actionTargetEraseChip", "", "&Erase Chip", "", 0},
    {&MainWindowForm::actionTargetSetReg, "actionTargetSetReg", "", "&Set Register", "", 0},
    {&MainWindowForm::actionTargetGetReg, "actionTargetGetReg", "", "&Get Register", "", 0},
    {&MainWindowForm::actionTargetWriteU64, "actionTargetWriteU64", "", "Write 64 Bits", "", 0},
    {&MainWindowForm::actionTargetWriteU32, "actionTargetWriteU32", "", "Write 32 Bits", "", 0},
    {&MainWindowForm::actionTargetWriteU16, "actionTargetWriteU16", "", "Write 16 Bits", "", 0},
    {&MainWindowForm::actionTargetWriteU8, "actionTargetWriteU8", "", "Write 8 Bits", "", 0},
    {&MainWindowForm::actionTargetReadU64, "actionTargetReadU64", "", "Read 64 Bits", "", 0},
    {&MainWindowForm::actionTargetReadU32, "actionTargetReadU32", "", "Read 32 Bits", "", 0},
    {&MainWindowForm::actionTargetReadU16, "actionTargetReadU16", "", "Read 16 Bits", "", 0},
    {&MainWindowForm::actionTargetReadU8, "actionTargetReadU8", "", "Read 8 Bits", "", 0},
    {&MainWindowForm::actionTargetFillMemory, "actionTargetFillMemory", "", "&Fill Memory", "", 0},
    {&MainWindowForm::actionTargetFillMemoryEx, "actionTargetFillMemoryEx", "", "Fill Memory", "", 0},
    {&MainWindowForm::actionTargetReadMemory, "actionTargetReadMemory", "", "&Read Memory", "", 0},
    {&MainWindowForm::actionTargetSaveMemory, "actionTargetSaveMemory", "", "&Save Memory", "", 0},
    {&MainWindowForm::actionTargetLoadMemory, "actionTargetLoadMemory", "", "&Load Memory", "", 0},
    {&MainWindowForm::actionTargetSetEndianess, "actionTargetSetEndianess", "compile", "&Set Endianess", "",
     0},
    {&MainWindowForm::actionTargetLoadMemoryMap, "actionTargetLoadMemoryMap", "compile", "&Load Memory Map",
     "", 0},
    {&MainWindowForm::actionTargetAddMemorySegment, "actionTargetAddMemorySegment", "compile",
     "&Add Memory Segment", "", 0},
    {&MainWindowForm::actionRegisterGetAddr, "actionRegisterGetAddr", "", "Get register address", "", 0},
    {&MainWindowForm::actionHelpAbout, "actionHelpAbout", "magnifier-medium-left", "&About Corvane...", "",
     F_NO_MENU_ICON},
    {&MainWindowForm::actionHelpManual, "actionHelpManual", "address-book-open", "&User Guide...", "", 0},
    {&MainWindowForm::actionHelpCommands, "actionHelpCommands", "quill-help", "&Commands", "", 0},
    {&MainWindowForm::actionHelpReleaseNotes, "actionHelpReleaseNotes", "", "&Release Notes...", "", 0},
    {&MainWindowForm::actionOSAddContextSwitchSymbol, "actionOSAddContextSwitchSymbol", "address-book-open",
     "&Add context switch address", "", 0},
    {&MainWindowForm::actionTimelineReset, "actionTimelineReset", "", "&Reset Data", "", 0},
    {&MainWindowForm::actionSetDevice, "actionSetDevice", "", "Set &Device", "", F_APP_SHORTCUT},
    {&MainWindowForm::actionSetFlashLoader, "actionSetFlashLoader", "", "Set &FlashLoder", "", 0},
    {&MainWindowForm::actionSetQuorixScript, "actionSetQuorixScript", "", "Set Quorix &Script", "",
     F_APP_SHORTCUT},
    {&MainWindowForm::actionSetQuorixLogFile, "actionSetQuorixLogFile", "", "Set Quorix &Log File", "",
     F_APP_SHORTCUT},
    {&MainWindowForm::actionSetHostInterface, "actionSetHostInterface", "", "Set &Host Interface", "",
     F_APP_SHORTCUT},
    {&MainWindowForm::actionSetTargetInterface, "actionSetTargetInterface", "", "Set &Target Interface", "",
     F_APP_SHORTCUT},
    {&MainWindowForm::actionSetJTAGConfig, "actionSetJTAGConfig", "", "Set Scan &Chain Parameters", "",
     F_APP_SHORTCUT},
    {&MainWindowForm::actionSetTIFSpeed, "actionSetTIFSpeed", "", "Set Target &Interface Speed", "",
     F_APP_SHORTCUT},
    {&MainWindowForm::actionProjAddSvdFile, "actionProjAddSvdFile", "", "Set &Peripherals", "",
     F_APP_SHORTCUT},
    {&MainWindowForm::actionProjConfigSWO, "actionProjConfigSWO", "", "Configure S&WO", "", F_APP_SHORTCUT},
    {&MainWindowForm::actionProjSetSWO, "actionProjSetSWO", "", "Set S&WO Settings", "", F_APP_SHORTCUT},
    {&MainWindowForm::actionSetSemihosting, "actionSetSemihosting", "", "&Semihosting", "", F_APP_SHORTCUT},
    {&MainWindowForm::actionConfigSemihosting, "actionConfigSemihosting", "", "&Configure Semihosting", "",
     F_APP_SHORTCUT},
    {&MainWindowForm::actionSetKVX, "actionSetKVX", "", "&KVX", "", F_APP_SHORTCUT},
    {&MainWindowForm::actionTraceSetPoint, "actionTraceSetPoint", "tracepoint-16-plus", "&Set Trace Point",
     "", 0},
    {&MainWindowForm::actionTraceClearPoint, "actionTraceClearPoint", "breakpoint-clear-16",
     "&Clear Trace Point", "", 0},
    {&MainWindowForm::actionTraceEnablePoint, "actionTraceEnablePoint", "tracepoint-16",
     "&Enable Trace Point", "", 0},
    {&MainWindowForm::actionTraceDisablePoint, "actionTraceDisablePoint", "tracepoint-disabled-16",
     "&Disable Trace Point", "", 0},
    {&MainWindowForm::actionTraceClearAllPoints, "actionTraceClearAllPoints", "tracepoint_clearbroom",
     "Clear &All Trace Points", "", 0},
    {&MainWindowForm::actionTraceReset, "actionTraceReset", "drive-download", "&Reset", "",
     F_WIDGET_SHORTCUT},
    {&MainWindowForm::actionWatchDialog, "actionWatchDialog", "eye--plus", "&Watch...", "", 0},
    {&MainWindowForm::actionWatchQuick, "actionWatchQuick", "eye-lightning", "&Quick Watch...", "", 0},
    {&MainWindowForm::actionWatchAdd, "actionWatchAdd", "eye--plus", "&Watch", "", 0},
    {&MainWindowForm::actionWatchInsert, "actionWatchInsert", "eye--plus", "&Watch", "", 0},
    {&MainWindowForm::actionWatchRemove, "actionWatchRemove", "eye--minus", "&Remove Watched Symbol", "", 0},
    {&MainWindowForm::actionUtilSleep, "actionUtilSleep", "", "&Sleep", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionUtilLog, "actionUtilLog", "", "&Log", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionUtilLogHex, "actionUtilLogHex", "", "&Log Hex", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionUtilError, "actionUtilError", "", "&Error Message", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionScriptExec, "actionScriptExec", "", "E&xec Script Function", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionScriptDefineConst, "actionScriptDefineConst", "", "Define Script &Constant", "",
     F_NO_MENU_ICON},
    {&MainWindowForm::actionExecConnect, "actionExecConnect", "", "&Connect To Target", "", 0},
    {&MainWindowForm::actionExecReset, "actionExecReset", "", "&Reset Target", "", 0},
    {&MainWindowForm::actionExecDownload, "actionExecDownload", "", "&Download Program File", "", 0},
    {&MainWindowForm::actionProjSetOSPlugin, "actionProjSetOSPlugin", "", "Set &OS Plugin", "", 0},
    {&MainWindowForm::actionProjSetCorePlugin, "actionProjSetCorePlugin", "", "Set &Core Plugin", "", 0},
    {&MainWindowForm::actionProjSetDasmPlugin, "actionProjSetDasmPlugin", "", "Set &Disassembly Plugin", "",
     0},
    {&MainWindowForm::actionProjSetSmartViewPlugin, "actionProjSetSmartViewPlugin", "",
     "Set SmartView Plugin", "", 0},
    {&MainWindowForm::actionProjSetBPType, "actionProjSetBPType", "", "Set Breakpoint &Type", "", 0},
    {&MainWindowForm::actionProjRelocateSymbols, "actionProjRelocateSymbols", "", "Relocate &Symbols", "", 0},
    {&MainWindowForm::actionProjSetConsoleLogFile, "actionProjSetConsoleLogFile", "", "Set Console &Log File",
     "", 0},
    {&MainWindowForm::actionProjSetTerminalLogFile, "actionProjSetTerminalLogFile", "",
     "Set &Terminal Log File", "", 0},
    {&MainWindowForm::actionProjDisableSessionSave, "actionProjDisableSessionSave", "",
     "Disable Session &Information", "", 0},
    {&MainWindowForm::actionProjSetMemZoneRunning, "actionProjSetMemZoneRunning", "", "Set &Memory Zone", "",
     0},
    {&MainWindowForm::actionProjConfigDasm, "actionProjConfigDasm", "", "Configure &Disassembly", "", 0},
    {&MainWindowForm::actionProjSetTraceSource, "actionProjSetTraceSource", "", "Set Trace &Source", "", 0},
    {&MainWindowForm::actionProjSetTracePortWidth, "actionProjSetTracePortWidth", "", "Set Trace Port &Width",
     "", 0},
    {&MainWindowForm::actionProjSetTraceTiming, "actionProjSetTraceTiming", "", "Set Trace &Timing", "", 0},
    {&MainWindowForm::actionProjSetTraceFile, "actionProjSetTraceFile", "", "Set Trace &File", "", 0},
    {&MainWindowForm::actionProjAddRootPath, "actionProjAddRootPath", "", "Add &Root Path", "", 0},
    {&MainWindowForm::actionProjAddSearchPath, "actionProjAddSearchPath", "", "Add &Search Path", "", 0},
    {&MainWindowForm::actionProjAddFileAlias, "actionProjAddFileAlias", "", "Add File &Alias", "", 0},
    {&MainWindowForm::actionProjAddPathSubstitute, "actionProjAddPathSubstitute", "", "Add Path &Substitute",
     "", 0},
    {&MainWindowForm::actionElfGetBaseAddr, "actionElfGetBaseAddr", "", "&Base Address", "", 0},
    {&MainWindowForm::actionElfGetFileClass, "actionElfGetFileClass", "", "File Class", "", 0},
    {&MainWindowForm::actionElfGetEntryPointPC, "actionElfGetEntryPointPC", "", "&Entry Point PC", "", 0},
    {&MainWindowForm::actionElfGetEntryFuncPC, "actionElfGetEntryFuncPC", "", "Entry &Func PC", "", 0},
    {&MainWindowForm::actionElfGetExprValue, "actionElfGetExprValue", "", "Get &Variable Value", "", 0},
    {&MainWindowForm::actionElfGetEndianess, "actionElfGetEndianess", "", "Get Data &Endianess", "", 0},
    {&MainWindowForm::actionElfSetConfig, "actionElfSetConfig", "", "Configure &ELF Parser", "", 0},
    {&MainWindowForm::actionElfPrintSectionInfo, "actionElfPrintSectionInfo", "", "Print section information",
     "", 0},
    {&MainWindowForm::actionToolbarShowBreakpoints, "actionToolbarShowBreakpoints", "", "&Breakpoints", "",
     F_CHECKABLE},
    {&MainWindowForm::actionProjAddKVXSearchRange, "actionProjAddKVXSearchRange", "", "&Add KVX Search Range",
     "", 0},
    {&MainWindowForm::actionFindText, "actionFindText", "", "Fi&nd...", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionFindSrcFile, "actionFindSrcFile", "", "Find So&urce File...", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionFindFunc, "actionFindFunc", "", "Find &Function...", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionFindGlobalData, "actionFindGlobalData", "", "Find &Global Data...", "",
     F_NO_MENU_ICON},
    {&MainWindowForm::actionSnapshotReadReg, "actionSnapshotReadReg", "", "Read snapshot register", "",
     F_NO_MENU_ICON},
    {&MainWindowForm::actionSnapshotReadU32, "actionSnapshotReadU32", "", "Read snapshot U32", "",
     F_NO_MENU_ICON},
    {&MainWindowForm::actionSnapshotLoadReg, "actionSnapshotLoadReg", "", "Load Register", "",
     F_NO_MENU_ICON},
    {&MainWindowForm::actionSnapshotLoadU32, "actionSnapshotLoadU32", "", "Load Snapshot U32", "",
     F_NO_MENU_ICON},
    {&MainWindowForm::actionSnapshotSaveReg, "actionSnapshotSaveReg", "", "Save Register", "",
     F_NO_MENU_ICON},
    {&MainWindowForm::actionSnapshotSaveU32, "actionSnapshotSaveU32", "", "Save U32", "", F_NO_MENU_ICON},
    {&MainWindowForm::actionExportCodeProfileDlg, "actionExportCodeProfileDlg", "", "&Code Profile...", "",
     0},
    {&MainWindowForm::actionExportDasmDlg, "actionExportDasmDlg", "", "&Disassembly...", "", 0},
    {&MainWindowForm::actionExportTraceDlg, "actionExportTraceDlg", "", "&Instruction Trace...", "", 0},
    {&MainWindowForm::actionExportPowerGraphsDlg, "actionExportPowerGraphsDlg", "", "&Power Graphs...", "",
     0},
    {&MainWindowForm::actionExportDataGraphsDlg, "actionExportDataGraphsDlg", "", "&Data Graphs...", "", 0},
    {&MainWindowForm::actionFileOpenProjectFolder, "actionFileOpenProjectFolder", "", "Project Folder", "",
     0},
    {&MainWindowForm::actionFileOpenProgramFolder, "actionFileOpenProgramFolder", "", "Application Folder",
     "", 0},
    {&MainWindowForm::actionFileOpenSrcFolder, "actionFileOpenSrcFolder", "", "Source Folder", "", 0},
    {&MainWindowForm::actionFileOpenCorvaneFolder, "actionFileOpenCorvaneFolder", "", "Corvane Folder", "",
     0},
};

// One menu. Where it appears is decided by the Items of another row, or by the menu bar list in
// SetupUi; Parent decides only which widget owns it.
struct MENU_DEF {
  QMenu* MainWindowForm::*Member;
  const char* Name;
  // Either "menubar" or the Name of a row further up. The parent is looked up among the menus made
  // so far, so a row placed before its parent would get a null parent and no owner.
  const char* Parent;
  const char* Title;
  // Shown beside the menu's entry in its parent menu. It follows the same rule as the action
  // icons: a stem without extension, or "" for none.
  const char* Icon;
  // False greys out the menu's entry in its parent, so the user cannot open it until the menu is
  // enabled. Only menuReset starts this way.
  bool Enabled;
  // The names are not trimmed, so a blank next to a comma would make a name unknown. An empty list
  // gives an empty menu, as for the two recent lists and menuWindow.
  const char* Items;  // object names and "-" for a separator, comma-separated
};

// Parents must stand before their children here, while a list may name a menu of a later row,
// because the lists are read only after each menu exists. The row order is not the order on the
// menu bar: menu_Help stands before menu_Debug here but comes last on the bar. menuView's list
// begins with a separator, which QMenu by default does not draw while it is the topmost entry.
const MENU_DEF kMenus[] = {
    {&MainWindowForm::menuFile, "menuFile", "menubar", "&File", "", true,
     "menuFileNew,actionFileOpen,menuOpenFolder,actionFileOpenProjectInEditor,-,actionFileSaveProjAs,"
     "actionFileSave,actionFileSaveAs,actionFileSaveCopyAs,actionFileSaveAll,-,menuFileRecentProjects,"
     "menuFileRecentPrograms,-,menuExport,-,actionFileExit"},
    {&MainWindowForm::menuFileNew, "menuFileNew", "menuFile", "&New", "", true,
     "actionFileNewProject,-,actionFileNewProjectWizard"},
    {&MainWindowForm::menuFileRecentProjects, "menuFileRecentProjects", "menuFile", "&Recent Projects", "",
     true, ""},
    {&MainWindowForm::menuFileRecentPrograms, "menuFileRecentPrograms", "menuFile", "Re&cent Programs", "",
     true, ""},
    {&MainWindowForm::menuExport, "menuExport", "menuFile", "&Export", "", true,
     "actionExportCodeProfileDlg,actionExportDasmDlg,actionExportTraceDlg,actionExportPowerGraphsDlg,"
     "actionExportDataGraphsDlg"},
    {&MainWindowForm::menuOpenFolder, "menuOpenFolder", "menuFile", "Open Folder...", "", true,
     "actionFileOpenProjectFolder,actionFileOpenProgramFolder,actionFileOpenSrcFolder,"
     "actionFileOpenCorvaneFolder"},
    {&MainWindowForm::menuView, "menuView", "menubar", "&View", "", true,
     "-,actionWindowShowBreakpoints,actionWindowShowCallStack,actionWindowShowDisassembly,"
     "actionWindowShowGlobalData,actionWindowShowLocalData,actionWindowShowMemory,actionWindowShowRegisters,"
     "actionWindowShowTerminal,actionWindowShowWatchedData,-,actionWindowShowCodeProfile,"
     "actionWindowShowDataGraph,actionWindowShowInstTrace,actionWindowShowPowerGraph,"
     "actionWindowShowSmartView,actionWindowShowTimeline,actionWindowShowOS,-,actionWindowShowCallGraph,"
     "actionWindowShowFindResults,actionWindowShowFunctions,actionWindowShowMemoryUsage,"
     "actionWindowShowSrcFiles,-,actionWindowShowConsole,actionWindowShowQuorixCtrlPanel,-,menuViewToolbars,"
     "actionWindowShowFullScreen"},
    {&MainWindowForm::menuViewToolbars, "menuViewToolbars", "menuView", "Toolbars", "", true,
     "actionToolbarShowBreakpoints,actionToolbarShowDebug,actionToolbarShowFile,actionToolbarShowViews,"
     "actionToolbarShowCustom"},
    {&MainWindowForm::menu_Help, "menu_Help", "menubar", "&Help", "", true,
     "actionHelpManual,actionHelpCommands,actionHelpReleaseNotes,-,actionHelpAbout"},
    {&MainWindowForm::menu_Debug, "menu_Debug", "menubar", "&Debug", "", true,
     "menuConnect,actionDebugStop,actionDebugContinue,actionDebugHalt,menuReset,-,actionDebugStepOver,"
     "actionDebugStepInto,actionDebugStepOut,-,actionDebugLoadSnapshot,actionDebugSaveSnapshot"},
    {&MainWindowForm::menuReset, "menuReset", "menu_Debug", "&Reset", "arrow-stop-180", false,
     "actionDebugResetBreakAtSymbol,actionDebugResetHalt,actionDebugResetRun"},
    {&MainWindowForm::menuConnect, "menuConnect", "menu_Debug", "&Start Debug Session", "control-power-green",
     true, "actionDebugDownloadReset,actionDebugAttach,actionDebugAttachHalt"},
    {&MainWindowForm::menuTools, "menuTools", "menubar", "&Tools", "", true,
     "actionToolsQuorixSettings,actionToolsTraceSettings,actionToolsSemihostSettings,actionToolsPreferences,"
     "actionToolsSysVars,-,actionProjSetOSPlugin,actionProjSetSmartViewPlugin"},
    {&MainWindowForm::menuWindow, "menuWindow", "menubar", "&Window", "", true, ""},
    {&MainWindowForm::menuFind, "menuFind", "menubar", "Fi&nd", "", true,
     "actionFindText,actionFindTextInFiles,actionFindTextInTrace,-,actionFindFunc,actionFindGlobalData,"
     "actionFindSrcFile"},
};

// One tool bar. Its items use the same names and the same "-" as the menus and refer to the same
// QAction objects, so enabling, checking or renaming an action shows in both places at once.
struct TOOLBAR_DEF {
  CToolBar* MainWindowForm::*Member;
  const char* Name;
  const char* Title;
  // Set only when not empty; otherwise the bar keeps the tool tip it had.
  const char* ToolTip;
  const char* Items;
};

// The bars are added to the top area in row order, so this is also their first arrangement from
// left to right. The custom bar starts without items.
const TOOLBAR_DEF kToolBars[] = {
    {&MainWindowForm::toolBarFile, "toolBarFile", "File", "",
     "actionFileNewProject,actionFileOpen,actionFileSaveAll"},
    {&MainWindowForm::toolBarView, "toolBarView", "View", "",
     "actionWindowShowBreakpoints,actionWindowShowCallStack,actionWindowShowDisassembly,"
     "actionWindowShowGlobalData,actionWindowShowLocalData,actionWindowShowMemory,actionWindowShowRegisters,"
     "actionWindowShowTerminal,actionWindowShowWatchedData,-,actionWindowShowCodeProfile,"
     "actionWindowShowDataGraph,actionWindowShowInstTrace,actionWindowShowPowerGraph,"
     "actionWindowShowTimeline,actionWindowShowOS,actionWindowShowSmartView,-,actionWindowShowCallGraph,"
     "actionWindowShowFindResults,actionWindowShowFunctions,actionWindowShowMemoryUsage,"
     "actionWindowShowSrcFiles,-,actionWindowShowConsole,actionWindowShowQuorixCtrlPanel"},
    {&MainWindowForm::toolBarDebug, "toolBarDebug", "Debug", "",
     "actionDebugStop,actionDebugContinue,actionDebugHalt,actionDebugStepOver,actionDebugStepInto,"
     "actionDebugStepOut"},
    {&MainWindowForm::toolBarBreakpoints, "toolBarBreakpoints", "Breakpoints", "Clears All Breakpoints",
     "actionBreakSetOnSrc,actionBreakClearAll,actionBreakSetOnData,actionBreakClearAllOnData,"
     "actionTraceSetPoint,actionTraceClearAllPoints,actionTraceReset"},
    {&MainWindowForm::toolBarCustom, "toolBarCustom", "Custom", "Custom Actions", ""},
};

// One dock window together with the plain widget inside it. The two have separate form members, so
// code can fill the contents without asking the dock for them.
struct DOCK_DEF {
  CDockWindow* MainWindowForm::*Member;
  // The names of these members do not follow a pattern that can be derived from the dock:
  // dockWidgetContents5 belongs to the disassembly, but dockWidgetContents_5 to the functions.
  // Take the pairing from the table rather than from the number.
  QWidget* MainWindowForm::*Contents;
  const char* Name;
  const char* ContentsName;
  // Where the dock is first placed. It must be left, right or bottom, because SetupUi does not
  // allow the top area for docks.
  Qt::DockWidgetArea Area;
  // The text of the dock's title bar, and of its tab when docks are stacked. It may differ from
  // the member's name: dockWidgetDataGraph is titled "Data Sampling".
  const char* Title;
};

// Docks that share an area are added in row order, so moving a row changes the first arrangement:
// left and right areas are filled from top to bottom, the bottom area from left to right. Nothing
// is stacked into tabs at this point.
const DOCK_DEF kDocks[] = {
    {&MainWindowForm::dockWidgetDisassembly, &MainWindowForm::dockWidgetContents5, "dockWidgetDisassembly",
     "dockWidgetContents5", Qt::RightDockWidgetArea, "Disassembly"},
    {&MainWindowForm::dockWidgetConsole, &MainWindowForm::dockWidgetContents7, "dockWidgetConsole",
     "dockWidgetContents7", Qt::BottomDockWidgetArea, "Console"},
    {&MainWindowForm::dockWidgetGlobals, &MainWindowForm::dockWidgetContents6_2, "dockWidgetGlobals",
     "dockWidgetContents6_2", Qt::RightDockWidgetArea, "Global Data"},
    {&MainWindowForm::dockWidgetWatches, &MainWindowForm::dockWidgetContents, "dockWidgetWatches",
     "dockWidgetContents", Qt::RightDockWidgetArea, "Watches"},
    {&MainWindowForm::dockWidgetInstrTrace, &MainWindowForm::dockWidgetContents_2, "dockWidgetInstrTrace",
     "dockWidgetContents_2", Qt::LeftDockWidgetArea, "Execution Trace"},
    {&MainWindowForm::dockWidgetBreakpoints, &MainWindowForm::dockWidgetContents_3, "dockWidgetBreakpoints",
     "dockWidgetContents_3", Qt::LeftDockWidgetArea, "Breakpoints"},
    {&MainWindowForm::dockWidgetLocals, &MainWindowForm::dockWidgetContents_4, "dockWidgetLocals",
     "dockWidgetContents_4", Qt::RightDockWidgetArea, "Local Data"},
    {&MainWindowForm::dockWidgetFunctions, &MainWindowForm::dockWidgetContents_5, "dockWidgetFunctions",
     "dockWidgetContents_5", Qt::LeftDockWidgetArea, "Functions"},
    {&MainWindowForm::dockWidgetCallStack, &MainWindowForm::dockWidgetContents_6, "dockWidgetCallStack",
     "dockWidgetContents_6", Qt::RightDockWidgetArea, "Call Stack"},
    {&MainWindowForm::dockWidgetFindResults, &MainWindowForm::dockWidgetContents_7, "dockWidgetFindResults",
     "dockWidgetContents_7", Qt::RightDockWidgetArea, "Find Results"},
    {&MainWindowForm::dockWidgetSrcFiles, &MainWindowForm::dockWidgetContents_8, "dockWidgetSrcFiles",
     "dockWidgetContents_8", Qt::LeftDockWidgetArea, "Source Files"},
    {&MainWindowForm::dockWidgetTerminal, &MainWindowForm::dockWidgetContents_9, "dockWidgetTerminal",
     "dockWidgetContents_9", Qt::BottomDockWidgetArea, "Terminal"},
    {&MainWindowForm::dockWidgetCallGraph, &MainWindowForm::dockWidgetContents_10, "dockWidgetCallGraph",
     "dockWidgetContents_10", Qt::LeftDockWidgetArea, "Call Graph"},
    {&MainWindowForm::dockWidgetCodeProfile, &MainWindowForm::dockWidgetContents_11, "dockWidgetCodeProfile",
     "dockWidgetContents_11", Qt::LeftDockWidgetArea, "Code Profile"},
    {&MainWindowForm::dockWidgetDataGraph, &MainWindowForm::dockWidgetContents_12, "dockWidgetDataGraph",
     "dockWidgetContents_12", Qt::BottomDockWidgetArea, "Data Sampling"},
    {&MainWindowForm::dockWidgetTimeline, &MainWindowForm::dockWidgetContents_13, "dockWidgetTimeline",
     "dockWidgetContents_13", Qt::BottomDockWidgetArea, "Timeline"},
    {&MainWindowForm::dockWidgetPowerGraph, &MainWindowForm::dockWidgetContents_14, "dockWidgetPowerGraph",
     "dockWidgetContents_14", Qt::BottomDockWidgetArea, "Power Graph"},
    {&MainWindowForm::dockWidgetMemoryUsage, &MainWindowForm::dockWidgetContents_15, "dockWidgetMemoryUsage",
     "dockWidgetContents_15", Qt::LeftDockWidgetArea, "Memory Usage"},
    {&MainWindowForm::dockWidgetOS, &MainWindowForm::dockWidgetContents_16, "dockWidgetOS",
     "dockWidgetContents_16", Qt::RightDockWidgetArea, "OS"},
};

// Set on the window, so it also reaches the tab bars, tool bars and status bar below it. The
// literals join into one text: the blank at the end of "1px solid " is needed, as the colour
// follows in the next literal. qproperty-drawBase sets a property of QTabBar itself, here to leave
// out the line under the tabs.
const char kWindowStyleSheet[] =
    "QStatusBar::item {border: 0px solid black}\n"
    "QTabBar{qproperty-drawBase:0}\n"
    "QTabBar::tab:bottom {padding-top:0px; padding-bottom:3px; padding-left:12px; padding-right:12px;}\n"
    "QTabBar::tab:top {padding-top:2px; padding-bottom:3px; padding-left:12px; padding-right:12px;}\n"
    "QToolBar {background-color:palette(window);border-top:1px solid palette(light); border-bottom:1px solid "
    "palette(dark)}\n"
    "QTabWidget::tab-bar{left:0px;}";

// Set on each dock separately. Both title bar buttons are placed at the right; the float button
// gets an icon size of 0, which leaves it without a visible picture, while the close button keeps
// a 10 pixel icon.
const char kDockStyleSheet[] =
    "QDockWidget::close-button {icon-size:10px;padding:0px; min-height:16px}\n"
    "QDockWidget::close-button {subcontrol-position:right}\n"
    "QDockWidget::float-button {padding: 0px; icon-size:0px}\n"
    "QDockWidget::float-button {subcontrol-position:right}";

// Turns a stem into an icon and notes the file name on the holder: "disk-black" is stored and
// looked up as "disk-black.png". It does not set the icon, which the caller must do with the
// result. An empty stem would ask for ".png", so the table loops test for one before they call.
QIcon FormIcon(QObject* holder, const QString& stem) {
  const QString file = stem + QStringLiteral(".png");
  // Kept on the object so that code which copies an action (custom buttons) and the form checks know it.
  holder->setProperty("iconName", file);
  // The icon comes from the theme's lookup by file name, the same text that was stored in the
  // property, so code that reads "iconName" can ask for the same picture again.
  return Util_GetIcon(file);
}

// Fills a menu or tool bar from its item list.
void AddItems(QWidget* target, const char* items, const QHash<QString, QAction*>& actions,
              const QHash<QString, QMenu*>& menus) {
  // The names are plain ASCII, so they compare equal to the object names used as keys, which were
  // converted from Latin-1 in the same way.
  const QString list = QString::fromLatin1(items);
  // Splitting an empty QString gives one empty entry, not none. Leaving here keeps that entry from
  // being looked up as a name.
  if (list.isEmpty()) return;
  for (const QString& name : list.split(QLatin1Char(','))) {
    // Stays null when the name is found in neither table, which the test after the lookup relies
    // on.
    QAction* action = nullptr;
    if (name == QLatin1String("-")) {
      // Each "-" gets an action of its own: a widget holds an action only once, and adding the
      // same one again would move it instead of showing a second line. The target owns it.
      action = new QAction(target);
      action->setSeparator(true);
    } else if (QMenu* menu = menus.value(name)) {
      // A submenu is placed through its menuAction(), which carries the menu's title, icon and
      // enabled state. Titles set later by RetranslateUi therefore still reach the entry. Menus
      // are searched before actions, so a menu would win if both had the same name.
      action = menu->menuAction();
    } else {
      // QHash::value() returns a null pointer for an unknown key and, unlike operator[], does not
      // insert one.
      action = actions.value(name);
    }
    // An unknown name is passed over without any message, and the remaining items are still added.
    // A misspelt list entry therefore shows only as a missing item.
    if (!action) continue;
    // The target arrives as a plain QWidget, because the same function serves menus and tool bars.
    // The cast finds out which kind it is, as the two differ in how a separator is added.
    if (auto* menu = qobject_cast<QMenu*>(target))
      menu->addAction(action);
    else if (auto* bar = qobject_cast<QToolBar*>(target); bar && action->isSeparator())
      bar->addSeparator();
    else
      target->addAction(action);
  }
}

}  // namespace

// Creates everything below the given window and stores the pointers in the form. The window owns
// the objects directly or through their parents, so the form must not delete them and its pointers
// end with the window. Call it once per form: a second call would create a second set and
// overwrite the pointers to the first.
void MainWindowForm::SetupUi(QMainWindow* window) {
  // A name the caller has already given is kept. It matters to the last step, because
  // connectSlotsByName also compares the window's own object name with the slot names.
  if (window->objectName().isEmpty()) window->setObjectName(QStringLiteral("MainWindow"));
  window->setWindowModality(Qt::NonModal);
  window->resize(1193, 960);
  // Turns off the right-click menu that QMainWindow offers by itself for showing and hiding docks
  // and tool bars.
  window->setContextMenuPolicy(Qt::NoContextMenu);
  window->setWindowIcon(Util_GetIcon(QStringLiteral("magnifier-32.png")));
  // Set before the children exist; that works because a widget picks up the style sheets of its
  // ancestors when it is created or given a parent.
  window->setStyleSheet(QString::fromLatin1(kWindowStyleSheet));
  window->setAnimated(true);
  // This and the tab shape below concern the tab bars that appear when docks are stacked on each
  // other: document mode draws them without the frame of a tab widget.
  window->setDocumentMode(true);
  window->setTabShape(QTabWidget::Triangular);
  // Lets a dock area be split in both directions, so docks can stand beside and below each other
  // in the same area.
  window->setDockNestingEnabled(true);
  // setDockOptions replaces the whole set of options. The animation and nesting switched on above
  // must therefore be named again, or this call would turn them off. Tabbed docks are allowed but
  // not forced.
  window->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks |
                         QMainWindow::AllowTabbedDocks);

  // Serves only to resolve the item lists further down and is dropped when SetupUi returns;
  // afterwards the actions are reached through the form's members.
  QHash<QString, QAction*> actions;
  for (const ACTION_DEF& def : kActions) {
    // The parent gives the action an owner but does not show it anywhere. An action that no list
    // names, such as actionUtilSleep, exists and can be triggered from code, yet it appears in no
    // menu or tool bar built here.
    auto* action = new QAction(window);
    action->setObjectName(QString::fromLatin1(def.Name));
    // Qt's defaults are not checkable, enabled and visible, so each test only has to handle the
    // bit that departs from them.
    if (def.Flags & F_CHECKABLE) action->setCheckable(true);
    if (def.Flags & F_DISABLED) action->setEnabled(false);
    if (def.Flags & F_HIDDEN) action->setVisible(false);
    // Tests the first character for the end of the string. Rows with "" skip the call, so they
    // have neither an icon nor an "iconName" property.
    if (*def.Icon) action->setIcon(FormIcon(action, QString::fromLatin1(def.Icon)));
    if (def.Flags & F_NO_MENU_ICON) action->setIconVisibleInMenu(false);
    // The shortcut context can be set before any key is assigned; a key given later with
    // setShortcut() uses it. No key is assigned here.
    if (def.Flags & F_APP_SHORTCUT) action->setShortcutContext(Qt::ApplicationShortcut);
    if (def.Flags & F_WIDGET_SHORTCUT) action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    if (def.Flags & F_NO_ROLE) action->setMenuRole(QAction::NoRole);
    // The dot binds tighter than ->*, so this reads def.Member first and then applies it to the
    // form. It is the only place where the action members get their value.
    this->*def.Member = action;
    // The key must be unique: a second row with the same name would replace the first in the hash,
    // and the lists would then reach only the later action.
    actions.insert(action->objectName(), action);
  }

  // The central area is left empty here, with only a layout in it. The layout has its own member,
  // so that content can be added to it without searching for it.
  centralwidget = new QWidget(window);
  centralwidget->setObjectName(QStringLiteral("centralwidget"));
  gridLayout = new QGridLayout(centralwidget);
  gridLayout->setSpacing(0);
  gridLayout->setObjectName(QStringLiteral("gridLayout"));
  // Together with the zero spacing this lets the content reach the edges of the central area,
  // without the gap the style would otherwise leave.
  gridLayout->setContentsMargins(0, 0, 0, 0);
  window->setCentralWidget(centralwidget);

  menubar = new QMenuBar(window);
  menubar->setObjectName(QStringLiteral("menubar"));
  // A start value only, as wide as the window's first size of 1193. Once the bar belongs to the
  // window, the window's layout sets its place and width.
  menubar->setGeometry(QRect(0, 0, 1193, 22));
  // Filled while the loop runs, because it has two uses: finding the parent of a later row, and
  // resolving submenu names once the menus are complete.
  QHash<QString, QMenu*> menus;
  for (const MENU_DEF& def : kMenus) {
    // Top-level menus belong to the menu bar. Owning them does not display them; they are added to
    // the bar further down.
    QWidget* parent = menubar;
    // Finds only menus of earlier rows. menuFileNew, for example, works because menuFile was made
    // and inserted before it.
    if (QString::fromLatin1(def.Parent) != QLatin1String("menubar")) parent = menus.value(def.Parent);
    auto* menu = new QMenu(parent);
    menu->setObjectName(QString::fromLatin1(def.Name));
    // Disabling a QMenu also disables its menuAction(), which is what greys out the entry in the
    // parent menu.
    if (!def.Enabled) menu->setEnabled(false);
    // The icon is passed on to the menu's menuAction(), so it can be set before that action has
    // been placed anywhere.
    if (*def.Icon) menu->setIcon(FormIcon(menu, QString::fromLatin1(def.Icon)));
    this->*def.Member = menu;
    // Inserted under the object name, which is the text that both Parent and the item lists use.
    menus.insert(menu->objectName(), menu);
  }
  // The window takes ownership of the bar and lays it out. The bar is still empty now, and entries
  // added later appear by themselves.
  window->setMenuBar(menubar);

  statusbar = new QStatusBar(window);
  statusbar->setObjectName(QStringLiteral("statusbar"));
  window->setStatusBar(statusbar);

  // The bars are created without items. Texts and items follow later, so creation depends on
  // nothing but the window.
  for (const TOOLBAR_DEF& def : kToolBars) {
    auto* bar = new CToolBar(window);
    // QMainWindow's saveState() and restoreState() recognise tool bars and docks by their object
    // names. Renaming one means that a stored layout no longer finds it.
    bar->setObjectName(QString::fromLatin1(def.Name));
    // Only the top area is allowed, so the user cannot drag a bar to the sides or the bottom. The
    // area passed to addToolBar must agree with this.
    bar->setAllowedAreas(Qt::TopToolBarArea);
    bar->setIconSize(QSize(16, 16));
    window->addToolBar(Qt::TopToolBarArea, bar);
    this->*def.Member = bar;
  }

  // Each dock gets its name, style, allowed areas and contents before it is added to the window,
  // and its two members are set at the end.
  for (const DOCK_DEF& def : kDocks) {
    auto* dock = new CDockWindow(window, Qt::SubWindow);
    dock->setObjectName(QString::fromLatin1(def.Name));
    // The sheet applies in addition to the window's, which the dock also inherits.
    dock->setStyleSheet(QString::fromLatin1(kDockStyleSheet));
    // The top is left out, so a dock cannot be dropped between the tool bars and the central area.
    dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    // Created without a parent on purpose: setWidget() below makes the dock its owner. Without
    // that call nothing would delete it.
    auto* contents = new QWidget();
    contents->setObjectName(QString::fromLatin1(def.ContentsName));
    dock->setWidget(contents);
    // Places the dock after those already added to the same area, which makes the order of the
    // table count.
    window->addDockWidget(def.Area, dock);
    this->*def.Member = dock;
    this->*def.Contents = contents;
  }

  // This list alone sets the order on the menu bar: File, View, Find, Debug, Tools, Window, Help.
  // Unlike the item lists, its names are used without a test for null, so each of them must be the
  // Name of a row in kMenus. A new top-level menu must be added here as well as to the table.
  for (const char* name :
       {"menuFile", "menuView", "menuFind", "menu_Debug", "menuTools", "menuWindow", "menu_Help"})
    menubar->addAction(menus.value(QLatin1String(name))->menuAction());
  // A separate pass over the same table, because lists name menus of later rows: menuFile lists
  // menuOpenFolder, which is created several rows after it. Filled during the first loop, the File
  // menu would lack its submenus.
  for (const MENU_DEF& def : kMenus) AddItems(this->*def.Member, def.Items, actions, menus);
  // The bars get the same hashes, so an action named in both a menu and a bar is one shared
  // object. A list here could also name a menu, though none does.
  for (const TOOLBAR_DEF& def : kToolBars) AddItems(this->*def.Member, def.Items, actions, menus);

  // Must follow the loops above, as it reaches each object through the form's members without
  // testing them.
  RetranslateUi(window);
  // Comes last, because it looks for slots named on_<object name>_<signal> and can match only
  // children that already exist and have their names. Slots named otherwise, such as
  // OnActionWatchAddTriggered, are not found by it and need a connection of their own.
  QMetaObject::connectSlotsByName(window);
}

// Writes the texts of the tables into objects that already exist, so SetupUi must have created
// them. It can be called again and does not touch enabled, visible or checked states, but a text
// or title that was changed while running goes back to the one in the table.
void MainWindowForm::RetranslateUi(QMainWindow* window) {
  window->setWindowTitle(QStringLiteral("Corvane - The Quorix Debugger"));
  window->setToolTip(QString());
  window->setStatusTip(QString());
  // Walks the same rows as SetupUi, so an action added to the table gets its text here without
  // further code.
  for (const ACTION_DEF& def : kActions) {
    QAction* action = this->*def.Member;
    action->setText(QString::fromUtf8(def.Text));
    // Without an icon text of its own, an action derives one from its text by dropping the & and
    // the dots: "&Open..." gives "Open". Once set, it no longer follows later changes of the text,
    // so it is set only for rows that need another wording, as "Execution Trace" for "&Instruction
    // Trace".
    if (*def.IconText) action->setIconText(QString::fromUtf8(def.IconText));
  }
  // The brackets are needed: -> binds tighter than ->*, so without them the call would be applied
  // to the member pointer and not to the menu. Setting the title also renames the entry in the
  // parent menu.
  for (const MENU_DEF& def : kMenus) (this->*def.Member)->setTitle(QString::fromUtf8(def.Title));
  for (const TOOLBAR_DEF& def : kToolBars) {
    (this->*def.Member)->setWindowTitle(QString::fromUtf8(def.Title));
    // Skipped for an empty field so that a tool tip set elsewhere survives a second call.
    if (*def.ToolTip) (this->*def.Member)->setToolTip(QString::fromUtf8(def.ToolTip));
  }
  // The title also becomes the text of the dock's toggleViewAction(). The contents widget has no
  // text of its own to set.
  for (const DOCK_DEF& def : kDocks) (this->*def.Member)->setWindowTitle(QString::fromUtf8(def.Title));
}

// Collects the actions in table order, whether or not a menu or tool bar shows them. The list is
// built anew on each call and holds the window's own objects, so the caller must not delete them.
// Before SetupUi the members do not yet point to actions.
QList<QAction*> MainWindowForm::GetActions() const {
  QList<QAction*> out;
  for (const ACTION_DEF& def : kActions) out.append(this->*def.Member);
  return out;
}

namespace {

// What the two panels share: container size, layout and the two buttons.
void SetupPanel(QWidget* panel, QHBoxLayout*& layout, QToolButton*& main, QToolButton*& menu,
                const char* mainName, const char* menuName, int rightMargin, const QString& mainIcon,
                const QString& menuIcon) {
  // The start size is also the largest size, so a layout can make the panel smaller but not larger
  // than 98 by 22.
  panel->resize(98, 22);
  panel->setMaximumSize(98, 22);
  // Maximum takes the size hint as the upper limit: the panel may shrink but does not claim spare
  // room next to its neighbours.
  QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  // setSizePolicy() replaces the whole policy, so the panel's height-for-width setting is copied
  // over first; otherwise it would be lost.
  policy.setHeightForWidth(panel->sizePolicy().hasHeightForWidth());
  panel->setSizePolicy(policy);
  // layout, main and menu are references to pointers, so these assignments fill the members of the
  // form that called. Given the panel as parent, the layout installs itself and belongs to the
  // panel.
  layout = new QHBoxLayout(panel);
  layout->setSpacing(0);
  layout->setObjectName(QStringLiteral("horizontalLayout"));
  // Only the right margin differs between the panels. At their largest the buttons need 2 + 20 +
  // 18 + 2 = 42 pixels with a right margin of 2, and 40 with 0, both well inside the 98 allowed.
  layout->setContentsMargins(2, 0, rightMargin, 0);

  main = new QToolButton(panel);
  main->setObjectName(QString::fromLatin1(mainName));
  // Leaves 2 pixels on each side of the 16 pixel icon, and its height limit matches the 22 of the
  // panel.
  main->setMaximumSize(20, 22);
  // Pressing the button leaves the keyboard focus where it is. Otherwise each press would be a
  // focus change, which the main window answers in OnFocusChanged, and the debug window in use
  // would lose the focus.
  main->setFocusPolicy(Qt::NoFocus);
  // Going through FormIcon also stores the file name on the button, as it does for actions and
  // menus.
  main->setIcon(FormIcon(main, mainIcon));
  main->setIconSize(QSize(16, 16));
  // The frame is drawn only while the mouse is over the button, which makes it look like a button
  // of a tool bar.
  main->setAutoRaise(true);
  layout->addWidget(main);

  // Added second, so it stands directly to the right of the main button; with a spacing of 0 the
  // two look like one split button.
  menu = new QToolButton(panel);
  menu->setObjectName(QString::fromLatin1(menuName));
  // Fixed in both directions: the button keeps to its size hint when the panel is made smaller or
  // larger, within the maximum set next.
  menu->setSizePolicy(QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed));
  menu->setMaximumSize(18, 22);
  menu->setFocusPolicy(Qt::NoFocus);
  // The button draws only its own small indicator icon, never Qt's arrow.
  menu->setStyleSheet(QStringLiteral("QToolButton::menu-indicator{image:none;}"));
  menu->setIcon(FormIcon(menu, menuIcon));
  // Smaller than the main button's 16 pixels, to fit the narrower button of at most 18.
  menu->setIconSize(QSize(13, 13));
  // A press opens the button's menu at once, and the button triggers no action of its own. The
  // menu itself is not attached here, so until setMenu() or an action with a menu supplies one, a
  // press opens nothing.
  menu->setPopupMode(QToolButton::InstantPopup);
  menu->setAutoRaise(true);
  layout->addWidget(menu);
}

}  // namespace

// Gives the panel its name, then lets SetupPanel create the layout and buttons straight into this
// form's members. The panel owns them, so the form must not delete them. As with the main window,
// call it once per form.
void ResetPanelForm::SetupUi(QWidget* panel) {
  if (panel->objectName().isEmpty()) panel->setObjectName(QStringLiteral("ResetPanel"));
  // The icons are passed as stems and get their extension in FormIcon. The number 2 is the right
  // margin, equal to the fixed left one, so the pair of buttons sits evenly between its margins.
  SetupPanel(panel, horizontalLayout, buttonReset, buttonResetMenu, "buttonReset", "buttonResetMenu", 2,
             QStringLiteral("reset"), QStringLiteral("menu-indicator"));
  panel->setWindowTitle(QStringLiteral("Reset Panel"));
  // Needs the buttons' object names, so it has to stay after SetupPanel.
  QMetaObject::connectSlotsByName(panel);
}

// Built like the reset panel, with three differences: the panel has a window icon, no right margin
// and a main button that may be squeezed. The connection to slots again comes last, once the
// buttons exist and are named.
void ConnectPanelForm::SetupUi(QWidget* panel) {
  if (panel->objectName().isEmpty()) panel->setObjectName(QStringLiteral("ConnectPanel"));
  // Calls Util_GetIcon directly and so needs the full file name; no "iconName" property is stored
  // on the panel itself.
  panel->setWindowIcon(Util_GetIcon(QStringLiteral("control-power-green.png")));
  SetupPanel(panel, horizontalLayout, buttonConnect, buttonConnectMenu, "buttonConnect", "buttonConnectMenu",
             0, QStringLiteral("control-power-green"), QStringLiteral("menu-indicator-green"));
  // Has to follow SetupPanel, which creates the button. A QToolButton is fixed in both directions
  // by default; this lets the button become narrower than its size hint when room is short, while
  // its height stays fixed.
  buttonConnect->setSizePolicy(QSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed));
  panel->setWindowTitle(QStringLiteral("Connect Panel"));
  QMetaObject::connectSlotsByName(panel);
}
