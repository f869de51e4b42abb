// The text form of commands: function names, the argument split, call texts and their round trip through
// the console line.
#include <QAction>

#include <gtest/gtest.h>

#include <memory>

#include "app/wiring.h"
#include "commands/command_call_text.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "commands/console_line.h"
#include "core/core.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "script/script_const.h"
#include "test_window.h"

namespace {

enum : int {
  FILE_LOAD = 5,              // const char* sFilePath, __int64 Addr
  DEBUG_HALT = 45,            // void
  DEBUG_SET_RESET_MODE = 53,  // int Mode
  UTIL_SLEEP = 75,            // int ms
  WINDOW_SHOW = 106,          // const char* sWindow
  PROJECT_SET_JTAG = 145,     // int DRPre, int IRLen
  PROJECT_CONFIG_SWO = 146,   // const char*, const char*
};

// What a non-string argument means to the command that reads it: a constant or C integer, else a speed.
I64 ValueOf(const QString& text) {
  const I64 value = ScriptConst_GetValue(text);
  return value != -1 ? value : Util_TextToSpeed(text.toUtf8().constData());
}

class CallText : public ::testing::Test {
 protected:
  void SetUp() override {
    Wiring_InstallAll();  // call texts name constants through the script layer
    window = std::make_unique<CTestWindow>(
        std::initializer_list<int>{FILE_LOAD, DEBUG_HALT, DEBUG_SET_RESET_MODE, UTIL_SLEEP, WINDOW_SHOW,
                                   PROJECT_SET_JTAG, PROJECT_CONFIG_SWO});
    ASSERT_TRUE(window->AllBound());
  }
  std::unique_ptr<CTestWindow> window;
};

}  // namespace

TEST(FunctionName, OfPrototypesCallsAndLines) {
  struct Case {
    const char* Text;
    const char* Name;
    bool Ok;
  };
  const Case cases[] = {
      {"__api__ int File.Open (const char* sFilePath);", "File.Open", true},
      {"__api__ int Edit.SelectAll();", "Edit.SelectAll", true},
      {"__api__ int Export.Trace   (const char* a);", "Export.Trace", true},
      {"int OnProjectLoad (void)", "OnProjectLoad", true},
      {"   Debug.Halt();", "Debug.Halt", true},
      {"Util.Sleep 100", "Util.Sleep", true},     // no "(": the first word
      {"   ", "", true},                          // no "(" and no word: an empty name, yet taken
      {"\tUtil.Sleep(1)", "\tUtil.Sleep", true},  // only a blank ends the name at its front
      {"x \tDebug.Halt()", "\tDebug.Halt", true},
      {"AB(1)", "AB", true},  // two characters are enough
      {"", "", false},
      {"(abc)", "", false},
      {"x(abc)", "", false},    // "(" at position 1
      {"  (abc)", "", false},   // only white space before "("
      {" x (abc)", "", false},  // a one-character name
      {"x\t(abc)", "", false},  // position 0 is never examined
      {"File.Open(\"a(b)\")", "File.Open", true},
  };
  for (const Case& c : cases) {
    bool ok = !c.Ok;
    EXPECT_EQ(CmdTable_ParseFunctionName(QString::fromUtf8(c.Text), &ok), QString::fromUtf8(c.Name))
        << c.Text;
    EXPECT_EQ(ok, c.Ok) << c.Text;
  }
  EXPECT_EQ(CmdTable_ParseFunctionName("Debug.Halt()"), "Debug.Halt");  // ok may be left out
}

TEST(ArgumentSplit, PiecesAndQuotedFlags) {
  struct Case {
    const char* Text;
    QStringList Args;
    QList<bool> Quoted;
  };
  const Case cases[] = {
      {"F(a, b)", {"a", "b"}, {false, false}},
      {"F(\"a, b\", c)", {"a, b", "c"}, {true, false}},    // a quoted comma stays inside
      {"F(a^b, \"c^d\")", {"a^b", "c^d"}, {false, true}},  // a circumflex is an ordinary character
      {"F(C:\\dir\\x.elf)", {"C:\\dir\\x.elf"}, {false}},  // no escape character
      {"F(\"a\"b\")", {"a\"b"}, {true}},                   // an inner quote flips protection, and stays
      {"F(a,,b)", {"a", "", "b"}, {false, false, false}},
      {"F( )", {""}, {false}},
      {"F()", {}, {}},
      {"F(void)", {}, {false}},  // the flag list keeps its one entry
      {"F(VOID)", {}, {false}},
      {"F(\"void\")", {"void"}, {true}},
      {"F(a, void)", {"a", "void"}, {false, false}},
      {"int F(1); // F(2, 3)", {"1); // F(2", "3"}, {false, false}},  // up to the last ")"
      {"F(1); trailing", {"1"}, {false}},
      {"F(1", {}, {}},                  // no ")"
      {"F)(1", {}, {}},                 // ")" before "("
      {"F(\"a, b)", {"a, b"}, {true}},  // an unbalanced quote protects to the end
      {"F a b", {"a", "b"}, {false, false}},
      {"   F   a", {"a"}, {false}},  // leading blanks do not shift the arguments
      {"F \"a b\" c", {"a b", "c"}, {true, false}},
      {"F a  b", {"a", "", "b"}, {false, false, false}},
      {"F ", {""}, {false}},
      {"F", {}, {}},
      {"__api__ int File.Open (const char* sFilePath);", {"const char* sFilePath"}, {false}},
  };
  for (const Case& c : cases) {
    QList<bool> quoted{true};  // flags are appended
    bool ok = false;
    EXPECT_EQ(CmdTable_SplitArgs(QString::fromUtf8(c.Text), &quoted, &ok), c.Args) << c.Text;
    EXPECT_EQ(quoted.mid(1), c.Quoted) << c.Text;
    EXPECT_TRUE(ok);
  }
}

TEST_F(CallText, FormsOfTheCallText) {
  struct Case {
    int Id;
    QVariant Args;  // invalid: no arguments attached
    const char* Text;
  };
  const Case cases[] = {
      {DEBUG_HALT, QVariant(), "Debug.Halt();"},
      {DEBUG_HALT, QVariant(0), "Debug.Halt();"},  // the withdrawn mark has no arguments
      {UTIL_SLEEP, QStringList{"100"}, "Util.Sleep (100);"},
      {DEBUG_SET_RESET_MODE, QStringList{"Reset & Halt"}, "Debug.SetResetMode (RM_RESET_HALT);"},
      {WINDOW_SHOW, QStringList{"Registers"}, "Window.Show (\"Registers\");"},
      {PROJECT_SET_JTAG, QStringList{"a", "b"}, "Project.SetJTAGConfig (a, b);"},
      // Constants come before speeds, names win over display texts only by list order.
      {PROJECT_SET_JTAG, QStringList{"Adaptive", "max"}, "Project.SetJTAGConfig (FREQ_ADAPTIVE, 1000000);"},
      {PROJECT_SET_JTAG, QStringList{"yes", "RM_BREAK_AT_MAIN"},
       "Project.SetJTAGConfig (1, RM_BREAK_AT_SYMBOL);"},
      {PROJECT_SET_JTAG, QStringList{"4 MHz", "12.5kHz"}, "Project.SetJTAGConfig (FREQ_4_MHZ, 12500);"},
      {PROJECT_SET_JTAG, QStringList{"0x1F", "010"}, "Project.SetJTAGConfig (0x1F, 010);"},
      {PROJECT_SET_JTAG, QStringList{" +7 ", "-5"}, "Project.SetJTAGConfig ( +7 , -5);"},
      // Strings: quoted, never escaped; a file:line:column location in its display form.
      {WINDOW_SHOW, QStringList{"/src/app/main.c:12:5"},
       "Window.Show (\"/src/app/main.c:12:5\");"},  // unknown file
      {WINDOW_SHOW, QStringList{"C:\\dir\\"}, "Window.Show (\"C:\\dir\\\");"},
      {PROJECT_CONFIG_SWO, QStringList{"", "4 MHz"}, "Project.ConfigSWO (\"\", \"4 MHz\");"},
  };
  for (const Case& c : cases) {
    CmdTable_GetAction(c.Id)->setData(c.Args);
    EXPECT_EQ(CmdTable_GetCommandCallText(c.Id), QString::fromUtf8(c.Text)) << c.Text;
  }
  // No prototype, no text; an unbound command has no arguments.
  EXPECT_EQ(CmdTable_GetCommandCallText(84), "");
  EXPECT_EQ(CmdTable_GetCommandCallText(424), "");
  EXPECT_EQ(CmdTable_GetCommandCallText(2), "File.Open();");
}

// A file:line:column argument of a string parameter names a source line of the program: the call text shows
// the location as the source windows do; file:line with one colon is left as written.
TEST_F(CallText, SourceLocationsInTheirDisplayForm) {
  Core::GetStaticInfo() = {};
  Core::GetStaticInfo().InstAlignment = 2;
  Core::InstallCoreCallbacks();
  ELFW_InstallStoreParts();
  ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf")), 0);
  QString mainPath;
  for (const QString& p : ELFW_GetSrcFilePaths()) {
    if (p.endsWith(QLatin1String("/main.c"))) mainPath = p;
  }
  ASSERT_FALSE(mainPath.isEmpty());
  const struct {
    QString Arg;
    QString Text;
  } cases[] = {
      {mainPath + ":12:5", "Window.Show (\"main.c:12:5\");"},
      {"main.c:12:5", "Window.Show (\"main.c:12:5\");"},
      {mainPath + ":12", "Window.Show (\"" + mainPath + ":12\");"},
      {"nowhere.c:12:5", "Window.Show (\"nowhere.c:12:5\");"},
      {"7:12:3", "Window.Show (\"7:12:3\");"},  // a file number of no source file
  };
  for (const auto& c : cases) {
    CmdTable_SetActionArgs(WINDOW_SHOW, {c.Arg});
    EXPECT_EQ(CmdTable_GetCommandCallText(WINDOW_SHOW), c.Text);
  }
  ELFW_Close();
  ELFW_SetPartHooks(nullptr);
  Core::GetStaticInfo() = {};
  Core::GetStaticInfo().InstAlignment = 1;
  Core::InstallCoreCallbacks();
}

// Whatever a slot reads from its arguments reads the same after the call text went through the console line.
TEST_F(CallText, RoundTripThroughTheConsoleLine) {
  struct Case {
    int Id;
    QStringList Args;
  };
  const Case cases[] = {
      {PROJECT_SET_JTAG, {"42", "4294967295"}},
      {PROJECT_SET_JTAG, {"0x1F", "0XfF"}},
      {PROJECT_SET_JTAG, {"-5", "+7"}},
      {PROJECT_SET_JTAG, {"010", "0"}},
      {PROJECT_SET_JTAG, {"RM_RESET_HALT", "reset & break at symbol"}},
      {PROJECT_SET_JTAG, {"RM_BREAK_AT_MAIN", "TRUE"}},
      {PROJECT_SET_JTAG, {"4 MHz", "12.5kHz"}},
      {PROJECT_SET_JTAG, {"Adaptive", "max"}},
      {DEBUG_SET_RESET_MODE, {"Reset & Run"}},
      {WINDOW_SHOW, {"Registers"}},
      {WINDOW_SHOW, {""}},
      {WINDOW_SHOW, {"a, b, c"}},
      {WINDOW_SHOW, {"C:\\dir\\file.elf"}},
      {WINDOW_SHOW, {"C:\\dir\\"}},
      {WINDOW_SHOW, {"say \"hi\""}},  // the slot never sees the inner quotes
      {WINDOW_SHOW, {"a^b"}},
      {WINDOW_SHOW, {"(x); // y"}},
      {WINDOW_SHOW, {"  padded  "}},
      {WINDOW_SHOW,
       {QString::fromUtf8("\xC2\xB5"
                          "C \xE2\x84\xA6")}},
      {FILE_LOAD, {"/tmp/a, b/app.hex", "0x20000000"}},
      {PROJECT_CONFIG_SWO, {"6 MHz", "\"72 MHz\""}},
  };
  for (const Case& c : cases) {
    CmdTable_SetActionArgs(c.Id, c.Args);
    const QStringList before = CmdTable_GetActionArgs(c.Id);
    const QString text = CmdTable_GetCommandCallText(c.Id);
    CmdTable_ResetCommandState(c.Id);
    QString error;
    bool ok = false;
    const CCommandEntry entry = CmdTable_ExecuteConsoleLine(text, error, ok);
    ASSERT_TRUE(ok) << text.toStdString() << ": " << error.toStdString();
    ASSERT_EQ(entry.Id, U32(c.Id)) << text.toStdString();
    const QStringList after = CmdTable_GetActionArgs(c.Id);
    ASSERT_EQ(after.size(), before.size()) << text.toStdString();
    for (int i = 0; i < before.size(); ++i) {
      if (CmdTable_IsStringParam(c.Id, i)) {
        EXPECT_EQ(after[i], before[i]) << text.toStdString();
      } else {
        EXPECT_EQ(ValueOf(after[i]), ValueOf(before[i])) << text.toStdString();
      }
    }
    // Formatting is stable: the parsed arguments give the same text again.
    EXPECT_EQ(CmdTable_GetCommandCallText(c.Id), text);
    CmdTable_ResetCommandState(c.Id);
  }
}

// The echo lines of a run are the call texts.
TEST_F(CallText, EchoLinesOfRuns) {
  window->SetBehaviour(UTIL_SLEEP, [](int) {});
  window->SetBehaviour(DEBUG_SET_RESET_MODE, [](int) {});
  window->SetBehaviour(WINDOW_SHOW, [](int) {});
  CmdTable_ExecuteCommand(DEBUG_HALT);
  CmdTable_ExecuteFromScript(UTIL_SLEEP, 100);
  CmdTable_ExecuteCommand(DEBUG_SET_RESET_MODE, "Reset & Halt");
  CmdTable_ExecuteCommand(WINDOW_SHOW, "Registers");
  EXPECT_EQ(window->TakeLines(),
            (QStringList{"12|Debug.Halt();", "12|Util.Sleep (100);", "12|Debug.SetResetMode (RM_RESET_HALT);",
                         "12|Window.Show (\"Registers\");"}));
}

TEST(CalledCommandNames, OnlyKnownCommandsAsWritten) {
  const QStringList lines = {
      "void OnProjectLoad (void)",
      "{",
      "  //",
      "  // Dialog-generated settings",
      "  Project.SetDevice (\"STM32F407IG\");",
      "",
      "  Project.SetHostIF (\"USB\", \"\");",
      "  project.setdevice (\"x\");",  // names are exact
      "  Util.Sleep 100",
      "  Foo.Bar (1);",
      "  Project.SetDevice(\"again\");",
      "}",
  };
  EXPECT_EQ(CmdTable_GetCalledCommandNames(lines),
            (QStringList{"Project.SetDevice", "Project.SetHostIF", "Util.Sleep", "Project.SetDevice"}));
  EXPECT_TRUE(CmdTable_GetCalledCommandNames({}).isEmpty());
}
