// Windows reacting to the project and to each other in the wired program: a project script edited outside
// is read again when the main window gets the focus back from another application; a project file that
// the project saves while it is open in the source window shows the saved text there; the source paths
// the file finder resolves are counted in the log.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWidget>

#include "foundation/file.h"
#include "foundation/log.h"
#include "mainwindow_test_support.h"
#include "script/script_host.h"
#include "ui/windows/source/source_window.h"

namespace window_reactions {

const QString kElf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf");

// The main window loses the focus to another application's window and gets it back.
void FocusAwayAndBack(CMainWindow* main) {
  QWidget other;
  other.resize(100, 100);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == nullptr || other.isActiveWindow(); }));
  main->activateWindow();
  main->setFocus();
  ASSERT_TRUE(WaitFor([&] { return main->isActiveWindow() && QApplication::focusWidget() != nullptr; }));
}

I64 CallMarker() {
  I64 result = -1;
  EXPECT_EQ(Script_CallFunction(QStringLiteral("Marker"), 1, {}, &result), SCRIPT_CALL_OK);
  return result;
}

TEST(WindowReactions, AProjectScriptEditedOutsideIsReadAgainOnFocus) {
  CMainWindow* main = MainWindow();
  QTemporaryDir dir;
  const QString path = WriteSimProject(dir, QStringLiteral("reload.cvproj"), kElf, QString(),
                                       QStringLiteral("int Marker (void) {\n  return 1;\n}\n"));
  ASSERT_FALSE(path.isEmpty());
  main->show();
  ASSERT_TRUE(WaitFor([&] { return main->isVisible(); }));
  ASSERT_TRUE(OpenProjectFile(path, QStringLiteral("demo_cm4.elf")));
  EXPECT_EQ(CallMarker(), 1);

  QString text = ZFile::ReadText(path);
  text.replace(QStringLiteral("return 1;"), QStringLiteral("return 2;"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
  }
  EXPECT_EQ(CallMarker(), 1);  // nothing reads the file behind the user's back
  FocusAwayAndBack(main);
  EXPECT_EQ(CallMarker(), 2);
  // Unchanged since: the next return reads nothing.
  FocusAwayAndBack(main);
  EXPECT_EQ(CallMarker(), 2);
}

TEST(WindowReactions, ASavedProjectFileShowsItsSavedTextInTheSourceWindow) {
  CMainWindow* main = MainWindow();
  QTemporaryDir dir;
  const QString path = WriteSimProject(dir, QStringLiteral("saved.cvproj"), kElf);
  ASSERT_FALSE(path.isEmpty());
  main->show();
  ASSERT_TRUE(WaitFor([&] { return main->isVisible(); }));
  ASSERT_TRUE(OpenProjectFile(path, QStringLiteral("demo_cm4.elf")));
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("File.OpenProjectInEditor()")), QString());
  CSourceWindow* source = CSourceWindow::GetInstance();
  ASSERT_TRUE(source->IsOpen(path));
  EXPECT_FALSE(source->GetDocText(path).contains(QStringLiteral("VAR_KVX_ENABLED")));

  // A project command that writes the project file.
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Project.SetKVX(1)")), QString());
  const QString saved = ZFile::ReadText(path);
  ASSERT_TRUE(saved.contains(QStringLiteral("VAR_KVX_ENABLED")));
  EXPECT_TRUE(source->IsOpen(path));
  EXPECT_EQ(source->GetDocText(path), saved);
  ConsoleErrorOf(QStringLiteral("Project.SetKVX(0)"));
  source->Close(path);
}

QStringList g_logLines;
void RecordLogLine(const QString& text, I32) { g_logLines << text; }

TEST(WindowReactions, TheFileFindersStatisticsReachTheLog) {
  CMainWindow* main = MainWindow();
  QTemporaryDir dir;
  // The program's source paths are found below the fixtures' root path.
  const QString path = WriteSimProject(dir, QStringLiteral("finder.cvproj"), kElf);
  main->show();
  ASSERT_TRUE(WaitFor([&] { return main->isVisible(); }));
  g_logLines.clear();
  const LOG_CONSOLE_SINK previous = Log_GetConsoleSink();
  Log_SetConsoleSink(&RecordLogLine);
  const bool opened = OpenProjectFile(path, QStringLiteral("demo_cm4.elf"));
  ConsoleErrorOf(QStringLiteral("Show.Source(\"main\")"));
  const bool logged = WaitFor([] {
    return g_logLines.join(QLatin1Char('\n')).contains(QStringLiteral(" source file paths resolved"));
  });
  Log_SetConsoleSink(previous);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(logged) << g_logLines.join(QLatin1Char('\n')).toStdString();
}

}  // namespace window_reactions
