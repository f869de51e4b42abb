// The main window as the application's event filter (keys, context menus, dock cycling), its close
// request and the quit sequence, and the device-event reactions around connection loss, configuration
// changes, the memory zone, probe notifications and the timer that follows a halt; on the simulated board.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QClipboard>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <cstring>
#include <memory>

#include "app/mainwindow/main_window_docks.h"
#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core_plugin_host.h"
#include "foundation/app.h"
#include "foundation/app_data.h"
#include "foundation/cmd_line_params.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/quorix.h"
#include "project/project.h"
#include "project/snapshot_file.h"
#include "project/sys_var.h"
#include "script/script_host.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_session.h"
#include "target/quorix_settings.h"
#include "ui/framework/dock_window.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/status_bar.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/registers/registers_data_model.h"
#include "ui/windows/source/source_window.h"

namespace {

I64 Var(I32 id) { return App_GetSysVarValue(id, -1); }
CDeviceEventListener* Listener(CMainWindow* main) { return main; }

QStringList Console(const QString& line) {
  QStringList lines;
  auto c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                            [&](const QString& text, int) { lines << text; });
  CCommandConsole::GetInstance()->ExecuteCommand(line);
  QObject::disconnect(c);
  return lines;
}

// Every line the log sends to the console while it lives.
class LogLines {
 public:
  LogLines() {
    s_lines.clear();
    m_before = Log_GetConsoleSink();
    Log_SetConsoleSink([](const QString& text, I32) {
      QMutexLocker lock(&s_mutex);
      s_lines << text;
    });
  }
  ~LogLines() { Log_SetConsoleSink(m_before); }
  int Count(const QString& text) const {
    QMutexLocker lock(&s_mutex);
    int n = 0;
    for (const QString& line : s_lines) n += line.contains(text) ? 1 : 0;
    return n;
  }
  QString Find(const QString& text) const {
    QMutexLocker lock(&s_mutex);
    for (const QString& line : s_lines)
      if (line.contains(text)) return line;
    return QString();
  }

 private:
  static inline QMutex s_mutex;
  static inline QStringList s_lines;
  LOG_CONSOLE_SINK m_before = nullptr;
};

// A log file for the time it lives; the lines written to it on request.
class LogFile {
 public:
  LogFile() {
    m_saved = CmdLineParams;
    CmdLineParams.LogFile = m_dir.path() + QStringLiteral("/corvane.log");
    App_ResetPathCaches();
    Log_ResetState();
    ZFile::OpenOutputFile(OUTPUT_FILE_APP_LOG, App_GetLogFilePath());
  }
  ~LogFile() {
    Log_FlushAndCloseFile();
    CmdLineParams = m_saved;
    App_ResetPathCaches();
    Log_ResetState();
  }
  QStringList Lines() {
    Log_FlushAndCloseFile();
    QFile f(m_dir.path() + QStringLiteral("/corvane.log"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

 private:
  QTemporaryDir m_dir;
  CCmdLineParams m_saved;
};

// A project on the simulated Cortex-M board with the demo program, and sessions on it.
class Session : public ::testing::Test {
 protected:
  void Open(const QString& extra = QString()) {
    main = MainWindow();
    const QString path = dir.filePath(QStringLiteral("events.cvproj"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream(&f) << "int Halts;\nvoid OnProjectLoad (void) {\n"
                    << "  Project.SetDevice (\"CVSIM-M4F\");\n"
                    << "  File.Open (\"" << CORVANE_FIXTURE_DIR << "/bin/demo_cm4.elf\");\n}\n"
                    << "void AfterTargetHalt (void) {\n  Halts = Halts + 1;\n}\n"
                    << "int GetHalts (void) {\n  return Halts;\n}\n"
                    << extra;
    f.close();
    bool opened = false;
    auto c = QObject::connect(main, &CMainWindow::ProgramFileOpened,
                              [&](const QString& p) { opened = opened || !p.isEmpty(); });
    ASSERT_EQ(CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")), path), 0);
    ASSERT_TRUE(WaitFor([&] { return opened; }, 120000));
    QObject::disconnect(c);
  }

  // Connected and halted after the reset, nothing queued or undelivered.
  void Start() {
    Console(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
    Console(QStringLiteral("Debug.SetResetMode(RM_RESET_HALT)"));
    Console(QStringLiteral("Debug.Start()"));
    ASSERT_TRUE(WaitFor(
        [] {
          CDevice* d = CDevice::GetInstance();
          return d->IsConnected() && d->IsHaltedFlag() && Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1 &&
                 d->FindQueuedJob(JT_ANY, 4, 0) < 0 && TargetToGUI_PendingCount() == 0;
        },
        120000));
  }

  void Stop() {
    if (!CDevice::GetInstance()->IsConnected()) return;
    Console(QStringLiteral("Debug.Stop()"));
    ASSERT_TRUE(
        WaitFor([] { return !CDevice::GetInstance()->IsConnected() && Var(VAR_CONNECTED) == 0; }, 120000));
  }

  I64 ScriptHalts() {
    I64 n = -1;
    Script_CallFunction(QStringLiteral("GetHalts"), -1, {}, &n);
    return n;
  }

  void TearDown() override {
    if (!main) return;
    Stop();
  }

  CMainWindow* main = nullptr;
  QTemporaryDir dir;
};

}  // namespace

// ---- dock cycling ---------------------------------------------------------------------------------------

// The screen arrangement A (left, top 0), B (left, top 300), C (bottom, left 0), D (bottom, left 500),
// E (right, top 0), F (right, top 400), G floating at 900, listed in that order.
TEST(DockCycle, OrderFollowsTheScreenArrangement) {
  const QList<DOCK_CYCLE_ENTRY> docks = {
      {DOCK_CYCLE_LEFT, 0, 0},     {DOCK_CYCLE_LEFT, 300, 1}, {DOCK_CYCLE_BOTTOM, 0, 2},
      {DOCK_CYCLE_BOTTOM, 500, 3}, {DOCK_CYCLE_RIGHT, 0, 4},  {DOCK_CYCLE_RIGHT, 400, 5},
      {DOCK_CYCLE_OTHER, 900, 6},
  };
  auto names = [&](const QList<int>& order) {
    QString s;
    for (int i : order) s += QChar(u'A' + i);
    return s;
  };
  EXPECT_EQ(names(MainWindow_DockCycleOrder(docks, true)), QStringLiteral("ABCDFEG"));
  EXPECT_EQ(names(MainWindow_DockCycleOrder(docks, false)), QStringLiteral("EFDCBAG"));

  const QList<int> forward = MainWindow_DockCycleOrder(docks, true);
  const struct {
    int Focused;
    int Expected;
  } steps[] = {
      {3, 5},   // D -> F
      {6, 0},   // G wraps to A
      {-1, 0},  // the focus outside the cycle (the source window): the first
  };
  for (const auto& s : steps) EXPECT_EQ(MainWindow_NextInCycle(forward, s.Focused), s.Expected) << s.Focused;
  EXPECT_EQ(MainWindow_NextInCycle(MainWindow_DockCycleOrder(docks, false), 3), 2);  // D back to C
  EXPECT_EQ(MainWindow_NextInCycle({}, -1), -1);
}

// Two tabs of one group share the coordinate: the later window comes first, and F6 from it brings the
// earlier one; backwards the other way round.
TEST(DockCycle, TabsOfOneGroupComeLaterWindowFirst) {
  const QList<DOCK_CYCLE_ENTRY> tabs = {{DOCK_CYCLE_LEFT, 40, 2}, {DOCK_CYCLE_LEFT, 40, 7}};
  EXPECT_EQ(MainWindow_DockCycleOrder(tabs, true), (QList<int>{1, 0}));
  EXPECT_EQ(MainWindow_NextInCycle(MainWindow_DockCycleOrder(tabs, true), 1), 0);
  EXPECT_EQ(MainWindow_DockCycleOrder(tabs, false), (QList<int>{0, 1}));
}

// ---- the event filter -----------------------------------------------------------------------------------

namespace {

// A debug window that counts the context menus it is asked for.
class MenuWindow : public CWindow {
 public:
  explicit MenuWindow(QWidget* parent) : CWindow(parent, QStringLiteral("MenuProbe")) {}
  void ShowContextMenu(QPoint pos) override {
    ++menus;
    last = pos;
  }
  int menus = 0;
  QPoint last;
};

std::unique_ptr<QContextMenuEvent> MouseMenuEvent(QWidget* over, ulong timestamp) {
  const QPoint local(over->width() / 2, over->height() / 2);
  auto e = std::make_unique<QContextMenuEvent>(QContextMenuEvent::Mouse, local, over->mapToGlobal(local));
  e->setTimestamp(timestamp);
  return e;
}

}  // namespace

// One right-click delivered twice (the same event on its way up) opens one menu; a new click at the same
// place opens another; a click over a widget that lies in no debug window opens none.
TEST(MainWindowEvents, ContextMenuGoesOnceToTheWindowUnderTheMouse) {
  CMainWindow* main = MainWindow();
  QWidget top;
  top.resize(400, 300);
  auto* window = new MenuWindow(&top);
  window->setGeometry(0, 0, 200, 300);
  auto* plain = new QWidget(&top);
  plain->setGeometry(200, 0, 200, 300);
  top.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&top, 120000));

  const auto first = MouseMenuEvent(window, 1000);
  main->OnContextMenuEvent(first.get());
  main->OnContextMenuEvent(first.get());
  EXPECT_EQ(window->menus, 1);
  EXPECT_EQ(window->last, QPoint(100, 150));
  main->OnContextMenuEvent(MouseMenuEvent(window, 2000).get());
  EXPECT_EQ(window->menus, 2);

  main->OnContextMenuEvent(MouseMenuEvent(plain, 3000).get());
  QContextMenuEvent offScreen(QContextMenuEvent::Mouse, QPoint(), QPoint(-5000, -5000));
  main->OnContextMenuEvent(&offScreen);
  main->OnContextMenuEvent(nullptr);
  EXPECT_EQ(window->menus, 2);
}

namespace {

// Under Xvfb with a window manager (xvfb_keys.sh sets CORVANE_XDOTOOL) keys and answers go through the
// window system by xdotool, as a user's would; elsewhere through Qt's test events.
bool ByXdotool() { return qEnvironmentVariableIsSet("CORVANE_XDOTOOL"); }

// Runs an X tool to its end; false when it failed or hung.
bool RunTool(const QString& tool, const QStringList& args) {
  QProcess p;
  p.start(tool, args);
  return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Presses keys (xdotool's names) in `widget`'s window, made active first; the key goes to its focus.
void XdotoolKeys(QWidget* widget, const QStringList& keys) {
  const QString id = QString::number(widget->window()->winId());
  RunTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
  EXPECT_TRUE(RunTool(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys))
      << keys.join(QLatin1Char(' ')).toStdString();
}

// One key: by xdotool (`xkey`) or as a Qt key event to `widget`. The caller waits for its effect.
void PressKey(QWidget* widget, const char* xkey, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  if (ByXdotool())
    XdotoolKeys(widget, {QString::fromLatin1(xkey)});
  else
    QTest::keyClick(widget, key, modifiers);
}

// The window with its frame as the window manager draws it (the top-level window under the root that holds
// it), as a PNG in `path`.
bool XScreenshot(QWidget* widget, const QString& path) {
  QString id = QString::number(widget->window()->winId());
  static const QRegularExpression parentLine(QStringLiteral("Parent window id: (0x[0-9a-f]+)"));
  static const QRegularExpression rootLine(QStringLiteral("Root window id: (0x[0-9a-f]+)"));
  for (int depth = 0; depth < 8; ++depth) {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), id});
    if (!info.waitForFinished(20000)) return false;
    const QString text = QString::fromLocal8Bit(info.readAllStandardOutput());
    const QString parent = parentLine.match(text).captured(1), root = rootLine.match(text).captured(1);
    if (parent.isEmpty() || parent == root) break;
    id = parent;
  }
  const QString dump = path + QStringLiteral(".xwd");
  const bool ok = RunTool(QStringLiteral("xwd"), {QStringLiteral("-silent"), QStringLiteral("-id"), id,
                                                  QStringLiteral("-out"), dump}) &&
                  RunTool(QStringLiteral("python3"),
                          {QStringLiteral(CORVANE_SOURCE_DIR "/tests/mainwindow/xwd_to_png.py"), dump, path});
  QFile::remove(dump);
  return ok;
}

// The main window shown and active, with a text field and a button of their own in two debug windows.
class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    main->show();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main, 120000));
    source = CSourceWindow::GetInstance();
    edit = new QLineEdit(source);
    edit->setGeometry(0, 0, 100, 20);
    edit->show();
  }
  void TearDown() override { delete edit; }
  void Focus(QWidget* w) {
    w->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == w; }, 120000));
  }
  CMainWindow* main = nullptr;
  CSourceWindow* source = nullptr;
  QLineEdit* edit = nullptr;
};

}  // namespace

namespace {

// A debug window with a selection.
class SelectionWindow : public CWindow {
 public:
  explicit SelectionWindow(QWidget* parent) : CWindow(parent, QStringLiteral("SelectionProbe")) {
    setFocusPolicy(Qt::StrongFocus);
  }
  QString GetSelectedText() override { return QStringLiteral("selected words"); }
};

}  // namespace

// "Ctrl+Ins" is the other key of Edit.Copy's Ctrl+C and runs it: the focused window's selection goes to
// the clipboard. "=" would be the other key of "+", which no command has, and so reaches the text field;
// an unknown key is left alone.
TEST_F(Keys, AlternativeKeysRunTheirCommand) {
  SelectionWindow window(source);
  window.setGeometry(0, 30, 100, 50);
  window.show();
  QGuiApplication::clipboard()->clear();
  Focus(&window);
  PressKey(&window, "ctrl+Insert", Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_TRUE(WaitFor([] { return QGuiApplication::clipboard()->text() == QStringLiteral("selected words"); },
                      120000))
      << QGuiApplication::clipboard()->text().toStdString();

  Focus(edit);
  PressKey(edit, "equal", Qt::Key_Equal);
  EXPECT_TRUE(WaitFor([&] { return edit->text() == QStringLiteral("="); }, 120000))
      << edit->text().toStdString();
  QKeyEvent unknown(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier);
  EXPECT_FALSE(main->OnKeyPressed(edit, &unknown));
  EXPECT_FALSE(main->OnKeyPressed(edit, nullptr));
}

// Escape in a text field stays there; elsewhere it takes the focus to the source window.
TEST_F(Keys, EscapeFocusesTheSourceWindowUnlessATextFieldTakesIt) {
  Focus(edit);
  PressKey(edit, "Escape", Qt::Key_Escape);
  // A letter after it shows that the Escape was handled, and where the focus stayed.
  PressKey(edit, "x", Qt::Key_X);
  EXPECT_TRUE(WaitFor([&] { return edit->text() == QStringLiteral("x"); }, 120000))
      << edit->text().toStdString();
  EXPECT_EQ(QApplication::focusWidget(), edit);

  main->GetForm().dockWidgetConsole->show();
  QPushButton button(main->GetForm().dockWidgetConsole->widget());
  button.show();
  Focus(&button);
  PressKey(&button, "Escape", Qt::Key_Escape);
  // The source window hands its focus to its editor.
  EXPECT_TRUE(WaitFor(
      [&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == source || source->isAncestorOf(focus));
      },
      120000));
}

// F6 and Shift+F6 walk the open docks in their screen order, and skip the hidden ones.
TEST_F(Keys, F6CyclesTheOpenDocks) {
  QList<CDockWindow*> docks;
  QList<CWindow*> windows;
  for (CDockWindow* dock : main->GetDockWindows()) {
    auto* window = qobject_cast<CWindow*>(dock->widget());
    if (!window) continue;
    dock->hide();
    if (windows.size() < 2) {
      docks << dock;
      windows << window;
    }
  }
  ASSERT_EQ(windows.size(), 2);
  main->addDockWidget(Qt::LeftDockWidgetArea, docks[0]);
  main->addDockWidget(Qt::BottomDockWidgetArea, docks[1]);
  for (CDockWindow* dock : docks) {
    dock->setFloating(false);
    dock->show();
  }
  ASSERT_TRUE(WaitFor([&] { return windows[0]->IsOpen() && windows[1]->IsOpen(); }));
  CSourceWindow::GetInstance()->setFocus();

  auto focused = [&]() -> CWindow* {
    for (CWindow* w : windows)
      if (w->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == w) return w;
    return nullptr;
  };
  const struct {
    const char* XKey;
    Qt::KeyboardModifiers Modifiers;
    int Expected;
  } steps[] = {{"F6", Qt::NoModifier, 0},
               {"F6", Qt::NoModifier, 1},
               {"F6", Qt::NoModifier, 0},
               {"shift+F6", Qt::ShiftModifier, 1}};
  for (const auto& s : steps) {
    PressKey(QApplication::focusWidget() ? QApplication::focusWidget() : main, s.XKey, Qt::Key_F6,
             s.Modifiers);
    EXPECT_TRUE(WaitFor([&] { return focused() == windows[s.Expected]; }, 120000))
        << s.XKey << " " << s.Expected;
  }
  for (CDockWindow* dock : docks) dock->hide();
}

// ---- window state and dock tabs -------------------------------------------------------------------------

// Each change of the window's state is taken once: the code, the tab bars and the restore timer; none while
// changes are to be ignored.
TEST(MainWindowEvents, WindowStateChangesFollowTheStateCode) {
  CMainWindow* main = MainWindow();
  main->show();
  QTimer* restore = MainWindowTimer(main, "windowStateRestoreTimer");
  const struct {
    Qt::WindowStates State;
    bool Ignore;
    int Code;
    bool Restores;
  } steps[] = {
      {Qt::WindowMaximized, false, 2, true}, {Qt::WindowFullScreen, false, 4, true},
      {Qt::WindowNoState, false, 0, true},   {Qt::WindowMinimized, false, 1, true},
      {Qt::WindowMaximized, true, 1, false}, {Qt::WindowNoState, false, 0, true},
      {Qt::WindowNoState, false, 0, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(static_cast<int>(step.State));
    restore->stop();
    main->SetIgnoreWindowStateChange(step.Ignore);
    main->setWindowState(step.State);
    EXPECT_EQ(main->GetLastWindowState(), step.Code);
    EXPECT_EQ(restore->isActive(), step.Restores);
  }
  main->SetIgnoreWindowStateChange(false);
  restore->stop();
}

// A press on a dock tab remembers and focuses its dock, a press beside the tabs forgets it, a right press on
// the main window makes the tab bars movable, and a tab moved by the mouse puts the docks in its order.
TEST(MainWindowEvents, DockTabsPressedAndMoved) {
  CMainWindow* main = MainWindow();
  main->show();
  main->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main, 120000));
  QList<CDockWindow*> docks;
  for (CDockWindow* dock : main->GetDockWindows()) {
    dock->hide();
    if (docks.size() < 2 && !dock->windowTitle().isEmpty()) docks << dock;
  }
  ASSERT_EQ(docks.size(), 2);
  main->addDockWidget(Qt::LeftDockWidgetArea, docks[0]);
  main->tabifyDockWidget(docks[0], docks[1]);
  for (CDockWindow* dock : docks) {
    dock->setFloating(false);
    dock->show();
  }
  const QStringList titles{docks[0]->windowTitle(), docks[1]->windowTitle()};
  auto tabBar = [&]() -> QTabBar* {
    for (QTabBar* bar : main->findChildren<QTabBar*>())
      if (bar->isVisible() && bar->count() == 2 && titles.contains(bar->tabText(0)) &&
          titles.contains(bar->tabText(1)))
        return bar;
    return nullptr;
  };
  ASSERT_TRUE(WaitFor([&] { return tabBar() != nullptr; }, 120000));
  QTabBar* bar = tabBar();
  const int second = bar->tabText(1) == titles[0] ? 0 : 1;

  QTest::mousePress(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  EXPECT_EQ(main->GetTabClickedDock(), docks[second]);
  // The dock hands its focus on to its window.
  EXPECT_TRUE(WaitFor(
      [&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == docks[second] || docks[second]->isAncestorOf(focus));
      },
      120000));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  EXPECT_FALSE(MainWindowTimer(main, "tabBarUpdateTimer")->isActive());  // not moved
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() - 1, bar->height() / 2));
  EXPECT_EQ(main->GetTabClickedDock(), nullptr);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() - 1, bar->height() / 2));

  QTest::mousePress(main, Qt::RightButton, {}, QPoint(1, 1));
  QTest::mouseRelease(main, Qt::RightButton, {}, QPoint(1, 1));
  EXPECT_TRUE(bar->isMovable());

  // The first tab pressed and moved behind the second: its dock goes last.
  const QString first = bar->tabText(0);
  QTest::mousePress(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
  ASSERT_NE(main->GetTabClickedDock(), nullptr);
  bar->moveTab(0, 1);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  EXPECT_TRUE(MainWindowTimer(main, "tabBarUpdateTimer")->isActive());
  ASSERT_TRUE(WaitFor([&] { return main->GetTabClickedDock() == nullptr; }, 120000));
  ASSERT_TRUE(WaitFor([&] { return tabBar() != nullptr; }, 120000));
  EXPECT_EQ(tabBar()->tabText(1), first);
  for (CDockWindow* dock : docks) dock->hide();
}

// ---- probe notifications ----------------------------------------------------------------------------------

// Status and progress texts reach the status bar; a probe log line goes where its flags say, the log file
// only when one is set.
TEST(MainWindowEvents, ProbeNotificationsReachStatusBarConsoleAndLogFile) {
  CMainWindow* main = MainWindow();
  CStatusBar* bar = main->findChild<CStatusBar*>();
  ASSERT_NE(bar, nullptr);
  Listener(main)->OnDeviceSetStatusMsg("Flashing bank 1");
  Listener(main)->OnDeviceSetProgressMsg("Erasing");
  Listener(main)->OnDeviceStartProgress(10, 90);
  Listener(main)->OnDeviceSetProgressValue(40);
  EXPECT_EQ(main->GetStatusHistory().last(), QStringLiteral("Flashing bank 1"));
  QProgressBar* progress = bar->GetProgressBar();
  EXPECT_TRUE(WaitFor(
      [&] { return progress->minimum() == 10 && progress->maximum() == 90 && progress->value() == 40; },
      120000))
      << progress->minimum() << " " << progress->maximum() << " " << progress->value();
  Listener(main)->OnDeviceEndProgress();

  {
    LogLines console;
    Listener(main)->OnDeviceLogMsg("probe says hello", 0x20);
    Listener(main)->OnDeviceLogMsg("probe file line without file", 0x10);
    // The log starts each line with a capital.
    EXPECT_EQ(console.Count(QStringLiteral("robe says hello")), 1);
    EXPECT_EQ(console.Count(QStringLiteral("robe file line")), 0);
  }
  LogFile file;
  Listener(main)->OnDeviceLogMsg("probe file line with file", 0x10);
  const QString lines = file.Lines().join(u'\n');
  EXPECT_TRUE(lines.contains(QStringLiteral("robe file line with file"))) << lines.toStdString();
}

// Simple trace started without a program image asks once per start, and not while another box is open.
TEST(MainWindowEvents, InstructionCacheWarningOncePerStart) {
  CMainWindow* main = MainWindow();
  main->OpenProgramFile(QString());
  ModalAnswerer answerer([](QWidget* w) {
    if (auto* d = qobject_cast<QDialog*>(w)) d->accept();
  });
  Listener(main)->OnDeviceStartInstTraceDone();
  Listener(main)->OnDeviceStartInstTraceDone();
  EXPECT_EQ(answerer.Seen(), (QStringList{QStringLiteral("Instruction Cache not Initialized"),
                                          QStringLiteral("Instruction Cache not Initialized")}));
  answerer.ClearSeen();
  answerer.SetAnswer([&](QWidget* w) {
    Listener(main)->OnDeviceStartInstTraceDone();
    if (auto* d = qobject_cast<QDialog*>(w)) d->accept();
  });
  CMessageBox::ShowMessage(QStringLiteral("Other"), QStringLiteral("Another box"), 0, QString(),
                           QDialogButtonBox::Ok);
  EXPECT_EQ(answerer.Seen(), QStringList{QStringLiteral("Other")});
}

// ---- reactions in a session ----------------------------------------------------------------------------

// The 100 ms after a halt runs AfterTargetHalt once; a halt at a hidden breakpoint starts no timer.
TEST_F(Session, HaltTimerRunsAfterTargetHaltOnce) {
  Open();
  Start();
  QTimer* timer = MainWindowTimer(main, "targetHaltedTimer");
  ASSERT_TRUE(WaitFor([&] { return !timer->isActive(); }));
  const I64 before = ScriptHalts();
  Console(QStringLiteral("Debug.StepInto()"));
  ASSERT_TRUE(WaitFor([&] { return ScriptHalts() > before; }));
  ASSERT_TRUE(WaitFor([&] { return !timer->isActive() && TargetToGUI_PendingCount() == 0; }));
  QTest::qWait(250);
  EXPECT_EQ(ScriptHalts(), before + 1);

  const U64 pc = CDevice::GetInstance()->GetCachedPC();
  Listener(main)->OnDeviceHaltDone(pc + 0x40, HR_HIDDEN_BREAKPOINT);
  EXPECT_FALSE(timer->isActive());
  Listener(main)->OnDeviceHaltDone(pc, HR_HALT);
  EXPECT_TRUE(timer->isActive());
}

// The connection text follows the interface speed; the memory zone of the running target is checked
// against the device's zones at each connection.
TEST_F(Session, ConnectionTextAndRunningMemoryZone) {
  Open();
  const SYS_VAR_INFO* zone = SysVar_GetInfo(VAR_MEM_ZONE_RUNNING);
  ASSERT_EQ(SysVar_ParseValue(zone, "Flash", false), 0);
  {
    LogLines log;
    Start();
    // The probe's speed changed as Project.SetTIFSpeed changes it: the configuration job.
    CDevice::GetInstance()->SetConfigParamAsync(DCP_SPEED, 4000000);
    const QString error = log.Find(QStringLiteral("Flash"));
    EXPECT_TRUE(error.endsWith(QStringLiteral(". Available memory zones: Default, AHB-AP.")))
        << error.toStdString();
    EXPECT_EQ(SysVar_GetText(zone), QString());
  }
  CStatusBar* bar = main->findChild<CStatusBar*>();
  EXPECT_TRUE(WaitFor([&] {
    return bar->GetConnectionLabel()->text() == QStringLiteral("Connected @ 4 MHz");
  })) << bar->GetConnectionLabel()->text().toStdString();
  CDevice::GetInstance()->SetConfigParamAsync(DCP_SPEED, 0xFFFF);
  EXPECT_TRUE(WaitFor([&] {
    return bar->GetConnectionLabel()->text() == QStringLiteral("Connected @ Adaptive");
  })) << bar->GetConnectionLabel()->text().toStdString();

  ASSERT_EQ(SysVar_ParseValue(zone, "AHB-AP", false), 0);
  EXPECT_EQ(main->CheckMemZoneRunning(false), 0);
  EXPECT_EQ(SysVar_GetText(zone), QStringLiteral("AHB-AP"));
  Stop();
  EXPECT_TRUE(WaitFor([&] { return bar->GetConnectionLabel()->text() == QStringLiteral("Disconnected"); }));
  SysVar_ParseValue(zone, "Default", false);
  CDevice::GetInstance()->SetConfigParamAsync(DCP_SPEED, 0);
}

// A device change loads the new core's support plug-in; the old device's register file in the project's
// list is swapped in place; a byte-order change announces the reconfigured plug-in.
TEST_F(Session, DeviceAndByteOrderChanges) {
  Open();
  auto pluginIs = [](const char* family) {
    return QString::fromUtf8(CorePlugin_GetCurrentPath()).contains(QLatin1String(family));
  };
  Console(QStringLiteral("Project.SetDevice(\"CVSIM-RV32\")"));
  EXPECT_TRUE(WaitFor([&] { return pluginIs("RISCV"); }));
  Console(QStringLiteral("Project.SetDevice(\"CVSIM-M4F\")"));
  EXPECT_TRUE(WaitFor([&] { return pluginIs("ARM"); }));

  CProject* project = CProject::Instance();
  project->ClearSvdFiles();
  for (const char* file : {"/boards/a.svd", "/boards/m4.svd", "/boards/b.svd"})
    project->AddSvdFile(QLatin1String(file));
  main->ReplaceDeviceRegisterFiles(QStringLiteral("/boards/m4.svd"), QStringLiteral("/boards/rv.svd"));
  EXPECT_EQ(project->GetSvdFiles(),
            (QStringList{QStringLiteral("/boards/a.svd"), QStringLiteral("/boards/rv.svd"),
                         QStringLiteral("/boards/b.svd")}));
  project->ClearSvdFiles();

  QSignalSpy reconfigured(main, &CMainWindow::PluginReconfigured);
  Listener(main)->OnDeviceConfigParamChanged(9, 1);
  ASSERT_EQ(reconfigured.count(), 1);
  EXPECT_EQ(reconfigured.first().at(0).toString(), QString::fromUtf8(CorePlugin_GetCurrentPath()));
  Listener(main)->OnDeviceConfigParamChanged(9, 0);
}

namespace {

// Project.SetDevice as the console runs it, settled: the configuration job run and its change delivered.
void SetDeviceSettled(const char* name) {
  Console(QStringLiteral("Project.SetDevice(\"%1\")").arg(QLatin1String(name)));
  ASSERT_TRUE(WaitFor(
      [&] {
        CDevice* d = CDevice::GetInstance();
        U64 id = 0;
        U32 type = 0;
        return qstrcmp(d->GetQuorixSettings()->DeviceName, name) == 0 && d->FindQueuedJob(JT_ANY, 4, 0) < 0 &&
               !d->GetCurrentJob(&id, &type) && TargetToGUI_PendingCount() == 0;
      },
      120000))
      << name;
}

}  // namespace

// A device of another core swaps the previous core's register description file in the project's list for
// the new core's, in place, also across core families (whose plug-ins know only their own cores); the other
// entries stay as the user wrote them, a folder macro and a file not there now among them; the core's file
// written relative to the project's folder counts as that file. The register window then reads the new file.
// A core with the same file, or a list without the core's file: no change.
TEST_F(Session, DeviceChangeSwapsTheCoresRegisterFileInPlace) {
  Open();
  const QString board = dir.filePath(QStringLiteral("board.svd"));
  ASSERT_TRUE(
      QFile::copy(QStringLiteral(CORVANE_FIXTURE_DIR "/../ui_registers/files/window_device.svd"), board));
  const QString boardEntry = QStringLiteral("$(AppDir)/board.svd");
  const QString missing = dir.filePath(QStringLiteral("gone/missing.svd"));
  const QString m4f = CRegisterWindow::GetCpuRegisterFilePath(CDevice::GetInstance()->GetCoreId());
  ASSERT_TRUE(m4f.endsWith(QLatin1String("/cpu_cortex_m4f.xml"))) << m4f.toStdString();
  const QString m33 = QFileInfo(m4f).path() + QStringLiteral("/cpu_cortex_m33.xml");
  const QString rv32 = QStringLiteral("rv32");  // stands for the RISC-V plug-in's file, known once loaded
  const struct {
    const char* Device;
    QStringList Before;  // empty: the list as the row before left it
    QStringList After;
    const char* Register;  // a register of the new file the register window then holds
  } rows[] = {
      {"CVSIM-M33", {boardEntry, m4f, missing}, {boardEntry, m33, missing}, "MSP"},
      {"CVSIM-M4F", {}, {boardEntry, m4f, missing}, "MSP"},
      {"CVSIM-M4F-2B", {}, {boardEntry, m4f, missing}, "MSP"},
      {"CVSIM-M33", {boardEntry, missing}, {boardEntry, missing}, nullptr},
      {"CVSIM-M4F",
       {boardEntry, QStringLiteral("$(AppDir)/") + QDir(dir.path()).relativeFilePath(m33)},
       {boardEntry, m4f},
       "MSP"},
      {"CVSIM-RV32", {m4f, boardEntry}, {rv32, boardEntry}, "x1"},
      {"CVSIM-M4F", {}, {m4f, boardEntry}, "MSP"},
  };
  CProject* project = CProject::Instance();
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.Device) + " after " +
                 project->GetSvdFiles().join(QLatin1Char(' ')).toStdString());
    if (!row.Before.isEmpty()) {
      project->ClearSvdFiles();
      for (const QString& file : row.Before) project->AddSvdFile(file);
    }
    SetDeviceSettled(row.Device);
    const QString coreFile = CRegisterWindow::GetCpuRegisterFilePath(CDevice::GetInstance()->GetCoreId());
    QStringList expected = row.After;
    for (QString& file : expected)
      if (file == rv32) file = coreFile;
    EXPECT_EQ(project->GetSvdFiles(), expected);
    if (!row.Register) continue;
    CRegisterWindow* window = CRegisterWindow::GetRegisterWindow(0);
    ASSERT_NE(window, nullptr);
    const CRegistersDataModel* model = window->GetRegisterModel();
    // The entries as the finder resolves them, the missing one left out.
    QStringList read;
    for (const QString& file : expected)
      if (file != missing) read << (file == boardEntry ? board : file);
    EXPECT_EQ(model->GetFileList(), read);
    EXPECT_NE(model->FindRegister(QLatin1String(row.Register), Qt::CaseSensitive), nullptr);
  }
  project->ClearSvdFiles();
}

namespace {

// The probe's own test interface: the simulated board stops answering.
void LoseConnection() {
  QMutexLocker lock(CDevice::GetInstance()->GetApiLock());
  char error[256] = {};
  QUORIXARM_ExecCommand("SimLoseConnection", error, sizeof error);
}

}  // namespace

// A lost connection is logged and asked about; No keeps the session. With another box open the question
// waits for it and the loss is logged again; Yes then ends the session.
TEST_F(Session, ConnectionLossAsksAndWaitsForAnOpenBox) {
  Open();
  Start();
  LogLines log;
  const QString lost = QStringLiteral("Connection to target device lost");
  {
    ModalAnswerer answerer([](QWidget* w) {
      // Under a real X server the question is kept as a picture beside the test's output, with the window
      // manager's frame when one runs; the answer is then the No button's key.
      const QString shots = QString::fromLocal8Bit(qgetenv("CORVANE_SCREENSHOT_DIR"));
      if (ByXdotool()) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w, 120000));
        // Painted now and sent to the server before the dump asks it for the pixels.
        w->repaint();
        QCoreApplication::processEvents();
        if (!shots.isEmpty()) {
          EXPECT_TRUE(XScreenshot(w, shots + QStringLiteral("/connection_lost.png")));
        }
        XdotoolKeys(w, {QStringLiteral("n")});
        return;
      }
      if (!shots.isEmpty()) w->grab().save(shots + QStringLiteral("/connection_lost.png"));
      ModalAnswerer::Click(w, QStringLiteral("&No"));
    });
    LoseConnection();
    Console(QStringLiteral("Debug.Continue()"));
    ASSERT_TRUE(WaitFor([&] { return answerer.Seen().contains(QStringLiteral("Target Connection Lost")); }));
    QTest::qWait(50);
    EXPECT_EQ(log.Count(lost), 1);
    EXPECT_TRUE(CDevice::GetInstance()->IsConnected());
  }

  // Reported again while another box is open: the question comes after that box.
  ModalAnswerer answerer([&](QWidget* w) {
    if (w->windowTitle().trimmed() == QStringLiteral("Other")) {
      Listener(main)->OnDeviceConnectionLost();
      QTimer::singleShot(100, w, [w] {
        if (auto* buttons = w->findChild<QDialogButtonBox*>()) buttons->buttons().first()->click();
      });
      return;
    }
    if (ByXdotool()) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(w, 120000));
      XdotoolKeys(w, {QStringLiteral("y")});
    } else {
      ModalAnswerer::Click(w, QStringLiteral("&Yes"));
    }
  });
  CMessageBox::ShowMessage(QStringLiteral("Other"), QStringLiteral("Another box"), 0, QString(),
                           QDialogButtonBox::Ok);
  ASSERT_TRUE(WaitFor([&] { return !CDevice::GetInstance()->IsConnected(); }, 120000));
  EXPECT_EQ(answerer.Seen(),
            (QStringList{QStringLiteral("Other"), QStringLiteral("Target Connection Lost")}));
  EXPECT_EQ(log.Count(lost), 3);
  char error[256] = {};
  QUORIXARM_ExecCommand("SimClearFaults", error, sizeof error);
}

// ---- close and quit --------------------------------------------------------------------------------------

namespace {

QByteArray Checksum(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray("missing");
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
}

QString SettingsFile() {
  return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/TARVEX/Corvane.conf");
}

}  // namespace

// Closing while connected and answering No keeps the session and the window.
TEST_F(Session, CloseWhileConnectedAnsweredNoKeepsEverything) {
  Open();
  Start();
  main->show();
  ModalAnswerer answerer([](QWidget* w) { ModalAnswerer::Click(w, QStringLiteral("&No")); });
  main->close();
  EXPECT_EQ(answerer.Seen(), QStringList{QStringLiteral("Stop Debugging")});
  QTest::qWait(100);
  EXPECT_TRUE(main->isVisible());
  EXPECT_TRUE(CDevice::GetInstance()->IsConnected());
  EXPECT_EQ(main->GetPendingAction(), 0);
  EXPECT_FALSE(IsAppClosing());
}

// Disconnected, Cancel in the project question keeps the window, the remembered answers and the settings
// file as they were.
TEST(MainWindowClose, CancelInTheProjectQuestionChangesNothing) {
  CMainWindow* main = MainWindow();
  main->show();
  CORE_SCRIPT_FUNC_PARAS paras;
  std::memset(&paras, 0, sizeof paras);
  {
    ModalAnswerer decline([](QWidget* w) { ModalAnswerer::Click(w, QStringLiteral("&No")); });
    main->CreateProject(QString(), &paras, {QStringLiteral("Project.SetDevice (\"CVSIM-M4F\");")}, false);
  }
  ASSERT_TRUE(CProject::Instance()->IsModified());
  const QStringList remembered{QStringLiteral("AppData"), QStringLiteral("MessageTimeouts")};
  AppData_SetValue(remembered, QStringLiteral("1234"), QStringLiteral("99"));
  AppData_Save();
  const QByteArray before = Checksum(SettingsFile());

  ModalAnswerer cancel([](QWidget* w) { ModalAnswerer::Click(w, QStringLiteral("Cancel")); });
  main->close();
  EXPECT_EQ(cancel.Seen(), QStringList{QStringLiteral("Save Project Changes?")});
  EXPECT_TRUE(main->isVisible());
  EXPECT_FALSE(IsAppClosing());
  EXPECT_EQ(AppData_GetValue(remembered, QStringLiteral("1234")).toString(), QStringLiteral("99"));
  EXPECT_EQ(Checksum(SettingsFile()), before);
  AppData_Remove(remembered, QStringLiteral("1234"));
  ModalAnswerer decline([](QWidget* w) { ModalAnswerer::Click(w, QStringLiteral("&No")); });
  main->CreateProject(QString(), &paras, QStringList(), false);
}

// Disconnected with an edited document, Cancel in the document question keeps the window, the document and
// its edit.
TEST(MainWindowClose, CancelInTheDocumentQuestionKeepsTheEdit) {
  CMainWindow* main = MainWindow();
  main->show();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("edited.c"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("int x;\n");
  }
  CSourceWindow* source = CSourceWindow::GetInstance();
  source->Open(path, DOC_OPEN_MODE_ACTIVATE);
  ASSERT_TRUE(source->IsOpen(path));
  source->GetEditor()->GetCanvas()->setFocus();
  QTest::keyClicks(source->GetEditor()->GetCanvas(), QStringLiteral("y"));
  ASSERT_FALSE(source->GetDocsWithUnsavedChangesFileNames().isEmpty());

  {
    // The project question, when an earlier test left the project modified, goes on without saving.
    ModalAnswerer cancel([](QWidget* w) {
      if (!ModalAnswerer::Click(w, w->windowTitle().contains(QStringLiteral("Project"))
                                       ? QStringLiteral("&No")
                                       : QStringLiteral("Cancel")))
        ModalAnswerer::Click(w, QStringLiteral("Cancel"));
    });
    main->close();
    ASSERT_FALSE(cancel.Seen().isEmpty());
    EXPECT_EQ(cancel.Seen().last(), QStringLiteral("Save Document Changes?"));
  }
  EXPECT_TRUE(main->isVisible());
  EXPECT_FALSE(IsAppClosing());
  EXPECT_TRUE(source->IsOpen(path));
  EXPECT_FALSE(source->GetDocsWithUnsavedChangesFileNames().isEmpty());

  source->CloseAll();
}

namespace {

// In a process of its own, since the window closes for good: Yes stops the session, and the window closes
// once the disconnection is reported, asking about the project then.
void CloseWhileConnectedAnsweredYes() {
  struct : Session {
    void TestBody() override {}
    void Run() {
      Open();
      Start();
      main->show();
      ModalAnswerer answerer([](QWidget* w) {
        if (!ModalAnswerer::Click(w, QStringLiteral("&Yes"))) ModalAnswerer::Click(w, QStringLiteral("&No"));
      });
      main->close();
      const bool stayed = main->isVisible();
      const bool closed = WaitFor([&] { return !main->isVisible(); }, 120000);
      const bool asked = answerer.Seen().first() == QStringLiteral("Stop Debugging");
      _exit(stayed && closed && asked && !CDevice::GetInstance()->IsConnected() && IsAppClosing() ? 0 : 1);
    }
  } session;
  session.Run();
}

// As above with the target running and its instruction trace on (Trace Pins): Yes stops the running
// session and the window closes.
void CloseWhileRunningWithTheTraceOnAnsweredYes() {
  struct : Session {
    void TestBody() override {}
    void Run() {
      Open();
      SysVar_SetValue(SysVar_GetInfo(VAR_TRACE_SOURCE), 1);
      Start();
      main->show();
      Console(QStringLiteral("Debug.Continue()"));
      const bool running = WaitFor([] { return CDevice::GetInstance()->IsRunningFlag(); }, 120000);
      ModalAnswerer answerer([](QWidget* w) {
        if (!ModalAnswerer::Click(w, QStringLiteral("&Yes"))) ModalAnswerer::Click(w, QStringLiteral("&No"));
      });
      main->close();
      const bool closed = WaitFor([&] { return !main->isVisible(); }, 120000);
      const bool asked =
          !answerer.Seen().isEmpty() && answerer.Seen().first() == QStringLiteral("Stop Debugging");
      _exit(running && closed && asked && !CDevice::GetInstance()->IsConnected() && IsAppClosing() ? 0 : 1);
    }
  } session;
  session.Run();
}

// In a process of its own: the event loop ends with the probe thread running; the two scheduler lines are
// written in order.
void QuitWithTheProbeThreadRunning() {
  CMainWindow* main = MainWindow();
  LogFile file;
  CDevice::GetInstance()->StartScheduler();
  const bool running = CDevice::GetInstance()->isRunning();
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  qApp->exec();
  const QStringList lines = file.Lines();
  const qsizetype waiting =
      lines.indexOf(QRegularExpression(QStringLiteral(".*Waiting for scheduler to terminate\\.\\.\\..*")));
  const qsizetype ended = lines.indexOf(QRegularExpression(QStringLiteral(".*Scheduler terminated\\..*")));
  (void)main;
  // The snapshot entries were handed back at quit: nothing reaches a window that is going away.
  const bool providersEmptied = SessionFile_GetCallbacks().GetConsoleLog == nullptr;
  _exit(running && waiting >= 0 && ended > waiting && !CDevice::GetInstance()->isRunning() && providersEmptied
            ? 0
            : 1);
}

}  // namespace

TEST(MainWindowCloseDeathTest, CloseWhileConnectedAnsweredYesClosesAfterTheDisconnection) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CloseWhileConnectedAnsweredYes(), ::testing::ExitedWithCode(0), "");
}

TEST(MainWindowCloseDeathTest, CloseWhileRunningWithTheTraceOnStopsTheSessionAndCloses) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CloseWhileRunningWithTheTraceOnAnsweredYes(), ::testing::ExitedWithCode(0), "");
}

TEST(MainWindowCloseDeathTest, QuitLogsTheSchedulerLinesInOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(QuitWithTheProbeThreadRunning(), ::testing::ExitedWithCode(0), "");
}
