// Running commands: arguments attached to the bound action, results, data and error texts, the trigger and
// the console's steps around it, with a small test window that owns the commands.
#include <QAction>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "test_window.h"

namespace {

// Command ids of the test window.
enum : int {
  FILE_OPEN = 2,             // string; echoed after execution
  FILE_LOAD = 5,             // string, __int64; echoed after execution
  EDIT_COPY = 19,            // raw arguments, not echoed
  DEBUG_HALT = 45,           // (void); echoed before execution
  DEBUG_STEP_INTO = 47,      // (void)
  UTIL_SLEEP = 75,           // int
  WINDOW_SHOW = 106,         // string
  PROJECT_SET_JTAG = 145,    // int, int
  SHOW_DATA = 171,           // string; keeps its arguments after a clean run
  TARGET_READ_U32 = 230,     // query
  TARGET_READ_MEMORY = 233,  // query with data bytes
  FILE_OPEN_IN_EDITOR = 3,   // not owned by the window: unbound
};

const QString kWrongCount = QStringLiteral("Wrong parameter count.");

class CommandExecution : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<CTestWindow>(std::initializer_list<int>{
        FILE_OPEN, FILE_LOAD, EDIT_COPY, DEBUG_HALT, DEBUG_STEP_INTO, UTIL_SLEEP, WINDOW_SHOW,
        PROJECT_SET_JTAG, SHOW_DATA, TARGET_READ_U32, TARGET_READ_MEMORY});
    ASSERT_TRUE(window->AllBound());
    ASSERT_EQ(CmdTable_GetAction(FILE_OPEN_IN_EDITOR), nullptr);
  }

  QStringList LastRun(int id) const {
    const QList<QStringList>& runs = window->Runs(id);
    return runs.isEmpty() ? QStringList{QStringLiteral("<not run>")} : runs.last();
  }

  // The argument data as stored on the action, before any read-side quote removal.
  QVariant StoredData(int id) const { return CmdTable_GetAction(id)->data(); }

  std::unique_ptr<CTestWindow> window;
};

}  // namespace

TEST_F(CommandExecution, IdsOutsideTheTableRunNothingAndPrintNothing) {
  for (int id : {-1, 424, 5000}) {
    EXPECT_EQ(CmdTable_ExecuteCommand(id, "x"), -1) << id;
    EXPECT_EQ(CmdTable_ExecuteFromScript(id), -1) << id;
    EXPECT_EQ(CmdTable_TriggerCommand(id), -1) << id;
  }
  EXPECT_TRUE(window->Lines().isEmpty());
}

TEST_F(CommandExecution, ValidValuesBecomeTheArgumentTextsInOrder) {
  EXPECT_EQ(CmdTable_ExecuteCommand(FILE_LOAD, "app.hex", QVariant(), Q_INT64_C(0x20000000)), 0);
  EXPECT_EQ(LastRun(FILE_LOAD), (QStringList{"app.hex", "536870912"}));
  // A valid value with an empty text is an empty argument; quotes in a value are not seen by the slot.
  EXPECT_EQ(CmdTable_ExecuteCommand(WINDOW_SHOW, QString()), 0);
  EXPECT_EQ(LastRun(WINDOW_SHOW), QStringList{""});
  EXPECT_EQ(CmdTable_ExecuteCommand(WINDOW_SHOW, "\"Regis\"ters\""), 0);
  EXPECT_EQ(LastRun(WINDOW_SHOW), QStringList{"Registers"});
  EXPECT_EQ(window->TakeLines(), (QStringList{"12|File.Load (\"app.hex\", 536870912);",
                                              "12|Window.Show (\"\");", "12|Window.Show (\"Registers\");"}));
  // Every run of these commands leaves no state behind.
  EXPECT_FALSE(StoredData(FILE_LOAD).isValid());
  EXPECT_FALSE(StoredData(WINDOW_SHOW).isValid());
}

TEST_F(CommandExecution, WithoutValuesTheArgumentsAttachedBeforeAreUsed) {
  CmdTable_SetActionArgs(PROJECT_SET_JTAG, {"3", "5"});
  EXPECT_EQ(CmdTable_ExecuteCommand(PROJECT_SET_JTAG), 0);
  EXPECT_EQ(LastRun(PROJECT_SET_JTAG), (QStringList{"3", "5"}));
  EXPECT_EQ(CmdTable_ExecuteCommand(DEBUG_HALT), 0);
  EXPECT_EQ(LastRun(DEBUG_HALT), QStringList{});
}

TEST_F(CommandExecution, TheCallerGetsTheStoredResult) {
  struct Case {
    const char* What;
    CTestWindow::Behaviour Slot;
    I64 Expected;
    const char* Lines;
  };
  const Case cases[] = {
      {"stores nothing", [](int) {}, 0, "12|Target.ReadU32 (0x20000000); // returns 0x0"},
      {"sets an error", [](int id) { CmdTable_SetCommandError(id, "Target not halted.", "x"); }, -1,
       "12|Target.ReadU32 (0x20000000); // returns -1\n14|Target.ReadU32 (0x20000000): Target not halted."},
      {"stores a value", [](int id) { CmdTable_SetCommandResult(id, 0x1234); }, 0x1234,
       "12|Target.ReadU32 (0x20000000); // returns 0x1234"},
      {"stores a negative value", [](int id) { CmdTable_SetCommandResult(id, -5); }, -5,
       "12|Target.ReadU32 (0x20000000); // returns 0xFFFFFFFFFFFFFFFB"},
  };
  for (const Case& c : cases) {
    window->SetBehaviour(TARGET_READ_U32, c.Slot);
    CmdTable_SetCommandResult(TARGET_READ_U32, 77);  // a stale result is cleared before the slot runs
    EXPECT_EQ(CmdTable_ExecuteCommand(TARGET_READ_U32, "0x20000000"), c.Expected) << c.What;
    EXPECT_EQ(window->TakeLines().join('\n'), QString::fromUtf8(c.Lines)) << c.What;
    EXPECT_TRUE(CmdTable_GetCommandError(TARGET_READ_U32).isEmpty()) << c.What;
  }
}

TEST_F(CommandExecution, QueryEchoCarriesTheDataBytes) {
  window->SetBehaviour(TARGET_READ_MEMORY, [](int id) {
    CmdTable_SetCommandResult(id, 2);
    CmdTable_SetCommandData(id, QByteArray("\x78\x56", 2));
  });
  EXPECT_EQ(CmdTable_ExecuteCommand(TARGET_READ_MEMORY, "0x20000000", 2), 2);
  EXPECT_EQ(window->TakeLines(),
            QStringList{"12|Target.ReadMemory (0x20000000, 2); // returns 0x2, data is 0x5678"});
  EXPECT_EQ(CmdTable_GetCommandData(TARGET_READ_MEMORY), QByteArray("\x78\x56", 2));
  EXPECT_TRUE(CmdTable_GetCommandData(FILE_OPEN_IN_EDITOR).isEmpty());
}

TEST_F(CommandExecution, ArgumentCountCheck) {
  struct Case {
    int Id;
    QVariant Args;  // invalid: nothing attached
    int Min;
    bool Passes;
  };
  const Case cases[] = {
      {DEBUG_HALT, QVariant(), -1, true},
      {DEBUG_HALT, QStringList{}, -1, true},
      {DEBUG_HALT, QStringList{"1"}, -1, false},
      {WINDOW_SHOW, QVariant(), 0, true},
      {WINDOW_SHOW, QStringList{"a"}, 0, true},
      {WINDOW_SHOW, QStringList{"a", "b"}, 0, false},
      {WINDOW_SHOW, QVariant(), -1, false},
      {PROJECT_SET_JTAG, QStringList{"1"}, 1, true},
      {PROJECT_SET_JTAG, QStringList{"1"}, -1, false},
      {PROJECT_SET_JTAG, QVariant(0), -1, false},   // the withdrawn mark counts as no arguments
      {FILE_OPEN_IN_EDITOR, QVariant(), -1, true},  // unbound: no check
  };
  for (const Case& c : cases) {
    if (QAction* a = CmdTable_GetAction(c.Id)) {
      a->setData(c.Args);
      CmdTable_SetCommandError(c.Id, QString(), QString());
    }
    EXPECT_EQ(CmdTable_CheckArgCount(c.Id, c.Min), c.Passes) << c.Id << " " << c.Min;
    EXPECT_EQ(CmdTable_GetCommandError(c.Id), c.Passes ? QString() : kWrongCount) << c.Id;
    if (!c.Passes) {
      EXPECT_EQ(CmdTable_GetCommandResult(c.Id), -1);
    }
  }
}

TEST_F(CommandExecution, SingleArgument) {
  CmdTable_SetActionArgs(WINDOW_SHOW, {"\"Registers\""});
  EXPECT_EQ(CmdTable_GetSingleActionArg(WINDOW_SHOW), "Registers");

  CmdTable_SetActionArgs(WINDOW_SHOW, {"a", "b"});
  EXPECT_EQ(CmdTable_GetSingleActionArg(WINDOW_SHOW), "");
  EXPECT_EQ(CmdTable_GetCommandError(WINDOW_SHOW), kWrongCount);

  for (const QVariant& none : {QVariant(), QVariant(0)}) {
    CmdTable_ResetCommandState(WINDOW_SHOW);
    CmdTable_GetAction(WINDOW_SHOW)->setData(none);
    EXPECT_EQ(CmdTable_GetSingleActionArg(WINDOW_SHOW), "");
    EXPECT_EQ(CmdTable_GetCommandError(WINDOW_SHOW), "");  // the caller supplied none: the slot asks
  }
  EXPECT_EQ(CmdTable_GetSingleActionArg(FILE_OPEN_IN_EDITOR), "");
}

TEST_F(CommandExecution, ErrorTextAndResult) {
  struct Case {
    QStringList Args;
    const char* Text;
    const char* Detail;
    const char* Error;
    I64 Result;
  };
  const Case cases[] = {
      {{"a", "b"}, "File not found.", "x.elf", "File not found: x.elf", -1},
      {{"a"}, "File not found.", "x.elf", "File not found.", -1},  // one argument: the detail is dropped
      {{}, "File not found.", "x.elf", "File not found.", -1},
      {{"a", "b"}, "Bad..", "d", "Bad.: d", -1},  // one period only
      {{"a", "b"}, "Bad", "", "Bad", -1},
      {{"a", "b"}, "", "d", "", 0},  // no text, no error
      {{}, "", "", "", 0},
  };
  for (const Case& c : cases) {
    CmdTable_SetActionArgs(PROJECT_SET_JTAG, c.Args);
    CmdTable_SetCommandResult(PROJECT_SET_JTAG, 99);
    CmdTable_SetCommandError(PROJECT_SET_JTAG, QString::fromUtf8(c.Text), QString::fromUtf8(c.Detail));
    EXPECT_EQ(CmdTable_GetCommandError(PROJECT_SET_JTAG), QString::fromUtf8(c.Error)) << c.Text;
    EXPECT_EQ(CmdTable_GetCommandResult(PROJECT_SET_JTAG), c.Result) << c.Text;
  }
  // An unbound command keeps neither an error nor a result from it.
  CmdTable_SetCommandResult(FILE_OPEN_IN_EDITOR, 7);
  CmdTable_SetCommandError(FILE_OPEN_IN_EDITOR, "Bad", "");
  EXPECT_EQ(CmdTable_GetCommandError(FILE_OPEN_IN_EDITOR), "");
  EXPECT_EQ(CmdTable_GetCommandResult(FILE_OPEN_IN_EDITOR), 7);
}

TEST_F(CommandExecution, RecordedArgumentsAreNormalisedUnlessRaw) {
  const QString grouped = QStringLiteral("0x2000") + QChar(0x2008) + QStringLiteral("0000");
  struct Case {
    int Id;
    QString Value;
    QString Stored;
  };
  const Case cases[] = {
      {WINDOW_SHOW, grouped, "0x20000000"},        {WINDOW_SHOW, "\"quoted\"", "quoted"},
      {WINDOW_SHOW, "\"\"twice\"\"", "\"twice\""},  // one pair only
      {WINDOW_SHOW, "in\"side", "in\"side"},       {EDIT_COPY, grouped, grouped},
      {EDIT_COPY, "\"quoted\"", "\"quoted\""},
  };
  for (const Case& c : cases) {
    CmdTable_SetActionArgVariants(c.Id, c.Value);
    EXPECT_EQ(StoredData(c.Id).toStringList(), QStringList{c.Stored}) << c.Value.toStdString();
  }
  // Reading removes every double quote, except for raw-argument commands.
  CmdTable_SetActionArgVariants(WINDOW_SHOW, "\"\"twice\"\"");
  EXPECT_EQ(CmdTable_GetActionArgs(WINDOW_SHOW), QStringList{"twice"});
  CmdTable_SetActionArgVariants(EDIT_COPY, "say \"hi\"");
  EXPECT_EQ(CmdTable_GetActionArgs(EDIT_COPY), QStringList{"say \"hi\""});
  // Invalid values are skipped; none at all records an empty list.
  CmdTable_SetActionArgVariants(PROJECT_SET_JTAG, 1, QVariant(), 2);
  EXPECT_EQ(CmdTable_GetActionArgs(PROJECT_SET_JTAG), (QStringList{"1", "2"}));
  CmdTable_SetActionArgVariants(PROJECT_SET_JTAG);
  EXPECT_EQ(StoredData(PROJECT_SET_JTAG).typeId(), QMetaType::QStringList);
  EXPECT_TRUE(StoredData(PROJECT_SET_JTAG).toStringList().isEmpty());
}

// A script's Util.Sleep polls its withdrawn mark; any command that the script did not issue sets it.
TEST_F(CommandExecution, ScriptSleepEndsOnUserCommandsOnly) {
  struct Case {
    const char* What;
    std::function<void()> Meanwhile;
    bool SleepEnds;
  };
  const Case cases[] = {
      {"console or window request", [] { CmdTable_ExecuteCommand(DEBUG_HALT); }, true},
      {"menu or key", [this] { window->Action(DEBUG_HALT)->trigger(); }, true},
      {"the script's next command", [] { CmdTable_ExecuteFromScript(DEBUG_HALT); }, false},
      {"nothing", [] {}, false},
  };
  for (const Case& c : cases) {
    bool ended = false;
    window->SetBehaviour(UTIL_SLEEP, [&](int id) {
      ASSERT_TRUE(CmdTable_CheckArgCount(id, -1));
      c.Meanwhile();
      ended = CmdTable_AreActionArgsCleared(id);
    });
    EXPECT_EQ(CmdTable_ExecuteFromScript(UTIL_SLEEP, 100), 0) << c.What;
    EXPECT_EQ(ended, c.SleepEnds) << c.What;
    EXPECT_EQ(LastRun(UTIL_SLEEP), QStringList{"100"}) << c.What;
    EXPECT_FALSE(StoredData(UTIL_SLEEP).isValid()) << c.What;  // reset after the run either way
  }
}

// The user's own Util.Sleep keeps its arguments for its slot and is echoed; only other commands end it.
TEST_F(CommandExecution, UserSleepKeepsItsArguments) {
  EXPECT_EQ(CmdTable_ExecuteCommand(UTIL_SLEEP, 100), 0);
  EXPECT_EQ(LastRun(UTIL_SLEEP), QStringList{"100"});
  EXPECT_EQ(window->Lines(), QStringList{"12|Util.Sleep (100);"});
  EXPECT_FALSE(StoredData(UTIL_SLEEP).isValid());
}

// A command that refuses to run in the present state withdraws itself: the caller gets -1, and the console
// shows no error (the call itself was echoed before the slot ran).
TEST_F(CommandExecution, RefusedCommandReportsNoError) {
  window->SetBehaviour(DEBUG_STEP_INTO, [](int id) {
    CmdTable_SetCommandError(id, "Not connected.", QString());
    CmdTable_ClearActionArgs(id);
  });
  EXPECT_EQ(CmdTable_ExecuteCommand(DEBUG_STEP_INTO), -1);
  EXPECT_EQ(window->TakeLines(), QStringList{"12|Debug.StepInto();"});
  EXPECT_EQ(CmdTable_GetCommandError(DEBUG_STEP_INTO), "");
  EXPECT_FALSE(StoredData(DEBUG_STEP_INTO).isValid());
}

TEST_F(CommandExecution, CommandWithoutResetKeepsItsArgumentsAfterACleanRun) {
  EXPECT_EQ(CmdTable_ExecuteCommand(SHOW_DATA, "0x20000000"), 0);
  EXPECT_EQ(CmdTable_ExecuteCommand(SHOW_DATA), 0);
  EXPECT_EQ(LastRun(SHOW_DATA), QStringList{"0x20000000"});
  // An error run resets them.
  window->SetBehaviour(SHOW_DATA,
                       [](int id) { CmdTable_SetCommandError(id, "No such address.", QString()); });
  EXPECT_EQ(CmdTable_ExecuteCommand(SHOW_DATA), -1);
  window->SetBehaviour(SHOW_DATA, [](int) {});
  EXPECT_EQ(CmdTable_ExecuteCommand(SHOW_DATA), 0);
  EXPECT_EQ(LastRun(SHOW_DATA), QStringList{});
  EXPECT_EQ(window->TakeLines(),
            (QStringList{"12|Show.Data (\"0x20000000\");", "12|Show.Data (\"0x20000000\");",
                         "12|Show.Data (\"0x20000000\");", "14|Show.Data (\"0x20000000\"): No such address.",
                         "12|Show.Data();"}));
}

TEST_F(CommandExecution, UnavailableCommandIsReportedAndDropsItsArguments) {
  CmdTable_SetCommandEnabled(PROJECT_SET_JTAG, false);
  EXPECT_EQ(CmdTable_ExecuteCommand(PROJECT_SET_JTAG, 1, 2), -1);
  EXPECT_TRUE(window->Runs(PROJECT_SET_JTAG).isEmpty());
  EXPECT_EQ(window->TakeLines(), QStringList{"12|Project.SetJTAGConfig: Command disabled"});
  // Enabled again, a run from the menu asks the user instead of using the arguments of the refused run.
  CmdTable_SetCommandEnabled(PROJECT_SET_JTAG, true);
  window->SetBehaviour(PROJECT_SET_JTAG, [](int id) { CmdTable_CheckArgCount(id, 0); });
  window->Action(PROJECT_SET_JTAG)->trigger();
  EXPECT_EQ(LastRun(PROJECT_SET_JTAG), QStringList{});
}

TEST_F(CommandExecution, AvailabilityMarkAloneDecides) {
  // Disabled by other means, the command still runs.
  window->Action(DEBUG_HALT)->setEnabled(false);
  ASSERT_TRUE(CmdTable_IsCommandAvailable(DEBUG_HALT));
  EXPECT_EQ(CmdTable_ExecuteCommand(DEBUG_HALT), 0);
  EXPECT_EQ(window->Runs(DEBUG_HALT).size(), 1);
  // Marked unavailable, it does not, whatever its enabled state.
  CmdTable_SetCommandEnabled(DEBUG_HALT, false);
  window->Action(DEBUG_HALT)->setEnabled(true);
  EXPECT_EQ(CmdTable_ExecuteCommand(DEBUG_HALT), -1);
  EXPECT_EQ(window->Runs(DEBUG_HALT).size(), 1);
  // Unbound commands are never available.
  EXPECT_EQ(CmdTable_TriggerCommand(FILE_OPEN_IN_EDITOR), -1);
  EXPECT_EQ(window->TakeLines().last(), "12|File.OpenProjectInEditor: Command disabled");
}

TEST_F(CommandExecution, ExecutingAListSkipsUnavailableCommands) {
  CmdTable_SetActionArgVariants(WINDOW_SHOW, "Registers");
  CmdTable_SetActionArgVariants(PROJECT_SET_JTAG, 1, 2);
  CmdTable_SetCommandEnabled(PROJECT_SET_JTAG, false);
  window->SetBehaviour(TARGET_READ_U32, [](int id) { CmdTable_SetCommandResult(id, 42); });
  CmdTable_SetActionArgs(TARGET_READ_U32, {"0x0"});
  EXPECT_EQ(CmdTable_ExecuteCommands({WINDOW_SHOW, PROJECT_SET_JTAG, TARGET_READ_U32}), (QList<I64>{0, 42}));
  EXPECT_EQ(LastRun(WINDOW_SHOW), QStringList{"Registers"});
  EXPECT_TRUE(window->Runs(PROJECT_SET_JTAG).isEmpty());
  EXPECT_TRUE(CmdTable_GetActionArgs(PROJECT_SET_JTAG).isEmpty());
  EXPECT_FALSE(window->Lines().join('\n').contains("Command disabled"));  // skipped without a message
}

// The before-step echoes ahead of the slot, the after-step behind it.
TEST_F(CommandExecution, EchoOrderAroundTheSlot) {
  QStringList seenBySlot;
  window->SetBehaviour(DEBUG_HALT, [&](int) { seenBySlot = window->Lines(); });
  window->SetBehaviour(FILE_OPEN, [&](int) { seenBySlot = window->Lines(); });
  CmdTable_ExecuteCommand(DEBUG_HALT);
  EXPECT_EQ(seenBySlot, QStringList{"12|Debug.Halt();"});
  window->TakeLines();
  CmdTable_ExecuteCommand(FILE_OPEN, "/tmp/app.elf");
  EXPECT_TRUE(seenBySlot.isEmpty());
  EXPECT_EQ(window->TakeLines(), QStringList{"12|File.Open (\"/tmp/app.elf\");"});
  // Commands that are not echoed print nothing but their errors.
  window->SetBehaviour(EDIT_COPY,
                       [](int id) { CmdTable_SetCommandError(id, "Nothing selected.", QString()); });
  CmdTable_ExecuteCommand(EDIT_COPY, "x");
  EXPECT_EQ(window->TakeLines(), QStringList{"14|Edit.Copy (\"x\"): Nothing selected."});
}

// A window that is not listening runs its commands without echo and without the reset after the run.
TEST(CommandExecutionListeners, OnlyListeningWindowsAreEchoed) {
  CTestWindow quiet({DEBUG_HALT}, false);
  ASSERT_TRUE(quiet.AllBound());
  EXPECT_FALSE(CCommandConsole::GetInstance()->IsCommandListener(&quiet));
  EXPECT_EQ(CmdTable_ExecuteCommand(DEBUG_HALT), 0);
  EXPECT_TRUE(quiet.Lines().isEmpty());
  EXPECT_TRUE(CCommandConsole::GetInstance()->AddCommandListener(&quiet));
  EXPECT_TRUE(CCommandConsole::GetInstance()->AddCommandListener(&quiet));  // listed once
  EXPECT_EQ(CmdTable_ExecuteCommand(DEBUG_HALT), 0);
  EXPECT_EQ(quiet.TakeLines(), QStringList{"12|Debug.Halt();"});
  CCommandConsole::GetInstance()->RemoveCommandListener(&quiet);
  EXPECT_EQ(CmdTable_ExecuteCommand(DEBUG_HALT), 0);
  EXPECT_TRUE(quiet.Lines().isEmpty());
  QObject plain;
  EXPECT_FALSE(CCommandConsole::GetInstance()->AddCommandListener(&plain));  // no command signals
}
