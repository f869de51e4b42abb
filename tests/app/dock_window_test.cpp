// Docks in the main window: the layout queries and the window lines built from them, the close button, the
// title highlight, the window's shortcuts with the focus on the dock, the size hint, and floating docks
// kept on a screen when there are two.
#include <QAbstractButton>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "app/mainwindow/main_window.h"
#include "commands/command_console.h"
#include "project/sys_var.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/window_placement.h"
#include "window_test_support.h"

namespace {

// A user file with the lines, in a folder the caller keeps.
CUserFile MakeUserFile(const QTemporaryDir& dir, const QStringList& lines) {
  const QString path = dir.filePath(QStringLiteral("test.cvproj.user"));
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(lines.join(QLatin1Char('\n')).toUtf8());
  f.close();
  return CUserFile(path);
}

// Debug windows in docks of the shown main window; the console's echoed calls are kept.
class DockFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    main = CMainWindow::GetInstance();
    CCommandConsole::GetInstance()->AddCommandListener(main);
    connection = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                                  [this](const QString& text, int) { lines << text; });
  }
  void TearDown() override {
    QObject::disconnect(connection);
    CCommandConsole::GetInstance()->RemoveCommandListener(main);
    qDeleteAll(docks);
    docks.clear();
    SysVar_ResetToDefaults();
  }
  CRecordingWindow* Add(const QString& name, Qt::DockWidgetArea area, Qt::Orientation orientation) {
    auto* dock = new CDockWindow(main);
    auto* window = new CRecordingWindow(dock, name);
    dock->setWidget(window);
    window->SetName(name);
    window->SetWindowTitle(name);
    main->addDockWidget(area, dock, orientation);
    main->AddWindow(window);
    docks << dock;
    return window;
  }
  void ShowMain() {
    main->resize(1000, 700);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main, 120000));
    ProcessEvents();
  }

  CMainWindow* main = nullptr;
  QList<CDockWindow*> docks;
  QStringList lines;
  QMetaObject::Connection connection;
};

// Three docks side by side at the bottom, the middle one tabbed with a fourth that lies behind it; two
// docks one above the other at the left; one floating dock.
class DockLayout : public DockFixture {
 protected:
  void SetUp() override {
    DockFixture::SetUp();
    a = Add(QStringLiteral("Bottom A"), Qt::BottomDockWidgetArea, Qt::Horizontal);
    b = Add(QStringLiteral("Bottom B"), Qt::BottomDockWidgetArea, Qt::Horizontal);
    c = Add(QStringLiteral("Bottom C"), Qt::BottomDockWidgetArea, Qt::Horizontal);
    d = Add(QStringLiteral("Bottom D"), Qt::BottomDockWidgetArea, Qt::Horizontal);
    main->tabifyDockWidget(b->GetDock(), d->GetDock());
    l1 = Add(QStringLiteral("Left 1"), Qt::LeftDockWidgetArea, Qt::Vertical);
    l2 = Add(QStringLiteral("Left 2"), Qt::LeftDockWidgetArea, Qt::Vertical);
    f = Add(QStringLiteral("Floating"), Qt::RightDockWidgetArea, Qt::Vertical);
    ShowMain();
    // The main window's own windows, placed by its default layout at the first show, out of the way: the
    // columns and rows counted are those of this test's docks.
    const QList<CDockWindow*> mine = {a->GetDock(),  b->GetDock(),  c->GetDock(), d->GetDock(),
                                      l1->GetDock(), l2->GetDock(), f->GetDock()};
    for (CDockWindow* other : main->findChildren<CDockWindow*>())
      if (!mine.contains(other)) other->hide();
    ProcessEvents();
    b->GetDock()->raise();
    f->GetDock()->setFloating(true);
    f->GetDock()->move(150, 120);
    ASSERT_TRUE(
        WaitFor([&] { return d->GetDock()->x() < 0 && f->GetDock()->frameGeometry().left() == 150; }));
  }
  CRecordingWindow *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  CRecordingWindow *l1 = nullptr, *l2 = nullptr, *f = nullptr;
};

}  // namespace

TEST_F(DockLayout, QueriesReportColumnsRowsAndTabsOfEachDock) {
  const struct {
    CRecordingWindow* Window;
    int Area, Column, Row, TabPos, TopOfStack;
  } cases[] = {
      {a, 8, 0, 0, -1, 1}, {b, 8, 1, 0, 0, 1},   {d, 8, 1, 0, 1, 0},
      {c, 8, 2, 0, -1, 1}, {l1, 1, 0, 0, -1, 1}, {l2, 1, 0, 1, -1, 1},
  };
  for (const auto& k : cases) {
    CDockWindow* dock = k.Window->GetDock();
    SCOPED_TRACE(k.Window->GetName().toStdString());
    EXPECT_EQ(Dock_GetArea(dock), k.Area);
    EXPECT_EQ(Dock_GetColumnIndex(dock), k.Column);
    EXPECT_EQ(Dock_GetRowIndex(dock), k.Row);
    EXPECT_EQ(Dock_GetTabPosition(dock), k.TabPos);
    EXPECT_EQ(k.Window->GetUserSettingValue(USER_SETTING_DOCK_AREA, false), k.Area);
    EXPECT_EQ(k.Window->GetUserSettingValue(USER_SETTING_X, false), k.Column);
    EXPECT_EQ(k.Window->GetUserSettingValue(USER_SETTING_Y, false), k.Row);
    EXPECT_EQ(k.Window->GetUserSettingValue(USER_SETTING_TAB_POS, false), k.TabPos);
    EXPECT_EQ(k.Window->GetUserSettingValue(USER_SETTING_TOP_OF_STACK, false), k.TopOfStack);
  }
  // The tab behind stands where the tab on top stands, and has its size.
  CDockWindow* top = b->GetDock();
  CDockWindow* behind = d->GetDock();
  EXPECT_EQ(Dock_GetTopOfTabGroup(behind), top);
  EXPECT_EQ(Dock_GetTopOfTabGroup(top), nullptr);
  EXPECT_EQ(Dock_GetFrameX(behind), top->frameGeometry().left());
  EXPECT_EQ(Dock_GetFrameY(behind), top->frameGeometry().top());
  EXPECT_EQ(d->GetUserSettingValue(USER_SETTING_W, false), top->width());
  EXPECT_EQ(d->GetUserSettingValue(USER_SETTING_H, false), top->height());
  EXPECT_EQ(Dock_GetLeftEdges(8).size(), 3);
  EXPECT_EQ(Dock_GetVisibleDocksInArea(8).size(), 4);

  // A floating dock reports its own area and the position of its frame.
  CDockWindow* floating = f->GetDock();
  EXPECT_EQ(Dock_GetArea(floating), 22);
  EXPECT_EQ(f->GetUserSettingValue(USER_SETTING_X, false), 150);
  EXPECT_EQ(f->GetUserSettingValue(USER_SETTING_Y, false), floating->frameGeometry().top());
  EXPECT_EQ(f->GetUserSettingValue(USER_SETTING_W, false), floating->width());
  EXPECT_EQ(f->GetUserSettingValue(USER_SETTING_TAB_POS, false), -1);

  // Raising the other tab swaps the roles.
  behind->raise();
  ASSERT_TRUE(WaitFor([&] { return top->x() < 0; }));
  EXPECT_EQ(Dock_GetTopOfTabGroup(top), behind);
  EXPECT_EQ(b->GetUserSettingValue(USER_SETTING_TOP_OF_STACK, false), 0);
  EXPECT_EQ(d->GetUserSettingValue(USER_SETTING_TOP_OF_STACK, false), 1);
  EXPECT_EQ(Dock_GetColumnIndex(top), 1);

  // Out of the group again: no tab.
  main->addDockWidget(Qt::BottomDockWidgetArea, behind, Qt::Horizontal);
  ASSERT_TRUE(WaitFor([&] { return top->x() >= 0 && behind->x() >= 0; }));
  ProcessEvents();
  EXPECT_EQ(Dock_GetTabPosition(top), -1);
  EXPECT_EQ(Dock_GetTabPosition(behind), -1);
  EXPECT_EQ(Dock_GetColumnIndex(behind), 3);
  EXPECT_EQ(Dock_GetColumnIndex(c->GetDock()), 2);
}

TEST_F(DockLayout, WindowLinesSplitByPythonMatchTheLivePlacement) {
  a->SetFlag(WINDOW_FLAG_FILTER_BAR, true);
  c->SetFlag(WINDOW_FLAG_TOOLBAR, true);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const CUserFile empty;
  QStringList written;
  for (CRecordingWindow* w : {a, b, c, d, l1, l2, f}) written << w->GetUserConfigStr(empty);
  QFile out(dir.filePath(QStringLiteral("lines.txt")));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(written.join(QLatin1Char('\n')).toUtf8());
  out.close();

  QProcess python;
  python.start(QStringLiteral("python3"),
               {QStringLiteral(CORVANE_SOURCE_DIR "/tests/app/placement_line.py"), out.fileName()});
  ASSERT_TRUE(python.waitForFinished(60000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAll().toStdString();
  const QJsonObject parsed = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
  ASSERT_EQ(parsed.size(), 7) << written.join(QLatin1Char('\n')).toStdString();

  const char* const areaTexts[] = {"", "LEFT", "RIGHT", "", "", "", "", "", "BOTTOM"};
  for (CRecordingWindow* w : {a, b, c, d, l1, l2, f}) {
    SCOPED_TRACE(w->GetName().toStdString());
    CDockWindow* dock = w->GetDock();
    const bool floating = dock->isFloating();
    const int area = Dock_GetArea(dock);
    QWidget* sized = dock->x() < 0 ? Dock_GetTopOfTabGroup(dock) : dock;
    QJsonObject expected{
        {"OpenWindow", QLatin1Char('"') + w->GetName() + QLatin1Char('"')},
        {"DockArea", floating ? QStringLiteral("FLOATING") : QLatin1String(areaTexts[area])},
        {"x", QString::number(floating ? dock->frameGeometry().left() : Dock_GetColumnIndex(dock))},
        {"y", QString::number(floating ? dock->frameGeometry().top() : Dock_GetRowIndex(dock))},
        {"w", QString::number(sized->width())},
        {"h", QString::number(sized->height())},
        {"FilterBarShown", w == a ? "1" : "0"},
        {"TotalValueBarShown", "0"},
        {"ToolBarShown", w == c ? "1" : "0"},
    };
    // Only docks of a tab group write their tab.
    if (w == b || w == d) {
      expected.insert("TabPos", w == b ? "0" : "1");
      expected.insert("TopOfStack", w == b ? "1" : "0");
    }
    EXPECT_EQ(parsed.value(w->GetName()).toObject(), expected)
        << QJsonDocument(parsed.value(w->GetName()).toObject()).toJson().toStdString();
  }

  // A closed window writes nothing.
  l2->GetDock()->hide();
  EXPECT_EQ(l2->GetUserConfigStr(empty), QString());
}

TEST_F(DockLayout, WithWindowLayoutNotSavedThePlacementComesFromTheOldLine) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The old line has no TabPos and an x beside a key the window does not know.
  const CUserFile file = MakeUserFile(
      dir, {QStringLiteral("OpenWindow=\"Other\", DockArea=RIGHT, x=9"),
            QStringLiteral("OpenWindow=\"Bottom D\", DockArea=LEFT, x=3, Extra=1, w=250, TopOfStack=1, "
                           "FilterBarShown=1")});
  d->SetFlag(WINDOW_FLAG_TOTAL_VALUE_BAR, true);
  const SYS_VAR_INFO* info = SysVar_GetInfo(PREF_SESSION_SAVE_FLAGS);
  for (const I64 flags : {I64(DISABLE_SAVE_WINDOW_LAYOUT), I64(3), I64(0xFFFFFFFF)}) {
    SCOPED_TRACE(flags);
    ASSERT_EQ(SysVar_SetValue(info, flags), 0);
    EXPECT_EQ(
        d->GetUserConfigStr(file),
        QStringLiteral("OpenWindow=\"Bottom D\", DockArea=LEFT, x=3, w=250, TopOfStack=1, FilterBarShown=0, "
                       "TotalValueBarShown=1, ToolBarShown=0"));
  }
  // Other bits leave the live placement.
  ASSERT_EQ(SysVar_SetValue(info, 2), 0);
  EXPECT_TRUE(d->GetUserConfigStr(file).startsWith(
      QStringLiteral("OpenWindow=\"Bottom D\", DockArea=BOTTOM, x=1, ")));
}

TEST_F(DockLayout, TheCloseButtonRunsWindowCloseWithTheWindowsName) {
  CDockWindow* dock = a->GetDock();
  auto* button = dock->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton"));
  ASSERT_NE(button, nullptr);
  lines.clear();
  button->click();
  EXPECT_EQ(lines, QStringList{QStringLiteral("Window.Close (\"Bottom A\");")});
  EXPECT_TRUE(dock->isHidden());
  EXPECT_EQ(a->GetUserConfigStr(CUserFile()), QString());
}

TEST_F(DockLayout, ADockWithoutAWindowClosesUnderItsTitle) {
  auto* plain = new CDockWindow(main);
  docks << plain;
  plain->setWidget(new QWidget);
  plain->setWindowTitle(QStringLiteral("Plain"));
  main->addDockWidget(Qt::RightDockWidgetArea, plain);
  ASSERT_TRUE(WaitFor([&] { return plain->isVisible(); }));
  lines.clear();
  plain->close();
  EXPECT_EQ(lines.value(0), QStringLiteral("Window.Close (\"Plain\");"));
  EXPECT_TRUE(plain->isVisible()) << "the dock does not close by itself";
}

TEST_F(DockLayout, ADockedTitleBarShowsTheWindowsTitle) {
  // The left part of two title bars with the same text paints alike, whatever the dock's own title.
  a->SetWindowTitle(QStringLiteral("Shown Title"));
  a->GetDock()->setWindowTitle(QStringLiteral("Dock Own"));
  c->SetWindowTitle(QStringLiteral("Shown Title"));
  l1->SetWindowTitle(QStringLiteral("Other Title"));
  ProcessEvents();
  const auto strip = [](CDockWindow* dock) { return dock->grab(QRect(0, 0, 80, 14)).toImage(); };
  ASSERT_EQ(c->GetDock()->windowTitle(), QStringLiteral("Shown Title"));
  EXPECT_EQ(strip(a->GetDock()), strip(c->GetDock()));
  EXPECT_NE(strip(l1->GetDock()), strip(c->GetDock()));
}

TEST_F(DockLayout, WithTheFocusOnTheDockTheWindowsOwnShortcutsStillWork) {
  // The shortcut is bound to the window itself, so the focus on the dock does not reach it through Qt.
  QAction* clear = a->GetForm()->actionWinClear;
  clear->setShortcut(QKeySequence(QStringLiteral("Alt+Del")));
  clear->setShortcutContext(Qt::WidgetShortcut);
  a->addAction(clear);
  a->SetFlag(WINDOW_FLAG_MODIFIABLE, true);
  a->SetFlag(WINDOW_FLAG_CONFIRM_CLEAR, false);
  main->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main, 120000));
  CDockWindow* dock = a->GetDock();
  dock->setFocus();
  ASSERT_TRUE(WaitFor([&] { return dock->hasFocus(); }));

  lines.clear();
  QTest::keyClick(dock, Qt::Key_Insert, Qt::AltModifier);
  QTest::keyClick(dock, Qt::Key_Delete);
  EXPECT_EQ(a->clears, 0);
  QTest::keyClick(dock, Qt::Key_Delete, Qt::AltModifier);
  EXPECT_EQ(a->clears, 1);
  EXPECT_EQ(lines, QStringList{QStringLiteral("Window.Clear (\"Bottom A\");")});

  // The Clear action of another window that does not list it is not reached.
  b->GetForm()->actionWinClear->setShortcut(QKeySequence(QStringLiteral("Alt+Del")));
  b->SetFlag(WINDOW_FLAG_CONFIRM_CLEAR, false);
  QTest::keyClick(dock, Qt::Key_Delete, Qt::AltModifier);
  EXPECT_EQ(b->clears, 0);
  EXPECT_EQ(a->clears, 2);
}

TEST_F(DockLayout, TheFocusedWindowsTitleIsPaintedInTheHighlightColourUntilShownAgain) {
  CDockWindow* dock = a->GetDock();
  main->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main, 120000));
  a->setFocus();
  ASSERT_TRUE(WaitFor([&] { return dock->IsFocusHighlighted(); }));
  ProcessEvents();
  // From the screen on a real X server, else as the widget paints itself.
  const auto titlePixel = [&] {
    // Left of the title text; the floating dock covers the middle of the title bar on the screen.
    const QPoint at(2, 6);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
      const QPoint global = dock->mapToGlobal(at);
      return dock->screen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
    }
    return dock->grab().toImage().pixelColor(at);
  };
  const QColor highlight = dock->palette().color(QPalette::Highlight);
  // The X server shows the repaint a little later.
  EXPECT_TRUE(WaitFor([&] { return titlePixel().rgb() == highlight.rgb(); }, 120000))
      << std::hex << titlePixel().rgb() << " not " << highlight.rgb();

  dock->hide();
  dock->show();
  ASSERT_TRUE(WaitFor([&] { return dock->isVisible(); }));
  EXPECT_FALSE(dock->IsFocusHighlighted());
  EXPECT_TRUE(WaitFor([&] { return titlePixel().rgb() != highlight.rgb(); }, 120000));
  EXPECT_GE(dock->minimumWidth(), dock->GetTitleMinimumSize().width());
  EXPECT_EQ(dock->minimumHeight(), 38);
}

TEST(DockWindow, SizeHintIsTheStoredSizeOrThreeHundredSquare) {
  TestApp();
  const struct {
    const char* W;
    const char* H;
    QSize Hint;
  } cases[] = {
      {"412", "250", QSize(412, 250)}, {"0", "250", QSize(300, 300)}, {"412", "-3", QSize(300, 300)},
      {"abc", "250", QSize(300, 300)}, {"1", "1", QSize(1, 1)},
  };
  CDockWindow dock(nullptr);
  auto* window = new CWindow(&dock, QStringLiteral("Sized"));
  dock.setWidget(window);
  for (const auto& k : cases) {
    window->ResetUserConfig();
    window->SetUserSetting(QStringLiteral("w"), QLatin1String(k.W));
    window->SetUserSetting(QStringLiteral("h"), QLatin1String(k.H));
    EXPECT_EQ(dock.sizeHint(), k.Hint) << k.W << " x " << k.H;
  }
  CDockWindow plain(nullptr);
  plain.setWidget(new QWidget);
  EXPECT_EQ(plain.sizeHint(), QSize(300, 300));
}

// Two screens side by side: the primary 1024 x 768 at the origin, a second 800 x 600 to its right.
TEST(DockScreens, AFloatingDockIsPlacedWhollyOnAScreen) {
  TestApp();
  if (QGuiApplication::screens().size() < 2) {
    // This process has one screen: the cases run in a child process with the two screens, once.
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("CORVANE_TWO_SCREEN_CHILD")) << "the platform gave one screen";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVANE_TWO_SCREEN_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               QStringLiteral("offscreen:configfile=" CORVANE_SOURCE_DIR "/tests/app/two_screens.json"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DockScreens.AFloatingDockIsPlacedWhollyOnAScreen")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    // Judged by the child's own report: a sanitizer build's leak check of the platform's font library at
    // exit changes the exit code of every GUI test process.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test.")) &&
                !output.contains(QLatin1String("[  FAILED  ]")))
        << output.toStdString();
    return;
  }
  ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1024, 768));
  CMainWindow* main = CMainWindow::GetInstance();
  auto* dock = new CDockWindow(main);
  auto* window = new CWindow(dock, QStringLiteral("Floating"));
  dock->setWidget(window);
  main->addDockWidget(Qt::RightDockWidgetArea, dock);
  main->show();
  dock->setFloating(true);
  dock->resize(300, 200);
  ASSERT_TRUE(WaitFor([&] { return dock->isVisible() && dock->frameGeometry().width() == 300; }));
  // Each case's frame goes wholly onto the screen that shows most of it (the nearest when none does), moved
  // in by as little as it takes.
  const struct {
    const char* What;
    QPoint At;
    QPoint Expected;
  } cases[] = {
      {"20 pixels on the primary", QPoint(-280, 100), QPoint(0, 100)},
      {"30 by 30 on the primary", QPoint(-270, 738), QPoint(0, 568)},
      {"wholly on the primary", QPoint(100, 100), QPoint(100, 100)},
      {"wholly on the second screen", QPoint(1200, 100), QPoint(1200, 100)},
      {"30 by 30 on the second screen", QPoint(1794, 570), QPoint(1524, 400)},
      {"20 pixels on the second screen", QPoint(1200, 580), QPoint(1200, 400)},
      {"on no screen, nearest the second", QPoint(1200, 700), QPoint(1200, 400)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.What);
    const QPoint expected = k.Expected;
    // When shown.
    dock->hide();
    dock->move(k.At);
    dock->show();
    EXPECT_TRUE(WaitFor([&] { return dock->frameGeometry().topLeft() == expected; }))
        << dock->frameGeometry().x() << "," << dock->frameGeometry().y();
    // When the number of screens changes.
    dock->move(k.At);
    ASSERT_TRUE(WaitFor([&] { return dock->frameGeometry().topLeft() == k.At; }));
    QMetaObject::invokeMethod(dock, "OnScreenCountChanged");
    EXPECT_TRUE(WaitFor([&] { return dock->frameGeometry().topLeft() == expected; }))
        << dock->frameGeometry().x() << "," << dock->frameGeometry().y();
  }
  // Larger than the screen (a dock resized on a bigger one, docked and floated again): it shrinks to the
  // screen and lies wholly on it.
  dock->setFloating(false);
  dock->resize(1700, 850);
  dock->setFloating(true);
  dock->setGeometry(966, 716, 1700, 850);
  QMetaObject::invokeMethod(dock, "OnScreenCountChanged");
  EXPECT_TRUE(WaitFor([&] { return QRect(0, 0, 1024, 768).contains(dock->frameGeometry()); }))
      << dock->frameGeometry().x() << "," << dock->frameGeometry().y() << " " << dock->frameGeometry().width()
      << "x" << dock->frameGeometry().height();
  delete dock;
}

// On a real X server with a window manager: a floating dock resized beyond the screen's edge, docked and
// floated again, comes back wholly on the screen, its title bar and tool bar within reach.
TEST(DockScreen, AReFloatedDockOpensWhollyOnTheScreen) {
  TestApp();
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
  CMainWindow* main = CMainWindow::GetInstance();
  auto* dock = new CDockWindow(main);
  auto* window = new CWindow(dock, QStringLiteral("Re-floated"));
  dock->setWidget(window);
  main->addDockWidget(Qt::BottomDockWidgetArea, dock);
  main->resize(900, 700);
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main, 120000));
  const QRect screen = main->screen()->availableGeometry();
  dock->setFloating(true);
  ASSERT_TRUE(WaitFor([&] { return dock->isVisible() && dock->isFloating(); }));
  // As a user drags its corner: larger than the screen leaves room for, reaching past its bottom right.
  dock->setGeometry(screen.width() / 2, screen.height() / 2, screen.width() * 4 / 3, screen.height() * 4 / 5);
  ASSERT_TRUE(WaitFor([&] { return dock->width() > screen.width() / 2; }));
  dock->setFloating(false);
  ASSERT_TRUE(WaitFor([&] { return !dock->isFloating() && dock->isVisible(); }));
  dock->setFloating(true);
  EXPECT_TRUE(WaitFor([&] { return dock->isVisible() && screen.contains(dock->frameGeometry()); }))
      << dock->frameGeometry().x() << "," << dock->frameGeometry().y() << " " << dock->frameGeometry().width()
      << "x" << dock->frameGeometry().height() << " on " << screen.width() << "x" << screen.height();
  delete dock;
  main->hide();
}
