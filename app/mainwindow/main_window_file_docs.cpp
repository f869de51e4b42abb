// The File commands on the source window's documents and on files on disk: opening a recent program,
// closing, saving under the same or a new path, reloading, locating a moved file and showing a file in the
// desktop's file browser. GUI thread only.
#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMutexLocker>
#include <QUrl>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_file_util.h"
#include "app/mainwindow/main_window_session_util.h"
#include "app/mainwindow/main_window_trust.h"
#include "debuginfo/elfw.h"
#include "foundation/file.h"
#include "foundation/file_finder.h"
#include "foundation/file_types.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"
#include "ui/windows/source/source_window.h"

using namespace MainWindowFile;
using namespace MainWindowSession;

namespace {

enum : I32 {
  MSG_INVALID_PARAMETER = 35,
  MSG_INVALID_FILENAME = 38,
  MSG_INVALID_FILE_OR_DIR_PATH = 39,
  MSG_FILE_NOT_OPEN = 45,
};

void BeginCommand(int id) { CmdTable_SetCommandError(id, QString(), QString()); }

void Fail(int id, I32 message) { CmdTable_SetCommandError(id, Message(message), QString()); }

// A document named by an argument: expanded, with '/' as the only separator, cleaned; else the active
// document's path. Empty when neither names one.
QString DocumentPath(const QString& arg) {
  QString path = arg.isEmpty() ? QString() : CFileFinder::ExpandPath(arg);
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (!path.isEmpty()) return Util_CleanPath(path);
  return CSourceWindow::Exists() ? CSourceWindow::GetInstance()->GetActiveFile().Path : QString();
}

bool IsOpenDocument(const QString& path) {
  return !path.isEmpty() && IsUsablePathText(path) && CSourceWindow::Exists() &&
         CSourceWindow::GetInstance()->IsOpen(path);
}

bool IsExistingFile(const QString& path) {
  return !path.isEmpty() && IsUsablePathText(path) &&
         (ZFile::IsVirtualFile(path) || QFileInfo(path).isFile());
}

}  // namespace

void CMainWindow::OnActionFileOpenRecentProgramTriggered() {
  const int id = Cmd("File.OpenRecent");
  BeginCommand(id);
  const QString arg = CmdTable_GetActionArgs(id).value(0).trimmed();
  bool isNumber = false;
  const qulonglong index = arg.toULongLong(&isNumber, 10);
  if (isNumber) {
    // A number past the list names no program: nothing happens, which is no failure.
    if (index < static_cast<qulonglong>(m_recentPrograms.size()))
      CmdTable_ExecuteCommand(Cmd("File.Open"), m_recentPrograms.at(static_cast<qsizetype>(index)));
    return;
  }
  // An entry of the recent-program menu carries its path; the user picked it, so opening may ask about the
  // download.
  auto* entry = qobject_cast<QAction*>(sender());
  if (!entry || entry == ui.actionFileOpenRecentProgram) return;
  const QString path = entry->data().toString();
  if (path.isEmpty()) return;
  m_ProgramFileOpenFlags |= 1u;
  CmdTable_ExecuteCommand(Cmd("File.Open"), path);
}

void CMainWindow::OnActionFileCloseTriggered() {
  const int id = Cmd("File.Close");
  BeginCommand(id);
  if (!CmdTable_CheckArgCount(id, 0) || !CSourceWindow::Exists()) return;
  const QString path = DocumentPath(CmdTable_GetActionArgs(id).value(0));
  if (path.isEmpty()) {
    CmdTable_ClearActionArgs(id);
    return;
  }
  if (!IsOpenDocument(path)) {
    Fail(id, MSG_FILE_NOT_OPEN);
    return;
  }
  // Cancelled, or the save after Yes failed: the document stays open and the invocation is withdrawn.
  if (CSourceWindow::GetInstance()->NotifyUserClose(path) == 2) {
    CmdTable_ClearActionArgs(id);
    CmdTable_SetCommandResult(id, -1);
  } else {
    CmdTable_SetActionArgVariants(id, Util_QuotePathIfSpaced(path));
  }
  UpdateActionTextFileSave();
}

void CMainWindow::OnActionFileSaveTriggered() {
  const int id = Cmd("File.Save");
  BeginCommand(id);
  const QString path = DocumentPath(CmdTable_GetActionArgs(id).value(0));
  if (!IsOpenDocument(path)) {
    Fail(id, MSG_FILE_NOT_OPEN);
    return;
  }
  CSourceWindow* source = CSourceWindow::GetInstance();
  const CSrcFile& doc = source->GetFile(path);
  if (doc.Path.isEmpty() || source->Save(doc.FileNo) < 0) Fail(id, MSG_INVALID_FILE_OR_DIR_PATH);
  CmdTable_SetActionArgVariants(id, Util_QuotePathIfSpaced(path));
  UpdateActionTextFileSave();
}

void CMainWindow::SaveDocumentAs(const char* command, bool copy) {
  const int id = Cmd(command);
  BeginCommand(id);
  const QStringList args = CmdTable_GetActionArgs(id);
  const QString path = DocumentPath(args.value(0));
  if (!IsOpenDocument(path)) {
    Fail(id, MSG_FILE_NOT_OPEN);
    return;
  }
  CSourceWindow* source = CSourceWindow::GetInstance();
  // Copies: the dialog's event loop may change the documents.
  const U32 fileNo = source->GetFile(path).FileNo;
  const QString docPath = source->GetFile(path).Path;
  QString newPath = args.value(1);
  if (newPath.isEmpty()) {
    const QString name = path.section(QLatin1Char('/'), -1);
    const QString title =
        (copy ? QStringLiteral("Save Copy of ") : QStringLiteral("Save ")) + name + QStringLiteral(" As");
    newPath = AskFile(this, title, QFileInfo(docPath.isEmpty() ? path : docPath).absolutePath(),
                      {Util_FilterAllFiles()}, true);
  }
  if (newPath.isEmpty()) {
    Fail(id, MSG_INVALID_FILENAME);
    return;
  }
  bool ok = !docPath.isEmpty() && IsUsablePathText(newPath) && source->IsOpen(docPath);
  if (ok && !MainWindow_MayWrite(id, newPath, QStringLiteral("the document ") + docPath)) return;
  // The document's text is the file's: a copy into the project's folder is a read of that file.
  if (ok && !MainWindow_MayRead(id, docPath, QStringLiteral("the document"))) return;
  if (ok) ok = (copy ? source->SaveCopyAs(fileNo, newPath) : source->SaveAs(fileNo, newPath)) >= 0;
  if (!ok) Fail(id, MSG_INVALID_FILE_OR_DIR_PATH);
  CmdTable_SetActionArgVariants(id, Util_QuotePathIfSpaced(path),
                                IsUsablePathText(newPath) ? Util_QuotePathIfSpaced(newPath) : QString());
  UpdateActionTextFileSave();
}

void CMainWindow::OnActionFileSaveAsTriggered() { SaveDocumentAs("File.SaveAs", false); }

void CMainWindow::OnActionFileSaveCopyAsTriggered() { SaveDocumentAs("File.SaveCopyAs", true); }

void CMainWindow::OnActionFileReloadTriggered() {
  const int id = Cmd("File.Reload");
  BeginCommand(id);
  if (!CmdTable_CheckArgCount(id, -1)) return;
  const QString arg = CmdTable_GetActionArgs(id).value(0);
  const QString path =
      arg.isEmpty() || !IsUsablePathText(arg) ? QString() : CFileFinder::Instance()->ResolveFile(arg, true);
  if (!IsExistingFile(path)) {
    Fail(id, MSG_INVALID_PARAMETER);
    return;
  }
  if (CSourceWindow::Exists()) CSourceWindow::GetInstance()->ReopenDocument(path, false);
}

void CMainWindow::OnActionFileLocateOnDiskTriggered() {
  const int id = Cmd("File.Locate");
  BeginCommand(id);
  const QString given = CmdTable_GetSingleActionArg(id);
  if (given.isEmpty() || !CmdTable_GetCommandError(id).isEmpty()) return;
  QString elf;
  {
    QMutexLocker lock(&ELFW_Lock);
    elf = ELFW_GetProgramFilePath();
  }
  const QString chosen =
      AskFile(this, QStringLiteral("Locate File"), elf.isEmpty() ? QString() : QFileInfo(elf).absolutePath(),
              {QStringLiteral("All Files (*)")}, false);
  if (chosen.isEmpty()) {
    CmdTable_ClearActionArgs(id);
    return;
  }
  CmdTable_ExecuteCommand(Cmd("Project.AddFileAlias"), given, chosen);
}

void CMainWindow::OnActionFileSelectInExplorerTriggered() {
  const int id = Cmd("File.SelectInExplorer");
  BeginCommand(id);
  if (!CmdTable_CheckArgCount(id, -1)) return;
  const QString arg = CmdTable_GetActionArgs(id).value(0);
  QString path = arg.isEmpty() || !IsUsablePathText(arg) ? QString() : CFileFinder::ExpandPath(arg);
  if (!path.isEmpty() && !QFileInfo(path).isDir()) path = CFileFinder::Instance()->ResolveFile(path, true);
  if (path.isEmpty() || !IsUsablePathText(path) ||
      (!ZFile::IsVirtualFile(path) && !QFileInfo::exists(path))) {
    Fail(id, MSG_INVALID_FILE_OR_DIR_PATH);
    return;
  }
  // The desktop's file browser opens the folder: a file's own folder, or the folder itself.
  const QFileInfo info(path);
  const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
  CmdTable_SetActionArgVariants(id, Util_QuotePathIfSpaced(path));
}
