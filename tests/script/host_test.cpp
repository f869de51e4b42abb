// The script host: the names every script knows, loading project files from disk and reloading them,
// refusals inside host calls, the running-function marker, call arguments and results, and saving.
#include <QDir>
#include <QTemporaryDir>
#include <cstring>

#include "foundation/app.h"
#include "foundation/clock.h"
#include "script/project_file.h"
#include "script/script_events.h"
#include "script_fixture.h"

namespace {

I64 ValueOf(const char* name) {
  const SCRIPT_IDENT* rec = Interp_Lookup(Script_Context, name, U32(strlen(name)));
  EXPECT_NE(nullptr, rec) << name;
  if (!rec) return -12345;
  EXPECT_EQ(U32(IK_CONSTANT), rec->Kind) << name;
  return rec->Value;
}

TEST_F(ScriptTest, EveryBuiltInNameSurvivesLaterConversions) {
  ASSERT_EQ(0, Load("int f() { return (FONT_ROLE_10 + COLOR_ROLE_40) + SV_NAME_121; }"));
  // The names pass through the 16-slot ring of temporary texts; each must still read as it was written
  // after the hundreds of conversions that followed it.
  const struct {
    const char* Format;
    int Count;
  } groups[] = {{"SV_NAME_%d", 122}, {"COLOR_ROLE_%d", 41}, {"FONT_ROLE_%d", 11}};
  for (const auto& g : groups) {
    for (int id = 0; id < g.Count; ++id) {
      char name[32];
      snprintf(name, sizeof(name), g.Format, id);
      EXPECT_EQ(id, ValueOf(name));
    }
  }
  I64 result = 0;
  ASSERT_EQ(0, Call("f", {}, &result));
  EXPECT_EQ(171, result);
  // A legacy name follows its constant directly.
  EXPECT_EQ(1, ValueOf("RM_BREAK_AT_MAIN"));
  const SCRIPT_IDENT* current = Interp_Lookup(Script_Context, "RM_BREAK_AT_SYMBOL", 18);
  ASSERT_NE(nullptr, current);
  ASSERT_NE(nullptr, current->Next);
  EXPECT_STREQ("RM_BREAK_AT_MAIN", current->Next->Name);
}

QString ShadowedSysVarName(I32 id) {
  return id == 3 ? QString("RM_RESET_AND_RUN") : QString("SV_%1").arg(id);
}

TEST_F(ScriptTest, ConstantsShadowLaterNamesOfTheSameText) {
  SCRIPT_HOST_HOOKS hooks = TestHostHooks;
  hooks.GetSysVarName = ShadowedSysVarName;
  Script_SetHostHooks(&hooks);
  EXPECT_EQ(2, Run("int f() { return RM_RESET_AND_RUN; }"));
  EXPECT_EQ(4, Run("int f() { return SV_4; }"));
}

struct PROJECT_CASE {
  const char* Name;
  const char* Text;  // null: no such file
  I32 Status;
  const char* Error;
  bool Loaded;
};

const PROJECT_CASE ProjectCases[] = {
    {"good", "int n;\nvoid OnProjectLoad (void) {\n  n = 1;\n}\n", 0, "", true},
    {"no handler", "void AfterProjectLoad (void) { }\n", -1, "Required user function missing: OnProjectLoad",
     true},
    {"variable of the name", "int OnProjectLoad;\n", -1, "Required user function missing: OnProjectLoad",
     true},
    {"syntax error", "void OnProjectLoad (void) {\n}\n\nint x y;\nvoid AfterProjectLoad (void) { }\n", -1,
     "Expected a ';' at line 4, column 7", false},
    {"open comment", "void OnProjectLoad (void) { }\n/* settings\n", -1,
     "C-comment has not been closed properly at line 2, column 1", false},
    {"empty", "", -1, "empty file", false},
    {"missing", nullptr, -1, "File not found", false},
};

TEST_F(ScriptTest, LoadingProjectFiles) {
  QTemporaryDir dir;
  for (const PROJECT_CASE& c : ProjectCases) {
    // Each case starts from a loaded script, so that a failed load visibly loads nothing.
    ASSERT_EQ(0, Load("void OnProjectLoad (void) { }\nvoid TargetReset (void) { }"));
    const QString path = dir.filePath(QString(c.Name) + ".cvproj");
    if (c.Text) {
      ASSERT_TRUE(WriteFile(path, c.Text));
    }
    EXPECT_EQ(c.Status, Script_LoadProjectFile(path)) << c.Name;
    EXPECT_EQ(c.Error, Script_GetLastError().toStdString()) << c.Name;
    EXPECT_EQ(c.Status != 0, Script_IsFailed()) << c.Name;
    EXPECT_EQ(c.Status == 0, Script_IsEventHandlerDefined(SCRIPT_EVENT_ON_PROJECT_LOAD)) << c.Name;
    EXPECT_FALSE(Script_IsEventHandlerDefined(SCRIPT_EVENT_TARGET_RESET)) << c.Name;
    if (c.Text) {
      EXPECT_EQ(c.Loaded, Script_Context != nullptr) << c.Name;
    }
    EXPECT_EQ(path, Script_GetScriptPath());
  }
}

TEST_F(ScriptTest, ReloadFollowsTheFileOnDisk) {
  QTemporaryDir dir;
  const QString path = dir.filePath("p.cvproj");
  ASSERT_TRUE(WriteFile(path, "void OnProjectLoad (void) { }\nint f() { return 1; }\n"));
  ASSERT_EQ(0, Script_LoadProjectFile(path));
  EXPECT_FALSE(Script_HasFileChanged());
  EXPECT_EQ(0, Script_ReloadIfChanged());

  // Saved by an editor with CR LF line ends: the same text, nothing to do.
  ASSERT_TRUE(WriteFile(path, "void OnProjectLoad (void) { }\r\nint f() { return 1; }\r\n"));
  EXPECT_FALSE(Script_HasFileChanged());

  ASSERT_TRUE(WriteFile(path, "void OnProjectLoad (void) { }\nint f() { return 2; }\n"));
  EXPECT_TRUE(Script_HasFileChanged());
  EXPECT_EQ(1, Script_ReloadIfChanged());
  I64 result = 0;
  EXPECT_EQ(0, Script_CallFunction("f", 1000, {}, &result));
  EXPECT_EQ(2, result);

  // A broken text fails the reload and is then left alone until it changes again.
  ASSERT_TRUE(WriteFile(path, "void OnProjectLoad (void) { }\nint x y;\n"));
  EXPECT_EQ(1, Script_ReloadIfChanged());
  EXPECT_TRUE(Script_IsFailed());
  EXPECT_EQ(Script_Context, nullptr);
  EXPECT_EQ("Expected a ';' at line 2, column 7", Script_GetLastError().toStdString());
  EXPECT_FALSE(Script_HasFileChanged());
  EXPECT_EQ(0, Script_ReloadIfChanged());

  // Without OnProjectLoad the reload loads, but the script is failed.
  ASSERT_TRUE(WriteFile(path, "int f() { return 4; }\n"));
  EXPECT_EQ(1, Script_ReloadIfChanged());
  EXPECT_NE(Script_Context, nullptr);
  EXPECT_TRUE(Script_IsFailed());
  EXPECT_EQ("Required user function missing: OnProjectLoad", Script_GetLastError().toStdString());
}

TEST_F(ScriptTest, LoadsStartedInsideAHostCallAreRefusedAtOnce) {
  QTemporaryDir dir;
  const QString path = dir.filePath("p.cvproj");
  const std::string text =
      "void OnProjectLoad (void) { }\n"
      "int f() {\n"
      "  Test.Reload();\n"
      "  Test.LoadProject(\"" +
      dir.filePath("other.cvproj").toStdString() +
      "\");\n"
      "  Test.ReloadIfChanged();\n"
      "  Test.Num(1);\n"
      "  return 5;\n"
      "}\n";
  ASSERT_TRUE(WriteFile(path, text));
  ASSERT_TRUE(WriteFile(dir.filePath("other.cvproj"), "void OnProjectLoad (void) { }\n"));
  ASSERT_EQ(0, Script_LoadProjectFile(path));
  ASSERT_TRUE(WriteFile(path, text + "int g() { return 6; }\n"));
  SCRIPT_CONTEXT* ctx = Script_Context;

  I64 result = 0;
  EXPECT_EQ(0, Script_CallFunction("f", 1000, {}, &result));
  EXPECT_EQ(5, result);  // f ran to its end
  EXPECT_EQ((std::vector<I32>{-1}), TestApi.NestResults);
  EXPECT_EQ((std::vector<I32>{-1, 1}), TestApi.Results);
  EXPECT_EQ((std::vector<I64>{1}), TestApi.Numbers);
  const std::string warning = "Project script cannot be reloaded while script function is being executed.";
  EXPECT_EQ((std::vector<std::string>{warning, warning}), TestApi.Console);
  // Nothing changed: the same script, usable, its path and the pending change kept.
  EXPECT_EQ(ctx, Script_Context);
  EXPECT_FALSE(Script_IsFailed());
  EXPECT_FALSE(Script_IsClosing());
  EXPECT_EQ(path, Script_GetScriptPath());
  EXPECT_TRUE(Script_HasFileChanged());
  EXPECT_EQ(0, Script_GetCallDepth());
  EXPECT_EQ(-1, Script_GetRunningFunction());

  EXPECT_EQ(1, Script_ReloadIfChanged());
  EXPECT_EQ(0, Script_CallFunction("g", 1000, {}, &result));
  EXPECT_EQ(6, result);
}

TEST_F(ScriptTest, NestedCallGivesTheOuterMarkerBack) {
  ASSERT_EQ(0, Load("void OnProjectLoad (void) { Test.Marker(); Test.Nest(\"inner\"); Test.Marker(); }\n"
                    "void inner (void) { Test.Marker(); }"));
  EXPECT_EQ(-1, Script_GetRunningFunction());
  EXPECT_EQ(0, Script_CallEventHandler(SCRIPT_EVENT_ON_PROJECT_LOAD));
  // Still 0 after the nested call: the main window reads 0 as "OnProjectLoad is running".
  EXPECT_EQ((std::vector<I32>{0, 1000, 0}), TestApi.Markers);
  EXPECT_EQ(-1, Script_GetRunningFunction());
  EXPECT_EQ(0, Script_GetCallDepth());
}

TEST_F(ScriptTest, HostCallArgumentsBecomeIntegersOrStrings) {
  ASSERT_EQ(0, Load("__int64 n(__int64 a) { Test.Num(a); return a; }\n"
                    "int s(char* t) { Test.Str(t); return 0; }\n"
                    "int two(__int64 a, char* t) { Test.Num(a); Test.Str(t); return 9; }"));
  I64 result = 0;
  const struct {
    QVariant Arg;
    I64 Number;
  } numbers[] = {{QVariant(12), 12}, {QVariant("12"), 12}, {QVariant(""), 0}, {QVariant(qlonglong(-5)), -5}};
  for (const auto& c : numbers) {
    TestApi = TEST_API_LOG();
    EXPECT_EQ(0, Script_CallFunction("n", 1000, {c.Arg}, &result)) << c.Arg.toString().toStdString();
    EXPECT_EQ(c.Number, result);
    EXPECT_EQ((std::vector<I64>{c.Number}), TestApi.Numbers);
  }
  TestApi = TEST_API_LOG();
  EXPECT_EQ(0, Script_CallFunction("s", 1000, {QString::fromUtf8("Grüße ✓ 漢字")}, nullptr));
  EXPECT_EQ(0, Script_CallFunction("s", 1000, {QString("abc")}, nullptr));
  EXPECT_EQ((std::vector<std::string>{"Grüße ✓ 漢字", "abc"}), TestApi.Texts);
  EXPECT_EQ(0, Script_CallFunction("two", 1000, {QString("0x10"), QString("x y")}, &result));
  EXPECT_EQ(9, result);
  EXPECT_EQ("x y", TestApi.Texts.back());
}

TEST_F(ScriptTest, HostCallResultIsTheReturnValueWithOrWithoutArguments) {
  ASSERT_EQ(0, Load("int five() { return 5; }\nint echo(int a) { return a; }\nvoid none() { }"));
  I64 result = 99;
  EXPECT_EQ(0, Script_CallFunction("five", 1000, {}, &result));
  EXPECT_EQ(5, result);
  EXPECT_EQ(0, Script_CallFunction("echo", 1000, {7}, &result));
  EXPECT_EQ(7, result);
  // A function that ends without return gives the interpreter's "no value", however it was called.
  I64 withArgs = 0;
  EXPECT_EQ(0, Script_CallFunction("none", 1000, {}, &result));
  EXPECT_EQ(0, Script_CallFunction("none", 1000, {1}, &withArgs));
  EXPECT_EQ(withArgs, result);
  // A failed call leaves 0.
  EXPECT_EQ(SCRIPT_CALL_NO_FUNCTION, Script_CallFunction("missing", 1000, {}, &result));
  EXPECT_EQ(0, result);
}

TEST_F(ScriptTest, OnlyScriptFunctionsCanBeCalled) {
  ASSERT_EQ(0, Load("int var;\n__constant int K = 1;\nint f() { return 0; }"));
  ASSERT_EQ(0, Script_CallFunction("f", 1000, {}, nullptr));
  Script_CallFunction("", 1000, {}, nullptr);
  const std::string error = Script_GetLastError().toStdString();
  EXPECT_EQ("empty function name", error);
  for (const char* name : {"var", "K", "TEST_CONST", "Test.Num", "int", "missing"}) {
    EXPECT_EQ(SCRIPT_CALL_NO_FUNCTION, Script_CallFunction(name, 1000, {}, nullptr)) << name;
    EXPECT_EQ(SCRIPT_CALL_NO_FUNCTION, Script_CallFunction(name, 1000, {1}, nullptr)) << name;
    EXPECT_EQ(error, Script_GetLastError().toStdString()) << name;
  }
  EXPECT_FALSE(Script_IsFailed());
}

TEST_F(ScriptTest, RefusalsOfHostCalls) {
  Load("");
  EXPECT_EQ(SCRIPT_CALL_FAILED, Script_CallFunction("f", 1000, {}, nullptr));
  EXPECT_EQ("script interpreter not allocated", Script_GetLastError().toStdString());
  EXPECT_FALSE(Script_IsEventHandlerDefined(SCRIPT_EVENT_ON_PROJECT_LOAD));

  ASSERT_EQ(0, Load("void OnProjectLoad (void) { }\nint f() { return 0; }"));
  EXPECT_TRUE(Script_IsEventHandlerDefined(SCRIPT_EVENT_ON_PROJECT_LOAD));
  Script_RequestStop();
  EXPECT_FALSE(Script_IsEventHandlerDefined(SCRIPT_EVENT_ON_PROJECT_LOAD));
  EXPECT_EQ(SCRIPT_CALL_SCRIPT_CLOSING, Script_CallFunction("f", 1000, {}, nullptr));
  EXPECT_EQ("script is closing", Script_GetLastError().toStdString());

  ASSERT_EQ(0, Load("void OnProjectLoad (void) { }\nint f() { return 0; }"));
  Script_ReportMissingOnProjectLoad();
  EXPECT_FALSE(Script_IsEventHandlerDefined(SCRIPT_EVENT_ON_PROJECT_LOAD));
  EXPECT_EQ(SCRIPT_CALL_SCRIPT_FAILED, Script_CallFunction("f", 1000, {}, nullptr));
  // The refusal keeps the error that failed the script.
  EXPECT_EQ("Required user function missing: OnProjectLoad", Script_GetLastError().toStdString());

  ASSERT_EQ(0, Load("void OnProjectLoad (void) { }"));
  for (I32 id : {20, -1, 1000}) {
    EXPECT_EQ(SCRIPT_CALL_NO_FUNCTION, Script_CallEventHandler(id));
    EXPECT_EQ("invalid function ID: " + std::to_string(id), Script_GetLastError().toStdString());
    EXPECT_FALSE(Script_IsEventHandlerDefined(id));
  }
  // An undefined handler: nothing runs and no error is recorded.
  EXPECT_EQ(SCRIPT_CALL_NO_FUNCTION, Script_CallEventHandler(SCRIPT_EVENT_AFTER_TARGET_HALT));
  EXPECT_EQ("invalid function ID: 1000", Script_GetLastError().toStdString());
  EXPECT_FALSE(Script_IsFailed());
}

// A clock that moves 50 ms on at every reading, and what the host told of a long call.
U64 g_fakeMs = 0;
U64 FakeClock() { return g_fakeMs += 50; }
struct RUNNING_LOG {
  std::vector<U64> Times;
  QString Function;
  int Ended = 0;
  size_t StopAt = 0;  // the report at which the host asks to stop; 0 never
} g_running;

// A loop that runs long is reported to the host while it runs, with the time since the call began and the
// call's function; at the host's request it stops, the call fails, its error names the loop's line, and
// the script is failed until the next load. A short call reports nothing.
TEST_F(ScriptTest, LongLoopIsReportedAndStopsWhenTheHostAsks) {
  Clock_SetSource(&FakeClock);
  SCRIPT_HOST_HOOKS hooks = TestHostHooks;
  hooks.Running = [](U64 ms, const QString& function) {
    g_running.Times.push_back(ms);
    g_running.Function = function;
    if (g_running.Times.size() == g_running.StopAt) Script_StopRunning();
  };
  hooks.Ended = [] { ++g_running.Ended; };
  Script_SetHostHooks(&hooks);
  const std::string text =
      "int n;\nint f() {\n  while (1) {\n    n = n + 1;\n  }\n  return 0;\n}\n"
      "int g() {\n  do {\n    n = n + 1;\n  } while (n < 10);\n  return n;\n}\n";
  for (const char* loop : {"f", "g"}) {
    SCOPED_TRACE(loop);
    ASSERT_EQ(0, Load(text));
    g_running = RUNNING_LOG{};
    g_running.StopAt = 3;
    if (std::string(loop) == "g") {
      // Ten turns are over before a report is due.
      I64 result = 0;
      EXPECT_EQ(SCRIPT_CALL_OK, Script_CallFunction(loop, 1000, {}, &result));
      EXPECT_EQ(10, result);
      EXPECT_TRUE(g_running.Times.empty());
      EXPECT_EQ(0, g_running.Ended);
      continue;
    }
    EXPECT_EQ(SCRIPT_CALL_FAILED, Script_CallFunction(loop, 1000, {}, nullptr));
    ASSERT_EQ(3u, g_running.Times.size());
    EXPECT_LT(g_running.Times[0], g_running.Times[1]);
    EXPECT_LT(g_running.Times[1], g_running.Times[2]);
    EXPECT_EQ(QStringLiteral("f"), g_running.Function);
    EXPECT_EQ(1, g_running.Ended);
    EXPECT_EQ("stopped by the user at line 3", Script_GetLastError().toStdString());
    EXPECT_TRUE(Script_IsFailed());
    EXPECT_EQ(SCRIPT_CALL_SCRIPT_FAILED, Script_CallFunction("g", 1000, {}, nullptr));
  }
  // Without a call running there is nothing to stop.
  ASSERT_EQ(0, Load(text));
  Script_StopRunning();
  EXPECT_EQ(SCRIPT_CALL_OK, Script_CallFunction("g", 1000, {}, nullptr));
  Clock_SetSource(nullptr);
}

TEST_F(ScriptTest, SavingProjectFiles) {
  QTemporaryDir dir;
  const QString path = dir.filePath("new.cvproj");
  const QString text = ProjectFile_GenerateText(nullptr, {"Project.SetDevice (\"X\");"}, QString());
  ASSERT_EQ(0, Script_Load(text));
  Script_SetScriptPath(path);
  ASSERT_EQ(0, Script_SaveProjectFile(path, text));
  // The first save writes the file name into the header of the generated text, with CR LF line ends.
  QString expected = text;
  expected.replace(ProjectFile_GetHeaderComment(QString()), ProjectFile_GetHeaderComment(path));
  EXPECT_NE(expected, text);
  EXPECT_TRUE(expected.contains("File          : " + path + "\n"));
  expected.replace("\n", "\r\n");
  EXPECT_EQ(expected.toStdString(), ReadFile(path));
  EXPECT_FALSE(Script_HasFileChanged());

  // An empty text writes the loaded text.
  const QString other = dir.filePath("copy.cvproj");
  ASSERT_EQ(0, Script_SaveProjectFile(other, QString()));
  EXPECT_EQ(QString(text).replace("\n", "\r\n").toStdString(), ReadFile(other));

  // Nothing to write: no file is emptied, and nothing counts as saved.
  Script_Load("");
  EXPECT_EQ(-1, Script_SaveProjectFile(other, QString()));
  EXPECT_EQ(QString(text).replace("\n", "\r\n").toStdString(), ReadFile(other));
  EXPECT_EQ(-1, Script_SaveProjectFile(QString(), text));
  EXPECT_EQ(-1, Script_SaveProjectFile(dir.filePath("new.cvproj/inside.cvproj"), text));
}

TEST_F(ScriptTest, ScriptFolderBecomesTheCurrentDirectory) {
  const QString before = QDir::currentPath();
  const QString startup = App_StartupFolder;
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("proj"));
  App_StartupFolder = before;
  Script_SetScriptPath(dir.filePath("proj/a.cvproj"));
  EXPECT_EQ(QDir(dir.filePath("proj")).canonicalPath(), QDir::current().canonicalPath());
  EXPECT_EQ(dir.filePath("proj"), Script_GetScriptFolder());
  Script_SetScriptPath(dir.filePath("gone/a.cvproj"));  // a folder that does not exist
  EXPECT_EQ(QDir(before).canonicalPath(), QDir::current().canonicalPath());
  Script_SetScriptPath(dir.filePath("proj/a.cvproj"));
  Script_SetScriptPath(QString());
  EXPECT_EQ(QDir(before).canonicalPath(), QDir::current().canonicalPath());
  EXPECT_TRUE(Script_GetScriptFolder().isEmpty());
  App_StartupFolder = startup;
  QDir::setCurrent(before);
}

}  // namespace
