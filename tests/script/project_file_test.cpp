// The writer of new project files: byte for byte against the texts that golden/make_new_project.py writes
// from the layout rules, loaded back through the interpreter, and the rules' edge cases one by one.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstring>
#include <map>

#include "commands/command_call_text.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "foundation/app.h"
#include "plugin/body_plugin.h"
#include "script/project_file.h"
#include "script/script_const.h"
#include "script/script_events.h"
#include "script_fixture.h"

namespace {

// Checks the text produced for new project files: against golden files, by loading it and running
// its handlers, and by looking at single rules of the layout. The fixture installs a clock that
// returns g_now, so the creation time in the header is known in advance. BodyPlugin supplies
// handler bodies through a parameter block. When a generated script runs, Record stores each
// settings call in g_calls, and Normalized brings the input lines into the same form for
// comparison. The two suites at the end need no fixture; they compare text before and after a
// change of folder or file name.
const QDateTime kCreated(QDate(2021, 3, 5), QTime(9, 7, 2, 345));
// Tests may move this time; SetUp puts it back to kCreated, so a change does not reach the next
// fixture test.
QDateTime g_now = kCreated;
// Reads g_now at each call, so a test changes the time by assigning to it, without installing the
// clock again.
QDateTime FixedClock() { return g_now; }

// Loads the body plug-in for as long as it lives; the bodies it gives are those of params.
class BodyPlugin {
 public:
  BodyPlugin() {
    CORE_CONFIG config;
    std::memset(&config, 0, sizeof config);
    // Copies at most size - 1 characters. The last byte stays zero from the memset above, so even
    // a path that is too long ends in a terminator.
    std::strncpy(config.acPluginPath, SCRIPT_BODY_PLUGIN, sizeof config.acPluginPath - 1);
    // A constructor cannot return the result, so it is kept here. Users must check Loaded() before
    // they rely on the bodies.
    loaded_ = Core::LoadPlugin(&config) == 0;
  }
  // Runs on each way out of the scope, also when a failed ASSERT returns early from the test.
  ~BodyPlugin() { Core::ResetCoreInfo(); }
  bool Loaded() const { return loaded_; }
  // Value-initialised: every body starts as null and every flag as 0. The slots are indexed by
  // event id and hold bare pointers, so the strings put here must live until the text has been
  // generated.
  TEST_BODY_PARAMS Params{};
  // Points into this object instead of copying it. Later changes to Params are seen through the
  // block, and the block is valid only while the object lives.
  CORE_SCRIPT_FUNC_PARAS* Block() { return reinterpret_cast<CORE_SCRIPT_FUNC_PARAS*>(&Params); }

 private:
  bool loaded_ = false;
};

// ---- calls of settings commands, recorded as they reach the commands -----------------------------------

std::vector<std::string> g_calls;

// Decides by the type text in the prototype whether an argument is a string. For "int f(const
// char* s, int n)" index 0 gives true and index 1 false. An index behind the last parameter
// selects an empty text and gives false.
bool IsStringParam(const QString& prototype, int index) {
  // Keeps what lies between the first "(" and the next ")", so a return type with "char" in it
  // cannot count as a parameter.
  const QString params = prototype.section('(', 1).section(')', 0, 0);
  const QString param = params.section(',', index, index);
  return param.contains("char") && param.contains('*');
}

// Turns a call back into source form, for example "Debug.SetResetMode (1);". The arguments arrive
// as plain 64-bit values, so only the prototype tells a pointer to text from a number.
I64 Record(const char* name, std::vector<I64> args) {
  // The id is not checked here. RegisterSettingsCommands has asserted it for the same name before
  // the command could be called.
  const QString prototype = CmdTable_GetEntry(CmdTable_FindCommandId(name)).Prototype;
  std::string text = std::string(name) + " (";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) text += ", ";
    if (IsStringParam(prototype, int(i)))
      text += "\"" + std::string(reinterpret_cast<const char*>(static_cast<intptr_t>(args[i]))) + "\"";
    else
      text += std::to_string(args[i]);
  }
  // The string arguments have been copied into text by now, so the record stays valid after the
  // script has released its own strings.
  g_calls.push_back(text + ");");
  return 0;
}

// The settings line in the form Record writes: strings quoted, everything else as its value.
std::string Normalized(const QString& line) {
  // Filled side by side with the arguments: quoted[i] tells whether args[i] was a string literal
  // in the line.
  QList<bool> quoted;
  const QStringList args = CmdTable_SplitArgs(line, &quoted);
  std::string text = CmdTable_ParseFunctionName(line).toStdString() + " (";
  for (int i = 0; i < args.size(); ++i) {
    if (i) text += ", ";
    // Constants become numbers, as they do on their way to a command: "Debug.SetResetMode
    // (RM_BREAK_AT_SYMBOL);" becomes "Debug.SetResetMode (1);". A literal must be quoted in the
    // line exactly where the prototype has a char pointer, or the two forms differ.
    text += quoted[i] ? "\"" + args[i].toStdString() + "\"" : std::to_string(ScriptConst_GetValue(args[i]));
  }
  return text + ");";
}

// The registrar that SetUp installs. It adds the test API as well, because a plug-in body leaves
// its trace in TestApi.Events.
void RegisterSettingsCommands(SCRIPT_CONTEXT* ctx) {
  TestApi_Register(ctx);
  // The unary plus turns each lambda into a plain function pointer, which the cast needs. The cast
  // hides the real signature, so a lambda must take as many I64 values as its command has
  // parameters.
  const struct {
    const char* Name;
    SCRIPT_API_FUNC Func;
  } commands[] = {
      {"File.Open", reinterpret_cast<SCRIPT_API_FUNC>(+[](I64 a) { return Record("File.Open", {a}); })},
      {"Project.SetDevice",
       reinterpret_cast<SCRIPT_API_FUNC>(+[](I64 a) { return Record("Project.SetDevice", {a}); })},
      {"Project.SetHostIF", reinterpret_cast<SCRIPT_API_FUNC>(+[](I64 a, I64 b) {
         return Record("Project.SetHostIF", {a, b});
       })},
      {"Project.SetTargetIF",
       reinterpret_cast<SCRIPT_API_FUNC>(+[](I64 a) { return Record("Project.SetTargetIF", {a}); })},
      {"Project.SetTIFSpeed",
       reinterpret_cast<SCRIPT_API_FUNC>(+[](I64 a) { return Record("Project.SetTIFSpeed", {a}); })},
      {"Debug.SetResetMode",
       reinterpret_cast<SCRIPT_API_FUNC>(+[](I64 a) { return Record("Debug.SetResetMode", {a}); })},
      {"Project.SetSWO", reinterpret_cast<SCRIPT_API_FUNC>(+[](I64 a, I64 b, I64 c) {
         return Record("Project.SetSWO", {a, b, c});
       })},
  };
  for (const auto& c : commands) {
    const int id = CmdTable_FindCommandId(c.Name);
    // A negative id means the table does not know the name. ASSERT returns from this function
    // only, so the commands after a failing one stay unregistered while the test goes on.
    ASSERT_LE(0, id) << c.Name;
    // Registers with the table's own prototype, the same text Record reads to tell strings from
    // numbers.
    Script_RegisterApiFunction(ctx, c.Func, CmdTable_GetEntry(id).Prototype, false);
  }
}

class ProjectFileTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // Must be set before a test loads a script, since the generated OnProjectLoad calls commands
    // that this registrar supplies.
    Script_SetRegistrar(RegisterSettingsCommands);
    g_now = kCreated;
    ProjectFile_SetClock(FixedClock);
    // The list is a global, so calls recorded by an earlier test would still be in it.
    g_calls.clear();
  }
  void TearDown() override {
    // Takes FixedClock out before the base class cleans up; the clock is not tied to the fixture
    // object and would stay set for later tests.
    ProjectFile_SetClock(nullptr);
    ScriptTest::TearDown();
  }
};

// One input of the generator with the name of the golden file that holds its result. Bodies maps
// an event id to the text the plug-in gives for it.
struct GOLDEN_CASE {
  QString Golden;
  QString Path;
  QStringList Settings;
  // Kept apart from Bodies, because a plug-in that supplies no body at all is a different input
  // from having no plug-in.
  bool HasPlugin = false;
  std::map<int, std::string> Bodies;
};

// Reads the cases from the JSON input. It returns a value, so it can only use EXPECT; ASSERT needs
// a void function.
std::vector<GOLDEN_CASE> GoldenCases() {
  QFile f(QString(SCRIPT_TEST_DIR) + "/golden/new_project_inputs.json");
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
  // The golden headers carry this creation time. If the input and kCreated drift apart, this check
  // says so before the texts differ.
  EXPECT_EQ(kCreated, QDateTime::fromString(root["created"].toString(), Qt::ISODateWithMs));
  std::vector<GOLDEN_CASE> cases;
  for (const QJsonValue& v : root["cases"].toArray()) {
    const QJsonObject o = v.toObject();
    GOLDEN_CASE c;
    c.Golden = o["golden"].toString();
    c.Path = o["path"].toString();
    for (const QJsonValue& s : o["settings"].toArray()) c.Settings.append(s.toString());
    // False for a missing key and for null; an empty object still counts as a plug-in.
    c.HasPlugin = o["plugin"].isObject();
    const QJsonObject bodies = o["plugin"].toObject();
    for (auto it = bodies.begin(); it != bodies.end(); ++it)
      c.Bodies[it.key().toInt()] = it.value().toString().toStdString();
    cases.push_back(c);
  }
  // Guards the loops over the cases: an unreadable file gives an empty list, and the tests would
  // then compare nothing.
  EXPECT_EQ(2u, cases.size());
  return cases;
}

// Produces the text of one case. The plug-in is a local object, so it is in place while the text
// is built and gone before the next case.
QString Generate(const GOLDEN_CASE& c) {
  if (!c.HasPlugin) return ProjectFile_GenerateText(nullptr, c.Settings, c.Path);
  BodyPlugin plugin;
  EXPECT_TRUE(plugin.Loaded());
  // Lends the characters of c.Bodies without copying them; the case outlives this call, so the
  // pointers hold.
  for (const auto& [id, body] : c.Bodies) plugin.Params.Bodies[id] = body.c_str();
  return ProjectFile_GenerateText(plugin.Block(), c.Settings, c.Path);
}

TEST_F(ProjectFileTest, NewProjectsEqualTheGoldenFiles) {
  for (const GOLDEN_CASE& c : GoldenCases()) {
    QFile golden(QString(SCRIPT_TEST_DIR) + "/golden/" + c.Golden);
    // The file is opened without text mode, so its line ends are compared as they are stored.
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << c.Golden.toStdString();
    // After a version change, run golden/make_new_project.py again.
    EXPECT_EQ(golden.readAll().toStdString(), Generate(c).toLatin1().toStdString()) << c.Golden.toStdString();
  }
}

// Closes the circle: the generated text must load, and its OnProjectLoad must make the same calls
// as the settings lines it was built from.
TEST_F(ProjectFileTest, NewProjectsLoadBackWithTheirSettings) {
  for (const GOLDEN_CASE& c : GoldenCases()) {
    const QString text = Generate(c);
    ASSERT_EQ(0, Script_Load(text)) << Script_GetLastError().toStdString();
    // Drops the calls of the previous case, so the list below holds only those of this
    // OnProjectLoad.
    g_calls.clear();
    ASSERT_EQ(0, Script_CallEventHandler(SCRIPT_EVENT_ON_PROJECT_LOAD))
        << Script_GetLastError().toStdString();
    // Dialog-generated settings in their order, then the program file.
    std::vector<std::string> expected, fileOpen;
    // Mirrors the generator, which moves the program file behind the other settings. This holds
    // for at most one File.Open in a case; of two, the generator moves only the first, as
    // SettingsSections shows.
    for (const QString& line : c.Settings)
      (line.contains("File.Open") ? fileOpen : expected).push_back(Normalized(line));
    expected.insert(expected.end(), fileOpen.begin(), fileOpen.end());
    EXPECT_EQ(expected, g_calls) << c.Golden.toStdString();
    // Only OnProjectLoad and the handlers the plug-in gave a body are active.
    for (I32 id = 1; id < SCRIPT_EVENT_COUNT; ++id) {
      const auto body = c.Bodies.find(id);
      // An empty body counts as inactive, because the generator then writes the handler commented
      // out.
      const bool active = body != c.Bodies.end() && !body->second.empty();
      EXPECT_EQ(active, Script_IsEventHandlerDefined(id)) << c.Golden.toStdString() << " " << id;
    }
  }
  // The body the plug-in gave AfterTargetHalt runs.
  ASSERT_EQ(0, Script_CallEventHandler(SCRIPT_EVENT_AFTER_TARGET_HALT));
  EXPECT_EQ((std::vector<I64>{14}), TestApi.Events);
}

// The first File.Open goes to the user section and any later one stays among the dialog-generated
// lines. In the third case a.elf moves down while b.elf keeps its place behind A.B.
TEST_F(ProjectFileTest, SettingsSections) {
  const struct {
    QStringList Settings;
    const char* Body;
  } cases[] = {
      {{},
       "  //\n  // Dialog-generated settings\n  //\n"
       "  //\n  // User settings\n  //\n"},
      {{"A.B (1);", "C.D (2);"},
       "  //\n  // Dialog-generated settings\n  //\n  A.B (1);\n  C.D (2);\n"
       "  //\n  // User settings\n  //\n"},
      {{"File.Open (\"a.elf\");", "A.B (1);", "File.Open (\"b.elf\");"},
       "  //\n  // Dialog-generated settings\n  //\n  A.B (1);\n  File.Open (\"b.elf\");\n"
       "  //\n  // User settings\n  //\n  File.Open (\"a.elf\");"},
      // The command name is matched with its case.
      {{"file.open (\"a.elf\");"},
       "  //\n  // Dialog-generated settings\n  //\n  file.open (\"a.elf\");\n"
       "  //\n  // User settings\n  //\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Body, ProjectFile_FormatSettingsSections(c.Settings).toStdString());
  // Without a program file OnProjectLoad ends with an empty line before its "}".
  QString body;
  // The handler text is returned whole, while body receives only what stands between the braces.
  const QString handler =
      ProjectFile_FormatHandler(SCRIPT_EVENT_ON_PROJECT_LOAD, nullptr, {"A.B (1);"}, &body);
  EXPECT_TRUE(handler.endsWith("void OnProjectLoad (void) {\n" + body + "\n}\n"));
  // The body already ends with the line break after "//", and the handler adds another one before
  // "}". That makes the empty line.
  EXPECT_TRUE(handler.endsWith("  //\n\n}\n"));
}

// Tells apart the answers a plug-in can give: an empty body, a text, and a text without
// terminator. The supplied flag is the only difference between an empty body and none.
TEST_F(ProjectFileTest, BodiesFromThePlugin) {
  BodyPlugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  // The example body used when no plug-in answers; it is compared further down with the result for
  // a null block.
  const char* reset = Script_FindEventHandler(SCRIPT_EVENT_TARGET_RESET)->DefaultBody;
  plugin.Params.Bodies[SCRIPT_EVENT_BEFORE_TARGET_RESET] = "";               // supplied, but empty
  plugin.Params.Bodies[SCRIPT_EVENT_TARGET_RESET] = "  Exec.Reset();";       // replaces the example
  plugin.Params.Bodies[SCRIPT_EVENT_AFTER_TARGET_RESET] = "  Test.Num(4);";  // no twin: no _SetupTarget
  plugin.Params.Bodies[SCRIPT_EVENT_TARGET_DOWNLOAD] = "  Test.Num(9);";
  plugin.Params.Unterminated[SCRIPT_EVENT_TARGET_DOWNLOAD] = 1;  // no terminator: not taken
  bool supplied = false;
  EXPECT_EQ("",
            ProjectFile_GetHandlerDefaultBody(SCRIPT_EVENT_BEFORE_TARGET_RESET, plugin.Block(), &supplied));
  EXPECT_TRUE(supplied);
  EXPECT_EQ("  Exec.Reset();",
            ProjectFile_GetHandlerDefaultBody(SCRIPT_EVENT_TARGET_RESET, plugin.Block(), &supplied));
  EXPECT_TRUE(supplied);
  EXPECT_EQ("", ProjectFile_GetHandlerDefaultBody(SCRIPT_EVENT_TARGET_DOWNLOAD, plugin.Block(), &supplied));
  // The flag was true after the call before, so this also proves that a refused body sets it back.
  EXPECT_FALSE(supplied);
  EXPECT_EQ(reset, ProjectFile_GetHandlerDefaultBody(SCRIPT_EVENT_TARGET_RESET, nullptr, &supplied));
  EXPECT_FALSE(supplied);
  // SCRIPT_EVENT_COUNT is one past the last id. It gives an empty body and, below, an empty
  // handler, and a null body pointer is accepted there.
  EXPECT_EQ("", ProjectFile_GetHandlerDefaultBody(SCRIPT_EVENT_COUNT, plugin.Block(), &supplied));
  EXPECT_TRUE(ProjectFile_FormatHandler(SCRIPT_EVENT_COUNT, plugin.Block(), {}, nullptr).isEmpty());

  const QString text = ProjectFile_GenerateText(plugin.Block(), {}, QString());
  // A supplied but empty body looks the same in the file as the refused one of TargetDownload:
  // both handlers are commented out.
  EXPECT_TRUE(text.contains("*/\n//void BeforeTargetReset (void) {\n//}\n"));
  EXPECT_TRUE(text.contains("*/\nvoid TargetReset (void) {\n  Exec.Reset();\n}\n"));
  EXPECT_TRUE(text.contains("*/\nvoid AfterTargetReset (void) {\n  Test.Num(4);\n}\n"));
  EXPECT_TRUE(text.contains("*/\n//void TargetDownload (void) {\n//}\n"));
  EXPECT_FALSE(text.contains("_SetupTarget"));
  EXPECT_TRUE(text.endsWith("//void AfterProjectLoad (void) {\n//}\n"));
}

// The text must load even though OnProjectLoad is its only active handler.
TEST_F(ProjectFileTest, WithoutPluginEveryOptionalHandlerIsCommentedOut) {
  const QString text = ProjectFile_GenerateText(nullptr, {}, QString());
  ASSERT_EQ(0, Script_Load(text));
  EXPECT_TRUE(Script_IsEventHandlerDefined(SCRIPT_EVENT_ON_PROJECT_LOAD));
  for (I32 id = 1; id < SCRIPT_EVENT_COUNT; ++id) {
    EXPECT_FALSE(Script_IsEventHandlerDefined(id)) << id;
    EXPECT_TRUE(text.contains("//void " + Script_GetEventHandlerName(id) + " (void) {\n")) << id;
  }
  EXPECT_FALSE(text.contains("_SetupTarget"));
  // Handlers in id order: AfterProjectLoad last.
  qsizetype at = -1;
  for (I32 id = 0; id < SCRIPT_EVENT_COUNT; ++id) {
    // Finds a handler whether or not it is commented out. The leading "void " keeps TargetReset
    // from being found inside BeforeTargetReset.
    const qsizetype next = text.indexOf("void " + Script_GetEventHandlerName(id) + " (void) {");
    // A missing handler gives -1, which is never greater than the last position, so this fails for
    // it too.
    EXPECT_LT(at, next) << id;
    at = next;
  }
}

TEST_F(ProjectFileTest, HeaderComment) {
  // Seconds are cut, not rounded: 23:59:59.999 on 31 Dec 1999 still shows 23:59. The day has no
  // leading zero, the hour has one.
  const struct {
    QDateTime When;
    QString Path;
    const char* Created;
  } cases[] = {
      {QDateTime(QDate(2021, 3, 5), QTime(9, 7)), "", "5 Mar 2021 09:07"},
      {QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999)), "/p/x.cvproj", "31 Dec 1999 23:59"},
      {QDateTime(QDate(2024, 1, 10), QTime(0, 0)), "C:/%1/%2.cvproj", "10 Jan 2024 00:00"},
  };
  for (const auto& c : cases) {
    g_now = c.When;
    // The text is dropped. Keep this call between setting g_now and asking for the header, so that
    // the header follows a generation made at the new time.
    ProjectFile_GenerateText(nullptr, {}, QString());
    const QString header = ProjectFile_GetHeaderComment(c.Path);
    const QStringList lines = header.split('\n');
    // Five lines of box, an empty one, three fields, the closing mark, and an empty piece behind
    // the last line break. ASSERT, because the checks below index into the list.
    ASSERT_EQ(11, lines.size());
    EXPECT_EQ('/' + QString(69, '*'), lines[0]);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(70, lines[i].size());
      EXPECT_TRUE(lines[i].startsWith('*') && lines[i].endsWith('*'));
    }
    EXPECT_EQ(QString(70, '*'), lines[4]);
    EXPECT_EQ("", lines[5]);
    EXPECT_EQ("File          : " + c.Path, lines[6]);  // a path's own "%1" stays
    EXPECT_EQ(QString("Created       : ") + c.Created, lines[7]);
    // Compared with the running version, so a version change does not touch this test.
    EXPECT_EQ("Corvane Version : " + App_GetVersion(), lines[8]);
    EXPECT_EQ("*/", lines[9]);
    EXPECT_EQ("", lines[10]);
  }
  // Every month by its abbreviation.
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 1; m <= 12; ++m) {
    g_now = QDateTime(QDate(2020, m, 1), QTime(12, 0));
    const QString text = ProjectFile_GenerateText(nullptr, {}, QString());
    EXPECT_TRUE(text.contains(QString("Created       : 1 %1 2020 12:00\n").arg(months[m - 1]))) << m;
  }
}

}  // namespace

// A copy of a project in another folder: each literal as it is written there, the folders of the old
// project at /home/u/work/proj and of the copy in the case's folder; a file that exists is needed only
// where the rule asks for one (a plain relative path), and the temporary folder gives it.
TEST(ProjectFileRebase, PathsNameTheSameFilesFromTheNewFolder) {
  QTemporaryDir tmp;
  ASSERT_TRUE(QDir(tmp.path()).mkpath(QStringLiteral("old/bin")));
  // Opening for writing creates an empty file, and the temporary object closes it at the end of
  // the statement. Only its existence matters.
  QFile(tmp.filePath(QStringLiteral("old/bin/app.elf"))).open(QIODevice::WriteOnly);
  const QString old = tmp.filePath(QStringLiteral("old"));
  // In the first row the literal names /home/u/work/fw/bin/demo.elf, which is two levels up from
  // /home/u/work/a/b, hence "../../fw/bin". The bin/missing.elf row stays as written because no
  // such file exists in the old folder, and "./x.elf" is not even tidied when both folders are the
  // same.
  const struct {
    const char* What;
    QString OldDir, NewDir, Text, Expected;
  } cases[] = {
      {"up two levels, relative", "/home/u/work/proj", "/home/u/work/a/b",
       R"x(  File.Open ("$(ProjectDir)/../fw/bin/demo.elf");)x",
       R"x(  File.Open ("$(ProjectDir)/../../fw/bin/demo.elf");)x"},
      {"the macro in any case, inside the project", "/home/u/work/proj", "/home/u/work/proj/sub",
       R"x(Project.AddSvdFile ("$(projectdir)/regs/x.svd");)x",
       R"x(Project.AddSvdFile ("$(ProjectDir)/../regs/x.svd");)x"},
      {"the folder itself", "/home/u/work/proj", "/home/u/other",
       R"x(Project.AddRootPath ("$(ProjectDir)");)x",
       R"x(Project.AddRootPath ("$(ProjectDir)/../work/proj");)x"},
      {"only the root in common: absolute", "/home/u/work/proj", "/tmp/x",
       R"x(File.Open ("$(ProjectDir)/../fw/demo.elf");)x", R"x(File.Open ("/home/u/work/fw/demo.elf");)x"},
      {"a path substitute: the program's path stays, the project's is rebased", "/home/u/work/proj",
       "/home/u/work/a", R"x(Project.AddPathSubstitute ("/build/src", "$(ProjectDir)/src");)x",
       R"x(Project.AddPathSubstitute ("/build/src", "$(ProjectDir)/../proj/src");)x"},
      {"absolute paths, other macros and texts stay", "/home/u/work/proj", "/home/u/work/a",
       R"x(File.Open ("/opt/x.elf"); Project.AddSvdFile ("$(InstallDir)/y.svd"); Util.Log ("bin/app.elf");)x",
       R"x(File.Open ("/opt/x.elf"); Project.AddSvdFile ("$(InstallDir)/y.svd"); Util.Log ("bin/app.elf");)x"},
      {"single quotes, and a quote in a folder's name escaped", "/home/u/it's/proj", "/tmp/x",
       R"x(Project.AddSvdFile ('$(ProjectDir)/../r.svd'); File.Open ("$(ProjectDir)/a.elf");)x",
       R"x(Project.AddSvdFile ('/home/u/it\'s/r.svd'); File.Open ("/home/u/it's/proj/a.elf");)x"},
      {"comments stay", "/home/u/work/proj", "/home/u/work/a",
       "// File.Open (\"$(ProjectDir)/x.elf\");\n/* \"$(ProjectDir)/y\" */",
       "// File.Open (\"$(ProjectDir)/x.elf\");\n/* \"$(ProjectDir)/y\" */"},
      {"a plain relative path that exists beside the old project", old,
       tmp.filePath(QStringLiteral("new/here")),
       R"x(File.Open ("bin/app.elf"); File.Open ("bin/missing.elf");)x",
       R"x(File.Open ("$(ProjectDir)/../../old/bin/app.elf"); File.Open ("bin/missing.elf");)x"},
      {"the same folder: unchanged", "/home/u/work/proj", "/home/u/work/proj/",
       R"x(File.Open ("$(ProjectDir)/./x.elf");)x", R"x(File.Open ("$(ProjectDir)/./x.elf");)x"},
      {"an unterminated literal", "/home/u/work/proj", "/home/u/work/a", "File.Open (\"$(ProjectDir)/x",
       "File.Open (\"$(ProjectDir)/x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProjectFile_RebasePaths(c.Text, c.OldDir, c.NewDir).toStdString(), c.Expected.toStdString())
        << c.What;
}

// A project saved under another name: its header's "File" line names the new file, in the form it had; a
// text without that header, or with the words only below it, stays as it is.
TEST(ProjectFileHeader, RenameNamesTheNewFile) {
  // The placeholder takes the name before and after, so input and expected text differ in nothing
  // but the "File" line.
  const QString header =
      QStringLiteral("/*****\n\nFile          : %1\nCreated       : 1 Jan 2024 10:00\n*/\n");
  const QString body = QStringLiteral("void OnProjectLoad (void) {\n}\n");
  // A bare file name stays bare and a full path becomes the full new path. The other rows must
  // come back unchanged, including a comment that never ends.
  const struct {
    QString Text;
    QString Expected;
  } cases[] = {
      {header.arg(QStringLiteral("demo.cvproj")) + body, header.arg(QStringLiteral("copy.cvproj")) + body},
      {header.arg(QStringLiteral("/old/demo.cvproj")) + body,
       header.arg(QStringLiteral("/new/place/copy.cvproj")) + body},
      {body, body},
      {body + QStringLiteral("/*\nFile          : demo.cvproj\n*/\n"),
       body + QStringLiteral("/*\nFile          : demo.cvproj\n*/\n")},
      {QStringLiteral("/* File          : unterminated"), QStringLiteral("/* File          : unterminated")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProjectFile_RenameInHeader(c.Text, QStringLiteral("/new/place/copy.cvproj")).toStdString(),
              c.Expected.toStdString());
}
