// Project event handlers raised at their points of a debug session. A small fake session stands in for the
// main window, the snapshots and the log: it raises each event where the session does and performs the
// default actions that the replacing handlers take over.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/text_utils.h"
#include "script/script_events.h"
#include "script_fixture.h"

namespace {

QString ProjectPath(const char* name) { return QString(SCRIPT_TEST_DIR) + "/projects/" + name; }

// Where a handler replaces a default action the session runs it when the script defines it, as the main
// window does; false means the default action is performed.
bool RunInstead(I32 id) {
  if (!Script_IsEventHandlerDefined(id)) return false;
  Script_RunEventHandler(id);
  return true;
}

class FakeSession {
 public:
  std::vector<std::string> Defaults;  // default actions performed

  bool OpenProject(const QString& path) {
    if (Script_LoadProjectFile(path) != 0) return false;
    Script_RunEventHandler(SCRIPT_EVENT_ON_PROJECT_LOAD);
    Script_RunEventHandler(SCRIPT_EVENT_AFTER_PROJECT_LOAD);
    return true;
  }
  void Start() {
    if (RunInstead(SCRIPT_EVENT_DEBUG_START)) return;
    Connect();
    Download();
    Reset();
  }
  void Connect() {
    Script_RunEventHandler(SCRIPT_EVENT_BEFORE_TARGET_CONNECT);
    Replaceable(SCRIPT_EVENT_TARGET_CONNECT, "connect");
    Script_RunEventHandler(SCRIPT_EVENT_AFTER_TARGET_CONNECT);
  }
  void Download() {
    Script_RunEventHandler(SCRIPT_EVENT_BEFORE_TARGET_DOWNLOAD);
    Replaceable(SCRIPT_EVENT_TARGET_DOWNLOAD, "download");
    Script_RunEventHandler(SCRIPT_EVENT_AFTER_TARGET_DOWNLOAD);
  }
  void Reset() {
    Script_RunEventHandler(SCRIPT_EVENT_BEFORE_TARGET_RESET);
    Replaceable(SCRIPT_EVENT_TARGET_RESET, "reset");
    Script_RunEventHandler(SCRIPT_EVENT_AFTER_TARGET_RESET);
  }
  // Raised directly through the host, and only when defined, as the session and the snapshots do.
  void Direct(I32 id) {
    if (Script_IsEventHandlerDefined(id)) {
      Script_CallEventHandler(id);
      if (Script_IsFailed()) Script_ReportError();
    }
  }
  void StartupComplete() { Direct(SCRIPT_EVENT_ON_STARTUP_COMPLETE); }
  void Halt() { Script_RunEventHandler(SCRIPT_EVENT_AFTER_TARGET_HALT); }
  void Resume() {
    Script_RunEventHandler(SCRIPT_EVENT_BEFORE_TARGET_RESUME);
    Defaults.push_back("resume");
  }
  void SaveSnapshot() { Direct(SCRIPT_EVENT_ON_SNAPSHOT_SAVE); }
  void LoadSnapshot() { Direct(SCRIPT_EVENT_ON_SNAPSHOT_LOAD); }
  void Disconnect() {
    Script_RunEventHandler(SCRIPT_EVENT_BEFORE_TARGET_DISCONNECT);
    Defaults.push_back("disconnect");
    Script_RunEventHandler(SCRIPT_EVENT_AFTER_TARGET_DISCONNECT);
  }

 private:
  void Replaceable(I32 id, const char* action) {
    if (!RunInstead(id)) Defaults.push_back(action);
  }
};

using Events = std::vector<I64>;
using Actions = std::vector<std::string>;

// Runs one session step and returns the events it raised. Each handler must have run with its event id as
// the running-function marker, OnError (called by name) with the hash of its name.
template <typename F>
Events Step(F f) {
  TestApi.Events.clear();
  TestApi.Markers.clear();
  f();
  EXPECT_EQ(TestApi.Events.size(), TestApi.Markers.size());
  for (size_t i = 0; i < TestApi.Events.size() && i < TestApi.Markers.size(); ++i) {
    const I64 id = TestApi.Events[i];
    EXPECT_EQ(id == SCRIPT_EVENT_ON_ERROR ? I32(Util_HashString("OnError")) : I32(id), TestApi.Markers[i]);
  }
  return TestApi.Events;
}

TEST_F(ScriptTest, EveryHandlerRunsAtItsPoint) {
  FakeSession s;
  EXPECT_EQ((Events{0, 19}), Step([&] { ASSERT_TRUE(s.OpenProject(ProjectPath("all_handlers.cvproj"))); }));
  for (I32 id = 0; id < SCRIPT_EVENT_COUNT; ++id) EXPECT_TRUE(Script_IsEventHandlerDefined(id)) << id;
  EXPECT_EQ((Events{5}), Step([&] { s.Start(); }));  // DebugStart replaces connect, download and reset
  EXPECT_EQ((Events{7, 6, 8}), Step([&] { s.Connect(); }));
  EXPECT_EQ((Events{10, 9, 11}), Step([&] { s.Download(); }));
  EXPECT_EQ((Events{3, 2, 4}), Step([&] { s.Reset(); }));
  EXPECT_EQ((Events{1}), Step([&] { s.StartupComplete(); }));
  EXPECT_EQ((Events{14}), Step([&] { s.Halt(); }));
  EXPECT_EQ((Events{15}), Step([&] { s.Resume(); }));
  EXPECT_EQ((Events{17}), Step([&] { s.SaveSnapshot(); }));
  EXPECT_EQ((Events{16}), Step([&] { s.LoadSnapshot(); }));
  EXPECT_EQ((Events{18}), Step([&] { Log_Error("flash loader failed  "); }));
  EXPECT_EQ((std::vector<std::string>{"Flash loader failed"}), TestApi.Texts);  // as the log wrote it
  EXPECT_EQ((Events{12, 13}), Step([&] { s.Disconnect(); }));
  // The replacing handlers took over; only the actions without a handler of their own remain.
  EXPECT_EQ((Actions{"resume", "disconnect"}), s.Defaults);
  EXPECT_TRUE(TestApi.Reports.empty());
  EXPECT_EQ(0, Script_GetCallDepth());
}

TEST_F(ScriptTest, MissingOptionalHandlersAreSkipped) {
  FakeSession s;
  EXPECT_EQ((Events{0}), Step([&] { ASSERT_TRUE(s.OpenProject(ProjectPath("load_only.cvproj"))); }));
  EXPECT_EQ((Events{}), Step([&] {
              s.Start();
              s.StartupComplete();
              s.Halt();
              s.Resume();
              s.SaveSnapshot();
              s.LoadSnapshot();
              Log_Error("some error");
              s.Disconnect();
            }));
  EXPECT_EQ((Actions{"connect", "download", "reset", "resume", "disconnect"}), s.Defaults);
  EXPECT_FALSE(Script_IsFailed());
  EXPECT_TRUE(TestApi.Reports.empty());
}

TEST_F(ScriptTest, ProjectFilesThatCannotOpen) {
  FakeSession s;
  // A missing OnProjectLoad: loaded, but failed, so nothing runs.
  ASSERT_TRUE(
      WriteFile(QDir::temp().filePath("corvane_no_load.cvproj"), "void AfterProjectLoad (void) { }\n"));
  EXPECT_EQ((Events{}),
            Step([&] { EXPECT_FALSE(s.OpenProject(QDir::temp().filePath("corvane_no_load.cvproj"))); }));
  QFile::remove(QDir::temp().filePath("corvane_no_load.cvproj"));
  EXPECT_EQ("Required user function missing: OnProjectLoad", Script_GetLastError().toStdString());
  EXPECT_NE(Script_Context, nullptr);
  EXPECT_FALSE(Script_IsEventHandlerDefined(SCRIPT_EVENT_AFTER_PROJECT_LOAD));

  // A syntax error on line 9: reported there, and nothing of the file is loaded.
  ASSERT_TRUE(s.OpenProject(ProjectPath("all_handlers.cvproj")));
  EXPECT_EQ((Events{}), Step([&] { EXPECT_FALSE(s.OpenProject(ProjectPath("syntax_error.cvproj"))); }));
  EXPECT_EQ("expected an identifier at line 9, column 5", Script_GetLastError().toStdString());
  EXPECT_EQ(Script_Context, nullptr);
  for (I32 id = 0; id < SCRIPT_EVENT_COUNT; ++id) EXPECT_FALSE(Script_IsEventHandlerDefined(id)) << id;
  EXPECT_EQ((Events{}), Step([&] { s.Reset(); }));
  EXPECT_EQ((Actions{"reset"}), s.Defaults);
}

TEST_F(ScriptTest, HandlerThatRaisesAnError) {
  QTemporaryDir dir;
  const QString path = dir.filePath("p.cvproj");
  ASSERT_TRUE(WriteFile(path,
                        "void OnProjectLoad (void) { }\n"
                        "void TargetReset (void) { Test.Event(2); }\n"
                        "void AfterTargetHalt (void) {\n"
                        "  Test.Event(14);\n"
                        "  Target.Halted = 1;\n"
                        "  Test.Event(140);\n"
                        "}\n"));
  FakeSession s;
  ASSERT_TRUE(s.OpenProject(path));
  EXPECT_EQ((Events{14}),
            Step([&] { EXPECT_EQ(-1, Script_RunEventHandler(SCRIPT_EVENT_AFTER_TARGET_HALT)); }));
  const std::string error = "unknown identifier \"Target.Halted\" at line 5, column 3";
  EXPECT_EQ(error, Script_GetLastError().toStdString());
  // The project was asked to report it when it was raised, and again by the handler's runner: the project
  // shows it once.
  EXPECT_EQ((std::vector<std::string>{error, error}), TestApi.Reports);
  EXPECT_EQ(0, Script_GetCallDepth());
  EXPECT_EQ(-1, Script_GetRunningFunction());
  // Failed until the next load: no handler counts as defined, so the default reset runs.
  EXPECT_EQ((Events{}), Step([&] { s.Reset(); }));
  EXPECT_EQ((Actions{"reset"}), s.Defaults);
  EXPECT_EQ(SCRIPT_CALL_SCRIPT_FAILED, Script_CallEventHandler(SCRIPT_EVENT_TARGET_RESET));
  // Loading again makes the host usable.
  ASSERT_TRUE(s.OpenProject(path));
  EXPECT_EQ((Events{2}), Step([&] { s.Reset(); }));
  EXPECT_EQ((Actions{"reset"}), s.Defaults);
}

TEST_F(ScriptTest, WithoutAProjectEachScriptErrorIsLoggedOnce) {
  SCRIPT_HOST_HOOKS hooks = TestHostHooks;
  hooks.ReportScriptErrorOnce = nullptr;
  Script_SetHostHooks(&hooks);
  const char* text = "void OnProjectLoad (void) { }\nvoid AfterTargetHalt (void) { x = 1; }";
  ASSERT_EQ(0, Load(text));
  for (int i = 0; i < 3; ++i) Script_RunEventHandler(SCRIPT_EVENT_AFTER_TARGET_HALT);
  // The handler's error once; the failed script's refusals name no error of their own.
  EXPECT_EQ((std::vector<std::string>{
                "Script interpretation failure: unknown identifier \"x\" at line 2, column 31"}),
            TestApi.Console);
  // A new load reports again.
  ASSERT_EQ(0, Load(text));
  Script_RunEventHandler(SCRIPT_EVENT_AFTER_TARGET_HALT);
  EXPECT_EQ(2u, TestApi.Console.size());
}

TEST_F(ScriptTest, OnErrorThatLogsAnErrorNestsElevenDeep) {
  ASSERT_EQ(0, Load("void OnProjectLoad (void) { }\n"
                    "void OnError (void) { Test.Event(18); Test.LogError(\"again\"); }"));
  Log_Error("first");
  EXPECT_EQ(Events(SCRIPT_MAX_CALL_DEPTH, 18), TestApi.Events);
  EXPECT_EQ("maximum call level reached", Script_GetLastError().toStdString());
  EXPECT_FALSE(Script_IsFailed());
  EXPECT_EQ(0, Script_GetCallDepth());
  EXPECT_EQ(-1, Script_GetRunningFunction());
  EXPECT_TRUE(Script_IsEventHandlerDefined(SCRIPT_EVENT_ON_ERROR));
}

TEST_F(ScriptTest, NothingRunsWhileTheApplicationCloses) {
  ASSERT_EQ(0, Load("void OnProjectLoad (void) { }\nvoid TargetReset (void) { Test.Event(2); }"));
  TestApi.AppClosing = true;
  EXPECT_EQ(-1, Script_RunEventHandler(SCRIPT_EVENT_TARGET_RESET));
  // Still defined, so the session performs no default reset; a second run is refused as well.
  EXPECT_TRUE(Script_IsEventHandlerDefined(SCRIPT_EVENT_TARGET_RESET));
  EXPECT_EQ(-1, Script_RunEventHandler(SCRIPT_EVENT_TARGET_RESET));
  EXPECT_TRUE(TestApi.Events.empty());
  TestApi.AppClosing = false;
  EXPECT_EQ(0, Script_RunEventHandler(SCRIPT_EVENT_TARGET_RESET));
  EXPECT_EQ((Events{2}), TestApi.Events);
}

TEST(ScriptEvents, HandlerTable) {
  const char* names[] = {"OnProjectLoad",
                         "OnStartupComplete",
                         "TargetReset",
                         "BeforeTargetReset",
                         "AfterTargetReset",
                         "DebugStart",
                         "TargetConnect",
                         "BeforeTargetConnect",
                         "AfterTargetConnect",
                         "TargetDownload",
                         "BeforeTargetDownload",
                         "AfterTargetDownload",
                         "BeforeTargetDisconnect",
                         "AfterTargetDisconnect",
                         "AfterTargetHalt",
                         "BeforeTargetResume",
                         "OnSnapshotLoad",
                         "OnSnapshotSave",
                         "OnError",
                         "AfterProjectLoad"};
  for (I32 id = 0; id < SCRIPT_EVENT_COUNT; ++id) {
    const SCRIPT_EVENT_INFO* info = Script_FindEventHandler(id);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(U32(id), info->Id);
    EXPECT_EQ(std::string("void ") + names[id] + " (void);", info->Prototype);
    EXPECT_EQ(names[id], Script_GetEventHandlerName(id).toStdString());
    EXPECT_EQ(id == 2 || id == 5 || id == 6 || id == 9, Script_IsReplacingEvent(id)) << id;
  }
  EXPECT_EQ(nullptr, Script_FindEventHandler(20));
  EXPECT_EQ(nullptr, Script_FindEventHandler(-1));
  EXPECT_TRUE(Script_GetEventHandlerName(20).isEmpty());
}

}  // namespace
