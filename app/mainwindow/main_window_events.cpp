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
// The memory access flag of a write that programs flash.
constexpr U32 kFlashDownload = 0x10;

CDevice* Device() { return CDevice::GetInstance(); }

bool Defined(I32 event) { return Script_IsEventHandlerDefined(event); }

void QueueJob(U32 type, U64 input1 = 0, U64 input2 = 0, U64 input3 = 0, U64 input4 = 0) {
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = type;
  job.input1 = input1;
  job.input2 = input2;
  job.input3 = input3;
  job.input4 = input4;
  Device()->ScheduleJob(&job, 3);
}

// The device reads PC and SP again at its next pass.
void RefreshExecState() { QueueJob(JT_SET_EXEC_STATE, 0, EXEC_STATE_FAILED, 0, EXEC_STATE_FAILED); }

void CallAfterHaltHook() {
  if (!Device()->IsHaltedFlag()) return;
  if (const auto hook = Core::GetPluginAPI().pfOnAfterTargetHalt)
    hook(Defined(SCRIPT_EVENT_AFTER_TARGET_HALT) ? 1 : 0);
}

QString DownloadErrorText(int code) {
  switch (code) {
    case 0:
      return QString();
    case -2:
      return QStringLiteral("error during compare phase");
    case -3:
      return QStringLiteral("error during program/erase phase");
    case -4:
      return QStringLiteral("error during verification phase");
    default:
      return QStringLiteral("Quorix reports an unspecified download error");
  }
}

// The write's block size for the interface speed in kHz.
U32 DownloadBlockSize(I64 kHz) {
  if (kHz <= 50000) return 8000;
  if (kHz <= 100000) return 16000;
  if (kHz <= 500000) return 32000;
  return ~0u;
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
      QueueJob(JT_HALT);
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
}

void CMainWindow::OnDeviceConnectCanceled(CONNECT_MODES) {
  SetStatus(MSG_READY);
  Log_Info(Title(MSG_CONNECTION_ABORTED));
  UpdateActions();
}

void CMainWindow::OnDeviceAboutToDisconnect() {
  SetVar(VAR_INITIAL_PROGRAM_OP_COMPLETE, 0);
  SetVar(VAR_STARTUP_COMPLETE, 0);
  QueueJob(JT_STOP_SIMPLE_TRACE);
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
  UpdateActions();
  CallAfterHaltHook();
  const U64 breakAt = static_cast<U64>(Var(VAR_BREAK_AT_THIS_PC));
  if (reason != HR_RESET && Var(VAR_RESET_MODE) == RM_BREAK_AT_SYMBOL && Var(VAR_FLAG_ATTACHED) == 0 &&
      pc == breakAt && breakAt != ~0ull) {
    SetVar(VAR_RUN_TO_SYMBOL_DONE, 1);
    Log_InfoToFile(QStringLiteral("debugger has breaked at symbol 0x") + QString::number(pc, 16).toUpper());
    emit RunToSymbolDone(pc);
    // Every window takes the stop at the symbol as the session's first halt.
    ReportOrRequestHalt(pc);
  }
  EmitStartupCompleteIfReached(pc, reason, false);
  const U64 completion = static_cast<U64>(Var(VAR_STARTUP_COMPLETION_PC));
  const bool stayAtCompletion = completion == breakAt && Var(VAR_RESET_MODE) == RM_BREAK_AT_SYMBOL;
  if (pc == completion && completion != ~0ull && !stayAtCompletion && reason == HR_HIDDEN_BREAKPOINT) {
    TargetToGUI_AboutToResume(GO_USER);
    QueueJob(JT_CONTINUE, GO_USER);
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
  UpdateActions();
  CallAfterHaltHook();
  EmitStartupCompleteIfReached(pc, HR_HALT, true);
  m_TargetHaltedTimer->start();
}

void CMainWindow::EmitStartupCompleteIfReached(U64 pc, HALT_REASONS reason, bool stepped) {
  // A halt reported after the disconnection does not start the ended session again.
  if (!Device()->IsConnected()) return;
  if (Var(VAR_FLAG_ATTACHED) != 0) {
    if (!stepped && reason == HR_RESET) return;
    SetVar(VAR_FLAG_ATTACHED, 0);
    SetVar(VAR_INITIAL_PROGRAM_OP_COMPLETE, 1);
    SetVar(VAR_STARTUP_COMPLETE, 1);
    emit StartupComplete(pc);
    return;
  }
  if (Var(VAR_STARTUP_COMPLETE) != 0) return;
  const U64 completion = static_cast<U64>(Var(VAR_STARTUP_COMPLETION_PC));
  if (completion != ~0ull && completion != pc) return;
  SetVar(VAR_STARTUP_COMPLETE, 1);
  emit StartupComplete(pc);
}

void CMainWindow::OnTargetHaltedAndTOElapsed() { NotifyScriptsAndPluginsAfterTargetHalt(); }

void CMainWindow::NotifyScriptsAndPluginsAfterTargetHalt() {
  if (!Device()->IsHaltedFlag()) return;
  RunScriptEvent(SCRIPT_EVENT_AFTER_TARGET_HALT);
}

void CMainWindow::NotifyCorePluginAfterTargetHalt() { CallAfterHaltHook(); }

void CMainWindow::OnRunToSymbolDone(U64 pc) { CWindow::OnRunToSymbolDone(pc); }

void CMainWindow::OnStartupComplete(U64 pc) {
  CWindow::OnStartupComplete(pc);
  const int digits = static_cast<int>(2 * std::max<U32>(1, Core::GetStaticInfo().AddrSize));
  Log_Info(QStringLiteral("Startup complete (PC=0x") +
           QString::number(pc, 16).toUpper().rightJustified(digits, QLatin1Char('0')) + QLatin1Char(')'));
  if (Defined(SCRIPT_EVENT_ON_STARTUP_COMPLETE) &&
      Script_CallEventHandler(SCRIPT_EVENT_ON_STARTUP_COMPLETE) == SCRIPT_CALL_FAILED)
    CProject::Instance()->ReportScriptErrorOnce();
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
  QueueJob(JT_FLUSH_STRACE_BUFFER);
  if (mode == RM_MAIN_WINDOW_ONLY) return;
  const U64 current = Device()->GetCachedPC();
  const U64 completion = static_cast<U64>(Var(VAR_STARTUP_COMPLETION_PC));
  if (Var(VAR_STARTUP_COMPLETE) == 0 && (completion == ~0ull || completion == current)) {
    SetVar(VAR_STARTUP_COMPLETE, 1);
    emit StartupComplete(current);
  }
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

// ---- download and the initial program operation -----------------------------------------------------------

void CMainWindow::DownloadProgramFile(const QString& path, const QString& zone, DOWNLOAD_MODES mode) {
  if (!Device()->IsConnected() || (path.isEmpty() && mode != DM_PROGRAM_FILE)) return;
  SetStatus(MSG_WRITING_MEMORY);
  emit ProgramFileAboutToDownload(path);
  qDebug() << "Downloading with mode = " << static_cast<int>(mode) << ": " << path;
  switch (mode) {
    case DM_ON_OPEN:
      RunScriptEvent(SCRIPT_EVENT_BEFORE_TARGET_DOWNLOAD);
      DownloadSegments(path, zone, mode);
      break;
    case DM_DATA_FILE:
      DownloadSegments(path, zone, mode);
      break;
    case DM_PROGRAM_FILE: {
      RunScriptEvent(SCRIPT_EVENT_BEFORE_TARGET_DOWNLOAD);
      CDevice* device = Device();
      if (Defined(SCRIPT_EVENT_TARGET_DOWNLOAD)) {
        device->SetNoCompletionEvent(JT_END_DOWNLOAD, true);
        RunScriptEvent(SCRIPT_EVENT_TARGET_DOWNLOAD);
        device->SetNoCompletionEvent(JT_END_DOWNLOAD, false);
        const int code = device->GetLastDownloadError();
        if (code < 0)
          OnDownloadFailed(mode, code);
        else
          OnDownloadDone(mode);
      } else if (!path.isEmpty()) {
        DownloadSegments(path, zone, mode);
      } else {
        OnDownloadDone(mode);
      }
      break;
    }
    default:
      Log_Error(QStringLiteral("Error downloading file content: unknown download mode"));
      break;
  }
}

void CMainWindow::DownloadSegments(const QString& path, const QString& zone, DOWNLOAD_MODES mode) {
  CDevice* device = Device();
  if (!device->IsConnected() || path.isEmpty()) return;
  DATA_SEGMENT_LIST segments;
  if (path == CProject::Instance()->GetProgramFilePath()) {
    // The program image holds the file's loadable bytes already.
    for (U32 i = 0; i < Core::GetImageSegmentCount(); ++i) {
      const CORE_IMAGE_SEGMENT* s = Core::GetImageSegment(i);
      const U64 size = s ? (s->LoadSize ? s->LoadSize : s->FileSize) : 0;
      if (!s || size == 0 || !s->pData || size > JOB_PARAM_MAX_LENGTH) continue;
      auto* segment = new CDataSegment;
      segment->PhysAddr = s->PhysAddr;
      segment->VirtAddr = s->VirtAddr;
      segment->FileSize = size;
      segment->MemSize = s->MemSize;
      segment->Data = QByteArray(reinterpret_cast<const char*>(s->pData), static_cast<qsizetype>(size));
      segments.append(segment);
    }
  }
  if (segments.isEmpty()) segments = ZFile::CFileWorker::Instance()->LoadSegments(path, ~0ull);
  for (qsizetype i = segments.size() - 1; i >= 0; --i) {
    if (segments[i] && segments[i]->FileSize != 0 && !segments[i]->Data.isEmpty()) continue;
    delete segments[i];
    segments.removeAt(i);
  }
  const I32 configured = *device->GetTIFSpeedField();
  const U32 block = DownloadBlockSize(configured == 0xFFFF ? 0xFFFF : device->GetCurrentSpeed());
  // With the flash-download bit the probe thread brackets the write as a download, so that flash takes it.
  const U32 flags = (device->GetHWCapabilityFlag(0) ? 0x21u : 0x29u) | kFlashDownload;
  const QByteArray zoneText = zone.toUtf8();
  CDeviceDataManager::GetInstance()->WriteMemMultipleAsync(segments, block, flags, zoneText.constData());
  qDeleteAll(segments);

  DEVICE_JOB end;
  std::memset(&end, 0, sizeof end);
  end.type = JT_END_DOWNLOAD;
  end.input1 = static_cast<U64>(static_cast<I64>(mode));
  end.input2 = 0;
  const QByteArray pathText = path.toUtf8();
  if (CDevice::AllocJobParam(&end, 0, static_cast<U32>(pathText.size()) + 1) == 0)
    std::memcpy(end.param[0], pathText.constData(), static_cast<size_t>(pathText.size()));
  device->ScheduleJob(&end, 3);
}

void CMainWindow::OnDeviceEndDownloadDone(const char* path, DOWNLOAD_MODES mode) {
  if (!path || !*path) return;
  SetStatusText(QStringLiteral("Download Complete."));
  OnDownloadDone(mode);
}

void CMainWindow::OnDeviceEndDownloadFailed(const char*, DOWNLOAD_MODES mode, int code) {
  OnDownloadFailed(mode, code);
}

void CMainWindow::OnDownloadFailed(DOWNLOAD_MODES mode, int code) {
  if (Var(VAR_VERIFY_DOWNLOAD) != 0) {
    SetStatusText(QStringLiteral("Download Failed."));
    Log_Error(QStringLiteral("Download failed: ") + DownloadErrorText(code));
  }
  OnDownloadDone(mode);
}

void CMainWindow::OnDownloadDone(DOWNLOAD_MODES mode) {
  CDeviceDataManager::GetInstance()->InvalidateAll();
  if (mode == DM_DATA_FILE) return;
  if (mode != DM_PROGRAM_FILE && mode != DM_ON_OPEN) {
    Log_InfoToFile(QStringLiteral("OnDownloadDone: unimplemented download mode ") +
                   QString::number(static_cast<int>(mode)));
    return;
  }
  const bool defined = Defined(SCRIPT_EVENT_AFTER_TARGET_DOWNLOAD);
  if (const auto hook = Core::GetPluginAPI().pfOnAfterTargetResetOrDownload) hook(defined ? 1 : 0);
  RunScriptEvent(SCRIPT_EVENT_AFTER_TARGET_DOWNLOAD);
  // The reset came before the program was in memory; without a handler of its own the project gets the
  // program's reset values, as a fresh reset would give them.
  const U64 resetPc = defined ? ~0ull : WriteResetValues();
  RefreshExecState();
  if (mode == DM_ON_OPEN) {
    emit ProgramFileDownloaded(m_programFilePath);
    return;
  }
  emit ProgramFileDownloaded(m_programFilePath);
  const U64 pc = resetPc != ~0ull ? resetPc : Device()->GetCachedPC();
  const U64 completion = static_cast<U64>(Var(VAR_STARTUP_COMPLETION_PC));
  if (Var(VAR_FLAG_ATTACHED) != 0) {
    SetVar(VAR_FLAG_ATTACHED, 0);
    SetVar(VAR_STARTUP_COMPLETE, 1);
    SetVar(VAR_INITIAL_PROGRAM_OP_COMPLETE, 1);
    emit StartupComplete(pc);
  } else if (Var(VAR_STARTUP_COMPLETE) == 0 && (completion == ~0ull || completion == pc)) {
    SetVar(VAR_STARTUP_COMPLETE, 1);
    emit StartupComplete(pc);
  }
  PerformInitialProgramOperation(RESET_MODES(Var(VAR_RESET_MODE)), pc);
}

U64 CMainWindow::WriteResetValues() {
  if (!ELFW_FileLoaded || Core::GetImageSegmentCount() == 0) return ~0ull;
  const DEVICE_SESSION_HOOKS& hooks = Device_GetSessionHooks();
  const I32 pcIndex = hooks.GetPCProbeRegIndex ? hooks.GetPCProbeRegIndex() : -1;
  const I32 spIndex = hooks.GetSPProbeRegIndex ? hooks.GetSPProbeRegIndex() : -1;
  const U64 entry = ELF_GetEntryPoint(ELF_GetCurrentFile());
  if (pcIndex < 0 || entry == 0 || entry == ~0ull) return ~0ull;
  const U64 pc = entry & ~(std::max<U64>(1, Core::GetInstAlignment()) - 1);
  std::vector<U32> indices{static_cast<U32>(pcIndex)};
  std::vector<U64> values{pc};
  // A Cortex-M program starts with its vector table: the initial stack pointer is its first word.
  constexpr U16 kMachineArm = 40;
  U64 sp = 0;
  U64 base = ~0ull;
  for (U32 i = 0; i < Core::GetImageSegmentCount(); ++i)
    if (const CORE_IMAGE_SEGMENT* s = Core::GetImageSegment(i)) base = std::min(base, s->PhysAddr);
  if (ELF_GetMachine() == kMachineArm && spIndex >= 0 && Core::ReadImageValue(base, 4, &sp) >= 0) {
    indices.push_back(static_cast<U32>(spIndex));
    values.push_back(sp);
  }
  if (Device()->WriteRegsAsync(static_cast<U32>(indices.size()), indices.data(), values.data()) < 0)
    return ~0ull;
  return pc;
}

void CMainWindow::PerformInitialProgramOperation(RESET_MODES mode, U64 knownPc) {
  CDevice* device = Device();
  const U64 pc = knownPc != ~0ull ? knownPc : device->GetCachedPC();
  SetVar(VAR_INITIAL_PROGRAM_OP_COMPLETE, 1);
  switch (mode) {
    case RM_RESET_HALT:
      SetStatus(MSG_DEVICE_WAS_RESET);
      ReportOrRequestHalt(pc);
      break;
    case RM_BREAK_AT_SYMBOL: {
      if (!device->IsConnected()) {
        ReportOrRequestHalt(pc);
        break;
      }
      const U64 breakAt = static_cast<U64>(Var(VAR_BREAK_AT_THIS_PC));
      if (breakAt == ~0ull) {
        CMessageBox::ShowMessage(
            QStringLiteral("Break at Symbol"),
            QStringLiteral("Symbol <name> is unknown. Program halts at first instruction.")
                .replace(QLatin1String("<name>"), VarText(VAR_BREAK_AT_THIS_SYMBOL)),
            -2, QStringLiteral("info-48.png"), QDialogButtonBox::Ok);
        ReportOrRequestHalt(pc);
        break;
      }
      const U64 align = std::max<U64>(1, Core::GetInstAlignment());
      const U64 target = breakAt - breakAt % align;
      if (pc == target) {
        ReportOrRequestHalt(pc);
      } else {
        // The probe thread runs the target to the symbol and halts it there (a run-to halt).
        TargetToGUI_AboutToResume(GO_USER);
        QueueJob(JT_RUN_TO, target, ~0ull);
      }
      break;
    }
    case RM_RESET_AND_RUN:
      ResumeTarget();
      break;
    default:
      Log_InfoToFile(QStringLiteral("PerformInitialProgramOperation: unimplemented reset mode: ") +
                     QString::number(Var(VAR_RESET_MODE)));
      break;
  }
}

void CMainWindow::ReportOrRequestHalt(U64 pc) {
  CDevice* device = Device();
  if (device->IsHaltedFlag()) {
    DEVICE_JOB job;
    std::memset(&job, 0, sizeof job);
    job.type = JT_HALT;
    job.status = JOB_STATUS_DONE;
    job.result = static_cast<I64>(pc);
    job.result2 = HR_RESET;
    job.stopId = Device_GetStopId();
    TargetToGUI_AnnounceJob(&job);
    return;
  }
  device->SetUserHaltRequested();
  QueueJob(JT_HALT);
}
