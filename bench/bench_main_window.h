// The main-window benchmarks' one wired program: the application and the main window made once, with a
// settings folder of its own, whichever benchmark of the program asks first.
#pragma once

#include <QApplication>
#include <QTemporaryDir>

#include "app/mainwindow/main_window.h"
#include "app/startup.h"

inline CMainWindow* Bench_MainWindow() {
  static QTemporaryDir settings;
  static CMainWindow* main = [] {
    if (CMainWindow::Exists()) return CMainWindow::GetInstance();
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    static int argc = 1;
    static char arg0[] = "bench_mainwindow";
    static char* argv[] = {arg0, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    return App_StartUp();
  }();
  return main;
}
