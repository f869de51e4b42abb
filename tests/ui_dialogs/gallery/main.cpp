// Under Xvfb: the four pages of the new-project wizard (with the two-bank simulated device chosen) and the
// welcome screen, each grabbed from the screen once drawn and checked not blank. With --screenshots DIR the
// grabs are saved there as PNG files. Exit code 0 when every check passes.
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QThread>
#include <QToolButton>
#include <QWindow>
#include <cstdio>

#include "app/mainwindow/main_window.h"
#include "app/wiring.h"
#include "commands/command_registry.h"
#include "commands/command_table.h"
#include "foundation/app.h"
#include "foundation/messages.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/dialogs/device_selection_dialog.h"
#include "ui/dialogs/project_wizard.h"
#include "ui/dialogs/welcome_screen.h"

namespace {

int failures = 0;

void Expect(bool ok, const QString& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", qPrintable(what));
  if (!ok) ++failures;
}

int Colours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y) | 0xFF000000u);
  return int(colours.size());
}

template <typename F>
bool WaitFor(F condition, int ms) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The widget's frame as the X server shows it, once it is exposed and drawn.
QImage Grab(QWidget* widget, const QString& name, const QString& dir) {
  Expect(WaitFor([&] { return widget->windowHandle() && widget->windowHandle()->isExposed(); }, 15000),
         name + QStringLiteral(": exposed"));
  QImage image;
  const bool drawn = WaitFor(
      [&] {
        QCoreApplication::processEvents();
        const QRect frame = widget->frameGeometry();
        image =
            widget->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
        return Colours(image) > 16;
      },
      10000);
  Expect(drawn, name + QStringLiteral(": grabbed %1 x %2, %3 colours")
                           .arg(image.width())
                           .arg(image.height())
                           .arg(Colours(image)));
  if (!dir.isEmpty())
    Expect(image.save(dir + QLatin1Char('/') + name + ".png"), name + QStringLiteral(": saved"));
  return image;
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
  QString dir;
  for (int i = 1; i + 1 < argc; ++i)
    if (QLatin1String(argv[i]) == QLatin1String("--screenshots")) dir = QString::fromLocal8Bit(argv[i + 1]);
  if (!dir.isEmpty()) QDir().mkpath(dir);

  CDeviceSelectionDialog::SetPresentHook([](CDeviceSelectionDialog* d) {
    d->SelectDevice(QStringLiteral("CVSIM-M4F-2B"));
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
  std::printf("%d failure(s)\n", failures);
  return failures == 0 ? 0 : 1;
}
