// Windows shown by command on a real X server with a window manager (xvfb_dock_visibility.sh): after any
// history of floating, docking again, closing and showing, the window the user asked for is mapped, of a
// real size, on the screen and on top where it stands (its tab in front, above the main window when it
// floats). Without the X server it is skipped.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QScreen>
#include <QWindow>

#include "mainwindow_test_support.h"
#include "ui/framework/dock_window.h"

namespace {

void Console(const QString& line) {
  ConsoleLines(line);
  QApplication::processEvents();
}

// A menu item of the main window, as a click runs it; Window > Undock and Window > Dock act on the focused
// window.
void Menu(const char* action) {
  QAction* a = MainWindow()->findChild<QAction*>(QLatin1String(action));
  ASSERT_NE(a, nullptr) << action;
  a->trigger();
  QApplication::processEvents();
}

// Shown by its command, which gives it the focus that Window > Undock and Window > Dock act on.
bool Show(const QString& name) {
  Console(QStringLiteral("Window.Show(\"%1\")").arg(name));
  CMainWindow* main = MainWindow();
  return WaitFor([&] {
    CWindow* window = main->FindWindowByName(name, true);
    if (window && main->GetFocusedWindow() != window) window->setFocus(Qt::OtherFocusReason);
    return window && main->GetFocusedWindow() == window;
  });
}

// Why the window does not show, or an empty text when it does. A docked window may lie under a window
// that floats above the main window; only its own stack counts.
QString Hidden(CMainWindow* main, CWindow* window) {
  if (!window->isVisible()) return QStringLiteral("not visible");
  if (window->width() <= 0 || window->height() <= 0) return QStringLiteral("zero size");
  QWidget* top = window->window();
  if (!top->windowHandle() || !top->windowHandle()->isExposed())
    return QStringLiteral("not mapped (at %1,%2, %3x%4)")
        .arg(top->x())
        .arg(top->y())
        .arg(top->width())
        .arg(top->height());
  const QRect global(window->mapToGlobal(QPoint(0, 0)), window->size());
  const QRect screen = top->screen() ? top->screen()->geometry() : QRect();
  if (!global.intersects(screen)) return QStringLiteral("off the screen");
  if (top == main && !global.intersects(main->geometry())) return QStringLiteral("outside the main window");
  const QPoint centre = global.intersected(screen).center();
  QWidget* at = QApplication::widgetAt(centre);
  if (!at) return QStringLiteral("no widget at its centre");
  if (at == window || window->isAncestorOf(at)) return QString();
  CDockWindow* over = Util_GetDockOfWidget(at);
  // Another floating window may stand over a docked one; within its own window nothing may.
  if (top == main && over && over->isFloating()) return QString();
  QString owner;
  for (QWidget* w = at; w; w = w->parentWidget())
    if (auto* cw = qobject_cast<CWindow*>(w)) {
      owner = cw->GetName();
      break;
    }
  return QStringLiteral("below %1 %2 of %3 in %4 (own top %5, at %6)")
      .arg(QLatin1String(at->metaObject()->className()), at->objectName(), owner, at->window()->windowTitle(),
           top->windowTitle())
      .arg(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y()));
}

// Waits until the window shows; the text of the last failed check otherwise.
QString WaitShown(CMainWindow* main, const QString& name) {
  CWindow* window = main->FindWindowByName(name, true);
  if (!window) return QStringLiteral("not open");
  QString why;
  WaitFor([&] {
    QApplication::processEvents();
    why = Hidden(main, window);
    return why.isEmpty();
  });
  return why;
}

class DockVisibility : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qgetenv("CORVANE_DOCK_VISIBILITY").isEmpty())
      GTEST_SKIP() << "needs the X server";
    main = MainWindow();
    ShowMainWindowWired(main);
    main->setGeometry(20, 40, 1200, 900);
    ASSERT_TRUE(WaitFor([&] { return main->windowHandle() && main->windowHandle()->isExposed(); }));
    main->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return main->isActiveWindow(); }));
  }

  // The names of the docked windows the main window has, in its list's order, that can take the focus which
  // Window > Undock and Window > Dock act on.
  QStringList DockedNames() const {
    QStringList names;
    for (CWindow* w : main->GetWindowList())
      if (w && w != main && w->GetDock() && w->isEnabled() && !names.contains(w->GetName()))
        names << w->GetName();
    return names;
  }

  CMainWindow* main = nullptr;
};

}  // namespace

// The sequence a user met: two windows floated, one docked again, then the keys of the bottom windows.
TEST_F(DockVisibility, BottomWindowsAfterFloatingAndDockingAgain) {
  for (const QString& name : {QStringLiteral("Code Profile"), QStringLiteral("Timeline")}) {
    ASSERT_TRUE(Show(name)) << name.toStdString() << " has no focus";
    Menu("actionWindowUndock");
    ASSERT_TRUE(WaitFor([&] { return main->FindWindowByName(name, true)->IsFloating(); }))
        << name.toStdString();
  }
  ASSERT_TRUE(Show(QStringLiteral("Timeline")));
  Menu("actionWindowDock");
  ASSERT_TRUE(
      WaitFor([&] { return !main->FindWindowByName(QStringLiteral("Timeline"), true)->IsFloating(); }));
  // The bottom windows from the View menu (whose items carry their keys), the other two by command.
  const struct {
    const char* Action;
    QString Name;
  } shown[] = {{"actionWindowShowTerminal", QStringLiteral("Terminal")},
               {"actionWindowShowConsole", QStringLiteral("Console")},
               {"actionWindowShowDataGraph", QStringLiteral("Data Sampling")},
               {nullptr, QStringLiteral("Timeline")},
               {nullptr, QStringLiteral("Code Profile")}};
  for (const auto& s : shown) {
    if (s.Action)
      Menu(s.Action);
    else
      EXPECT_TRUE(Show(s.Name)) << s.Name.toStdString();
    EXPECT_EQ(WaitShown(main, s.Name).toStdString(), "") << s.Name.toStdString();
  }
  // Docked again for the next test.
  ASSERT_TRUE(Show(QStringLiteral("Code Profile")));
  Menu("actionWindowDock");
  EXPECT_TRUE(
      WaitFor([&] { return !main->FindWindowByName(QStringLiteral("Code Profile"), true)->IsFloating(); }));
}

// Every window through show, float, dock again, close and show, each shown window checked after each step,
// and the windows shown before it still showing where they float.
TEST_F(DockVisibility, EveryWindowThroughDockFloatRedockCloseShow) {
  QStringList names = DockedNames();
  ASSERT_GE(names.size(), 15);
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(Show(name));
    EXPECT_EQ(WaitShown(main, name).toStdString(), "") << "shown";
    Menu("actionWindowUndock");
    EXPECT_EQ(WaitShown(main, name).toStdString(), "") << "floated";
    Menu("actionWindowDock");
    EXPECT_EQ(WaitShown(main, name).toStdString(), "") << "docked again";
    Console(QStringLiteral("Window.Close(\"%1\")").arg(name));
    ASSERT_TRUE(Show(name));
    EXPECT_EQ(WaitShown(main, name).toStdString(), "") << "closed and shown";
    // Floated and closed while floating: shown again, it floats where it was.
    Menu("actionWindowUndock");
    Console(QStringLiteral("Window.Close(\"%1\")").arg(name));
    ASSERT_TRUE(Show(name));
    EXPECT_EQ(WaitShown(main, name).toStdString(), "") << "closed floating and shown";
    Menu("actionWindowDock");
    EXPECT_EQ(WaitShown(main, name).toStdString(), "") << "docked after closing floating";
  }
  // Each window shown once more after the whole history of all the others.
  for (const QString& name : names) {
    EXPECT_TRUE(Show(name)) << name.toStdString();
    EXPECT_EQ(WaitShown(main, name).toStdString(), "") << name.toStdString() << " at the end";
  }
}
