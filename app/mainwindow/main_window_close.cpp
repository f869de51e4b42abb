// The close request of the main window and the ordered shut-down when the application quits: a running
// session is stopped before the window may close, the project and layout are saved before the windows go,
// and the probe thread has ended before the program file, the core support plug-in and the stores are
// released.
#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

#include "app/mainwindow/main_window.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core_plugin_host.h"
#include "core/trace_store.h"
#include "debuginfo/elfw.h"
#include "foundation/app_quit.h"
#include "foundation/log.h"
#include "project/project.h"
#include "project/snapshot_file.h"
#include "project/sys_var.h"
#include "project/user_file.h"
#include "target/device.h"
#include "ui/dialogs/settings/target_exception_dialog.h"
#include "ui/theme/theme.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/source/source_window.h"

namespace {
bool AppClosing = false;
}  // namespace

bool IsAppClosing() { return AppClosing; }

void CMainWindow::closeEvent(QCloseEvent* event) { OnWindowClosed(event); }

void CMainWindow::OnWindowClosed(QCloseEvent* event) {
  if (!event) return;
  // First pass of a running session: stop it and stay; the completed disconnection closes again.
  if (CDevice::GetInstance()->IsConnected()) {
    event->ignore();
    if (CMessageBox::AskStopDebugging() == 1) {
      m_PendingAction = 3;
      CmdTable_TriggerCommand(CmdTable_FindCommandId(QStringLiteral("Debug.Stop")));
    }
    return;
  }
  if (AskSaveProjectChanges() == 2) {
    event->ignore();
    return;
  }
  if (CSourceWindow::Exists()) {
    CSourceWindow* source = CSourceWindow::GetInstance();
    if (!source->GetDocsWithUnsavedChangesFileNames().isEmpty() && source->NotifyUserCloseAll() == 2) {
      event->ignore();
      return;
    }
  }
  CMessageBox::ResetDoNotShowAgain();
  SaveSettings();
  SavePerspective();
  SaveUserFile();
  AppClosing = true;
  App_SetQuitting(true);
  CWindow::closeEvent(event);
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top != this && top->isVisible()) top->close();
  event->accept();
}

void CMainWindow::OnAppAboutToQuit() {
  for (QTimer* timer : findChildren<QTimer*>()) timer->stop();
  // Its register tree shares the register windows' items: it goes (saving its place) while they exist.
  if (CTargetExceptionDialog::Exists()) delete CTargetExceptionDialog::Instance();
  // Cancels the queued jobs under the queue's lock, logs the two scheduler lines around the wait and keeps
  // delivering the events the probe thread still posts while it ends.
  CDevice::GetInstance()->TerminateScheduler();
  Util_SaveThemeSettings();
  Util_ReleaseFontCaches();
  SysVar_SavePreferences();
  SysVar_ResetToDefaults();
  ELFW_Close();
  SessionFile_SetCallbacks(nullptr);
  CorePlugin_Deinit();
  ITrace_FreeBlockLayout();
  ITrace_Init();
  Log_FlushAndCloseFile();
}
