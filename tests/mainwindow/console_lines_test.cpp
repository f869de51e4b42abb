// What the console shows of a first session with the demo program: the source files found below the root
// path are information, not warnings in red; a successful whole-program assembler export logs no error; and
// the console's own lines are never taken as the text of a find opened while the console has the focus.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>

#include "foundation/log.h"
#include "mainwindow_test_support.h"
#include "ui/windows/console/console_window.h"
#include "ui/windows/trace/find_in_trace_dialog.h"

namespace {

// The lines the log hands to the console while it lives, with their classes; they still reach the console.
class LogLines {
 public:
  LogLines() : m_previous(Log_GetConsoleSink()) {
    s_self = this;
    Log_SetConsoleSink([](const QString& text, I32 messageClass) {
      s_self->lines << qMakePair(text, messageClass);
      if (s_self->m_previous) s_self->m_previous(text, messageClass);
    });
  }
  ~LogLines() {
    Log_SetConsoleSink(m_previous);
    s_self = nullptr;
  }
  // The lines of a class, and the classes of the lines that start with a text.
  QStringList Of(I32 messageClass) const {
    QStringList out;
    for (const auto& [text, c] : lines)
      if (c == messageClass) out << text;
    return out;
  }
  QList<I32> ClassesOf(const QString& start) const {
    QList<I32> out;
    for (const auto& [text, c] : lines)
      if (text.startsWith(start)) out << c;
    return out;
  }
  QList<QPair<QString, I32>> lines;

 private:
  LOG_CONSOLE_SINK m_previous;
  static inline LogLines* s_self = nullptr;
};

constexpr I32 kWarning = 13, kError = 14;

class ConsoleLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    ShowMainWindowWired(main);
  }
  void Open() {
    const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf");
    ASSERT_TRUE(OpenProjectFile(WriteSimProject(dir, QStringLiteral("demo.cvproj"), elf), elf));
    ConsoleLines(QStringLiteral("Show.Source(\"main\")"));
  }
  CMainWindow* main = nullptr;
  QTemporaryDir dir;
};

}  // namespace

TEST_F(ConsoleLinesTest, SourceFilesFoundBelowTheRootPathAreInformation) {
  LogLines log;
  ASSERT_NO_FATAL_FAILURE(Open());
  // The source files' resolution is reported from a timer.
  ASSERT_TRUE(
      WaitFor([&] { return !log.ClassesOf(QStringLiteral("File path resolved")).isEmpty(); }, 120000));
  const QList<I32> classes = log.ClassesOf(QStringLiteral("File path resolved"));
  EXPECT_FALSE(classes.contains(kWarning) || classes.contains(kError));
}

TEST_F(ConsoleLinesTest, AWholeProgramAssemblerExportLogsNoError) {
  ASSERT_NO_FATAL_FAILURE(Open());
  LogLines log;
  const QString out = dir.filePath(QStringLiteral("demo.s"));
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Export.Disassembly(\"%1\", \"\", 0)").arg(out)), QString());
  EXPECT_TRUE(QFileInfo(out).size() > 0);
  EXPECT_EQ(log.Of(kError), QStringList());
}

TEST_F(ConsoleLinesTest, AFindOpenedFromTheConsoleTakesNoConsoleLine) {
  ASSERT_NO_FATAL_FAILURE(Open());
  CConsoleWindow* console = CConsoleWindow::GetInstance();
  ConsoleLines(QStringLiteral("Window.Show(\"Console\")"));
  CCommandConsole::GetInstance()->ExecuteCommand(QStringLiteral("Project.SetDevice (\"CVSIM-M4F\")"));
  main->activateWindow();
  QApplication::setActiveWindow(main);
  if (QLineEdit* input = console->findChild<QLineEdit*>()) input->setFocus();
  ASSERT_TRUE(WaitFor([console] { return console->isAncestorOf(QApplication::focusWidget()); }));
  main->GetForm().actionFindTextInTrace->trigger();
  CFindInTraceDialog* dialog = CFindInTraceDialog::GetInstance();
  EXPECT_EQ(dialog->GetFindWhatBox()->currentText(), QString());
  dialog->hide();
}
