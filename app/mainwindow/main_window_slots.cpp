// The main window's small slots: status texts of the windows, dock moves, screens, the project's close, the
// call stack, the periodic backtrace-mode check, the preferences and the system variables with bodies of
// their own, resolved source files, and the Util commands Sleep and Log. GUI thread only.
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <cstring>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "app/mainwindow/main_window_snapshot.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/inst_cache.h"
#include "core/trace_params.h"
#include "debuginfo/elfw.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "foundation/wait.h"
#include "project/project.h"
#include "target/device.h"
#include "target/device_job.h"
#include "ui/framework/backtrace_highlight.h"
#include "ui/widgets/status_bar.h"
#include "ui/windows/console/terminal_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/source_files_window.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/timeline/timeline_window.h"

using namespace MainWindowSession;

namespace {

// The window that last reported a status text.
QPointer<CWindow> LastStatusWindow;

// The probe's configuration parameter of the interface speed.
constexpr U64 kConfigParamInterfaceSpeed = 6;
// A command's arguments are texts; the log of Util.Log: information, all outputs, from a script.
constexpr MSG_FLAGS kUtilLogFlags = 0x441;
constexpr I32 MSG_NOT_A_NUMBER = 33;
constexpr I32 kMaxSleepMs = 360000;

}  // namespace

void CMainWindow::OnWindowStatusTextChanged() {
  auto* window = qobject_cast<CWindow*>(sender());
  if (!window) return;
  const bool active = isActiveWindow();
  if (!(!active || window->HasFocus())) return;
  if (!(active || window == LastStatusWindow)) return;
  LastStatusWindow = window;
  QString text = window->GetStatusText();
  if (text.isEmpty() && CSourceWindow::Exists()) text = CSourceWindow::GetInstance()->GetStatusText();
  m_StatusBar->SetActiveWindowStatus(text);
}

void CMainWindow::OnDockLocationChanged() {
  if (!m_RestoringWindowState) m_WindowStateSaveTimer->start();
}

void CMainWindow::OnSizeChanged() {
  if (!m_RestoringWindowState) m_WindowStateSaveTimer->start();
}

void CMainWindow::OnScreenCountChanged() { EnsureFullyVisible(); }

void CMainWindow::OnProjectAboutToClose(QString path) {
  InstCache_Clear();
  if (CTimelineWindow::Exists()) CTimelineWindow::GetInstance()->ResetData();
  if (!path.isEmpty()) SaveUserFile(CProject::GetUserFilePath(path));
}

void CMainWindow::OnProjectModifiedChanged(bool) { UpdateWindowTitle(); }

void CMainWindow::OnCallStackChanged() {
  if (CDisassemblyWindow::Exists()) {
    CDisassemblyWindow* dasm = CDisassemblyWindow::GetInstance();
    dasm->Repaint();
    dasm->UpdateSidebar();
  }
  if (CSourceWindow::Exists()) {
    CSourceWindow* source = CSourceWindow::GetInstance();
    source->Repaint();
    source->UpdateSidebarRowAddrs();
    source->UpdateSidebarIcons();
  }
}

void CMainWindow::OnDocStateChanged(U32, bool) { UpdateActions(); }

void CMainWindow::OnSrcFileLocated(QString oldPath, QString newPath) {
  ELFW_AddSrcFileAlias(oldPath, newPath);
  if (CSourceFilesWindow::Exists())
    CSourceFilesWindow::GetInstance()->GetDataModel()->ReplaceFilePath(oldPath, newPath);
}

void CMainWindow::OnBacktraceSelectionChanged(I64 index) {
  CWindow::OnBacktraceSelectionChanged(index);
  BacktraceHighlight_Set(index >= 0);
  SetBacktraceMode(g_BacktraceSelectionActive && Var(PREF_TRACE_SYNC_WITH_CODE) != 0);
}

void CMainWindow::SetBacktraceMode(bool mode) {
  if (mode == g_BacktraceMode) return;
  g_BacktraceMode = mode;
  OnBacktraceModeChanged();
}

// Only a running target has anything for it to look at: it runs from a resume to the next stop, and stops
// itself when it finds the target stopped (a halt announced before the device's state says so).
void CMainWindow::OnOnlinePeriodicUpdateTimerTimeout() {
  CDevice* device = CDevice::GetInstance();
  if (!device->IsConnected() || device->IsHaltedFlag()) {
    m_OnlineUpdateTimer->stop();
    return;
  }
  UpdateActionDebugHaltResume();
  AskAllowBMAEmulationIfRequired();
}

void CMainWindow::OnBacktraceModeChanged() {
  for (CWindow* window : GetWindowList()) window->Repaint();
}

void CMainWindow::OnSysVarKVXEnabledChanged(int, I64 value) {
  CTerminalWindow::GetInstance()->SetCaptureKVX(value != 0);
}

void CMainWindow::OnSysVarTIFSpeedChanged(int, I64 value) {
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = JT_SET_CONFIG_PARAM;
  job.input1 = kConfigParamInterfaceSpeed;
  job.input2 = static_cast<U64>(value);
  CDevice::GetInstance()->ScheduleJob(&job, 3);
}

void CMainWindow::OnSysVarTraceMaxInstCntChanged(int, I64 value) { ITrace_SetMaxInstCount(value); }

// ---- commands served by the snapshot half and the Util family
// ----------------------------------------------

void CMainWindow::OnActionDebugSaveSnapshotTriggered() {
  CMainWindowSnapshot::GetInstance()->OnActionDebugSaveSnapshotTriggered();
}

void CMainWindow::OnActionDebugLoadSnapshotTriggered() {
  CMainWindowSnapshot::GetInstance()->OnActionDebugLoadSnapshotTriggered();
}

void CMainWindow::OnActionSnapshotSaveU32Triggered() {
  CMainWindowSnapshot::GetInstance()->OnActionSnapshotSaveU32Triggered();
}

void CMainWindow::OnActionUtilSleepTriggered() {
  const int id = Cmd("Util.Sleep");
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, -1)) return;
  const QString arg = CmdTable_GetSingleActionArg(id);
  bool ok = false;
  const uint number = arg.trimmed().toUInt(&ok, 0);
  if (!ok) {
    char buffer[256];
    CmdTable_SetCommandError(id, QString::fromUtf8(Msg_Format(MSG_NOT_A_NUMBER, buffer, sizeof buffer)), arg);
    return;
  }
  // A number whose 32-bit pattern is negative ends the wait at once.
  const I32 ms = qMin(static_cast<I32>(number), kMaxSleepMs);
  Log_Info(QStringLiteral("Entering Util.Sleep loop, TimeMS=%1").arg(ms));
  // Any command the user issues meanwhile withdraws Util.Sleep's arguments, which ends the wait.
  if (ms > 0)
    Wait_Until(
        [id] {
          if (IsAppClosing()) return -1;
          return CmdTable_AreActionArgsCleared(id) ? 1 : 0;
        },
        ms, true);
  Log_Info(QStringLiteral("Leaving Util.Sleep loop, TimeMS=%1").arg(ms));
}

void CMainWindow::OnActionUtilLogTriggered() {
  const int id = Cmd("Util.Log");
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, -1)) return;
  Log_Write(CmdTable_GetSingleActionArg(id).toLocal8Bit().constData(), kUtilLogFlags);
  CmdTable_ClearActionArgs(id);
}
