// The program's start-up and shut-down around the event loop, shared by main and by the tests that start
// the program headless.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QThread>

#include "app/mainwindow/main_window.h"
#include "app/startup.h"
#include "app/wiring.h"
#include "commands/command_console.h"
#include "foundation/app.h"
#include "foundation/app_console.h"
#include "foundation/app_data.h"
#include "foundation/cmd_line_params.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "target/device_data_manager.h"
#include "target/device_event.h"
#include "ui/theme/theme.h"

CMainWindow* App_StartUp() {
  QApplication::setStartDragDistance(30);
  QCoreApplication::setOrganizationName("TARVEX");
  QCoreApplication::setApplicationName("Corvane");
  App_GuiThreadId = QThread::currentThreadId();
  Wiring_InstallAll();
  Msg_InitCatalogue();

  {
    CCmdLineParams parsed;
    App_ParseCommandLine(&parsed);
    CmdLineParams = parsed;
  }
  App_StartupFolder = QDir::currentPath();
  ZFile::OpenOutputFile(OUTPUT_FILE_APP_LOG, App_GetLogFilePath());
  if (const char* timestamps = App_GetTimestampLogPath())
    ZFile::OpenOutputFile(OUTPUT_FILE_TRACE_TIMESTAMPS, timestamps);

  QFont font = QApplication::font();
  font.setPointSize(8);
  font.setStyleName(QStringLiteral("Normal"));
  Util_SetFont(FONT_APP, font, false);
  // Registered before the main window and every debug window, so it hears each device event first.
  CDeviceDataManager::GetInstance();
  CDeviceEventWorker::Install(qApp);
  // Read here rather than in the main window, so that a main window built by a test keeps its settings.
  AppData_Load();

  CMainWindow* mainWindow = CMainWindow::GetInstance();
  // The console echoes the main window's commands and resets their arguments after each run, so that a
  // path given once does not come back when the command next runs from a menu or key.
  CCommandConsole::GetInstance()->AddCommandListener(mainWindow);
  // A hook left unset is logged in every build: a release user's log then names what does nothing.
  Wiring_CheckHooks();
  CAppConsole console;
  if (CmdLineParams.Debug)
    console.Attach();
  else
    CAppConsole::Detach();
  qInstallMessageHandler(Log_QtMessageHandler);

  return mainWindow;
}

void App_ShutDown(CMainWindow* mainWindow) {
  if (mainWindow) {
    mainWindow->SaveSettings();
    delete mainWindow;
  }
  // The only point where settings reach the platform store: a crash leaves it as the last exit did.
  AppData_Save();
  Log_FlushAndCloseFile();
  ZFile::CloseOutputFile(OUTPUT_FILE_TRACE_TIMESTAMPS);
}
