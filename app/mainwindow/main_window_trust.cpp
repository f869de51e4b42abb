#include "app/mainwindow/main_window_trust.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QStringList>

#include "commands/command_execution.h"
#include "core/core_plugin_host.h"
#include "foundation/app.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "project/project.h"
#include "project/project_trust.h"
#include "ui/widgets/message_box.h"

namespace {

const QString kTitle = QStringLiteral("Project File Security");

bool IsProgramPluginFile(const QString& path) {
  QStringList folders{App_GetPluginDir()};
  // The core support plug-ins' own folders, of both core families.
  for (const U32 family : {14u, 19u})
    for (const QString& folder : CorePlugin_GetSearchDirs(family))
      if (!folders.contains(folder)) folders << folder;
  for (const QString& folder : folders)
    if (ProjectTrust_IsInFolder(path, folder)) return true;
  return false;
}

// A copy of a file the program ships beside its core plug-ins (a register description the project names
// where its sources keep it): its bytes are the program's, nothing of the user's.
bool IsCopyOfProgramFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile() || info.size() > (16 << 20)) return false;
  for (const U32 family : {14u, 19u}) {
    for (const QString& folder : CorePlugin_GetSearchDirs(family)) {
      QFile own(folder + u'/' + info.fileName());
      QFile given(info.absoluteFilePath());
      if (own.size() != info.size() || !own.open(QIODevice::ReadOnly) || !given.open(QIODevice::ReadOnly))
        continue;
      if (own.readAll() == given.readAll()) return true;
    }
  }
  return false;
}

// The kept answer, else the user's: yes or no (kept), or no without keeping it when another box is open.
bool Ask(int kind, const QString& path, const QString& question) {
  const int kept = ProjectTrust_GetAnswer(kind, path);
  if (kept >= 0) return kept == 1;
  if (CMessageBox::IsOpen()) return false;
  CMessageBox* box = CMessageBox::Create(kTitle, question, 0, QStringLiteral("warning-48.png"),
                                         QDialogButtonBox::Yes | QDialogButtonBox::No);
  // A path is shown as it is: markup in it must not hide what is asked about.
  box->GetMessageLabel()->setTextFormat(Qt::PlainText);
  const bool yes = box->ShowModal() == QDialogButtonBox::Yes;
  delete box;
  if (!ProjectTrust_SetAnswer(kind, path, yes) && !CProject::Instance()->GetFilePath().isEmpty())
    Log_Warning(QStringLiteral("The answer could not be kept in the settings."));
  return yes;
}

QString ProjectName() {
  const QString project = CProject::Instance()->GetFilePath();
  return project.isEmpty() ? QStringLiteral("The project file")
                           : QStringLiteral("The project file ") + project;
}

// The file as the question names it: where it really is, and the name the script used when a link or ".."
// made that another place.
QString Named(const QString& given, const QString& resolved) {
  const QString absolute = QFileInfo(given).absoluteFilePath();
  return absolute == resolved ? resolved : resolved + QStringLiteral("\n(named as ") + absolute + u')';
}

// Whether the script's access to the path needs the user's answer: not for the user's own commands, a
// virtual file, a session without a project file (nothing of it came from a document) or the project's
// own folder.
bool NeedsAnswer(const QString& path) {
  if (path.isEmpty() || ZFile::IsVirtualFile(path) || !CmdTable_IsIssuedByScript()) return false;
  const QString folder = ProjectTrust_ProjectFolder();
  return !folder.isEmpty() && !ProjectTrust_IsInFolder(path, folder);
}

}  // namespace

bool MainWindow_MayLoadNativePlugin(const QString& path) {
  if (!CmdTable_IsIssuedByScript() || ZFile::IsVirtualFile(path) || IsProgramPluginFile(path)) return true;
  const QString file =
      QFileInfo(path).canonicalFilePath().isEmpty() ? path : QFileInfo(path).canonicalFilePath();
  return Ask(
      PROJECT_TRUST_NATIVE_PLUGIN, file,
      ProjectName() + QStringLiteral(" asks to load the native plug-in\n\n") + file +
          QStringLiteral("\n\nwhich is not one of the program's plug-ins. A native plug-in runs with all "
                         "of your rights.\n\nLoad it?"));
}

bool MainWindow_MayWrite(int id, const QString& path, const QString& what, bool append) {
  if (!NeedsAnswer(path)) return true;
  const QString file = ProjectTrust_ResolvedPath(path);
  const QFileInfo info(file);
  QString effect;
  if (info.exists())
    effect = append ? QStringLiteral("What it writes would be added to the end of this file of yours.")
                    : QStringLiteral("This file of yours would be replaced.");
  else if (!info.dir().exists())
    effect = QStringLiteral("The file would be made, and the folders it needs.");
  else
    effect = QStringLiteral("The file would be made.");
  const bool allowed =
      Ask(PROJECT_TRUST_WRITE_FILE, file,
          ProjectName() + QStringLiteral(" asks to write ") + what + QStringLiteral(" to\n\n") +
              Named(path, file) + QStringLiteral("\n\nwhich is outside the project's folder. ") + effect +
              QStringLiteral("\n\nWrite there?"));
  if (!allowed)
    CmdTable_SetCommandError(
        id, QStringLiteral("Writing outside the project's folder was not allowed: ") + file, QString());
  return allowed;
}

bool MainWindow_MayRead(int id, const QString& path, const QString& what) {
  // The program's own files (a core's register description beside its plug-in) are no host files.
  if (!NeedsAnswer(path) || IsProgramPluginFile(path) || IsCopyOfProgramFile(path)) return true;
  const QString file = ProjectTrust_ResolvedPath(path);
  const bool allowed =
      Ask(PROJECT_TRUST_READ_FILE, file,
          ProjectName() + QStringLiteral(" asks to read ") + what + QStringLiteral(" from\n\n") +
              Named(path, file) +
              QStringLiteral("\n\nwhich is outside the project's folder. What the file holds could end up in "
                             "the target, the project's files or its log.\n\nRead it?"));
  if (!allowed)
    CmdTable_SetCommandError(
        id, QStringLiteral("Reading outside the project's folder was not allowed: ") + file, QString());
  return allowed;
}
