// What one click or key does in the debug windows of the wired program: a right-click opens one context
// menu, which Escape closes, in the source editor and in the Break & Tracepoints window, also when an entry
// of it is chosen; Delete removes the selected breakpoint; a click on the watch window's entry row lets the
// user type an expression at once. Every click and key goes through the X server by xdotool, under Xvfb with
// a window manager (xvfb_window_input.sh sets CORVANE_XDOTOOL); without it the cases are skipped.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>

#include "mainwindow_test_support.h"
#include "target/device_event.h"
#include "ui/framework/tree_view.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/breakpoints_data_model.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/symbols/watch_window.h"

namespace {

bool Xdotool(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A mouse button at a point of a widget, on the X server.
void Click(QWidget* widget, QPoint local, Qt::MouseButton button) {
  const QPoint global = widget->mapToGlobal(local);
  Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
           QString::number(widget->window()->winId())});
  EXPECT_TRUE(Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                       QString::number(global.y()), QStringLiteral("click"),
                       button == Qt::RightButton ? QStringLiteral("3") : QStringLiteral("1")}));
}

// Keys by xdotool's names, and text, to the widget with the focus.
void Keys(const QStringList& keys) { EXPECT_TRUE(Xdotool(QStringList{QStringLiteral("key")} + keys)); }
void Type(const QString& text) {
  EXPECT_TRUE(Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}));
}

// Counts the context menus that come up and closes each: by Escape, or by choosing the entry whose text
// (without '&') is `choose` in the first one. Runs from a timer, so it also acts inside the menus' loops.
class MenuWatch : public QObject {
 public:
  explicit MenuWatch(const QString& choose = QString()) : m_choose(choose) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start(10);
    qApp->installEventFilter(this);
  }
  ~MenuWatch() override { qApp->removeEventFilter(this); }
  int Shown() const { return m_shown; }
  QStringList Titles() const { return m_entries; }

  // Right-clicks the widget and waits until the click has been handled to its end: the pointer's next move,
  // which the window system delivers after it, has arrived and no menu is open any more.
  bool RightClick(QWidget* widget, QPoint local) {
    Click(widget, local, Qt::RightButton);
    m_marker = widget->mapToGlobal(local) + QPoint(1, 0);
    m_markerSeen = false;
    if (!Xdotool({QStringLiteral("mousemove"), QString::number(m_marker.x()), QString::number(m_marker.y())}))
      return false;
    return WaitFor([this] { return m_markerSeen && !QApplication::activePopupWidget(); });
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseMove &&
        static_cast<QMouseEvent*>(event)->globalPosition().toPoint() == m_marker)
      m_markerSeen = true;
    return false;
  }

 private:
  void Poll() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible() || menu->property("watched").toBool()) return;
    menu->setProperty("watched", true);
    ++m_shown;
    QStringList entries;
    QAction* chosen = nullptr;
    for (QAction* a : menu->actions()) {
      const QString text = QString(a->text()).remove(u'&');
      if (!a->isVisible() || text.isEmpty()) continue;
      entries << text;
      if (m_shown == 1 && !m_choose.isEmpty() && text == m_choose && a->isEnabled()) chosen = a;
    }
    m_entries << entries.join(u'|');
    if (chosen) {
      // The move to the entry comes after the marker's and the X connection may fold both into one, so the
      // entry's point becomes the marker that ends the click.
      const QPoint at = menu->actionGeometry(chosen).center();
      m_marker = menu->mapToGlobal(at);
      m_markerSeen = false;
      Click(menu, at, Qt::LeftButton);
    } else
      Keys({QStringLiteral("Escape")});
  }

  QString m_choose;
  int m_shown = 0;
  QStringList m_entries;
  QPoint m_marker{-1, -1};
  bool m_markerSeen = false;
  QTimer m_timer;
};

class WindowInput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("CORVANE_XDOTOOL")) GTEST_SKIP() << "clicks and keys need the X server";
    main = MainWindow();
    ShowMainWindowWired(main);
    main->resize(1200, 900);
    const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf");
    ASSERT_TRUE(OpenProjectFile(WriteSimProject(dir, QStringLiteral("input.cvproj"), elf), elf));
    ConsoleLines(QStringLiteral("Break.ClearAll()"));
  }
  void TearDown() override {
    if (main) ConsoleLines(QStringLiteral("Break.ClearAll()"));
  }

  static void Show(const char* window) {
    ConsoleLines(QStringLiteral("Window.Show(\"%1\")").arg(QLatin1String(window)));
    QApplication::processEvents();
  }
  static int BreakpointCount() {
    return CBreakpointWindow::GetInstance()->BreakpointsModel->GetAllBreakpoints().size();
  }
  // The Break & Tracepoints window with one breakpoint at main, its row current.
  static QTreeView* BreakpointAtMain() {
    ConsoleLines(QStringLiteral("Break.Set(main)"));
    Show("Break & Tracepoints");
    CBreakpointWindow* window = CBreakpointWindow::GetInstance();
    QTreeView* view = window->GetTreeView();
    EXPECT_TRUE(WaitFor([view] { return view->isVisible() && view->model()->rowCount() > 0; }));
    return view;
  }
  static QPoint RowPoint(QTreeView* view, int row) {
    return view->visualRect(view->model()->index(row, 0)).center();
  }

  CMainWindow* main = nullptr;
  QTemporaryDir dir;
};

}  // namespace

TEST_F(WindowInput, ARightClickInTheSourceEditorOpensOneMenu) {
  ConsoleLines(QStringLiteral("Show.Source(\"main\")"));
  CSourceWindow* source = CSourceWindow::GetInstance();
  ASSERT_TRUE(
      WaitFor([source] { return source->GetEditor() && source->GetEditor()->GetCanvas()->isVisible(); }));
  QWidget* canvas = source->GetEditor()->GetCanvas();
  MenuWatch watch;
  ASSERT_TRUE(watch.RightClick(canvas, canvas->rect().center()));
  EXPECT_EQ(watch.Shown(), 1) << watch.Titles().join(u'\n').toStdString();
}

TEST_F(WindowInput, ARightClickOnABreakpointOpensOneMenuAlsoWhenAnEntryIsChosen) {
  QTreeView* view = BreakpointAtMain();
  {
    MenuWatch watch;
    ASSERT_TRUE(watch.RightClick(view->viewport(), RowPoint(view, 0)));
    EXPECT_EQ(watch.Shown(), 1) << watch.Titles().join(u'\n').toStdString();
  }
  // Clear from the row's menu removes the breakpoint, and no menu of the emptied window follows.
  MenuWatch watch(QStringLiteral("Clear"));
  ASSERT_TRUE(watch.RightClick(view->viewport(), RowPoint(view, 0)));
  EXPECT_TRUE(WaitFor([] { return BreakpointCount() == 0; }));
  EXPECT_EQ(watch.Shown(), 1) << watch.Titles().join(u'\n').toStdString();
}

TEST_F(WindowInput, DeleteRemovesTheSelectedBreakpoint) {
  QTreeView* view = BreakpointAtMain();
  ASSERT_EQ(BreakpointCount(), 1);
  Click(view->viewport(), RowPoint(view, 0), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([view] { return view->hasFocus() && view->currentIndex().isValid(); }));
  Keys({QStringLiteral("Delete")});
  EXPECT_TRUE(WaitFor([] { return BreakpointCount() == 0; }));
}

TEST_F(WindowInput, OneClickOnTheWatchEntryRowTakesTypedText) {
  Show("Watched Data 1");
  auto* watch = qobject_cast<CWatchWindow*>(main->FindWindowByName(QStringLiteral("Watched Data 1")));
  ASSERT_NE(watch, nullptr);
  QTreeView* view = watch->GetTreeView();
  ASSERT_TRUE(WaitFor([view] { return view->isVisible() && view->model()->rowCount() > 0; }));
  const int entry = view->model()->rowCount() - 1;
  Click(view->viewport(), RowPoint(view, entry), Qt::LeftButton);
  Type(QStringLiteral("demo_filtered"));
  Keys({QStringLiteral("Return")});
  EXPECT_TRUE(WaitFor([watch] { return watch->GetExpressions().contains(QStringLiteral("demo_filtered")); }))
      << watch->GetExpressions().join(u'|').toStdString();
}

// Every window of a halted session: a right-click in its middle opens at most one menu.
TEST_F(WindowInput, EveryWindowOpensOneMenuPerRightClick) {
  ConsoleLines(QStringLiteral("Break.Set(main)"));
  ConsoleLines(QStringLiteral("Debug.Start()"));
  ASSERT_TRUE(WaitFor([] { return SimSessionReady() && TargetToGUI_PendingCount() == 0; }));
  ConsoleLines(QStringLiteral("Watch.Add(\"demo_filtered\")"));
  for (const char* name :
       {"Functions",    "Watched Data 1", "Local Data",        "Global Data",    "Call Stack",
        "Source Files", "Registers 1",    "Memory 1",          "Disassembly",    "Break & Tracepoints",
        "Console",      "Terminal",       "Instruction Trace", "Code Profile",   "Memory Usage",
        "Call Graph",   "Find Results",   "Data Sampling",     "Power Sampling", "Timeline"}) {
    SCOPED_TRACE(name);
    Show(name);
    CWindow* window = main->FindWindowByName(QLatin1String(name));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitFor([window] { return window->isVisible(); }));
    QApplication::processEvents();
    QWidget* target = window->childAt(window->rect().center());
    if (!target) target = window;
    MenuWatch watch;
    ASSERT_TRUE(watch.RightClick(target, target->mapFrom(window, window->rect().center())));
    EXPECT_LE(watch.Shown(), 1) << watch.Titles().join(u'\n').toStdString();
  }
  StopSessionIfConnected();
}

// A window floating on its own, where the main window takes the click itself: one menu too.
TEST_F(WindowInput, AFloatingWindowOpensOneMenuToo) {
  for (const char* name : {"Functions", "Break & Tracepoints"}) {
    SCOPED_TRACE(name);
    Show(name);
    CWindow* window = main->FindWindowByName(QLatin1String(name));
    ASSERT_NE(window, nullptr);
    auto* dock = qobject_cast<QDockWidget*>(window->parentWidget());
    ASSERT_NE(dock, nullptr);
    dock->setFloating(true);
    ASSERT_TRUE(WaitFor([dock] { return dock->isFloating() && dock->isVisible(); }));
    QWidget* target = window->childAt(window->rect().center());
    if (!target) target = window;
    MenuWatch watch;
    ASSERT_TRUE(watch.RightClick(target, target->mapFrom(window, window->rect().center())));
    EXPECT_EQ(watch.Shown(), 1) << watch.Titles().join(u'\n').toStdString();
    dock->setFloating(false);
  }
}
