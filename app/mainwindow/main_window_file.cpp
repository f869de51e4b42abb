// File commands of the main window: loading a program file at an address and saving the project under a
// new name. Their file dialogs are the widget dialogs, so that they look alike everywhere and tests can
// answer them as any modal dialog. GUI thread only.
#include <QDir>
#include <QFileInfo>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_file_util.h"
#include "app/mainwindow/main_window_session_util.h"
#include "app/mainwindow/main_window_trust.h"
#include "foundation/file.h"
#include "foundation/file_finder.h"
#include "foundation/file_types.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"
#include "project/project.h"

using namespace MainWindowFile;
using namespace MainWindowSession;

namespace {

enum : I32 {
  MSG_INVALID_FILE_OR_DIR_PATH = 39,
  MSG_INVALID_PROJECT_FILENAME = 40,
  MSG_FILE_NOT_FOUND = 42,
};

}  // namespace

void CMainWindow::OnActionFileLoadTriggered() {
  const int id = Cmd("File.Load");
  CmdTable_SetCommandError(id, QString(), QString());
  const QStringList args = CmdTable_GetActionArgs(id);
  QString path = args.value(0);
  const QString addressText = args.value(1).trimmed();
  if (!IsUsablePathText(path)) {
    CmdTable_SetCommandError(id, Message(MSG_FILE_NOT_FOUND), QString());
    return;
  }
  if (!path.isEmpty()) path = CFileFinder::Instance()->ResolveFile(path, true);
  if (path.isEmpty()) {
    path = AskFile(this, QStringLiteral("Load File"), m_defaultDirOpen,
                   {Util_FilterProgramFiles(false), Util_FilterAllFiles()}, false);
    if (path.isEmpty()) {
      CmdTable_ClearActionArgs(id);
      return;
    }
    m_defaultDirOpen = QFileInfo(path).absolutePath();
    CmdTable_SetActionArgVariants(id, Util_QuotePathIfSpaced(path));
  }
  if (!ZFile::IsVirtualFile(path) && !QFileInfo(path).isFile()) {
    CmdTable_SetCommandError(id, Message(MSG_FILE_NOT_FOUND), QString());
    return;
  }
  bool addressRead = false;
  const U64 address = addressText.toULongLong(&addressRead, 0);
  if (Util_IsBinFile(path) && (!addressRead || address == ~0ull)) {
    CmdTable_SetCommandError(id, QStringLiteral("Invalid Address Parameter"), QString());
    return;
  }
  if (!MainWindow_MayRead(id, path, QStringLiteral("a file to download"))) return;
  m_DownloadOnOpen = 1;
  m_BinFileLoadAddr = !Util_IsElfFile(path) && addressRead ? address : ~0ull;
  // A program that did not open is a failure of the command too, not only a line in the log.
  if (OpenProgramFile(path) < 0 && CmdTable_GetCommandError(id).isEmpty() && !m_openError.isEmpty())
    CmdTable_SetCommandError(id, m_openError, QString());
  if (CmdTable_GetCommandError(id).isEmpty()) CmdTable_SetActionArgVariants(id, Util_QuotePathIfSpaced(path));
}

void CMainWindow::OnActionFileSaveProjAsTriggered() {
  CCommandSlot slot("File.SaveProjectAs", 0);
  if (!slot.Ok()) return;
  const int id = slot.Id();
  QString path = slot.Arg(0).isEmpty() ? QString() : CFileFinder::ExpandPath(slot.Arg(0));
  if (path.isEmpty()) {
    const QString current = CProject::Instance()->GetFilePath();
    path = AskFile(this, QStringLiteral("Save Project As..."), current.isEmpty() ? QDir::homePath() : current,
                   {Util_FilterProjectFiles(), Util_FilterAllFiles()}, true);
  }
  if (path.isEmpty()) {
    CmdTable_SetCommandResult(id, 2);
    CmdTable_ClearActionArgs(id);
    return;
  }
  // The extension belongs to the file name: a dot in a folder name ("/a/p.d/x") is none.
  const QString fileName = QFileInfo(path).fileName();
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  if (dot < 0 || dot == fileName.size() - 1)
    path += dot < 0 ? QStringLiteral(".cvproj") : QStringLiteral("cvproj");
  const QString extension = QFileInfo(path).fileName().section(QLatin1Char('.'), -1);
  if (extension == QLatin1String("cvproj") && IsUsablePathText(path) && Util_IsValidFilePath(path)) {
    if (!MainWindow_MayWrite(id, path, QStringLiteral("the project"))) return;
    const int saved = SaveProjectToFile(path);
    if (saved < 0)
      slot.Fail(MSG_INVALID_FILE_OR_DIR_PATH);
    else
      CmdTable_SetCommandResult(id, saved == 1 ? 2 : 1);
    CmdTable_SetActionArgVariants(id, Util_QuotePathIfSpaced(path));
    return;
  }
  CmdTable_SetCommandResult(id, 2);
  slot.Fail(MSG_INVALID_PROJECT_FILENAME);
}
