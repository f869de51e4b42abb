// Under Xvfb: the four pages of the new-project wizard (with the two-bank simulated device chosen) and the
// welcome screen, each grabbed from the screen once drawn and checked not blank. With --screenshots DIR the
// grabs are saved there as PNG files. Exit code 0 when every check passes.
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QThread>
#include <QToolButton>
#include <cstdio>

#include "app/mainwindow/main_window.h"
#include "app/wiring.h"
#include "commands/command_registry.h"
#include "commands/command_table.h"
#include "foundation/app.h"
#include "foundation/messages.h"
#include "target/device.h"
#include "target/device_event.h"
#include "tests/ui_widgets/screen_grab.h"
#include "ui/dialogs/device_selection_dialog.h"
#include "ui/dialogs/project_wizard.h"
#include "ui/dialogs/welcome_screen.h"

namespace {

// The widget's window as the X server shows it, once it is exposed and drawn.
void Grab(QWidget* widget, const QString& name, const QString& dir) {
  Expect(WaitExposed(widget), name + QStringLiteral(": exposed"));
  GrabDrawn(widget, name, dir);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  App_GuiThreadId = QThread::currentThreadId();
  Msg_InitCatalogue();
  CDeviceEventWorker::Install(&app);
  Wiring_InstallAll();
  CMainWindow::GetInstance();
  static QObject owner;
  for (int id = 0; id < static_cast<int>(CMD_COUNT); ++id) {
    if (CmdTable_GetAction(id)) continue;
    auto* action = new QAction(&owner);
    action->setObjectName(CmdTable_GetEntry(id).ActionName);
    CmdTable_BindAction(id, action);
  }
  CDevice::GetInstance()->StartScheduler();
  const QString dir = ScreenshotDir(argc, argv);

  CDeviceSelectionDialog::SetPresentHook([](CDeviceSelectionDialog* d) {
    d->SelectDevice(d->FindDevice(QStringLiteral("CVSIM-M4F-2B")));
    d->accept();
  });
  {
    CProjectWizard wizard(nullptr);
    wizard.show();
    emit wizard.findChild<QToolButton*>(QStringLiteral("buttonSelectDevice"))->released();
    QPushButton* next =
        wizard.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::No);
    const char* const pages[] = {"wizard_target_device", "wizard_connection", "wizard_program_file",
                                 "wizard_optional_settings"};
    for (int page = 0; page < 4; ++page) {
      Grab(&wizard, QLatin1String(pages[page]), dir);
      if (page < 3) emit next->released();
    }
    wizard.reject();
  }
  {
    CWelcomeScreen screen(nullptr, {QStringLiteral("/work/projects/blinky.jdebug"),
                                    QStringLiteral("/work/projects/motor.jdebug"),
                                    QStringLiteral("/work/projects/sensor.jdebug")});
    screen.show();
    Grab(&screen, QStringLiteral("welcome_screen"), dir);
    screen.close();
  }
  CDevice::GetInstance()->TerminateScheduler();
  std::printf("%d failure(s)\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
