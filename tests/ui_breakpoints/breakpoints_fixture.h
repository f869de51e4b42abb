// A wired session on the simulated Cortex-M4 board for the breakpoint window's records and models: the
// widget application, the fixture program in the symbol store and on the target, and the log's warnings.
#pragma once

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <mutex>
#include <vector>

#include "../app/widget_test_app.h"
#include "../target/sim_session.h"
#include "foundation/log.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/breakpoints_data_model.h"

struct LINE_ROW {
  QString File;
  U32 Line = 0;
  U64 Addr = 0;
  bool Stmt = false;
};

// The rows of a fixture's line table by the cross readelf, in address order; end rows ("-") have line 0.
inline std::vector<LINE_ROW> DecodedLines(const char* fixture = "cm4_o0") {
  std::vector<LINE_ROW> rows;
  QFile f(QStringLiteral(CORVANE_FIXTURE_DIR "/expected/") + QLatin1String(fixture) +
          QStringLiteral(".decodedline.txt"));
  if (!f.open(QIODevice::ReadOnly)) return rows;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QStringList fields = QString::fromLatin1(raw).split(u' ', Qt::SkipEmptyParts);
    if (fields.size() < 3 || !fields[0].endsWith(QLatin1String(".c")) ||
        !fields[2].startsWith(QLatin1String("0x")))
      continue;
    LINE_ROW r;
    r.File = fields[0];
    r.Line = fields[1] == QLatin1String("-") ? 0 : fields[1].toUInt();
    r.Addr = fields[2].toULongLong(nullptr, 16);
    r.Stmt = fields.last() == QLatin1String("x");
    rows.push_back(r);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const LINE_ROW& a, const LINE_ROW& b) { return a.Addr < b.Addr; });
  return rows;
}

// A line's breakable addresses: its statement rows whose address starts the line (the row before, in
// address order, belongs to another line or ends a sequence).
inline QList<U64> LineStarts(const QString& file, U32 line, const char* fixture = "cm4_o0") {
  QList<U64> out;
  const std::vector<LINE_ROW> rows = DecodedLines(fixture);
  for (size_t i = 0; i < rows.size(); ++i) {
    const LINE_ROW& r = rows[i];
    if (r.File != file || r.Line != line || !r.Stmt) continue;
    const bool sameBefore = i > 0 && rows[i - 1].File == file && rows[i - 1].Line == line;
    if (!sameBefore && !out.contains(r.Addr)) out.append(r.Addr);
  }
  return out;
}

inline QApplication* BreakpointsTestApp() { return WidgetTestApp("test_ui_breakpoints"); }

class BreakpointsSession : public SimSession {
 protected:
  void SetUp() override {
    BreakpointsTestApp();
    Open(Fixture(), Device(), CoreId());
    ClearWarnings();
    // The probe thread logs too.
    Log_SetConsoleSink([](const QString& text, I32) {
      std::lock_guard<std::mutex> lock(WarningsLock());
      Warnings().append(text);
    });
  }
  // The program under tests/firmware/bin the session runs.
  virtual const char* Fixture() const { return "cm4_o0"; }
  virtual const char* Device() const { return "CVSIM-M4F"; }
  virtual U32 CoreId() const { return 0x0E000001; }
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
  // Every poster of a breakpoint job raises the breakpoint window's count of outstanding jobs, which the
  // window lowers at the completion; the tests' own posts do the same.
  void RunCounted(DEVICE_JOB& job) {
    ++OutstandingBreakpointJobs;
    Run(job);
  }
};

// The session with the breakpoint window: its model emptied and the count of outstanding breakpoint jobs
// at 0 before each test; the data breakpoints and tracepoints cleared after it (the session clears the code
// breakpoints).
class BreakpointWindowSession : public BreakpointsSession {
 protected:
  void SetUp() override {
    BreakpointsSession::SetUp();
    win = CBreakpointWindow::GetInstance();
    win->BreakpointsModel->Clear();
    // The session's own set-up and clean-up post breakpoint jobs uncounted.
    DrainAll();
    OutstandingBreakpointJobs = 0;
    win->Refresh();
  }
  void TearDown() override {
    EXPECT_TRUE(Settled());
    for (U32 type : {JT_CLEAR_ALL_WPS, JT_CLEAR_ALL_TPS}) {
      DEVICE_JOB clear = MakeJob(type);
      RunCounted(clear);
    }
    win->BreakpointsModel->Clear();
    BreakpointsSession::TearDown();
  }

  // Every posted breakpoint job has completed.
  bool Settled() {
    return DrainUntil([] { return OutstandingBreakpointJobs == 0; }, 60000);
  }
  CSrcLoc Loc(const char* text) { return CSrcLoc::FromText(QString::fromLatin1(text), false); }
  void SetBp(U64 address, BP_STATES state) {
    DEVICE_JOB job = MakeJob(JT_SET_BP);
    job.input1 = address;
    job.input2 = static_cast<U64>(state);
    job.input3 = BP_TYPE_ANY;
    RunCounted(job);
  }

  CBreakpointWindow* win = nullptr;
};
