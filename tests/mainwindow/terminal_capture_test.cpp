// The terminal of the wired program on the running demo: its output is kept while the terminal window has
// never been opened (far more lines than the target's KVX buffer holds), and a line typed into the terminal
// comes back as the firmware's echo, which it writes to its second KVX channel.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/app.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/windows/console/terminal_window.h"

namespace {

class TerminalCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    ShowMainWindowWired(main);
    const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf");
    ASSERT_TRUE(OpenProjectFile(WriteSimProject(dir, QStringLiteral("terminal.cvproj"), elf), elf));
    terminal = CTerminalWindow::GetInstance();
    // The terminal's Capture KVX, as the program file's control block or the user switches it on.
    if (!terminal->IsCapturingKVX()) terminal->GetActionEnableKVX()->trigger();
    ASSERT_TRUE(terminal->IsCapturingKVX());
  }
  void TearDown() override {
    StopSessionIfConnected();
    terminal->Clear();
  }
  void StartAndRun() {
    ConsoleLines(QStringLiteral("Debug.Start()"));
    ASSERT_TRUE(WaitFor([] { return SimSessionReady() && TargetToGUI_PendingCount() == 0; }));
    ConsoleLines(QStringLiteral("Debug.Continue()"));
  }
  QStringList Lines() const { return terminal->GetText().split(u'\n', Qt::SkipEmptyParts); }

  CMainWindow* main = nullptr;
  CTerminalWindow* terminal = nullptr;
  QTemporaryDir dir;
};

}  // namespace

TEST_F(TerminalCapture, OutputIsKeptWhileTheWindowHasNeverBeenOpened) {
  ConsoleLines(QStringLiteral("Window.Close(\"Terminal\")"));
  ASSERT_FALSE(terminal->IsOpen());
  ASSERT_NO_FATAL_FAILURE(StartAndRun());
  // The ring of the firmware's terminal channel holds about 40 report lines.
  static const QRegularExpression report(QStringLiteral("^T=-?\\d+\\.\\d\\d avg=-?\\d+\\.\\d\\d n=\\d+$"));
  EXPECT_TRUE(WaitFor([&] { return Lines().filter(report).size() >= 150; }, 180000))
      << Lines().filter(report).size() << " report lines";
  EXPECT_FALSE(terminal->IsOpen());
}

TEST_F(TerminalCapture, ATypedLineComesBackAsTheFirmwaresEcho) {
  ConsoleLines(QStringLiteral("Window.Show(\"Terminal\")"));
  // Only the firmware's echo can bring the text back: the terminal's own echo of input is off.
  if (terminal->GetActionEchoInput()->isChecked()) terminal->GetActionEchoInput()->trigger();
  ASSERT_FALSE(terminal->GetActionEchoInput()->isChecked());
  ASSERT_NO_FATAL_FAILURE(StartAndRun());
  ASSERT_TRUE(WaitFor([&] { return Lines().contains(QStringLiteral("demo: started")); }));
  const QString typed = QStringLiteral("hello through the echo channel");
  terminal->GetInputLine()->setText(typed);
  QTest::keyClick(terminal->GetInputLine(), Qt::Key_Return);
  EXPECT_TRUE(WaitFor([&] { return Lines().contains(typed); })) << Lines().join(u'\n').toStdString();
  // The firmware's two up channels: the turn ends before a channel a read after KVX's start found missing;
  // when a higher one failed first, the next turn finds the third missing too.
  EXPECT_TRUE(WaitFor([&] { return terminal->GetKVXChannelCount() == 2u; }))
      << terminal->GetKVXChannelCount();
}

// The demo connects over JTAG, which carries no SWO: a Capture SWO that fails to start gives the instruction
// trace it replaced back, with the failure logged, instead of leaving the trace off unsaid.
TEST_F(TerminalCapture, AFailedSWOCaptureGivesTheInstructionTraceBack) {
  ASSERT_NO_FATAL_FAILURE(StartAndRun());
  ConsoleLines(QStringLiteral("Debug.Halt()"));
  CDevice* device = CDevice::GetInstance();
  ASSERT_TRUE(WaitFor([&] { return device->IsHaltedFlag() && TargetToGUI_PendingCount() == 0; }));
  ConsoleLines(QStringLiteral("Project.SetTraceSource(\"Trace Buffer\")"));
  ASSERT_TRUE(WaitFor([] { return App_GetSysVarValue(VAR_TRACE_SOURCE, -1) == 2; }))
      << App_GetSysVarValue(VAR_TRACE_SOURCE, -1);
  static QStringList errors;
  static LOG_CONSOLE_SINK previous;
  errors.clear();
  previous = Log_GetConsoleSink();
  Log_SetConsoleSink([](const QString& text, I32 messageClass) {
    errors << text;
    if (previous) previous(text, messageClass);
  });
  QAction* swo = terminal->GetActionEnableSWO();
  if (swo->isChecked()) swo->trigger();
  swo->trigger();
  EXPECT_TRUE(WaitFor([&] {
    return App_GetSysVarValue(VAR_TRACE_SOURCE, -1) == 2 && !swo->isChecked() &&
           TargetToGUI_PendingCount() == 0;
  })) << App_GetSysVarValue(VAR_TRACE_SOURCE, -1);
  Log_SetConsoleSink(previous);
  EXPECT_TRUE(errors.join(u'\n').contains(QLatin1String("Failed to activate SWO data capture")))
      << errors.join(u'\n').toStdString();
}
