// Windows reacting to the project and to each other in the wired program: a project script edited outside
// is read again when the main window gets the focus back from another application; a project file that
// the project saves while it is open in the source window shows the saved text there; the source paths
// the file finder resolves are counted in the log; a source file the finder locates under another name
// takes the missing file's place in the Source Files window and in the symbol store.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWidget>

#include "debuginfo/elfw.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "mainwindow_test_support.h"
#include "script/script_host.h"
#include "ui/windows/source/source_files_window.h"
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

// The Source Files window's row of a file name; -1 when it has none.
int RowOf(QAbstractItemModel* model, const QString& name) {
  for (int r = 0; r < model->rowCount(); ++r)
    if (model->index(r, CSourceFilesDataModel::COL_FILE).data().toString() == name) return r;
  return -1;
}

// A program whose sources are not where it recorded them (no root path): the log counts the files not
// found. A file alias to a copy under another name: the copy's row replaces the missing file's and keeps
// the code the program has in it, since the symbol store knows the copy as the missing file.
TEST(WindowReactions, ALocatedSourceFileTakesTheMissingFilesPlace) {
  CMainWindow* main = MainWindow();
  QTemporaryDir dir;
  const QString path =
      WriteSimProject(dir, QStringLiteral("located.cvproj"),
                      QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf"), QString(), QString(), false);
  main->show();
  ASSERT_TRUE(WaitFor([&] { return main->isVisible(); }));
  g_logLines.clear();
  const LOG_CONSOLE_SINK previous = Log_GetConsoleSink();
  Log_SetConsoleSink(&RecordLogLine);
  const auto logged = [](const char* text) {
    return WaitFor([&] { return g_logLines.join(QLatin1Char('\n')).contains(QLatin1String(text)); });
  };
  ASSERT_TRUE(OpenProjectFile(path, QStringLiteral("cm4_o0.elf")));
  EXPECT_TRUE(logged(" source files not found")) << g_logLines.join(QLatin1Char('\n')).toStdString();

  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Window.Show(\"Source Files\")")), QString());
  ASSERT_TRUE(CSourceFilesWindow::Exists());
  CSourceFilesDataModel* model = CSourceFilesWindow::GetInstance()->GetDataModel();
  const int missing = RowOf(model, QStringLiteral("compute.c"));
  ASSERT_GE(missing, 0);
  const QString recorded = model->GetFiles()[missing].Path;
  const QString size = model->index(missing, CSourceFilesDataModel::COL_SIZE).data().toString();
  EXPECT_FALSE(size.isEmpty());
  EXPECT_FALSE(QFile::exists(recorded)) << recorded.toStdString();

  const QString copy = dir.filePath(QStringLiteral("compute_moved.c"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANE_FIXTURE_DIR "/src/common/compute.c"), copy));
  EXPECT_EQ(ConsoleErrorOf(QStringLiteral("Project.AddFileAlias(\"%1\", \"%2\")").arg(recorded, copy)),
            QString());
  const int located = RowOf(model, QStringLiteral("compute_moved.c"));
  ASSERT_GE(located, 0);
  EXPECT_EQ(RowOf(model, QStringLiteral("compute.c")), -1);
  EXPECT_EQ(model->index(located, CSourceFilesDataModel::COL_PATH).data().toString(), copy);
  EXPECT_EQ(model->index(located, CSourceFilesDataModel::COL_STATUS).data().toString(),
            QStringLiteral("compiled"));
  EXPECT_EQ(model->index(located, CSourceFilesDataModel::COL_SIZE).data().toString(), size);
  EXPECT_EQ(ELFW_GetSrcFileNo(copy), ELFW_GetSrcFileNo(recorded));
  EXPECT_TRUE(logged(" source file paths resolved")) << g_logLines.join(QLatin1Char('\n')).toStdString();
  Log_SetConsoleSink(previous);
}

}  // namespace window_reactions
