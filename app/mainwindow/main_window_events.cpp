// The main window's reactions to the probe thread's events: the session flags, the status bar, the
// project events and the core support plug-in's hooks around connection, reset, download, resume, halt and
// step; the program download with the initial program operation that follows it; and the two timers that
// follow the target (after a halt, and while connected).
#include <QAction>
#include <QCheckBox>
#include <QDebug>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/inst_cache.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "foundation/data_file.h"
#include "foundation/file_finder.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/path.h"
#include "plugins/os_plugin.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "script/script_const.h"
#include "script/script_events.h"
#include "script/script_host.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "target/device_event.h"
#include "target/device_session.h"
#include "target/quorix_settings.h"
#include "ui/dialogs/settings/target_exception_dialog.h"
#include "ui/framework/model_view_window.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/status_bar.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/plugins/rtos_window.h"
#include "ui/windows/registers/register_window.h"

using namespace MainWindowSession;

namespace {

enum : I32 {
  MSG_CONNECTION_FAILED = 23,
  MSG_CONNECTION_LOST = 24,
  MSG_FILE_NOT_FOUND = 42,
  MSG_ERROR_CONNECTING = 49,
  MSG_WRITING_MEMORY = 193,
  MSG_CPU_RUNNING = 198,
  MSG_CPU_HALTED = 200,
  MSG_DEVICE_WAS_RESET = 201,
  MSG_READY = 202,
  MSG_CONNECTED = 203,
  MSG_DISCONNECTED = 204,
  MSG_CONNECTION_ABORTED = 205,
  MSG_CONNECTED_TO_TARGET = 206,
  MSG_DISCONNECTED_FROM_TARGET = 207,
  MSG_SERIAL_NUMBER = 246,
  MSG_NO_MEMORY_ZONE = 130,
};

constexpr int kStatusHistoryLimit = 200;

// The core of the device at its last change: the register file swap needs the core it replaces.
U32 g_deviceCore = 0;

CDevice* Device() { return CDevice::GetInstance(); }

bool Defined(I32 event) { return Script_IsEventHandlerDefined(event); }

// The device reads PC and SP again at its next pass.
void RefreshExecState() { ScheduleSessionJob(JT_SET_EXEC_STATE, 0, EXEC_STATE_FAILED, 0, EXEC_STATE_FAILED); }

void CallAfterHaltHook() {
  if (!Device()->IsHaltedFlag()) return;
  if (const auto hook = Core::GetPluginAPI().pfOnAfterTargetHalt)
    hook(Defined(SCRIPT_EVENT_AFTER_TARGET_HALT) ? 1 : 0);
}

// The online update has something to look at only while the target runs; a connection and each stop say
// which, so that a halted target leaves it at rest.
void RunWhileTargetRuns(QTimer* timer) {
  const bool running = Device()->IsConnected() && !Device()->IsHaltedFlag();
  if (running == timer->isActive()) return;
  if (running)
    timer->start();
  else
    timer->stop();
}

}  // namespace

// ---- status ---------------------------------------------------------------------------------------------

void CMainWindow::SetStatus(I32 msgId) { SetStatusText(Title(msgId)); }

void CMainWindow::SetStatusText(const QString& text) {
  if (!m_statusHistory.isEmpty() && m_statusHistory.last() == text) return;
  m_statusHistory.append(text);
  while (m_statusHistory.size() > kStatusHistoryLimit) m_statusHistory.removeFirst();
  m_StatusBar->SetStatusMessage(text);
}

void CMainWindow::UpdateConnectionInfo() {
  CDevice* device = Device();
  if (!device->IsConnected()) {
    m_StatusBar->SetConnectionInfo(Title(MSG_DISCONNECTED));
    return;
  }
  // Both in Hz; the adaptive setting has no measured speed to show.
  const I32 configured = *device->GetTIFSpeedField();
  const I32 speed = configured == 0xFFFF ? configured : device->GetCurrentSpeed();
  m_StatusBar->SetConnectionInfo(QStringLiteral("Connected @ ") +
                                 QString::fromLatin1(Util_SpeedToText(speed, true)));
}

void CMainWindow::OnDeviceSetStatusMsg(const char* text) { SetStatusText(QString::fromUtf8(text)); }
void CMainWindow::OnDeviceSetProgressMsg(const char* text) {
  m_StatusBar->SetProgressMessage(QString::fromUtf8(text));
}
void CMainWindow::OnDeviceStartProgress(int min, int max) { m_StatusBar->StartProgress(min, max); }
void CMainWindow::OnDeviceEndProgress() { m_StatusBar->EndProgress(); }
void CMainWindow::OnDeviceSetProgressValue(int value) { m_StatusBar->SetProgressValue(value); }

// ---- connection -----------------------------------------------------------------------------------------

void CMainWindow::OnDeviceConnectDone(CONNECT_MODES mode) {
  {
    // The target's memory is the answer from now on: what a snapshot restored without it is gone.
    QMutexLocker lock(CDevice::GetInstance()->GetApiLock());
    Core::DropRestoredBytes();
  }
  CWindow::OnDeviceConnectDone(mode);
  m_startupHaltPending = false;
  SetVar(VAR_CONNECTED, 1);
  SetVar(VAR_RUN_TO_SYMBOL_DONE, 0);
  SetVar(VAR_INITIAL_PROGRAM_OP_COMPLETE, 0);
  SetVar(VAR_STARTUP_COMPLETE, 0);
  SetVar(VAR_FLAG_ATTACHED, 1);
  update();
  UpdateActions();
  CDevice* device = Device();
  Log_Info(Title(MSG_CONNECTED_TO_TARGET));
  {
    char buffer[256];
    Log_Info(QString::fromUtf8(Msg_FormatTitle(MSG_SERIAL_NUMBER, buffer, sizeof buffer,
                                               static_cast<unsigned>(device->GetQuorixSerialNo()))));
  }
  SetStatus(MSG_CONNECTED);
  CheckMemZoneRunning(false);
  UpdateConnectionInfo();
  UpdateActions();
  UpdateWindowTitle();
  CTargetExceptionDialog::Instance()->GetDoNotShowAgainBox()->setChecked(false);
  const bool defined = Defined(SCRIPT_EVENT_AFTER_TARGET_CONNECT);
  Core::BuildRegIndexMap();
  if (const auto hook = Core::GetPluginAPI().pfOnAfterTargetConnect) hook(defined ? 1 : 0);
  RunScriptEvent(SCRIPT_EVENT_AFTER_TARGET_CONNECT);
  if (mode != Var(VAR_CONNECT_MODE))
    Log_Warning(
        QStringLiteral("Changing the connection mode while the connection sequence is in progress may "
                       "lead to undefined behaviour"));
  switch (mode) {
    case CM_DOWNLOAD_RESET:
      ResetTarget(RM_MAIN_WINDOW_ONLY);
      break;
    case CM_ATTACH_HALT:
      device->SetUserHaltRequested();
      ScheduleSessionJob(JT_HALT);
      break;
    case CM_ATTACH:
      SetVar(VAR_INITIAL_PROGRAM_OP_COMPLETE, 1);
      SetVar(VAR_STARTUP_COMPLETE, 1);
      SetStatus(MSG_CPU_RUNNING);
      if (Var(PREF_SHOW_PROGBAR_WHILE_RUNNING) != 0) {
        m_StatusBar->SetProgressMessage(Title(MSG_CPU_RUNNING));
        m_StatusBar->StartProgress(0, 0);
      }
      break;
    default:
      break;
  }
  RunWhileTargetRuns(m_OnlineUpdateTimer);
}

void CMainWindow::OnDeviceConnectFailed(CONNECT_MODES) {
  SetStatus(MSG_ERROR_CONNECTING);
  Log_Error(Title(MSG_CONNECTION_FAILED));
  UpdateActions();
  UpdateWindowTitle();
}

void CMainWindow::OnDeviceConnectCanceled(CONNECT_MODES) {
  SetStatus(MSG_READY);
  Log_Info(Title(MSG_CONNECTION_ABORTED));
  UpdateActions();
  UpdateWindowTitle();
}

void CMainWindow::OnDeviceAboutToDisconnect() {
  m_startupHaltPending = false;
  SetVar(VAR_INITIAL_PROGRAM_OP_COMPLETE, 0);
  SetVar(VAR_STARTUP_COMPLETE, 0);
  ScheduleSessionJob(JT_STOP_SIMPLE_TRACE);
  m_OnlineUpdateTimer->stop();
}

void CMainWindow::OnDeviceDisconnectDone() {
  CWindow::OnDeviceDisconnectDone();
  SetVar(VAR_CONNECTED, 0);
  Log_Info(Title(MSG_DISCONNECTED_FROM_TARGET));
  SetStatus(MSG_READY);
  m_StatusBar->EndProgress();
  UpdateConnectionInfo();
  UpdateActions();
  UpdateWindowTitle();
  RunScriptEvent(SCRIPT_EVENT_AFTER_TARGET_DISCONNECT);
  // A connection lost without Debug.Stop still ends the plug-in's session.
  if (OSPlugin_IsDebugSessionStarted()) OSPlugin_OnDebugEnd();
  // A project asked for during the session opens now that the session has ended.
  if (m_PendingAction == 2) {
    m_PendingAction = 0;
    const QString path = m_PendingProjectPath;
    m_PendingProjectPath.clear();
    if (Util_FileExists(path)) {
      OpenProjectAsync(path);
    } else {
      Log_Error(Title(MSG_FILE_NOT_FOUND));
      OnProjectFileOpenFailed(path);
    }
  } else if (m_PendingAction == 4) {
    m_PendingAction = 0;
    CreateEmptyProject();
  } else if (m_PendingAction == 3) {
    // The close that stopped the session comes back now, from the event loop: its questions open
    // outside the delivery of this event.
    m_PendingAction = 0;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
}

void CMainWindow::OnDeviceConnectionLost() {
  m_startupHaltPending = false;
  emit DeviceConnectionLostSignalled();
}

void CMainWindow::OnDeviceConnectionLostSignalled() {
  Log_Error(Title(MSG_CONNECTION_LOST));
  if (Device()->IsConnected()) {
    if (CMessageBox::IsOpen()) {
      CMessageBox::DeferEvent(this, POPUP_CONNECTION_LOST);
      return;
    }
    // The box empties the deferred list before it opens and replays what was deferred meanwhile after
    // it closed.
    const int answer = CMessageBox::ShowMessage(
        QStringLiteral("Target Connection Lost"),
        QStringLiteral("Failed to read target status. Abort Debug Session?"), 0,
        QStringLiteral("control-power-red.png"), QDialogButtonBox::Yes | QDialogButtonBox::No);
    if (answer == 1) DisconnectTarget();
  }
  UpdateActions();
  UpdateWindowTitle();
}

void CMainWindow::OnPopupClosed(int id) {
  CWindow::OnPopupClosed(id);
  if (id == POPUP_PROGRAM_FILE_CHECK) CheckProgramFileModified();
  if (id == POPUP_CONNECTION_LOST) OnDeviceConnectionLostSignalled();
}

// ---- resume, halt, step -----------------------------------------------------------------------------------

void CMainWindow::OnDeviceAboutToResume(RESUME_MODES mode) {
  if (mode != GO_USER) return;
  const bool defined = Defined(SCRIPT_EVENT_BEFORE_TARGET_RESUME);
  if (const auto hook = Core::GetPluginAPI().pfOnBeforeTargetResume) hook(defined ? 1 : 0);
  RunScriptEvent(SCRIPT_EVENT_BEFORE_TARGET_RESUME);
  SetStartupBreakpointsIfRequired();
}

void CMainWindow::OnDeviceResumeDone(RESUME_MODES mode) {
  m_ResumeMode = mode;
  SetStatus(MSG_CPU_RUNNING);
  if (Var(PREF_SHOW_PROGBAR_WHILE_RUNNING) != 0) {
    m_StatusBar->SetProgressMessage(Title(MSG_CPU_RUNNING));
    m_StatusBar->StartProgress(0, 0);
  }
  CWindow::OnDeviceResumeDone(mode);
  UpdateActions();
  AskAllowBMAEmulationIfRequired();
  // The event says the target runs, whatever the device's state says by now.
  m_OnlineUpdateTimer->start();
}

void CMainWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
  CWindow::OnDeviceHaltDone(pc, reason);
  RunWhileTargetRuns(m_OnlineUpdateTimer);
  SetStatus(MSG_CPU_HALTED);
  m_StatusBar->EndProgress();
  ShowCodeWindowForAddr(pc, reason == HR_HALT || reason == HR_RESET || reason == HR_BREAKPOINT);
  UpdateActions();
  CallAfterHaltHook();
  const U64 breakAt = static_cast<U64>(Var(VAR_BREAK_AT_THIS_PC));
  // Before the initial program operation a halt there is the report of where the previous session left the
  // target, which the reset and download are about to replace: the symbol is not reached yet. Once reached,
  // a later halt there (a new PC written, a breakpoint) is no second arrival: re-announcing it would halt a
  // target the user has resumed since.
  if (reason != HR_RESET && Var(VAR_RESET_MODE) == RM_BREAK_AT_SYMBOL && Var(VAR_FLAG_ATTACHED) == 0 &&
      Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) != 0 && Var(VAR_RUN_TO_SYMBOL_DONE) == 0 && pc == breakAt &&
      breakAt != ~0ull) {
    SetVar(VAR_RUN_TO_SYMBOL_DONE, 1);
    Log_InfoToFile(QStringLiteral("debugger has breaked at symbol 0x") + QString::number(pc, 16).toUpper());
    emit RunToSymbolDone(pc);
    // Every window takes the stop at the symbol as the session's first halt.
    ReportOrRequestHalt(pc);
  }
  EmitStartupCompleteIfReached(pc, reason, false);
  ShowTargetExceptionDialogIfRequired();
  const U64 completion = static_cast<U64>(Var(VAR_STARTUP_COMPLETION_PC));
  const bool stayAtCompletion = completion == breakAt && Var(VAR_RESET_MODE) == RM_BREAK_AT_SYMBOL;
  if (pc == completion && completion != ~0ull && !stayAtCompletion && reason == HR_HIDDEN_BREAKPOINT) {
    TargetToGUI_AboutToResume(GO_USER);
    ScheduleSessionJob(JT_CONTINUE, GO_USER);
    return;
  }
  // A semihosting request's halt is no stop: the target runs on after the answer. A report of the halt
  // before the start-up's resume (the reset's, delivered late) is none either.
  if (reason != HR_SEMIHOSTING && IsStopAfterStartupResume()) m_startupHaltPending = false;
  if (reason == HR_HIDDEN_BREAKPOINT) return;
  m_TargetHaltedTimer->start();
}

bool CMainWindow::IsStopAfterStartupResume() const {
  return CDevice::GetInstance()->IsHaltedFlag() && Device_GetStopId() != m_startupResumeStopId;
}

void CMainWindow::OnDeviceStepped(U64 pc) {
  CWindow::OnDeviceStepped(pc);
  if (IsStopAfterStartupResume()) m_startupHaltPending = false;
  RunWhileTargetRuns(m_OnlineUpdateTimer);
  emit BacktraceSelected(-1);
  SetStatus(MSG_CPU_HALTED);
  m_StatusBar->EndProgress();
  ShowCodeWindowForAddr(pc, false);
  UpdateActions();
  CallAfterHaltHook();
  EmitStartupCompleteIfReached(pc, HR_HALT, true);
  ShowTargetExceptionDialogIfRequired();
  m_TargetHaltedTimer->start();
}

void CMainWindow::OnTargetHaltedAndTOElapsed() { NotifyScriptsAndPluginsAfterTargetHalt(); }

void CMainWindow::NotifyScriptsAndPluginsAfterTargetHalt() {
  CDevice* device = Device();
  if (!device->IsHaltedFlag()) return;
  RunScriptEvent(SCRIPT_EVENT_AFTER_TARGET_HALT);
  if (CBreakpointWindow::Exists())
    CBreakpointWindow::GetInstance()->RunBreakpointActions(device->GetCachedPC());
  OSPlugin_OnDebugStart();
  if (CRTOSWindow::Exists()) CRTOSWindow::GetInstance()->UpdatePage(false);
  QList<CWindow*> views = GetNumberedWindows(NUMBERED_SMARTVIEW);
  for (CWindow* window : views)
    if (auto* view = qobject_cast<CModelViewWindow*>(window); view && view->IsOpen()) view->LoadData();
}

void CMainWindow::NotifyCorePluginAfterTargetHalt() { CallAfterHaltHook(); }

void CMainWindow::OnRunToSymbolDone(U64 pc) {
  CWindow::OnRunToSymbolDone(pc);
  RefreshDataWindows();
}

void CMainWindow::OnStartupComplete(U64 pc) {
  CWindow::OnStartupComplete(pc);
  const int digits = static_cast<int>(2 * std::max<U32>(1, Core::GetStaticInfo().AddrSize));
  Log_Info(QStringLiteral("Startup complete (PC=0x") +
           QString::number(pc, 16).toUpper().rightJustified(digits, QLatin1Char('0')) + QLatin1Char(')'));
  // The rest waits until the reaction that announced the start-up has returned: taking further device
  // events from inside it would run reactions nested in it, on a state that is then stale. Events that
  // come meanwhile are delivered by the event worker in their order.
  m_startupWorkPending = true;
  QTimer::singleShot(0, this, [this] {
    if (m_startupWorkPending) RunStartupCompleteWork();
  });
}

void CMainWindow::RunPendingHaltReactions() {
  if (m_startupWorkPending) RunStartupCompleteWork();
  if (m_TargetHaltedTimer->isActive() && Device()->IsHaltedFlag()) {
    m_TargetHaltedTimer->stop();
    OnTargetHaltedAndTOElapsed();
  }
}

void CMainWindow::RunStartupCompleteWork() {
  m_startupWorkPending = false;
  const U64 clock = Core::GetImageStats().LoadClock;
  if (clock != m_imageLoadClock) {
    m_imageLoadClock = clock;
    InstCache_Clear();
  }
  if (ELFW_FileLoaded)
    InstCache_Update(Var(VAR_CONNECT_MODE) == CM_DOWNLOAD_RESET ? 1 : 0);
  else if (Core::GetImageSegmentCount() > 0)
    InstCache_UpdateFromSegments();
  if (Defined(SCRIPT_EVENT_ON_STARTUP_COMPLETE) &&
      Script_CallEventHandler(SCRIPT_EVENT_ON_STARTUP_COMPLETE) == SCRIPT_CALL_FAILED)
    CProject::Instance()->ReportScriptErrorOnce();
  UpdateSimpleTraceState(false);
}

// ---- reset ------------------------------------------------------------------------------------------------

void CMainWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode) {
  if (mode > RM_MAIN_WINDOW_ONLY || mode < 0) {
    Log_InfoToFile(QStringLiteral("In function OnDeviceResetDone: unknown reset mode"));
    return;
  }
  CWindow::OnDeviceResetDone(pc, mode);
  RunWhileTargetRuns(m_OnlineUpdateTimer);
  // The reset that only precedes the download finds the program's flash erased: what the project sets up
  // after a reset (SP and PC from the vector table) is done after the download, by AfterTargetDownload.
  const bool beforeDownload =
      mode == RM_MAIN_WINDOW_ONLY && !CProject::Instance()->GetProgramFilePath().isEmpty();
  if (!beforeDownload) {
    const bool defined = Defined(SCRIPT_EVENT_AFTER_TARGET_RESET);
    if (const auto hook = Core::GetPluginAPI().pfOnAfterTargetResetOrDownload) hook(defined ? 1 : 0);
    RunScriptEvent(SCRIPT_EVENT_AFTER_TARGET_RESET);
  }
  RefreshExecState();
  ScheduleSessionJob(JT_FLUSH_STRACE_BUFFER);
  if (mode == RM_MAIN_WINDOW_ONLY) return;
  const U64 current = Device()->GetCachedPC();
  const U64 completion = static_cast<U64>(Var(VAR_STARTUP_COMPLETION_PC));
  if (Var(VAR_STARTUP_COMPLETE) == 0 && (completion == ~0ull || completion == current)) {
    SetVar(VAR_STARTUP_COMPLETE, 1);
    emit StartupComplete(current);
  }
  RefreshDataWindows();
  ShowCodeWindowForAddr(current, true);
  CTargetExceptionDialog::Instance()->GetDoNotShowAgainBox()->setChecked(false);
}

void CMainWindow::AfterDeviceResetDone(U64, RESET_MODES mode) {
  if (mode >= RM_RESET_HALT && mode <= RM_RESET_AND_RUN) {
    PerformInitialProgramOperation(mode);
    UpdateActions();
  } else if (mode == RM_MAIN_WINDOW_ONLY) {
    DownloadProgramFile(CProject::Instance()->GetProgramFilePath(), QString(), DM_PROGRAM_FILE);
  } else {
    Log_InfoToFile(QStringLiteral("In function AfterDeviceResetDone: unknown reset mode"));
  }
}

// ---- probe log, instruction trace, configuration ------------------------------------------------------

void CMainWindow::OnDeviceLogMsg(const char* text, MSG_FLAGS flags) {
  // Only to the outputs the flags ask for that are active: the log file with -logfile, standard output
  // with the option "debug", the console always.
  if (Log_IsOutputActive(flags)) Log_Write(text, flags);
}

void CMainWindow::OnDeviceStartInstTraceDone() {
  CWindow::OnDeviceStartInstTraceDone();
  if (Core::GetImageSegmentCount() > 0 || !InstCache_GetAnalyzedRanges().isEmpty() || CMessageBox::IsOpen())
    return;
  CMessageBox::ShowMessage(
      QStringLiteral("Instruction Cache not Initialized"),
      QStringLiteral("The Quorix firmware reports that its instruction cache is not initialized.\n"
                     "This is probably due to the fact that no program file was specified.\n\n"
                     "An uninitialized cache will lead to inaccuarate instruction trace data.\n\n"
                     "Please use command \"Debug.ReadIntoInstCache\" to initialize the cache manually."),
      -2, QStringLiteral("warning-48.png"), QDialogButtonBox::Ok);
}

void CMainWindow::OnDeviceConfigParamChanged(int kind, int value) {
  CWindow::OnDeviceConfigParamChanged(kind, value);
  if (kind == static_cast<int>(DCP_DEVICE_INDEX)) {
    const U32 previousCore = g_deviceCore;
    const U32 core = Device()->GetCoreId();
    g_deviceCore = core;
    // A new device: its core's support plug-in, without asking for a missing file.
    InitCoreSupportPlugin(core, 0);
    const QString previousFile = m_DeviceRegisterFile;
    m_DeviceRegisterFile = CRegisterWindow::GetCpuRegisterFilePath(core);
    // While OnProjectLoad runs the project is still naming its own files.
    if (Script_GetRunningFunction() == SCRIPT_EVENT_ON_PROJECT_LOAD) return;
    QStringList replaced;
    if (CRegisterWindow::ReplaceCpuRegisterFile(previousCore, core, &replaced)) {
      const QStringList files = CRegisterWindow::GetRegisterFiles();
      for (qsizetype i = 0; i < files.size() && i < replaced.size(); ++i)
        if (files[i] != replaced[i]) {
          ReplaceDeviceRegisterFiles(files[i], replaced[i]);
          break;
        }
    } else if (CRegisterWindow::GetCpuRegisterFilePath(previousCore).isEmpty()) {
      // The plug-in of another core family names nothing for the previous core: the file its own plug-in
      // named stands for it.
      ReplaceDeviceRegisterFiles(previousFile, m_DeviceRegisterFile);
    }
  } else if (kind == static_cast<int>(DCP_SPEED)) {
    UpdateConnectionInfo();
  } else if (kind == static_cast<int>(DCP_ENDIAN)) {
    if (CorePlugin_IsInitialized()) ReconfigureCoreSupportPlugin();
  }
}

void CMainWindow::ReplaceDeviceRegisterFiles(const QString& previous, const QString& next) {
  if (previous.isEmpty() || next.isEmpty() || previous == next) return;
  // The project keeps its entries as the user wrote them (relative, or naming a file not there now): only
  // the one that names the previous file, as written or as the finder resolves it, changes.
  CProject* project = CProject::Instance();
  QStringList files = project->GetSvdFiles();
  CFileFinder* finder = CFileFinder::Instance();
  finder->SetReportEnabled(false);
  qsizetype at = -1;
  for (qsizetype i = 0; at < 0 && i < files.size(); ++i)
    if (files[i] == previous || finder->ResolveFile(files[i], false) == previous) at = i;
  finder->SetReportEnabled(true);
  if (at < 0) return;
  files[at] = next;
  // Emptying the list clears every register window; the entries come back in their order.
  project->ClearSvdFiles();
  for (const QString& file : files) project->AddSvdFile(file);
}

// ---- memory zone of the running target ----------------------------------------------------------------

QString CMainWindow::FormatMemZoneError(bool bareTitle) {
  const QByteArray zone = SysVar_GetText(SysVar_GetInfo(VAR_MEM_ZONE_RUNNING)).toUtf8();
  char buffer[512];
  QString text = QString::fromUtf8(
      bareTitle ? Msg_FormatTitle(MSG_NO_MEMORY_ZONE, buffer, sizeof buffer, zone.constData())
                : Msg_Format(MSG_NO_MEMORY_ZONE, buffer, sizeof buffer, zone.constData()));
  const U32 count = Device()->GetNumMemZones();
  if (count == 0) return text;
  // The prepared line closes with its own full stop, which the list takes over.
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  QStringList names;
  for (U32 i = 0; i < count; ++i) names << QString::fromUtf8(Device()->GetMemZoneName(i));
  return text + QStringLiteral(". Available memory zones: ") + names.join(QStringLiteral(", ")) +
         QLatin1Char('.');
}

int CMainWindow::CheckMemZoneRunning(bool fromCommand) {
  const SYS_VAR_INFO* info = SysVar_GetInfo(VAR_MEM_ZONE_RUNNING);
  const QString zone = SysVar_GetText(info);
  if (zone.isEmpty() || zone == QLatin1String("Default")) return 0;
  CDevice* device = Device();
  for (U32 i = 0; i < device->GetNumMemZones(); ++i)
    if (zone == QString::fromUtf8(device->GetMemZoneName(i))) return 0;
  const QString text = FormatMemZoneError(fromCommand);
  if (fromCommand)
    CmdTable_SetCommandError(CmdTable_FindCommandId(QStringLiteral("Edit.SysVar")), text, QString());
  else
    Log_Error(text);
  if (info && info->Current) memset(info->Current, 0, SYS_VAR_TEXT_SIZE);
  SysVar_SetChanged(VAR_MEM_ZONE_RUNNING, 1);
  return -1;
}
