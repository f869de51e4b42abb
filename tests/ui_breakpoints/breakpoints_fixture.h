// A wired session on the simulated Cortex-M4 board for the breakpoint window's records and models: the
// widget application, the fixture program in the symbol store and on the target, and the log's warnings.
#pragma once

#include <QStringList>

#include <mutex>

#include "../app/widget_test_app.h"
#include "../target/sim_session.h"
#include "foundation/log.h"

inline QApplication* BreakpointsTestApp() { return WidgetTestApp("test_ui_breakpoints"); }

class BreakpointsSession : public SimSession {
 protected:
  void SetUp() override {
    BreakpointsTestApp();
    Open("cm4_o0");
    ClearWarnings();
    // The probe thread logs too.
    Log_SetConsoleSink([](const QString& text, I32) {
      std::lock_guard<std::mutex> lock(WarningsLock());
      Warnings().append(text);
    });
  }
  void TearDown() override {
    Log_SetConsoleSink(nullptr);
    SimSession::TearDown();
  }
  static QStringList& Warnings() {
    static QStringList lines;
    return lines;
  }
  static std::mutex& WarningsLock() {
    static std::mutex m;
    return m;
  }
  // The log upper-cases a line's first letter.
  static bool Logged(const QString& text) {
    std::lock_guard<std::mutex> lock(WarningsLock());
    for (const QString& l : Warnings())
      if (l.contains(text, Qt::CaseInsensitive)) return true;
    return false;
  }
  static void ClearWarnings() {
    std::lock_guard<std::mutex> lock(WarningsLock());
    Warnings().clear();
  }
  U64 Sym(const char* name) { return symbols.at(name); }
};
