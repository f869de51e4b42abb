// Lines typed into the console: matching, argument checks, the run of the test window's slot, the printed
// echo and error lines, the reset afterwards, the command list, and bad input.
#include <QAction>

#include <gtest/gtest.h>

#include <memory>

#include "app/wiring.h"
#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "commands/console_line.h"
#include "foundation/messages.h"
#include "script/script_const.h"
#include "test_window.h"

namespace {

enum : int {
  FILE_OPEN = 2,
  TOOLS_PREFERENCES = 37,
  DEBUG_HALT = 45,
  DEBUG_SET_RESET_MODE = 53,
  HELP_COMMANDS = 74,
  WINDOW_SHOW = 106,
  PROJECT_SET_JTAG = 145,
  PROJECT_CONFIG_SWO = 146,
  SHOW_INST_TRACE = 178,
  BREAK_EDIT = 216,
};

const char kHint[] = "Type ? or help for a list of available commands.";

class ConsoleLine : public ::testing::Test {
 protected:
  void SetUp() override {
    Wiring_InstallAll();  // call texts name constants through the script layer
    window = std::make_unique<CTestWindow>(std::initializer_list<int>{
        FILE_OPEN, TOOLS_PREFERENCES, DEBUG_HALT, DEBUG_SET_RESET_MODE, HELP_COMMANDS, WINDOW_SHOW,
        PROJECT_SET_JTAG, PROJECT_CONFIG_SWO, SHOW_INST_TRACE, BREAK_EDIT});
    ASSERT_TRUE(window->AllBound());
    // The reset mode's slot reads a constant name or a number, as the real one does.
    window->SetBehaviour(DEBUG_SET_RESET_MODE, [](int id) {
      if (!CmdTable_CheckArgCount(id, -1)) return;
      const QString arg = CmdTable_GetSingleActionArg(id);
      if (arg.isEmpty() || ScriptConst_GetValue(arg) == -1) {
        char buffer[256];
        CmdTable_SetCommandError(id, Msg_Format(35, buffer, sizeof(buffer)), arg);  // "Invalid parameter"
      }
    });
    window->SetBehaviour(HELP_COMMANDS, [](int) { CCommandConsole::GetInstance()->PrintCommandHelp(); });
  }

  int Run(const QString& line) { return CCommandConsole::GetInstance()->ExecuteCommand(line); }

  // Every command of the window is back in its resting state: no arguments, no error.
  ::testing::AssertionResult AllReset() const {
    for (int id : {FILE_OPEN, TOOLS_PREFERENCES, DEBUG_HALT, DEBUG_SET_RESET_MODE, WINDOW_SHOW,
                   PROJECT_SET_JTAG, PROJECT_CONFIG_SWO, BREAK_EDIT}) {
      const QAction* a = CmdTable_GetAction(id);
      if (a->data().isValid() || !a->whatsThis().isEmpty())
        return ::testing::AssertionFailure() << "command " << id << " keeps its state";
    }
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<CTestWindow> window;
};

}  // namespace

TEST_F(ConsoleLine, TypedLinesRunTheSlotAndPrintEchoAndErrors) {
  const QString hint = QString::fromLatin1(kHint);
  struct Case {
    QString Line;
    int Result;
    int Id;             // the command whose slot ran, -1 for none
    QStringList Args;   // what the slot read
    QStringList Lines;  // what the console printed
  };
  const Case cases[] = {
      // Names in any letter case; the echo shows the current name.
      {"file.open (\"/tmp/app.elf\")", 1, FILE_OPEN, {"/tmp/app.elf"}, {"12|File.Open (\"/tmp/app.elf\");"}},
      {"FILE.OPEN \"/tmp/my app.elf\"",
       1,
       FILE_OPEN,
       {"/tmp/my app.elf"},
       {"12|File.Open (\"/tmp/my app.elf\");"}},
      {"Edit.Preferences", 1, TOOLS_PREFERENCES, {}, {"12|Tools.Preferences();"}},
      // No arguments, in every form.
      {"Debug.Halt", 1, DEBUG_HALT, {}, {"12|Debug.Halt();"}},
      {"Debug.Halt()", 1, DEBUG_HALT, {}, {"12|Debug.Halt();"}},
      {"Debug.Halt(void)", 1, DEBUG_HALT, {}, {"12|Debug.Halt();"}},
      {"Debug.Halt();", 1, DEBUG_HALT, {}, {"12|Debug.Halt();"}},
      {"   Debug.Halt", 1, DEBUG_HALT, {}, {"12|Debug.Halt();"}},
      {"int Debug.Halt(); // a comment", 1, DEBUG_HALT, {}, {"12|Debug.Halt();"}},
      // One empty argument is one too many: the count is checked before anything runs.
      {"Debug.Halt( )", 0, -1, {}, {"14|Debug.Halt(): Wrong parameter count."}},
      {"Debug.Halt ", 0, -1, {}, {"14|Debug.Halt(): Wrong parameter count."}},
      // Blank-separated arguments, after leading blanks too.
      {"  Project.SetJTAGConfig 3 5", 1, PROJECT_SET_JTAG, {"3", "5"}, {"12|Project.SetJTAGConfig (3, 5);"}},
      {"Project.SetJTAGConfig (1)", 0, -1, {}, {"14|Project.SetJTAGConfig (1): Wrong parameter count."}},
      {"Project.ConfigSWO (\"6 MHz\", \"72, 5 MHz\")",
       1,
       PROJECT_CONFIG_SWO,
       {"6 MHz", "72, 5 MHz"},
       {"12|Project.ConfigSWO (\"6 MHz\", \"72, 5 MHz\");"}},
      // Constants by name or display text; a bad constant is the command's "Invalid parameter".
      {"Debug.SetResetMode (Reset & Halt)",
       1,
       DEBUG_SET_RESET_MODE,
       {"Reset & Halt"},
       {"12|Debug.SetResetMode (RM_RESET_HALT);"}},
      {"Debug.SetResetMode RM_BREAK_AT_MAIN",
       1,
       DEBUG_SET_RESET_MODE,
       {"RM_BREAK_AT_MAIN"},
       {"12|Debug.SetResetMode (RM_BREAK_AT_SYMBOL);"}},
      {"Debug.SetResetMode (RM_NOPE)",
       1,
       DEBUG_SET_RESET_MODE,
       {"RM_NOPE"},
       {"12|Debug.SetResetMode (RM_NOPE);", "14|Debug.SetResetMode (RM_NOPE): Invalid parameter."}},
      // A "(" without ")" has no arguments.
      {"File.Open(\"/tmp/app.elf\"",
       1,
       FILE_OPEN,
       {},
       {"12|File.Open();", "14|File.Open(): Wrong parameter count."}},
      // Failures of the line itself run nothing.
      {"Foo.Bar(1);", 0, -1, {}, {"14|Foo.Bar(1): unknown command"}},
      {"Trace (1)", 0, -1, {}, {"14|Trace (1): unknown command"}},  // an old name of no command
      {"(abc)", 0, -1, {}, {"14|(abc): unknown command. " + hint}},
      {"x(abc);", 0, -1, {}, {"14|x(abc): unknown command. " + hint}},
      {"   ", 0, -1, {}, {"14|   : unknown command. " + hint}},
      {" help", 0, -1, {}, {"14| help: unknown command"}},
      {"File.Open(/tmp/app.elf)",
       0,
       -1,
       {},
       {"14|File.Open(/tmp/app.elf): wrong argument type: /tmp/app.elf"}},
      {"Project.SetJTAGConfig (\"1\", 2)",
       0,
       -1,
       {},
       {"14|Project.SetJTAGConfig (\"1\", 2): wrong argument type: 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line.toStdString());
    const qsizetype runsBefore = c.Id >= 0 ? window->Runs(c.Id).size() : 0;
    EXPECT_EQ(Run(c.Line), c.Result);
    if (c.Id >= 0) {
      ASSERT_EQ(window->Runs(c.Id).size(), runsBefore + 1);
      EXPECT_EQ(window->Runs(c.Id).last(), c.Args);
    }
    EXPECT_EQ(window->TakeLines(), c.Lines);
    EXPECT_TRUE(AllReset());
  }
}

TEST_F(ConsoleLine, WrongArgumentTypeLeavesTheArgumentsAlone) {
  CmdTable_SetActionArgs(FILE_OPEN, {"kept"});
  QString error;
  bool ok = true;
  const CCommandEntry e = CmdTable_ExecuteConsoleLine("File.Open(kept.elf)", error, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(e.Id, 424u);
  EXPECT_EQ(error, "wrong argument type: kept.elf");
  EXPECT_EQ(CmdTable_GetActionArgs(FILE_OPEN), QStringList{"kept"});
  // A line without a name leaves the error text as it was.
  error = "before";
  CmdTable_ExecuteConsoleLine("(x)", error, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "before");
}

TEST_F(ConsoleLine, DisabledCommands) {
  CmdTable_SetCommandEnabled(WINDOW_SHOW, false);
  EXPECT_EQ(Run("window.show (\"Registers\")"), 2);
  EXPECT_TRUE(window->Runs(WINDOW_SHOW).isEmpty());
  EXPECT_EQ(window->TakeLines(), QStringList{"12|window.show: Command disabled"});  // the name as typed
  EXPECT_TRUE(AllReset());  // the typed arguments do not wait for the next run
  // An unbound command counts every parameter as a string and is never available.
  QString error;
  bool ok = false;
  EXPECT_EQ(CmdTable_ExecuteConsoleLine("Window.Close (\"Registers\")", error, ok).Id, 107u);
  EXPECT_TRUE(ok);
  CmdTable_ExecuteConsoleLine("Util.Sleep (100)", error, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "wrong argument type: 100");
  EXPECT_EQ(Run("Window.Close (\"Registers\")"), 2);
  EXPECT_EQ(window->TakeLines(), QStringList{"12|Window.Close: Command disabled"});
}

// Current names in any letter case, and every old name, select their command.
TEST_F(ConsoleLine, NamesAndOldNames) {
  struct Case {
    const char* Line;
    int Id;
  };
  const Case cases[] = {
      {"File.Open", 2},
      {"file.open", 2},
      {"Watch", 277},  // old name of Watch.Add
      {"WATCH.ADD", 277},
      {"Window.SetNumberBase", 111},
      {"Edit.Break", BREAK_EDIT},  // the pair that lists the current name first
      {"Break.Edit", BREAK_EDIT},
      {"Project.SetPeripheralFile", 141},
      {"Profile.Export", 250},
      {"Debug.SetNextStmnt", 51},
      {"Edit.Find", 28},
      {"File.Find", 29},
      {"Trace.ExportCSV", 252},
      {"Help.Manual", 72},
      {"View.InstrTrace", SHOW_INST_TRACE},
      {"View.InstTrace", 424},  // a command has one old name: the first pair that names it
      {"view.pcline", 182},
      {"Trace", 424},  // its current name names no command
      {"Nothing.Here", 424},
  };
  for (const Case& c : cases) {
    QString error;
    bool ok = false;
    const CCommandEntry e = CmdTable_ExecuteConsoleLine(QString::fromLatin1(c.Line), error, ok);
    EXPECT_EQ(e.Id, U32(c.Id)) << c.Line;
    EXPECT_EQ(ok, c.Id != 424) << c.Line;
    if (c.Id != 424) {
      EXPECT_EQ(CmdTable_GetCommandName(c.Id).isEmpty(), false);
    } else {
      EXPECT_EQ(error, "unknown command") << c.Line;
    }
  }
  // Every command name, typed in lower case, finds its own command.
  for (int id = 0; id < 424; ++id) {
    const QString name = CmdTable_GetCommandName(id);
    if (name.isEmpty()) continue;
    QString error;
    bool ok = false;
    EXPECT_EQ(CmdTable_ExecuteConsoleLine(name.toLower(), error, ok).Id, U32(id)) << name.toStdString();
    CmdTable_ResetCommandState(id);
  }
}

TEST_F(ConsoleLine, HelpListsTheBoundEchoedCommandsSortedByName) {
  const QString rule(150, u'-');
  const QStringList expected = {
      rule,
      "",
      "Command                      Arguments                  Hotkey              Description",
      rule,
      "Break.Edit                   Location, Condition, Trigger On Change, Skip Count, Task, Message, "
      "Message "
      "Box Edits the properties of a breakpoint",
      "Debug.Halt                                              Ctrl+F5             Halts program execution",
      "Debug.SetResetMode           Mode                                           Sets the reset mode",
      "File.Open                    File                       Ctrl+O              Opens a document",
      "Help.Commands                                           Shift+F1            Shows the command help",
      "Project.ConfigSWO            SWO Frequency, CPU Frequency                   Configures SWO",
      "Project.SetJTAGConfig        DR Pre, IR Length                              Sets the JTAG scan chain "
      "parameters",
      "Show.InstTrace               Stack Position                                 Shows a stack position in "
      "the "
      "instruction trace",
      "Tools.Preferences                                       Ctrl+Alt+P          Shows the preferences "
      "dialog",
      "Window.Show                  Window                                         Shows a window",
  };
  for (const char* line : {"?", "help", "HeLp"}) {
    EXPECT_EQ(Run(QString::fromLatin1(line)), 1) << line;
    const QStringList lines = window->TakeLines();
    QStringList texts;
    for (const QString& l : lines) {
      EXPECT_TRUE(l.startsWith("12|")) << l.toStdString();
      texts.append(l.mid(3));
    }
    // The run of Help.Commands itself is echoed ahead of its list.
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.takeFirst(), "Help.Commands();");
    EXPECT_EQ(texts, expected) << line;
  }
}

TEST(CommandList, OnlyTheHeaderWithoutBoundCommands) {
  const QStringList lines = CmdTable_PrintCommandList();
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], QString(150, u'-'));
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[3], lines[0]);
}

TEST(ConsoleLines, EchoFormat) {
  auto bytes = [](std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values) b.append(static_cast<char>(v));
    return b;
  };
  QByteArray seventeen, twenty;
  for (int i = 0; i < 17; ++i) seventeen.append(static_cast<char>(i));
  for (int i = 0; i < 20; ++i) twenty.append(static_cast<char>(0xF0 + (i & 0xF)));
  struct Case {
    bool Query;
    I64 Result;
    QByteArray Data;
    const char* Line;
  };
  const Case cases[] = {
      {false, 5, bytes({1}), "C (1);"},
      {true, 0, {}, "C (1); // returns 0x0"},
      {true, 0x1F, {}, "C (1); // returns 0x1F"},
      {true, -1, bytes({1, 2}), "C (1); // returns -1"},
      {true, -2, {}, "C (1); // returns 0xFFFFFFFFFFFFFFFE"},
      {true, 2, bytes({0x78, 0x56}), "C (1); // returns 0x2, data is 0x5678"},
      {true, 8, bytes({1, 2, 3, 4, 5, 6, 7, 0x88}), "C (1); // returns 0x8, data is 0x8807060504030201"},
      {true, 9, bytes({0, 1, 2, 3, 4, 5, 6, 7, 0xFF}),
       "C (1); // returns 0x9, data is 0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0xFF"},
      {true, 17, seventeen,
       "C (1); // returns 0x11, data is 0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC, "
       "0xD, 0xE, "
       "0xF (1 further byte not displayed)"},
      {true, 20, twenty,
       "C (1); // returns 0x14, data is 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, "
       "0xFB, "
       "0xFC, 0xFD, 0xFE, 0xFF (4 further bytes not displayed)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CmdTable_FormatCommandEcho("C (1);", c.Query, c.Result, c.Data), QString::fromLatin1(c.Line))
        << c.Line;
}

TEST(ConsoleLines, ErrorFormat) {
  const QString hint = QString::fromLatin1(kHint);
  EXPECT_EQ(CmdTable_FormatCommandError("Foo.Bar(1);", "unknown command"), "Foo.Bar(1): unknown command");
  EXPECT_EQ(CmdTable_FormatCommandError("A (\";\");", "Bad."), "A (\"\"): Bad.");  // every ";" goes
  EXPECT_EQ(CmdTable_FormatCommandError("   ", ""), "   : unknown command. " + hint);
  EXPECT_EQ(CmdTable_FormatCommandError("", ""), " unknown command. " + hint);
  EXPECT_EQ(CmdTable_FormatCommandError("", "Bad."), " Bad.");
}

// Hostile lines give a message and leave the console as it was: the next ordinary line runs normally.
TEST_F(ConsoleLine, BadInputLeavesTheConsoleUsable) {
  const QString longName = QString(100000, u'A');
  const QString longArg = QString(99980, u'x');
  const QString commas = QStringLiteral("Project.SetJTAGConfig(") + QString(100000, u',') + u')';
  QString withNul = QStringLiteral("Debug.Halt");
  withNul.append(QChar(0));
  withNul.append(QStringLiteral("()"));
  QString nulInArg = QStringLiteral("Window.Show (\"a");
  nulInArg.append(QChar(0));
  nulInArg.append(QStringLiteral("b\")"));
  const QString badUtf8 = QString::fromUtf8(QByteArray("Debug.\xff\xfe\xc0Halt(\x80)"));
  const QString badUtf8Arg = QString::fromUtf8(QByteArray("Window.Show (\"\xed\xa0\x80\")"));
  struct Case {
    QString Line;
    int Result;
  };
  const Case cases[] = {
      {longName, 0},
      {longName + "()", 0},
      {"File.Open (\"" + longArg + "\")", 1},
      {commas, 0},  // 100,001 arguments: the count is wrong before anything runs
      {"Window.Show (\"unbalanced)", 1},
      {"Window.Show (\"a\", \"b)", 1},
      {"File.Open(\"", 1},
      {"\"", 0},
      {"\"\"\"(\"", 0},
      {withNul, 0},
      {nulInArg, 1},
      {QString(1, QChar(0)), 0},
      {badUtf8, 0},
      {badUtf8Arg, 1},
      {QString(50000, u'(') + QString(50000, u')'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line.left(40).toStdString());
    EXPECT_EQ(Run(c.Line), c.Result);
    const QStringList lines = window->TakeLines();
    EXPECT_FALSE(lines.isEmpty());  // a message every time
    EXPECT_TRUE(AllReset());
    EXPECT_EQ(Run("Debug.Halt()"), 1);
    EXPECT_EQ(window->TakeLines(), QStringList{"12|Debug.Halt();"});
  }
  // The long argument reached the slot whole; the unbalanced quote protected the rest of the line.
  EXPECT_EQ(window->Runs(FILE_OPEN).first(), QStringList{longArg});
  EXPECT_EQ(window->Runs(WINDOW_SHOW).first(), QStringList{"unbalanced"});
  EXPECT_EQ(window->Runs(WINDOW_SHOW)[1], (QStringList{"a", "b"}));  // too many: the slot's own check
  EXPECT_TRUE(window->Runs(PROJECT_SET_JTAG).isEmpty());
}
