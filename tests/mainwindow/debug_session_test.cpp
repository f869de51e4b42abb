// Debug sessions of the wired program on the simulated boards, driven as a user drives them: through the
// console's command line and the main window's actions. Start in every connect and reset mode, stop, the
// mode commands, stepping and writing the program counter; addresses and images from the cross binutils
// (session_expected.sh).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolButton>
#include <QVector>

#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elfw.h"
#include "foundation/app.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/quorix.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "script/script_host.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_session.h"

namespace {

const QString kExpected = QStringLiteral(CORVANE_MAINWINDOW_EXPECTED);

struct BOARD {
  const char* Device;
  const char* Program;  // under tests/firmware/bin, without ".elf"
  const char* Source;   // the program's main source
};
const BOARD kCm4 = {"CVSIM-M4F", "demo_cm4", "demo.c"};
const BOARD kRv32 = {"CVSIM-RV32", "demo_rv32", "demo_rv32.c"};

I64 Var(I32 id) { return App_GetSysVarValue(id, -1); }

// What the nm listing gives for a name.
U64 Symbol(const BOARD& board, const char* name) {
  QFile f(kExpected + QLatin1Char('/') + QLatin1String(board.Program) + QStringLiteral(".nm.txt"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  while (!f.atEnd()) {
    const QStringList fields = QString::fromLatin1(f.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() == 2 && fields[0] == QLatin1String(name))
      return fields[1].trimmed().toULongLong(nullptr, 16);
  }
  ADD_FAILURE() << "no symbol " << name;
  return ~0ull;
}

// Statement rows of the main source: (line, address) in table order.
QVector<QPair<U32, U64>> Rows(const BOARD& board) {
  QVector<QPair<U32, U64>> rows;
  QFile f(kExpected + QLatin1Char('/') + QLatin1String(board.Program) + QStringLiteral(".lines.txt"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  while (!f.atEnd()) {
    const QStringList fields = QString::fromLatin1(f.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() == 3) rows.append({fields[1].toUInt(), fields[2].trimmed().toULongLong(nullptr, 16)});
  }
  return rows;
}

// The first statement row of a line (the line table's lowest address for it).
U64 LineAddress(const BOARD& board, U32 line) {
  U64 best = ~0ull;
  for (const auto& r : Rows(board))
    if (r.first == line) best = std::min(best, r.second);
  return best;
}

// The console's lines while it runs one command line.
QStringList Console(const QString& line) {
  QStringList lines;
  auto c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                            [&](const QString& text, int) { lines << text; });
  CCommandConsole::GetInstance()->ExecuteCommand(line);
  QObject::disconnect(c);
  return lines;
}

bool Contains(const QStringList& lines, const QString& text) {
  return lines.join(QLatin1Char('\n')).contains(text);
}

// Every halt the other windows hear, after the main window.
class HaltRecorder : public CDeviceEventListener {
 public:
  void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override { halts.append({pc, reason}); }
  QVector<QPair<U64, int>> halts;
};

// Whether the windows have heard a halt or the end of a step over. The device's own state is no sign of
// that: it reads halted at the new pc while the probe thread still handles the stop, before the report is
// even queued, and a command given then finds the main window still in the running state.
class StopHeard : public CDeviceEventListener {
 public:
  void OnDeviceHaltDone(U64, HALT_REASONS) override { heard = true; }
  void OnDeviceStepOverDone(U64) override { heard = true; }
  void OnDeviceStepOverFailed(U64) override { heard = true; }
  bool heard = false;
};

class DebugSession : public ::testing::Test {
 protected:
  // The error text a command leaves. A refused step withdraws its arguments, after which the console
  // prints no error line; so the command runs here without the console's after-step.
  QString CommandError(const char* name) {
    const int id = CmdTable_FindCommandId(QString::fromLatin1(name));
    CCommandConsole::GetInstance()->RemoveCommandListener(main);
    CmdTable_ExecuteCommand(id);
    const QString error = CmdTable_GetCommandError(id);
    CmdTable_ResetCommandState(id);
    CCommandConsole::GetInstance()->AddCommandListener(main);
    return error;
  }

  void Open(const BOARD& board) {
    main = MainWindow();
    // The program wires its windows once its main window is shown, which no test here does: without it the
    // terminal would never switch semihosting on for a session that downloads, and the demo's first output
    // would stop the target as a plain halt.
    for (CWindow* window : main->GetWindowList()) main->ConnectWindow(window, true);
    const QString elf =
        QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + QLatin1String(board.Program) + QStringLiteral(".elf");
    const QString path = dir.filePath(QStringLiteral("session.cvproj"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream(&f) << "void OnProjectLoad (void) {\n"
                    << "  Project.SetDevice (\"" << board.Device << "\");\n"
                    << "  Project.AddRootPath (\"" << CORVANE_FIXTURE_DIR << "\");\n"
                    << "  File.Open (\"" << elf << "\");\n}\n"
                    << "int StartSession (void) {\n  return Debug.Start ();\n}\n";
    f.close();
    bool opened = false;
    // The empty path first closes the program of the project before.
    auto c = QObject::connect(main, &CMainWindow::ProgramFileOpened,
                              [&](const QString& p) { opened = opened || !p.isEmpty(); });
    ASSERT_EQ(CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")), path), 0);
    ASSERT_TRUE(WaitFor([&] { return opened; }, 120000));
    QObject::disconnect(c);
    ASSERT_TRUE(CorePlugin_IsInitialized());
    ASSERT_TRUE(ELFW_FileLoaded);
  }

  void TearDown() override {
    if (!main) return;
    if (CDevice::GetInstance()->IsConnected()) Stop();
  }

  // Debug.Start from the console; true when the initial program operation has run and the target is
  // where the mode leaves it.
  bool Start(const char* connectMode = "CM_DOWNLOAD_RESET", const char* resetMode = "RM_BREAK_AT_SYMBOL") {
    Console(QStringLiteral("Debug.SetConnectMode(%1)").arg(QLatin1String(connectMode)));
    Console(QStringLiteral("Debug.SetResetMode(%1)").arg(QLatin1String(resetMode)));
    main->ClearStatusHistory();
    const QStringList lines = Console(QStringLiteral("Debug.Start()"));
    EXPECT_FALSE(Contains(lines, QStringLiteral("rror"))) << lines.join(QLatin1Char('\n')).toStdString();
    CDevice* device = CDevice::GetInstance();
    const bool halts = QLatin1String(connectMode) == QLatin1String("CM_ATTACH_HALT") ||
                       (QLatin1String(connectMode) == QLatin1String("CM_DOWNLOAD_RESET") &&
                        QLatin1String(resetMode) != QLatin1String("RM_RESET_AND_RUN"));
    const bool toSymbol = halts && QLatin1String(connectMode) == QLatin1String("CM_DOWNLOAD_RESET") &&
                          QLatin1String(resetMode) == QLatin1String("RM_BREAK_AT_SYMBOL");
    // A plain attach finds the target as it is: running, or stopped at a semihosting trap that no debugger
    // served while none was connected.
    const bool asFound = QLatin1String(connectMode) == QLatin1String("CM_ATTACH");
    // Done when nothing is queued or undelivered any more and the target is where the mode leaves it.
    const bool done = WaitFor(
        [&] {
          const bool halted = device->IsHaltedFlag();
          return device->IsConnected() && Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1 &&
                 device->FindQueuedJob(JT_ANY, 4, 0) < 0 && TargetToGUI_PendingCount() == 0 &&
                 (!toSymbol || Var(VAR_RUN_TO_SYMBOL_DONE) == 1) && (halts ? halted : !halted || asFound) &&
                 main->GetStatusHistory().endsWith(halted ? QStringLiteral("CPU halted")
                                                          : QStringLiteral("CPU running..."));
        },
        120000);
    if (!done)
      ADD_FAILURE() << "start: connected " << device->IsConnected() << " halted " << device->IsHaltedFlag()
                    << " initial " << Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) << " at symbol "
                    << Var(VAR_RUN_TO_SYMBOL_DONE) << " queued " << (device->FindQueuedJob(JT_ANY, 4, 0) >= 0)
                    << " pending " << TargetToGUI_PendingCount() << " pc " << std::hex
                    << device->GetCachedPC() << " status "
                    << main->GetStatusHistory().join(QStringLiteral(" | ")).toStdString();
    return done;
  }

  // Lets the halted demo program run on without its periodic semihosting output: a semihosting trap that no
  // debugger serves would stop it.
  void RunWithoutSemihosting() {
    CDevice* device = CDevice::GetInstance();
    {
      QMutexLocker pause(device->GetApiLock());
      const U32 zero = 0;
      ASSERT_GE(QUORIX_WriteMemEx_64(Symbol(kCm4, "demo_semihost_period_ms"), 4, &zero, 0), 0);
    }
    Console(QStringLiteral("Debug.Continue()"));
    ASSERT_TRUE(WaitFor([&] {
      return device->IsConnected() && !device->IsHaltedFlag() && TargetToGUI_PendingCount() == 0 &&
             main->GetForm().actionDebugHalt->isVisible();
    })) << "connected "
        << device->IsConnected() << " halted " << device->IsHaltedFlag() << " pending "
        << TargetToGUI_PendingCount() << " halt shown " << main->GetForm().actionDebugHalt->isVisible()
        << " pc " << std::hex << device->GetCachedPC() << " status "
        << main->GetStatusHistory().join(QStringLiteral(" | ")).toStdString();
  }

  // Stops the session leaving the demo program without its periodic semihosting output, so that no trap
  // stops it while no debugger is connected.
  void QuietStop() {
    CDevice* device = CDevice::GetInstance();
    // A halted target stays halted.
    if (device->IsHaltedFlag()) {
      Stop();
      return;
    }
    Console(QStringLiteral("Debug.Halt()"));
    ASSERT_TRUE(WaitFor([&] { return device->IsHaltedFlag() && TargetToGUI_PendingCount() == 0; }));
    {
      QMutexLocker pause(device->GetApiLock());
      const U32 zero = 0;
      ASSERT_GE(QUORIX_WriteMemEx_64(Symbol(kCm4, "demo_semihost_period_ms"), 4, &zero, 0), 0);
    }
    Console(QStringLiteral("Debug.Continue()"));
    ASSERT_TRUE(WaitFor([&] { return !device->IsHaltedFlag() && TargetToGUI_PendingCount() == 0; }));
    Stop();
  }

  void Stop() {
    Console(QStringLiteral("Debug.Stop()"));
    ASSERT_TRUE(
        WaitFor([] { return !CDevice::GetInstance()->IsConnected() && Var(VAR_CONNECTED) == 0; }, 120000));
  }

  // Steps once through the console; the PC of the halt that ends it.
  U64 StepOver() {
    CDevice* device = CDevice::GetInstance();
    StopHeard end;
    const QStringList lines = Console(QStringLiteral("Debug.StepOver()"));
    EXPECT_FALSE(Contains(lines, QStringLiteral("rror"))) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(WaitFor([&] {
      return end.heard && device->IsHaltedFlag() && !device->IsSrcStepInProgress() &&
             TargetToGUI_PendingCount() == 0;
    }));
    return device->GetCachedPC();
  }

  CMainWindow* main = nullptr;
  QTemporaryDir dir;
};

}  // namespace

// The console and the form in each state of a session, on both boards.
class DebugSessionConsole : public DebugSession, public ::testing::WithParamInterface<BOARD> {};

TEST_P(DebugSessionConsole, RefusesCommandsByStateAndStartsAtMain) {
  const BOARD board = GetParam();
  main = MainWindow();
  // No device configured: run control is not available to the console either.
  if (!CorePlugin_IsInitialized()) {
    EXPECT_TRUE(Contains(Console(QStringLiteral("Debug.Continue()")), QStringLiteral("Command disabled")));
  }
  Open(board);
  const MainWindowForm& ui = main->GetForm();

  // Configured, disconnected: available to scripts and the console, but the menu item is disabled. The
  // step withdraws its arguments, so the console prints no error line: the result tells, and the error
  // text where no console clears it.
  const int stepInto = CmdTable_FindCommandId(QStringLiteral("Debug.StepInto"));
  EXPECT_FALSE(ui.actionDebugStepInto->isEnabled());
  EXPECT_EQ(CCommandConsole::GetInstance()->ExecuteCommand(QStringLiteral("Debug.StepInto()")), 1);
  EXPECT_EQ(CmdTable_GetCommandResult(stepInto), -1);
  CCommandConsole::GetInstance()->RemoveCommandListener(main);
  EXPECT_EQ(CmdTable_ExecuteCommand(stepInto), -1);
  EXPECT_TRUE(CmdTable_GetCommandError(stepInto).startsWith(QStringLiteral("Not connected")));
  CmdTable_ResetCommandState(stepInto);
  CCommandConsole::GetInstance()->AddCommandListener(main);
  EXPECT_TRUE(ui.menuConnect->menuAction()->isEnabled());
  EXPECT_FALSE(ui.menuReset->menuAction()->isEnabled());
  EXPECT_FALSE(ui.actionDebugStop->isVisible());

  // A reset mode entry while disconnected: the state check comes first, the mode stays.
  const int reset = CmdTable_FindCommandId(QStringLiteral("Debug.Reset"));
  const I64 resetMode = Var(VAR_RESET_MODE);
  EXPECT_EQ(CmdTable_TriggerCommand(CmdTable_GetIdByAction(ui.actionDebugResetRun)), 0);
  EXPECT_TRUE(CmdTable_GetCommandError(reset).startsWith(QStringLiteral("Not connected")))
      << CmdTable_GetCommandError(reset).toStdString();
  EXPECT_EQ(Var(VAR_RESET_MODE), resetMode);
  CmdTable_ResetCommandState(reset);
  EXPECT_TRUE(Contains(Console(QStringLiteral("Debug.Reset()")), QStringLiteral("Not connected")));
  main->UpdateActions();

  ASSERT_TRUE(Start());
  EXPECT_EQ(CDevice::GetInstance()->GetCachedPC(), Symbol(board, "main") & ~1ull);
  EXPECT_TRUE(Contains(Console(QStringLiteral("Debug.Start()")), QStringLiteral("Already connected")));
  // Connected and halted: Continue shown and enabled, the start button hidden, the device fixed.
  EXPECT_TRUE(ui.actionDebugContinue->isVisible() && ui.actionDebugContinue->isEnabled());
  EXPECT_FALSE(ui.actionDebugHalt->isVisible());
  EXPECT_TRUE(main->GetConnectPanel().buttonConnect->isHidden());
  EXPECT_FALSE(ui.actionSetDevice->isEnabled());
  EXPECT_TRUE(ui.actionDebugStepOver->isEnabled());
  Stop();
  EXPECT_FALSE(main->GetConnectPanel().buttonConnect->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Boards, DebugSessionConsole, ::testing::Values(kCm4, kRv32),
                         [](const ::testing::TestParamInfo<BOARD>& info) {
                           return std::string(info.param.Program);
                         });

// Every connect mode with every reset mode: the session flags and the status texts in their order; the
// download leaves flash holding the program image.
TEST_F(DebugSession, StartsInEveryConnectAndResetMode) {
  Open(kCm4);
  QFile image(kExpected + QStringLiteral("/demo_cm4.bin"));
  ASSERT_TRUE(image.open(QIODevice::ReadOnly));
  const QByteArray expected = image.readAll();
  const U64 mainPc = Symbol(kCm4, "main") & ~1ull;
  struct ROW {
    const char* Connect;
    const char* Reset;
    int Attached, InitialOp, Startup, RunToSymbol;
    QStringList Status;
  };
  const QStringList download = {"Connecting...", "Connected", "Resetting Device...", "Writing Memory...",
                                "Download Complete."};
  const ROW rows[] = {
      {"CM_DOWNLOAD_RESET", "RM_RESET_HALT", 0, 1, 0, 0,
       download + QStringList{"Device was reset", "CPU halted"}},
      {"CM_DOWNLOAD_RESET", "RM_BREAK_AT_SYMBOL", 0, 1, 1, 1,
       download + QStringList{"CPU running...", "CPU halted"}},
      // The attach modes neither reset nor download: the reset mode makes no difference to them.
      {"CM_ATTACH", "RM_RESET_HALT", 1, 1, 1, 0, {"Connecting...", "Connected", "CPU running..."}},
      {"CM_ATTACH_HALT", "RM_BREAK_AT_SYMBOL", 0, 1, 1, 0, {"Connecting...", "Connected", "CPU halted"}},
      {"CM_ATTACH", "RM_RESET_AND_RUN", 1, 1, 1, 0, {"Connecting...", "Connected", "CPU running..."}},
      {"CM_ATTACH_HALT", "RM_RESET_HALT", 0, 1, 1, 0, {"Connecting...", "Connected", "CPU halted"}},
      // Last: the program runs on with its semihosting output when the session ends. Its start-up completes
      // at whichever halt report first falls on main: not checked.
      {"CM_DOWNLOAD_RESET", "RM_RESET_AND_RUN", 0, 1, -1, 0, download + QStringList{"CPU running..."}},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(std::string(row.Connect) + " " + row.Reset);
    // An attach finds the target running, as the previous session left it.
    if (QLatin1String(row.Connect) != QLatin1String("CM_DOWNLOAD_RESET")) {
      ASSERT_TRUE(Start());
      RunWithoutSemihosting();
      Stop();
    }
    ASSERT_TRUE(Start(row.Connect, row.Reset));
    // An attach that finds the target halted has its first halt at once, which completes the start-up.
    auto haltedAtAttach = [&] {
      return QLatin1String(row.Connect) == QLatin1String("CM_ATTACH") &&
             main->GetStatusHistory().endsWith(QStringLiteral("CPU halted"));
    };
    // The status texts without the reports whose number depends on when the probe thread polls.
    auto normalised = [&] {
      QStringList status = main->GetStatusHistory();
      // The fresh connection's own halt report may arrive while the reset is on its way, and the write of
      // the program's reset values after the download is a halt at the new PC unless the target runs on
      // first.
      for (const QString& before :
           {QStringLiteral("Resetting Device..."), QStringLiteral("Download Complete.")}) {
        const qsizetype at = status.indexOf(before);
        if (at >= 0 && at + 2 < status.size() && status.value(at + 1) == QLatin1String("CPU halted"))
          status.removeAt(at + 1);
      }
      // Between the connection and the end of the download the target's state reports are those of the
      // previous session's program (running or halted) and come whenever the probe thread polls.
      if (const qsizetype done = status.indexOf(QStringLiteral("Download Complete.")); done > 0) {
        for (qsizetype i = done - 1; i > 0 && status[i] != QLatin1String("Connected"); --i)
          if (status[i] == QLatin1String("CPU running...") || status[i] == QLatin1String("CPU halted"))
            status.removeAt(i);
      }
      if (haltedAtAttach()) status.removeLast();
      // While the program runs, a halt that its semihosting output or the late report of the PC write makes
      // is followed by the run going on.
      for (qsizetype i = status.indexOf(QStringLiteral("Download Complete.")) + 1;
           i > 0 && i + 1 < status.size();) {
        if (status[i] == QLatin1String("CPU halted") && status[i + 1] == QLatin1String("CPU running...") &&
            i > 0 && status[i - 1] == QLatin1String("CPU running..."))
          status.remove(i, 2);
        else
          ++i;
      }
      return status;
    };
    // The row's final state: its flags and its status texts. Reports still on their way when the start
    // completed arrive meanwhile; a wrong state fails below once the wait gives up.
    auto flagsFinal = [&] {
      return Var(VAR_CONNECTED) == 1 && Var(VAR_FLAG_ATTACHED) == (haltedAtAttach() ? 0 : row.Attached) &&
             Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) == row.InitialOp &&
             (row.Startup < 0 || Var(VAR_STARTUP_COMPLETE) == row.Startup) &&
             Var(VAR_RUN_TO_SYMBOL_DONE) == row.RunToSymbol;
    };
    WaitFor([&] { return flagsFinal() && normalised() == row.Status; }, 120000);
    EXPECT_EQ(Var(VAR_CONNECTED), 1);
    EXPECT_EQ(Var(VAR_FLAG_ATTACHED), haltedAtAttach() ? 0 : row.Attached);
    EXPECT_EQ(Var(VAR_INITIAL_PROGRAM_OP_COMPLETE), row.InitialOp);
    if (row.Startup >= 0) {
      EXPECT_EQ(Var(VAR_STARTUP_COMPLETE), row.Startup);
    }
    EXPECT_EQ(Var(VAR_RUN_TO_SYMBOL_DONE), row.RunToSymbol);
    const QStringList status = normalised();
    EXPECT_EQ(status, row.Status) << status.join(QStringLiteral(" | ")).toStdString();
    if (QLatin1String(row.Reset) == QLatin1String("RM_BREAK_AT_SYMBOL") &&
        QLatin1String(row.Connect) == QLatin1String("CM_DOWNLOAD_RESET")) {
      EXPECT_EQ(CDevice::GetInstance()->GetCachedPC(), mainPc);
    }
    if (QLatin1String(row.Connect) == QLatin1String("CM_DOWNLOAD_RESET")) {
      QByteArray flash(expected.size(), '\0');
      {
        QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
        ASSERT_GE(QUORIX_ReadMemEx_64(0, static_cast<U32>(flash.size()), flash.data(), 0), 0);
      }
      EXPECT_TRUE(flash == expected);
    }
    QuietStop();
    EXPECT_EQ(Var(VAR_CONNECTED), 0);
    EXPECT_EQ(Var(VAR_INITIAL_PROGRAM_OP_COMPLETE), 0);
    EXPECT_EQ(Var(VAR_STARTUP_COMPLETE), 0);
  }
}

// The mode commands by name, display text or number: the variable, the split button's icon and tips, and
// the argument the console records.
TEST_F(DebugSession, ModeCommandsSetVariableButtonAndCanonicalArgument) {
  main = MainWindow();
  const MainWindowForm& ui = main->GetForm();
  const int setConnect = CmdTable_FindCommandId(QStringLiteral("Debug.SetConnectMode"));
  const int setReset = CmdTable_FindCommandId(QStringLiteral("Debug.SetResetMode"));
  const QString startKey = QStringLiteral(" (F5)"), resetKey = QStringLiteral(" (F4)");
  struct ROW {
    int Id;
    const char* Arg;
    I32 Var;
    I64 Value;
    QAction* Entry;
    const char* Stored;
  };
  const ROW rows[] = {
      {setReset, "RM_RESET_AND_RUN", VAR_RESET_MODE, 2, ui.actionDebugResetRun, "RM_RESET_AND_RUN"},
      {setReset, "Reset & Halt", VAR_RESET_MODE, 0, ui.actionDebugResetHalt, "RM_RESET_HALT"},
      {setConnect, "1", VAR_CONNECT_MODE, 1, ui.actionDebugAttach, "CM_ATTACH"},
      {setConnect, "CM_ATTACH_HALT", VAR_CONNECT_MODE, 2, ui.actionDebugAttachHalt, "CM_ATTACH_HALT"},
      {setConnect, "CM_ATTACH", VAR_CONNECT_MODE, 1, ui.actionDebugAttach, "CM_ATTACH"},
      // A number outside the modes changes nothing, reports nothing and leaves an empty argument.
      {setConnect, "7", VAR_CONNECT_MODE, 1, ui.actionDebugAttach, ""},
  };
  // Without the console's after-step, the arguments the slot left stay readable.
  CCommandConsole::GetInstance()->RemoveCommandListener(main);
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.Arg);
    CmdTable_ExecuteCommand(row.Id, QString::fromLatin1(row.Arg));
    EXPECT_TRUE(CmdTable_GetCommandError(row.Id).isEmpty());
    EXPECT_EQ(CmdTable_GetActionArgs(row.Id), QStringList{QString::fromLatin1(row.Stored)});
    EXPECT_EQ(Var(row.Var), row.Value);
    QToolButton* button =
        row.Var == VAR_RESET_MODE ? main->GetResetPanel().buttonReset : main->GetConnectPanel().buttonConnect;
    EXPECT_EQ(button->icon().cacheKey(), row.Entry->icon().cacheKey());
    EXPECT_EQ(button->toolTip(), row.Entry->toolTip() + (row.Var == VAR_RESET_MODE ? resetKey : startKey));
    EXPECT_EQ(button->statusTip(), row.Entry->statusTip());
    CmdTable_ResetCommandState(row.Id);
  }
  // An unknown name fails with the text as detail and changes nothing.
  EXPECT_EQ(CmdTable_ExecuteCommand(setReset, QStringLiteral("RM_SIDEWAYS")), -1);
  EXPECT_TRUE(CmdTable_GetCommandError(setReset).startsWith(QStringLiteral("Invalid parameter")))
      << CmdTable_GetCommandError(setReset).toStdString();
  EXPECT_EQ(Var(VAR_RESET_MODE), 0);
  CmdTable_ResetCommandState(setReset);
  CCommandConsole::GetInstance()->AddCommandListener(main);
}

// Writing the program counter and running to a place; refusals by state; steps in their order.
TEST_F(DebugSession, StepsAndProgramCounterWrites) {
  Open(kCm4);
  HaltRecorder recorder;
  ASSERT_TRUE(Start());
  CDevice* device = CDevice::GetInstance();

  // The main window's online update looks at a running target only: halted, its timer rests.
  QTimer* online = MainWindowTimer(main, "onlineUpdateTimer");
  ASSERT_TRUE(online);
  EXPECT_TRUE(WaitFor([&] { return !online->isActive(); }));

  // Three steps over the first lines of main: each ends at the first statement row of the next line.
  for (U32 line : {240u, 241u, 242u}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(StepOver(), LineAddress(kCm4, line));
  }
  EXPECT_TRUE(WaitFor([&] { return !online->isActive(); }));

  // The PC written by a hexadecimal text without prefix; listeners hear a halt with reason 10.
  recorder.halts.clear();
  EXPECT_TRUE(Console(QStringLiteral("Debug.SetNextPC(400)")).filter(QStringLiteral("rror")).isEmpty());
  ASSERT_TRUE(WaitFor([&] { return !recorder.halts.isEmpty(); }));
  EXPECT_EQ(recorder.halts.last(), (QPair<U64, int>{0x400, 10}));
  EXPECT_EQ(device->GetCachedPC(), 0x400u);

  // A statement by source location: the line table's address of that line.
  recorder.halts.clear();
  Console(QStringLiteral("Debug.SetNextStatement(\"demo.c:244\")"));
  ASSERT_TRUE(WaitFor([&] { return !recorder.halts.isEmpty(); }));
  EXPECT_EQ(device->GetCachedPC(), LineAddress(kCm4, 244));

  // Running to a function: the target halts at its address (a run-to halt).
  recorder.halts.clear();
  Console(QStringLiteral("Debug.RunTo(\"scheduler_run\")"));
  ASSERT_TRUE(WaitFor([&] { return !recorder.halts.isEmpty() && device->IsHaltedFlag(); }, 120000));
  EXPECT_EQ(recorder.halts.last().first, Symbol(kCm4, "scheduler_run") & ~1ull);
  EXPECT_EQ(recorder.halts.last().second, HR_RUN_TO);

  for (const char* command :
       {"Debug.SetNextPC(zz)", "Debug.SetNextStatement(\"zz\")", "Debug.RunTo(\"zz\")"}) {
    const QStringList lines = Console(QString::fromLatin1(command));
    EXPECT_TRUE(Contains(lines, QStringLiteral("Invalid parameter"))) << command;
  }

  // During a step (the probe thread held, so that the first step stays queued) a second one is refused.
  {
    QMutexLocker pause(device->GetApiLock());
    Console(QStringLiteral("Debug.StepOver()"));
    EXPECT_EQ(CommandError("Debug.StepOver"), QStringLiteral("Step in progress."));
    int queued = 0;
    for (U32 type : {JT_STEP_INST, JT_STEP_OVER, JT_RUN_TO})
      for (int skip = 0; device->FindQueuedJob(type, 4, skip) >= 0; ++skip) ++queued;
    EXPECT_EQ(queued, 1);
  }
  // The queued step runs to its end: nothing queued, running or undelivered.
  ASSERT_TRUE(WaitFor([&] {
    U64 id = 0;
    U32 type = 0;
    return device->IsHaltedFlag() && !device->IsSrcStepInProgress() &&
           device->FindQueuedJob(JT_ANY, 4, 0) < 0 && !device->GetCurrentJob(&id, &type) &&
           TargetToGUI_PendingCount() == 0;
  }));

  // While the target runs.
  RunWithoutSemihosting();
  for (const char* command : {"Debug.StepOver", "Debug.StepInto", "Debug.StepOut"})
    EXPECT_EQ(CommandError(command), QStringLiteral("Program is running.")) << command;
  EXPECT_LT(device->FindQueuedJob(JT_STEP_OVER, 4, 0), 0);
  EXPECT_TRUE(main->GetForm().actionDebugHalt->isVisible());
  EXPECT_TRUE(online->isActive());
  Console(QStringLiteral("Debug.Halt()"));
  ASSERT_TRUE(WaitFor([&] { return device->IsHaltedFlag() && TargetToGUI_PendingCount() == 0; }));
  // At the halt's event at the latest, else at the timer's next tick, which finds the target halted.
  EXPECT_TRUE(WaitFor([&] { return !online->isActive(); }));
}

// A project script's Debug.Start returns once the session has run its initial program operation.
TEST_F(DebugSession, ScriptStartReturnsAfterTheInitialProgramOperation) {
  Open(kRv32);
  I64 result = -1;
  ASSERT_EQ(Script_CallFunction(QStringLiteral("StartSession"), 1, {}, &result), SCRIPT_CALL_OK);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(CDevice::GetInstance()->IsConnected());
  EXPECT_EQ(Var(VAR_INITIAL_PROGRAM_OP_COMPLETE), 1);
  // The run to main was queued by then; it ends at the symbol.
  ASSERT_TRUE(WaitFor(
      [] {
        return Var(VAR_RUN_TO_SYMBOL_DONE) == 1 && CDevice::GetInstance()->IsHaltedFlag() &&
               TargetToGUI_PendingCount() == 0;
      },
      120000));
  EXPECT_EQ(CDevice::GetInstance()->GetCachedPC(), Symbol(kRv32, "main"));
}
