#include "app/wiring.h"

#include "app/mainwindow/main_window_snapshot.h"
#include "project/snapshot_data.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLineEdit>
#include <QVariant>
#include <algorithm>
#include <cstring>

#include "app/build_stamp.h"
#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_script_stop.h"
#include "ui/dialogs/project_wizard.h"
#include "ui/dialogs/settings/about_dialog.h"
#include "ui/dialogs/settings/target_exception_dialog.h"

#include "commands/command_call_text.h"
#include "commands/command_execution.h"
#include "core/call_stack.h"
#include "core/code_profile.h"
#include "core/core.h"
#include "core/core_device_step.h"
#include "core/core_plugin_host.h"
#include "core/data_cache_hooks.h"
#include "core/inst_cache.h"
#include "core/semihost_host.h"
#include "core/trace_call_levels.h"
#include "core/trace_store.h"
#include "core/trace_timing.h"
#include "debuginfo/data_file_elf.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/src_docs.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "debuginfo/type_desc.h"
#include "expr/expr_hooks.h"
#include "expr/expr_services.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/app.h"
#include "foundation/data_file.h"
#include "foundation/file.h"
#include "foundation/file_finder.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/session_stream.h"
#include "plugins/javascript_kinds.h"
#include "plugins/javascript_manager.h"
#include "plugins/os_plugin.h"
#include "plugins/rtos_host.h"
#include "project/project.h"
#include "project/session_file.h"
#include "project/snapshot_file.h"
#include "project/sys_var.h"
#include "script/script_const.h"
#include "script/script_host.h"
#include "script/zapi.h"
#include "target/breakpoint.h"
#include "target/device_data_manager.h"
#include "target/device_session.h"
#include "target/device_step.h"
#include "ui/dialogs/warnings_dialog.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/input_tracker.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/quick_find_widget.h"
#include "ui/widgets/src_tokenizer.h"
#include "ui/widgets/status_bar.h"
#include "ui/widgets/tooltip.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/watchpoint.h"
#include "ui/windows/console/terminal_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/plugins/rtos_window.h"
#include "ui/windows/profile/code_profile_data_model.h"
#include "ui/windows/profile/code_profile_window.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/registers/registers_data_model.h"
#include "ui/windows/source/find_replace_dialog.h"
#include "ui/windows/source/find_results_window.h"
#include "ui/windows/source/side_bar.h"
#include "ui/windows/source/source_files_window.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/timeline/plot/timeline_painter.h"
#include "ui/windows/timeline/timeline_window.h"
#include "ui/windows/trace/inst_trace_window.h"

namespace {

// ---- the installed tables -------------------------------------------------------------------------------

// A command run for the foundation (the edits of system variables and preferences), with up to eight
// arguments as the command table takes them.
I32 ExecuteCommand(I32 id, const QVariantList& args) {
  QVariant a[8];
  for (qsizetype i = 0; i < args.size() && i < 8; ++i) a[i] = args[i];
  return static_cast<I32>(CmdTable_ExecuteCommand(id, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]));
}

// The folder of the project script that the script host loaded last.
QString ProjectScriptDir() {
  const QString path = Script_GetScriptPath();
  return path.isEmpty() ? QString() : Util_DirOfPath(path);
}

const APP_HOOKS kAppHooks = {
    &SysVar_GetIntValue, &SysVar_GetName, &SysVar_GetValueName, &ExecuteCommand, &ProjectScriptDir,
};

const SCRIPT_HOST_HOOKS kScriptHostHooks = {
    &SysVar_GetName,
    [](I32 id) { return QString::fromLatin1(THEME_COLOR_ROLES[id].Key); },  // ids checked by the host
    [](I32 id) { return QString::fromLatin1(FONT_ROLES[id].Key); },
    &IsAppClosing,  // the main window's quitting
    [] { return CProject::Instance()->ReportScriptErrorOnce(); },
    &MainWindow_ScriptRunning,
    &MainWindow_ScriptEnded,
};

const CMD_TEXT_HOOKS kCmdTextHooks = {
    [](const QString& text) -> const char* {
      const SCRIPT_CONST* c = ScriptConst_At(ScriptConst_IndexOf(text));
      return c ? c->Name : nullptr;
    },
    &Util_TextToSpeed,
};

// The script entry points read and edit the system variables of the project layer; the start-up mark and
// the breakpoint window's job state come with the main and breakpoint windows.
const ZAPI_HOOKS kScriptApiHooks = {
    // debug session control: the start-up mark
    [] { return CMainWindow::IsSessionStartupComplete(); },
    // the breakpoint window: posted breakpoint jobs not yet completed
    [] { return CBreakpointWindow::Exists() && CBreakpointWindow::GetInstance()->IsUpdating(); },
    [](I32 id) -> I32 {
      const SYS_VAR_INFO* info = SysVar_GetInfo(id);
      if (!info || !info->Type) return 0;
      if (SysVar_IsStringType(info)) return 2;
      return qstrcmp(info->Type->Name, "unsigned long long") == 0 ? 1 : 0;
    },
    [](I32 id, const char* text) { SysVar_ParseValue(SysVar_GetInfo(id), text, false); },
    [](I32 id, I64 value) { SysVar_SetValue(SysVar_GetInfo(id), value); },
    [](I32 id, I64 value) { return SysVar_FormatValue(SysVar_GetInfo(id), value); },
    // debug session control: a failed program download ends the start-up's wait with -1
    [] { return CMainWindow::HasSessionDownloadFailed(); },
    // debug session control: the start-up's and the halt's delayed reactions
    [] {
      if (CMainWindow::Exists()) CMainWindow::GetInstance()->RunPendingHaltReactions();
    },
};

const EXPR_SERVICE_HOOKS kExprServiceHooks = {
    &ScriptConst_IndexOf,
    [](int index, I64* value) {
      const SCRIPT_CONST* c = ScriptConst_At(index);
      if (c) *value = c->Value;
      return c != nullptr;
    },
    // The system's tooltip needs the widget application; without one (command-line tools, core tests)
    // nothing is shown and the plain length limit applies.
    [](const QString& title, const QStringList& labels, const QStringList& values) {
      if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
      CToolTip* tip = CToolTip::GetInstance();
      tip->Clear();
      tip->SetTitle(title);
      tip->SetTable(labels, values);
    },
    [](const QString& text) {
      if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return text.size() < kExprDefaultToolTipRoom;
      return CToolTip::GetInstance()->FitsOnScreen(QCursor::pos(), text);
    },
};

// The breakpoint record evaluates its condition as an expression in the current frame; the value counts
// in full (a condition true only in its upper 32 bits is still true).
int EvaluateBreakpointCondition(const QString& condition, U64* value, QString* error) {
  CExpression x(condition);
  if (x.GetStatus() != 0) return BP_CONDITION_NO_PARSE;
  if (x.Evaluate(CSrcLoc()) < 0) {
    *error = x.GetErrorText();
    return BP_CONDITION_FAILED;
  }
  const CSymbol& result = x.GetResultSymbol();
  if (!result.IsValid()) return BP_CONDITION_NO_VALUE;
  bool ok = false;
  const U64 v = result.GetUIntValue(&ok, true);
  if (!ok) return BP_CONDITION_NO_VALUE;
  *value = v;
  return BP_CONDITION_VALUE;
}

const BP_RECORD_HOOKS kBreakpointHooks = {
    &ScriptConst_GetValue,
    [] {
      const CORE_STATIC_INFO& info = Core::GetStaticInfo();
      return info.AddrSize ? info.AddrSize : info.PointerSize;
    },
    &EvaluateBreakpointCondition,
    &CRTOSWindow::GetTasks,
    // Palette colours need the widget application; without one the description has no colours.
    [](U32* value, U32* text, U32* keyword) {
      if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
      *value = Util_GetTextTokenColor(3).darker(115).rgb() & 0xFFFFFF;
      *text = Util_GetTextColor(true).rgb() & 0xFFFFFF;
      *keyword = Util_ShiftColor(Util_GetTextColor(true), 110).rgb() & 0xFFFFFF;
    },
};

const FILE_FINDER_HOOKS kFileFinderHooks = {
    [] { return CProject::Instance()->GetFilePath(); },
    [](const QString& path) { return ELFW_GetSrcFileNo(path); },
    [](U32 fileNo) { return ELFW_GetSrcFilePath(fileNo); },
};

const SESSION_STREAM_HOOKS kSessionStreamHooks = {
    &SessionFile_Write,
    &SessionFile_Read,
    &SessionFile_ExpectTag,
    &SessionFile_ReportProgress,
};

// The snapshot entries, as the main window provides them.
SNAPSHOT_CALLBACKS SnapshotCallbacks() {
  SNAPSHOT_CALLBACKS callbacks = {};
  MainWindow_FillSnapshotCallbacks(&callbacks);
  return callbacks;
}

ELFW_SERVICE_HOOKS StoreServices() {
  ELFW_SERVICE_HOOKS hooks = {};
  Core::FillStoreHooks(&hooks);
  hooks.GetCurrentFramePC = &CallStack_GetCurrentFramePC;
  hooks.EvalRegDataLocations = &CallStack_EvalRegDataLocations;
  // The register model is a widget-side model: a program without widgets keeps the numbered names.
  hooks.GetRegisterNames = [](U32 key) {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? CRegisterWindow::GetRegisterNames(key)
               : QStringList();
  };
  return hooks;
}

DEVICE_STEP_HOOKS DeviceStepHooks() {
  DEVICE_STEP_HOOKS hooks = {};
  Core::FillDeviceStepHooks(&hooks);
  return hooks;
}

DEVICE_SESSION_HOOKS DeviceHooks() {
  DEVICE_SESSION_HOOKS hooks = {};
  Core::FillDeviceHooks(&hooks);
  hooks.GetDataManagerListener = [] {
    return static_cast<CDeviceEventListener*>(CDeviceDataManager::GetInstance());
  };
  hooks.RemoveListenerRequests = [](CDeviceEventListener* l) {
    CDeviceDataManager::GetInstance()->DropRequestsOf(l);
  };
  // debug session control: the main window hears the completions meant for it alone
  hooks.GetMainWindowListener = []() -> CDeviceEventListener* {
    return CMainWindow::Exists() ? CMainWindow::GetInstance() : nullptr;
  };
  hooks.IsStartupHaltAddress = &CMainWindow::IsStartupHaltAddress;
  return hooks;
}

DATA_MANAGER_CACHE_HOOKS DataCacheHooks() {
  DATA_MANAGER_CACHE_HOOKS hooks = {};
  Core::FillDataManagerHooks(&hooks);
  // The memory zone a running target is read through.
  hooks.GetMemZoneRunning = [] { return SysVar_GetText(SysVar_GetInfo(VAR_MEM_ZONE_RUNNING)).toUtf8(); };
  // An activated RTOS task's saved registers stand in for the CPU's.
  hooks.ReadTaskContextReg = &CRTOSWindow::ReadTaskContextReg;
  return hooks;
}

// The project reaches the windows only once the main window exists, and shows its box only in a program
// with widgets.
const PROJECT_HOOKS kProjectHooks = {
    [] {
      if (!CMainWindow::Exists()) return;
      for (CWindow* w : CMainWindow::GetInstance()->GetWindowList())
        if (w) w->Init();
    },
    [] {
      if (!CMainWindow::Exists()) return;
      for (CWindow* w : CMainWindow::GetInstance()->GetWindowList())
        if (w) w->Clear();
    },
    [](const QString& text) {
      if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
      CMessageBox::ShowMessage(QStringLiteral("Project Warning"), text, 0,
                               QStringLiteral("document--exclamation.png"), QDialogButtonBox::Ok);
    },
    &SrcTokenizer_BlankComments,
    &CRegisterWindow::GetCpuRegisterFilePath,
    &CRegisterWindow::HasCpuRegisters,
    [](int type) { return CJavaScriptManager::Instance()->IsTypeLoaded(type); },
    &OSPlugin_GetLoadedName,
    // Only a program with widgets shows the dialog; without one the findings are logged and the load goes on.
    [](const QStringList& texts, U32* clicked) {
      if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        *clicked = 0;
        return 1;
      }
      return WarningsDialog_ShowLoadDiagnostics(texts, clicked);
    },
};

// The dialogs reach the register windows above them: the wizard's register description files and the
// snapshot's register selection, a fresh copy of the register model.
const WIZARD_REGISTER_FILE_HOOKS kWizardRegisterFileHooks = {
    &CRegisterWindow::GetCpuRegisterFilePath,
    &CRegisterWindow::GetRegisterFileDisplayName,
};

bool ResolveRegister(const QString& name, ELF_SYM_LOC* location) {
  *location = CRegisterWindow::ResolveRegisterSymbol(name);
  return location->count > 0;
}

// ---- the steps, bottom layer first ----------------------------------------------------------------------

// The desktop's file manager selects files through the freedesktop interface on the session bus.
bool ShellShowItems(const QStringList& urls) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << urls << QString();
  return bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

bool ShellOpenUrl(const QString& url) { return QDesktopServices::openUrl(QUrl(url)); }

const APP_SHELL_HOOKS kShellHooks = {&ShellShowItems, &ShellOpenUrl};

// The foundation's seams, answered by the system variables and the session file of the project layer,
// the symbol store and the ELF module of debuginfo, and the file finder's own path expansion.
void InstallFoundation() {
  App_SetHooks(&kAppHooks);
  App_SetShellHooks(&kShellHooks);
  CFileFinder::SetHooks(&kFileFinderHooks);
  Util_SetPathExpander(&CFileFinder::ExpandPath);
  DataFile_SetElfReader(&DataFile_ElfReader);
  // The log says an error once per file: an open's serial tells files apart where the next file's record
  // takes the closed one's address.
  Log_SetElfCurrentFileGetter([]() -> const void* {
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(ELF_GetCurrentOpenSerial()));
  });
  SessionStream_SetHooks(&kSessionStreamHooks);
}

// The symbol store: its own line table, function and scope modules, and the core support layer's
// services and instruction sizes.
void InstallDebugInfo() {
  ELFW_InstallStoreParts();
  static const ELFW_SERVICE_HOOKS services = StoreServices();
  ELFW_SetServiceHooks(&services);
  ELFW_SetInstSizeQuery(&Core::GetDecodedInstSize);
}

// The probe thread: the core support layer's register access and description; the device data manager:
// the core support layer's caches. The data manager is created here so that it is the first listener.
void InstallTarget() {
  static const DEVICE_SESSION_HOOKS hooks = DeviceHooks();
  Device_SetSessionHooks(&hooks);
  static const DATA_MANAGER_CACHE_HOOKS cacheHooks = DataCacheHooks();
  DataManager_SetCacheHooks(&cacheHooks);
  CDeviceDataManager::GetInstance();
  static const DEVICE_STEP_HOOKS stepHooks = DeviceStepHooks();
  Device_SetStepHooks(&stepHooks);
}

// The type descriptor splits declarations with the expression tokenizer.
// Symbol expressions of source-location texts are evaluated by the expression layer.
void InstallExpr() {
  Expr_InstallHooks();
  ELFW_SetSrcLocExprEvaluator(&Expr_EvaluateSymbolHandle);
  Expr_SetServiceHooks(&kExprServiceHooks);
  Breakpoint_SetHooks(&kBreakpointHooks);
}

// The project-script host: the system-variable names, its event-handler table and the log's OnError
// handler; call texts name the script's constants.
void InstallScript() {
  Script_Install(&kScriptHostHooks);
  CmdTable_SetTextHooks(&kCmdTextHooks);
  ZAPI_SetHooks(&kScriptApiHooks);
}

// The core support layer: the trace store reports through the application log, as the GUI source.
void InstallCore() {
  ITrace_SetLogCallback([](const char* text, int kind) {
    const QString line = QString::fromUtf8(text);
    kind == 0 ? Log_Error(line) : kind == 1 ? Log_Warning(line) : Log_Info(line);
  });
}

// Plug-in scripts: the core layer's disassembly hooks ask the loaded disassembly scripts.
void InstallPlugins() {
  CorePlugin_SetDasmScriptHooks(JS_GetDasmScriptHooks(), &JS_AnyDasmScripts);
  // The RTOS plug-ins fill the RTOS window; its register lists name the registers as the register window
  // does.
  RTOSHost_SetAccessor(
      []() -> IRTOSHost* { return CRTOSWindow::Exists() ? CRTOSWindow::GetInstance() : nullptr; });
  CRTOSWindow::SetRegisterNameSource([](U32 index) {
    const QStringList names = CRegisterWindow::GetRegisterNames(index);
    return names.value(0);
  });
}

// The project document: the main window's windows, the message box, the source tokenizer and the register
// window's CPU register files; the debug snapshot's entries.
void InstallProject() {
  Project_SetHooks(&kProjectHooks);
  static const SNAPSHOT_CALLBACKS callbacks = SnapshotCallbacks();
  SessionFile_SetCallbacks(&callbacks);
  SessionFile_SetProgramVersion(App_GetVersionNumber());
  MainWindow_InstallSnapshotDataHooks();
}

// The widget kit: the status bar shows the progress of the file readers; a failed large allocation is
// shown in a box; the input tracker watches every event of a program with widgets (made without one, it
// would never see an event). The main window announces refreshes of the instruction cache.
// The timeline: its time base for the trace store's conversions, its context-switch addresses for the
// call-level analysis, and what its reset and panes reach above its layer.
void InstallTimeline() {
  static const ITRACE_TIMELINE_HOOKS timeBase = {
      [] {
        if (!CTimelineWindow::Exists()) return I64(0);
        CTimelineWindow* timeline = CTimelineWindow::GetInstance();
        return std::max(timeline->GetPaneSpan(TIMELINE_PANE_DATA),
                        timeline->GetPaneSpan(TIMELINE_PANE_POWER));
      },
      [] { return CTimelineWindow::Exists() ? CTimelineWindow::GetInstance()->GetRunningTimeMs() : U64(0); },
  };
  ITrace_SetTimelineHooks(&timeBase);
  ITrace_SetSplitAddrCallback([](ITraceSplitAddrs* addrs) { Timeline_GetContextSwitchInfo(addrs); });
  static const TIMELINE_WINDOW_HOOKS windowHooks = {
      // Asked of an existing main window only: the accessor would make one.
      [] {
        if (CMainWindow::Exists()) CMainWindow::GetInstance()->DiscardTraceData();
      },
      [] { CCodeProfileDataModel::ResetCounters(); },
      [] {
        CODE_PROFILE_LIVE_STATE& s = CCodeProfileWindow::LiveState();
        s.RunWatch.invalidate();
        s.LastTotalCount = 0;
        s.LastStatsTotal = 0;
        s.LastDataFetchCount = 0;
      },
      [] { return CInstTraceWindow::Exists() && CInstTraceWindow::GetInstance()->IsUpdating(); },
      [] {
        return CMainWindow::Exists() ? CMainWindow::GetInstance()->GetContextSwitchSymbols() : QStringList();
      },
  };
  Timeline_SetWindowHooks(&windowHooks);
}

void InstallUi() {
  InstallTimeline();
  DataFile_SetProgressSink(StatusBar_GetDataFileProgress());
  Util_SetAllocFailureNotice(&MessageBox_ShowAllocFailure);
  CorePlugin_SetAskForFileHook(&MainWindow_AskForCorePluginFile);
  ProjectWizard_SetInitCorePluginHook(
      [](U32 coreId, int ask) { CMainWindow::GetInstance()->InitCoreSupportPlugin(coreId, ask); });
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) CInput::GetInstance();
  InstCache_SetUpdatedSink([] { emit CMainWindowSnapshot::GetInstance()->InstCacheUpdated(); });
  // What the target program prints through semihosting is terminal output like KVX and SWO.
  SemihostHost_SetTextSink(
      [](const char* text) { CTerminalWindow::GetInstance()->AddText(QString::fromUtf8(text)); });
  ProjectWizard_SetRegisterFileHooks(&kWizardRegisterFileHooks);
  TargetExceptionDialog_SetRegisterFactory(&MainWindow_CreateExceptionRegisters);
  AboutDialog_SetBuildStamp(App_GetBuildStamp());
  // Register names in expressions and in coloured disassembly lines resolve through the register windows.
  Expr_SetRegisterResolver(&ResolveRegister);
  SrcTokenizer_SetRegisterResolver(&ResolveRegister);
  // A symbol selected in a watch, local-data or global-data window names its node by item id.
  CBreakpointWindow::SetSymbolByIdLookup([](U64 id) {
    return CMainWindow::Exists() ? CMainWindow::GetInstance()->FindSymbolById(id) : nullptr;
  });
  // The program's source files are the source files window's list; their rows' tooltips are the system's.
  CFileFinder::SetSourceDocLookup([](U32 fileNo) {
    return CSourceFilesWindow::Exists()
               ? CSourceFilesWindow::GetInstance()->GetDataModel()->FindFile(fileNo).Path
               : QString();
  });
  // Locations read and load documents through the source window's table.
  static const SRC_DOC_HOOKS docHooks = {
      [](const QString& path) -> const CSrcFile* {
        if (!CSourceWindow::Exists()) return nullptr;
        const CSrcFile& doc = CSourceWindow::GetInstance()->GetFile(path);
        return doc.Path.isEmpty() ? nullptr : &doc;
      },
      [](const QString& path) { CSourceWindow::GetInstance()->Open(path, DOC_OPEN_MODE_HIDDEN); },
  };
  SrcDocs_SetHooks(&docHooks);
  // The source window's marks and gutter clicks ask the breakpoint window, which sits above it.
  static const SOURCE_WINDOW_BP_HOOKS bpHooks = {
      [](const CSrcLoc& loc) {
        return static_cast<int>(CBreakpointWindow::GetInstance()->GetBreakpointAtSrcLoc(loc).State);
      },
      [](const CSrcLoc& loc) {
        return CBreakpointWindow::GetInstance()->GetAddrBreakpointAtSrcLine(loc).State != BP_STATE_OFF;
      },
      [](U64 address, bool* bySrcLine) {
        const CBreakpoint bp = CBreakpointWindow::GetInstance()->GetAddressBreakpoint(address);
        *bySrcLine = bp.Derived != 0;
        return static_cast<int>(bp.State);
      },
      [](const CSrcLoc& loc) { return CBreakpointWindow::GetInstance()->GetTracepointAtSrcLoc(loc); },
      [](U64 address) { return CBreakpointWindow::GetInstance()->GetTracepointAtAddr(address); },
      [](const CSrcLoc& from, int delta) {
        CBreakpointWindow::GetInstance()->ShiftSrcBreakpoints(from, delta);
      },
      [](const QString& symbol) {
        const CWatchpoint wp =
            CWatchpoint::FromSymbolExpr(symbol, BP_STATE_ON, AT_WRITE_ONLY, AW_ANY, 0, ~0ull);
        if (wp.IsEmpty() || wp.Addr == ~0ull) return -1;
        // The watch covers the symbol's own width when an access of that size exists.
        CExpression expr;
        const U64 size =
            expr.Parse(symbol) == 0 && expr.Evaluate(CSrcLoc()) >= 0 ? expr.GetResultSymbol().GetSize() : 0;
        return size == 1   ? static_cast<int>(AW_BYTE)
               : size == 2 ? static_cast<int>(AW_HALF_WORD)
               : size == 4 ? static_cast<int>(AW_WORD)
                           : static_cast<int>(AW_ANY);
      },
  };
  SourceWindow_SetBreakpointHooks(&bpHooks);
  // The disassembly window's gutter is the source view's side bar; its marks ask the breakpoint window.
  static const DASM_WINDOW_HOOKS dasmHooks = {
      [](QWidget* parent, CWindow*) -> QWidget* { return new CSideBar(parent); },
      [](QWidget* bar, int rowHeight, bool active) {
        auto* side = static_cast<CSideBar*>(bar);
        side->m_rowHeight = rowHeight;
        side->m_active = active;
        side->LoadIcons();
        side->UpdateIconSizes(rowHeight - 5);
        side->update();
      },
      [](QWidget* bar, const QList<int>& rows, const QList<int>& icons, const QList<int>& markers) {
        static_cast<CSideBar*>(bar)->SetRowIcons(rows, icons, markers);
      },
      [](QWidget* bar, const QList<int>& rows, const QList<U64>& starts, const QList<U64>& ends) {
        static_cast<CSideBar*>(bar)->SetRowAddresses(rows, starts, ends);
      },
      [](QWidget* bar) { static_cast<CSideBar*>(bar)->Clear(); },
      // Without a breakpoint window there are no breakpoints; the gutter does not bring one into being.
      [](U64 address, bool* bySrcLine) {
        if (!CBreakpointWindow::Exists()) return 0;
        const CBreakpoint bp = CBreakpointWindow::GetInstance()->GetAddressBreakpoint(address);
        *bySrcLine = bp.Derived != 0;
        return static_cast<int>(bp.State);
      },
      [](U64 address) {
        TP none;
        std::memset(&none, 0, sizeof none);
        return CBreakpointWindow::Exists() ? CBreakpointWindow::GetInstance()->GetTracepointAtAddr(address)
                                           : none;
      },
      [] {
        if (CSourceWindow::Exists()) CSourceWindow::GetInstance()->SetActive(false);
      },
      [](QWidget* bar, bool visible) {
        auto* side = static_cast<CSideBar*>(bar);
        side->SetCountFont(Util_GetCurrentFont(FONT_EXEC_CNT_ASM));
        side->SetExecCountsVisible(visible);
      },
  };
  DasmWindow_SetHooks(&dasmHooks);
  // The counter store asks the code profile window's model which instructions its filters leave out.
  static const CODE_PROFILE_HOOKS profileHooks = {&CCodeProfileDataModel::IsInstExcludedFromCoverage,
                                                  &CCodeProfileDataModel::IsInstExcludedFromLoad};
  CodeProfile_SetHooks(&profileHooks);
  SourceWindow_SetCodeProfileHook([](QObject* window, const QList<ELFW_ADDR_RANGE>& ranges) {
    // The main window makes the profile window in its dock; a source window opened before that waits.
    if (!CCodeProfileWindow::Exists()) return;
    CCodeProfileWindow* profile = CCodeProfileWindow::GetInstance();
    profile->GetDataModel()->SetSourceWindowRanges(window, ranges);
    profile->Repaint();
  });
  CTimelinePainter::SetBreakpointIconHook([](U64 address) {
    return CBreakpointWindow::Exists() ? CBreakpointWindow::GetInstance()->GetBreakpointIcon(address, false)
                                       : QVariant();
  });
  // The quick-find popup reads and selects text in the source view and leaves an accepted search with the
  // find-in-files dialog.
  static const QUICK_FIND_HOOKS quickFindHooks = {
      [](bool includeInlineAsm) {
        if (!CSourceWindow::Exists()) return QStringList();
        CSourceWindow* source = CSourceWindow::GetInstance();
        const QString path = source->GetActiveFile().Path;
        return path.isEmpty() ? QStringList() : source->GetDocTextLines(path, includeInlineAsm);
      },
      [] { return CSourceWindow::Exists() ? CSourceWindow::GetInstance()->GetActiveFileNo() : U32(0); },
      [](U32 fileNo, QPoint pos, int length) {
        // Without an open document there is no cursor to put back.
        if (!CSourceWindow::Exists() || CSourceWindow::GetInstance()->GetFile(fileNo).Path.isEmpty()) return;
        CSourceWindow::GetInstance()->SelectTextIn(fileNo, pos, length);
      },
      [](const QString& text) {
        CFindReplaceDialog* dialog = CFindReplaceDialog::GetInstance();
        dialog->m_findText = text;
        dialog->ApplySettingsToControls();
        dialog->GetFindWhatBox()->lineEdit()->selectAll();
        dialog->GetFindWhatBox()->setFocus();
        dialog->GetLookInBox()->setCurrentIndex(0);
      },
      &Core::GetAddrSizeAt,
  };
  QuickFind_SetHooks(&quickFindHooks);
  // Trace results of the find results window open in the instruction trace window, made when missing.
  CFindResultsWindow::SetTraceMatchHandler(
      [](const TRIPLE& pos, int length) { CInstTraceWindow::GetInstance()->SelectItemText(pos, length); });
  CSrcFile::SetTooltipSink([](const QString& title, const QStringList& names, const QStringList& values) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    CToolTip* tip = CToolTip::GetInstance();
    tip->Clear();
    tip->SetTitle(title);
    tip->SetTable(names, values);
  });
}

// ---- the table of hooks -----------------------------------------------------------------------------------

struct HOOK_ENTRY {
  const char* Name;
  bool (*IsSet)();
  const char* InstalledBy;  // the window that installs it when it is built; null when the wiring installs it
};

#define HOOK(TABLE, GETTER, FIELD, INSTALLED_BY)                              \
  {                                                                           \
#TABLE "." #FIELD, [] { return (GETTER).FIELD != nullptr; }, INSTALLED_BY \
  }
#define SETTER(NAME, GETTER, INSTALLED_BY)                 \
  {                                                        \
    NAME, [] { return (GETTER) != nullptr; }, INSTALLED_BY \
  }

const HOOK_ENTRY kHooks[] = {
    // foundation
    HOOK(APP_HOOKS, App_GetHooks(), GetSysVarValue, nullptr),
    HOOK(APP_HOOKS, App_GetHooks(), GetSysVarName, nullptr),
    HOOK(APP_HOOKS, App_GetHooks(), FormatSysVarValue, nullptr),
    HOOK(APP_HOOKS, App_GetHooks(), ExecuteCommand, nullptr),
    HOOK(APP_HOOKS, App_GetHooks(), GetProjectDir, nullptr),
    HOOK(APP_SHELL_HOOKS, App_GetShellHooks(), ShowItems, nullptr),
    HOOK(APP_SHELL_HOOKS, App_GetShellHooks(), OpenUrl, nullptr),
    HOOK(LOG_SCRIPT_HOOKS, Log_GetScriptHooks(), IsEventHandlerDefined, nullptr),
    HOOK(LOG_SCRIPT_HOOKS, Log_GetScriptHooks(), CallFunction, nullptr),
    HOOK(LOG_SCRIPT_HOOKS, Log_GetScriptHooks(), IsInErrorState, nullptr),
    HOOK(LOG_SCRIPT_HOOKS, Log_GetScriptHooks(), ReportScriptErrorOnce, nullptr),
    HOOK(LOG_SCRIPT_HOOKS, Log_GetScriptHooks(), GetEventName, nullptr),
    SETTER("Log_SetConsoleSink", Log_GetConsoleSink(), "the console window"),
    SETTER("Log_SetElfCurrentFileGetter", Log_GetElfCurrentFileGetter(), nullptr),
    SETTER("Util_SetPathExpander", Util_GetPathExpander(), nullptr),
    SETTER("DataFile_SetProgressSink", DataFile_GetProgressSink(), nullptr),
    SETTER("DataFile_SetElfReader", DataFile_GetElfReader(), nullptr),
    SETTER("Util_SetAllocFailureNotice", Util_GetAllocFailureNotice(), nullptr),
    HOOK(FILE_FINDER_HOOKS, CFileFinder::GetHooks(), GetProjectFilePath, nullptr),
    HOOK(FILE_FINDER_HOOKS, CFileFinder::GetHooks(), GetSrcFileNo, nullptr),
    HOOK(FILE_FINDER_HOOKS, CFileFinder::GetHooks(), GetSrcFilePath, nullptr),
    SETTER("CFileFinder::SetSourceDocLookup", CFileFinder::GetSourceDocLookup(), nullptr),
    SETTER("SrcDocs_SetHooks", SrcDocs_GetHooks(), nullptr),
    HOOK(SOURCE_WINDOW_BP_HOOKS, SourceWindow_GetBreakpointHooks(), SrcLineBreakpointState, nullptr),
    HOOK(SOURCE_WINDOW_BP_HOOKS, SourceWindow_GetBreakpointHooks(), HasInstBreakpointAtSrcLine, nullptr),
    HOOK(SOURCE_WINDOW_BP_HOOKS, SourceWindow_GetBreakpointHooks(), AddrBreakpointState, nullptr),
    HOOK(SOURCE_WINDOW_BP_HOOKS, SourceWindow_GetBreakpointHooks(), TracepointAtSrcLoc, nullptr),
    HOOK(SOURCE_WINDOW_BP_HOOKS, SourceWindow_GetBreakpointHooks(), TracepointAtAddr, nullptr),
    HOOK(SOURCE_WINDOW_BP_HOOKS, SourceWindow_GetBreakpointHooks(), ShiftSrcBreakpoints, nullptr),
    HOOK(SOURCE_WINDOW_BP_HOOKS, SourceWindow_GetBreakpointHooks(), SymbolWatchWidth, nullptr),
    HOOK(SESSION_STREAM_HOOKS, SessionStream_GetHooks(), Write, nullptr),
    HOOK(SESSION_STREAM_HOOKS, SessionStream_GetHooks(), Read, nullptr),
    HOOK(SESSION_STREAM_HOOKS, SessionStream_GetHooks(), ExpectTag, nullptr),
    HOOK(SESSION_STREAM_HOOKS, SessionStream_GetHooks(), ReportProgress, nullptr),
    // debuginfo
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), BuildLineMapping, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), GetLineAddrCount, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), BuildInlineExpansions, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), BuildFunctionList, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), BuildFunctionIntervalTree, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), BuildFileFunctionMap, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), BuildFileAddrRanges, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), OnClose, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), GetSrcLocAt, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), GetSrcLocsAt, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), HasSrcLocAt, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), GetPrevLineAddr, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), FindEnclosingFunction, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), GetEnclosingFunction, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), GetScopeAncestors, nullptr),
    HOOK(ELFW_PART_HOOKS, ELFW_Parts(), GetLineCountOfRanges, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), OnProgramFileOpened, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), ClearProgramImage, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), LoadProgramImage, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), SetProgramImagePath, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetImageSegmentCount, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetImageSegment, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), CountInstsInRanges, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), IsCoreInitialized, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetInstAlignment, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetSPRegIndex, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetPCRegIndex, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetAddrSize, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetMaxInstLen, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), IsDataAddr, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetAddrSizeAt, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetMappingSymbolAt, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetCurrentFramePC, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), EvalRegDataLocations, nullptr),
    HOOK(ELFW_SERVICE_HOOKS, ELFW_Services(), GetRegisterNames, nullptr),
    SETTER("ELFW_SetInstSizeQuery", ELFW_GetInstSizeQuery(), nullptr),
    SETTER("ELFW_SetSrcLocExprEvaluator", ELFW_GetSrcLocExprEvaluator(), nullptr),
    SETTER("CTypeDesc::SetTokenizer", CTypeDesc::GetTokenizer(), nullptr),
    SETTER("CSrcFile::SetTooltipSink", CSrcFile::GetTooltipSink(), nullptr),
    SETTER("CFindResultsWindow::SetTraceMatchHandler", CFindResultsWindow::GetTraceMatchHandler(), nullptr),
    SETTER("QuickFind_SetHooks", QuickFind_GetHooks(), nullptr),
    // target
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), GetMainWindowListener, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), GetDataManagerListener, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), IsStartupHaltAddress, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), GetPCProbeRegIndex, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), SetVectorCatch, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), RemoveListenerRequests, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), GetAddrSize, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), GetRegCount, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), GetInstAlignment, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), GetSPProbeRegIndex, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), GetProbeRegIndex, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), ReadRegs, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), WriteRegs, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), ReadSysReg, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), WriteSysReg, nullptr),
    HOOK(DEVICE_SESSION_HOOKS, Device_GetSessionHooks(), GetResumeSkip, nullptr),
    HOOK(DATA_MANAGER_CACHE_HOOKS, DataManager_GetCacheHooks(), MemRead, nullptr),
    HOOK(DATA_MANAGER_CACHE_HOOKS, DataManager_GetCacheHooks(), MemReadValue, nullptr),
    HOOK(DATA_MANAGER_CACHE_HOOKS, DataManager_GetCacheHooks(), MemWrite, nullptr),
    HOOK(DATA_MANAGER_CACHE_HOOKS, DataManager_GetCacheHooks(), MemWriteValue, nullptr),
    HOOK(DATA_MANAGER_CACHE_HOOKS, DataManager_GetCacheHooks(), MemSetStatus, nullptr),
    HOOK(DATA_MANAGER_CACHE_HOOKS, DataManager_GetCacheHooks(), MemInvalidateAll, nullptr),
    HOOK(DATA_MANAGER_CACHE_HOOKS, DataManager_GetCacheHooks(), GetRegCacheSize, nullptr),
    HOOK(DATA_MANAGER_CACHE_HOOKS, DataManager_GetCacheHooks(), GetRegCacheValue, nullptr),
    HOOK(DATA_MANAGER_CACHE_HOOKS, DataManager_GetCacheHooks(), SetRegCacheEntry, nullptr),
    HOOK(DATA_MANAGER_CACHE_HOOKS, DataManager_GetCacheHooks(), InvalidateRegCaches, nullptr),
    HOOK(DATA_MANAGER_CACHE_HOOKS, DataManager_GetCacheHooks(), GetSysRegValue, nullptr),
    HOOK(DATA_MANAGER_CACHE_HOOKS, DataManager_GetCacheHooks(), PutSysRegValue, nullptr),
    HOOK(DATA_MANAGER_CACHE_HOOKS, DataManager_GetCacheHooks(), ReadTaskContextReg, nullptr),
    HOOK(DATA_MANAGER_CACHE_HOOKS, DataManager_GetCacheHooks(), GetMemZoneRunning, nullptr),
    HOOK(DATA_MANAGER_CACHE_HOOKS, DataManager_GetCacheHooks(), ImageRead, nullptr),
    HOOK(DEVICE_STEP_HOOKS, Device_GetStepHooks(), IsCoreInitialized, nullptr),
    HOOK(DEVICE_STEP_HOOKS, Device_GetStepHooks(), GetInstInfo, nullptr),
    HOOK(DEVICE_STEP_HOOKS, Device_GetStepHooks(), IsDataAddr, nullptr),
    HOOK(DEVICE_STEP_HOOKS, Device_GetStepHooks(), IsInProgramImage, nullptr),
    HOOK(DEVICE_STEP_HOOKS, Device_GetStepHooks(), GetBPTypeFlags, nullptr),
    HOOK(DEVICE_STEP_HOOKS, Device_GetStepHooks(), CheckSemihostingHalt, nullptr),
    HOOK(DEVICE_STEP_HOOKS, Device_GetStepHooks(), CompleteSemihostingOp, nullptr),
    // core
    SETTER("CorePlugin_SetAskForFileHook", CorePlugin_GetAskForFileHook(), nullptr),
    SETTER("ProjectWizard_SetInitCorePluginHook", ProjectWizard_GetInitCorePluginHook(), nullptr),
    HOOK(WIZARD_REGISTER_FILE_HOOKS, ProjectWizard_GetRegisterFileHooks(), GetCpuRegisterFilePath, nullptr),
    HOOK(WIZARD_REGISTER_FILE_HOOKS, ProjectWizard_GetRegisterFileHooks(), GetRegisterFileDisplayName,
         nullptr),
    SETTER("InstCache_SetUpdatedSink", InstCache_GetUpdatedSink(), nullptr),
    SETTER("SemihostHost_SetTextSink", SemihostHost_GetTextSink(), nullptr),
    SETTER("ITrace_SetLogCallback", ITrace_GetLogCallback(), nullptr),
    HOOK(ITRACE_TIMELINE_HOOKS, ITrace_GetTimelineHooks(), GetEndTimePs, nullptr),
    HOOK(ITRACE_TIMELINE_HOOKS, ITrace_GetTimelineHooks(), GetRunningTimeMs, nullptr),
    SETTER("ITrace_SetSplitAddrCallback", ITrace_GetSplitAddrCallback(), nullptr),
    HOOK(TIMELINE_WINDOW_HOOKS, Timeline_GetWindowHooks(), DiscardTraceData, nullptr),
    HOOK(TIMELINE_WINDOW_HOOKS, Timeline_GetWindowHooks(), ResetProfileCounters, nullptr),
    HOOK(TIMELINE_WINDOW_HOOKS, Timeline_GetWindowHooks(), ResetProfileLiveState, nullptr),
    HOOK(TIMELINE_WINDOW_HOOKS, Timeline_GetWindowHooks(), IsTraceWindowUpdating, nullptr),
    HOOK(TIMELINE_WINDOW_HOOKS, Timeline_GetWindowHooks(), GetContextSwitchSymbols, nullptr),
    HOOK(CODE_PROFILE_HOOKS, CodeProfile_GetHooks(), IsInstExcludedFromCoverage, nullptr),
    HOOK(CODE_PROFILE_HOOKS, CodeProfile_GetHooks(), IsInstExcludedFromLoad, nullptr),
    // expr
    HOOK(EXPR_SERVICE_HOOKS, Expr_GetServiceHooks(), ScriptConstIndexOf, nullptr),
    HOOK(EXPR_SERVICE_HOOKS, Expr_GetServiceHooks(), GetScriptConstValue, nullptr),
    HOOK(EXPR_SERVICE_HOOKS, Expr_GetServiceHooks(), ShowToolTip, nullptr),
    HOOK(EXPR_SERVICE_HOOKS, Expr_GetServiceHooks(), ToolTipHasRoom, nullptr),
    SETTER("Expr_SetRegisterResolver", Expr_GetRegisterResolver(), nullptr),
    HOOK(BP_RECORD_HOOKS, Breakpoint_GetHooks(), ScriptConstValue, nullptr),
    HOOK(BP_RECORD_HOOKS, Breakpoint_GetHooks(), AddressSize, nullptr),
    HOOK(BP_RECORD_HOOKS, Breakpoint_GetHooks(), EvaluateCondition, nullptr),
    HOOK(BP_RECORD_HOOKS, Breakpoint_GetHooks(), GetTasks, nullptr),
    SETTER("RTOSHost_SetAccessor", RTOSHost_GetAccessor(), nullptr),
    SETTER("CRTOSWindow::SetRegisterNameSource", CRTOSWindow::GetRegisterNameSource(), nullptr),
    HOOK(BP_RECORD_HOOKS, Breakpoint_GetHooks(), GetColors, nullptr),
    // commands
    HOOK(CMD_TEXT_HOOKS, CmdTable_GetTextHooks(), GetConstantName, nullptr),
    HOOK(CMD_TEXT_HOOKS, CmdTable_GetTextHooks(), TextToSpeed, nullptr),
    // project
    HOOK(SNAPSHOT_CALLBACKS, SessionFile_GetCallbacks(), GetProjectFile, nullptr),
    HOOK(SNAPSHOT_CALLBACKS, SessionFile_GetCallbacks(), ReadTargetItem, nullptr),
    // script
    HOOK(SCRIPT_HOST_HOOKS, Script_GetHostHooks(), GetSysVarName, nullptr),
    HOOK(SCRIPT_HOST_HOOKS, Script_GetHostHooks(), Running, nullptr),
    HOOK(SCRIPT_HOST_HOOKS, Script_GetHostHooks(), Ended, nullptr),
    HOOK(ZAPI_HOOKS, ZAPI_GetHooks(), IsSessionStartupComplete, nullptr),
    HOOK(ZAPI_HOOKS, ZAPI_GetHooks(), IsBreakpointWindowUpdating, nullptr),
    HOOK(ZAPI_HOOKS, ZAPI_GetHooks(), HasSessionDownloadFailed, nullptr),
    HOOK(ZAPI_HOOKS, ZAPI_GetHooks(), RunPendingHaltReactions, nullptr),
    HOOK(ZAPI_HOOKS, ZAPI_GetHooks(), GetSysVarKind, nullptr),
    HOOK(ZAPI_HOOKS, ZAPI_GetHooks(), ParseSysVarValue, nullptr),
    HOOK(ZAPI_HOOKS, ZAPI_GetHooks(), SetSysVarValue, nullptr),
    HOOK(ZAPI_HOOKS, ZAPI_GetHooks(), FormatSysVarValue, nullptr),
    HOOK(SCRIPT_HOST_HOOKS, Script_GetHostHooks(), GetColorRoleName, nullptr),
    HOOK(SCRIPT_HOST_HOOKS, Script_GetHostHooks(), GetFontRoleName, nullptr),
    HOOK(SCRIPT_HOST_HOOKS, Script_GetHostHooks(), IsAppClosing, nullptr),
    HOOK(SCRIPT_HOST_HOOKS, Script_GetHostHooks(), ReportScriptErrorOnce, nullptr),
    // project
    HOOK(PROJECT_HOOKS, Project_GetHooks(), InitWindows, nullptr),
    HOOK(PROJECT_HOOKS, Project_GetHooks(), ClearWindows, nullptr),
    HOOK(PROJECT_HOOKS, Project_GetHooks(), ShowSaveErrorBox, nullptr),
    HOOK(PROJECT_HOOKS, Project_GetHooks(), BlankComments, nullptr),
    HOOK(PROJECT_HOOKS, Project_GetHooks(), GetCpuRegisterFilePath, nullptr),
    HOOK(PROJECT_HOOKS, Project_GetHooks(), HasCpuRegisters, nullptr),
    HOOK(PROJECT_HOOKS, Project_GetHooks(), IsPluginScriptTypeLoaded, nullptr),
    HOOK(PROJECT_HOOKS, Project_GetHooks(), GetOsPluginName, nullptr),
    HOOK(PROJECT_HOOKS, Project_GetHooks(), ShowLoadDiagnosticsDialog, nullptr),
    // ui
    SETTER("SrcTokenizer_SetRegisterResolver", SrcTokenizer_GetRegisterResolver(), nullptr),
    SETTER("CBreakpointWindow::SetSymbolByIdLookup", CBreakpointWindow::GetSymbolByIdLookup(), nullptr),
    SETTER("TargetExceptionDialog_SetRegisterFactory", TargetExceptionDialog_GetRegisterFactory(), nullptr),
    SETTER("AboutDialog_SetBuildStamp", AboutDialog_GetBuildStamp(), nullptr),
    HOOK(DASM_WINDOW_HOOKS, DasmWindow_GetHooks(), CreateSideBar, nullptr),
    HOOK(DASM_WINDOW_HOOKS, DasmWindow_GetHooks(), AddrBreakpointState, nullptr),
    HOOK(DASM_WINDOW_HOOKS, DasmWindow_GetHooks(), ShowExecCounts, nullptr),
    SETTER("SourceWindow_SetCodeProfileHook", SourceWindow_GetCodeProfileHook(), nullptr),
};

#undef HOOK
#undef SETTER

}  // namespace

void Wiring_InstallAll() {
  InstallFoundation();
  InstallDebugInfo();
  InstallTarget();
  InstallCore();
  InstallExpr();
  InstallScript();
  InstallPlugins();
  InstallProject();
  InstallUi();
}

void Wiring_RemoveAll() {
  RTOSHost_SetAccessor(nullptr);
  CRTOSWindow::SetRegisterNameSource(nullptr);
  CorePlugin_SetDasmScriptHooks(nullptr);
  CodeProfile_SetHooks(nullptr);
  CTimelinePainter::SetBreakpointIconHook(nullptr);
  ITrace_SetTimelineHooks(nullptr);
  ITrace_SetSplitAddrCallback(nullptr);
  Timeline_SetWindowHooks(nullptr);
  CSrcFile::SetTooltipSink(nullptr);
  CFileFinder::SetSourceDocLookup(nullptr);
  SrcDocs_SetHooks(nullptr);
  SourceWindow_SetBreakpointHooks(nullptr);
  SourceWindow_SetCodeProfileHook(nullptr);
  DasmWindow_SetHooks(nullptr);
  CFindResultsWindow::SetTraceMatchHandler(nullptr);
  QuickFind_SetHooks(nullptr);
  SrcTokenizer_SetRegisterResolver(nullptr);
  Expr_SetRegisterResolver(nullptr);
  CBreakpointWindow::SetSymbolByIdLookup(nullptr);
  InstCache_SetUpdatedSink(nullptr);
  SemihostHost_SetTextSink(nullptr);
  Util_SetAllocFailureNotice(nullptr);
  ProjectWizard_SetInitCorePluginHook(nullptr);
  ProjectWizard_SetRegisterFileHooks(nullptr);
  TargetExceptionDialog_SetRegisterFactory(nullptr);
  AboutDialog_SetBuildStamp(nullptr);
  SessionFile_SetCallbacks(nullptr);
  SnapshotData_SetHooks(nullptr);
  Project_SetHooks(nullptr);
  DataFile_SetProgressSink(nullptr);
  ZAPI_SetHooks(nullptr);
  CmdTable_SetTextHooks(nullptr);
  Script_SetHostHooks(nullptr);
  Log_SetScriptHooks(nullptr);
  CTypeDesc::SetTokenizer(nullptr);
  DataManager_SetCacheHooks(nullptr);
  ITrace_SetLogCallback(nullptr);
  Device_SetStepHooks(nullptr);
  Breakpoint_SetHooks(nullptr);
  Expr_SetServiceHooks(nullptr);
  ELFW_SetSrcLocExprEvaluator(nullptr);
  Device_SetSessionHooks(nullptr);
  ELFW_SetInstSizeQuery(nullptr);
  ELFW_SetServiceHooks(nullptr);
  ELFW_SetPartHooks(nullptr);
  SessionStream_SetHooks(nullptr);
  Log_SetElfCurrentFileGetter(nullptr);
  DataFile_SetElfReader(nullptr);
  Util_SetPathExpander(nullptr);
  CFileFinder::SetHooks(nullptr);
  App_SetShellHooks(nullptr);
  App_SetHooks(nullptr);
}

int Wiring_CheckHooks() {
  int missing = 0;
  for (const HOOK_ENTRY& e : kHooks) {
    if (e.IsSet()) continue;
    if (e.InstalledBy) {
      Log_InfoToFile(QStringLiteral("Hook %1 waits for %2 to be built")
                         .arg(QLatin1String(e.Name), QLatin1String(e.InstalledBy)));
    } else {
      Log_Warning(QStringLiteral("Hook %1 is not installed").arg(QLatin1String(e.Name)));
      ++missing;
    }
  }
  return missing;
}
