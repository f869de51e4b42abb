// RTOS awareness on the simulated target: the tiny RTOS fixture halted in a task, its task list through
// the fixture's RTOS script and through its native plug-in, and the activation of each blocked task, whose
// frames are compared with gdb-multiarch's on QEMU (tests/plugins/expected/make_tinyrtos.py).
#include <QDockWidget>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLibrary>
#include <QProcess>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QTest>
#include <QTreeView>

#include "core/call_stack.h"
#include "core/core.h"
#include "debuginfo/elfw.h"
#include "plugins/os_plugin.h"
#include "target/device_data_manager.h"
#include "tests/plugins/plugins_test_support.h"
#include "ui/windows/plugins/rtos_window.h"

namespace {

struct GDB_TASK {
  QString Id, Name;
  int Priority = 0, State = 0;
};
struct GDB_FRAME {
  QString Function;
  U64 PC = 0;
};
struct GDB_MEMBER {
  QString Name;
  U32 Offset = 0, Size = 0;
};
struct GDB_ANSWERS {
  QList<GDB_TASK> Tasks;
  QList<GDB_MEMBER> Members;               // ptype/o of the task record
  QMap<QString, QString> Values;           // print/x of globals
  QMap<QString, QList<GDB_FRAME>> Frames;  // by task name; frames with PC 0 left out
};

GDB_ANSWERS ReadGdb() {
  GDB_ANSWERS a;
  QFile f(QStringLiteral(CORVANE_SOURCE_DIR "/tests/plugins/expected/tinyrtos.txt"));
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return a;
  for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
    const QStringList w = line.split(QLatin1Char(' '));
    if (w.value(0) == QLatin1String("TASK") && w.size() >= 7) {
      GDB_TASK t;
      t.Id = w[2].mid(2);
      t.Name = w[3];
      t.Priority = w[4].toInt();
      t.State = w[5].toInt();
      a.Tasks << t;
    } else if (w.value(0) == QLatin1String("MEMBER") && w.size() >= 4) {
      a.Members.append({w[1], w[2].toUInt(), w[3].toUInt()});
    } else if (w.value(0) == QLatin1String("VALUE") && w.size() >= 3) {
      a.Values.insert(w[1], w[2]);
    } else if (w.value(0) == QLatin1String("FRAME") && w.size() >= 5) {
      // The entry function's caller is no code (a zeroed return address); gdb shows it as a frame at 0.
      const U64 pc = w[4].toULongLong(nullptr, 16);
      if (pc != 0) a.Frames[w[1]].append({w[3], pc});
    }
  }
  return a;
}

U64 NmAddress(const char* symbol) {
  QFile f(QStringLiteral(CORVANE_FIXTURE_DIR "/expected/cm4_tinyrtos.nm.txt"));
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
  for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
    const QStringList w = line.split(QLatin1Char(' '));
    if (w.size() >= 4 && w[3] == QLatin1String(symbol)) return w[0].toULongLong(nullptr, 16);
  }
  return 0;
}

const char* const kStateTexts[] = {"Ready", "Running", "Delayed", "Waiting (queue)"};

// Unwinds the call-stack service to the end and gives its frames as gdb names them.
QList<GDB_FRAME> Frames() {
  CCallStack* cs = CCallStack::GetInstance();
  bool complete = false;
  QObject context;
  QObject::connect(
      cs, &CCallStack::UnwindNextFrameDone, &context, [cs] { cs->UnwindNextFrame(); }, Qt::QueuedConnection);
  QObject::connect(cs, &CCallStack::UnwindComplete, &context, [&complete] { complete = true; });
  cs->PrepareUnwind();
  cs->UnwindNextFrame();
  EXPECT_TRUE(WaitFor([&] { return complete; }, 120000));
  QList<GDB_FRAME> frames;
  const QList<CCallFrame>& all = cs->GetFrames();
  for (int i = 0; i < all.size(); ++i) {
    // gdb shows a caller at its return address; the frame holds the call instruction before it.
    const U64 pc = i == 0 ? all[i].PC : all[i - 1].ReturnAddr;
    if (pc == 0) continue;
    QMutexLocker lock(&ELFW_Lock);
    frames.append({ELFW_GetSymbolName(all[i].Function), pc});
  }
  return frames;
}

void PrintTo(const GDB_FRAME& f, std::ostream* os) {
  *os << f.Function.toStdString() << "@0x" << std::hex << f.PC;
}
bool operator==(const GDB_FRAME& a, const GDB_FRAME& b) { return a.Function == b.Function && a.PC == b.PC; }

// Whether the colour appears in the image at the left of the rectangle (where a cell's icon is drawn),
// on the rectangle's middle line.
bool HasColour(const QImage& image, const QRect& rect, QRgb colour) {
  for (int x = rect.left(); x < rect.left() + 24 && x <= rect.right(); ++x)
    for (int y = rect.center().y() - 2; y <= rect.center().y() + 2; ++y)
      if (image.rect().contains(x, y) && (image.pixel(x, y) | 0xFF000000u) == (colour | 0xFF000000u))
        return true;
  return false;
}

QRgb StateColour(int state) {
  switch (state) {
    case 0:
      return CRTOSWindow::GetStateColor(RTOS_STATE_READY).rgb();
    case 1:
      return CRTOSWindow::GetStateColor(RTOS_STATE_RUNNING).rgb();
    case 3:
      return CRTOSWindow::GetStateColor(RTOS_STATE_WAITING).rgb();
    default:
      return CRTOSWindow::GetStateColor(RTOS_STATE_OTHER).rgb();
  }
}

// The host table's symbol information and values against gdb's answers.
void CheckHostTable(const GDB_ANSWERS& gdb) {
  QLibrary lib(QStringLiteral(TINYRTOS_PLUGIN));
  const auto getHost = reinterpret_cast<const void* (*)()>(lib.resolve("TinyRTOS_GetHost"));
  ASSERT_TRUE(getHost && getHost());
  const auto* host = static_cast<const DEBUGGER_API*>(getHost());
  const auto symInfo = reinterpret_cast<int (*)(const char*, const char*, U32*, U32*)>(host->apEntries[0]);
  const auto getVar = reinterpret_cast<int (*)(const char*, void*, U32)>(host->apEntries[3]);
  ASSERT_EQ(gdb.Members.size(), 8);
  for (const GDB_MEMBER& m : gdb.Members) {
    SCOPED_TRACE(m.Name.toStdString());
    U32 offset = ~0u, size = ~0u;
    EXPECT_EQ(symInfo("tiny_task_t", m.Name.toUtf8().constData(), &offset, &size), 0);
    EXPECT_EQ(offset, m.Offset);
    EXPECT_EQ(size, m.Size);
  }
  for (const char* global : {"tiny_switch_count", "consumed_total"}) {
    SCOPED_TRACE(global);
    U32 value = 0;
    EXPECT_GE(getVar(global, &value, sizeof value), 0);
    EXPECT_EQ(value, gdb.Values.value(QLatin1String(global)).toUInt(nullptr, 16));
  }
  U32 address = 0, size = 0;
  EXPECT_EQ(symInfo("idle_task", nullptr, &address, &size), 0);
  EXPECT_EQ(address, gdb.Values.value(QStringLiteral("&idle_task")).toUInt(nullptr, 16));
  EXPECT_EQ(size, gdb.Values.value(QStringLiteral("sizeof(structtiny_task)")).toUInt(nullptr, 16));
}

// The probe idle and the shown execution state at the PC: a job taken off the queue but not yet done
// leaves the probe looking idle, so the PC tells that the state job of an activation has run.
bool ExecStateAt(U64 pc) {
  return WaitFor([pc] { return ProbeSettled() && CDevice::GetInstance()->GetCachedPC() == pc; }, 120000);
}

// On an X server the user's input comes through xdotool: the pointer at the widget's point, then a double
// click or a key (the window under the pointer takes the keys). False without X or xdotool.
bool XInput(QWidget* widget, const QPoint& point, const QStringList& action) {
  if (QGuiApplication::platformName() != QLatin1String("xcb") ||
      QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
    return false;
  const QPoint global = widget->mapToGlobal(point);
  QStringList args{QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                   QString::number(global.y())};
  args += action;
  return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

enum PLUGIN_KIND { SCRIPT_PLUGIN, NATIVE_PLUGIN };

class RTOSTarget : public PluginScripts, public ::testing::WithParamInterface<PLUGIN_KIND> {
 protected:
  void SetUp() override {
    main = MainWindow();
    PluginScripts::SetUp();
  }
  void TearDown() override {
    ConsoleLines(QStringLiteral("Break.ClearAll()"));
    ConsoleLines(QStringLiteral("Debug.Stop()"));
    WaitFor([] { return !CDevice::GetInstance()->IsConnected(); }, 120000);
    PluginScripts::TearDown();
    OSPlugin_UnloadAll();
    CRTOSWindow::GetInstance()->DeletePages();
  }

  // The row of the task list model that shows the task.
  int RowOf(const QString& name) {
    CRTOSWindow* w = CRTOSWindow::GetInstance();
    for (int row = 0; row < w->GetNumRows(); ++row)
      if (w->GetValue(row, 1) == name) return row;
    return -1;
  }

  CMainWindow* main = nullptr;
};

TEST_P(RTOSTarget, TaskListAndTaskContextsEqualGdbOnQemu) {
  const GDB_ANSWERS gdb = ReadGdb();
  ASSERT_EQ(gdb.Tasks.size(), 4);
  LogFile log(dir.filePath(QStringLiteral("rtos.log")));
  const U64 stop = NmAddress("sensor_read");
  ASSERT_NE(stop, 0u);
  OpenProgram(main, dir, "CVSIM-M4F", FixtureProgram("cm4_tinyrtos"));
  if (HasFatalFailure()) return;
  const QString plugin = GetParam() == SCRIPT_PLUGIN
                             ? QStringLiteral(CORVANE_SOURCE_DIR "/tests/plugins/scripts/tinyrtos.js")
                             : QStringLiteral(TINYRTOS_PLUGIN);
  EXPECT_EQ(
      ConsoleLines(QStringLiteral("Project.SetOSPlugin(\"%1\")").arg(plugin)).filter(QStringLiteral("rror")),
      QStringList());
  CRTOSWindow* window = CRTOSWindow::GetInstance();
  EXPECT_EQ(window->GetDisplayName(), QStringLiteral("Tiny RTOS"));
  // The window in view, as the user opens it: every halt refreshes it.
  auto* dock = qobject_cast<QDockWidget*>(window->parentWidget());
  ASSERT_TRUE(dock);
  // The main window's first-show pass restores the window layout: the dock is shown after it.
  ShowMainWindowWired(main);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main, 120000));
  dock->show();
  dock->raise();
  ASSERT_TRUE(WaitFor([window] { return window->IsVisible(); }, 120000));

  ASSERT_TRUE(StartAtMain());
  ASSERT_TRUE(ContinueTo(stop));
  ASSERT_TRUE(WaitFor([&] { return window->GetNumRows() == gdb.Tasks.size(); }, 120000))
      << window->GetNumRows();

  // Every task with gdb's id, name, priority and state; the running one is the current row.
  QTreeView* view = window->GetTaskListView();
  ASSERT_TRUE(view);
  for (const GDB_TASK& t : gdb.Tasks) {
    SCOPED_TRACE(t.Name.toStdString());
    const int row = RowOf(t.Name);
    ASSERT_GE(row, 0);
    EXPECT_EQ(window->GetValue(row, 0), t.Id);
    EXPECT_EQ(window->GetValue(row, 2), QString::number(t.Priority));
    EXPECT_EQ(window->GetValue(row, 3), QLatin1String(kStateTexts[t.State]));
    if (t.State == 1) {
      EXPECT_EQ(window->GetExecutingRow(), row);
    }
  }
  // The view as drawn: each state square in its class's colour, the running task's row with the triangle.
  auto* proxy = qobject_cast<QSortFilterProxyModel*>(view->model());
  ASSERT_TRUE(proxy);
  CPluginDataModel* tasks = window->GetModel(QStringLiteral("Task List"));
  for (int col = 0; col < 4; ++col) view->header()->resizeSection(col, 70);
  // The halt's refresh may still be filling the rows: each task's row is grabbed until it shows the task's
  // square, where the view shows that row (the dock may be too low for every row at once).
  const auto scaled = [](const QImage& image, const QRect& r) {
    const qreal ratio = image.devicePixelRatio();
    return QRect(int(r.x() * ratio), int(r.y() * ratio), int(r.width() * ratio), int(r.height() * ratio));
  };
  QImage shot;
  for (const GDB_TASK& t : gdb.Tasks) {
    SCOPED_TRACE(t.Name.toStdString());
    const auto cell = [&](int column) { return proxy->mapFromSource(tasks->index(RowOf(t.Name), column)); };
    const auto stateShown = [&] {
      return HasColour(shot, scaled(shot, view->visualRect(cell(3))), StateColour(t.State));
    };
    WaitFor(
        [&] {
          view->scrollTo(cell(3));
          shot = view->viewport()->grab().toImage();
          return stateShown();
        },
        120000);
    EXPECT_TRUE(stateShown());
    EXPECT_EQ(HasColour(shot, scaled(shot, view->visualRect(cell(0))), StateColour(1)), t.State == 1);
  }
  if (!qEnvironmentVariableIsEmpty("CORVANE_SCREENSHOT_DIR"))
    shot.save(qEnvironmentVariable("CORVANE_SCREENSHOT_DIR") + (GetParam() == SCRIPT_PLUGIN
                                                                    ? QStringLiteral("/rtos_script.png")
                                                                    : QStringLiteral("/rtos_native.png")));

  // The host table's symbol information and values as gdb gives them, called as the native plug-in does.
  if (GetParam() == NATIVE_PLUGIN) CheckHostTable(gdb);

  const QList<GDB_FRAME> cpuFrames = Frames();
  EXPECT_EQ(cpuFrames, gdb.Frames.value(QStringLiteral("sensor")));

  // Each blocked task activated the user's ways: a double click, then Return on the same row.
  for (const GDB_TASK& t : gdb.Tasks) {
    if (t.State == 1) continue;
    SCOPED_TRACE(t.Name.toStdString());
    for (int way = 0; way < 2; ++way) {
      // The CPU's context between the two ways, so that each one is seen to switch.
      CRTOSWindow::ActivateTask(-1);
      ASSERT_TRUE(ExecStateAt(stop));
      EXPECT_EQ(CRTOSWindow::GetActiveTaskId(), 0u);
      const QModelIndex index =
          proxy->mapFromSource(window->GetModel(QStringLiteral("Task List"))->index(RowOf(t.Name), 0));
      const QPoint cell = view->visualRect(index).center();
      if (way == 0) {
        const QStringList click{QStringLiteral("click"),   QStringLiteral("--repeat"), QStringLiteral("2"),
                                QStringLiteral("--delay"), QStringLiteral("80"),       QStringLiteral("1")};
        // Without X, what the view emits for a double click on the row.
        if (!XInput(view->viewport(), cell, click)) emit view->doubleClicked(index);
      } else {
        view->setCurrentIndex(index);
        view->setFocus();
        if (!XInput(view->viewport(), cell, {QStringLiteral("key"), QStringLiteral("Return")}))
          QTest::keyClick(view, Qt::Key_Return);
      }
      EXPECT_TRUE(
          WaitFor([&] { return CRTOSWindow::GetActiveTaskId() == t.Id.toUInt(nullptr, 16); }, 120000));
      ASSERT_TRUE(ExecStateAt(gdb.Frames.value(t.Name).value(0).PC));
      EXPECT_EQ(CRTOSWindow::GetActiveTaskId(), t.Id.toUInt(nullptr, 16));
      EXPECT_EQ(window->GetCurrentRow(), RowOf(t.Name));
      // Another window reading the task list (the breakpoint window's task names) keeps the activated row.
      U32 running = 0;
      ASSERT_TRUE(CRTOSWindow::GetTasks(&running, nullptr));
      EXPECT_EQ(window->GetCurrentRow(), RowOf(t.Name));
      EXPECT_EQ(CRTOSWindow::GetActiveTaskId(), t.Id.toUInt(nullptr, 16));
      EXPECT_EQ(Frames(), gdb.Frames.value(t.Name));
      // Register reads of the other windows see the task's registers.
      U64 pc = 0;
      EXPECT_EQ(DataManager_GetCacheHooks().ReadTaskContextReg(Core::GetPCRegIndex(), 4, &pc), 0);
      EXPECT_EQ(pc, gdb.Frames.value(t.Name).value(0).PC);
    }
  }

  // The executing row gives the CPU's context back, without asking the plug-in for registers.
  CJavaScript* script = CJavaScriptManager::Instance()->GetRTOSScript();
  const double getregs = script ? EvalIn(script, QStringLiteral("getregsCalls")).asNumber() : 0;
  window->OnItemActivated(
      view, proxy->mapFromSource(
                window->GetModel(QStringLiteral("Task List"))->index(window->GetExecutingRow(), 0)));
  ASSERT_TRUE(ExecStateAt(stop));
  EXPECT_EQ(CRTOSWindow::GetActiveTaskId(), 0u);
  EXPECT_EQ(Frames(), cpuFrames);
  U64 ignored = 0;
  EXPECT_EQ(DataManager_GetCacheHooks().ReadTaskContextReg(Core::GetPCRegIndex(), 4, &ignored), -1);
  if (script) {
    EXPECT_EQ(EvalIn(script, QStringLiteral("getregsCalls")).asNumber(), getregs);
  }

  // A single step after an activation brings the CPU's frames back.
  CRTOSWindow::ActivateTask(RowOf(QStringLiteral("producer")));
  ASSERT_TRUE(ExecStateAt(gdb.Frames.value(QStringLiteral("producer")).value(0).PC));
  ASSERT_NE(CRTOSWindow::GetActiveTaskId(), 0u);
  ConsoleLines(QStringLiteral("Debug.StepInto()"));
  // The step's completion gives the context back; a deadline only catches a step that never ends.
  EXPECT_TRUE(WaitFor([] { return CRTOSWindow::GetActiveTaskId() == 0; }, 120000));
  ASSERT_TRUE(WaitFor([] { return CDevice::GetInstance()->IsHaltedFlag() && ProbeSettled(); }, 120000));
  // The state job that gives the CPU's context back has run once the task's PC is gone.
  const U64 taskPc = gdb.Frames.value(QStringLiteral("producer")).value(0).PC;
  ASSERT_TRUE(WaitFor([taskPc] { return ProbeSettled() && CDevice::GetInstance()->GetCachedPC() != taskPc; },
                      120000));
  const QList<GDB_FRAME> stepped = Frames();
  ASSERT_FALSE(stepped.isEmpty());
  EXPECT_EQ(stepped.first().PC, CDevice::GetInstance()->GetLastKnownPC());
  EXPECT_TRUE(stepped.first().Function.startsWith(QLatin1String("sensor_")))
      << stepped.first().Function.toStdString();

  // Bad task lists in target memory: a list that loops, a saved stack pointer outside memory, a name of
  // 10,000 characters. The refresh ends with the tasks it could read; activating the broken task leaves
  // nothing hanging.
  const U64 idle = NmAddress("idle_task"), producer = NmAddress("producer_task"),
            sensor = NmAddress("sensor_task");
  ASSERT_TRUE(idle && producer && sensor);
  const U64 longName = 0x20010000;
  for (const QString& line :
       {QStringLiteral("Target.WriteU32(0x%1, 0x%2)").arg(sensor + 28, 0, 16).arg(idle, 0, 16),
        QStringLiteral("Target.WriteU32(0x%1, 0xFFFFFFF0)").arg(producer, 0, 16),
        QStringLiteral("Target.FillMemory(0x%1, 10000, 0x41)").arg(longName, 0, 16),
        QStringLiteral("Target.WriteU32(0x%1, 0)").arg(longName + 10000, 0, 16),
        QStringLiteral("Target.WriteU32(0x%1, 0x%2)").arg(idle + 4, 0, 16).arg(longName, 0, 16)})
    EXPECT_EQ(ConsoleLines(line).filter(QStringLiteral("rror")), QStringList()) << line.toStdString();
  ASSERT_TRUE(WaitFor(ProbeSettled, 120000));
  window->UpdatePage(true);
  EXPECT_EQ(window->GetNumRows(), 4);
  const QString name = window->GetValue(RowOf(window->GetValue(0, 1)), 1);
  EXPECT_TRUE(name.startsWith(QLatin1String("AAAAAAAA"))) << name.toStdString();
  EXPECT_LT(name.size(), 100);
  CRTOSWindow::ActivateTask(RowOf(QStringLiteral("producer")));
  ASSERT_TRUE(WaitFor(ProbeSettled, 120000));
  Frames();
  CRTOSWindow::ActivateTask(-1);
  ASSERT_TRUE(WaitFor(ProbeSettled, 120000));

  // While the target runs an activation changes nothing.
  ConsoleLines(QStringLiteral("Break.ClearAll()"));
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  ASSERT_TRUE(WaitFor([] { return CDevice::GetInstance()->IsRunningFlag(); }, 120000));
  CRTOSWindow::ActivateTask(RowOf(QStringLiteral("producer")));
  EXPECT_EQ(CRTOSWindow::GetActiveTaskId(), 0u);
  dock->hide();
  // Each call into the native plug-in left its result in the log file (and only there).
  if (GetParam() == NATIVE_PLUGIN) {
    const QStringList lines = log.Lines();
    EXPECT_GE(lines.filter(QStringLiteral("GetTaskRegsV2 returns 0")).size(), 6);
    EXPECT_GE(lines.filter(QStringLiteral("OnUpdate returns 0")).size(), 1);
    EXPECT_GE(lines.filter(QStringLiteral("OnDebugStart returns 0")).size(), 1);
    EXPECT_EQ(LoggedLines().filter(QStringLiteral(" returns ")), QStringList());
  }
}

INSTANTIATE_TEST_SUITE_P(Plugins, RTOSTarget, ::testing::Values(SCRIPT_PLUGIN, NATIVE_PLUGIN),
                         [](const ::testing::TestParamInfo<PLUGIN_KIND>& info) {
                           return std::string(info.param == SCRIPT_PLUGIN ? "Script" : "Native");
                         });

}  // namespace
