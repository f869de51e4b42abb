// Help.About: the about box, modal over the main window, deleted when it closes. GUI thread only.
#include <QPushButton>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "ui/dialogs/settings/about_dialog.h"

using namespace MainWindowSession;

void CMainWindow::OnActionHelpAboutTriggered() {
  CCommandSlot slot("Help.About", -1);
  if (!slot.Ok()) return;
  auto* dialog = new CAboutDialog(this);
  dialog->UpdateVersionText();
  connect(dialog->GetCloseButton(), &QPushButton::released, dialog, &QDialog::close);
  dialog->exec();
  delete dialog;
}
