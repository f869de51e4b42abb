// RTOS awareness without a target: the "Threads" methods of an RTOS script, the rules of the RTOS window's
// pages and task model, the loading of native plug-ins (crafted libraries that each break one step) and
// the host table they call.
#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QLibrary>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <thread>

#include "foundation/app.h"
#include "foundation/cmd_line_params.h"
#include "foundation/file.h"
#include "foundation/text_utils.h"
#include "plugins/javascript_class.h"
#include "plugins/os_plugin.h"
#include "plugins/rtos_host.h"
#include "target/breakpoint.h"
#include "tests/plugins/plugins_test_support.h"
#include "ui/theme/theme.h"
#include "ui/windows/plugins/rtos_window.h"

namespace {

// The control record of the test plug-in (tests/plugins/native/rtos_test_plugin.cpp), field for field.
struct RTOS_TEST_TASK {
  const char* Id;
  const char* Name;
  const char* Priority;
  const char* State;
  uint32_t TaskId;
  uint32_t Regs[17];
};
struct RTOS_TEST_CONTROL {
  int InitCalls;
  int DebugStartCalls;
  int DebugEndCalls;
  int UpdateCalls;
  int GetTaskRegsCalls;
  int LastUserData;
  const void* pHost;
  const char* Columns[8];
  int NumTasks;
  RTOS_TEST_TASK Tasks[40];
  uint32_t SwitchCount;
  uint64_t SwitchAddrs[128];
  char RegNames[512];
  char CoreName[64];
  uint32_t NumRegs;
};

RTOS_TEST_CONTROL* Control(const QString& library) {
  QLibrary lib(library);
  auto get = reinterpret_cast<RTOS_TEST_CONTROL* (*)()>(lib.resolve("RTOSTestPlugin_GetControl"));
  return get ? get() : nullptr;
}

// The colour of the icon's middle pixel.
QRgb Middle(const QPixmap& pixmap) { return pixmap.toImage().pixel(8, 8); }
QRgb Opaque(int role) {
  QColor c = Util_GetThemeColor(role);
  c.setAlpha(255);
  return c.rgba();
}

class RTOSAwareness : public PluginScripts {
 protected:
  void SetUp() override {
    // The main window first: its console takes the log's sink, which the base then borrows.
    main = MainWindow();
    PluginScripts::SetUp();
    window = CRTOSWindow::GetInstance();
    Reset();
  }
  void TearDown() override {
    PluginScripts::TearDown();
    Reset();
  }
  void Reset() {
    UnloadAllScripts();
    OSPlugin_UnloadAll();
    OSPlugin_OnDebugEnd();
    window->DeletePages();
    window->UpdatePage(true);
  }

  CJavaScript* LoadScript(SCRIPT_PLUGIN_TYPES type, const char* name, const QByteArray& source) {
    const QString path = Write(QLatin1String(name), source);
    EXPECT_EQ(scripts->LoadScript(type, path), 0) << TakeLines().join(QLatin1Char('\n')).toStdString();
    return scripts->FindScript(path);
  }

  // The native test plug-in loaded, its tasks given; the window refreshed through OnUpdate.
  RTOS_TEST_CONTROL* LoadNative(const QList<const char*>& columns, const QList<RTOS_TEST_TASK>& tasks) {
    EXPECT_TRUE(OSPlugin_Load(QStringLiteral(RTOS_TEST_PLUGIN))) << OSPlugin_GetLastError().toStdString();
    RTOS_TEST_CONTROL* control = Control(QStringLiteral(RTOS_TEST_PLUGIN));
    if (!control) return nullptr;
    std::memset(control->Columns, 0, sizeof control->Columns);
    for (int i = 0; i < columns.size(); ++i) control->Columns[i] = columns[i];
    control->NumTasks = int(tasks.size());
    for (int i = 0; i < tasks.size(); ++i) control->Tasks[i] = tasks[i];
    window->UpdatePage(true);
    return control;
  }

  CMainWindow* main = nullptr;
  CRTOSWindow* window = nullptr;
};

const QByteArray kRtosScript =
    "var getregsArgs = [];\n"
    "function getOSName() { return 'Script RTOS'; }\n"
    "function update() {}\n"
    "function getregs(h) { getregsArgs.push(h); return [h, 2, 3]; }\n";

// ---- Threads ----------------------------------------------------------------------------------------------

// Each row starts from a task list with the columns Name, Priority and State and no rows.
TEST_F(RTOSAwareness, ThreadsMethodsFillTheWindowAndReportBadArguments) {
  CJavaScript* rtos = LoadScript(SCRIPT_PLUGIN_RTOS, "rtos.js", kRtosScript);
  ASSERT_TRUE(rtos);
  auto* threads = dynamic_cast<CJavaScriptThreadsClass*>(rtos->GetHostClass(SCRIPT_CLASS_THREADS));
  ASSERT_TRUE(threads);
  const struct {
    const char* Calls;
    const char* Report;  // the one console line, empty for none
    int Rows;            // rows of the task list afterwards
    QMap<int, int> Handles;
    QList<U32> ActiveRegs;
    const char* GetregsArgs;  // the handles getregs received, joined
  } rows[] = {
      {"Threads.add('a', 1, 'Ready', 4096); Threads.setActiveTask(0)",
       "",
       1,
       {{0, 4096}},
       {4096, 2, 3},
       "4096"},
      {"Threads.add('b', 2, 'Ready', undefined); Threads.setActiveTask(0)", "", 1, {{0, -1}}, {}, ""},
      {"Threads.add('c', 3, 'Ready', null); Threads.setActiveTask(0)",
       "cannot activate task with undefined handle",
       1,
       {},
       {},
       ""},
      {"Threads.add('d', 4, 'Ready', [1, 2, 3]); Threads.setActiveTask(0)", "", 1, {}, {1, 2, 3}, ""},
      // The handle is recorded before the cells are checked; the row is not added.
      {"Threads.add('e', true, 7)", "function argument 1 has invalid type BOOL", 0, {{0, 7}}, {}, ""},
      {"Threads.add()", "", 1, {{0, -1}}, {}, ""},
      {"Threads.add2('Queues', 'x')", "invalid function argument Queues", 0, {}, {}, ""},
      {"Threads.setColumns()", "function argument 0 has invalid type UNDEF", 0, {}, {}, ""},
      {"Threads.setColor('State')", "invalid number of function argument(s)", 0, {}, {}, ""},
      {"Threads.newqueue('')", "empty function argument", 0, {}, {}, ""},
      {"Threads.setActiveTask('0')", "invalid number of function argument(s)", 0, {}, {}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Calls);
    ASSERT_EQ(rtos->Execute(QStringLiteral("getregsArgs = []; Threads.clear(); "
                                           "Threads.setColumns('Name', 'Priority', 'State');\n"),
                            nullptr),
              0);
    window->UpdatePage(true);  // empties the window's handles, as every refresh does
    window->SetActiveTaskRegs({});
    TakeLines();
    ESCompletion c;
    rtos->Execute(QString::fromLatin1(row.Calls) + QLatin1Char('\n'), &c);
    const QStringList report = TakeLines();
    if (*row.Report)
      EXPECT_EQ(report, QStringList{Shown(QStringLiteral("rtos.js:1:") + QLatin1String(row.Report))});
    else
      EXPECT_EQ(report, QStringList());
    EXPECT_EQ(window->GetNumRows(), row.Rows);
    EXPECT_EQ(window->GetTaskHandles(), row.Handles);
    EXPECT_EQ(window->GetActiveTaskRegs(), row.ActiveRegs);
    EXPECT_EQ(EvalIn(rtos, QStringLiteral("getregsArgs.join(',')")).text(), QLatin1String(row.GetregsArgs));
  }
  // The cells of an added row are the arguments' texts.
  rtos->Execute(QStringLiteral("Threads.clear(); Threads.add('idle', 0, 'Ready', 1)\n"), nullptr);
  EXPECT_EQ(window->GetValue(0, 0), QStringLiteral("idle"));
  EXPECT_EQ(window->GetValue(0, 1), QStringLiteral("0"));
  EXPECT_EQ(threads->GetTaskHandles().value(0), 1u);

  // A queue page gets the default columns, shows, and answers "shown"; add2 then fills it.
  TakeLines();
  EXPECT_TRUE(
      EvalIn(rtos, QStringLiteral("Threads.newqueue('Queues'); Threads.add2('Queues', 'q', 3, 'Waiting'); "
                                  "Threads.shown('Queues') || !Threads.shown('None')"))
          .isBoolean());
  EXPECT_EQ(TakeLines(), QStringList());
  CPluginDataModel* queues = window->GetModel(QStringLiteral("Queues"));
  ASSERT_TRUE(queues);
  EXPECT_EQ(queues->GetColumnHeaders(), (QStringList{"Name", "Priority", "State"}));
  EXPECT_TRUE(queues->IsSortByNumber(1));
  EXPECT_EQ(queues->GetValue(0, 0), QStringLiteral("q"));
  EXPECT_FALSE(window->GetView(QStringLiteral("Queues"))->isHidden());
  // No state squares outside the task list.
  EXPECT_TRUE(queues->GetIcon(0, 2).isNull());
}

TEST_F(RTOSAwareness, ThreadsRefuseEveryOtherKindOfScript) {
  CJavaScript* view =
      LoadScript(SCRIPT_PLUGIN_SMARTVIEW, "view.js",
                 "function init() {}\nfunction onTargetChanged() {}\n"
                 "function getName() { return 'V'; }\nfunction getPages() { return []; }\n"
                 "function getColHeaders(p) { return []; }\nfunction getFirstRow(p) { return []; }\n"
                 "function getNextRow(p) { return []; }\n");
  ASSERT_TRUE(view);
  TakeLines();
  for (const char* method : {"clear", "newqueue", "newqueue2", "add", "add2", "setColumns", "setColumns2",
                             "setSortByNumber", "setColor", "shown", "setActiveTask"}) {
    SCOPED_TRACE(method);
    ESCompletion c;
    view->Execute(QStringLiteral("Threads.%1('Task List', 'x')\n").arg(QLatin1String(method)), &c);
    EXPECT_TRUE(c.result.isUndefined());
    EXPECT_EQ(TakeLines(),
              QStringList{Shown(QStringLiteral("view.js:1:Illegal function invoked: Threads.prototype.") +
                                QLatin1String(method))});
  }
  EXPECT_EQ(window->GetNumPages(), 0);
}

// The context menu of a window with an RTOS script and two pages: refresh, reload, edit, then one checkable
// entry per page in name order; unchecking a page hides it.
TEST_F(RTOSAwareness, ContextMenuOffersRefreshReloadEditAndThePages) {
  CJavaScript* rtos = LoadScript(SCRIPT_PLUGIN_RTOS, "rtos.js", kRtosScript);
  ASSERT_TRUE(rtos);
  ASSERT_EQ(
      rtos->Execute(
          QStringLiteral("Threads.setColumns('Name'); Threads.add('a', 1); Threads.newqueue('Queues')\n"),
          nullptr),
      0);
  auto* dock = qobject_cast<QDockWidget*>(window->parentWidget());
  ASSERT_TRUE(dock);
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main, 120000));
  dock->show();
  dock->raise();
  ASSERT_TRUE(WaitFor([this] { return window->IsVisible(); }, 120000));
  ASSERT_TRUE(window->IsPageVisible(QStringLiteral("Queues")));
  QStringList texts;
  QList<bool> checked;
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions()) {
      texts << a->text();
      checked << a->isChecked();
    }
    for (QAction* a : menu->actions())
      if (a->text() == QLatin1String("Queues")) a->trigger();
    menu->close();
  });
  window->ShowContextMenu(window->mapToGlobal(window->rect().center()));
  EXPECT_EQ(texts, (QStringList{"Set &OS Plugin...", "", "&Refresh", "Reload &Plugin", "&Edit Plugin", "",
                                "Queues", "Task List"}));
  EXPECT_EQ(checked, (QList<bool>{false, false, false, false, false, false, true, true}));
  EXPECT_FALSE(window->IsPageVisible(QStringLiteral("Queues")));
  EXPECT_TRUE(window->IsPageVisible(QStringLiteral("Task List")));
  dock->hide();
}

// ---- window rules -----------------------------------------------------------------------------------------

RTOS_TEST_TASK Task(const char* id, const char* name, const char* state, uint32_t taskId = 0) {
  RTOS_TEST_TASK t = {};
  t.Id = id;
  t.Name = name;
  t.Priority = "1";
  t.State = state;
  t.TaskId = taskId;
  return t;
}

TEST_F(RTOSAwareness, NativeTaskListPagesStatesAndIds) {
  // Without a plug-in the window is "RTOS", and so is the name its handle comes from.
  EXPECT_EQ(window->GetDisplayName(), QStringLiteral("RTOS"));
  EXPECT_EQ(window->GetListViewHandle(), Util_HashString(QStringLiteral("RTOS")));

  // The first column a native plug-in adds makes a visible task list with that one column.
  ASSERT_TRUE(LoadNative({"Name"}, {Task("idle", nullptr, nullptr)}));
  EXPECT_EQ(window->GetDisplayName(), QStringLiteral("Tiny RTOS"));
  EXPECT_EQ(window->GetPageNames(), QStringList{QStringLiteral("Task List")});
  EXPECT_FALSE(window->GetView(QStringLiteral("Task List"))->isHidden());
  auto* model = qobject_cast<CTaskDataModel*>(window->GetModel(QStringLiteral("Task List")));
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->IsTaskList());
  EXPECT_EQ(model->GetColumnHeaders(), QStringList{QStringLiteral("Name")});
  EXPECT_EQ(model->GetValue(0, 0), QStringLiteral("idle"));
  // Without a state column no row runs.
  EXPECT_EQ(window->GetExecutingRow(), -1);
  EXPECT_FALSE(window->GetTaskListView()->currentIndex().isValid());
  OSPlugin_UnloadAll();
  window->DeletePages();

  const struct {
    const char* StateHeader;
    QList<RTOS_TEST_TASK> Tasks;
    int Executing;
    QList<U32> Ids;
    bool Squares;
  } cases[] = {
      {"State",
       {Task("1", "ready", "Ready"), Task("1a", "run", "Executing"),
        Task("main", "wait", "Waiting for event"), Task("", "susp", "Suspended")},
       1,
       {1, 26, 3, 4},
       true},
      // A lower-case header is the state column by name, but squares need "Status" or "State" exactly.
      {"status", {Task("10", "a", "Blocked"), Task("11", "b", "RUNNING")}, 1, {16, 17}, false},
      {"Status", {Task("7", "a", "executing"), Task("8", "b", "Ready")}, 0, {7, 8}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.StateHeader);
    ASSERT_TRUE(LoadNative({"ID", "Name", "Priority", c.StateHeader}, c.Tasks));
    model = qobject_cast<CTaskDataModel*>(window->GetModel(QStringLiteral("Task List")));
    ASSERT_TRUE(model);
    EXPECT_EQ(window->GetStateColumn(), 3);
    EXPECT_EQ(window->GetExecutingRow(), c.Executing);
    EXPECT_EQ(window->GetCurrentRow(), c.Executing);
    QList<U32> ids;
    for (int row = 0; row < window->GetNumRows(); ++row) ids << window->GetTaskInfo(row).Id;
    EXPECT_EQ(ids, c.Ids);
    for (int row = 0; row < window->GetNumRows(); ++row)
      EXPECT_EQ(model->GetIcon(row, 3).isNull(), !c.Squares) << row;
    // The current row's first cell carries the triangle of its state's colour.
    const QModelIndex current = window->GetTaskListView()->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(current.data(Qt::DisplayRole).toString(), QLatin1String(c.Tasks[c.Executing].Id));
    EXPECT_EQ(Middle(model->GetIcon(c.Executing, 0)), Opaque(COLOR_PC_ACTIVE));
    OSPlugin_UnloadAll();
    window->DeletePages();
  }

  // The square colours of the four classes, with the patterns unchanged.
  ASSERT_TRUE(LoadNative({"ID", "Name", "Priority", "State"}, cases[0].Tasks));
  model = qobject_cast<CTaskDataModel*>(window->GetModel(QStringLiteral("Task List")));
  EXPECT_EQ(Middle(model->GetIcon(0, 3)), Opaque(COLOR_PC_INACTIVE));
  EXPECT_EQ(Middle(model->GetIcon(1, 3)), Opaque(COLOR_PC_ACTIVE));
  EXPECT_EQ(Middle(model->GetIcon(2, 3)), 0xFFFFAAAAu);
  EXPECT_EQ(Middle(model->GetIcon(3, 3)), Opaque(COLOR_CALL_SITE_ACTIVE));
  // Only the current row has a triangle.
  EXPECT_TRUE(model->GetIcon(0, 0).isNull());
}

// The breakpoints' task filter reads the list through the wired hook, after a forced refresh.
TEST_F(RTOSAwareness, BreakpointTaskFilterReadsTheTaskList) {
  ASSERT_TRUE(Breakpoint_GetHooks().GetTasks);
  ASSERT_TRUE(LoadNative({"ID", "Name", "Priority", "State"},
                         {Task("1", "a", "Ready"), Task("1a", "b", "Running"), Task("x", "c", "Blocked")}));
  RTOS_TEST_CONTROL* control = Control(QStringLiteral(RTOS_TEST_PLUGIN));
  const int updates = control->UpdateCalls;
  U32 running = 0;
  QList<QPair<QString, U32>> rows;
  EXPECT_TRUE(Breakpoint_GetHooks().GetTasks(&running, &rows));
  EXPECT_EQ(control->UpdateCalls, updates + 1);
  EXPECT_EQ(running, 26u);
  EXPECT_EQ(rows, (QList<QPair<QString, U32>>{{"a", 1}, {"b", 26}, {"c", 3}}));
}

// ---- native loading ---------------------------------------------------------------------------------------

TEST_F(RTOSAwareness, NativeLoadingFailsStepByStep) {
  LogFile log(dir.filePath(QStringLiteral("load.log")));
  const struct {
    const char* Library;
    bool Loads;
    const char* Error;
    const char* Name;
    int Version;
  } cases[] = {
      {"/no/such/Plugin.so", false, "Plugin libary was not found or could not be loaded", "", 0},
      {"", false, "Plugin libary was not found or could not be loaded", "", 0},  // a text file
      {RTOS_TEST_PLUGIN_THREE_EXPORTS, false, "Plugin does not provide all required functions", "", 0},
      {RTOS_TEST_PLUGIN_BAD_NAME, false, "Plugin does not provide a valid name", "", 0},
      {RTOS_TEST_PLUGIN_NEGATIVE_API, false, "Plugin does not provide required API structure", "Tiny RTOS",
       204},
      {RTOS_TEST_PLUGIN_BAD_VERSION, true, "", "Tiny RTOS", 0},
  };
  const QString text = Write(QStringLiteral("Text.so"), "not a library");
  for (const auto& c : cases) {
    const QString library = *c.Library ? QString::fromLatin1(c.Library) : text;
    SCOPED_TRACE(library.toStdString());
    OSPlugin_UnloadAll();
    LoggedLines().clear();
    EXPECT_EQ(OSPlugin_Load(library), c.Loads);
    EXPECT_EQ(OSPlugin_IsLoaded(), c.Loads);
    EXPECT_EQ(OSPlugin_GetLastError(), QLatin1String(c.Error));
    EXPECT_EQ(OSPlugin_GetName(), QLatin1String(c.Name));
    EXPECT_EQ(OSPlugin_GetVersion(), c.Version);
    // A failure is a warning; the table keeps nothing of a library that did not load.
    EXPECT_EQ(LoggedLines().filter(QLatin1String(c.Error)).size(), *c.Error ? 1 : 0);
    if (!c.Loads) {
      EXPECT_EQ(OSPlugin_GetAPI()->OnUpdate, nullptr);
    }
    // The command that sets the OS plug-in fails with the same text (a missing file it finds missing first).
    OSPlugin_UnloadAll();
    if (QFile::exists(library)) {
      EXPECT_EQ(CommandErrorOf(QStringLiteral("Project.SetOSPlugin"), {library}), QLatin1String(c.Error));
    }
  }
  OSPlugin_UnloadAll();
  const QStringList lines = log.Lines();
  EXPECT_GE(lines.filter(QStringLiteral("Unloading previous plugin")).size(), 6);
  EXPECT_GE(lines.filter(QStringLiteral("Plugin unloaded.")).size(), 6);
}

// The session flag lets one OnDebugStart through between two OnDebugEnd, and a newly loaded plug-in starts
// without a session; every call is followed by its result in the log file, never on the console.
TEST_F(RTOSAwareness, NativeSessionCallsAndTheirLogLines) {
  LogFile log(dir.filePath(QStringLiteral("session.log")));
  RTOS_TEST_CONTROL* control = LoadNative({"Name"}, {});
  ASSERT_TRUE(control);
  const int starts = control->DebugStartCalls;
  const int ends = control->DebugEndCalls;
  EXPECT_EQ(OSPlugin_OnDebugStart(), 0);
  EXPECT_EQ(OSPlugin_OnDebugStart(), 0);
  EXPECT_EQ(control->DebugStartCalls, starts + 1);
  EXPECT_EQ(OSPlugin_OnDebugEnd(), 0);
  EXPECT_EQ(OSPlugin_OnDebugStart(), 0);
  EXPECT_EQ(control->DebugStartCalls, starts + 2);
  EXPECT_EQ(control->DebugEndCalls, ends + 1);
  // Loaded again while a session runs: the next start reaches the new plug-in.
  ASSERT_TRUE(OSPlugin_Load(QStringLiteral(RTOS_TEST_PLUGIN)));
  EXPECT_FALSE(OSPlugin_IsDebugSessionStarted());
  control = Control(QStringLiteral(RTOS_TEST_PLUGIN));  // the library may have been loaded afresh
  const int reloaded = control->DebugStartCalls;
  OSPlugin_OnDebugStart();
  EXPECT_EQ(control->DebugStartCalls, reloaded + 1);
  // Without the entry the calls answer -1.
  OSPlugin_UnloadAll();
  EXPECT_EQ(OSPlugin_OnDebugEnd(), -1);
  EXPECT_EQ(OSPlugin_OnDebugStart(), -1);
  EXPECT_EQ(OSPlugin_OnDebugStart(), 0);
  OSPlugin_OnDebugEnd();
  EXPECT_EQ(LoggedLines().filter(QStringLiteral(" returns ")), QStringList());
  const QStringList lines = log.Lines();
  EXPECT_EQ(lines.filter(QStringLiteral("OnDebugStart returns 0")).size(), 3);
  EXPECT_EQ(lines.filter(QStringLiteral("OnDebugEnd returns 0")).size(), 1);
  EXPECT_GE(lines.filter(QStringLiteral("OnUpdate returns 0")).size(), 1);
}

// ---- host table -------------------------------------------------------------------------------------------

// Entry i of the host table, as the test plug-in received it (null before it was loaded).
template <typename F>
F Entry(int i) {
  const RTOS_TEST_CONTROL* control = Control(QStringLiteral(RTOS_TEST_PLUGIN));
  const auto* host = control ? static_cast<const DEBUGGER_API*>(control->pHost) : nullptr;
  return host ? reinterpret_cast<F>(host->apEntries[i]) : nullptr;
}

TEST_F(RTOSAwareness, HostTableListViewEntries) {
  RTOS_TEST_CONTROL* control = LoadNative({"ID", "Name", "Priority", "State"},
                                          {Task("1", "alpha", "Ready"), Task("2", "beta", "Running")});
  ASSERT_TRUE(control);
  EXPECT_EQ(static_cast<const DEBUGGER_API*>(control->pHost)->Count, 17u);
  const int handle = Entry<int (*)(int)>(2)(0);
  EXPECT_EQ(U32(handle), Util_HashString(QStringLiteral("Tiny RTOS")));
  EXPECT_EQ(Entry<int (*)(int)>(2)(1), 0);
  const auto getValue = Entry<int (*)(int, U32, U32, char*, U32)>(9);
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(getValue(handle, 0, 1, buffer, 1), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 'x');
  EXPECT_EQ(getValue(handle, 1, 1, buffer, 3), 0);
  EXPECT_STREQ(buffer, "be");
  // Handle 0 or another window's handle: -1 and nothing changes.
  for (int wrong : {0, handle + 1}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(Entry<int (*)(int)>(5)(wrong), -1);
    EXPECT_EQ(Entry<int (*)(int, U32, U32, const char*)>(13)(wrong, 0, 1, "x"), -1);
    EXPECT_EQ(Entry<int (*)(int)>(12)(wrong), -1);
    EXPECT_EQ(getValue(wrong, 0, 1, buffer, sizeof buffer), -1);
  }
  EXPECT_EQ(window->GetNumRows(), 2);
  EXPECT_EQ(Entry<int (*)(int, const char*)>(11)(handle, "state"), 3);
  EXPECT_EQ(Entry<int (*)(int)>(10)(handle), 4);
  // From another thread the table does not change, though the entry answers 0.
  int added = -2;
  std::thread([&] { added = Entry<int (*)(int)>(5)(handle); }).join();
  EXPECT_EQ(added, 0);
  EXPECT_EQ(window->GetNumRows(), 2);
  EXPECT_EQ(Entry<int (*)(int)>(5)(handle), 0);
  EXPECT_EQ(window->GetNumRows(), 3);
  EXPECT_EQ(Entry<int (*)(int)>(6)(handle), 0);
  EXPECT_EQ(window->GetNumRows(), 0);
  EXPECT_EQ(window->GetNumColumns(), 4);

  // A context-switch count above the answer's room gives the first 100 addresses, 64 bits wide.
  control->SwitchCount = 120;
  for (U32 i = 0; i < 128; ++i) control->SwitchAddrs[i] = 0x100001000ull + 4 * i;
  QList<U64> addresses;
  EXPECT_EQ(OSPlugin_GetContextSwitchInfo(&addresses), 0);
  ASSERT_EQ(addresses.size(), 100);
  EXPECT_EQ(addresses.first(), 0x100001000ull);
  EXPECT_EQ(addresses.last(), 0x100001000ull + 4 * 99);
  control->SwitchCount = 3;
  EXPECT_EQ(OSPlugin_GetContextSwitchInfo(&addresses), 0);
  EXPECT_EQ(addresses.size(), 3);
}

TEST_F(RTOSAwareness, HostTableRefusesEmptyArguments) {
  ASSERT_TRUE(LoadNative({}, {}));
  const auto symInfo = Entry<int (*)(const char*, const char*, U32*, U32*)>(0);
  U32 addr = 1, size = 1;
  // A symbol that matches nothing must not read as data at address 0.
  EXPECT_EQ(symInfo("no_such_symbol_anywhere", nullptr, &addr, &size), -1);
  EXPECT_EQ(addr, 0u);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(Entry<int (*)(U32, U32, void*)>(1)(0x20000000, 0, &addr), -1);
  EXPECT_EQ(Entry<int (*)(U32, U32, void*)>(1)(0x20000000, 4, nullptr), -1);
  const auto getVar = Entry<int (*)(const char*, void*, U32)>(3);
  EXPECT_EQ(getVar("1 + 1", &addr, 0), -5);
  EXPECT_EQ(getVar(nullptr, &addr, 4), -5);
  EXPECT_EQ(getVar("1 +", &addr, 4), -2);
}

}  // namespace
