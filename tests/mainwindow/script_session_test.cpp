// A project script drives a debug session of the wired program on the simulated Cortex-M4, one statement
// after another and without a pause of its own: every run-control command returns once the target is in
// the state it leads to, so the next statement reads the program counter there. The connect ends halted at
// main (its start-up run included), the run-to at its line, the step over the line that writes through
// semihosting (demo.c:241) at the next line, the halt halted and the reset back at main. Twenty rounds in a
// row; the addresses are nm's and the line table's (session_expected.sh).
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "mainwindow_test_support.h"
#include "target/device.h"
#include "ui/windows/console/console_window.h"

namespace script_session {

// The lowest statement address of a demo.c line, from objdump's decoded line table.
U64 LineAddress(U32 line) {
  QFile f(QStringLiteral(CORVANE_MAINWINDOW_EXPECTED "/demo_cm4.lines.txt"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  U64 best = ~0ull;
  while (!f.atEnd()) {
    const QStringList fields = QString::fromLatin1(f.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() == 3 && fields[1].toUInt() == line)
      best = std::min<U64>(best, fields[2].trimmed().toULongLong(nullptr, 16));
  }
  EXPECT_NE(best, ~0ull) << line;
  return best;
}

U64 NmAddress(const char* name) {
  QFile f(QStringLiteral(CORVANE_MAINWINDOW_EXPECTED "/demo_cm4.nm.txt"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  while (!f.atEnd()) {
    const QStringList fields = QString::fromLatin1(f.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() == 2 && fields[0] == QLatin1String(name))
      return fields[1].trimmed().toULongLong(nullptr, 16);
  }
  ADD_FAILURE() << name;
  return ~0ull;
}

// Each statement's check has a number of its own: the round's value names the first that failed.
QString RoundFunction() {
  const QString main = QStringLiteral("0x%1").arg(NmAddress("main"), 0, 16);
  return QStringLiteral(
             "int pc;\n"
             "int LastPC (void) {\n"
             "  return pc;\n"
             "}\n"
             "int Round (void) {\n"
             "  Debug.SetConnectMode (CM_DOWNLOAD_RESET);\n"
             "  Debug.SetResetMode (RM_BREAK_AT_SYMBOL);\n"
             "  if (Debug.Connect () != 0) return 1;\n"
             "  pc = Target.GetReg (\"PC\");\n"
             "  if (pc != %1) return 2;\n"
             "  if (Debug.RunTo (\"demo.c:241\") != 0) return 3;\n"
             "  pc = Target.GetReg (\"PC\");\n"
             "  if (pc != %2) return 4;\n"
             "  if (Debug.StepOver () != 0) return 5;\n"
             "  pc = Target.GetReg (\"PC\");\n"
             "  if (pc != %3) return 6;\n"
             "  if (Debug.Continue () != 0) return 7;\n"
             "  if (Debug.Halt () != 0) return 8;\n"
             "  if (Debug.IsHalted () != 1) return 9;\n"
             "  if (Debug.Reset () != 0) return 10;\n"
             "  pc = Target.GetReg (\"PC\");\n"
             "  if (pc != %1) return 11;\n"
             "  if (Debug.Disconnect () != 0) return 12;\n"
             "  return 0;\n"
             "}\n")
      .arg(main)
      .arg(QStringLiteral("0x%1").arg(LineAddress(241), 0, 16))
      .arg(QStringLiteral("0x%1").arg(LineAddress(242), 0, 16));
}

TEST(ScriptSession, EachRunControlStatementLeavesTheTargetInTheStateItLeadsTo) {
  CMainWindow* main = MainWindow();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf");
  const QString project =
      WriteSimProject(dir, QStringLiteral("rounds.cvproj"), elf, QString(), RoundFunction());
  main->show();
  ASSERT_TRUE(WaitFor([&] { return main->isVisible(); }, 120000));
  ASSERT_TRUE(OpenProjectFile(project, QStringLiteral("demo_cm4.elf")));
  // As the console runs it: Script.Exec("Round").
  const int exec = CmdTable_FindCommandId(QStringLiteral("Script.Exec"));
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(CmdTable_ExecuteCommand(exec, QStringLiteral("Round")), 0)
        << "PC read last: 0x" << std::hex << CmdTable_ExecuteCommand(exec, QStringLiteral("LastPC"))
        << CConsoleWindow::GetInstance()->GetText().right(3000).toStdString();
    EXPECT_FALSE(CDevice::GetInstance()->IsConnected());
  }
}

}  // namespace script_session
