#include "app/mainwindow/main_window_trust.h"

#include <QDialogButtonBox>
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
    Log_Warning(QStringLiteral("The answer could not be kept in the project's user file."));
  return yes;
}

QString ProjectName() {
  const QString project = CProject::Instance()->GetFilePath();
  return project.isEmpty() ? QStringLiteral("The project file")
                           : QStringLiteral("The project file ") + project;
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

bool MainWindow_MayWriteLog(const QString& path, const QString& what, bool append) {
  if (path.isEmpty() || ZFile::IsVirtualFile(path) || !CmdTable_IsIssuedByScript()) return true;
  const QString file = QFileInfo(path).absoluteFilePath();
  const QFileInfo info(file);
  if (!info.exists() && !info.isSymLink()) {
    // Made by this project: its own log from now on.
    ProjectTrust_SetAnswer(PROJECT_TRUST_LOG_FILE, file, true);
    return true;
  }
  if (info.isFile() && !info.isSymLink() && info.size() == 0) return true;
  return Ask(PROJECT_TRUST_LOG_FILE, file,
             ProjectName() + QStringLiteral(" asks to write the ") + what + QStringLiteral(" log to\n\n") +
                 file + QStringLiteral("\n\nwhich exists and is no log of this project. ") +
                 (append ? QStringLiteral("The log would be added to its end.")
                         : QStringLiteral("Its contents would be replaced by the log.")) +
                 QStringLiteral("\n\nWrite the log there?"));
}
