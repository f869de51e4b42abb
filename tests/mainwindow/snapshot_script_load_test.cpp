// A debug snapshot loaded by a project script, in a session of the wired program on the simulated
// Cortex-M4: the console's text comes back into the window without being written to the console log file a
// second time, and the load's diagnostics (here a register the snapshot does not hold, asked for by
// OnSnapshotLoad) reach the console and the script's OnError handler instead of a dialog nobody would see.
#include <gtest/gtest.h>

#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

#include "app/mainwindow/snapshot_dialog.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "project/sys_var.h"
#include "script/script_host.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/dialogs/warnings_dialog.h"
#include "ui/windows/console/console_window.h"

namespace snapshot_script_load {

I64 CallScript(const char* function) {
  I64 result = -1;
  EXPECT_EQ(Script_CallFunction(QString::fromLatin1(function), 1, {}, &result), SCRIPT_CALL_OK)
      << Script_GetLastError().toStdString();
  return result;
}

TEST(SnapshotScriptLoad, ConsoleLogOnceAndDiagnosticsToTheScript) {
  CMainWindow* main = MainWindow();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  SysVar_SetValue(SysVar_GetInfo(PREF_SHOW_PROJECT_WARNINGS_DIALOG), 0);
  const QString snapshot = dir.filePath(QStringLiteral("kept.cvsnap"));
  const QString handlers = QStringLiteral(
                               "int errors;\n"
                               "void OnError (void) {\n  errors = errors + 1;\n}\n"
                               "void OnSnapshotLoad (void) {\n  Snapshot.LoadReg (\"R4\");\n}\n"
                               "int Load (void) {\n  return Debug.LoadSnapshot (\"%1\");\n}\n"
                               "int Errors (void) {\n  return errors;\n}\n")
                               .arg(snapshot);
  const QString project =
      WriteSimProject(dir, QStringLiteral("snap.cvproj"),
                      QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf"), QString(), handlers);
  main->show();
  ASSERT_TRUE(WaitFor([&] { return main->isVisible(); }, 120000));
  ASSERT_TRUE(OpenProjectFile(project, QStringLiteral("demo_cm4.elf")));
  CSnapshotDialog::GetInstance()->GetLoadDiagnostics()->GetWarningsList()->clear();
  ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
  ConsoleLines(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Debug.Start()")).toStdString(), "");
  ASSERT_TRUE(WaitFor([] { return SimSessionReady() && TargetToGUI_PendingCount() == 0; }, 120000));

  const QString log = dir.filePath(QStringLiteral("console.log"));
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Project.SetConsoleLogFile(\"%1\")").arg(log)).toStdString(), "");
  // An echoed command line, printed once while the log is open.
  const QString marker =
      QStringLiteral("Project.AddRootPath (\"%1\");").arg(dir.filePath(QStringLiteral("marker")));
  ConsoleLines(QStringLiteral("Project.AddRootPath(\"%1\")").arg(dir.filePath(QStringLiteral("marker"))));
  ASSERT_TRUE(WaitFor([&] { return CConsoleWindow::GetInstance()->GetText().contains(marker); }, 10000))
      << CConsoleWindow::GetInstance()->GetText().toStdString();
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Debug.SaveSnapshot(\"%1\")").arg(snapshot)).toStdString(), "");

  // As the console runs it: Script.Exec("Load").
  {
    ModalAnswerer none;
    CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Script.Exec")), QStringLiteral("Load"));
    EXPECT_TRUE(none.Seen().isEmpty()) << none.Seen().join(QStringLiteral(", ")).toStdString();
  }
  const QString text = CConsoleWindow::GetInstance()->GetText();
  EXPECT_TRUE(text.contains(QStringLiteral("snapshot does not contain data for register R4")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(marker));
  EXPECT_GE(CallScript("Errors"), 1);
  EXPECT_EQ(CSnapshotDialog::GetInstance()->GetLoadWarningCount(), 0);

  // The log file holds each line as it was printed: the restored console text is not logged again.
  ASSERT_EQ(ConsoleErrorOf(QStringLiteral("Project.SetConsoleLogFile(\"\")")).toStdString(), "");
  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  EXPECT_EQ(lines.count(marker), 1) << lines.join(QLatin1Char('\n')).toStdString();

  ConsoleLines(QStringLiteral("Debug.Stop()"));
  EXPECT_TRUE(WaitFor([] { return !CDevice::GetInstance()->IsConnected(); }, 120000));
}

}  // namespace snapshot_script_load
