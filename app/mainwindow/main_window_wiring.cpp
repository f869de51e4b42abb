// The main window's wiring: the shared meta types, its timers, menu actions and the signals of the project,
// the file finder and several windows to its slots, the console's command listeners, and every window to the
// main window and to the selection signals of every other window. GUI thread only.
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QMenu>
#include <QMetaType>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QToolButton>

#include "app/mainwindow/main_window.h"
#include "commands/command_console.h"
#include "commands/command_registry.h"
#include "core/call_frame.h"
#include "debuginfo/elfw.h"
#include "debuginfo/sym_loc_meta.h"
#include "expr/symbol.h"
#include "foundation/addr_range.h"
#include "foundation/app.h"
#include "foundation/cmd_line_params.h"
#include "foundation/file_finder.h"
#include "foundation/log.h"
#include "project/project.h"
#include "target/device.h"
#include "target/device_job.h"
#include "ui/framework/dock_window.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/watchpoint.h"
#include "ui/windows/console/console_window.h"
#include "ui/windows/console/terminal_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/memory/mem_block.h"
#include "ui/windows/plugins/rtos_window.h"
#include "ui/windows/profile/code_profile_window.h"
#include "ui/windows/source/find_results_window.h"
#include "ui/windows/source/source_files_window.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/symbols/call_graph_window.h"
#include "ui/windows/symbols/call_stack_window.h"
#include "ui/windows/symbols/globals_window.h"
#include "ui/windows/symbols/locals_window.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/power_sampling_window.h"
#include "ui/windows/trace/inst_trace_window.h"

namespace {

// The actions whose slot is named after them: "action" + X to OnAction + X + Triggered.
const char* const kRuleActions[] = {
    "actionFileNewProject",
    "actionFileNewProjectWizard",
    "actionFileOpen",
    "actionFileOpenRecentProgram",
    "actionFileOpenProjectInEditor",
    "actionFileLoad",
    "actionFileOpenProjectFolder",
    "actionFileOpenProgramFolder",
    "actionFileOpenSrcFolder",
    "actionFileOpenCorvaneFolder",
    "actionFileClose",
    "actionFileCloseAll",
    "actionFileCloseAllButThis",
    "actionFileCloseAllUnedited",
    "actionFileSelectInExplorer",
    "actionFileLocateOnDisk",
    "actionFileReload",
    "actionFileSave",
    "actionFileSaveAs",
    "actionFileSaveCopyAs",
    "actionFileSaveAll",
    "actionFileSaveProjAs",
    "actionFileExit",
    "actionEditCopy",
    "actionEditSelectAll",
    "actionEditPreference",
    "actionEditSysVar",
    "actionEditFont",
    "actionEditColor",
    "actionEditDisplayFormat",
    "actionEditRefreshRate",
    "actionEditMemZone",
    "actionExportTrace",
    "actionExportCodeProfile",
    "actionExportDasm",
    "actionExportPowerGraphs",
    "actionExportDataGraphs",
    "actionExportCodeProfileCSV",
    "actionFindText",
    "actionFindTextInFiles",
    "actionFindTextInTrace",
    "actionFindSrcFile",
    "actionFindFunc",
    "actionFindGlobalData",
    "actionToolsQuorixSettings",
    "actionToolsTraceSettings",
    "actionToolsSemihostSettings",
    "actionToolsPreferences",
    "actionToolsSysVars",
    "actionDebugConnect",
    "actionDebugDisconnect",
    "actionDebugStop",
    "actionDebugContinue",
    "actionDebugHalt",
    "actionDebugDownload",
    "actionDebugStepInto",
    "actionDebugStepOut",
    "actionDebugStepOver",
    "actionDebugSetNextPC",
    "actionDebugSetNextStmnt",
    "actionDebugRunTo",
    "actionDebugSetResetMode",
    "actionDebugSetConnectMode",
    "actionDebugReadIntoInstCache",
    "actionDebugIsHalted",
    "actionDebugLoadSnapshot",
    "actionDebugSaveSnapshot",
    "actionSnapshotSaveReg",
    "actionSnapshotSaveU32",
    "actionSnapshotLoadReg",
    "actionSnapshotLoadU32",
    "actionSnapshotReadReg",
    "actionSnapshotReadU32",
    "actionHelpAbout",
    "actionHelpReleaseNotes",
    "actionHelpCommands",
    "actionOSAddContextSwitchSymbol",
    "actionTimelineReset",
    "actionUtilSleep",
    "actionScriptExec",
    "actionScriptDefineConst",
    "actionWindowShow",
    "actionWindowClose",
    "actionWindowCloseAll",
    "actionWindowDock",
    "actionWindowUndock",
    "actionWindowSetDisplayFormat",
    "actionWindowAdd",
    "actionWindowInsert",
    "actionWindowRemove",
    "actionWindowClear",
    "actionWindowExpandAll",
    "actionWindowCollapseAll",
    "actionWindowWaitForUpdate",
    "actionWindowExport",
    "actionToolbarShow",
    "actionToolbarClose",
    "actionToolbarShowFile",
    "actionToolbarShowViews",
    "actionToolbarShowDebug",
    "actionToolbarShowBreakpoints",
    "actionToolbarShowCustom",
    "actionToolbarAddCustomButton",
    "actionToolbarRemoveCustomButton",
    "actionToolbarEnableCustomButton",
    "actionToolbarDisableCustomButton",
    "actionToolbarPressButton",
    "actionSetDevice",
    "actionSetFlashLoader",
    "actionSetQuorixScript",
    "actionSetQuorixLogFile",
    "actionSetTIFSpeed",
    "actionSetJTAGConfig",
    "actionSetSemihosting",
    "actionConfigSemihosting",
    "actionSetKVX",
    "actionShowData",
    "actionShowMemoryMap",
    "actionShowSource",
    "actionShowDeclaration",
    "actionShowDefinition",
    "actionShowDisassembly",
    "actionShowCallGraph",
    "actionShowLine",
    "actionShowInstTrace",
    "actionShowMemory",
    "actionShowNextResult",
    "actionShowPrevResult",
    "actionShowPC",
    "actionShowPCLine",
    "actionWindowShowFullScreen",
    "actionBreakClearAll",
    "actionBreakEnableAll",
    "actionBreakDisableAll",
    "actionBreakClearAllOnData",
    "actionBreakSetOnSrc",
    "actionBreakSetOnSrcEx",
    "actionBreakClearOnSrc",
    "actionBreakEnableOnSrc",
    "actionBreakDisableOnSrc",
    "actionBreakSetOnData",
    "actionBreakClearOnData",
    "actionBreakEnableOnData",
    "actionBreakDisableOnData",
    "actionBreakSetOnSymbol",
    "actionBreakClearOnSymbol",
    "actionBreakEnableOnSymbol",
    "actionBreakDisableOnSymbol",
    "actionBreakSet",
    "actionBreakSetEx",
    "actionBreakClear",
    "actionBreakEnable",
    "actionBreakDisable",
    "actionBreakEdit",
    "actionBreakEditOnData",
    "actionBreakEditOnSymbol",
    "actionBreakSetVectorCatch",
    "actionBreakSetType",
    "actionBreakSetCommand",
    "actionBreakSetCommandOnAddr",
    "actionTargetSetReg",
    "actionTargetGetReg",
    "actionTargetWriteU64",
    "actionTargetWriteU32",
    "actionTargetWriteU16",
    "actionTargetWriteU8",
    "actionTargetReadU64",
    "actionTargetReadU32",
    "actionTargetReadU16",
    "actionTargetReadU8",
    "actionTargetFillMemory",
    "actionTargetFillMemoryEx",
    "actionTargetLoadMemory",
    "actionTargetSaveMemory",
    "actionTargetReadMemory",
    "actionTargetSetEndianess",
    "actionTargetLoadMemoryMap",
    "actionTargetAddMemorySegment",
    "actionTargetEraseChip",
    "actionRegisterGetAddr",
    "actionExecConnect",
    "actionExecReset",
    "actionExecDownload",
    "actionElfGetBaseAddr",
    "actionElfGetFileClass",
    "actionElfGetEntryPointPC",
    "actionElfGetEntryFuncPC",
    "actionElfGetExprValue",
    "actionElfGetEndianess",
    "actionElfSetConfig",
    "actionElfPrintSectionInfo",
    "actionTraceSetPoint",
    "actionTraceClearPoint",
    "actionTraceEnablePoint",
    "actionTraceDisablePoint",
    "actionTraceClearAllPoints",
    "actionTraceReset",
    "actionWatchQuick",
    "actionWatchAdd",
    "actionWatchInsert",
    "actionWatchRemove",
    "actionWatchDialog",
};

// The project actions: "actionProj" + X to OnActionProject + X + Triggered.
const char* const kProjectActions[] = {
    "actionProjAddSvdFile",         "actionProjConfigSWO",          "actionProjSetSWO",
    "actionProjSetTraceSource",     "actionProjSetTracePortWidth",  "actionProjSetTraceTiming",
    "actionProjSetTraceFile",       "actionProjSetOSPlugin",        "actionProjSetCorePlugin",
    "actionProjSetDasmPlugin",      "actionProjSetSmartViewPlugin", "actionProjSetBPType",
    "actionProjRelocateSymbols",    "actionProjSetConsoleLogFile",  "actionProjSetTerminalLogFile",
    "actionProjDisableSessionSave", "actionProjSetMemZoneRunning",  "actionProjConfigDasm",
    "actionProjAddRootPath",        "actionProjAddSearchPath",      "actionProjAddFileAlias",
    "actionProjAddPathSubstitute",
};

// The senders whose slot does not follow the rules; announced unless said otherwise.
struct SPECIAL_WIRING {
  // Object name of the QAction. It is looked up at run time among the main window's direct
  // children, so a misspelt name still compiles and shows up only as an entry in m_AwaitedSlots.
  const char* Sender;
  // Full slot signature with its parentheses but without the code digit, which Wire adds after it
  // has looked the slot up.
  const char* Slot;
  // Chooses the kind of connection in Wire: true goes through ConnectSignal, false makes a plain
  // connect.
  bool Announced;
};
// By the naming rule actionHelpManual would need OnActionHelpManualTriggered(), yet its slot is
// OnActionHelpUserGuideTriggered(), so it is listed here. Several senders may share one slot, as
// the three reset actions do. Keep an action in one table only: Wire does not look for an earlier
// link, so a second entry would be wired as well.
const SPECIAL_WIRING kSpecialActions[] = {
    {"actionExportTraceDlg", "OnActionExportTraceDialogTriggered()", true},
    {"actionExportCodeProfileDlg", "OnActionExportCodeProfileDialogTriggered()", true},
    {"actionExportDasmDlg", "OnActionExportDasmDialogTriggered()", true},
    {"actionExportPowerGraphsDlg", "OnActionExportPowerGraphsDialogTriggered()", true},
    {"actionExportDataGraphsDlg", "OnActionExportDataGraphsDialogTriggered()", true},
    {"actionDebugExec", "OnActionExecCmdTriggered()", true},
    {"actionDebugExecAddCommandOnOpen", "OnActionExecAddCommandOnOpenTriggered()", true},
    {"actionDebugResetHalt", "OnActionDebugResetTriggered()", true},
    {"actionDebugResetRun", "OnActionDebugResetTriggered()", true},
    {"actionDebugResetBreakAtSymbol", "OnActionDebugResetTriggered()", true},
    {"actionDebugDownloadReset", "OnActionDebugStartTriggered()", true},
    {"actionDebugAttach", "OnActionDebugStartTriggered()", true},
    {"actionDebugAttachHalt", "OnActionDebugStartTriggered()", true},
    {"actionHelpManual", "OnActionHelpUserGuideTriggered()", true},
    // Logging commands write to the console themselves; an echo would double every line.
    {"actionUtilLog", "OnActionUtilLogTriggered()", false},
    {"actionUtilLogHex", "OnActionUtilLogHexTriggered()", false},
    {"actionUtilError", "OnActionUtilErrorTriggered()", false},
    {"actionSetTargetInterface", "OnActionSetTargetIFTriggered()", true},
    {"actionSetHostInterface", "OnActionSetHostIFTriggered()", true},
    {"actionProjAddKVXSearchRange", "OnActionAddKVXSearchRangeTriggered()", true},
    {"actionShowPointerValueSrc", "OnActionShowPtrValueSrcTriggered()", true},
    {"actionShowPointerValueDasm", "OnActionShowPtrValueDasmTriggered()", true},
    {"actionShowPointerValueData", "OnActionShowPtrValueDataTriggered()", true},
    {"actionTargetSetAccessWidth", "OnActionSetAccessWidthTriggered()", true},
    {"actionTargetPowerOn", "OnActionTargetPowerTriggered()", true},
    {"actionWindowNewMemoryWindow", "OnActionNewMemoryWindowTriggered()", true},
    {"actionWindowNewRegistersWindow", "OnActionNewRegisterWindowTriggered()", true},
    {"actionWindowNewWatchWindow", "OnActionNewWatchWindowTriggered()", true},
    {"actionWindowNewSmartViewWindow", "OnActionNewSmartViewWindowTriggered()", true},
};

// SIGNAL() and SLOT() put a code digit in front of the signature.
QByteArray AsSignal(const char* signature) { return QByteArray("2") + signature; }
// AsSlot("OnWindowShown()") gives "1OnWindowShown()", the form QObject::connect expects. The
// result is a temporary, so its constData() may be used only within the same full expression
// unless the array is kept in a variable, as Wire does.
QByteArray AsSlot(const char* signature) { return QByteArray("1") + signature; }

// The selection signals that every window sends to every listed window.
const char* const kSelectionSignals[][2] = {
    {"InstSelected(U64)", "OnInstSelected(U64)"},
    {"BacktraceSelectionChanged(I64)", "OnBacktraceSelectionChanged(I64)"},
    {"SrcLocSelected(CSrcLoc,int)", "OnSrcLocSelected(CSrcLoc,int)"},
    {"TimeSelected(I64)", "OnTimeSelected(I64)"},
    {"SymbolSelected(U64)", "OnSymbolSelected(U64)"},
    {"FuncSelected(ELF_SYM_HANDLE)", "OnFuncSelected(ELF_SYM_HANDLE)"},
    {"BacktraceSelected(I64)", "OnBacktraceSelected(I64)"},
    {"TimeReferencesChanged()", "OnTimeReferencesChanged()"},
};

// Connections made again (start-up pass after a window added earlier, a window wired twice) must not
// run a slot twice.
void ConnectOnce(const QObject* sender, const char* signal, const QObject* receiver, const char* slot) {
  // Qt compares sender, signal, receiver and slot and refuses an identical link. The result is
  // dropped because a refusal is normal here. A misspelt signature is therefore not reported to
  // the caller either and leaves no entry in m_AwaitedSlots, unlike in Wire.
  QObject::connect(sender, AsSignal(signal).constData(), receiver, AsSlot(slot).constData(),
                   Qt::UniqueConnection);
}

// Links a signal to another signal, so that the receiver emits its own signal with the same
// arguments when the sender does. Listeners can then connect to the receiver without knowing the
// sender.
void ForwardOnce(const QObject* sender, const char* signal, const QObject* receiver,
                 const char* receiverSignal) {
  // Both ends carry the signal digit. With AsSlot on the right, Qt would search the receiver's
  // slots and not find the name.
  QObject::connect(sender, AsSignal(signal).constData(), receiver, AsSignal(receiverSignal).constData(),
                   Qt::UniqueConnection);
}

}  // namespace

// ---- meta types -------------------------------------------------------------------------------------------

void CMainWindow::RegisterMetaTypes() {
  // Ties type names, as they are spelt in signal signatures, to C++ types. A queued delivery has
  // to copy its arguments and needs the metatype of each parameter for that, so these calls belong
  // before the first queued delivery of such a type. One type may have several names, which is why
  // many appear both plain and with an ampersand.
  qRegisterMetaType<QStringList>("QStringList&");
  qRegisterMetaType<CCallFrame>("CCallFrame");
  qRegisterMetaType<CCallFrame>("CCallFrame&");
  qRegisterMetaType<CAddrRange>("CAddrRange");
  qRegisterMetaType<CAddrRange>("CAddrRange&");
  qRegisterMetaType<CMemBlock>("CMemBlock");
  qRegisterMetaType<CSymbol>("CSymbol");
  // A second name for CSrcLoc. The selection signals in this file use the spelling of the next
  // entry.
  qRegisterMetaType<CSrcLoc>("QSrcLoc");
  qRegisterMetaType<CSrcLoc>("CSrcLoc");
  qRegisterMetaType<CWatchpoint>("CWatchpoint");
  qRegisterMetaType<CWatchpoint>("CWatchpoint&");
  qRegisterMetaType<QWatchpoints>("QWatchpoints");
  qRegisterMetaType<QWatchpoints>("QWatchpoints&");
  qRegisterMetaType<ELF_SYM_HANDLE>("ELF_SYM_HANDLE");
  qRegisterMetaType<ELF_SYM_HANDLE>("ELF_SYM_HANDLE&");
  qRegisterMetaType<ELF_SYM_LOC>("ELF_SYM_LOC");
  qRegisterMetaType<ELF_SYM_LOC>("ELF_SYM_LOC&");
  qRegisterMetaType<ELF_SYM_LOCS>("ELF_SYM_LOCS");
  qRegisterMetaType<ELF_SYM_LOCS>("ELF_SYM_LOCS&");
  qRegisterMetaType<QList<U32>>("QList<U32>");
  qRegisterMetaType<QList<U32>>("QList<U32>&");
  qRegisterMetaType<QList<I64>>("QList<I64>");
  qRegisterMetaType<QList<I64>>("QList<I64>&");
  qRegisterMetaType<QAddrList>("QAddrList");
  qRegisterMetaType<QList<QString>>("QList<QString>");
  qRegisterMetaType<QMemBlocks>("QMemBlocks");
  // The container is registered under its alias and under the written-out template name, so a
  // signature may use either spelling and reach the same type. QAddrRanges below is handled the
  // same way.
  qRegisterMetaType<QMemBlocks>("QList<CMemBlock>");
  qRegisterMetaType<QAddrRanges>("QAddrRanges");
  qRegisterMetaType<QAddrRanges>("QList<CAddrRange>");
  qRegisterMetaType<DEVICE_JOB>("DEVICE_JOB");
  qRegisterMetaType<DEVICE_JOB>("DEVICE_JOB&");
  // To a lookup by name, U32 is a different word from the integer type behind it, so the integer
  // aliases need entries of their own. Signals such as StartupComplete(U64) and TimeSelected(I64)
  // use these spellings.
  qRegisterMetaType<U32>("U32");
  qRegisterMetaType<I32>("I32");
  qRegisterMetaType<I64>("I64");
  qRegisterMetaType<U64>("U64");
  qRegisterMetaType<U8>("U8");
  qRegisterMetaType<PLUGIN_TYPES>("PLUGIN_TYPES");
}

// ---- actions and signals
// ------------------------------------------------------------------------------------

bool CMainWindow::Wire(QObject* sender, const QString& senderName, const char* signal, QObject* receiver,
                       const char* slot, bool announced) {
  // The lookups below compare text exactly, so both signatures are first brought to Qt's normal
  // form: extra spaces go, and "const QString &" becomes "QString". The code digit must not be
  // there yet, because indexOfSignal and indexOfSlot expect the bare signature.
  const QByteArray slotSig = QMetaObject::normalizedSignature(slot);
  const QByteArray signalSig = QMetaObject::normalizedSignature(signal);
  QString missing;
  if (!sender || sender->metaObject()->indexOfSignal(signalSig.constData()) < 0)
    missing = senderName + QStringLiteral("::") + QString::fromLatin1(signalSig);
  else if (!receiver || receiver->metaObject()->indexOfSlot(slotSig.constData()) < 0)
    missing = QString::fromLatin1(slotSig);
  // Only the first missing end is noted. A sender that was not found gives an entry such as
  // "actionFileOpen::triggered()"; if the sender is fine but the receiver or its slot is not, the
  // entry is the bare slot signature.
  if (!missing.isEmpty()) {
    // The check keeps the entries unique: a missing slot shared by several senders is listed once.
    if (!m_AwaitedSlots.contains(missing)) m_AwaitedSlots.append(missing);
    return false;
  }
  // The prefixed signatures are held in locals because the connect call below takes raw pointers
  // into them.
  const QByteArray s = AsSignal(signalSig.constData());
  const QByteArray r = AsSlot(slotSig.constData());
  // The plain connect is not unique, unlike ConnectOnce: running the wiring a second time would
  // make an unannounced slot run twice for each trigger.
  const bool ok = announced ? ConnectSignal(sender, s.constData(), receiver, r.constData())
                            : static_cast<bool>(connect(sender, s.constData(), receiver, r.constData()));
  if (!ok) return false;
  // Reached only after a successful connect, so m_ActionWiring lists links that were really made.
  // The signatures are stored in normal form without the code digit.
  m_ActionWiring.append({senderName, signalSig, slotSig, announced});
  // Senders that are not actions, such as the project, the file finder or the panel buttons, are
  // recorded above but add no command.
  if (auto* action = qobject_cast<QAction*>(sender)) {
    const int id = CmdTable_GetIdByAction(action);
    // A negative id means that the action has no entry in the command table. The contains check
    // matters because several actions or repeated wiring may lead to the same id.
    if (id >= 0 && !m_servedCommands.contains(id)) m_servedCommands.append(id);
  }
  return true;
}

void CMainWindow::ConnectActionsAndSignals() {
  // The timers must exist before this runs, as their pointers are copied into the table. The save
  // and restore entries end in SaveWindowState and RestoreWindowState, so the layout is handled
  // when the timer fires and not inside the event that started it.
  const struct {
    QTimer* Timer;
    const char* Slot;
  } timers[] = {
      {m_TabBarUpdateTimer, "OnTabBarUpdateTimerTimeout()"},
      {m_OnlineUpdateTimer, "OnOnlinePeriodicUpdateTimerTimeout()"},
      {m_WindowStateRestoreTimer, "OnWindowStateRestoreTimeout()"},
      {m_WindowStateSaveTimer, "OnWindowStateSaveTimeout()"},
      {m_WindowShownTimer, "OnWindowShown()"},
      {m_TargetHaltedTimer, "OnTargetHaltedAndTOElapsed()"},
  };
  // These links bypass Wire: they are neither checked beforehand nor recorded in m_ActionWiring or
  // m_AwaitedSlots. The temporary made by AsSlot lives until the call returns.
  for (const auto& t : timers) ConnectSignal(t.Timer, SIGNAL(timeout()), this, AsSlot(t.Slot).constData());

  // Qt 6 has no desktop widget: the screen count changes when a screen comes or goes.
  connect(qApp, &QGuiApplication::screenAdded, this, &CMainWindow::OnScreenCountChanged);
  // Both screen signals lead to the same slot, so it runs for a screen that comes as well as for
  // one that goes.
  connect(qApp, &QGuiApplication::screenRemoved, this, &CMainWindow::OnScreenCountChanged);

  // Finds an action by object name among the main window's own children; actions that belong to a
  // child window are not searched. An unknown name gives null, which Wire notes as missing, and
  // the loops below carry on with the next name.
  auto action = [this](const char* name) {
    return findChild<QAction*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
  };
  for (const char* name : kRuleActions) {
    // Skips the six letters of "action": "actionFileOpen" becomes "OnActionFileOpenTriggered()".
    // An entry without that prefix would lose its first six letters and yield a wrong slot name.
    const QByteArray slot = QByteArray("OnAction") + (name + 6) + "Triggered()";
    Wire(action(name), QString::fromLatin1(name), "triggered()", this, slot.constData());
  }
  for (const char* name : kProjectActions) {
    // Skips the ten letters of "actionProj" and writes the word out in full: "actionProjSetSWO"
    // becomes "OnActionProjectSetSWOTriggered()".
    const QByteArray slot = QByteArray("OnActionProject") + (name + 10) + "Triggered()";
    Wire(action(name), QString::fromLatin1(name), "triggered()", this, slot.constData());
  }
  // Here the slot name is taken from the table as it stands, and the table also decides whether
  // the link is announced.
  for (const SPECIAL_WIRING& w : kSpecialActions)
    Wire(action(w.Sender), QString::fromLatin1(w.Sender), "triggered()", this, w.Slot, w.Announced);
  // A menu is not an action itself, so its menuAction() is wired. The name passed along is not
  // looked up; it only labels the record. The menu pointer is dereferenced, so the form has to be
  // set up before this method runs.
  Wire(ui.menuReset->menuAction(), QStringLiteral("menuReset"), "triggered()", this,
       "OnActionDebugResetTriggered()");
  // Qt's buttons emit pressed() when the button goes down, before clicked(). The button thus runs
  // the same slot as the menu entry and the three reset actions.
  Wire(m_ResetPanel.buttonReset, QStringLiteral("buttonReset"), "pressed()", this,
       "OnActionDebugResetTriggered()");
  Wire(ui.menuConnect->menuAction(), QStringLiteral("menuConnect"), "triggered()", this,
       "OnActionDebugStartTriggered()");
  Wire(m_ConnectPanel.buttonConnect, QStringLiteral("buttonConnect"), "pressed()", this,
       "OnActionDebugStartTriggered()");
  // The keys are the actions themselves, so no lookup by name is needed, and one slot serves them
  // all. The map must be filled before this loop: an action added afterwards is not wired here.
  // Each key is dereferenced for its name and must not be null.
  for (auto it = m_WindowActions.cbegin(); it != m_WindowActions.cend(); ++it)
    Wire(it.key(), it.key()->objectName(), "triggered()", this, "OnActionViewWindowTriggered()");

  // The objects for the table below are fetched first. Plain QObject pointers let a single table
  // mix the project, the file finder, windows and the application object.
  CProject* project = CProject::Instance();
  CFileFinder* finder = CFileFinder::Instance();
  QObject* source = CSourceWindow::GetInstance();
  QObject* disassembly = CDisassemblyWindow::GetInstance();
  QObject* profile = CCodeProfileWindow::GetInstance();
  QObject* callStack = CCallStackWindow::GetInstance();
  // Most rows end at the main window, but the two ResetExecCounters() rows link a code window
  // straight to the profile window, whose data is cleared without a detour through the main
  // window. The sender names are text for the records only; the lookup uses the pointer.
  const struct {
    QObject* Sender;
    const char* SenderName;
    const char* Signal;
    QObject* Receiver;
    const char* Slot;
  } others[] = {
      {project, "CProject", "ModifiedChanged(bool)", this, "OnProjectModifiedChanged(bool)"},
      {project, "CProject", "AboutToClose(QString)", this, "OnProjectAboutToClose(QString)"},
      {source, "CSourceWindow", "ResetExecCounters()", profile, "ClearDataWithNotification()"},
      {disassembly, "CDisassemblyWindow", "ResetExecCounters()", profile, "ClearDataWithNotification()"},
      {finder, "CFileFinder", "SrcFilePathResolved(QString,QString)", this,
       "OnSrcFileLocated(QString,QString)"},
      {finder, "CFileFinder", "SrcFileResStatsChanged()", this, "OnFilePathResolutionStatsChanged()"},
      {callStack, "CCallStackWindow", "CallStackChanged()", this, "OnCallStackChanged()"},
      {source, "CSourceWindow", "DocumentStateChanged(U32,bool)", this, "OnDocStateChanged(U32,bool)"},
      {source, "CSourceWindow", "DocumentSaved(QString)", this, "OnDocSaved(QString)"},
      {qApp, "QCoreApplication", "aboutToQuit()", this, "OnAppAboutToQuit()"},
  };
  // Each row passes the same checks as an action, so a renamed signal or slot ends up in
  // m_AwaitedSlots instead of stopping the pass.
  for (const auto& o : others)
    Wire(o.Sender, QString::fromLatin1(o.SenderName), o.Signal, o.Receiver, o.Slot);
  CCallGraphWindow* callGraph = CCallGraphWindow::GetInstance();
  // These actions belong to the form of the call graph window, where the lookup among the main
  // window's direct children would not search. The window is also the receiver, so the slots must
  // be declared there and not in the main window.
  const char* const callGraphActions[][2] = {
      {"actionCallGraphShowCallSite", "OnActionShowCallSiteTriggered()"},
      {"actionCallGraphShowImpl", "OnActionShowImplementationTriggered()"},
      {"actionCallGraphGroupCallees", "OnActionGroupCalleesTriggered()"},
      {"actionCallGraphShowMaxPath", "OnActionShowStackUsagePathTriggered()"},
      {"actionCallGraphGroupByRootFuncs", "OnActionViewModeTriggered()"},
  };
  // GetFormAction supplies the sender. If it gives null, Wire notes the name as missing and the
  // loop goes on.
  for (const auto& a : callGraphActions)
    Wire(callGraph->GetFormAction(a[0]), QString::fromLatin1(a[0]), "triggered()", callGraph, a[1]);

  AddConsoleListeners();

  // Queued: the question about a lost connection never opens inside the event dispatch that reported it.
  connect(this, &CMainWindow::DeviceConnectionLostSignalled, this,
          &CMainWindow::OnDeviceConnectionLostSignalled, Qt::QueuedConnection);
}

// Registers the main window and the debug windows with the command console, in the order of the
// list. Of the four kinds fetched by index, only the window with index 0 is registered here, so
// this call does not cover further windows of those kinds.
void CMainWindow::AddConsoleListeners() {
  CCommandConsole* console = CCommandConsole::GetInstance();
  const QList<QObject*> listeners = {
      this,
      CBreakpointWindow::GetInstance(),
      CTerminalWindow::GetInstance(),
      CCallStackWindow::GetInstance(),
      GetRegisterWindow(0),
      GetMemoryWindow(0),
      GetWatchWindow(0),
      GetSmartViewWindow(0),
      CDisassemblyWindow::GetInstance(),
      CGlobalsWindow::GetInstance(),
      CLocalsWindow::GetInstance(),
      CInstTraceWindow::GetInstance(),
      CCallGraphWindow::GetInstance(),
      CSourceWindow::GetInstance(),
      CSourceFilesWindow::GetInstance(),
      CFindResultsWindow::GetInstance(),
      CCodeProfileWindow::GetInstance(),
      CDataSamplingWindow::GetInstance(),
      CPowerSamplingWindow::GetInstance(),
      CRTOSWindow::GetInstance(),
  };
  // Entries are passed on without a null check or a check for duplicates, so each object should
  // stand in the list once.
  for (QObject* window : listeners) console->AddCommandListener(window);
}

// ---- windows
// ------------------------------------------------------------------------------------------------

void CMainWindow::ConnectWindow(CWindow* window, bool startup) {
  // A window may be passed here more than once: the links below are unique, so a repeated call
  // adds only what was not there before, such as the dock's signals after the window has been
  // docked.
  if (!window) return;
  CMainWindow* m = this;
  CProject* project = CProject::Instance();
  // From here on, signals of the main window and the project go out to the window, apart from the
  // few lines that lead back to the main window. A window class that wants to react only has to
  // provide the slot behaviour; nothing has to be wired per class.
  ConnectOnce(m, "SysVarEdited(int,I64)", window, "OnSysVarChanged(int,I64)");
  ConnectOnce(project, "AboutToOpen(QString)", window, "OnProjectFileAboutToOpen(QString)");
  ConnectOnce(project, "Opened(QString)", window, "OnProjectFileOpened(QString)");
  ConnectOnce(project, "Closed(QString)", window, "OnProjectFileClosed(QString)");
  ConnectOnce(m, "PluginLoaded(QString,PLUGIN_TYPES)", window, "OnPluginLoaded(QString,PLUGIN_TYPES)");
  ConnectOnce(m, "PluginUnloaded(QString,PLUGIN_TYPES)", window, "OnPluginUnloaded(QString,PLUGIN_TYPES)");
  ConnectOnce(m, "PluginReconfigured(QString,PLUGIN_TYPES)", window,
              "OnPluginReconfigured(QString,PLUGIN_TYPES)");
  ConnectOnce(m, "DebugSnapshotLoaded()", window, "OnDebugSnapshotLoaded()");
  ConnectOnce(m, "InstCacheUpdated()", window, "OnInstCacheUpdated()");
  ConnectOnce(m, "StartupComplete(U64)", window, "OnStartupComplete(U64)");
  ConnectOnce(m, "RunToSymbolDone(U64)", window, "OnRunToSymbolDone(U64)");
  ConnectOnce(window, "StatusTextChanged()", m, "OnWindowStatusTextChanged()");
  // Qt lets a slot take fewer arguments than the signal sends, so the bool is dropped here. The
  // dock location and size links below use the same rule.
  ConnectOnce(window, "FloatingStateChanged(bool)", m, "OnWindowFloatingStateChanged()");
  ConnectOnce(window, "FileExported(QString)", m, "OnFileExported(QString)");
  // ShowWindow and CloseWindow emit these two signals only when a dock really changes between
  // hidden and shown. Each connected window hears of them, including the one that was opened or
  // closed, so a slot has to compare the pointer if it cares about itself.
  ConnectOnce(m, "WindowOpened(CWindow*)", window, "OnWindowOpened(CWindow*)");
  ConnectOnce(m, "WindowClosed(CWindow*)", window, "OnWindowClosed(CWindow*)");
  ConnectOnce(m, "InitComplete()", window, "OnGuiInitComplete()");
  // The dock is looked up now, so the window should already sit in it. Without a dock these three
  // links are left out, and a later call is needed to add them.
  if (CDockWindow* dock = Util_GetDockOfWidget(window)) {
    ForwardOnce(dock, "visibilityChanged(bool)", window, "VisibilityChanged(bool)");
    // Together with the link made above this forms a chain: when the dock is torn off it emits
    // topLevelChanged(true), the window then emits FloatingStateChanged(true), and the main
    // window's OnWindowFloatingStateChanged() runs.
    ForwardOnce(dock, "topLevelChanged(bool)", window, "FloatingStateChanged(bool)");
    ConnectOnce(dock, "dockLocationChanged(Qt::DockWidgetArea)", m, "OnDockLocationChanged()");
  }
  ConnectOnce(window, "SizeChanged(int,int)", m, "OnSizeChanged()");
  ConnectOnce(m, "ProgramFileOpened(QString)", window, "OnProgramFileOpened(QString)");
  ConnectOnce(m, "ProgramFileDownloaded(QString)", window, "OnProgramFileDownloaded(QString)");
  ConnectOnce(m, "ProgramFileAboutToDownload(QString)", window, "OnProgramFileAboutToDownload(QString)");
  // The window should be in GetWindowList() by the time it is wired, because the links to itself
  // are made only if the loop there meets it.
  ConnectSelectionSignals(window, startup);
}

// Makes the selection signals run between this window and the listed ones. During start-up only
// the outgoing half is made, since each other window adds its own half in its turn: with windows
// A, B and C that gives 9 pairs of 8 signals, 72 links. For a window added later both halves are
// made at once.
void CMainWindow::ConnectSelectionSignals(CWindow* window, bool startup) {
  if (!window) return;
  for (CWindow* other : GetWindowList()) {
    // The loop does not skip the window itself, so it receives its own selections too. A slot that
    // emitted the same signal again without a condition would therefore call itself without end.
    for (const auto& s : kSelectionSignals) ConnectOnce(window, s[0], other, s[1]);
    // Passing true for a window added after start-up would leave it deaf: the older windows would
    // hear its selections, but it would not hear theirs.
    if (startup || other == window) continue;
    // The incoming half. A fourth window D joining A, B and C gets 4 outgoing pairs, one of them
    // to itself, and 3 incoming ones: 56 links.
    for (const auto& s : kSelectionSignals) ConnectOnce(other, s[0], window, s[1]);
  }
}

// ---- first-show log lines
// -------------------------------------------------------------------------------------

QString MainWindow_CliParametersLine(const QStringList& args, bool logFile, bool debug) {
  // Empty text means that nothing is to be logged. That is the case without arguments, and also
  // when there is neither a log file nor debug output to receive the line.
  if (args.isEmpty() || !(logFile || debug)) return QString();
  QString line = QStringLiteral("CLI Parameters:");
  // Arguments are joined with single spaces and without quotes: "a.txt" and "-v" give "CLI
  // Parameters: a.txt -v". An argument that contains a space cannot be told from two, so the line
  // is for reading and not for parsing.
  for (const QString& arg : args) line += QLatin1Char(' ') + arg;
  return line;
}

// Writes the title line in any case and the command-line line only if the helper above returns
// text.
void CMainWindow::LogStartupInfo() {
  Log_Info(App_GetTitle(true, true, true));
  // The log flags of the command-line line: information to the log file and standard output.
  constexpr MSG_FLAGS kCliParamsFlags = 0x819;
  // Whether a log file is in use is told by the path pointer alone: null means none.
  const QString line =
      MainWindow_CliParametersLine(App_GetArguments(), App_GetLogFilePath() != nullptr, CmdLineParams.Debug);
  // The UTF-8 bytes belong to a temporary, so the pointer is valid only while Log_Write runs.
  if (!line.isEmpty()) Log_Write(line.toUtf8().constData(), kCliParamsFlags);
}

// Does nothing before the console window exists. The check asks Exists() and so does not have to
// fetch the window.
void CMainWindow::LogProbeSoftwarePath() {
  if (!CConsoleWindow::Exists()) return;
  const char* lib = CDevice::GetInstance()->GetQuorixLibPath();
  // A null path is turned into empty text, so the line is still written and simply ends after the
  // colon.
  Log_Info(QStringLiteral("Quorix software found at: ") + QString::fromUtf8(lib ? lib : ""));
}
