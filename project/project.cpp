#include "project/project.h"

#include <QFileInfo>

#include "foundation/file.h"
#include "foundation/file_finder.h"
#include "foundation/file_types.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"
#include "script/project_file.h"
#include "script/script_host.h"

namespace {

PROJECT_HOOKS g_hooks{};

constexpr int kOpenTimerMs = 10;

QString MessageTitle(I32 id, const char* arg = nullptr) {
  char buffer[1024];
  return QString::fromUtf8(arg ? Msg_FormatTitle(id, buffer, sizeof buffer, arg)
                               : Msg_FormatTitle(id, buffer, sizeof buffer));
}

bool IsScriptFunctionExecuting() { return Script_GetRunningFunction() != -1 || Script_GetCallDepth() != 0; }

// The index where the file name of a path starts.
qsizetype FileNameStart(const QString& path) {
  return qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
}

}  // namespace

void Project_SetHooks(const PROJECT_HOOKS* hooks) { g_hooks = hooks ? *hooks : PROJECT_HOOKS{}; }
const PROJECT_HOOKS& Project_GetHooks() { return g_hooks; }

CProject* CProject::Instance() {
  static CProject* project = new CProject();
  return project;
}

CProject::CProject() {
  m_openTimer.setSingleShot(true);
  m_openTimer.setInterval(kOpenTimerMs);
  connect(&m_openTimer, &QTimer::timeout, this, &CProject::OnOpenTimeout);
}

QString CProject::GetFilePath() const { return Script_GetScriptPath(); }
void CProject::SetFilePath(const QString& path) { Script_SetScriptPath(path); }

void CProject::SetModified(bool modified) {
  m_modified = modified;
  emit ModifiedChanged(modified);
}

void CProject::AddPendingFinding(I32 id, const QString& arg) {
  m_pendingIds.append(id);
  m_pendingArgs.append(arg);
}

// ---- life cycle ---------------------------------------------------------------------------------------

void CProject::QueueOpen(const QString& path) {
  emit AboutToOpen(path);
  m_openQueue.append(path);
  m_openTimer.start();
}

void CProject::OnOpenTimeout() {
  if (m_openQueue.isEmpty()) return;
  // A request that meets a running script function must not be lost: try again until a path is taken.
  if (IsScriptFunctionExecuting()) {
    m_openTimer.start();
    return;
  }
  m_openTimer.stop();
  const QString path = m_openQueue.takeLast();
  // Older requests were superseded by this one; opening them later would replace the newer project.
  m_openQueue.clear();

  if (!Util_FileExists(path)) {
    // The request fails as an open of a missing file does, and the project open until now stays.
    Log_Error(MessageTitle(42));
    emit OpenFailed(path);
    return;
  }
  Close();
  emit Loading(path);
  const bool loaded = Script_LoadProjectFile(path) >= 0;
  if (!loaded) ReportScriptErrorOnce();
  m_present = loaded;
  SetModified(false);
  emit AboutToOpen(path);
  emit Opened(path);
}

void CProject::Close() {
  m_pendingIds.clear();
  m_pendingArgs.clear();
  m_reportedErrors.clear();
  const QString path = GetFilePath();
  if (!path.isEmpty()) emit AboutToClose(path);
  Script_RequestStop();
  Script_SetScriptPath(QString());
  CFileFinder::Instance()->Reset();
  SetProgramFilePath(QString());
  m_corePluginPath.clear();
  ClearSvdFiles();
  SetModified(false);
  m_present = true;
  if (!path.isEmpty()) emit Closed(path);
}

void CProject::SetProgramFilePath(const QString& path) {
  m_programFilePath = path;
  m_programFileTime = !path.isEmpty() && Util_FileExists(path) ? QFileInfo(path).lastModified() : QDateTime();
}

void CProject::AddSvdFile(const QString& path) {
  if (path.isEmpty()) return;
  m_svdFiles.append(path);
  if (g_hooks.InitWindows) g_hooks.InitWindows();
}

void CProject::ClearSvdFiles() {
  m_svdFiles.clear();
  if (g_hooks.ClearWindows) g_hooks.ClearWindows();
}

QString CProject::GetUserFilePath(const QString& projectPath) {
  // Only the file name counts: a "." in a folder name would put the user file into another folder.
  const qsizetype nameStart = FileNameStart(projectPath);
  const qsizetype dot = projectPath.lastIndexOf(QLatin1Char('.'));
  if (dot < nameStart) return QString();
  return projectPath.left(dot + 1) + QStringLiteral("cvproj.user");
}

QString CProject::ProbeSettingsFilePathOf(const QString& path) {
  // Only the extension changes: "cvproj" elsewhere in the name or in a folder stays.
  const qsizetype nameStart = FileNameStart(path);
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot < nameStart || path.mid(dot + 1).compare(QLatin1String("cvproj"), Qt::CaseInsensitive) != 0)
    return QString();
  const QString probePath = path.left(dot + 1) + QStringLiteral("quorix");
  if (ZFile::IsVirtualFile(probePath)) return probePath;
  const QFileInfo info(probePath);
  return info.exists() && info.isFile() ? probePath : QString();
}

bool CProject::IsTextInOnProjectLoad(const QString& text) const {
  const QString path = GetFilePath();
  if (!Util_FileExists(path)) return false;
  const QString fileText = ZFile::ReadText(path);
  qsizetype start = 0, end = 0;
  if (fileText.isEmpty() || FindOnProjectLoadBody(fileText, &start, &end) != 0) return false;
  const qsizetype at = fileText.indexOf(text, start, Qt::CaseSensitive);
  return at >= 0 && at <= end;
}

bool CProject::ReportScriptErrorOnce() {
  const QByteArray error = Script_GetLastError().toUtf8();
  const QString text = MessageTitle(86, error.constData());
  const U32 hash = Util_HashString(text.toLower());
  if (m_reportedErrors.contains(hash)) return false;
  Log_Error(text);
  m_reportedErrors.insert(hash);
  return true;
}

int CProject::SaveToFile(const QString& path) {
  const QString oldPath = GetFilePath();
  const bool oldExists = !oldPath.isEmpty() && Util_FileExists(oldPath);
  const bool samePath = path == oldPath;
  Script_SetScriptPath(path);

  bool settingsOk = true;
  bool write = true;
  QString text;
  QStringList cmdLineLines;
  if (m_createdFromCmdLine && Util_IsProjectFile(path) && Util_FileExists(path) &&
      SettingsFromCmdLine(CmdLineParams, &cmdLineLines, false)) {
    // The options given on the command line update the project file that is already there.
    settingsOk = UpdateSettings(cmdLineLines, path) != PROJECT_SAVE_NOT_WRITTEN;
    write = false;
  } else if (!Script_GetLoadedText().isEmpty()) {
    if (!samePath || !oldExists) {
      if (oldExists) {
        // Saving under another name keeps what the old file holds, not changes made only in memory; its
        // paths relative to the old folder are made to name the same files from the new one.
        Script_Load(ProjectFile_RenameInHeader(
            ProjectFile_RebasePaths(ZFile::ReadText(oldPath), QFileInfo(oldPath).absolutePath(),
                                    QFileInfo(path).absolutePath()),
            path));
      } else if (UpdateSettings(GetCurrentSettings(true), QString()) == PROJECT_SAVE_NOT_WRITTEN) {
        settingsOk = false;
      }
    }
    text = Script_GetLoadedText();
  } else {
    text = ProjectFile_GenerateText(nullptr, GetCurrentSettings(false), path);
    Script_Load(text);
  }
  if (write && Script_SaveProjectFile(path, text) != 0) {
    Script_SetScriptPath(oldPath);
    return -1;
  }
  SetModified(false);
  return settingsOk ? 0 : -2;
}
