// The main window's side of projects: the start-up's completion and its choice of the first project, the
// open request of a project file (parked while a session runs), new projects from the wizard, from
// File.NewProject and from the command line, the command line written into an existing project, the
// reactions to an opened or closed project, the probe commands run around the probe's open, and the
// window title.
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScreen>
#include <cstring>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "app/mainwindow/main_window_snapshot.h"
#include "app/mainwindow/snapshot_dialog.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "debuginfo/dwarf_die.h"
#include "foundation/app.h"
#include "foundation/cmd_line_params.h"
#include "foundation/file_finder.h"
#include "foundation/file_types.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "plugins/os_plugin.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "script/script_events.h"
#include "script/script_host.h"
#include "target/device.h"
#include "ui/dialogs/project_wizard.h"
#include "ui/dialogs/welcome_screen.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/console/semi_host.h"
#include "ui/windows/source/source_window.h"

using namespace MainWindowSession;

namespace {

enum : I32 {
  MSG_FILE_NOT_FOUND = 42,
  MSG_SCRIPT_FAILURE = 86,
  MSG_DEFAULT_CPU_REGISTER_FILE = 133,
  MSG_SCRIPT_RUNNING = 168,
  MSG_SETTINGS_WRITTEN = 235,
};

// The probe's configuration parameter that takes the probe settings file.
constexpr I32 DEV_CONFIG_PROBE_SETTINGS_FILE = 20;

int FileOpenId() { return Cmd("File.Open"); }

// The core of a device name in the probe's device database; 0 when unknown.
U32 CoreOfDevice(const QString& device) {
  U64 core = 0;
  if (device.isEmpty() || CDevice::GetInstance()->GetDeviceInfo(device.toUtf8().constData(), &core) != 0)
    return 0;
  return static_cast<U32>(core);
}

// The core support plug-in's defaults of a core's family for a new project; false when it has none.
bool CoreDefaults(U32 core, CORE_SCRIPT_FUNC_PARAS* paras) {
  std::memset(paras, 0, sizeof *paras);
  const auto get = Core::GetPluginAPI().pfGetCoreDefaults;
  if (!get) return false;
  const auto family = static_cast<uint32_t>(static_cast<int8_t>(static_cast<uint8_t>(core >> 24)));
  return get(family, paras) == 0;
}

void ResetProbeState() {
  CDevice* device = CDevice::GetInstance();
  // Also forgets the probe commands that Exec.AddCommandOnOpen queued for the last project.
  device->ResetQuorixSettings();
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = JT_RESET_EXEC_STATE;
  device->ScheduleJob(&job, 3);
}

}  // namespace

// ---- completion of the start-up and the first project ---------------------------------------------------

void CMainWindow::OnWindowShown() {
  const QStringList args = App_GetArguments();
  LogStartupInfo();
  RestoreWindowState(m_WindowModeFullScreen, m_WindowModeMaximized, true);
  EnsureFullyVisible();
  RestoreTableHeaderStates();
  Log_InfoToFile(QStringLiteral("Desktop Screen Info:"));
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    const QRect v = primary->virtualGeometry();
    Log_InfoToFile(QStringLiteral("Primary screen: ") + primary->name() +
                   QStringLiteral(", virtual desktop: %1,%2 %3x%4")
                       .arg(v.x())
                       .arg(v.y())
                       .arg(v.width())
                       .arg(v.height()));
  }
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect a = screen->availableGeometry();
    const QRect g = screen->geometry();
    Log_InfoToFile(QStringLiteral("Screen %1: available %2,%3 %4x%5, full %6,%7 %8x%9")
                       .arg(screen->name())
                       .arg(a.x())
                       .arg(a.y())
                       .arg(a.width())
                       .arg(a.height())
                       .arg(g.x())
                       .arg(g.y())
                       .arg(g.width())
                       .arg(g.height()));
  }
  LogProbeSoftwarePath();
  for (CWindow* window : GetWindowList()) ConnectWindow(window, true);
  connect(this, SIGNAL(UserPreferenceEdited(int, I64)), this, SLOT(OnUserPreferenceChanged(int, I64)),
          Qt::UniqueConnection);
  emit InitComplete();
  CSemiHost::GetInstance();
  if (m_chooseProjectOnShow) {
    // A notice of the start (the crash report of the last run) is read first: the first project's dialogs
    // are modal and would cover it, out of reach, until they are done.
    QWidget* notice = findChild<QWidget*>(QStringLiteral("StartupNotice"));
    if (notice && notice->isVisible())
      connect(notice, &QObject::destroyed, this, [this, args] { ChooseFirstProject(args); });
    else
      ChooseFirstProject(args);
  }
  CmdTable_ReportUnlinkedActions();
  m_firstProjectChosen = true;
}

void CMainWindow::ChooseFirstProject(const QStringList& args) {
  const QScopedValueRollback<bool> startUp(m_startUpChoice, true);
  const CCmdLineParams& params = CmdLineParams;
  if (!args.isEmpty() && Util_MatchesFilter(args.first(), QString::fromLatin1(UTIL_PROJECT_FILE_PATTERNS))) {
    CmdTable_ExecuteCommand(FileOpenId(), args.first());
  } else if (args.size() == 2 && !params.ProjectFile.isEmpty()) {
    CmdTable_ExecuteCommand(FileOpenId(), params.ProjectFile);
  } else if (!params.ProjectFile.isEmpty() && Util_FileExists(params.ProjectFile)) {
    UpdateProjectFromCmdLine();
  } else if (!params.Device.isEmpty()) {
    CreateProjectFromCmdLine();
  } else if (m_recentProjects.isEmpty()) {
    OnActionFileNewProjectTriggered();
    OnActionFileNewProjectWizardTriggered();
  } else if (Var(PREF_START_WITH_MOST_RECENT_PROJ) != 0) {
    CmdTable_ExecuteCommand(FileOpenId(), m_recentProjects.first());
  } else {
    QPointer<CWelcomeScreen> screen = new CWelcomeScreen(this, m_recentProjects);
    screen->exec();
    if (!screen) return;
    const int choice = screen->GetChoice();
    const QString path = screen->GetPath();
    delete screen;
    ActOnWelcomeChoice(choice, path);
  }
}

void CMainWindow::ActOnWelcomeChoice(int choice, const QString& path) {
  const QScopedValueRollback<bool> startUp(m_startUpChoice, true);
  switch (choice) {
    case WELCOME_CHOICE_START_EMPTY:
      CmdTable_ExecuteCommand(Cmd("File.NewProject"));
      break;
    case WELCOME_CHOICE_CREATE_NEW:
      OnActionFileNewProjectTriggered();
      CmdTable_ExecuteCommand(Cmd("File.NewProjectWizard"));
      break;
    case WELCOME_CHOICE_LOAD_EXISTING:
      ShowOpenProjectDialog();
      break;
    case WELCOME_CHOICE_LOAD_RECENT:
      if (path.isEmpty())
        CmdTable_ExecuteCommand(Cmd("File.NewProject"));
      else
        CmdTable_ExecuteCommand(FileOpenId(), path);
      break;
    default:
      // Closed without a choice: the program stays without a project.
      break;
  }
}

void CMainWindow::ShowOpenProjectDialog() {
  const QString path =
      Util_GetOpenFileName(this, this, QStringLiteral("Open File"), m_defaultDirOpen,
                           Util_FilterProjectFiles() + QStringLiteral(";;") + Util_FilterAllFiles());
  if (path.isEmpty()) return;
  CmdTable_ExecuteCommand(FileOpenId(), path);
  m_defaultDirOpen = QFileInfo(path).absolutePath();
}

// ---- opening and creating projects ------------------------------------------------------------------------

int CMainWindow::OpenProjectAsync(const QString& path) {
  if (!Util_FileExists(path)) return -1;
  if (CDevice::GetInstance()->IsConnected()) {
    if (CMessageBox::AskStopDebugging() != 1) return -1;
    m_PendingAction = 2;
    OnActionDebugStopTriggered();
    m_PendingProjectPath = path;
    return 0;
  }
  if (AskSaveProjectChanges() == 2) return -1;
  // The source window keeps no documents yet, so there are none to ask about closing. The project open now
  // closes when the queue takes the path (OnProjectFileLoading): a file gone by then leaves it open.
  Script_RequestStop();
  CProject::Instance()->QueueOpen(path);
  return 0;
}

void CMainWindow::OnProjectFileLoading(QString path) {
  const QString probeSettings = CProject::ProbeSettingsFilePathOf(path);
  if (!probeSettings.isEmpty())
    CDevice::GetInstance()->SetConfigParamStrAsync(DEV_CONFIG_PARAMS(DEV_CONFIG_PROBE_SETTINGS_FILE),
                                                   probeSettings.toUtf8().constData());
  OpenProgramFile(QString());
}

void CMainWindow::OnProjectFileOpenFailed(QString) {
  CmdTable_SetCommandError(FileOpenId(), Message(MSG_FILE_NOT_FOUND), QString());
  UpdateActions();
}

int CMainWindow::CreateProject(const QString& path, CORE_SCRIPT_FUNC_PARAS* params, const QStringList& lines,
                               bool allowDialogs) {
  if (CDevice::GetInstance()->IsConnected()) {
    Log_Error(QStringLiteral("Attempt to create a project while the debug session is running was canceled"));
    return -1;
  }
  CProject* project = CProject::Instance();
  project->Close();
  ReleaseProjectPlugins();
  Script_SetScriptPath(path);
  ResetProjectSysVars();
  ResetProbeState();
  OpenProgramFile(QString());
  int result = project->CreateNew(params, lines);
  if (!path.isEmpty()) project->SetFilePath(path);
  if (result == 0) RunScriptEvent(SCRIPT_EVENT_ON_PROJECT_LOAD);
  ConfigTargetForProgramEndianess();
  if (CSnapshotDialog::Exists()) CSnapshotDialog::GetInstance()->ClearSelections();
  OnSysVarConnectModeChanged(VAR_CONNECT_MODE, Var(VAR_CONNECT_MODE));
  OnSysVarResetModeChanged(VAR_RESET_MODE, Var(VAR_RESET_MODE));
  UpdateActions();
  UpdateWindowTitle();
  const int diagnostics = project->RunLoadDiagnostics(allowDialogs);
  if (diagnostics < 0) return diagnostics;
  LoadDefaultCpuRegisterFile();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  emit ProgramFileOpened(project->GetProgramFilePath());
  QApplication::restoreOverrideCursor();
  return result;
}

bool CMainWindow::CreateProjectFromCmdLine() {
  const CCmdLineParams params = CmdLineParams;
  const U32 core = CoreOfDevice(params.Device);
  InitCoreSupportPlugin(core, 0);
  QStringList lines;
  if (!CProject::SettingsFromCmdLine(params, &lines, true)) return false;
  CProject::Instance()->SetCreatedFromCmdLine();
  CORE_SCRIPT_FUNC_PARAS paras;
  if (!CoreDefaults(core, &paras)) return false;
  CreateProject(params.ProjectFile, &paras, lines, true);
  return true;
}

bool CMainWindow::UpdateProjectFromCmdLine() {
  const CCmdLineParams params = CmdLineParams;
  InitCoreSupportPlugin(CoreOfDevice(params.Device), 0);
  QStringList lines;
  CProject::SettingsFromCmdLine(params, &lines, false);
  const QString path = params.ProjectFile;
  if (Script_GetRunningFunction() != -1) {
    Log_Warning(Title(MSG_SCRIPT_RUNNING));
  } else {
    Script_SetScriptPath(path);
    if (!Util_FileExists(path)) {
      Log_Error(Title(MSG_FILE_NOT_FOUND));
    } else if (Script_LoadFile(path) == 0 && !Script_IsEventHandlerDefined(SCRIPT_EVENT_ON_PROJECT_LOAD)) {
      Script_ReportMissingOnProjectLoad();
    }
  }
  // The register-description lines the command line replaces are those naming an installed CPU file.
  QStringList replaced;
  for (const QString& name : CProject::ExtractCommandNames(lines))
    if (!name.isEmpty() && name != QLatin1String("Project.AddSvdFile")) replaced.append(name);
  for (const QString& line : CProject::FindCpuRegisterFileLines(Script_GetLoadedText()))
    replaced.append(line);
  CProject* project = CProject::Instance();
  if (project->SaveSettings(path, true, lines, replaced, false) == PROJECT_SAVE_OK) {
    Log_Info(Title(MSG_SETTINGS_WRITTEN));
    emit project->Saved(project->GetFilePath());
  }
  Script_SetScriptPath(QString());
  OpenProjectAsync(path);
  return true;
}

// Returns 1, having saved nothing, when the user keeps another project's user file at the new name.
int CMainWindow::SaveProjectToFile(const QString& path) {
  CProject* project = CProject::Instance();
  const QString old = project->GetFilePath();
  const QString oldUserFile = CProject::GetUserFilePath(old);
  const QString userFile = CProject::GetUserFilePath(path);
  const bool newName = !userFile.isEmpty() &&
                       QFileInfo(userFile).absoluteFilePath() != QFileInfo(oldUserFile).absoluteFilePath();
  // A user file at the new name holds another project's session: it is replaced only when the user agrees,
  // else nothing is saved.
  if (newName && Util_FileExists(userFile) &&
      (CMessageBox::IsOpen() || CMessageBox::AskOverwriteFile(Util_FileNameOfPath(userFile)) != 1)) {
    Log_Info(QStringLiteral("Project not saved: kept the existing user file ") + userFile);
    return 1;
  }
  const int result = project->SaveToFile(path);
  if (result >= 0) {
    if (newName) {
      // The old file's trust answers and the watch lines of windows this session lacks come along; the
      // session's breakpoints, watches and layout replace the rest.
      if (!oldUserFile.isEmpty() && Util_FileExists(oldUserFile)) {
        QFile::remove(userFile);
        QFile::copy(oldUserFile, userFile);
      }
      SaveUserFile(userFile);
    }
    UpdateRecentProjects(old, path);
    UpdateWindowTitle();
  }
  return result;
}

void CMainWindow::LoadDefaultCpuRegisterFile() {
  const PROJECT_HOOKS& hooks = Project_GetHooks();
  if (!hooks.GetCpuRegisterFilePath || (hooks.HasCpuRegisters && hooks.HasCpuRegisters())) return;
  const QString path = hooks.GetCpuRegisterFilePath(CorePlugin_GetCurrentCoreId());
  if (path.isEmpty()) return;
  char buffer[1024];
  Log_Warning(QString::fromUtf8(
      Msg_FormatTitle(MSG_DEFAULT_CPU_REGISTER_FILE, buffer, sizeof buffer, path.toUtf8().constData())));
  CmdTable_ExecuteCommand(Cmd("Project.AddSvdFile"), path);
}

// ---- prompts and title ------------------------------------------------------------------------------------

int CMainWindow::AskSaveProjectChanges() {
  CProject* project = CProject::Instance();
  if (!project->IsModified()) return 0;
  // A question that cannot be shown is no answer: cancelling keeps the changes, declining would let a
  // close discard them unasked.
  if (CMessageBox::IsOpen()) return 2;
  const int answer =
      CMessageBox::ShowMessage(QStringLiteral("Save Project Changes?"),
                               QStringLiteral("The current project was modified. Save changes?"), 0,
                               QStringLiteral("document-pencil-32.png"),
                               QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
  if (answer != 1) return answer;
  const QString path = project->GetFilePath();
  if (!path.isEmpty() && Util_FileExists(path)) {
    SaveProjectToFile(path);
    return 1;
  }
  const int id = Cmd("File.SaveProjectAs");
  CmdTable_ExecuteCommand(id);
  return static_cast<int>(CmdTable_GetCommandResult(id));
}

bool CMainWindow::AskDownloadProgramFile() {
  if (CMessageBox::IsOpen()) return false;
  const bool waiting =
      QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
  if (waiting) QApplication::restoreOverrideCursor();
  const int answer = CMessageBox::ShowMessage(
      App_GetTitle(false, false, true), QStringLiteral("Program file opened. Download to target?"), 0,
      QStringLiteral("question-48.png"), QDialogButtonBox::Yes | QDialogButtonBox::No);
  if (waiting) QApplication::setOverrideCursor(Qt::WaitCursor);
  return answer == 1;
}

void CMainWindow::UpdateWindowTitle() {
  const QString base = QStringLiteral("Corvane - The Quorix Debugger ") + App_GetVersion();
  CProject* project = CProject::Instance();
  if (!project->IsProjectPresent()) {
    setWindowTitle(base);
    return;
  }
  const bool connected = CDevice::GetInstance()->IsConnected();
  const QString scriptPath = Script_GetScriptPath();
  QString name;
  if (scriptPath.isEmpty()) {
    name = QStringLiteral("New Project");
  } else if (connected) {
    name = Util_FileNameOfPath(scriptPath);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) name.truncate(dot);
  } else {
    name = scriptPath;
  }
  // The project names the session, connected or not; the program file is the project's to show.
  setWindowTitle(base + (project->IsModified() ? QStringLiteral(" - *") : QStringLiteral(" - ")) + name);
}

namespace {

// A save action's text from its template: the placeholder replaced by the file name, or removed with the
// text trimmed at both ends when there is none (inner blanks stay).
QString SaveActionText(const QString& pattern, const QString& fileName) {
  QString text = pattern;
  text.replace(QLatin1String("<filepath>"), fileName);
  return fileName.isEmpty() ? text.trimmed() : text;
}

void SetTextIfDifferent(QAction* action, const QString& text) {
  if (action && action->text() != text) action->setText(text);
}

}  // namespace

void CMainWindow::UpdateActionTextFileSave() {
  QString fileName;
  if (CSourceWindow::Exists()) {
    const QStringList documents = CSourceWindow::GetInstance()->GetDocumentPaths();
    if (!documents.isEmpty()) fileName = Util_FileNameOfPath(documents.last());
  }
  SetTextIfDifferent(ui.actionFileSave, SaveActionText(QStringLiteral("&Save <filepath>"), fileName));
  SetTextIfDifferent(ui.actionFileSaveAs, SaveActionText(QStringLiteral("Save <filepath> &As..."), fileName));
  SetTextIfDifferent(ui.actionFileSaveCopyAs,
                     SaveActionText(QStringLiteral("Save Copy Of& <filepath> As..."), fileName));
}

void CMainWindow::UpdateActionTextWindowShowFullScreen() {
  SetTextIfDifferent(ui.actionWindowShowFullScreen, windowState().testFlag(Qt::WindowFullScreen)
                                                        ? QStringLiteral("Exit Full Screen")
                                                        : QStringLiteral("Enter Full Screen"));
}

// ---- new projects -----------------------------------------------------------------------------------------

void CMainWindow::OnProjectWizardFinished(void* paras, QStringList lines) {
  CreateProject(QString(), static_cast<CORE_SCRIPT_FUNC_PARAS*>(paras), lines, true);
}

void CMainWindow::OnActionFileNewProjectTriggered() {
  const int id = Cmd("File.NewProject");
  const bool connected = CDevice::GetInstance()->IsConnected();
  if (connected && CMessageBox::AskStopDebugging() != 1) {
    CmdTable_ClearActionArgs(id);
    return;
  }
  // The start-up's choices come before any work of the user's: there is nothing to save then, and a
  // question would only stand between the welcome screen and its choice. Everywhere else the questions
  // come before the session stops, so that a cancel leaves the session and the project as they were.
  if (!m_startUpChoice) {
    CSourceWindow* source = CSourceWindow::Exists() ? CSourceWindow::GetInstance() : nullptr;
    if (AskSaveProjectChanges() == 2 ||
        (source && source->HasDocumentWithUnsavedChanges() && source->NotifyUserCloseAll() == 2)) {
      CmdTable_ClearActionArgs(id);
      return;
    }
  }
  if (connected && CDevice::GetInstance()->IsConnected()) {
    // The old session's disconnection handlers must run in the old project: the new one comes after.
    m_PendingAction = 4;
    OnActionDebugStopTriggered();
    return;
  }
  CreateEmptyProject();
}

void CMainWindow::CreateEmptyProject() {
  CORE_SCRIPT_FUNC_PARAS paras;
  std::memset(&paras, 0, sizeof paras);
  // An empty project names no device yet by design: its findings go to the log, not into a dialog that
  // would stand in front of the wizard at a first start.
  CreateProject(QString(), &paras, QStringList(), false);
}

void CMainWindow::OnActionFileNewProjectWizardTriggered() {
  CDevice* device = CDevice::GetInstance();
  if (device->IsConnected()) {
    if (CMessageBox::AskStopDebugging() != 1) return;
    DEVICE_JOB job;
    std::memset(&job, 0, sizeof job);
    job.type = JT_DISCONNECT;
    if (device->ScheduleJob(&job, 3) == 0) device->WaitForJobCompletionOrTO(JT_DISCONNECT, 1, -1);
  }
  QPointer<CProjectWizard> wizard = new CProjectWizard(this);
  connect(wizard, &CProjectWizard::Finished, this, &CMainWindow::OnProjectWizardFinished);
  wizard->exec();
  delete wizard;
}

// ---- reactions to the project -------------------------------------------------------------------------

void CMainWindow::OnProjectFileOpened(QString path) {
  CProject* project = CProject::Instance();
  AddRecentProject(path);
  UpdateActions();
  UpdateWindowTitle();
  if (!project->IsProjectPresent() || Script_IsFailed()) {
    char buffer[1024];
    CmdTable_SetCommandError(FileOpenId(),
                             QString::fromUtf8(Msg_FormatTitle(MSG_SCRIPT_FAILURE, buffer, sizeof buffer,
                                                               Script_GetLastError().toUtf8().constData())),
                             QString());
    if (CWindow* console = FindWindowByName(QStringLiteral("Console"))) {
      if (auto* dock = qobject_cast<QDockWidget*>(console->parentWidget())) dock->show();
      console->show();
      console->setFocus();
    }
    return;
  }
  ReleaseProjectPlugins();
  ResetProbeState();
  ResetProjectSysVars();
  ELF_BitOffsetMode = 0;  // the parser flags are the project's own: OnProjectLoad may set them again
  // The background-access question is asked once per load, unless the project answers it itself.
  SysVar_ClearChanged(VAR_ALLOW_BMA_EMULATION);
  SetVar(VAR_TRACE_OVERRIDE_TIMINGS,
         project->IsTextInOnProjectLoad(QStringLiteral("Project.SetTraceTiming")));
  SetVar(VAR_TRACE_FILE_ENABLED, project->IsTextInOnProjectLoad(QStringLiteral("Project.SetTraceFile")));
  RunScriptEvent(SCRIPT_EVENT_ON_PROJECT_LOAD);
  ConfigTargetForProgramEndianess();
  LoadDefaultCpuRegisterFile();
  // A snapshot of the project holds its CPU registers and memory regions unless the user chose otherwise,
  // also when the snapshot dialog was never opened.
  CSnapshotDialog::GetInstance()->ClearSelections();
  OnSysVarResetModeChanged(VAR_RESET_MODE, Var(VAR_RESET_MODE));
  OnSysVarConnectModeChanged(VAR_CONNECT_MODE, Var(VAR_CONNECT_MODE));
  UpdateActions();
  if (project->RunLoadDiagnostics(true) < 0) return;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  emit ProgramFileOpened(project->GetProgramFilePath());
  ReadUserFile();
  QApplication::restoreOverrideCursor();
  RunScriptEvent(SCRIPT_EVENT_AFTER_PROJECT_LOAD);
  UpdateActions();
  UpdateWindowTitle();
}

void CMainWindow::ReleaseProjectPlugins() {
  UnloadPluginScripts();
  OSPlugin_UnloadAll();
  CorePlugin_SetProjectPath(QString());
  m_contextSwitchSymbols.clear();
  // Custom buttons are not stored: a project that wants them adds them each time it loads.
  ClearCustomButtons();
}

void CMainWindow::OnProjectFileClosed(QString path) {
  // The plug-ins and buttons of the project go with it.
  ReleaseProjectPlugins();
  CWindow::OnProjectFileClosed(path);
}

// ---- probe commands around the probe's open ------------------------------------------------------------

void CMainWindow::OnActionExecAddCommandOnOpenTriggered() {
  const int id = Cmd("Exec.AddCommandOnOpen");
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, -1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  QUORIX_OPEN_CMD entry;
  entry.command = CFileFinder::ExpandPath(args.value(0)).toStdString();
  bool ok = false;
  const int beforeOpen = args.value(1).trimmed().toInt(&ok, 10);
  entry.beforeOpen = static_cast<U8>(ok ? beforeOpen & 0xFF : 0);
  entry.logSuccess = 1;
  CDevice::AddCmdUponQuorixOpen(entry);
}
