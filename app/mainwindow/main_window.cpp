#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_trust.h"

#include "app/mainwindow/main_window_snapshot.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <cstring>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/file_finder.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/path.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "script/script_const.h"
#include "script/script_events.h"
#include "script/script_host.h"
#include "target/device.h"
#include "target/device_types.h"
#include "ui/dialogs/project_wizard.h"
#include "ui/dialogs/welcome_screen.h"
#include "ui/framework/dock_window.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/console/semi_host.h"

namespace {

enum : int {
  CMD_FILE_NEW_PROJECT = 0,
  CMD_FILE_NEW_PROJECT_WIZARD = 1,
  CMD_FILE_OPEN = 2,
  CMD_FILE_OPEN_PROJECT_IN_EDITOR = 3,
  CMD_EDIT_PREFERENCE = 21,
  CMD_EDIT_SYSVAR = 22,
  CMD_WINDOW_CLOSE = 107,
  CMD_WINDOW_SET_DISPLAY_FORMAT = 111,
  CMD_WINDOW_CLEAR = 115,
  CMD_WINDOW_EXPAND_ALL = 116,
  CMD_WINDOW_COLLAPSE_ALL = 117,
  CMD_WINDOW_EXPORT = 124,
};

enum : I32 {
  MSG_EXPORT_FAILED = 20,
  MSG_INVALID_PARAMETER = 35,
  MSG_INVALID_FILENAME = 38,
  MSG_UNKNOWN_WINDOW = 53,
  MSG_FILE_NOT_FOUND = 42,
  MSG_UNKNOWN_PREFERENCE = 63,
  MSG_UNKNOWN_SYSTEM_VARIABLE = 64,
  MSG_NO_INSTRUCTION_UNWINDING = 179,
};

// The probe's configuration parameter that takes the probe settings file.
constexpr I32 DEV_CONFIG_PROBE_SETTINGS_FILE = 20;

QString CatalogueText(I32 id) {
  char buffer[256];
  QString text = QString::fromUtf8(Msg_Format(id, buffer, sizeof(buffer)));
  if (text.isEmpty()) text = QString::fromUtf8(Msg_FormatTitle(id, buffer, sizeof(buffer)));
  return text;
}

// A command slot's start: a stale error cleared, the argument count checked.
bool BeginCommand(int id, int minArgs) {
  CmdTable_SetCommandError(id, QString(), QString());
  return CmdTable_CheckArgCount(id, minArgs);
}

CMainWindow* g_mainWindow = nullptr;

}  // namespace

CMainWindow* CMainWindow::GetInstance() {
  static CMainWindow* instance = new CMainWindow;
  return instance;
}

bool CMainWindow::Exists() { return g_mainWindow != nullptr; }

CMainWindow::CMainWindow() : CWindow(nullptr, QStringLiteral("MainWindow")) {
  g_mainWindow = this;
  qInstallMessageHandler(Log_QtMessageHandler);
  RegisterMetaTypes();
  App_InitGlobalState();
  InitUi();
  // Sees every object's events before their receivers: keys that work everywhere, context menus.
  qApp->installEventFilter(this);
  ConnectActionsAndSignals();
  ConnectSignal(ui.menuWindow, SIGNAL(aboutToShow()), this, SLOT(UpdateWindowMenu()));
  ConnectSignal(ui.menuWindow, SIGNAL(triggered(QAction*)), this,
                SLOT(OnWindowMenuActionTriggered(QAction*)));
  connect(CMainWindowSnapshot::GetInstance(), &CMainWindowSnapshot::DebugSnapshotLoaded, this,
          &CMainWindow::DebugSnapshotLoaded);
  // The instruction cache's refreshes reach the windows through the main window's announcement.
  connect(CMainWindowSnapshot::GetInstance(), &CMainWindowSnapshot::InstCacheUpdated, this,
          &CMainWindow::InstCacheUpdated);
  // The session reacts to its own announcements before the first show connects every window; the first
  // show's pass finds these connections made and adds none twice.
  CProject* project = CProject::Instance();
  const char* const selfRows[][2] = {
      {SIGNAL(SysVarEdited(int, I64)), SLOT(OnSysVarChanged(int, I64))},
      {SIGNAL(UserPreferenceEdited(int, I64)), SLOT(OnUserPreferenceChanged(int, I64))},
      {SIGNAL(StartupComplete(U64)), SLOT(OnStartupComplete(U64))},
      {SIGNAL(RunToSymbolDone(U64)), SLOT(OnRunToSymbolDone(U64))},
      {SIGNAL(ProgramFileOpened(QString)), SLOT(OnProgramFileOpened(QString))},
      {SIGNAL(InstCacheUpdated()), SLOT(OnInstCacheUpdated())},
      {SIGNAL(WindowClosed(CWindow*)), SLOT(OnWindowClosed(CWindow*))},
  };
  for (const auto& row : selfRows) connect(this, row[0], this, row[1], Qt::UniqueConnection);
  connect(project, SIGNAL(Opened(QString)), this, SLOT(OnProjectFileOpened(QString)), Qt::UniqueConnection);
  connect(project, SIGNAL(Closed(QString)), this, SLOT(OnProjectFileClosed(QString)), Qt::UniqueConnection);
  connect(project, SIGNAL(Loading(QString)), this, SLOT(OnProjectFileLoading(QString)), Qt::UniqueConnection);
  connect(project, SIGNAL(OpenFailed(QString)), this, SLOT(OnProjectFileOpenFailed(QString)),
          Qt::UniqueConnection);
  LoadSettings();
  LoadPerspective();
  UpdateTabBars();
  OnSysVarResetModeChanged(VAR_RESET_MODE, RM_BREAK_AT_SYMBOL);
  OnSysVarConnectModeChanged(VAR_CONNECT_MODE, CM_DOWNLOAD_RESET);
  UpdateConnectionInfo();
  UpdateActions();
  UpdateWindowTitle();
  UpdateActionTextFileSave();
  UpdateActionTextWindowShowFullScreen();
}

CMainWindow::~CMainWindow() {
  qApp->removeEventFilter(this);
  if (g_mainWindow == this) g_mainWindow = nullptr;
}

QList<CWindow*> CMainWindow::GetWindowList() const {
  QList<CWindow*> windows;
  for (const QPointer<CWindow>& w : m_windows)
    if (w) windows.append(w);
  return windows;
}

void CMainWindow::AddWindow(CWindow* window) {
  if (!window || GetWindowList().contains(window)) return;
  m_windows.append(window);
}

CWindow* CMainWindow::WindowOfCommand(int id, const QString& name, bool onlyOpen) {
  CWindow* window = FindWindowByName(name, onlyOpen);
  if (!window) CmdTable_SetCommandError(id, CatalogueText(MSG_UNKNOWN_WINDOW), Util_QuotePathIfSpaced(name));
  return window;
}

void CMainWindow::OnActionWindowSetDisplayFormatTriggered() {
  const int id = CMD_WINDOW_SET_DISPLAY_FORMAT;
  if (!BeginCommand(id, -1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  CWindow* window = WindowOfCommand(id, args[0], false);
  if (!window) return;
  const I64 format = ScriptConst_GetValue(args[1]);
  if (!Util_IsDisplayFormat(format)) {
    CmdTable_SetCommandError(id, CatalogueText(MSG_INVALID_PARAMETER), args[1]);
    return;
  }
  window->SetDisplayFormat(static_cast<int>(format));
}

void CMainWindow::OnActionWindowClearTriggered() {
  const int id = CMD_WINDOW_CLEAR;
  if (!BeginCommand(id, -1)) return;
  CWindow* window = WindowOfCommand(id, CmdTable_GetActionArgs(id).first(), false);
  if (!window) return;
  if (!window->IsContentsModifiable()) {
    CmdTable_SetCommandError(id, CatalogueText(MSG_INVALID_PARAMETER), window->GetName());
    return;
  }
  window->Clear();
}

void CMainWindow::OnActionWindowExportTriggered() {
  const int id = CMD_WINDOW_EXPORT;
  if (!BeginCommand(id, -1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  // The finder expands the path's macros; a script may export before anything else made it.
  CFileFinder::Instance();
  const QString path = CFileFinder::ExpandPath(args[1]);
  CWindow* window = WindowOfCommand(id, args[0], false);
  if (!window) return;
  // A folder that does not exist cannot take the file: refused here with the path, not by the window.
  if (!args[1].isEmpty() && (!Util_IsValidFilePath(path) || !QFileInfo(path).dir().exists())) {
    CmdTable_SetCommandError(id, CatalogueText(MSG_INVALID_FILENAME), Util_QuotePathIfSpaced(path));
    return;
  }
  if (!MainWindow_MayWrite(id, path, QStringLiteral("the contents of the window ") + window->GetName()))
    return;
  QString error;
  if (window->Export(path, error)) return;
  CmdTable_SetCommandError(id, error.isEmpty() ? CatalogueText(MSG_EXPORT_FAILED) : error, QString());
}

void CMainWindow::OnActionWindowExpandAllTriggered() {
  m_recordedCommands.append(CmdTable_GetCommandCallText(CMD_WINDOW_EXPAND_ALL));
  if (!BeginCommand(CMD_WINDOW_EXPAND_ALL, -1)) return;
  if (CWindow* window =
          WindowOfCommand(CMD_WINDOW_EXPAND_ALL, CmdTable_GetActionArgs(CMD_WINDOW_EXPAND_ALL)[0], false))
    window->ExpandAll();
}

void CMainWindow::OnActionWindowCollapseAllTriggered() {
  m_recordedCommands.append(CmdTable_GetCommandCallText(CMD_WINDOW_COLLAPSE_ALL));
  if (!BeginCommand(CMD_WINDOW_COLLAPSE_ALL, -1)) return;
  if (CWindow* window =
          WindowOfCommand(CMD_WINDOW_COLLAPSE_ALL, CmdTable_GetActionArgs(CMD_WINDOW_COLLAPSE_ALL)[0], false))
    window->CollapseAll();
}

// ---- system variables -------------------------------------------------------------------------------

namespace {

// The variable the first argument names (id or name), or null with the command's error set to the message.
const SYS_VAR_INFO* VariableOfCommand(int id, const QString& arg, I32 message) {
  const SYS_VAR_INFO* info = SysVar_GetInfo(SysVar_FindId(arg));
  if (!info) CmdTable_SetCommandError(id, CatalogueText(message), Util_QuotePathIfSpaced(arg));
  return info;
}

// Edit.SysVar's variable: a number 0 to 121 (C notation) or a current name in any letter case; the older
// names that Edit.Preference maps are not taken here.
const SYS_VAR_INFO* SysVarOfCommand(int id, const QString& arg) {
  bool isNumber = false;
  const int number = arg.trimmed().toInt(&isNumber, 0);
  const SYS_VAR_INFO* info = nullptr;
  if (isNumber) {
    if (number >= 0 && number < int(SYS_VAR_COUNT)) info = SysVar_GetInfo(number);
  } else {
    for (int i = 0; i < int(SYS_VAR_COUNT) && !info; ++i)
      if (arg.compare(SysVar_GetName(i), Qt::CaseInsensitive) == 0) info = SysVar_GetInfo(i);
  }
  if (!info)
    CmdTable_SetCommandError(id, CatalogueText(MSG_UNKNOWN_SYSTEM_VARIABLE), Util_QuotePathIfSpaced(arg));
  return info;
}

// A value text goes to the variable's parser as a C string: one with a NUL would be cut there and a
// different value stored, so it is refused whole.
bool HasNul(const QString& text) { return text.contains(QChar(0)); }

// An optional flag argument: its boolean word, else the fallback (absent or no boolean word).
bool FlagArg(const QStringList& args, int index, bool fallback) {
  if (index >= args.size()) return fallback;
  bool ok = false;
  const bool value = Util_ParseBool(args[index], &ok);
  return ok ? value : fallback;
}

}  // namespace

void CMainWindow::OnActionEditSysVarTriggered() {
  const int id = CMD_EDIT_SYSVAR;
  CmdTable_SetCommandError(id, QString(), QString());
  // A third word (the record flag) goes beyond the script prototype: only the lower bound is checked.
  const QStringList args = CmdTable_GetActionArgs(id);
  if (args.size() < 2) {
    CmdTable_CheckArgCount(id, -1);
    return;
  }
  const SYS_VAR_INFO* info = SysVarOfCommand(id, args[0]);
  if (!info) return;
  if (HasNul(args[1]) || SysVar_ParseValue(info, args[1].toUtf8().constData(), false) != SYS_VAR_OK) {
    CmdTable_SetCommandError(id, CatalogueText(MSG_INVALID_PARAMETER), Util_QuotePathIfSpaced(args[1]));
    return;
  }
  // Instruction-based unwinding on a core that has none: said, and set all the same.
  if (SysVar_IndexOf(info) == VAR_CALLSTACK_UNWIND_INFO_SRC && SysVar_GetValue(info) == 2 &&
      Core::GetCoreClass(CDevice::GetInstance()->GetCoreId()) != 1)
    Log_Warning(CatalogueText(MSG_NO_INSTRUCTION_UNWINDING));
  // The reactions run inside this emission; an error they set stays with this call, the value stays set.
  emit SysVarEdited(SysVar_IndexOf(info), SysVar_GetValue(info));
  if (!FlagArg(args, 2, true))
    CmdTable_ClearActionArgs(id);
  else
    CmdTable_SetActionArgs(id, args.mid(0, 2));
}

void CMainWindow::OnActionEditPreferenceTriggered() {
  const int id = CMD_EDIT_PREFERENCE;
  CmdTable_SetCommandError(id, QString(), QString());
  // The flag words after the value go beyond the script prototype, so only the lower bound is checked.
  const QStringList args = CmdTable_GetActionArgs(id);
  if (args.size() < 2) {
    CmdTable_CheckArgCount(id, -1);
    return;
  }
  const SYS_VAR_INFO* info = VariableOfCommand(id, args[0], MSG_UNKNOWN_PREFERENCE);
  if (!info) return;
  const bool alsoSaved = FlagArg(args, 2, false);
  const bool record = FlagArg(args, 3, true);
  // String variables are set by Edit.SysVar only.
  if (HasNul(args[1]) || SysVar_IsStringType(info) ||
      SysVar_ParseValue(info, args[1].toUtf8().constData(), alsoSaved) != SYS_VAR_OK) {
    CmdTable_SetCommandError(id, CatalogueText(MSG_INVALID_PARAMETER), Util_QuotePathIfSpaced(args[1]));
    return;
  }
  emit UserPreferenceEdited(SysVar_IndexOf(info), SysVar_GetValue(info));
  if (record)
    CmdTable_SetActionArgs(id, {SysVar_GetName(SysVar_IndexOf(info)), SysVar_FormatValue(info)});
  else
    CmdTable_ClearActionArgs(id);
}

// ---- session commands ---------------------------------------------------------------------------------

void CMainWindow::OnActionFileExitTriggered() { close(); }
