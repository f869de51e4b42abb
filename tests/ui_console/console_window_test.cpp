// The console window: command lines and their echo, the history and its settings entry, log routing,
// lines with classes, colours and time stamps, the log file, the CSV export, posts from many threads and
// bad input. Answers come from Python where one exists (console_check.py).
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <iterator>
#include <thread>
#include <vector>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "commands/console_line.h"
#include "console_harness.h"
#include "foundation/app_data.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/theme/theme.h"
#include "ui/widgets/line_store.h"
#include "ui/widgets/text_viewer.h"
#include "ui/windows/console/console_window.h"

namespace {

// Command ids passed to CCommandHost and the CmdTable functions. They have to agree with the
// command table, whose names for them appear in the expected echoes: 56 is echoed as
// Debug.IsHalted, 75 as Util.Sleep.
enum : int {
  DEBUG_HALT = 45,
  DEBUG_IS_HALTED = 56,
  HELP_COMMANDS = 74,
  UTIL_SLEEP = 75,
  WINDOW_SHOW = 106,
  TARGET_READ_U32 = 230,
  TARGET_READ_MEMORY = 233,
};

// Output of console_check.py; exit status in *status when given.
QString Check(const QStringList& args, int* status = nullptr) {
  QProcess python;
  python.start(QStringLiteral("python3"),
               QStringList{QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_console/console_check.py")} + args);
  // Exit code and output are read after this wait of at most two minutes, because both are
  // complete only once the script has ended.
  python.waitForFinished(120000);
  if (status) *status = python.exitCode();
  return QString::fromUtf8(python.readAllStandardOutput());
}

// Every stored line as "<class>|<text>".
QStringList Lines(CConsoleWindow* console) {
  // The cast is unchecked and relies on the console's store holding CFormattedTextLineConsole
  // objects. Passing null for the formats asks for the text alone, so time stamps and colours are
  // not part of the comparison.
  QStringList lines;
  CTextViewerStore* store = console->GetStore();
  for (I32 i = 0; i < store->GetLineCount(); ++i) {
    const auto* line = static_cast<const CFormattedTextLineConsole*>(store->GetLineObject(i));
    QString text;
    line->GetText(&text, nullptr);
    lines << QString::number(line->m_MsgKind) + u'|' + text;
  }
  return lines;
}

const CFormattedTextLineConsole* LineAt(CConsoleWindow* console, int index) {
  return static_cast<const CFormattedTextLineConsole*>(console->GetStore()->GetLineObject(index));
}

// Enters a line as a user would, through the input field and the Return key, so the history tests
// find it in the history. setText replaces whatever an earlier Up or Down left in the field.
void Type(CConsoleWindow* console, const QString& text) {
  console->GetInputLine()->setText(text);
  QTest::keyClick(console->GetInputLine(), Qt::Key_Return);
}

// Gives each test a new console. AppData is cleared before the console is created, since the
// constructor reads the stored history and deleting the previous test's console saved one. A test
// that deletes the console itself must leave the pointer null or pointing to a new one, because
// TearDown deletes it again.
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    AppData.clear();
    console = CConsoleWindow::GetInstance();
    ASSERT_NE(console, nullptr);
  }
  void TearDown() override { delete console; }

  CConsoleWindow* console = nullptr;
};

// ---- command lines and echo -------------------------------------------------------------------------------

class ConsoleEcho : public Console {
 protected:
  void SetUp() override {
    Console::SetUp();
    host = new CCommandHost({DEBUG_HALT, DEBUG_IS_HALTED, HELP_COMMANDS, UTIL_SLEEP, WINDOW_SHOW,
                             TARGET_READ_U32, TARGET_READ_MEMORY});
    // The behaviours take the place of real slots and just set an answer; the echo is made from it
    // afterwards. A result of 1 is echoed as 0x1, while -1 stays decimal.
    host->SetBehaviour(DEBUG_IS_HALTED, [](int id) { CmdTable_SetCommandResult(id, 1); });
    host->SetBehaviour(TARGET_READ_U32, [](int id) { CmdTable_SetCommandResult(id, -1); });
    host->SetBehaviour(TARGET_READ_MEMORY, [](int id) {
      const int size = CmdTable_GetActionArgs(id).value(1).toInt();
      QByteArray data;
      // The first two bytes are 0x78 and 0x56, the others equal their index. Two bytes therefore
      // have to be echoed as the little-endian value 0x5678, whereas 17 bytes have to be echoed as
      // a list of 16 that ends in 0xF, with one further byte mentioned.
      for (int i = 0; i < size; ++i) data.append(static_cast<char>(i == 0 ? 0x78 : i == 1 ? 0x56 : i));
      CmdTable_SetCommandData(id, data);
      CmdTable_SetCommandResult(id, size);
    });
    host->SetBehaviour(HELP_COMMANDS, [this](int) { console->PrintCommandHelp(); });
    host->SetBehaviour(WINDOW_SHOW, [](int id) {
      // The argument is fetched while the slot runs, because the arguments are gone once the
      // command has finished, as the test below checks.
      CmdTable_SetCommandError(id, QStringLiteral("Unknown window."), CmdTable_GetSingleActionArg(id));
    });
  }
  void TearDown() override {
    // The host goes first: it is still a command listener, and its help behaviour calls into the
    // console.
    delete host;
    Console::TearDown();
  }
  CCommandHost* host = nullptr;
};

// Runs a table of ways to start a command and compares the stored lines after each. Echoes are
// expected in class 12 and errors in class 14, whichever way the command came in.
TEST_F(ConsoleEcho, EveryRoadInShowsTheExactLinesAndClasses) {
  QStringList help;
  // Each line of the list is posted on its own; an empty one stores nothing.
  for (const QString& line : CmdTable_PrintCommandList())
    if (!line.isEmpty()) help << QStringLiteral("12|") + line;
  const QString hint = QStringLiteral("Type ? or help for a list of available commands.");
  const QString data16 =
      QStringLiteral("0x78, 0x56, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF");
  struct Row {
    const char* What;
    std::function<int()> Run;  // the result of ExecuteCommand, or 1 for the other roads
    QStringList Expected;
    int Result;
  };
  // Returns a function instead of running the command, so that the loop can clear the console
  // first. Keeping the bare pointer is enough because the rows pass string literals.
  auto typed = [this](const char* line) {
    return [this, line] { return console->ExecuteCommand(QLatin1String(line)); };
  };
  // The result tells whether the command was found and started, not whether it succeeded: the row
  // with the slot error still expects 1, while unknown commands expect 0. A blank in front matters
  // too, as " help" is not recognised but "HeLp" is.
  const Row rows[] = {
      {"query answering 1", typed("Debug.IsHalted()"), {"12|Debug.IsHalted(); // returns 0x1"}, 1},
      {"query answering -1",
       typed("Target.ReadU32(0x20000000)"),
       {"12|Target.ReadU32 (0x20000000); // returns -1"},
       1},
      {"2 data bytes",
       typed("Target.ReadMemory(0x20000000, 2)"),
       {"12|Target.ReadMemory (0x20000000, 2); // returns 0x2, data is 0x5678"},
       1},
      {"17 data bytes",
       typed("Target.ReadMemory(0x20000000, 17)"),
       {"12|Target.ReadMemory (0x20000000, 17); // returns 0x11, data is " + data16 +
        " (1 further byte not displayed)"},
       1},
      {"20 data bytes",
       typed("Target.ReadMemory(0x20000000, 20)"),
       {"12|Target.ReadMemory (0x20000000, 20); // returns 0x14, data is " + data16 +
        " (4 further bytes not displayed)"},
       1},
      {"unknown command", typed("Foo.Bar(1);"), {"14|Foo.Bar(1): unknown command"}, 0},
      {"three blanks", typed("   "), {"14|   : unknown command. " + hint}, 0},
      {"?", typed("?"), QStringList{"12|Help.Commands();"} + help, 1},
      {"HeLp", typed("HeLp"), QStringList{"12|Help.Commands();"} + help, 1},
      {"help after a blank", typed(" help"), {"14| help: unknown command"}, 0},
      {"slot error",
       typed("Window.Show(\"Nope\")"),
       {"12|Window.Show (\"Nope\");", "14|Window.Show (\"Nope\"): Unknown window."},
       1},
      {"menu action",
       [this] {
         // Triggers the action without a command line, so the echo has to come from the connection
         // made by the host.
         host->Action(DEBUG_IS_HALTED)->trigger();
         return 1;
       },
       {"12|Debug.IsHalted(); // returns 0x1"},
       1},
      {"console's own action",
       [this] {
         console->GetHelpAction()->trigger();
         return 1;
       },
       QStringList{"12|Help.Commands();"} + help, 1},
      {"shortcut",
       [this] {
         // Qt matches a window's shortcut only while that window is active, so the host is shown
         // and activated before Ctrl+F5 is sent.
         host->show();
         QApplication::setActiveWindow(host);
         QTest::keyClick(host, Qt::Key_F5, Qt::ControlModifier);
         return 1;
       },
       {"12|Debug.Halt();"},
       1},
  };
  // Clearing at the start of each round keeps the rows independent, and EXPECT lets the remaining
  // rows run after a mismatch.
  for (const Row& row : rows) {
    console->Clear();
    EXPECT_EQ(row.Run(), row.Result) << row.What;
    EXPECT_EQ(Lines(console), row.Expected) << row.What << "\n" << Lines(console).join(u'\n').toStdString();
  }
  // After the slot error, arguments and error are gone.
  EXPECT_TRUE(CmdTable_GetCommandError(WINDOW_SHOW).isEmpty());
  EXPECT_TRUE(CmdTable_GetActionArgs(WINDOW_SHOW).isEmpty());

  // A command that exists but is not available.
  CmdTable_SetCommandEnabled(DEBUG_HALT, false);
  console->Clear();
  // The third possible answer: 2 for a known command that is disabled, next to 1 for started and 0
  // for unknown. The refusal is reported in class 14 without an echo line in front.
  EXPECT_EQ(console->ExecuteCommand(QStringLiteral("Debug.Halt()")), 2);
  EXPECT_EQ(Lines(console), QStringList{"12|Debug.Halt: Command disabled"});
  EXPECT_TRUE(host->Action(DEBUG_HALT)->data().toStringList().isEmpty());
}

// A typed Util.Sleep keeps its argument and waits; a command typed meanwhile ends it.
TEST_F(ConsoleEcho, TypedSleepWaitsAndIsEndedByTheNextCommand) {
  QStringList read;
  bool endedEarly = false;
  std::function<void()> meanwhile;
  host->SetBehaviour(UTIL_SLEEP, [&](int id) {
    // The arguments are copied before the loop starts, because a command typed meanwhile clears
    // them.
    read = CmdTable_GetActionArgs(id);
    const int ms = read.value(0).toInt();
    // The timer can fire only inside the processEvents call below, so the second command runs
    // nested within this slot while the sleep is still under way. In the first part of the test
    // the function is empty and nothing is scheduled.
    if (meanwhile) QTimer::singleShot(0, meanwhile);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      // Cleared arguments are the signal that another command has started. Without this check the
      // second sleep would last its full 600000 ms, ten minutes.
      if (CmdTable_AreActionArgsCleared(id)) {
        endedEarly = true;
        break;
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
  });

  Type(console, QStringLiteral("Util.Sleep(30)"));
  EXPECT_EQ(read, QStringList{"30"});
  EXPECT_FALSE(endedEarly);
  EXPECT_EQ(Lines(console), QStringList{"12|Util.Sleep (30);"});

  console->Clear();
  meanwhile = [this] { Type(console, QStringLiteral("Debug.IsHalted()")); };
  Type(console, QStringLiteral("Util.Sleep(600000)"));
  EXPECT_EQ(read, QStringList{"600000"});
  EXPECT_TRUE(endedEarly);
  // The sleep's echo comes first although its slot returns last, after the nested command has
  // finished.
  EXPECT_EQ(Lines(console), (QStringList{"12|Util.Sleep (600000);", "12|Debug.IsHalted(); // returns 0x1"}));
}

// ---- history ----------------------------------------------------------------------------------------------

TEST_F(Console, HistoryWalksWithUpAndDownAndKeepsElevenEntries) {
  for (const char* line : {"A", "B", "C"}) Type(console, QLatin1String(line));
  QLineEdit* input = console->GetInputLine();
  EXPECT_TRUE(input->text().isEmpty());
  QStringList shown;
  // Four steps over three entries also test the wrap: Up goes C, B, A and then starts over at C.
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(input, Qt::Key_Up);
    shown << input->text();
  }
  EXPECT_EQ(shown, (QStringList{"C", "B", "A", "C"}));

  Type(console, QStringLiteral("B"));  // a repeat moves to the front; the cursor starts again
  EXPECT_EQ(console->GetCommandHistory(), (QStringList{"B", "C", "A"}));
  // Down begins at the oldest entry. With the order B, C, A it shows A, C, B and wraps to A.
  shown.clear();
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(input, Qt::Key_Down);
    shown << input->text();
  }
  EXPECT_EQ(shown, (QStringList{"A", "C", "B", "A"}));

  // Twenty new commands overfill the history. Cmd19 down to Cmd9 are the eleven that stay; Cmd0 to
  // Cmd8 and the three letters have dropped off the end.
  for (int i = 0; i < 20; ++i) Type(console, QStringLiteral("Cmd%1").arg(i));
  QStringList newest;
  for (int i = 19; i >= 9; --i) newest << QStringLiteral("Cmd%1").arg(i);
  EXPECT_EQ(console->GetCommandHistory(), newest);

  // Escape hands the focus to the text view and is consumed.
  console->show();
  QApplication::setActiveWindow(console);
  input->setFocus();
  // The event is built by hand and given to the handler directly, because its return value tells
  // whether the key was consumed; a simulated key click would not report that.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_TRUE(console->OnInputFieldKeyPressed(&escape));
}

// The history in the settings file: what a later run of the program reads (a child process of this test
// program), and what Python's configparser finds there.
TEST_F(Console, HistoryOutlivesTheProgramInTheSettingsFile) {
  if (qEnvironmentVariableIsSet("CONSOLE_HISTORY_CHILD")) GTEST_SKIP() << "the child's own test runs instead";
  struct Case {
    const char* What;
    QVariant Stored;  // null: type these lines
    QStringList Typed;
    QStringList Expected;
  };
  // Expected lists the newest entry first, so typed lines come back reversed. An entry containing
  // # has to stay whole, and an empty typed line counts as an entry. The older form is a single
  // string that is split at #, with its order kept.
  const Case cases[] = {
      {"typed lines", QVariant(), {"A", "B", "C"}, {"C", "B", "A"}},
      {"one entry with #", QVariant(), {"Util.Log(\"#1\")"}, {"Util.Log(\"#1\")"}},
      {"entries with #, comma and quote", QVariant(), {"a#b", "x, \"y\"", ""}, {"", "x, \"y\"", "a#b"}},
      {"no entry at all", QVariant(), {}, {}},
      {"older #-joined form",
       QStringLiteral("Debug.Halt()#Util.Sleep(10)"),
       {},
       {"Debug.Halt()", "Util.Sleep(10)"}},
  };
  const QString conf = ConfigDir() + QStringLiteral("/TARVEX/Corvane.conf");
  for (const Case& c : cases) {
    // The old console is deleted before AppData is cleared, since its destructor saves its history
    // there and would otherwise leave entries for this case. A stored value has to be in place
    // before the new console is constructed, which is when the history is loaded.
    delete console;
    AppData.clear();
    if (c.Stored.isValid()) AppData_SetValue({"AppData", "ConsoleWindow"}, "CommandHistory", c.Stored);
    console = new CConsoleWindow;
    for (const QString& line : c.Typed) Type(console, line);
    delete console;  // the normal end of the program saves the history, then the settings
    // Set to null because the ASSERTs below leave the function at once, and TearDown would then
    // delete the same console a second time.
    console = nullptr;
    ASSERT_TRUE(AppData_Save()) << c.What;

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable does two things in the child: it enables the test that prints the history, and
    // it keeps the environment setup from replacing the inherited XDG_CONFIG_HOME with a new
    // folder.
    env.insert(QStringLiteral("CONSOLE_HISTORY_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--gtest_filter=ConsoleHistoryChild.*")});
    ASSERT_TRUE(child.waitForFinished(120000)) << c.What;
    const QByteArray out = child.readAllStandardOutput();
    const qsizetype at = out.indexOf("HISTORY=");
    ASSERT_GE(at, 0) << c.What << out.toStdString();
    // The marker is 8 characters long, so the JSON starts at at + 8 and runs to the line's end.
    // With the marker at 100 and the line break at 120, the 12 bytes from 108 on are taken.
    // Compact JSON contains no raw line breaks, so the first one found ends it.
    const QByteArray json = out.mid(at + 8, out.indexOf('\n', at) - at - 8);
    QStringList restored;
    for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) restored << v.toString();
    EXPECT_EQ(restored, c.Expected) << c.What;

    if (c.Expected.size() > 1) {
      QStringList parsed;
      int status = -1;
      const QByteArray py = Check({QStringLiteral("history"), conf}, &status).toUtf8();
      for (const QJsonValue& v : QJsonDocument::fromJson(py).array()) parsed << v.toString();
      EXPECT_EQ(status, 0) << c.What;
      EXPECT_EQ(parsed, c.Expected) << c.What;
    }
    // The next round and TearDown both expect a console they can delete.
    console = CConsoleWindow::GetInstance();
  }
}

// The child's half of the history test, skipped in a normal run. Settings are loaded before the
// console is constructed so that it finds the history, which then goes to the parent on a marked
// line among gtest's own output.
TEST(ConsoleHistoryChild, PrintsTheHistoryItLoaded) {
  if (!qEnvironmentVariableIsSet("CONSOLE_HISTORY_CHILD")) GTEST_SKIP() << "run by HistoryOutlivesTheProgram";
  AppData.clear();
  AppData_Load();
  auto* console = new CConsoleWindow;
  QJsonArray list;
  for (const QString& entry : console->GetCommandHistory()) list.append(entry);
  std::printf("HISTORY=%s\n", QJsonDocument(list).toJson(QJsonDocument::Compact).constData());
  std::fflush(stdout);
  AppData.clear();  // the child leaves the settings file as it found it
  delete console;
}

// ---- log routing ------------------------------------------------------------------------------------------

TEST(ConsoleLog, LinesArriveInTheClassOfTheirLevelAndSourceOnceTheConsoleExists) {
  // A plain TEST without the fixture, because the first message has to be logged while no console
  // exists. That message is missing from the expected lines: it is not kept for a console created
  // later.
  ASSERT_FALSE(CConsoleWindow::Exists());
  Log_Error(QStringLiteral("before the console"));
  auto* console = CConsoleWindow::GetInstance();
  Log_Error(QStringLiteral("an error"));
  Log_Warning(QStringLiteral("a warning"));
  Log_Write("a probe line", MSG_FLAG_CONSOLE | MSG_FLAG_SRC_PROBE);
  // The source decides the class before the level does: despite the error flag this line is
  // expected in class 15, not 14.
  Log_Write("a script line", MSG_FLAG_CONSOLE | MSG_FLAG_SRC_SCRIPT | MSG_FLAG_ERROR);
  std::thread([] { Log_Warning(QStringLiteral("from a worker")); }).join();
  // Joining the thread does not guarantee that its line is stored yet, so events are served until
  // all five lines are there.
  ASSERT_TRUE(WaitFor([&] { return console->GetStore()->GetLineCount() >= 5; }));
  EXPECT_EQ(Lines(console), (QStringList{"14|An error", "13|A warning", "16|A probe line", "15|A script line",
                                         "13|From a worker"}));
  delete console;
  Log_Error(QStringLiteral("after the console"));  // goes nowhere, harms nothing
  EXPECT_FALSE(CConsoleWindow::Exists());
}

// ---- lines ------------------------------------------------------------------------------------------------

TEST_F(Console, LinesShareTheStampOfTheirTextAndShowOnlyPrintableCharacters) {
  // The clock counts nanoseconds and the stored stamp microseconds: 5123456000 becomes 5123456,
  // shown as "5.123 456". The lambda captures by reference, so assigning to now moves the
  // console's time.
  I64 now = 5123456000;
  console->SetClock([&] { return now; });
  CConsoleWindow::PostText(QString(), 12);
  EXPECT_EQ(console->GetStore()->GetLineCount(), 0);

  // One post with a trailing line break makes two lines, the second empty, and both carry the
  // stamp of the post. An empty text on its own stores nothing, as checked above.
  CConsoleWindow::PostText(QStringLiteral("x\n"), 12);
  ASSERT_EQ(Lines(console), (QStringList{"12|x", "12|"}));
  for (int i : {0, 1}) {
    EXPECT_EQ(LineAt(console, i)->GetAttribute(CFormattedTextLine::ATTR_CONSOLE_TIME).toLongLong(), 5123456);
    EXPECT_EQ(LineAt(console, i)->GetAttribute(CFormattedTextLine::ATTR_PREFIX).toString(), "5.123 456");
  }

  console->Clear();
  CConsoleWindow::PostText(
      QString::fromUtf8("bell\x07 tab\t cr\r nul") + QChar(0) + QString::fromUtf8(" é 日本 \xc2\x85"), -1);
  // BEL, carriage return, NUL and the control character U+0085 (bytes C2 85) are dropped, while
  // the tab and the letters outside ASCII stay.
  EXPECT_EQ(Lines(console), QStringList{QString::fromUtf8("-1|bell tab\t cr nul é 日本 ")});

  // The time texts against Python's formatter.
  const QList<I64> counts = {5123456, 61500000, 3600000000, 0, 59999999, 36000000001};
  QStringList args{QStringLiteral("time")};
  for (I64 c : counts) args << QString::number(c);
  const QStringList python = Check(args).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(python.size(), counts.size());
  // The first three texts are also written out here, so the comparison does not rest on the Python
  // script alone.
  EXPECT_EQ(python.mid(0, 3), (QStringList{"5.123 456", "01:01.500 000", "1:00:00.000 000"}));
  console->Clear();
  for (I64 c : counts) {
    // The counts are microseconds and the clock wants nanoseconds. 61500000 thus sets the clock to
    // 61.5 seconds, shown as 01:01.500 000.
    now = c * 1000;
    CConsoleWindow::PostText(QStringLiteral("t"), -1);
  }
  for (int i = 0; i < counts.size(); ++i)
    EXPECT_EQ(LineAt(console, i)->GetAttribute(CFormattedTextLine::ATTR_PREFIX).toString(), python[i]) << i;

  // Shown with its time stamp when asked; the text itself never carries it.
  console->GetShowTimestampsAction()->setChecked(true);
  // setChecked does not emit triggered, so the handler is called explicitly to apply the new
  // state.
  console->OnActionShowTimestampsTriggered();
  QString shown;
  QList<CFormattedTextLine::TextFormat_t> formats;
  console->GetStore()->GetLine(1, &shown, &formats);
  EXPECT_EQ(shown, "01:01.500 000 t");
  ASSERT_EQ(formats.size(), 1);
  // The stamp "01:01.500 000" has 13 characters and a blank follows, so the format of the text
  // begins at 14.
  EXPECT_EQ(formats[0].start, 14);
  EXPECT_FALSE(console->GetText().contains(QStringLiteral("01:01")));
}

TEST_F(Console, ClassColoursAreFixedWhenTheLineIsStored) {
  // Read before the theme is changed, as the expected colour of the error line posted under the
  // old theme.
  const QColor oldError = Util_GetThemeColor(COLOR_LOGGING_ERROR);
  struct Row {
    int Class;
    QColor Color;
    const char* Name;
  };
  // Classes -1, -5 and 41 fall back to black and the name Standard. Class 3 shares that name but
  // takes its colour from the theme.
  const Row rows[] = {
      {-1, Qt::black, "Standard"},
      {3, Util_GetThemeColor(3), "Standard"},
      {12, Util_GetThemeColor(12), "Info"},
      {13, Util_GetThemeColor(13), "Warning"},
      {14, oldError, "Error"},
      {15, Util_GetThemeColor(15), "Script"},
      {16, Util_GetThemeColor(16), "Quorix"},
      {41, Qt::black, "Standard"},
      {-5, Qt::black, "Standard"},
  };
  for (const Row& row : rows) CConsoleWindow::PostText(QStringLiteral("line"), row.Class);
  Util_SetThemeColor(COLOR_LOGGING_ERROR, QColor(1, 2, 3), false);
  CConsoleWindow::PostText(QStringLiteral("new error"), 14);
  // Reset before the checks, so that a failing ASSERT cannot leave the changed colour to later
  // tests.
  Util_ResetThemeColor(COLOR_LOGGING_ERROR);
  for (int i = 0; i < int(std::size(rows)); ++i) {
    QList<CFormattedTextLine::TextFormat_t> formats;
    LineAt(console, i)->GetText(nullptr, &formats);
    ASSERT_EQ(formats.size(), 1);
    EXPECT_EQ(formats[0].color.rgb(), rows[i].Color.rgb()) << rows[i].Class;
    EXPECT_EQ(Console_GetClassName(rows[i].Class), rows[i].Name);
  }
  QList<CFormattedTextLine::TextFormat_t> formats;
  LineAt(console, int(std::size(rows)))->GetText(nullptr, &formats);
  // The theme has been reset by now, so this colour can only come from the line itself.
  EXPECT_EQ(formats[0].color, QColor(1, 2, 3));
}

// ---- log file and export ----------------------------------------------------------------------------------

TEST_F(Console, LogFileHoldsThePostedTextsAndShrinksPastItsLimit) {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("console.log"));
  console->SetLogFile(log);
  const QStringList texts = {QStringLiteral("plain"), QString::fromUtf8("bell\x07 and é 日本"),
                             QStringLiteral("two\nlines"),
                             QStringLiteral("nul") + QChar(0) + QStringLiteral("end")};
  QJsonArray json;
  for (const QString& text : texts) {
    CConsoleWindow::PostText(text, 14);
    json.append(text);
  }
  // An empty name ends the logging, so that Python reads a finished file. The original texts go to
  // it as JSON, which carries the line break, the BEL and the NUL unharmed.
  console->SetLogFile(QString());
  QFile list(dir.filePath(QStringLiteral("texts.json")));
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  list.write(QJsonDocument(json).toJson());
  list.close();
  int status = -1;
  Check({QStringLiteral("logfile"), list.fileName(), log}, &status);
  EXPECT_EQ(status, 0);

  // Past 16,000,000 bytes the file keeps its first 16,000 before the next line.
  const QString big = dir.filePath(QStringLiteral("big.log"));
  console->SetLogFile(big);
  // With its line break each chunk takes 1,000,000 bytes. The first letter runs from A to Q and
  // tells the chunks apart.
  QString chunk(999999, u'a');
  for (int i = 0; i < 17; ++i) {
    chunk[0] = QChar(u'A' + i);
    CConsoleWindow::PostText(chunk, -1);
  }
  // The limit is tested before a line is written. The 17th chunk meets a file of exactly
  // 16,000,000 bytes, which is not past the limit, and is appended; the next line finds 17,000,000
  // and triggers the cut.
  EXPECT_EQ(ZFile::GetOutputFile(OUTPUT_FILE_CONSOLE_LOG)->size(), 17000000);
  CConsoleWindow::PostText(QStringLiteral("last"), -1);
  console->SetLogFile(QString());
  QFile file(big);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray data = file.readAll();
  EXPECT_EQ(data.size(), 16000 + 5);
  // The leading A belongs to the first chunk, which proves that the beginning of the file was kept
  // and not its end.
  EXPECT_EQ(data.left(16000), QByteArray(16000, 'a').replace(0, 1, "A"));
  EXPECT_TRUE(data.endsWith("last\n"));

  // A path that cannot be opened leaves no log and no error.
  SysVar_SetValue(SysVar_GetInfo(PREF_AUTO_CREATE_DIR_PATHS), 0);
  console->SetLogFile(dir.filePath(QStringLiteral("missing/folder/console.log")));
  SysVar_SetValue(SysVar_GetInfo(PREF_AUTO_CREATE_DIR_PATHS), 1);
  EXPECT_EQ(ZFile::GetOutputFile(OUTPUT_FILE_CONSOLE_LOG), nullptr);
  CConsoleWindow::PostText(QStringLiteral("still shown"), -1);
  EXPECT_TRUE(Lines(console).last().endsWith(QStringLiteral("still shown")));
}

TEST_F(Console, CsvExportReadsBackWithPythonsCsvModule) {
  I64 now = 5123456000;
  console->SetClock([&] { return now; });
  CConsoleWindow::PostText(QStringLiteral("say \"hi\", then go"), 14);
  CConsoleWindow::PostText(QStringLiteral("42"), 12);
  now = 4400000000000;  // 73 minutes: past 2^32 microseconds
  // The trailing line break adds a fourth row with empty text and the same stamp. 4400000000
  // microseconds are 4400 seconds, hence 1:13:20.
  CConsoleWindow::PostText(QStringLiteral("late,\n"), 3);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("console.csv"));
  // A marker text: Export is expected to leave it alone both here, where it succeeds, and in the
  // failing call at the end.
  QString error = QStringLiteral("untouched");
  ASSERT_TRUE(console->Export(path, error));
  const QJsonArray rows = QJsonDocument::fromJson(Check({QStringLiteral("csv"), path}).toUtf8()).array();
  QStringList got;
  for (const QJsonValue& row : rows) {
    QStringList fields;
    for (const QJsonValue& f : row.toArray()) fields << f.toString();
    // The fields can be joined with | because none of the texts contains one.
    got << fields.join(u'|');
  }
  EXPECT_EQ(got, (QStringList{"LineNo|Class|RawTimeStamp|TimeStamp|Text",
                              "1|Error|5123456|5.123 456|say \"hi\", then go", "2|Info|5123456|5.123 456|42",
                              "3|Standard|4400000000|1:13:20.000 000|late,",
                              "4|Standard|4400000000|1:13:20.000 000|"}));

  // No folder can be created under /proc, so this path fails even where missing folders would be
  // made.
  EXPECT_FALSE(console->Export(QStringLiteral("/proc/no/such/folder/x.csv"), error));
  EXPECT_EQ(error, "untouched");
}

// ---- threads and bad input --------------------------------------------------------------------------------

TEST_F(Console, PostsFromEightThreadsAllArriveInEachThreadsOrder) {
  constexpr int kThreads = 8;
  constexpr int kLines = 100000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // The thread's number serves as the class and is also the first word of the text, followed
      // by a running number. The check below can thus compare the two and follow each thread's
      // order.
      for (int i = 0; i < kLines; ++i) CConsoleWindow::PostText(QStringLiteral("%1 %2").arg(t).arg(i), t);
    });
  // Events are served while the threads are still posting. The joins come before the ASSERT
  // because destroying a std::thread that has not been joined terminates the program.
  const bool all = WaitFor([&] { return console->GetStore()->GetLineCount() >= kThreads * kLines; }, 600000);
  for (std::thread& t : threads) t.join();
  ASSERT_TRUE(all) << console->GetStore()->GetLineCount();
  std::vector<int> next(kThreads, 0);
  bool inOrder = true;
  for (I32 i = 0; i < console->GetStore()->GetLineCount(); ++i) {
    const auto* line = LineAt(console, i);
    QString text;
    line->GetText(&text, nullptr);
    const int t = text.section(u' ', 0, 0).toInt();
    const int n = text.section(u' ', 1, 1).toInt();
    // next[t] is the number expected from thread t. The lines "0 0", "3 0", "0 1" leave next[0] at
    // 2 and next[3] at 1; how the threads interleave does not matter, but a lost, repeated or
    // swapped line of one thread breaks its sequence.
    if (t != line->m_MsgKind || n != next[t]++) inOrder = false;
  }
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

TEST_F(Console, BadInputLeavesItUsable) {
  console->resize(600, 300);
  CConsoleWindow::PostText(QString(10 * 1000 * 1000, u'x'), -1);
  // fromUtf8 turns each of the three invalid bytes into U+FFFD before the console sees the text,
  // so the line is expected with three replacement characters.
  CConsoleWindow::PostText(QString::fromUtf8("bad \xff\xfe utf-8 \xc3"), 14);
  CConsoleWindow::PostText(QStringLiteral("nul") + QChar(0) + QChar(0) + QStringLiteral("s"), 13);
  const QString longLine = QStringLiteral("Foo.Bar(") + QString(100000, u'1') + u')';
  Type(console, longLine);
  EXPECT_EQ(console->GetCommandHistory().first(), longLine);
  console->grab();  // painted without trouble (slowly: the viewer measures the whole 10 MB line)
  CConsoleWindow::PostText(QStringLiteral("after"), -1);
  const QStringList lines = Lines(console);
  // Four posts and the error line of the unknown command. The typed line gets no echo of its own.
  ASSERT_EQ(lines.size(), 5);
  // The three extra characters are the "-1|" that Lines puts in front.
  EXPECT_EQ(lines[0].size(), 10 * 1000 * 1000 + 3);
  EXPECT_EQ(lines[1], QString::fromUtf8("14|bad \xef\xbf\xbd\xef\xbf\xbd utf-8 \xef\xbf\xbd"));
  EXPECT_EQ(lines[2], "13|nuls");
  EXPECT_TRUE(lines[3].startsWith(QStringLiteral("14|Foo.Bar(111")));
  EXPECT_EQ(lines[4], "-1|after");
  console->SelectAll();
  // A selection counts as something Escape can cancel; CancelOperation drops it, and the state
  // turns false again.
  EXPECT_TRUE(console->IsEscapeKeyOpActive());
  console->CancelOperation();
  EXPECT_FALSE(console->IsEscapeKeyOpActive());
  console->Clear();
  EXPECT_TRUE(console->GetText().isEmpty());
  EXPECT_TRUE(console->GetCommandHistory().contains(longLine));  // Clear keeps the history
}

}  // namespace
