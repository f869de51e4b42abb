// The program as main() starts it, with its arguments, watched from outside: prints the console's lines, the
// log's console lines, each modal window that comes up (its class, title and buttons; then it is closed) and,
// once the start-up has chosen its first project and the project is in place, the project and program that
// resulted. With CORVANE_DRIVER_CLICK set, the first modal window that has a button of that object name gets
// it clicked instead of being closed. With CORVANE_DRIVER_SAVE set, the project is then saved to that path.
// Then it quits as the program does. first_project.py runs it with a table of command lines.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTimer>
#include <cstdio>

#include "app/mainwindow/main_window.h"
#include "app/startup.h"
#include "commands/command_console.h"
#include "foundation/log.h"
#include "project/project.h"
#include "script/script_host.h"
#include "target/device.h"

namespace {

void Print(const char* kind, const QString& text) {
  std::printf("%s %s\n", kind, text.toUtf8().constData());
  std::fflush(stdout);
}

void PrintLog(const QString& text, I32) { Print("LOG", text); }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  CMainWindow* mainWindow = App_StartUp();
  Log_SetConsoleSink(&PrintLog);
  QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                   [](const QString& text, int) { Print("ECHO", text); });
  mainWindow->SetChooseProjectOnShow(true);
  mainWindow->show();

  QString click = qEnvironmentVariable("CORVANE_DRIVER_CLICK");
  QTimer watch;
  int settled = 0;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      settled = 0;
      if (modal->property("seen").toBool()) return;
      modal->setProperty("seen", true);
      Print("MODAL", QString::fromLatin1(modal->metaObject()->className()) + QLatin1Char(' ') +
                         modal->objectName() + QStringLiteral(" \"") + modal->windowTitle() +
                         QLatin1Char('"'));
      for (QAbstractButton* b : modal->findChildren<QAbstractButton*>())
        Print("BUTTON", b->objectName() + QStringLiteral(" \"") + b->text() + QStringLiteral("\" ") +
                            (b->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled")));
      for (QMenu* m : modal->findChildren<QMenu*>())
        for (QAction* a : m->actions()) Print("MENUITEM", a->text());
      if (!click.isEmpty()) {
        if (auto* button = modal->findChild<QAbstractButton*>(click)) {
          click.clear();
          button->click();
          return;
        }
      }
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      return;
    }
    CProject* project = CProject::Instance();
    // The choice has run and no project open is queued or running: a few quiet ticks and it is over.
    if (!mainWindow->IsFirstProjectChosen() || !project->GetOpenQueue().isEmpty() ||
        Script_GetRunningFunction() != -1) {
      settled = 0;
      return;
    }
    if (++settled < 10) return;
    watch.stop();
    Print("PROJECT", project->GetFilePath());
    Print("PRESENT", project->IsProjectPresent() ? QStringLiteral("1") : QStringLiteral("0"));
    Print("CMDLINE", project->IsCreatedFromCmdLine() ? QStringLiteral("1") : QStringLiteral("0"));
    Print("PROGRAM", project->GetProgramFilePath());
    Print("DEVICE", QString::fromUtf8(CDevice::GetInstance()->GetQuorixSettings()->DeviceName));
    const QString save = qEnvironmentVariable("CORVANE_DRIVER_SAVE");
    if (!save.isEmpty()) Print("SAVED", QString::number(mainWindow->SaveProjectToFile(save)));
    // Ends the loop without closing the windows (Qt's quit closes them first): a project made from the
    // command line is modified, and the close would ask whether to save it.
    QCoreApplication::exit(0);
  });
  watch.start(20);
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [] {
    Print("TIMEOUT", QString());
    QCoreApplication::exit(3);
  });
  deadline.start(120000);
  const int result = app.exec();
  App_ShutDown(mainWindow);
  return result;
}
