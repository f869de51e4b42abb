// The main window's reactions to the probe thread's events: the session flags, the status bar, the
// project events and the core support plug-in's hooks around connection, reset, download, resume, halt and
// step; the program download with the initial program operation that follows it; and the two timers that
// follow the target (after a halt, and while connected).
#include <QAction>
#include <QDebug>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "core/core.h"
#include "core/inst_cache.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "foundation/data_file.h"
#include "foundation/log.h"
#include "project/project.h"
#include "script/script_events.h"
#include "script/script_host.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "target/device_event.h"
#include "target/device_session.h"
#include "target/quorix_settings.h"
#include "ui/dialogs/target_exception_dialog.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/status_bar.h"

using namespace MainWindowSession;

namespace {

enum : I32 {
  MSG_CONNECTION_FAILED = 23,
  MSG_CONNECTION_LOST = 24,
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
};

constexpr int kStatusHistoryLimit = 200;

CDevice* Device() { return CDevice::GetInstance(); }

bool Defined(I32 event) { return Script_IsEventHandlerDefined(event); }

// The device reads PC and SP again at its next pass.
void RefreshExecState() { ScheduleSessionJob(JT_SET_EXEC_STATE, 0, EXEC_STATE_FAILED, 0, EXEC_STATE_FAILED); }

void CallAfterHaltHook() {
  if (!Device()->IsHaltedFlag()) return;
  if (const auto hook = Core::GetPluginAPI().pfOnAfterTargetHalt)
    hook(Defined(SCRIPT_EVENT_AFTER_TARGET_HALT) ? 1 : 0);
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
  const I32 configured = *device->GetTIFSpeedField();
  char text[16];
  QuorixSettings_SpeedText(configured == 0xFFFF ? configured : device->GetCurrentSpeed(), text);
  m_StatusBar->SetConnectionInfo(QStringLiteral("Connected @ ") + QString::fromLatin1(text));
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
  CWindow::OnDeviceConnectDone(mode);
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
  UpdateConnectionInfo();
  UpdateActions();
  UpdateWindowTitle();
  if (CTargetExceptionDialog::Exists()) CTargetExceptionDialog::Instance()->SetSuppressed(false);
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
  m_OnlineUpdateTimer->start();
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
  // A project asked for during the session opens now that the session has ended.
  if (m_PendingAction == 2) {
    m_PendingAction = 0;
    const QString path = m_PendingProjectPath;
    m_PendingProjectPath.clear();
    OpenProjectAsync(path);
  }
}

void CMainWindow::OnDeviceConnectionLost() { emit DeviceConnectionLostSignalled(); }

void CMainWindow::OnDeviceConnectionLostSignalled() {
  Log_Error(Title(MSG_CONNECTION_LOST));
  if (Device()->IsConnected()) {
    if (CMessageBox::IsOpen()) {
      CMessageBox::DeferEvent(this, POPUP_CONNECTION_LOST);
      return;
    }
    const int answer = CMessageBox::ShowMessage(
        QStringLiteral("Target Connection Lost"),
        QStringLiteral("Failed to read target status. Abort Debug Session?"), 0,
        QStringLiteral("control-power-red.png"), QDialogButtonBox::Yes | QDialogButtonBox::No);
    if (answer == QDialogButtonBox::Yes) DisconnectTarget();
  }
  UpdateActions();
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
}

void CMainWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
  CWindow::OnDeviceHaltDone(pc, reason);
  SetStatus(MSG_CPU_HALTED);
  m_StatusBar->EndProgress();
  ShowCodeWindowForAddr(pc, reason == HR_HALT || reason == HR_RESET || reason == HR_BREAKPOINT);
  UpdateActions();
  CallAfterHaltHook();
  const U64 breakAt = static_cast<U64>(Var(VAR_BREAK_AT_THIS_PC));
  // Before the initial program operation a halt there is the report of where the previous session left the
  // target, which the reset and download are about to replace: the symbol is not reached yet.
  if (reason != HR_RESET && Var(VAR_RESET_MODE) == RM_BREAK_AT_SYMBOL && Var(VAR_FLAG_ATTACHED) == 0 &&
      Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) != 0 && pc == breakAt && breakAt != ~0ull) {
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
  if (reason == HR_HIDDEN_BREAKPOINT) return;
  m_TargetHaltedTimer->start();
}

void CMainWindow::OnDeviceStepped(U64 pc) {
  CWindow::OnDeviceStepped(pc);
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
  if (!Device()->IsHaltedFlag()) return;
  RunScriptEvent(SCRIPT_EVENT_AFTER_TARGET_HALT);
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
  QTimer::singleShot(0, this, &CMainWindow::RunStartupCompleteWork);
}

void CMainWindow::RunStartupCompleteWork() {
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
  const bool defined = Defined(SCRIPT_EVENT_AFTER_TARGET_RESET);
  if (const auto hook = Core::GetPluginAPI().pfOnAfterTargetResetOrDownload) hook(defined ? 1 : 0);
  RunScriptEvent(SCRIPT_EVENT_AFTER_TARGET_RESET);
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
  if (CTargetExceptionDialog::Exists()) CTargetExceptionDialog::Instance()->SetSuppressed(false);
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
