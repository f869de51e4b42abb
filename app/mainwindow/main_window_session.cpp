// The session commands of the main window that open files and configure the probe: File.Open with the
// program and project files it recognises, the device choice and the source search folders.
#include <QApplication>
#include <QFileInfo>
#include <QMutexLocker>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "debuginfo/elfw.h"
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
#include "ui/theme/ui_util.h"

namespace {

enum : I32 {
  MSG_FILE_NOT_FOUND = 42,
  MSG_PROGRAM_FILE_NOT_FOUND = 87,
};

// The project script's handler id of OnProjectLoad while it runs.
constexpr I32 kOnProjectLoadRunning = 0;

int CommandId(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

QString Catalogue(I32 id) {
  char buffer[256];
  return QString::fromUtf8(Msg_Format(id, buffer, sizeof buffer));
}

bool OnProjectLoadRunning() { return Script_GetRunningFunction() == kOnProjectLoadRunning; }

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
  OpenFile(path);
  if (CmdTable_GetCommandError(id).isEmpty()) CmdTable_SetActionArgVariants(id, path);
}

void CMainWindow::OpenFile(const QString& path) {
  if (path.isEmpty() || !Util_FileExists(path)) return;
  if (Util_IsProjectFile(path)) {
    OpenProjectAsync(path);
  } else if (Util_IsElfFile(path)) {
    OpenProgramFile(path);
  } else {
    // Data images, snapshots and source documents need windows that are not built yet.
    Log_Warning(QStringLiteral("File.Open: this kind of file cannot be opened yet: ") + path);
  }
}

void CMainWindow::OpenProgramFile(const QString& path) {
  if (!path.isEmpty()) {
    m_recentPrograms.removeAll(path);
    m_recentPrograms.prepend(path);
    while (m_recentPrograms.size() > 10) m_recentPrograms.removeLast();
  }
  if (path.isEmpty()) {
    CProject::Instance()->SetProgramFilePath(QString());
    ELFW_Close();
    if (!OnProjectLoadRunning()) emit ProgramFileOpened(path);
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  OpenElfProgramFile(path);
  QApplication::restoreOverrideCursor();
}

void CMainWindow::OpenElfProgramFile(const QString& path) {
  CProject::Instance()->SetProgramFilePath(path);
  {
    // The probe thread must not run a job batch while the symbol store and the program image change.
    QMutexLocker lock(CDevice::GetInstance()->GetApiLock());
    ELFW_Open(path);
  }
  if (ELFW_FileLoaded) m_programFilePath = path;
  UpdateBreakAtThisPC(MainWindowSession::VarText(VAR_BREAK_AT_THIS_SYMBOL));
  UpdateStartupCompletionPC(MainWindowSession::VarText(VAR_STARTUP_COMPLETION_POINT));
  // While OnProjectLoad runs, the project's reaction announces the program once the project has loaded.
  if (!OnProjectLoadRunning()) emit ProgramFileOpened(path);
  UpdateActions();
}

void CMainWindow::OnActionSetDeviceTriggered() {
  const int id = CommandId("Project.SetDevice");
  if (!Begin(id, -1)) return;
  const QByteArray name = CmdTable_GetSingleActionArg(id).toLatin1();
  if (CDevice::GetInstance()->SetConfigParamStrAsync(DCP_DEVICE_NAME, name.constData()) < 0)
    CmdTable_SetCommandError(id, QStringLiteral("Scheduling job failed."), QString());
}

void CMainWindow::OnActionProjAddRootPathTriggered() {
  const int id = CommandId("Project.AddRootPath");
  const QString folder = FolderArgument(id);
  if (!folder.isEmpty()) CFileFinder::Instance()->AddRootPath(folder);
}

void CMainWindow::OnActionProjAddSearchPathTriggered() {
  const int id = CommandId("Project.AddSearchPath");
  const QString folder = FolderArgument(id);
  if (!folder.isEmpty()) CFileFinder::Instance()->AddSearchPath(folder);
}

void CMainWindow::OnDeviceConfigParamChanged(int kind, int value) {
  CWindow::OnDeviceConfigParamChanged(kind, value);
  // A new device: its core's support plug-in, without asking for a missing file.
  if (kind == static_cast<int>(DCP_DEVICE_INDEX))
    InitCoreSupportPlugin(CDevice::GetInstance()->GetCoreId(), 0);
}
