// The main window's small File, Edit, Tools and Window commands, the folder actions that show a path in the
// desktop's file manager, and the actions that open a debug window's export dialog.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QTreeWidget>

#include "app/mainwindow/main_window.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/app.h"
#include "foundation/path.h"
#include "foundation/sys_var_ids.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "ui/dialogs/quorix_settings_dialog.h"
#include "ui/dialogs/settings/preferences_dialog.h"
#include "ui/dialogs/settings/sys_vars_editor.h"
#include "ui/framework/dock_window.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/power_sampling_window.h"

namespace {

int Cmd(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

// The command's error cleared and its argument count checked against the rule.
bool Begin(int id, int countRule) {
  CmdTable_SetCommandError(id, QString(), QString());
  return CmdTable_CheckArgCount(id, countRule);
}

// The dock that holds the widget (the widget itself included); null when none does.
CDockWindow* EnclosingDock(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (auto* dock = qobject_cast<CDockWindow*>(w)) return dock;
  return nullptr;
}

// The page the preferences dialog opens on: "Application" under "Appearance".
constexpr int kPreferencesStartPage = 15;
constexpr int kWindowDockCommand = 109;
constexpr int kWindowUndockCommand = 110;

}  // namespace

// ---- File ----------------------------------------------------------------------------------------------

void CMainWindow::OnActionFileOpenProjectInEditorTriggered() {
  const int id = Cmd("File.OpenProjectInEditor");
  CmdTable_SetCommandError(id, QString(), QString());
  m_recordedCommands.append(CmdTable_GetCommandCallText(id));
  const QString path = CProject::Instance()->GetFilePath();
  if (!path.isEmpty()) CSourceWindow::GetInstance()->Open(path);
}

void CMainWindow::OnActionFileSaveAllTriggered() {
  const int id = Cmd("File.SaveAll");
  if (!Begin(id, -1)) return;
  const QString path = CProject::Instance()->GetFilePath();
  // Without a project file on disk the user is asked for one; the documents are saved either way.
  if (!path.isEmpty() && Util_FileExists(path))
    SaveProjectToFile(path);
  else
    OnActionFileSaveProjAsTriggered();
  if (CSourceWindow::Exists()) CSourceWindow::GetInstance()->SaveAll();
  UpdateActionTextFileSave();
}

// ---- Edit ----------------------------------------------------------------------------------------------

void CMainWindow::OnActionEditSelectAllTriggered() {
  // The first debug window on the way up from the focus; nothing once the way leaves the focus's window.
  for (QWidget* w = QApplication::focusWidget(); w && !w->isWindow(); w = w->parentWidget()) {
    if (auto* window = qobject_cast<CWindow*>(w)) {
      window->SelectAll();
      return;
    }
  }
}

// ---- Tools ---------------------------------------------------------------------------------------------

void CMainWindow::OnActionToolsQuorixSettingsTriggered() {
  const int id = Cmd("Tools.QuorixSettings");
  if (!Begin(id, -1)) return;
  auto* dialog = new CQuorixSettingsDialog(this);
  dialog->exec();
  const int result = dialog->GetResultCode();
  delete dialog;
  if (result == 0) CmdTable_ClearActionArgs(id);
}

void CMainWindow::OnActionToolsSysVarsTriggered() {
  const int id = Cmd("Tools.SysVars");
  if (!Begin(id, -1)) return;
  auto* dialog = new CSysVarsDialog(this);
  dialog->exec();
  delete dialog;
}

void CMainWindow::OnActionToolsPreferencesTriggered() {
  const int id = Cmd("Tools.Preferences");
  if (!Begin(id, -1)) return;
  const SYS_VAR_INFO* reset = SysVar_GetInfo(PREF_RESET_DIALOG_DNSA);
  if (reset) SysVar_SetValue(reset, 0);
  auto* dialog = new CPreferencesDialog(this);
  dialog->BuildPages();
  dialog->Init();
  dialog->installEventFilter(dialog);
  connect(dialog->GetButtonBox(), &QDialogButtonBox::accepted, dialog,
          &CPreferencesDialog::OnButtonCloseClicked);
  connect(dialog->GetButtonBox(), &QDialogButtonBox::rejected, dialog,
          &CPreferencesDialog::OnButtonCloseClicked);
  QTreeWidget* tree = dialog->GetPageTree();
  connect(tree, &QTreeWidget::currentItemChanged, dialog, &CPreferencesDialog::OnCurrentTreeItemChanged);
  tree->expandAll();
  dialog->RestoreRecentPage();
  // Whatever page was used last, the dialog opens on the application's appearance.
  QTreeWidgetItem* start = nullptr;
  for (QTreeWidgetItem* item = tree->topLevelItemCount() ? tree->topLevelItem(0) : nullptr; item;
       item = tree->itemBelow(item)) {
    if (CPreferencesDialog::GetPageId(item) == kPreferencesStartPage) {
      start = item;
      break;
    }
  }
  if (start) tree->setCurrentItem(start);
  dialog->exec();
  delete dialog;
  if (reset && SysVar_GetValue(reset) != 0) CMessageBox::ResetDoNotShowAgain();
}

// ---- Window --------------------------------------------------------------------------------------------

void CMainWindow::OnActionWindowUndockTriggered() {
  if (!Begin(kWindowUndockCommand, 0)) return;
  CDockWindow* dock = EnclosingDock(GetFocusedWindow());
  if (!dock) return;
  dock->setFloating(true);
  // A window manager may map the new top-level window under the main window, which keeps the focus.
  dock->raise();
}

void CMainWindow::OnActionWindowDockTriggered() {
  if (!Begin(kWindowDockCommand, 0)) return;
  CWindow* focused = GetFocusedWindow();
  if (!focused) return;
  for (CWindow* window : GetWindowList()) {
    if (!window || !window->IsFloating()) continue;
    if (CDockWindow* dock = EnclosingDock(focused)) dock->setFloating(false);
    return;
  }
}

// ---- folders -------------------------------------------------------------------------------------------

void CMainWindow::OnActionFileOpenProjectFolderTriggered() {
  const QString path = CProject::Instance()->GetFilePath();
  if (!path.isEmpty()) App_ShowInExplorer(QFileInfo(path).absolutePath());
}

void CMainWindow::OnActionFileOpenProgramFolderTriggered() {
  const QString path = CProject::Instance()->GetProgramFilePath();
  if (!path.isEmpty()) App_ShowInExplorer(path);
}

void CMainWindow::OnActionFileOpenSrcFolderTriggered() {
  if (!CSourceWindow::Exists()) return;
  const QString path = CSourceWindow::GetInstance()->GetActiveFile().Path;
  if (!path.isEmpty()) App_ShowInExplorer(path);
}

void CMainWindow::OnActionFileOpenCorvaneFolderTriggered() { App_ShowInExplorer(App_GetInstallDir()); }

// ---- export dialogs ------------------------------------------------------------------------------------

void CMainWindow::OnActionExportPowerGraphsDialogTriggered() {
  CPowerSamplingWindow::GetInstance(this)->ExportDialog();
}

void CMainWindow::OnActionExportDataGraphsDialogTriggered() {
  CDataSamplingWindow::GetInstance(this)->ExportDialog();
}

void CMainWindow::OnActionExportDasmDialogTriggered() {
  CDisassemblyWindow::GetInstance(this)->ExportDialog();
}
