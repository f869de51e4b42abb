// The application, wiring and probe thread shared by the dialog tests, and helpers that drive the wizard.
#pragma once

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <ostream>

#include "app/mainwindow/main_window.h"
#include "app/wiring.h"
#include "commands/command_registry.h"
#include "commands/command_table.h"
#include "foundation/app.h"
#include "foundation/messages.h"
#include "target/device.h"
#include "target/device_event.h"
#include "tests/app/widget_test_app.h"

inline QApplication* TestApp() {
  static int argc = 1;
  static char arg0[] = "test_ui_dialogs";
  static char* argv[] = {arg0, nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    App_GuiThreadId = QThread::currentThreadId();
    Msg_InitCatalogue();
    CDeviceEventWorker::Install(a);
    Wiring_InstallAll();
    // The main window binds its own commands first.
    CMainWindow::GetInstance();
    // The call texts need the commands bound to actions, as the main window binds them.
    static QObject* owner = new QObject;
    for (int id = 0; id < static_cast<int>(CMD_COUNT); ++id) {
      if (CmdTable_GetAction(id)) continue;
      auto* action = new QAction(owner);
      action->setObjectName(CmdTable_GetEntry(id).ActionName);
      CmdTable_BindAction(id, action);
    }
    CDevice::GetInstance()->StartScheduler();
    return a;
  }();
  return app;
}

// Readable failures of text comparisons.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE
