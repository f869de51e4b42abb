// Under Xvfb: the four pages of the new-project wizard (with the two-bank simulated device chosen) and the
// welcome screen, the probe settings dialog and its device selection, each grabbed from the screen once drawn
// and checked not blank. With --screenshots DIR the grabs are saved there as PNG files. Exit code 0 when
// every check passes.
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <cstdio>

#include "app/mainwindow/main_window.h"
#include "app/wiring.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "commands/command_table.h"
#include "foundation/app.h"
#include "foundation/messages.h"
#include "target/device.h"
#include "target/device_event.h"
#include "tests/ui_widgets/modal_driver.h"
#include "tests/ui_widgets/screen_grab.h"
#include "ui/dialogs/device_selection_dialog.h"
#include "ui/dialogs/project_wizard.h"
#include "ui/dialogs/quorix_settings_dialog.h"
#include "ui/dialogs/settings/device_data_model.h"
#include "ui/dialogs/welcome_screen.h"

namespace {

QString g_dir;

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
  g_dir = dir;

  {
    CProjectWizard wizard(nullptr);
    wizard.show();
    {
      CModalDriver choose([](QDialog* dialog) {
        auto* d = qobject_cast<CDeviceSelectionDialog*>(dialog);
        if (!d) return false;
        d->SelectDevice(d->FindDevice(QStringLiteral("CVSIM-M4F-2B")));
        d->accept();
        return true;
      });
      emit wizard.findChild<QToolButton*>(QStringLiteral("buttonSelectDevice"))->released();
    }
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
  {
    // The probe settings dialog as Tools.QuorixSettings opens it, over a record with a USB serial number and
    // a big-endian device; then its device selection over the simulated database.
    CDevice::GetInstance()->Configure(
        "<QuorixSettings><HostInterface><ConnectMode>1</ConnectMode><USBSerialNo>123456</USBSerialNo>"
        "<UseSerialNo>1</UseSerialNo></HostInterface><TargetDevice><Endian>1</Endian>"
        "<DeviceName>CVSIM-M4F</DeviceName></TargetDevice><TargetInterface><TargetIF>1</TargetIF>"
        "<Speed>4000</Speed></TargetInterface></QuorixSettings>");
    CModalDriver selection([](QDialog* dialog) {
      auto* d = qobject_cast<CDeviceSelectionDialog*>(dialog);
      if (!d) return false;
      Grab(d, QStringLiteral("device_selection"), g_dir);
      Expect(d->GetModel()->rowCount() > 5, QStringLiteral("device selection: devices listed"));
      d->reject();
      return true;
    });
    QTimer poll;
    bool seen = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* d = qobject_cast<CQuorixSettingsDialog*>(QApplication::activeModalWidget());
      if (!d || seen) return;
      seen = true;
      Grab(d, QStringLiteral("quorix_settings"), g_dir);
      Expect(d->findChild<QLineEdit*>(QStringLiteral("editBoxHostInterface"))->text() == "USB: SN=123456",
             QStringLiteral("quorix settings: host summary"));
      Expect(d->findChild<QLineEdit*>(QStringLiteral("editBoxTargetInterface"))->text() == "SWD: 4 MHz",
             QStringLiteral("quorix settings: interface summary"));
      Expect(d->findChild<QGroupBox*>(QStringLiteral("frameQuorixInfo"))->isHidden(),
             QStringLiteral("quorix settings: probe group hidden while not connected"));
      d->OnButtonSelectDeviceClicked();
      d->reject();
    });
    poll.start(5);
    CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Tools.QuorixSettings")));
    Expect(seen, QStringLiteral("quorix settings: shown by its command"));
    Expect(selection.handled == 1, QStringLiteral("device selection: shown by the settings dialog"));
  }
  CDevice::GetInstance()->TerminateScheduler();
  std::printf("%d failure(s)\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
