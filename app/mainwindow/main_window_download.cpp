// Program download and what follows it: Exec.Download, the three download modes with the project's
// download handlers, the write and end-of-download jobs with the refresh reads behind them, the failure
// dialog, and the initial program operation that brings the target where the session's reset mode asks.
#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "app/mainwindow/main_window_trust.h"
#include "commands/command_execution.h"
#include "core/core.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "foundation/data_file.h"
#include "foundation/file.h"
#include "foundation/file_finder.h"
#include "foundation/log.h"
#include "project/project.h"
#include "script/script_events.h"
#include "script/script_host.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "target/device_event.h"
#include "target/device_session.h"
#include "ui/dialogs/warnings_dialog.h"
#include "ui/theme/theme.h"
#include "ui/widgets/message_box.h"

using namespace MainWindowSession;

namespace {

enum : I32 {
  MSG_NOT_CONNECTED = 29,
  MSG_PROGRAM_RUNNING = 31,
  MSG_FILE_NOT_FOUND = 42,
  MSG_WRITING_MEMORY = 193,
  MSG_DEVICE_WAS_RESET = 201,
};

// Access flags of the download write: a probe that reaches memory while the core runs writes at once; any
// other stops a running core around the write (0x08).
constexpr U32 kWriteFlagsNative = 0x21;
constexpr U32 kWriteFlagsHalting = 0x29;

CDevice* Device() { return CDevice::GetInstance(); }

bool Defined(I32 event) { return Script_IsEventHandlerDefined(event); }

}  // namespace

QString MainWindow_DownloadErrorText(int code) {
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

U32 MainWindow_DownloadBlockSize(I64 kHz) {
  if (kHz <= 50000) return 8000;
  if (kHz <= 100000) return 16000;
  if (kHz <= 500000) return 32000;
  return ~0u;
}

U32 MainWindow_DownloadAccessFlags(U8 backgroundAccess) {
  return backgroundAccess == 1 ? kWriteFlagsNative : kWriteFlagsHalting;
}

// ---- Exec.Download ----------------------------------------------------------------------------------------

void CMainWindow::OnActionExecDownloadTriggered() {
  const int id = Cmd("Exec.Download");
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, -1)) return;
  CDevice* device = Device();
  if (!device->IsConnected()) {
    CmdTable_SetCommandError(id, Message(MSG_NOT_CONNECTED), QString());
    return;
  }
  if (!device->IsHaltedFlag()) {
    CmdTable_SetCommandError(id, Message(MSG_PROGRAM_RUNNING), QString());
    return;
  }
  const QString given = CmdTable_GetSingleActionArg(id);
  const QString path = given.isEmpty() ? QString() : CFileFinder::Instance()->ResolveFile(given, true);
  const QFileInfo info(path);
  if (path.isEmpty() || (!ZFile::IsVirtualFile(path) && !(info.exists() && info.isFile()))) {
    CmdTable_SetCommandError(id, Message(MSG_FILE_NOT_FOUND), given);
    return;
  }
  if (!MainWindow_MayRead(id, path, QStringLiteral("a file to download"))) return;
  // A file without loadable bytes (an empty HEX file, say) queues nothing: an end of download alone would
  // report a download that wrote nothing as complete.
  if (!DownloadProgramFile(path, QString(), DM_DATA_FILE)) {
    CmdTable_SetCommandError(id, QStringLiteral("The file holds no program data"), path);
    return;
  }
  CmdTable_SetActionArgVariants(id, path);
}

// ---- download ---------------------------------------------------------------------------------------------

bool CMainWindow::DownloadProgramFile(const QString& path, const QString& zone, DOWNLOAD_MODES mode) {
  if (!Device()->IsConnected() || (path.isEmpty() && mode != DM_PROGRAM_FILE)) return false;
  SetStatus(MSG_WRITING_MEMORY);
  emit ProgramFileAboutToDownload(path);
  qDebug() << "Downloading with mode = " << static_cast<int>(mode) << ": " << path;
  switch (mode) {
    case DM_ON_OPEN:
      RunScriptEvent(SCRIPT_EVENT_BEFORE_TARGET_DOWNLOAD);
      return DownloadSegments(path, zone, mode);
    case DM_DATA_FILE:
      return DownloadSegments(path, zone, mode);
    case DM_PROGRAM_FILE: {
      m_sessionDownloadFailed = false;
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
        return true;
      }
      if (!path.isEmpty() && DownloadSegments(path, zone, mode)) return true;
      // Nothing to write: the session goes on as after a download, so that its start-up completes.
      OnDownloadDone(mode);
      return true;
    }
    default:
      Log_Error(QStringLiteral("Error downloading file content: unknown download mode"));
      return false;
  }
}

bool CMainWindow::DownloadSegments(const QString& path, const QString& zone, DOWNLOAD_MODES mode) {
  CDevice* device = Device();
  if (!device->IsConnected() || path.isEmpty()) return false;
  ZFile::CFileWorker* worker = ZFile::CFileWorker::Instance();
  std::vector<LOAD_SEGMENT> records;
  DATA_SEGMENT_LIST segments;
  if (path == CProject::Instance()->GetProgramFilePath()) {
    // The program image holds the file's loadable bytes already: the segments refer to them. The image
    // stays as it is until the write job below has copied them (GUI thread, no return to the event loop);
    // the read-backs take addresses and sizes only. Each record's file bytes, not what the image took in
    // since (code read from the target, zero-filled variables), is what the file holds.
    for (U32 i = 0; i < Core::GetImageSegmentCount(); ++i) {
      const CORE_IMAGE_SEGMENT* s = Core::GetImageSegment(i);
      if (s && s->pData && s->FileSize <= s->LoadSize && s->FileSize <= JOB_PARAM_MAX_LENGTH)
        records.push_back(*s);
    }
    segments = worker->SegmentsFromRecords(static_cast<U32>(records.size()), records.data());
  }
  if (segments.isEmpty()) segments = worker->LoadSegments(path, m_BinFileLoadAddr);
  m_BinFileLoadAddr = ~0ull;
  for (qsizetype i = segments.size() - 1; i >= 0; --i) {
    if (segments[i] && segments[i]->FileSize != 0 && !segments[i]->Data.isEmpty()) continue;
    delete segments[i];
    segments.removeAt(i);
  }
  if (segments.isEmpty()) {
    Log_Error(QStringLiteral("The file holds no program data: ") + path);
    return false;
  }
  const I32 configured = *device->GetTIFSpeedField();
  const U32 block = MainWindow_DownloadBlockSize(
      configured == 0xFFFF ? 0xFFFF : static_cast<I64>(device->GetCurrentSpeed()));
  const U32 flags = MainWindow_DownloadAccessFlags(device->GetHWCapabilityFlag(DEVICE_HW_CAP_BMA));
  const QByteArray zoneText = zone.toUtf8();
  CDeviceDataManager* data = CDeviceDataManager::GetInstance();
  data->WriteMemMultipleAsync(segments, block, flags, zoneText.constData());

  DEVICE_JOB end;
  std::memset(&end, 0, sizeof end);
  end.type = JT_END_DOWNLOAD;
  end.input1 = static_cast<U64>(static_cast<I64>(mode));
  end.input2 = 0;
  const QByteArray pathText = path.toUtf8();
  if (CDevice::AllocJobParam(&end, 0, static_cast<U32>(pathText.size()) + 1) == 0)
    std::memcpy(end.param[0], pathText.constData(), static_cast<size_t>(pathText.size()));
  device->ScheduleJob(&end, 3);

  // What the target holds now is read back where the program is loaded, whatever address took the write;
  // bytes cached from before the write are not an answer.
  data->InvalidateAll();
  for (const CDataSegment* s : segments)
    data->ReadMemDataAsync(this, s->PhysAddr, static_cast<U32>(s->FileSize), nullptr, block, 0, 0, 3);
  qDeleteAll(segments);
  return true;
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
  // A failure is always told in the log: a half-written program must not pass for a good one. The
  // status and the dialog stay with the verification setting.
  Log_Error(QStringLiteral("Download failed: ") + MainWindow_DownloadErrorText(code));
  if (mode == DM_PROGRAM_FILE) m_sessionDownloadFailed = true;
  if (Var(VAR_VERIFY_DOWNLOAD) != 0) {
    SetStatusText(QStringLiteral("Download Failed."));
    ShowDownloadFailedDialog(this, code);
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
  const U64 resetPc = defined || m_sessionDownloadFailed ? ~0ull : WriteResetValues();
  ScheduleSessionJob(JT_SET_EXEC_STATE, 0, EXEC_STATE_FAILED, 0, EXEC_STATE_FAILED);
  if (mode == DM_ON_OPEN) {
    emit ProgramFileDownloaded(m_programFilePath);
    return;
  }
  UpdateSimpleTraceState(false);
  emit ProgramFileDownloaded(m_programFilePath);
  RefreshDataWindows();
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
  if (m_sessionDownloadFailed) {
    // A half-written program is never run: the target is reported halted where it stands, which also
    // ends a script's wait for the start-up.
    SetVar(VAR_INITIAL_PROGRAM_OP_COMPLETE, 1);
    ReportOrRequestHalt(pc);
    return;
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

bool CMainWindow::HasSessionDownloadFailed() { return Exists() && GetInstance()->m_sessionDownloadFailed; }

// ---- the failure dialog -----------------------------------------------------------------------------------

int CMainWindow::ShowDownloadFailedDialog(QWidget* parent, int code) {
  QPointer<CWarningsDialog> dialog = new CWarningsDialog(parent);
  if (!dialog) return 0;
  dialog->setObjectName(QStringLiteral("DownloadFailedDialog"));
  dialog->GetButtonBox()->setStandardButtons(QDialogButtonBox::Ok);
  // The line tells what the probe reported; the project-load fix-ups have nothing to offer for it.
  dialog->m_fixupsHidden = true;
  const bool known = code <= -1 && code >= -4;
  dialog->AddWarning(known ? MainWindow_DownloadErrorText(code) : QString());
  const QFontMetrics metrics(Util_GetFont(FONT_APP));
  dialog->resize(70 * metrics.horizontalAdvance(QLatin1Char('0')), 15 * metrics.height());
  const int result =
      dialog->Exec(QStringLiteral("Download failed"),
                   QStringLiteral("Not all data bytes were successfully downloaded to target memory"));
  delete dialog;
  return result;
}

// ---- the initial program operation ------------------------------------------------------------------------

void CMainWindow::PerformInitialProgramOperation(RESET_MODES mode, U64 knownPc) {
  CDevice* device = Device();
  const U64 pc = knownPc != ~0ull ? knownPc : device->GetCachedPC();
  SetVar(VAR_INITIAL_PROGRAM_OP_COMPLETE, 1);
  m_startupHaltPending = false;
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
        CMessageBox::InformBreakSymbolMissing();
        ReportOrRequestHalt(pc);
        break;
      }
      const U64 align = std::max<U64>(1, Core::GetInstAlignment());
      if (pc == breakAt - breakAt % align) {
        ReportOrRequestHalt(pc);
      } else {
        // The hidden breakpoint that the about-to-resume reaction sets at the symbol stops it there; the
        // start-up is over with that halt (or an earlier one).
        m_startupHaltPending = true;
        m_startupResumeStopId = Device_GetStopId();
        ResumeTarget();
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
  ScheduleSessionJob(JT_HALT);
}
