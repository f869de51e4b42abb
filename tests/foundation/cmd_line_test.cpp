// Command line, application folders, environment tokens and preference edits.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

#include <unistd.h>

#include "foundation/app.h"
#include "foundation/cmd_line_params.h"

namespace {

// A row holds the complete expected parameter set, not just the options under test. Fields the row
// leaves out must keep their default-constructed value, so each row also proves that the parser
// set nothing else.
struct CMD_CASE {
  const char* line;  // blank-separated; a "|" separates arguments that hold blanks themselves
  CCmdLineParams expected;
};

// The two forms treat blanks differently. The blank form drops empty parts, so "" gives an empty
// list rather than one empty argument. The '|' form keeps each piece as written, which lets a row
// pass blanks and quotes around a value to the parser.
QStringList Split(const char* line) {
  const QString text = QString::fromUtf8(line);
  return text.contains(QLatin1Char('|')) ? text.split(QLatin1Char('|'))
                                         : text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Pointers to members let a row name just the fields it expects. The debug flag is a separate
// parameter because it is a bool, while the list can carry strings only.
CCmdLineParams Params(std::initializer_list<std::pair<QString CCmdLineParams::*, const char*>> fields,
                      bool debug = false) {
  CCmdLineParams p;
  for (const auto& f : fields) p.*(f.first) = QString::fromUtf8(f.second);
  p.Debug = debug;
  return p;
}

// Fields are compared one by one so that a failure names the field, and the trace adds the command
// line it came from. A field added to CCmdLineParams has to be added here too, or the table will
// not check it.
void ExpectSame(const CCmdLineParams& a, const CCmdLineParams& e, const char* line) {
  SCOPED_TRACE(line);
  EXPECT_EQ(a.Device, e.Device);
  EXPECT_EQ(a.HostIF, e.HostIF);
  EXPECT_EQ(a.HostAddr, e.HostAddr);
  EXPECT_EQ(a.TargetIF, e.TargetIF);
  EXPECT_EQ(a.Speed, e.Speed);
  EXPECT_EQ(a.ProgramFile, e.ProgramFile);
  EXPECT_EQ(a.ProjectFile, e.ProjectFile);
  EXPECT_EQ(a.LogFile, e.LogFile);
  EXPECT_EQ(a.LogInterval, e.LogInterval);
  EXPECT_EQ(a.ProbeScriptFile, e.ProbeScriptFile);
  EXPECT_EQ(a.JtagConfig, e.JtagConfig);
  EXPECT_EQ(a.LogTimestampsFile, e.LogTimestampsFile);
  EXPECT_EQ(a.Debug, e.Debug);
}

using P = CCmdLineParams;

}  // namespace

// The rows fix the parsing rules. Option names match in any case and with one to three dashes,
// while "-device=X" and a lone "-" set nothing. An option followed by another option gets no
// value: "-device -speed 4000" sets the speed only. Unknown options are passed over, and a project
// path without "-project" is not stored.
TEST(CmdLine, OptionTable) {
  // Order matters where options share fields. "-datafile" and "-programfile" write the same field,
  // so the later one wins. "-taldrin" fills device, interface and speed together: a "-device X"
  // after it replaces just the device, and one before it is overwritten. File paths are cleaned,
  // "/w//x/./y/../b.elf" becoming "/w/x/b.elf". Quotes are removed only when they are the
  // outermost characters, and blanks are trimmed afterwards, which is why the third argument "
  // \"X\"  " keeps its quotes.
  const CMD_CASE cases[] = {
      {"prog -Device STM32F407VG --speed 4000 ---IF SWD",
       Params({{&P::Device, "STM32F407VG"}, {&P::Speed, "4000"}, {&P::TargetIF, "SWD"}})},
      {"prog -device -speed 4000", Params({{&P::Speed, "4000"}})},
      {"prog -select usb=123456", Params({{&P::HostIF, "USB"}, {&P::HostAddr, "123456"}})},
      {"prog -select IP=192.168.0.10", Params({{&P::HostIF, "IP"}, {&P::HostAddr, "192.168.0.10"}})},
      {"prog -select foo=1", Params({{&P::HostAddr, "1"}})},
      {"prog -select USB", Params({{&P::HostIF, "USB"}})},
      {"prog -select =7", Params({{&P::HostAddr, "7"}})},
      {"prog -usb", Params({{&P::HostIF, "USB"}})},
      {"prog -USB 555", Params({{&P::HostIF, "USB"}, {&P::HostAddr, "555"}})},
      {"prog -ip 10.0.0.2", Params({{&P::HostIF, "IP"}, {&P::HostAddr, "10.0.0.2"}})},
      {"prog -usb 1 -ip", Params({{&P::HostIF, "IP"}, {&P::HostAddr, "1"}})},
      {"prog -datafile a.hex -programfile b.elf", Params({{&P::ProgramFile, "b.elf"}})},
      {"prog -programfile b.elf -datafile a.hex", Params({{&P::ProgramFile, "a.hex"}})},
      {"prog -programfile /w//x/./y/../b.elf", Params({{&P::ProgramFile, "/w/x/b.elf"}})},
      {"prog -taldrin -device X", Params({{&P::Device, "X"}, {&P::TargetIF, "SWD"}, {&P::Speed, "2000"}})},
      {"prog -device X -TALDRIN",
       Params({{&P::Device, "MK66FN2M0XXX18"}, {&P::TargetIF, "SWD"}, {&P::Speed, "2000"}})},
      {"prog|-project|\"/home/u/my proj/a.cvproj\"", Params({{&P::ProjectFile, "/home/u/my proj/a.cvproj"}})},
      {"prog|-device|\"  X  \"", Params({{&P::Device, "X"}})},
      {"prog|-device|  \"X\"  ", Params({{&P::Device, "\"X\""}})},
      {"prog -device=X", Params({})},
      {"prog /p/demo.cvproj -debug", Params({}, true)},
      {"prog -DEBUG -bogus value -if JTAG", Params({{&P::TargetIF, "JTAG"}}, true)},
      {"prog -logfile /tmp/l.txt -loginterval 100 -logtimestamps /tmp//t.txt",
       Params(
           {{&P::LogFile, "/tmp/l.txt"}, {&P::LogInterval, "100"}, {&P::LogTimestampsFile, "/tmp/t.txt"}})},
      {"prog -quorixscriptfile s.qsf -jtagconfig 2,5",
       Params({{&P::ProbeScriptFile, "s.qsf"}, {&P::JtagConfig, "2,5"}})},
      {"prog - device X", Params({})},
      {"", Params({})},
  };
  for (const CMD_CASE& c : cases) {
    CCmdLineParams parsed;
    // A stale value shows that the parser clears its output first. Without that reset, rows
    // expecting an empty device would fail.
    parsed.Device = QStringLiteral("left over");
    ASSERT_EQ(App_ParseArgumentList(Split(c.line), &parsed), &parsed);
    ExpectSame(parsed, c.expected, c.line);
  }
  // A null output is accepted and handed back, in line with the rule that the function returns the
  // pointer it was given.
  EXPECT_EQ(App_ParseArgumentList({}, nullptr), nullptr);
}

// The parameters and the path caches are global, so the test saves the parameters, puts them back
// at the end and resets the caches on both sides.
TEST(CmdLine, LogPathsAreCachedAndNullWithoutOption) {
  const CCmdLineParams saved = CmdLineParams;
  CmdLineParams = CmdLineParamsDefault;
  // The getters answer from their cache once it is filled, so a path cached by an earlier test
  // would hide the defaults set just above.
  App_ResetPathCaches();
  EXPECT_EQ(App_GetLogFilePath(), nullptr);
  EXPECT_EQ(App_GetTimestampLogPath(), nullptr);

  // No reset is needed here although the getter has already been called: a null answer is not
  // cached, and the option is read again on the next call.
  CmdLineParams.LogFile = QStringLiteral("/tmp/\u00e9l\u00e8ve/log.txt");
  const char* first = App_GetLogFilePath();
  ASSERT_NE(first, nullptr);
  // The path is handed out as UTF-8: U+00E9 becomes the bytes C3 A9 and U+00E8 becomes C3 A8.
  EXPECT_STREQ(first, "/tmp/\xc3\xa9l\xc3\xa8ve/log.txt");
  CmdLineParams.LogFile = QStringLiteral("/elsewhere");  // written once in the real program: the cache stays
  // This compares pointers, not text: the second call must return the very same buffer.
  EXPECT_EQ(App_GetLogFilePath(), first);
  EXPECT_STREQ(App_GetLogFilePath(), "/tmp/\xc3\xa9l\xc3\xa8ve/log.txt");

  CmdLineParams = saved;
  App_ResetPathCaches();
}

TEST(AppEnv, TokensGiveTheVariable) {
  // The blank in the value shows that it comes back whole. The last argument replaces a value the
  // environment may already hold.
  setenv("CORVANE_TEST_VAR", "/opt/x y", 1);
  unsetenv("CORVANE_NOT_SET_VAR");
  // All three spellings name the same variable, and blanks around the token are ignored.
  for (const char* token :
       {"$(CORVANE_TEST_VAR)", "%CORVANE_TEST_VAR%", "$CORVANE_TEST_VAR", "  %CORVANE_TEST_VAR%  "})
    EXPECT_EQ(App_GetEnvVar(QString::fromLatin1(token)), QStringLiteral("/opt/x y")) << token;
  EXPECT_EQ(App_GetEnvVar(QStringLiteral("%PATH%")), QString::fromLocal8Bit(getenv("PATH")));
  EXPECT_EQ(App_GetEnvVar(QStringLiteral("$(PATH)")), App_GetEnvVar(QStringLiteral("$PATH")));
  EXPECT_TRUE(App_GetEnvVar(QStringLiteral("$(CORVANE_NOT_SET_VAR)")).isEmpty());
  // A token with an empty name gives an empty result, just as an unset variable does.
  EXPECT_TRUE(App_GetEnvVar(QStringLiteral("%%")).isEmpty());
}

TEST(AppEnv, NextMacroTokenFindsEveryToken) {
  // A token that is never closed is still returned. "$(A%/b" ends at the '%', since either closing
  // character will do, and "x/%OPEN" runs to the end of the text.
  struct {
    const char* text;
    std::vector<const char*> tokens;
  } cases[] = {
      {"$(ProjectDir)/src/%USER%/x", {"$(ProjectDir)", "%USER%"}},
      // A "$(" further on must not hide the "%" token in front of it.
      {"%HOME%/a/$(ProjectDir)/b", {"%HOME%", "$(ProjectDir)"}},
      {"$(A%/b", {"$(A%"}},
      {"x/%OPEN", {"%OPEN"}},
      {"$(A)$(B)%C%", {"$(A)", "$(B)", "%C%"}},
      {"abc", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const QString text = QString::fromLatin1(c.text);
    // The position is both input and output: each call searches from it and moves it behind the
    // token found, so the loop needs no other state.
    I32 pos = 0;
    std::vector<QString> found;
    for (;;) {
      const I32 before = pos;
      const QString token = App_NextMacroToken(text, &pos);
      // The end is signalled by a null string, and the position must then be left as it was.
      if (token.isNull()) {
        EXPECT_EQ(pos, before);
        break;
      }
      // Each token has to move the position forward, otherwise a caller looping like this one
      // would never finish. The limit of ten below ends the test if that goes wrong.
      EXPECT_GT(pos, before);
      found.push_back(token);
      ASSERT_LT(found.size(), 10u);
    }
    ASSERT_EQ(found.size(), c.tokens.size());
    for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i], QString::fromLatin1(c.tokens[i]));
  }
  I32 pos = 0;
  EXPECT_TRUE(App_NextMacroToken(QStringLiteral("abc"), &pos).isNull());
  // Without a position the function finds nothing, even though the text holds a token.
  EXPECT_TRUE(App_NextMacroToken(QStringLiteral("%A%"), nullptr).isNull());
}

TEST(AppIdentity, TitleAndVersion) {
  // The version comes from the build's project() line, read here independently.
  QFile cmake(QStringLiteral(CORVANE_SOURCE_DIR "/CMakeLists.txt"));
  ASSERT_TRUE(cmake.open(QIODevice::ReadOnly));
  const auto match = QRegularExpression(QStringLiteral("project\\(corvane VERSION (\\d+)\\.(\\d+)"))
                         .match(QString::fromUtf8(cmake.readAll()));
  ASSERT_TRUE(match.hasMatch());
  // The minor number is padded to two digits, so VERSION 3.7 reads "V3.07" and 3.12 reads "V3.12".
  const QString version = QStringLiteral("V%1.%2")
                              .arg(match.captured(1).toInt())
                              .arg(match.captured(2).toInt(), 2, 10, QLatin1Char('0'));
  EXPECT_EQ(App_GetVersion(), version);

  // The first flag adds the prefix, the second the version and the third the subtitle. The version
  // comes last even when the subtitle is present.
  EXPECT_EQ(App_GetTitle(false, false, false), QStringLiteral("Corvane"));
  EXPECT_EQ(App_GetTitle(false, false, true), QStringLiteral("Corvane - The Quorix Debugger"));
  EXPECT_EQ(App_GetTitle(true, false, false), QStringLiteral("TARVEX Corvane"));
  EXPECT_EQ(App_GetTitle(true, true, true),
            QStringLiteral("TARVEX Corvane - The Quorix Debugger ") + version);
  EXPECT_EQ(App_GetTitle(false, true, false), QStringLiteral("Corvane ") + version);
}

// The folder must end in the same sub-path whether or not the application names are set in Qt,
// whose own data paths can already contain them.
TEST(AppFolders, UserDataDirAppendsTheSubPathOnce) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  // qgetenv gives a null array for an unset variable and an empty one for a variable set to
  // nothing. The restore at the end relies on this to choose between unsetting and setting.
  const QByteArray savedData = qgetenv("XDG_DATA_HOME");
  const QString savedOrg = QCoreApplication::organizationName();
  const QString savedApp = QCoreApplication::applicationName();
  // Pointing the data folder at a temporary directory keeps the test independent of the user's
  // real one.
  qputenv("XDG_DATA_HOME", home.path().toUtf8());

  const QString before = App_GetUserDataDir();
  EXPECT_TRUE(before.endsWith(QStringLiteral("/TARVEX/Corvane"))) << qPrintable(before);
  EXPECT_TRUE(before.startsWith(home.path()));

  QCoreApplication::setOrganizationName(QStringLiteral("TARVEX"));
  QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
  const QString after = App_GetUserDataDir();
  EXPECT_EQ(after, home.path() + QStringLiteral("/TARVEX/Corvane"));
  // The count ignores case, so a repeat in another spelling would be noticed too.
  EXPECT_EQ(after.count(QStringLiteral("TARVEX/Corvane"), Qt::CaseInsensitive), 1);

  QCoreApplication::setOrganizationName(savedOrg);
  QCoreApplication::setApplicationName(savedApp);
  if (savedData.isNull())
    qunsetenv("XDG_DATA_HOME");
  else
    qputenv("XDG_DATA_HOME", savedData);
}

namespace {
// What the project folder hook reports; empty stands for no open project.
QString g_projectDir;
struct EDIT_CALL {
  I32 command;
  QVariantList args;
};
// Commands recorded by FakeExecute in call order. SetUp empties it, so the indexes in a test start
// at zero.
std::vector<EDIT_CALL> g_calls;

// For other ids it returns false, which makes App_GetSysVarValue fall back to the caller's
// default. The 0 it reports differs from the default of 1 used in the test, so the two sources can
// be told apart.
bool FakeGetValue(I32 id, I64* value) {
  if (id != PREF_AUTO_CREATE_DIR_PATHS) return false;
  *value = 0;
  return true;
}
QString FakeName(I32 id) {
  return id == 58 ? QStringLiteral("PREF_HEX_BLOCK_SEPARATOR") : QStringLiteral("VAR_%1").arg(id);
}
// An empty text means there is no name for the value, and the edit functions then pass the plain
// number instead.
QString FakeFormat(I32 id, I64 value) { return id == 58 && value == 3 ? QStringLiteral("Comma") : QString(); }
I32 FakeExecute(I32 command, const QVariantList& args) {
  g_calls.push_back({command, args});
  return 0;
}
QString FakeProjectDir() { return g_projectDir; }

class AppHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_projectDir.clear();
    // The hooks are filled by position, so this order has to follow the members of APP_HOOKS.
    const APP_HOOKS hooks{FakeGetValue, FakeName, FakeFormat, FakeExecute, FakeProjectDir};
    App_SetHooks(&hooks);
  }
  // The hooks are global, and clearing them keeps the fakes out of the tests that follow.
  void TearDown() override { App_SetHooks(nullptr); }
};
}  // namespace

TEST_F(AppHooksTest, EditPreferenceAndSysVarRunTheirCommands) {
  EXPECT_TRUE(App_EditPreference(58, 3, true, false));
  EXPECT_TRUE(App_EditSysVar(7, -12, true));
  // Ids 122 and -1 are refused before a command runs, so the four edits leave two recorded calls.
  EXPECT_FALSE(App_EditPreference(122, 0, false, false));
  EXPECT_FALSE(App_EditSysVar(-1, 0, false));
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].command, 21);
  EXPECT_EQ(g_calls[0].args,
            (QVariantList{QStringLiteral("PREF_HEX_BLOCK_SEPARATOR"), QStringLiteral("Comma"), true, false}));
  EXPECT_EQ(g_calls[1].command, 22);
  // FakeFormat has no text for this variable, so the value arrives as "-12".
  EXPECT_EQ(g_calls[1].args, (QVariantList{QStringLiteral("VAR_7"), QStringLiteral("-12"), true}));

  EXPECT_EQ(App_GetSysVarValue(PREF_AUTO_CREATE_DIR_PATHS, 1), 0);
  EXPECT_EQ(App_GetSysVarValue(5, 42), 42);
  App_SetHooks(nullptr);
  // With no hooks installed an edit reports false, and a lookup returns the caller's default.
  EXPECT_FALSE(App_EditPreference(58, 3, true, false));
  EXPECT_EQ(App_GetSysVarValue(PREF_AUTO_CREATE_DIR_PATHS, 1), 1);
}

// The choice goes in steps: an existing file gives its own folder, otherwise the extension
// decides, in any case of letters, and what remains goes to the project folder or, without a
// project, to the home folder.
TEST_F(AppHooksTest, DefaultDirForFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString existing = dir.path() + QStringLiteral("/fw.svd");
  QFile f(existing);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();

  // The canonical path is expected because the temporary folder may itself be reached through a
  // symbolic link.
  EXPECT_EQ(App_GetDefaultDirForFile(existing), QDir(dir.path()).canonicalPath());
  EXPECT_EQ(App_GetDefaultDirForFile(QStringLiteral("/nowhere/STM32F4.SVD")),
            App_GetConfigDir() + "/Peripherals/");
  EXPECT_EQ(App_GetDefaultDirForFile(QStringLiteral("manual.pdf")), App_GetDocDir());
  EXPECT_EQ(App_GetDefaultDirForFile(QStringLiteral("libplug.so")), App_GetPluginDir());
  EXPECT_EQ(App_GetDefaultDirForFile(QStringLiteral("prog.elf")), QDir::homePath());
  g_projectDir = QStringLiteral("/work/proj");
  EXPECT_EQ(App_GetDefaultDirForFile(QStringLiteral("prog.elf")), QStringLiteral("/work/proj"));
  EXPECT_EQ(App_GetProjectDir(), QStringLiteral("/work/proj"));

  EXPECT_TRUE(App_GetConfigDir().endsWith(QStringLiteral("/Config/")));
  // The configuration folder already ends in a slash, so the expected text contains
  // "/Config//CPU/". Paths are compared as plain strings here, and cleaning just one side would
  // break the match.
  EXPECT_EQ(App_GetCpuDir(), App_GetConfigDir() + QStringLiteral("/CPU/"));
}

namespace {
// Runs in a child process, so that the application object and its arguments stay out of every other test.
[[noreturn]] void ParseProcessArguments() {
  // QCoreApplication keeps referring to argc and argv, so they must outlive it. The count leaves
  // out the closing null pointer.
  static int argc = 6;
  static char arg0[] = "prog", arg1[] = "-Device", arg2[] = "STM32F407VG", arg3[] = "--debug",
              arg4[] = "x.cvproj", arg5[] = "-IF";
  static char* argv[] = {arg0, arg1, arg2, arg3, arg4, arg5, nullptr};
  // A process may hold just one application object. The separate exit code 2 tells this case from
  // a failed check.
  if (QCoreApplication::instance()) _exit(2);
  QCoreApplication app(argc, argv);
  CCmdLineParams p;
  App_ParseCommandLine(&p);
  // "-IF" is the last argument and has no value, so the interface must stay empty.
  const bool parsed = p.Device == QStringLiteral("STM32F407VG") && p.Debug && p.TargetIF.isEmpty();
  const bool args = App_GetArguments() == QStringList{"-Device", "STM32F407VG", "--debug", "x.cvproj", "-IF"};
  // /proc/self/exe links to the running binary, and canonicalPath resolves it and gives the folder
  // without the file name.
  const bool install = App_GetInstallDir() == QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
  // _exit ends the child at once, with no destructors or exit handlers, and its code is what the
  // death test reads.
  _exit(parsed && args && install ? 0 : 1);
}
}  // namespace

TEST(CmdLineDeathTest, ParsesTheProcessArguments) {
  // In this style the child starts the test binary afresh instead of continuing from a fork, so
  // threads and state of the parent do not reach it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ParseProcessArguments(), ::testing::ExitedWithCode(0), "");
}
