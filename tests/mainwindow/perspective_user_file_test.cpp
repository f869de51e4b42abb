// The perspective in the settings store (defaults, tool bars, table headers, the main window's own group)
// and the project's user file: written sorted with CR LF, applied to windows, docks and tool bars, and
// bad files that must neither crash nor lose a dock.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <functional>

#include "foundation/app_data.h"
#include "mainwindow_test_support.h"
#include "project/sys_var.h"
#include "project/user_file.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/model_view_window.h"
#include "ui/framework/window_placement.h"
#include "ui/widgets/tool_bar.h"

namespace perspective_test {

const QStringList kPerspective{"AppData", "Perspectives", "Debug"};
const QStringList kOwnGroup{"AppData", "MainWindow"};

CDockWindow* Dock(const QString& name) {
  CWindow* window = MainWindow()->FindWindowByName(name);
  return window ? window->GetDock() : nullptr;
}

CToolBar* Bar(const char* objectName) {
  return MainWindow()->findChild<CToolBar*>(QString::fromLatin1(objectName));
}

void SetSessionSaveFlags(I64 value) {
  if (const SYS_VAR_INFO* info = SysVar_GetInfo(PREF_SESSION_SAVE_FLAGS)) SysVar_SetValue(info, value);
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
  const QString path = dir.filePath(name);
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
  return path;
}

TEST(Perspective, AnEmptyStoreGivesTheDefaultLayout) {
  CMainWindow* main = MainWindow();
  for (const QString& key : AppData_ChildKeys(kPerspective)) AppData_Remove(kPerspective, key);
  main->LoadPerspective();
  const std::pair<const char*, bool> bars[] = {{"toolBarFile", false},
                                               {"toolBarView", false},
                                               {"toolBarDebug", true},
                                               {"toolBarBreakpoints", false},
                                               {"toolBarCustom", false}};
  for (const auto& [name, shown] : bars) {
    ASSERT_NE(Bar(name), nullptr) << name;
    EXPECT_EQ(!Bar(name)->isHidden(), shown) << name;
  }
  QStringList shownDocks;
  for (CWindow* window : main->GetWindowList())
    if (window && window != main && window->GetDock() && !window->GetDock()->isHidden())
      shownDocks << window->GetName();
  shownDocks.sort();
  const QStringList expected{"Console", "Functions", main->GetMemoryWindow(0)->GetName(),
                             main->GetRegisterWindow(0)->GetName()};
  QStringList sortedExpected = expected;
  sortedExpected.sort();
  EXPECT_EQ(shownDocks, sortedExpected);
  EXPECT_FALSE(main->isFullScreen());
  EXPECT_FALSE(main->isMaximized());
}

TEST(Perspective, ToolBarsRoundTripAndAnEmptyCustomBarStaysHidden) {
  CMainWindow* main = MainWindow();
  Bar("toolBarFile")->show();
  Bar("toolBarDebug")->hide();
  main->SavePerspective();
  EXPECT_TRUE(AppData_GetValue(kPerspective, "ToolbarFileState").toBool());
  EXPECT_FALSE(AppData_GetValue(kPerspective, "ToolbarDebugState").toBool());
  AppData_SetValue(kPerspective, "ToolbarCustomState", true);
  main->LoadPerspective();
  EXPECT_FALSE(Bar("toolBarFile")->isHidden());
  EXPECT_TRUE(Bar("toolBarDebug")->isHidden());
  EXPECT_TRUE(Bar("toolBarCustom")->actions().isEmpty());
  EXPECT_TRUE(Bar("toolBarCustom")->isHidden());
  // Back to the defaults for the tests after this one.
  Bar("toolBarFile")->hide();
  Bar("toolBarDebug")->show();
  main->SavePerspective();
}

TEST(Perspective, OwnGroupTakesOverTheOldKeysAndWritesTheVersion) {
  CMainWindow* main = MainWindow();
  for (const char* key : {"DefaultDirOpen", "RecentProjects", "RecentPrograms"})
    AppData_Remove(kOwnGroup, QString::fromLatin1(key));
  AppData_SetValue({"AppData"}, "DefaultDirOpen", "/tmp/old-folder");
  // An existing program: the list keeps only files that still are programs.
  const QString program = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
  AppData_SetValue({"AppData"}, "RecentPrograms", QStringList{program});
  main->LoadSettings();
  main->SaveSettings();
  EXPECT_EQ(AppData_GetValue(kOwnGroup, "DefaultDirOpen").toString(), "/tmp/old-folder");
  EXPECT_EQ(AppData_GetValue(kOwnGroup, "RecentPrograms").toStringList(), QStringList{program});
  EXPECT_FALSE(AppData_Contains({"AppData"}, "DefaultDirOpen"));
  EXPECT_FALSE(AppData_Contains({"AppData"}, "RecentPrograms"));
  ASSERT_TRUE(AppData_Save());
  // Every key of both groups as another program reads the file.
  const QString file =
      QSettings(QSettings::NativeFormat, QSettings::UserScope, "TARVEX", "Corvane").fileName();
  QProcess python;
  python.start("python3",
               {"-c",
                "import configparser,sys\n"
                "c=configparser.ConfigParser(interpolation=None,strict=False)\n"
                "c.optionxform=str\n"
                "c.read(sys.argv[1])\n"
                "print('\\n'.join(sorted(k for k in c['AppData'] if k.startswith('MainWindow\\\\'))))",
                file});
  ASSERT_TRUE(python.waitForFinished(30000));
  const QStringList keys = QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  for (const char* key : {"DefaultDirOpen", "RecentProjects", "RecentPrograms", "Version"})
    EXPECT_TRUE(keys.contains(QStringLiteral("MainWindow\\") + QString::fromLatin1(key)))
        << key << " in " << keys.join(' ').toStdString();
}

TEST(Perspective, TableHeadersReturnAndAWindowWithoutEntryKeepsItsDefaults) {
  CMainWindow* main = MainWindow();
  QList<CModelViewWindow*> views;
  for (CWindow* window : main->GetWindowList())
    if (auto* view = qobject_cast<CModelViewWindow*>(window);
        view && view->GetHeader() && view->GetHeader()->count() >= 2)
      views << view;
  ASSERT_GE(views.size(), 2);
  CModelViewWindow* changed = views[0];
  CModelViewWindow* added = views[1];
  QHeaderView* header = changed->GetHeader();
  const QByteArray original = header->saveState();
  const QByteArray addedDefaults = added->GetHeader()->saveState();
  header->moveSection(0, header->count() - 1);
  header->hideSection(header->logicalIndex(0));
  const QByteArray arranged = header->saveState();
  main->SaveTableHeaderStates(1);
  const QStringList groups = kPerspective + QStringList{"TableHeaderState"};
  AppData_Remove(groups, added->GetName());
  header->restoreState(original);
  main->RestoreTableHeaderStates();
  EXPECT_EQ(header->saveState(), arranged);
  EXPECT_EQ(added->GetHeader()->saveState(), addedDefaults);
  header->restoreState(original);
  main->SaveTableHeaderStates(1);
}

// ---- the project's user file ----

class UserFile : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    SetSessionSaveFlags(0);
    main->show();
    ASSERT_TRUE(WaitFor([this] { return main->isVisible(); }));
    // The first show restores the perspective once more; a file applied before that would be overridden.
    ASSERT_TRUE(WaitFor([this] {
      const QList<QTimer*> timers = MainWindowTimers(main);
      return std::none_of(timers.begin(), timers.end(), [](QTimer* t) {
        return t->isActive() && t->isSingleShot() && t->interval() == 10;
      });
    }));
  }
  void Apply(const QByteArray& text) {
    main->ConfigureFromUserFile(WriteFile(dir, "apply.cvproj.user", text));
  }
  CWindow* Window(const QString& name) { return main->FindWindowByName(name); }
  QRect Screen() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

  CMainWindow* main = nullptr;
  QTemporaryDir dir;
};

TEST_F(UserFile, NumberedWindowsAreAddedAndConfigured) {
  Apply(
      "OpenWindow=\"Memory 1\", DockArea=RIGHT, x=0, y=0, w=300, h=200, TabPos=0, TopOfStack=1\n"
      "OpenWindow=\"Memory 2\", DockArea=BOTTOM, x=0, y=0, w=300, h=150, TabPos=0, TopOfStack=1\n");
  ASSERT_NE(main->GetMemoryWindow(1), nullptr);
  EXPECT_EQ(main->GetMemoryWindow(2), nullptr);
  EXPECT_EQ(main->dockWidgetArea(main->GetMemoryWindow(0)->GetDock()), Qt::RightDockWidgetArea);
  EXPECT_EQ(main->dockWidgetArea(main->GetMemoryWindow(1)->GetDock()), Qt::BottomDockWidgetArea);
  EXPECT_FALSE(main->GetMemoryWindow(1)->GetDock()->isHidden());
  // Windows without a line end up closed.
  EXPECT_TRUE(Window("Console")->GetDock()->isHidden());
}

TEST_F(UserFile, DocksFormTabGroupsRowsAndColumnsOrFloat) {
  Apply(
      "OpenWindow=\"Functions\", DockArea=LEFT, x=0, y=0, w=250, h=200, TabPos=0, TopOfStack=0\n"
      "OpenWindow=\"Global Data\", DockArea=LEFT, x=0, y=0, w=250, h=200, TabPos=1, TopOfStack=1\n"
      "OpenWindow=\"Call Stack\", DockArea=LEFT, x=0, y=1, w=250, h=200, TabPos=0, TopOfStack=1\n"
      "OpenWindow=\"Console\", DockArea=BOTTOM, x=0, y=0, w=300, h=150, TabPos=0, TopOfStack=1\n"
      "OpenWindow=\"Break & Tracepoints\", DockArea=BOTTOM, x=1, y=0, w=300, h=150, TabPos=0, "
      "TopOfStack=1\n"
      "OpenWindow=\"Local Data\", DockArea=FLOATING, x=100, y=50, w=400, h=300, TabPos=0, TopOfStack=0\n");
  CDockWindow* functions = Window("Functions")->GetDock();
  CDockWindow* globals = Window("Global Data")->GetDock();
  CDockWindow* stack = Window("Call Stack")->GetDock();
  EXPECT_TRUE(main->tabifiedDockWidgets(functions).contains(globals));
  EXPECT_FALSE(main->tabifiedDockWidgets(functions).contains(stack));
  ASSERT_TRUE(WaitFor([&] { return !globals->visibleRegion().isEmpty(); }, 120000)) << "the top tab in front";
  EXPECT_TRUE(functions->visibleRegion().isEmpty());
  EXPECT_GT(stack->geometry().top(), globals->geometry().top());

  CDockWindow* console = Window("Console")->GetDock();
  CDockWindow* breaks = Window("Break & Tracepoints")->GetDock();
  EXPECT_EQ(main->dockWidgetArea(breaks), Qt::BottomDockWidgetArea);
  EXPECT_EQ(console->geometry().top(), breaks->geometry().top());
  EXPECT_LT(console->geometry().left(), breaks->geometry().left());
  // The settling sizes are released afterwards.
  EXPECT_EQ(console->maximumHeight(), QWIDGETSIZE_MAX);
  EXPECT_EQ(main->maximumWidth(), QWIDGETSIZE_MAX);

  CDockWindow* floating = Window("Local Data")->GetDock();
  EXPECT_TRUE(floating->isFloating());
  EXPECT_EQ(floating->size(), QSize(400, 300));
  EXPECT_EQ(floating->pos(), QPoint(100, 50));
  // A dock floated from the file keeps its place in the layout: the user can dock it again.
  floating->setFloating(false);
  EXPECT_FALSE(floating->isFloating());
  EXPECT_NE(main->dockWidgetArea(floating), Qt::NoDockWidgetArea);
}

TEST_F(UserFile, AFileOfTheCurrentLayoutChangesNothingAndSurplusNumberedWindowsGo) {
  Apply(
      "OpenWindow=\"Functions\", DockArea=LEFT, x=0, y=0, w=250, h=200, TabPos=0, TopOfStack=0\n"
      "OpenWindow=\"Global Data\", DockArea=LEFT, x=0, y=0, w=250, h=200, TabPos=1, TopOfStack=1\n"
      "OpenWindow=\"Call Stack\", DockArea=LEFT, x=0, y=1, w=250, h=200, TabPos=0, TopOfStack=1\n"
      "OpenWindow=\"Memory 1\", DockArea=BOTTOM, x=0, y=0, w=300, h=150, TabPos=0, TopOfStack=1\n"
      "OpenWindow=\"Memory 2\", DockArea=BOTTOM, x=1, y=0, w=300, h=150, TabPos=0, TopOfStack=1\n"
      "OpenWindow=\"Memory 3\", DockArea=RIGHT, x=0, y=0, w=280, h=150, TabPos=0, TopOfStack=1\n");
  ASSERT_NE(main->GetMemoryWindow(2), nullptr);
  // The project closes and opens again with the layout it had: the file written from it applies as a check.
  const QString saved = dir.filePath(QStringLiteral("saved.cvproj.user"));
  ASSERT_EQ(main->SaveUserFile(saved), 0);
  const QByteArray before = main->saveState();
  CDockWindow* globals = Window("Global Data")->GetDock();
  main->ConfigureFromUserFile(saved);
  EXPECT_EQ(main->saveState(), before);
  EXPECT_FALSE(globals->visibleRegion().isEmpty()) << "the top tab stays in front";
  EXPECT_EQ(main->maximumWidth(), QWIDGETSIZE_MAX);

  // A file of fewer memory windows than are open: the surplus ones go, whether open or closed.
  main->GetMemoryWindow(1)->GetDock()->hide();
  Apply("OpenWindow=\"Memory 1\", DockArea=RIGHT, x=0, y=0, w=300, h=200, TabPos=0, TopOfStack=1\n");
  EXPECT_EQ(main->GetNumberedWindows(NUMBERED_MEMORY).size(), 1);
  EXPECT_EQ(main->dockWidgetArea(main->GetMemoryWindow(0)->GetDock()), Qt::RightDockWidgetArea);
}

TEST_F(UserFile, ToolBarsTakeTheirRowsOrFloat) {
  Apply(
      "OpenToolbar=\"Debug\", Floating=0, x=0, y=0\n"
      "OpenToolbar=\"File\", Floating=0, x=0, y=1\n"
      "OpenToolbar=\"Breakpoints\", Floating=1, x=20, y=30\n"
      "OpenWindow=\"Console\", DockArea=BOTTOM, x=0, y=0, w=300, h=150, TabPos=0, TopOfStack=1\n");
  CToolBar* debug = Bar("toolBarDebug");
  CToolBar* file = Bar("toolBarFile");
  CToolBar* breakpoints = Bar("toolBarBreakpoints");
  EXPECT_FALSE(debug->isHidden());
  EXPECT_FALSE(file->isHidden());
  EXPECT_TRUE(main->toolBarBreak(file));
  EXPECT_FALSE(main->toolBarBreak(debug));
  EXPECT_TRUE(Bar("toolBarView")->isHidden());
  EXPECT_TRUE(breakpoints->isWindow());
  EXPECT_EQ(breakpoints->pos(), QPoint(20, 30));
  // Rows the placement never visits (a file written while the layout was not there) take the first row
  // instead of losing the tool bar.
  Apply(
      "OpenToolbar=\"Debug\", Floating=0, x=-1, y=-1\n"
      "OpenToolbar=\"File\", Floating=0, x=0, y=12\n"
      "OpenWindow=\"Console\", DockArea=BOTTOM, x=0, y=0, w=300, h=150, TabPos=0, TopOfStack=1\n");
  for (CToolBar* bar : {debug, file}) {
    EXPECT_EQ(main->toolBarArea(bar), Qt::TopToolBarArea) << bar->objectName().toStdString();
    EXPECT_FALSE(bar->isHidden()) << bar->objectName().toStdString();
    EXPECT_FALSE(main->toolBarBreak(bar)) << bar->objectName().toStdString();
  }
  // Back to one docked row for the tests after this one.
  Apply(
      "OpenToolbar=\"Debug\", Floating=0, x=0, y=0\n"
      "OpenWindow=\"Console\", DockArea=BOTTOM, x=0, y=0, w=300, h=150, TabPos=0, TopOfStack=1\n");
  EXPECT_FALSE(breakpoints->isWindow());
  EXPECT_TRUE(breakpoints->isHidden());
}

TEST_F(UserFile, BadFilesApplyWhatIsValidAndKeepEveryDockReachable) {
  QByteArray many;
  for (int i = 0; i < 10000; ++i)
    many += "OpenWindow=\"Memory " + QByteArray::number(i % 40 + 1) + "\", DockArea=RIGHT, x=0, y=0\n";
  const struct {
    const char* what;
    QByteArray text;
  } cases[] = {
      {"unknown keys",
       "Frobnicate=1, Zap=\"x\"\nOpenWindow=\"Console\", Colour=7, DockArea=LEFT, x=0, y=0\n"},
      {"dock area 5", "OpenWindow=\"Console\", DockArea=5, x=0, y=0, w=300, h=200\n"},
      {"huge floating",
       "OpenWindow=\"Console\", DockArea=FLOATING, x=2147483647, y=-2147483648, w=99999999, "
       "h=-5\n"},
      {"negative floating", "OpenWindow=\"Console\", DockArea=FLOATING, x=-5000, y=-5000, w=-1, h=0\n"},
      {"truncated line", "OpenWindow=\"Console\", DockArea=LEFT, x=0, y=0\nOpenWindow=\"Functions\", Dock"},
      {"NUL bytes", QByteArray("OpenWindow=\"Console\", DockArea=LEFT\0, x=0\0\0, y=0\n\0\0\0\n", 48)},
      {"10,000 lines", many},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Apply(c.text);
    for (CWindow* window : main->GetWindowList()) {
      if (!window || window == main || !window->GetDock() || window->GetDock()->isHidden()) continue;
      CDockWindow* dock = window->GetDock();
      if (dock->isFloating())
        EXPECT_TRUE(Screen().contains(dock->frameGeometry())) << window->GetName().toStdString();
      else
        EXPECT_NE(main->dockWidgetArea(dock), Qt::NoDockWidgetArea) << window->GetName().toStdString();
    }
    EXPECT_LE(main->GetWindowList().size(), 80);
  }
  // A file without window lines keeps the windows open.
  Apply("OpenWindow=\"Console\", DockArea=BOTTOM, x=0, y=0, w=300, h=150\n");
  Apply("Frobnicate=1\n");
  EXPECT_FALSE(Window("Console")->GetDock()->isHidden());
  // A dock with an area the layout cannot take stays in the layout, to be opened again.
  Apply("OpenWindow=\"Console\", DockArea=5, x=0, y=0, w=300, h=200\n");
  EXPECT_NE(main->dockWidgetArea(Window("Console")->GetDock()), Qt::NoDockWidgetArea);
}

// The layout as the user sees it, one line per dock window and tool bar: closed; floating with its frame; or
// its area, its column counted among the docks level with it and its row among the docks above and below
// it, and its tab group's tabs in order with its own place and whether it is in front. A dock behind a tab
// stands where its group's front dock stands. Sizes of docked docks are left out: they follow the layout
// the file replaces.
QStringList Arrangement(CMainWindow* main) {
  auto rect = [](const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
  };
  QList<CDockWindow*> docked;
  QHash<CDockWindow*, QString> tabs;
  QHash<CDockWindow*, QRect> place;
  for (CWindow* window : main->GetWindowList()) {
    CDockWindow* dock = window && window != main ? window->GetDock() : nullptr;
    if (!dock || dock->isHidden() || dock->isFloating()) continue;
    docked << dock;
    place[dock] = dock->geometry();
    for (QTabBar* bar : main->findChildren<QTabBar*>()) {
      QStringList titles;
      int index = -1;
      for (int i = 0; i < bar->count(); ++i) {
        titles << bar->tabText(i);
        if (bar->tabData(i).value<quintptr>() == reinterpret_cast<quintptr>(dock)) index = i;
      }
      if (index < 0) continue;
      tabs[dock] = QStringLiteral(" tab %1 of [%2] ").arg(index).arg(titles.join('|')) +
                   QLatin1String(bar->currentIndex() == index ? "front" : "behind");
      auto* front = reinterpret_cast<CDockWindow*>(bar->tabData(bar->currentIndex()).value<quintptr>());
      if (front) place[dock] = front->geometry();
    }
  }
  QStringList lines;
  for (CWindow* window : main->GetWindowList()) {
    CDockWindow* dock = window && window != main ? window->GetDock() : nullptr;
    if (!dock) continue;
    QString line = window->GetName() + QStringLiteral(": ");
    if (dock->isHidden()) {
      lines << line + QStringLiteral("closed");
      continue;
    }
    if (dock->isFloating()) {
      lines << line + QStringLiteral("floating ") + rect(dock->geometry());
      continue;
    }
    const QRect r = place[dock];
    QSet<int> lefts, tops;
    for (CDockWindow* other : docked) {
      if (main->dockWidgetArea(other) != main->dockWidgetArea(dock)) continue;
      const QRect o = place[other];
      if (o.top() <= r.bottom() && r.top() <= o.bottom() && o.left() < r.left()) lefts << o.left();
      if (o.left() <= r.right() && r.left() <= o.right() && o.top() < r.top()) tops << o.top();
    }
    lines << line +
                 QStringLiteral("%1 column %2 row %3")
                     .arg(int(main->dockWidgetArea(dock)))
                     .arg(lefts.size())
                     .arg(tops.size()) +
                 tabs.value(dock);
  }
  for (CToolBar* bar : main->findChildren<CToolBar*>()) {
    QString line = QStringLiteral("tool bar ") + bar->objectName() + QStringLiteral(": ");
    if (bar->isHidden())
      line += QStringLiteral("hidden");
    else if (bar->isWindow())
      line += QStringLiteral("floating ") + rect(bar->geometry());
    else
      line += QStringLiteral("%1%2 ")
                  .arg(int(main->toolBarArea(bar)))
                  .arg(main->toolBarBreak(bar) ? " break" : "") +
              rect(bar->geometry());
    lines << line;
  }
  lines.sort();
  return lines;
}

// A file of 24 windows in tab groups, columns and rows of three areas, two floating, five tool bars in two
// rows: the layout it gives in place of another is the one recorded, and applied again it stays. (From the
// default layout the docks' widths differ, and with them the edges that number a dock's column.)
TEST_F(UserFile, ALayoutRebuiltFromTheFileIsTheOneRecorded) {
  const QString path = QStringLiteral(CORVANE_MAINWINDOW_FIXTURES "/arrangement_24.cvproj.user");
  QFile expectedFile(QStringLiteral(CORVANE_MAINWINDOW_EXPECTED "/user_file_arrangement.txt"));
  ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly));
  const QStringList expected = QString::fromUtf8(expectedFile.readAll()).split('\n', Qt::SkipEmptyParts);
  // The same windows one area further round: nothing stands where the file puts it.
  QString turned = QString::fromUtf8([&] {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }());
  ASSERT_FALSE(turned.isEmpty());
  turned.replace("DockArea=LEFT", "DockArea=@R").replace("DockArea=RIGHT", "DockArea=@B");
  turned.replace("DockArea=BOTTOM", "DockArea=LEFT").replace("DockArea=@R", "DockArea=RIGHT");
  turned.replace("DockArea=@B", "DockArea=BOTTOM");
  const QString other = WriteFile(dir, "turned.cvproj.user", turned.toUtf8());
  const struct {
    const char* from;
    std::function<void()> before;
  } cases[] = {
      {"the areas turned round", [&] { main->ConfigureFromUserFile(other); }},
      {"the same file", [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    c.before();
    main->ConfigureFromUserFile(path);
    // What the user sees once the window has taken the layout requests it posted.
    QCoreApplication::processEvents();
    EXPECT_EQ(Arrangement(main).join('\n').toStdString(), expected.join('\n').toStdString());
  }
}

TEST(FloatingGeometry, IsKeptInsideTheArea) {
  const QRect area(0, 0, 1000, 800);
  const struct {
    int x, y, w, h;
    QRect expected;
  } cases[] = {
      {100, 50, 400, 300, QRect(100, 50, 400, 300)},
      {-500, -500, 400, 300, QRect(0, 0, 400, 300)},
      {2147483647, -2147483647 - 1, 99999999, -5, QRect(0, 0, 1000, 30)},
      {900, 700, 400, 300, QRect(600, 500, 400, 300)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MainWindow_FloatingGeometry(c.x, c.y, c.w, c.h, area), c.expected) << c.x << "," << c.y;
}

TEST_F(UserFile, WrittenSortedWithCrLfAndTableHeaderLinesKeptOnRequest) {
  Apply(
      "OpenToolbar=\"Debug\", Floating=0, x=0, y=0\n"
      "OpenWindow=\"Functions\", DockArea=LEFT, x=0, y=0, w=250, h=200, TabPos=0, TopOfStack=1\n"
      "OpenWindow=\"Console\", DockArea=BOTTOM, x=0, y=0, w=300, h=150, TabPos=0, TopOfStack=1\n");
  const QString path = dir.filePath("written.cvproj.user");
  ASSERT_EQ(main->SaveUserFile(path), 0);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  f.close();
  EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n'));
  const QStringList lines = QString::fromUtf8(bytes).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.contains("OpenToolbar=\"Debug\", Floating=0, x=0, y=0")) << bytes.toStdString();
  EXPECT_TRUE(
      std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith("TableHeader"); }));
  // The order of an independent stable sort on the first key.
  QProcess sort;
  sort.setProcessEnvironment([] {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C");
    return env;
  }());
  sort.start("sh", {"-c", "tr -d '\\r' < \"$1\" | sort -s -t= -k1,1", "sh", path});
  ASSERT_TRUE(sort.waitForFinished(30000));
  EXPECT_EQ(QString::fromUtf8(sort.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts), lines);
  // Every line is a list of key=value pairs as another reader splits it.
  QProcess python;
  python.start("python3", {"-c",
                           "import sys\n"
                           "bad=[l for l in open(sys.argv[1],newline='').read().split('\\r\\n') if l and\n"
                           "     not all('=' in p and p.split('=',1)[0].strip() for p in l.split(', '))]\n"
                           "print('\\n'.join(bad))",
                           path});
  ASSERT_TRUE(python.waitForFinished(30000));
  EXPECT_EQ(python.exitCode(), 0);
  EXPECT_EQ(python.readAllStandardOutput().trimmed(), QByteArray()) << "lines that do not split";

  // With the keep bit the old header lines stay though the columns changed.
  const QByteArray oldHeader = "TableHeader=\"Functions\", Cols=0:100\r\n";
  WriteFile(dir, "written.cvproj.user", oldHeader);
  SetSessionSaveFlags(0x2);
  QHeaderView* header = qobject_cast<CModelViewWindow*>(Window("Functions"))->GetHeader();
  header->resizeSection(0, header->sectionSize(0) + 37);
  ASSERT_EQ(main->SaveUserFile(path), 0);
  SetSessionSaveFlags(0);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QStringList kept = QString::fromUtf8(f.readAll())
                               .split("\r\n", Qt::SkipEmptyParts)
                               .filter(QRegularExpression("^TableHeader"));
  EXPECT_EQ(kept, QStringList{"TableHeader=\"Functions\", Cols=0:100"});
}

TEST_F(UserFile, NoPathWritesNothingAndAFailedWriteIsReported) {
  SetSessionSaveFlags(0);
  Apply("OpenWindow=\"Console\", DockArea=BOTTOM, x=0, y=0, w=300, h=150, TabPos=0, TopOfStack=1\n");
  EXPECT_EQ(main->SaveUserFile(QString()), -1);
  // A folder in the way of the file: the write fails and says so.
  const QString blocked = WriteFile(dir, "plain-file", "x");
  EXPECT_EQ(main->SaveUserFile(blocked + "/x.cvproj.user"), -1);
}

}  // namespace perspective_test
