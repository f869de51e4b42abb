// One widget application per test process with its settings in a folder of its own, and the main window
// as the program's start-up builds it.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <functional>

#include "app/mainwindow/main_window.h"
#include "app/startup.h"

inline QApplication* TestApp() {
  static QTemporaryDir* settings = new QTemporaryDir;
  static int argc = 1;
  static char arg0[] = "test_mainwindow";
  static char* argv[] = {arg0, nullptr};
  static QApplication* app = [] {
    // The platform settings store of this process is a fresh folder, not the user's.
    qputenv("XDG_CONFIG_HOME", settings->path().toUtf8());
    return new QApplication(argc, argv);
  }();
  return app;
}

// The main window built by the program's start-up, once per process.
inline CMainWindow* MainWindow() {
  TestApp();
  static CMainWindow* main = App_StartUp();
  return main;
}

inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}
