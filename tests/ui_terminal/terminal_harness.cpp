/*
 * Supplies the terminal tests with a GUI application environment, captured log lines, access to
 * system variables and a terminal docked in a shown window. Log text flows from the console sink
 * into one static list shared by every test in the process, so it has to be cleared between
 * checks. Variables are global too, and a test resets them first and then sets what it needs.
 */
#include "terminal_harness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QTest>
#include <QThread>

#include "foundation/app.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "foundation/wait.h"
#include "project/sys_var.h"
#include "target/device_event.h"
#include "tests/support/gui_test_env.h"
#include "ui/framework/dock_window.h"
#include "ui/widgets/line_store.h"
#include "ui/windows/console/terminal_window.h"

namespace {

// Initialising this global registers the environment before main runs; nothing reads the pointer
// afterwards.
[[maybe_unused]] ::testing::Environment* const g_env = AddGuiTestEnvironment(
    "test_ui_terminal", {},
    [] {
      App_GuiThreadId = QThread::currentThreadId();
      Msg_InitCatalogue();
      CDeviceEventWorker::Install(QCoreApplication::instance());
    },
    [] { delete CTerminalWindow::GetInstance(); });

}  // namespace

bool Wait(const std::function<bool()>& done, int timeoutMs) {
  // Any result other than WAIT_DONE, a timeout included, comes back as false.
  return Wait_Until([&] { return done() ? 1 : 0; }, timeoutMs, true) == WAIT_DONE;
}

QStringList& LOG_LINES::Lines() {
  static QStringList lines;
  return lines;
}

void LOG_LINES::Install() {
  // Installing keeps lines already collected; only Clear empties the list.
  Log_SetConsoleSink([](const QString& text, I32) { Lines().append(text); });
}

bool LOG_LINES::HasPrefix(const QString& prefix) {
  for (const QString& line : Lines())
    if (line.startsWith(prefix)) return true;
  return false;
}

QStringList TerminalLines(CTerminalWindow* terminal) {
  QStringList lines;
  for (I32 i = 0; i < terminal->GetStore()->GetLineCount(); ++i) {
    QString text;
    terminal->GetStore()->GetLine(i, &text, nullptr);
    lines << text;
  }
  return lines;
}

void SetVar(I32 id, I64 value) { SysVar_SetValue(SysVar_GetInfo(id), value); }

I64 GetVar(I32 id) { return SysVar_GetValue(SysVar_GetInfo(id)); }

void ResetTerminalVars() {
  // The start-up flags are in this list, so a test that needs them at 1 must set them after the
  // reset.
  for (I32 id : {PREF_TERMINAL_EOL_FORMAT, PREF_TERMINAL_ECHO_INPUT, PREF_TERMINAL_ZERO_TERM_INPUT,
                 PREF_TERMINAL_CLEAR_ON_RESET, PREF_TERMINAL_NO_CONTROL_CHARS, PREF_TERMINAL_DATA_LIMIT,
                 VAR_KVX_ENABLED, VAR_TRACE_SOURCE, VAR_SWO_CPU_SPEED, VAR_SWO_SPEED, VAR_SWO_PORTMASK,
                 VAR_STARTUP_COMPLETE, VAR_INITIAL_PROGRAM_OP_COMPLETE, VAR_CONNECT_MODE}) {
    const SYS_VAR_INFO* info = SysVar_GetInfo(id);
    SysVar_SetValue(info, SysVar_GetDefault(info));
  }
}

QString Check(const QStringList& args, int* status) {
  QProcess python;
  python.start(QStringLiteral("python3"),
               QStringList{QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_terminal/terminal_check.py")} + args);
  // Blocks until the script ends, for at most two minutes; only its standard output is returned.
  python.waitForFinished(120000);
  if (status) *status = python.exitCode();
  return QString::fromUtf8(python.readAllStandardOutput());
}

DOCKED_TERMINAL::DOCKED_TERMINAL() {
  Host = new QMainWindow;
  Host->resize(800, 500);
  Host->setCentralWidget(new QWidget(Host));
  Dock = new CDockWindow(Host);
  Terminal = CTerminalWindow::GetInstance(Dock);
  Dock->setWidget(Terminal);
  Host->addDockWidget(Qt::BottomDockWidgetArea, Dock);
  Host->show();
  // The constructor reports no failure if either wait runs out, so callers check IsOpen()
  // themselves.
  if (QTest::qWaitForWindowExposed(Host, 120000)) Wait([this] { return Terminal->IsOpen(); }, 120000);
}

// Qt deletes the dock and the terminal as the host's descendants, so neither pointer may be used
// afterwards.
DOCKED_TERMINAL::~DOCKED_TERMINAL() { delete Host; }
