// One widget application per test program, with the event worker the windows' device events go through,
// and waits that serve its events.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

#include "foundation/app.h"
#include "foundation/messages.h"
#include "foundation/wait.h"
#include "target/device_event.h"

// program: the test program's name, a literal; the first call makes the application, later ones return it.
inline QApplication* WidgetTestApp(const char* program) {
  static int argc = 1;
  static char* argv[] = {const_cast<char*>(program), nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    App_GuiThreadId = QThread::currentThreadId();
    Msg_InitCatalogue();
    CDeviceEventWorker::Install(a);
    return a;
  }();
  return app;
}

// Processes events until done() or the time limit; true when done() held.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 120000) {
  return Wait_Until([&] { return done() ? 1 : 0; }, timeoutMs, true) == WAIT_DONE;
}

inline void ProcessEvents(int rounds = 20) {
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}
