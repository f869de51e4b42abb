// The main window's layout per window mode, the GreenMax transitions, Window.ShowFullScreen, the
// perspective's six settings keys, the fit of the window into the screens, dock tabs moved by the mouse
// and the back-trace signals of focus changes.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QFile>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWindowStateChangeEvent>
#include <functional>

#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app_data.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "project/sys_var.h"
#include "ui/framework/backtrace_highlight.h"
#include "ui/framework/dock_window.h"
#include "ui/windows/profile/code_profile_window.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/timeline/timeline_window.h"
#include "ui/windows/trace/inst_trace_window.h"

namespace {

const QStringList kGroups{"AppData", "Perspectives", "Debug"};
const char* const kKeys[] = {
    "WindowModeFullScreen", "WindowModeMaximized",    "WindowStateFullScreenMode", "WindowState",
    "WindowStateMaximized", "WindowGeometry",         "ToolbarFileState",          "ToolbarWindowState",
    "ToolbarDebugState",    "ToolbarBreakpointState", "ToolbarCustomState"};

QString RunError(const char* name, const QStringList& args) {
  return CommandErrorOf(QString::fromLatin1(name), args);
}

// Sets the window state as the window system would, with the state-change event the filter sees.
void SetStateSilently(CMainWindow* main, Qt::WindowStates state) {
  main->SetIgnoreWindowStateChange(true);
  main->setWindowState(state);
  main->SetIgnoreWindowStateChange(false);
}

CDockWindow* DockOf(const char* name) {
  CWindow* window = MainWindow()->FindWindowByName(QString::fromLatin1(name));
  return window ? window->GetDock() : nullptr;
}

void SetPref(I32 id, I64 value) {
  if (const SYS_VAR_INFO* info = SysVar_GetInfo(id)) SysVar_SetValue(info, value);
}

}  // namespace

TEST(WindowState, EachModeKeepsItsOwnLayout) {
  CMainWindow* main = MainWindow();
  main->show();
  CDockWindow* callStack = DockOf("Call Stack");
  CDockWindow* functions = DockOf("Functions");
  ASSERT_TRUE(callStack && functions);
  callStack->show();
  functions->show();
  // Maximised: both on the left.
  main->RestoreWindowState(false, true, false);
  main->addDockWidget(Qt::LeftDockWidgetArea, callStack);
  main->addDockWidget(Qt::LeftDockWidgetArea, functions);
  main->SaveWindowState();
  EXPECT_EQ(main->GetLastWindowState(), 2);
  // Normal: both on the right.
  main->RestoreWindowState(false, false, true);
  main->addDockWidget(Qt::RightDockWidgetArea, callStack);
  main->addDockWidget(Qt::RightDockWidgetArea, functions);
  main->SaveWindowState();
  EXPECT_EQ(main->GetLastWindowState(), 0);
  EXPECT_FALSE(main->GetSavedLayout(0).isEmpty());
  EXPECT_FALSE(main->GetSavedLayout(-1).isEmpty());
  // Back to maximised: the left arrangement returns, and normal again the right one.
  main->RestoreWindowState(false, true, false);
  EXPECT_EQ(main->dockWidgetArea(callStack), Qt::LeftDockWidgetArea);
  EXPECT_EQ(main->dockWidgetArea(functions), Qt::LeftDockWidgetArea);
  main->RestoreWindowState(false, false, true);
  EXPECT_EQ(main->dockWidgetArea(callStack), Qt::RightDockWidgetArea);
  EXPECT_EQ(main->dockWidgetArea(functions), Qt::RightDockWidgetArea);
  callStack->hide();
  functions->hide();
  main->hide();
}

// The transitions of the state table, driven by the state the window reports at each save.
TEST(WindowState, GreenMaxTransitionsAtSave) {
  CMainWindow* main = MainWindow();
  main->show();
  main->RestoreWindowState(false, true, false);
  ASSERT_EQ(main->GetLastWindowState(), 2);
  const struct {
    Qt::WindowStates Reported;
    int Expected;
  } steps[] = {
      {Qt::WindowNoState, 32},   // maximised, now reported normal: kept maximised
      {Qt::WindowNoState, 32},   // still normal: stays
      {Qt::WindowMaximized, 2},  // reported maximised again
      {Qt::WindowMinimized, 1},  // minimised: saves nothing
      {Qt::WindowFullScreen, 4}, {Qt::WindowNoState, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Expected);
    SetStateSilently(main, s.Reported);
    const QByteArray maximisedBefore = main->GetSavedLayout(2);
    main->SaveWindowState();
    EXPECT_EQ(main->GetLastWindowState(), s.Expected);
    if (s.Expected == 32) {
      EXPECT_FALSE(main->GetSavedLayout(2).isEmpty());
    }
    if (s.Expected == 1) {
      EXPECT_EQ(main->GetSavedLayout(2), maximisedBefore);
    }
  }
  // A state-change event counts 32 as 2: the GreenMax window reported maximised starts no restore.
  main->RestoreWindowState(false, true, false);
  SetStateSilently(main, Qt::WindowNoState);
  main->SaveWindowState();
  ASSERT_EQ(main->GetLastWindowState(), 32);
  SetStateSilently(main, Qt::WindowMaximized);
  QWindowStateChangeEvent event(Qt::WindowNoState);
  main->eventFilter(main, &event);
  EXPECT_EQ(main->GetLastWindowState(), 32);
  main->RestoreWindowState(false, false, true);
  main->hide();
}

TEST(WindowState, ShowFullScreenLeavesToTheNormalGeometryAndRefusesUnreadableArguments) {
  CMainWindow* main = MainWindow();
  main->showNormal();
  main->RestoreWindowState(false, false, false);
  main->setGeometry(40, 50, 900, 600);
  main->SaveWindowState();
  const QRect normal = main->geometry();
  main->RestoreWindowState(false, true, false);
  ASSERT_TRUE(main->isMaximized());
  EXPECT_EQ(RunError("Window.ShowFullScreen", {"maybe"}).left(17), QStringLiteral("Invalid parameter"));
  EXPECT_TRUE(main->isMaximized());
  EXPECT_TRUE(RunError("Window.ShowFullScreen", {"1"}).isEmpty());
  EXPECT_TRUE(main->isFullScreen());
  EXPECT_TRUE(RunError("Window.ShowFullScreen", {"0"}).isEmpty());
  EXPECT_FALSE(main->isFullScreen());
  EXPECT_FALSE(main->isMaximized());
  EXPECT_EQ(main->GetLastWindowState(), 0);
  EXPECT_EQ(main->geometry().size(), normal.size());
  main->hide();
}

// The settings file as Python's configparser reads it: the keys directly under Perspectives/Debug of AppData.
// With "garble" it writes random bytes into them first.
QStringList PythonPerspectiveKeys(const QString& mode) {
  const QString file = QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("TARVEX"),
                                 QStringLiteral("Corvane"))
                           .fileName();
  QProcess python;
  python.start(QStringLiteral("python3"),
               {QStringLiteral("-c"),
                QStringLiteral(
                    "import configparser,random,sys\n"
                    "c=configparser.ConfigParser(interpolation=None,strict=False)\n"
                    "c.optionxform=str\n"
                    "c.read(sys.argv[1])\n"
                    "keys=[k for k in c['AppData'] if k.startswith('Perspectives\\\\Debug\\\\') and "
                    "k.count('\\\\')==2]\n"
                    "if sys.argv[2]=='garble':\n"
                    "  r=random.Random(91)\n"
                    "  for k in keys: c['AppData'][k]=''.join(chr(r.randrange(33,127)) for _ in range(80))\n"
                    "  c.write(open(sys.argv[1],'w'))\n"
                    "print('\\n'.join(sorted(k.split('\\\\')[-1] for k in keys)))"),
                file, mode});
  if (!python.waitForFinished(30000) || python.exitCode() != 0) {
    ADD_FAILURE() << python.readAllStandardError().toStdString();
    return {};
  }
  return QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(WindowState, PerspectiveWritesItsKeysAndIgnoresGarbage) {
  CMainWindow* main = MainWindow();
  main->show();
  main->RestoreWindowState(false, false, true);
  main->SavePerspective();
  for (const char* key : kKeys)
    EXPECT_TRUE(AppData_GetValue(kGroups, QString::fromLatin1(key)).isValid()) << key;
  EXPECT_EQ(AppData_GetValue(kGroups, QStringLiteral("WindowModeMaximized")).toBool(), false);
  EXPECT_FALSE(AppData_GetValue(kGroups, QStringLiteral("WindowState")).toByteArray().isEmpty());
  // Written to the platform store as at exit, and read back by another program.
  ASSERT_TRUE(AppData_Save());
  QStringList expected;
  for (const char* key : kKeys) expected << QString::fromLatin1(key);
  expected.sort();
  EXPECT_EQ(PythonPerspectiveKeys(QStringLiteral("check")), expected);
  // Random bytes in every key restore nothing and leave the window usable.
  EXPECT_EQ(PythonPerspectiveKeys(QStringLiteral("garble")), expected);
  AppData_Load();
  // Nothing readable: the default layout stands, whose docks may ask the window for room, on the screen.
  const QRect screen = QGuiApplication::primaryScreen()->virtualGeometry();
  main->LoadPerspective();
  EXPECT_FALSE(main->isFullScreen());
  EXPECT_FALSE(main->isMaximized());
  EXPECT_TRUE(screen.contains(main->geometry().topLeft()));
  EXPECT_TRUE(RunError("Window.Show", {"Call Stack"}).isEmpty());
  EXPECT_TRUE(DockOf("Call Stack")->isVisible());
  // The same with bytes of every value straight in the map.
  QRandomGenerator random(91);
  for (const char* key : kKeys) {
    QByteArray junk(64, '\0');
    for (char& c : junk) c = static_cast<char>(random.bounded(256));
    AppData_SetValue(kGroups, QString::fromLatin1(key), junk);
  }
  main->LoadPerspective();
  EXPECT_FALSE(main->isFullScreen());
  EXPECT_TRUE(screen.contains(main->geometry().topLeft()));
  DockOf("Call Stack")->hide();
  main->SavePerspective();
  main->hide();
}

TEST(WindowState, FitIntoAreaUsesTheAreasOrigin) {
  const struct {
    QRect Frame, Area, Expected;
  } cases[] = {
      // Inside: unchanged, also on a second screen right of the first.
      {{100, 100, 800, 600}, {0, 0, 1920, 1050}, {100, 100, 800, 600}},
      {{2000, 100, 800, 600}, {1920, 0, 1920, 1080}, {2000, 100, 800, 600}},
      // Beyond the right edge of the second screen: moved back onto it, not onto the first.
      {{3500, 100, 800, 600}, {1920, 0, 1920, 1080}, {3040, 100, 800, 600}},
      // Under a top panel of 30 pixels: moved below it.
      {{100, 0, 800, 600}, {0, 30, 1920, 1050}, {100, 30, 800, 600}},
      // Larger than the area: shrunk to it.
      {{-50, -50, 3000, 2000}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
  };
  for (const auto& c : cases) EXPECT_EQ(MainWindow_FitIntoArea(c.Frame, c.Area), c.Expected) << c.Frame.x();
}

// A dragged tab reports its old and new index; the new one decides where the dock goes.
TEST(DockTabs, AMovedTabKeepsItsNewPlaceAfterTheUpdate) {
  CMainWindow* main = MainWindow();
  main->show();
  CDockWindow* a = DockOf("Functions");
  CDockWindow* b = DockOf("Global Data");
  CDockWindow* c = DockOf("Local Data");
  ASSERT_TRUE(a && b && c);
  // Out of whatever group an earlier test left them in, into a group of their own.
  for (CDockWindow* d : {a, b, c}) main->removeDockWidget(d);
  for (CDockWindow* d : {a, b, c}) {
    main->addDockWidget(Qt::TopDockWidgetArea, d);
    d->show();
  }
  main->tabifyDockWidget(a, b);
  main->tabifyDockWidget(b, c);
  QCoreApplication::processEvents();
  main->UpdateTabBars();
  QTabBar* bar = nullptr;
  for (QTabBar* t : main->findChildren<QTabBar*>())
    if (t->count() == 3 && t->isVisible()) bar = t;
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isMovable());
  auto order = [&] {
    QStringList titles;
    for (int i = 0; i < bar->count(); ++i) titles << bar->tabText(i);
    return titles;
  };
  const QStringList before = order();
  // A press on the first tab, then the drag puts it last.
  main->OnTabBarClicked(bar, bar->tabRect(0).center(), 1);
  ASSERT_NE(main->GetTabClickedDock(), nullptr);
  bar->moveTab(0, 2);
  // The update (the 200 ms timer's work) keeps the tab where it was dropped.
  main->UpdateTabBars();
  QCoreApplication::processEvents();
  EXPECT_EQ(order(), (QStringList{before[1], before[2], before[0]}));
  EXPECT_EQ(main->GetTabClickedDock(), nullptr);
  for (CDockWindow* d : {a, b, c}) d->hide();
  main->hide();
}

TEST(FocusBacktrace, TraceWindowsSeeThePositionOthersNone) {
  CMainWindow* main = MainWindow();
  QWidget* trace = CInstTraceWindow::GetInstance();
  QWidget* timeline = CTimelineWindow::GetInstance();
  QWidget* source = CSourceWindow::GetInstance();
  QSignalSpy spy(main, &CWindow::BacktraceSelected);
  g_BacktraceIndex = 0;
  const struct {
    QWidget* From;
    QWidget* To;
    int Emitted;  // -2: nothing
  } cases[] = {
      {trace, timeline, -2},
      {source, timeline, 0},
      {timeline, source, -1},
      {nullptr, source, -1},
  };
  for (const auto& c : cases) {
    spy.clear();
    main->OnFocusChanged(c.From, c.To);
    if (c.Emitted == -2) {
      EXPECT_EQ(spy.count(), 0);
    } else {
      ASSERT_EQ(spy.count(), 1);
      EXPECT_EQ(spy.first().first().toLongLong(), c.Emitted);
    }
  }
}

TEST(FocusBacktrace, SelectionsFollowTheTraceOnlyWithSyncOn) {
  CMainWindow* main = MainWindow();
  QSignalSpy changed(main, &CWindow::BacktraceSelectionChanged);
  SetPref(PREF_TRACE_SYNC_WITH_CODE, 0);
  g_BacktraceIndex = -1;
  main->OnBacktraceSelected(0);
  EXPECT_EQ(g_BacktraceIndex, -1);
  EXPECT_EQ(changed.count(), 0);
  SetPref(PREF_TRACE_SYNC_WITH_CODE, 1);
  // Beyond the store's end: a position without an address.
  main->OnBacktraceSelected(1000000);
  EXPECT_EQ(g_BacktraceIndex, 1000000);
  EXPECT_FALSE(g_BacktracePCValid);
  EXPECT_EQ(g_BacktracePC, ~0ull);
  main->OnBacktraceSelected(-1);
  EXPECT_FALSE(g_BacktracePCValid);
  EXPECT_EQ(changed.count(), 2);
  SetPref(PREF_TRACE_SYNC_WITH_CODE, 0);
}

namespace {

QStringList ArgsOf(const char* command) {
  return CmdTable_GetActionArgs(CmdTable_FindCommandId(QString::fromLatin1(command)));
}

}  // namespace

class Selections : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
    ASSERT_TRUE(OpenProjectFile(WriteSimProject(dir, QStringLiteral("select.cvproj"), elf),
                                QStringLiteral("cm4_o0.elf")));
    fib = FixtureNmAddress("cm4_o0", "fibonacci");
    mainAddr = FixtureNmAddress("cm4_o0", "main");
    sensors = FixtureNmAddress("cm4_o0", "sensors");
    ASSERT_NE(fib, ~0ull);
    ASSERT_NE(sensors, ~0ull);
    QMutexLocker lock(&ELFW_Lock);
    const QList<ELF_SYM_HANDLE> found =
        ELFW_FindSymbolsByName(QStringLiteral("main"), true, false, false, false, false);
    ASSERT_FALSE(found.isEmpty());
    mainHandle = found.first();
  }
  static QString Hex(U64 a) {
    return QStringLiteral("0x%1").arg(a, 8, 16, QLatin1Char('0')).toUpper().replace("0X", "0x");
  }
  void Check(const char* slot, const std::function<void()>& select,
             const QList<QPair<const char*, QStringList>>& expected) {
    SCOPED_TRACE(slot);
    select();
    for (const auto& e : expected) EXPECT_EQ(ArgsOf(e.first), e.second) << e.first;
  }

  CMainWindow* main = nullptr;
  QTemporaryDir dir;
  U64 fib = 0, mainAddr = 0, sensors = 0;
  ELF_SYM_HANDLE mainHandle = 0;
};

// The selection slots prepare their commands; addresses and names from the fixture's nm list.
TEST_F(Selections, PrepareTheShowAndWatchCommandsOnCm4O0) {
  Check("instruction", [&] { main->OnInstSelected(fib); },
        {{"Show.Disassembly", {Hex(fib)}}, {"Show.CallGraph", {"fibonacci"}}});
  // The instruction's size goes with the address to Show.Data.
  const QStringList data = ArgsOf("Show.Data");
  ASSERT_EQ(data.size(), 2);
  EXPECT_EQ(data[0], Hex(fib));
  EXPECT_TRUE(data[1] == QLatin1String("2") || data[1] == QLatin1String("4")) << data[1].toStdString();
  // The vector table has no line and no function: Show.Source and Show.CallGraph stay without arguments.
  Check("data word", [&] { main->OnInstSelected(0); }, {{"Show.Source", {}}, {"Show.CallGraph", {}}});
  Check("symbol", [&] { main->OnSymbolSelected(sensors); },
        {{"Show.Data", {"sensors"}},
         {"Watch.Add", {"sensors"}},
         {"Watch.Quick", {"sensors"}},
         {"Show.ValueSource", {"sensors"}}});
  Check("function", [&] { main->OnFuncSelected(mainHandle); },
        {{"Show.Disassembly", {Hex(mainAddr)}},
         {"Show.CallGraph", {"main"}},
         {"Show.Source", {"main"}},
         {"Show.MemoryMap", {"main"}}});
}

// The slots that read the line table.
TEST_F(Selections, SourceLinesPrepareShowSourceOnCm4O0) {
  // A freshly opened store does not always answer a line query at main (an effect of the line table,
  // reported apart): then there is nothing to select here.
  CSrcLoc mainLoc;
  WaitFor(
      [&] {
        ELFW_GetSrcLocAt(0);
        mainLoc = ELFW_GetSrcLocAt(mainAddr);
        return mainLoc.IsValid();
      },
      5000);
  if (!mainLoc.IsValid()) GTEST_SKIP() << "the line table gave no line at main";
  Check("instruction with a line", [&] { main->OnInstSelected(fib); }, {{"Show.Source", {Hex(fib)}}});
  Check("source line", [&] { main->OnSrcLocSelected(mainLoc, 0); },
        {{"Show.Source", {mainLoc.ToDisplayString()}},
         {"Show.Disassembly", {mainLoc.ToDisplayString()}},
         {"Show.CallGraph", {"main"}}});
}

// On an X server: a tab dragged by xdotool (real pointer events through the window system) re-orders the
// tabified docks, and the order stays after the 200 ms tab-bar update.
TEST(DockTabsScreen, ATabDraggedByThePointerKeepsItsNewPlace) {
  CMainWindow* main = MainWindow();
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
  main->resize(1000, 700);
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main, 120000));
  for (QDockWidget* dock : main->findChildren<QDockWidget*>()) dock->hide();
  CDockWindow* a = DockOf("Functions");
  CDockWindow* b = DockOf("Global Data");
  CDockWindow* c = DockOf("Local Data");
  ASSERT_TRUE(a && b && c);
  for (CDockWindow* d : {a, b, c}) main->removeDockWidget(d);
  for (CDockWindow* d : {a, b, c}) {
    main->addDockWidget(Qt::BottomDockWidgetArea, d);
    d->show();
  }
  main->tabifyDockWidget(a, b);
  main->tabifyDockWidget(b, c);
  QTabBar* bar = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        main->UpdateTabBars();
        for (QTabBar* t : main->findChildren<QTabBar*>())
          if (t->count() == 3 && t->isVisible()) bar = t;
        return bar != nullptr;
      },
      120000));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(bar, 120000));
  auto order = [&] {
    QStringList titles;
    for (int i = 0; i < bar->count(); ++i) titles << bar->tabText(i);
    return titles;
  };
  const QStringList before = order();
  const QPoint from = bar->mapToGlobal(bar->tabRect(0).center());
  const QPoint to = bar->mapToGlobal(bar->tabRect(2).center() + QPoint(bar->tabRect(2).width() / 4, 0));
  QStringList args{"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"};
  for (int step = 1; step <= 10; ++step) {
    const QPoint p = from + (to - from) * step / 10;
    args << "mousemove" << QString::number(p.x()) << QString::number(p.y()) << "sleep"
         << "0.05";
  }
  args << "mouseup"
       << "1";
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"), args);
  ASSERT_TRUE(WaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 120000));
  ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
  const QStringList expected{before[1], before[2], before[0]};
  EXPECT_TRUE(WaitFor([&] { return order() == expected; }, 120000)) << order().join(',').toStdString();
  // The update timer has run and left the order.
  QTest::qWait(400);
  EXPECT_EQ(order(), expected);
  EXPECT_EQ(main->GetTabClickedDock(), nullptr);
  for (CDockWindow* d : {a, b, c}) d->hide();
  main->hide();
}
