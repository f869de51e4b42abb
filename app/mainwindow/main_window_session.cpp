// The session commands of the main window that open files and configure the probe: File.Open and the
// opening of every kind of file behind it, the program files by their readers with the main window's
// reaction to an opened program, the check for a program file changed on disk, the device choice and the
// source search folders.
#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPointer>
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "app/mainwindow/main_window_trust.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "core/dasm_cache.h"
#include "core/inst_cache.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "foundation/conversions.h"
#include "foundation/data_file.h"
#include "foundation/file.h"
#include "foundation/file_finder.h"
#include "foundation/file_types.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"
#include "project/project.h"
#include "script/script_host.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "target/quorix_settings.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/console/console_window.h"
#include "ui/windows/memory/generic_memory_dialog.h"
#include "ui/windows/source/source_window.h"

using namespace MainWindowSession;

namespace {

enum : I32 {
  MSG_FILE_NOT_READABLE = 7,
  MSG_INVALID_PARAMETER = 35,
  MSG_FILE_NOT_FOUND = 42,
  MSG_PROGRAM_FILE_NOT_FOUND = 87,
  MSG_AUTO_BYTE_ORDER = 181,
  MSG_OPENING_FILE = 191,
  MSG_READY = 202,
};

// The project script's handler id of OnProjectLoad while it runs.
constexpr I32 kOnProjectLoadRunning = 0;

int CommandId(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

QString Catalogue(I32 id) {
  char buffer[256];
  return QString::fromUtf8(Msg_Format(id, buffer, sizeof buffer));
}

bool OnProjectLoadRunning() { return Script_GetRunningFunction() == kOnProjectLoadRunning; }

// An ELF identification at the file's start, of any class and byte order.
bool HasElfMagic(const QString& path) {
  if (ZFile::IsVirtualFile(path)) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  return file.read(4) == QByteArray(
                             "\x7F"
                             "ELF",
                             4);
}

// Whether the open program names the path as one of its sources.
bool IsKnownSourceFile(const QString& path) {
  if (!ELFW_FileLoaded) return false;
  return ELFW_GetSrcFileNo(path) != 0xFFFFFFFFu;
}

// A command slot's start: a stale error cleared, the argument count checked (-1: exactly the prototype's).
bool Begin(int id, int minArgs) {
  CmdTable_SetCommandError(id, QString(), QString());
  return CmdTable_CheckArgCount(id, minArgs);
}

// The one path argument of a folder command, macros expanded; empty with the command's error set.
QString FolderArgument(int id) {
  if (!Begin(id, -1)) return QString();
  return CFileFinder::ExpandPath(CmdTable_GetSingleActionArg(id));
}

}  // namespace

void CMainWindow::OnActionFileOpenTriggered() {
  const int id = CommandId("File.Open");
  // Recorded before the work: a project opened now replaces the recorder's listeners' view of it.
  m_recordedCommands.append(CmdTable_GetCommandCallText(id));
  if (!Begin(id, 0)) return;
  QString path = CmdTable_GetSingleActionArg(id);
  if (!path.isEmpty())
    path = Util_CleanPath(Util_NormalizePath(CFileFinder::Instance()->ResolveFile(path, true)));
  if (path.isEmpty()) {
    m_ProgramFileOpenFlags |= 1;
    path = Util_GetOpenFileName(this, this, QStringLiteral("Open File"), m_defaultDirOpen,
                                Util_FilterAllFiles());
    if (path.isEmpty()) {
      CmdTable_ClearActionArgs(id);
      return;
    }
    m_defaultDirOpen = QFileInfo(path).absolutePath();
    CmdTable_SetActionArgVariants(id, path);
  }
  const QFileInfo info(path);
  if (!ZFile::IsVirtualFile(path) && info.exists() && !info.isFile()) {
    // A pipe, device or folder is there, but is nothing to open: said so, not reported as missing.
    CmdTable_SetCommandError(id, QStringLiteral("Not a regular file: ") + path, QString());
    return;
  }
  if (!ZFile::IsVirtualFile(path) && !(info.exists() && info.isFile())) {
    if (Util_IsProgramFile(path)) CProject::Instance()->AddPendingFinding(MSG_PROGRAM_FILE_NOT_FOUND, path);
    // A project naming a program that is not there yet still opens; the diagnostics tell of it.
    if (OnProjectLoadRunning())
      CmdTable_ClearActionArgs(id);
    else
      CmdTable_SetCommandError(id, Catalogue(MSG_FILE_NOT_FOUND), QString());
    return;
  }
  // A relative path names a file of the folder the program started in, whatever folder the project
  // later makes current.
  if (!ZFile::IsVirtualFile(path)) path = info.absoluteFilePath();
  // A document is opened to be read, shown and saved elsewhere: a host file the project names is asked
  // about. Program, project and snapshot files have their own readers.
  if (!Util_IsProjectFile(path) && !Util_IsProgramFile(path) &&
      !Util_MatchesFilter(path, QStringLiteral("*.cvsnap")) &&
      !MainWindow_MayRead(id, path, QStringLiteral("a document")))
    return;
  m_openError.clear();
  m_openCancelled = false;
  OpenFile(path);
  if (!m_openError.isEmpty()) CmdTable_SetCommandError(id, m_openError, QString());
  if (m_openCancelled)
    CmdTable_ClearActionArgs(id);
  else if (CmdTable_GetCommandError(id).isEmpty())
    CmdTable_SetActionArgVariants(id, path);
}

void CMainWindow::OpenFile(const QString& path) {
  if (path.isEmpty() || !Util_FileExists(path)) return;
  if (Util_IsProjectFile(path)) {
    OpenProjectAsync(path);
    return;
  }
  if (Util_IsProgramFile(path)) {
    OpenProgramFile(path);
    return;
  }
  if (Util_MatchesFilter(path, QStringLiteral("*.cvsnap"))) {
    CmdTable_ExecuteCommand(CommandId("Debug.LoadSnapshot"), path);
    return;
  }
  if (!Util_PathExtension(path).isEmpty() || IsKnownSourceFile(path)) {
    CSourceWindow::GetInstance()->Open(path);
    UpdateActionTextFileSave();
    return;
  }
  const QString text = QStringLiteral("Open \"<filename>\" as source or executable/binary file?")
                           .replace(QLatin1String("<filename>"), Util_FileNameOfPath(path));
  const int answer = CMessageBox::AskYesNoRemember(
      QStringLiteral("File type unknown"), text, 0, QStringLiteral("question-48.png"),
      QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel,
      QStringLiteral(" Source File "), QStringLiteral(" Binary File "));
  if (answer == 1)
    CSourceWindow::GetInstance()->Open(path);
  else if (answer == 0)
    OpenProgramFile(path);
  else
    m_openCancelled = true;
}

// ---- program files ----------------------------------------------------------------------------------------

int CMainWindow::OpenProgramFile(const QString& path) {
  m_openError.clear();
  if (!path.isEmpty() && Util_FileExists(path)) UpdateRecentPrograms(QString(), path);
  m_ProgramFileOpenTime = QDateTime::currentMSecsSinceEpoch();
  int result = 0;
  // A file without extension that the user called executable is read as ELF whatever its class or byte
  // order; only the 32-bit little-endian kind is recognised by content alone.
  if (!path.isEmpty() && (Util_IsElfFile(path) || HasElfMagic(path))) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SetStatus(MSG_OPENING_FILE);
    ui.actionDebugDownloadReset->setEnabled(false);
    result = OpenElfProgramFile(path);
    QApplication::restoreOverrideCursor();
  } else if (!path.isEmpty() && Util_IsBinFile(path)) {
    result = OpenBinProgramFile(path);
  } else {
    result = OpenOtherProgramFile(path);
  }
  UpdateWindowTitle();
  return result;
}

int CMainWindow::OpenElfProgramFile(const QString& path) {
  CProject* project = CProject::Instance();
  project->SetProgramFilePath(path);
  CDeviceDataManager::GetInstance()->InvalidateAll();
  ResetExecStateBeforeOpen();
  Log_TakeLastElfError();
  int status = 0;
  {
    // The probe thread must not run a job batch while the symbol store and the program image change.
    QMutexLocker lock(CDevice::GetInstance()->GetApiLock());
    Core::LoadProgramImage(0, nullptr);
    status = ELFW_Open(path);
  }
  if (status != 0 || !ELFW_FileLoaded) {
    // Nothing half-open stays behind: no program, no image, nothing to download.
    QString reason = Log_TakeLastElfError();
    if (reason.isEmpty()) reason = Catalogue(MSG_FILE_NOT_READABLE);
    return FailProgramFile(path, reason);
  }
  m_programFilePath = path;
  // While OnProjectLoad runs, the project's reaction announces the program once the project has loaded.
  if (!OnProjectLoadRunning()) emit ProgramFileOpened(path);
  return 0;
}

int CMainWindow::OpenBinProgramFile(const QString& path) {
  if (m_BinFileLoadAddr == ~0ull && AskBinFileLoadAddress(path, &m_BinFileLoadAddr) != 1) {
    m_openCancelled = true;
    return -1;
  }
  return OpenOtherProgramFile(path);
}

int CMainWindow::AskBinFileLoadAddress(const QString& path, U64* out) {
  QPointer<CGenericMemoryDialog> dialog = new CGenericMemoryDialog(this);
  dialog->m_mode = MDM_LOAD;
  dialog->SetGenericValue(dialog->m_openPath);
  dialog->SetGenericValue(path);
  const QString start = Util_FormatHex(0, 0, false, false, false);
  dialog->Form().editBoxAddress->setText(start);
  dialog->OnEditboxStartAddrTextChanged(start);
  dialog->SetSize(static_cast<U64>(std::max<I64>(0, Util_FileSize(path))));
  dialog->setWindowModality(Qt::WindowModal);
  dialog->exec();
  if (!dialog) return 2;
  const int result = dialog->GetResultCode();
  const U64 address = dialog->GetStartAddress();
  delete dialog;
  *out = result == 1 ? address : ~0ull;
  return result;
}

int CMainWindow::OpenOtherProgramFile(const QString& path) {
  CProject* project = CProject::Instance();
  project->SetProgramFilePath(path);
  {
    QMutexLocker lock(CDevice::GetInstance()->GetApiLock());
    ELFW_Close();
  }
  m_programFilePath.clear();
  if (!StoreNonElfProgramData(path) && !path.isEmpty())
    return FailProgramFile(path, QStringLiteral("The file holds no program data: ") + path);
  m_programFilePath = path;
  ResetExecStateBeforeOpen();
  if (!OnProjectLoadRunning()) emit ProgramFileOpened(path);
  return 0;
}

bool CMainWindow::StoreNonElfProgramData(const QString& path) {
  QMutexLocker lock(CDevice::GetInstance()->GetApiLock());
  Core::LoadProgramImage(0, nullptr);
  if (path.isEmpty()) return false;
  ZFile::CFileWorker* worker = ZFile::CFileWorker::Instance();
  DATA_SEGMENT_LIST segments = worker->LoadSegments(path, m_BinFileLoadAddr);
  bool stored = false;
  if (!segments.isEmpty()) {
    std::vector<LOAD_SEGMENT> records(static_cast<size_t>(segments.size()));
    if (worker->CopySegmentsOut(segments, static_cast<I32>(records.size()), records.data()) >= 0 &&
        Core::LoadProgramImage(static_cast<U32>(records.size()), records.data()) == 0) {
      Core::SetProgramImagePath(path.toUtf8().left(2047).constData());
      stored = true;
    }
  }
  ZFile::CFileWorker::FreeSegments(segments);
  return stored;
}

int CMainWindow::FailProgramFile(const QString& path, const QString& reason) {
  Log_Error(reason);
  m_openError = reason;
  CProject::Instance()->SetProgramFilePath(QString());
  m_programFilePath.clear();
  {
    QMutexLocker lock(CDevice::GetInstance()->GetApiLock());
    ELFW_Close();
    Core::LoadProgramImage(0, nullptr);
  }
  Q_UNUSED(path);
  if (!OnProjectLoadRunning()) emit ProgramFileOpened(QString());
  return -1;
}

void CMainWindow::ResetExecStateBeforeOpen() {
  if (Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) != 0) return;
  CDevice* device = CDevice::GetInstance();
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = JT_RESET_EXEC_STATE;
  if (device->ScheduleJob(&job, 3) == 0) device->WaitForJobCompletionOrTO(JT_RESET_EXEC_STATE, 1, 100);
}

void CMainWindow::ConfigTargetForProgramEndianess() {
  if (!ELFW_FileLoaded) return;
  U8 order = 2;
  {
    QMutexLocker lock(&ELFW_Lock);
    if (ELF_FILE* file = ELFW_GetCurrentFile()) order = ELF_GetByteOrder(file);
  }
  const int wanted = order == 1 ? 1 : 0;
  const int current = CDevice::GetInstance()->GetDataEndianess() == ENDIAN_BIG ? 1 : 0;
  if (wanted == current) return;
  Log_Info(Catalogue(MSG_AUTO_BYTE_ORDER));
  CmdTable_ExecuteCommand(CommandId("Target.SetEndianess"), QString::number(wanted));
}

void CMainWindow::OnProgramFileOpened(QString path) {
  const bool elf = !path.isEmpty() && ELFW_FileLoaded;
  if (elf) {
    m_ProgramFileOpenTime = QDateTime::currentMSecsSinceEpoch() - m_ProgramFileOpenTime;
    const QString line = QStringLiteral("File.Open: completed in ") + QString::number(m_ProgramFileOpenTime) +
                         QStringLiteral(" ms");
    Log_Info(line);
    qDebug().noquote() << line;
    ELFW_PrintProgramSegments();
  }
  {
    QStringList sources = ELFW_FileLoaded ? ELFW_GetSrcFilePaths() : QStringList();
    sources.removeDuplicates();
    CFileFinder::Instance()->SetProgramSourcePaths(sources);
  }
  if (!path.isEmpty()) {
    ConfigTargetForProgramEndianess();
    SetSrcLanguage(static_cast<ELF_SRC_LANG>(ELFW_FileLoaded ? ELFW_GetSourceLanguage() : 0));
  }
  UpdateBreakAtThisPC(MainWindowSession::VarText(VAR_BREAK_AT_THIS_SYMBOL));
  UpdateStartupCompletionPC(MainWindowSession::VarText(VAR_STARTUP_COMPLETION_POINT));
  UpdateActions();
  UpdateWindowTitle();
  CDevice* device = CDevice::GetInstance();
  // A program that did not open is never downloaded.
  if (device->IsConnected() && !path.isEmpty()) {
    const bool reloadAgreed = (m_ProgramFileOpenFlags & 2) != 0 && path == CWindow::GetProgramFilePath();
    if (m_DownloadOnOpen == 1) {
      DownloadProgramFile(path, QString(), DM_ON_OPEN);
    } else if (Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) != 0) {
      if (!elf || reloadAgreed || ((m_ProgramFileOpenFlags & 1) != 0 && AskDownloadProgramFile()))
        ResetTarget(RM_MAIN_WINDOW_ONLY);
    } else if (Var(VAR_CONNECT_MODE) == CM_DOWNLOAD_RESET) {
      ResetTarget(RM_MAIN_WINDOW_ONLY);
    }
  } else if (!device->IsConnected()) {
    SetStatus(MSG_READY);
  }
  Core::ClearDisasmCache();
  const U64 clock = Core::GetImageStats().LoadClock;
  if (clock != m_imageLoadClock) {
    m_imageLoadClock = clock;
    InstCache_Clear();
  }
  if (elf)
    InstCache_Update(Var(VAR_CONNECT_MODE) == CM_DOWNLOAD_RESET ? 1 : 0);
  else if (Core::GetImageSegmentCount() > 0)
    InstCache_UpdateFromSegments();
  m_DownloadOnOpen = 0;
  m_ProgramFileOpenFlags = 0;
  CWindow::OnProgramFileOpened(path);
}

void CMainWindow::OnInstCacheUpdated() { Core::ClearDisasmCache(); }

// ---- the program file changed on disk ---------------------------------------------------------------------

int CMainWindow::CheckProgramFileModified() {
  CProject* project = CProject::Instance();
  const QString path = project->GetProgramFilePath();
  if (path.isEmpty() || m_checkingProgramFile) return -1;
  const QDateTime now =
      Util_FileExists(path) && !ZFile::IsVirtualFile(path) ? QFileInfo(path).lastModified() : QDateTime();
  if (now == project->GetProgramFileTime()) return -1;
  if (CMessageBox::IsOpen()) {
    CMessageBox::DeferEvent(this, POPUP_PROGRAM_FILE_CHECK);
    return -1;
  }
  m_checkingProgramFile = true;
  // Stored again first, so that the question comes once per change of the file.
  project->SetProgramFilePath(path);
  const int answer = CMessageBox::ShowMessage(
      QStringLiteral("Reload Program File"),
      QStringLiteral(
          "The program file has been modified by another application.<br>Do you want to reload it?"),
      -2, QStringLiteral("question-48.png"), QDialogButtonBox::Yes | QDialogButtonBox::No);
  m_checkingProgramFile = false;
  if (answer == 1) {
    m_ProgramFileOpenFlags |= 2;
    CmdTable_ExecuteCommand(CommandId("File.Open"), path);
  }
  return answer;
}

void CMainWindow::changeEvent(QEvent* event) {
  CWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) CheckProgramFileModified();
  if (event->type() == QEvent::WindowStateChange) UpdateActionTextWindowShowFullScreen();
}

void CMainWindow::OnFilePathResolutionStatsChanged() {
  CFileFinder* finder = CFileFinder::Instance();
  if (finder->ResolvedCount() > 0)
    Log_Info(QString::number(finder->ResolvedCount()) + QStringLiteral(" source file paths resolved"));
  if (finder->UnresolvedCount() > 0)
    Log_Info(QString::number(finder->UnresolvedCount()) + QStringLiteral(" source files not found"));
}

void CMainWindow::OnActionTargetSetEndianessTriggered() {
  const int id = CommandId("Target.SetEndianess");
  if (!Begin(id, -1)) return;
  const QString text = CmdTable_GetSingleActionArg(id).trimmed();
  bool ok = false;
  const qulonglong big = text.toULongLong(&ok, 10);
  if (!ok) {
    CmdTable_SetCommandError(id, Catalogue(MSG_INVALID_PARAMETER), text);
    return;
  }
  // Queued whether or not a probe is connected: the probe thread keeps the order for the next session.
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = JT_SET_CONFIG_PARAM;
  job.input1 = static_cast<U64>(DCP_ENDIAN);
  job.input2 = big != 0 ? 1 : 0;
  CDevice::GetInstance()->ScheduleJob(&job, 3);
}

void CMainWindow::OnActionProjectAddRootPathTriggered() {
  const int id = CommandId("Project.AddRootPath");
  const QString folder = FolderArgument(id);
  if (folder.isEmpty()) return;
  CFileFinder::Instance()->AddRootPath(folder);
  MainWindow_RefreshFileViews();
}

void CMainWindow::OnActionProjectAddSearchPathTriggered() {
  const int id = CommandId("Project.AddSearchPath");
  const QString folder = FolderArgument(id);
  if (folder.isEmpty()) return;
  CFileFinder::Instance()->AddSearchPath(folder);
  MainWindow_RefreshFileViews();
}

void CMainWindow::OnActionHelpCommandsTriggered() {
  // The list goes where the user looks: the console comes forward first.
  ShowWindow(CConsoleWindow::GetInstance(), true);
  CConsoleWindow::GetInstance()->PrintCommandHelp();
}
