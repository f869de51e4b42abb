// A project made with the New Project Wizard, as a user makes one for a firmware of their own (the demo's
// program, which has a KVX control block), after a session of another project: its first session shows the
// firmware's KVX output in the Terminal, with "KVX active" in the console, as the same project opened from
// its file does.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "project/project.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/windows/console/console_window.h"
#include "ui/windows/console/terminal_window.h"

namespace {

const QRegularExpression kReport(QStringLiteral("^T=-?\\d+\\.\\d\\d avg=-?\\d+\\.\\d\\d n=\\d+$"));

QStringList ReportLines() {
  return CTerminalWindow::GetInstance()->GetText().split(u'\n', Qt::SkipEmptyParts).filter(kReport);
}

QString ConsoleText() { return CConsoleWindow::GetInstance()->GetText(); }

// A session of the project that is open: started, run until the firmware has reported over KVX, and ended.
void RunSession() {
  ConsoleLines(QStringLiteral("Debug.Start()"));
  ASSERT_TRUE(WaitFor([] { return SimSessionReady() && TargetToGUI_PendingCount() == 0; }));
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  EXPECT_TRUE(WaitFor([] { return ReportLines().size() >= 3; }, 180000))
      << CTerminalWindow::GetInstance()->GetText().toStdString() << "\nconsole:\n"
      << ConsoleText().toStdString();
  StopSessionIfConnected();
}

}  // namespace

TEST(WizardProjectSession, TheWizardsProjectShowsTheFirmwaresKvxOutput) {
  CMainWindow* main = MainWindow();
  ShowMainWindowWired(main);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The demo's session first, as the program is used before a project of one's own is made.
  ASSERT_TRUE(OpenProjectFile(CopyOfDemoProject(dir), QStringLiteral("demo_cm4.elf")));
  ASSERT_NO_FATAL_FAILURE(RunSession());

  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf");
  CTerminalWindow::GetInstance()->Clear();
  CConsoleWindow::GetInstance()->Clear();
  bool programOpened = false;
  auto p = QObject::connect(main, &CMainWindow::ProgramFileOpened,
                            [&](const QString& path) { programOpened = programOpened || path == elf; });
  // File > New Project Wizard: the device, the program file, then Next to the last page and Finish.
  ModalAnswerer wizard([&](QWidget* w) {
    if (w->windowTitle() != QLatin1String("New Project Wizard")) {
      if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
      return;
    }
    w->findChild<QLineEdit*>(QStringLiteral("editBoxTargetDevice"))->setText(QStringLiteral("CVSIM-M4F"));
    w->findChild<QLineEdit*>(QStringLiteral("editBoxProgramFile"))->setText(elf);
    QPushButton* next =
        w->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::No);
    for (int page = 0; page < 4; ++page) next->click();
  });
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.NewProjectWizard")));
  ASSERT_TRUE(WaitFor([&] { return programOpened; })) << wizard.Seen().join(u',').toStdString();
  QObject::disconnect(p);
  EXPECT_TRUE(CProject::Instance()->GetFilePath().isEmpty());

  ASSERT_NO_FATAL_FAILURE(RunSession());
  EXPECT_TRUE(ConsoleText().contains(QStringLiteral("KVX active"))) << ConsoleText().toStdString();
}
