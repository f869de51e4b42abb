// Program entry: the crash handler first, then the application object and the start-up, the main window
// shown, the event loop, and the shut-down that writes the settings back.
#include <QApplication>

#include "app/app_crash.h"
#include "app/mainwindow/main_window.h"
#include "app/startup.h"

int main(int argc, char** argv) {
  // First of all, so that a failure anywhere later leaves a dump.
  App_InstallCrashHandler();
  int result = 0;
  {
    QApplication app(argc, argv);
    CMainWindow* mainWindow = App_StartUp();
    mainWindow->SetChooseProjectOnShow(true);
    mainWindow->show();
    App_ReportCrashWhenShown(mainWindow);
    result = app.exec();
    App_ShutDown(mainWindow);
  }
  App_UninstallCrashHandler();
  return result;
}
