// The demo project that `make run` opens: through File.Open as the program's start does, on the simulated
// device, with no load diagnostics to show, its program's symbols in the store and their sources found.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/file_finder.h"
#include "mainwindow_test_support.h"
#include "project/project.h"
#include "target/device.h"

namespace {

const QString kDemoSource = QStringLiteral(CORVANE_FIXTURE_DIR "/src/demo.c");

// The 1-based line of the first source line that starts with text; 0 when none does.
U32 LineStartingWith(const QString& path, const QString& text) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  U32 n = 0;
  while (!f.atEnd()) {
    ++n;
    if (QString::fromUtf8(f.readLine()).startsWith(text)) return n;
  }
  return 0;
}

}  // namespace

TEST(DemoProject, OpensOnTheSimulatedDeviceWithItsProgramAndSources) {
  CMainWindow* main = MainWindow();
  // Any modal window during the open is a failure: the diagnostics dialog would list findings.
  QStringList modals;
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      modals << dialog->windowTitle();
      dialog->reject();
    }
  });
  guard.start(20);
  QSignalSpy opened(CProject::Instance(), &CProject::Opened);
  QSignalSpy program(main, &CMainWindow::ProgramFileOpened);

  QTemporaryDir dir;
  const QString kDemoProject = CopyOfDemoProject(dir);
  ASSERT_FALSE(kDemoProject.isEmpty());
  const int fileOpen = CmdTable_FindCommandId(QStringLiteral("File.Open"));
  ASSERT_EQ(CmdTable_ExecuteCommand(fileOpen, kDemoProject), 0)
      << CmdTable_GetCommandError(fileOpen).toStdString();
  // The open closes the program before (the empty path), then announces the project's own once.
  WaitFor([&] { return program.count() == 2 || !modals.isEmpty(); }, 120000);
  ASSERT_TRUE(modals.isEmpty()) << modals.join(", ").toStdString();
  ASSERT_EQ(program.count(), 2);
  EXPECT_EQ(program.first().first().toString(), QString());
  program.removeFirst();
  EXPECT_EQ(opened.count(), 1);

  CProject* project = CProject::Instance();
  EXPECT_EQ(QFileInfo(project->GetFilePath()), QFileInfo(kDemoProject));
  QList<I32> ids;
  QStringList args;
  EXPECT_EQ(project->CollectLoadFindings(&ids, &args), 0);
  for (qsizetype i = 0; i < ids.size(); ++i)
    ADD_FAILURE() << CProject::FindingText(ids[i], args[i]).toStdString();
  EXPECT_STREQ(CDevice::GetInstance()->GetQuorixSettings()->DeviceName, "CVSIM-M4F");
  EXPECT_TRUE(CorePlugin_IsInitialized());
  EXPECT_EQ(QFileInfo(project->GetProgramFilePath()), QFileInfo(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf"));
  EXPECT_EQ(program.first().first().toString(), project->GetProgramFilePath());
  EXPECT_TRUE(main->GetRecentProjects().contains(project->GetFilePath()));

  // The program's functions by name, each at its definition's line of a source the finder locates through
  // the project's root folder.
  ASSERT_TRUE(ELFW_FileLoaded);
  const struct {
    const char* Name;
    const char* Definition;
  } functions[] = {{"main", "int main(void)"}, {"scheduler_run", "static void scheduler_run(void)"}};
  for (const auto& f : functions) {
    SCOPED_TRACE(f.Name);
    const QList<ELF_SYM_HANDLE> found =
        ELFW_FindSymbolsByName(QString::fromLatin1(f.Name), true, false, false, false, true);
    ASSERT_FALSE(found.isEmpty());
    EXPECT_TRUE(ELFW_IsFunction(found.first()));
    const CSrcLoc loc = ELFW_GetSymbolSrcLoc(found.first());
    ASSERT_TRUE(loc.IsValid());
    EXPECT_EQ(loc.Line, LineStartingWith(kDemoSource, QString::fromLatin1(f.Definition)));
    const QString source = CFileFinder::Instance()->ResolveFile(ELFW_GetSrcFilePath(loc.FileNo), false);
    EXPECT_EQ(QFileInfo(source), QFileInfo(kDemoSource)) << source.toStdString();
    EXPECT_EQ(ELFW_GetFunctionAt(ELFW_GetSymbolAddr(found.first()), false), found.first());
  }

  project->Close();
  ELFW_Close();
  CorePlugin_Deinit();
}
