// The benchmark program's one application object, offscreen unless the environment names a platform.
// Every benchmark file of a program asks for it here: two files each making their own would make a second
// QApplication when the program runs them together.
#pragma once

#include <QApplication>
#include <QThread>

#include "foundation/app.h"

inline QApplication* Bench_App() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "benchmark";
  static char* argv[] = {name, nullptr};
  auto* app = new QApplication(argc, argv);
  App_GuiThreadId = QThread::currentThreadId();
  return app;
}
