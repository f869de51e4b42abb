// The plug-in scripts' effect in the windows, as a user sees it on an X server: a disassembly-support
// script set by the project command rewrites rows of the Disassembly window, at the first halt and after
// the next; a SmartView script set by the command is chosen in the SmartView window's drop-down opened by
// a real mouse click and by the keyboard, and the window shows the chosen page's rows.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTreeView>

#include "plugins_test_support.h"
#include "ui/framework/dock_window.h"
#include "ui/widgets/small_views.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/plugins/smart_view_window.h"

namespace {

bool OnX() {
  return QGuiApplication::platformName() == QLatin1String("xcb") &&
         !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

void Xdotool(const QStringList& args) { QProcess::execute(QStringLiteral("xdotool"), args); }

void XClick(const QPoint& global) {
  Xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
           QStringLiteral("click"), QStringLiteral("1")});
}

// Keys to the focused window of the X server, with the main window activated first.
void XKeys(QWidget* window, const QStringList& keys) {
  const QString id = QString::number(window->window()->winId());
  Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
  Xdotool(QStringList{QStringLiteral("key")} + keys);
}

class PluginWindowsX : public PluginScripts {
 protected:
  void SetUp() override {
    PluginScripts::SetUp();
    if (!OnX()) GTEST_SKIP() << "needs an X server and xdotool";
    main = MainWindow();
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
  }
  void TearDown() override {
    if (CDevice::GetInstance()->IsConnected()) {
      ConsoleLines(QStringLiteral("Break.ClearAll()"));
      ConsoleLines(QStringLiteral("Debug.Stop()"));
      WaitFor([] { return !CDevice::GetInstance()->IsConnected(); }, 120000);
    }
    PluginScripts::TearDown();
  }
  void ShowMain() {
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main, 120000));
  }
  CMainWindow* main = nullptr;
};

// The text of the window's row of the address, once it has one.
QString RowOf(CDisassemblyWindow* w, U64 address) {
  WaitFor([&] { return w->GetLineOfAddr(address) >= 0; }, 30000);
  return w->GetLineText(w->GetLineOfAddr(address));
}

// The script's text as the window shows it: its comment aligned to the window's comment column.
bool ByScript(const QString& row) {
  static const QRegularExpression text(QStringLiteral("\\bnop\\s+; by script$"));
  return text.match(row).hasMatch();
}

// The plug-in set before the session starts, and set while the target is halted with the window hidden.
TEST_F(PluginWindowsX, DisassemblyScriptRewritesTheWindowsRows) {
  OpenProgram(main, dir, "CVSIM-M4F", FixtureProgram("cm4_o0"));
  if (HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(ShowMain());
  const QString script = kSampleScripts + QStringLiteral("dasm_override.js");
  QAction* show = main->findChild<QAction*>(QStringLiteral("actionWindowShowDisassembly"));
  ASSERT_TRUE(show);
  CDisassemblyWindow* w = CDisassemblyWindow::GetInstance();
  for (const bool loadWhileHalted : {false, true}) {
    SCOPED_TRACE(loadWhileHalted ? "set while halted" : "set before the session");
    const auto load = [&] {
      ConsoleLines(QStringLiteral("Project.SetDisassemblyPlugin(\"%1\")").arg(script));
      const CJavaScript* loaded = CJavaScriptManager::Instance()->FindScript(script);
      ASSERT_TRUE(loaded && loaded->GetType() == SCRIPT_PLUGIN_DASM) << TakeLines().join('\n').toStdString();
    };
    if (!loadWhileHalted) {
      ASSERT_NO_FATAL_FAILURE(load());
    }
    ASSERT_TRUE(StartAtMain());
    if (loadWhileHalted) {
      ASSERT_NO_FATAL_FAILURE(load());
    }
    if (!show->isChecked()) show->trigger();
    ASSERT_TRUE(WaitFor([w] { return w->IsVisible(); }, 120000));
    ASSERT_TRUE(WaitFor([w] { return !w->IsEmpty() && w->GetRange().Lines.size() > 5; }, 120000));
    // main (0x60) holds a nop at 0x86; its neighbour at 0x84 is no instruction the script takes.
    EXPECT_TRUE(ByScript(RowOf(w, 0x86))) << RowOf(w, 0x86).toStdString();
    EXPECT_FALSE(RowOf(w, 0x84).contains(QStringLiteral("by script"))) << RowOf(w, 0x84).toStdString();
    // Another halt, in another function: its nop (0x126, at the end of factorial) as well.
    ASSERT_TRUE(ContinueTo(0x11E));
    ASSERT_TRUE(WaitFor([w] { return w->GetLineOfAddr(0x11E) >= 0; }, 120000));
    EXPECT_TRUE(ByScript(RowOf(w, 0x126))) << RowOf(w, 0x126).toStdString();
    show->trigger();
    ConsoleLines(QStringLiteral("Break.ClearAll()"));
    ConsoleLines(QStringLiteral("Debug.Stop()"));
    ASSERT_TRUE(WaitFor([] { return !CDevice::GetInstance()->IsConnected(); }, 120000));
    UnloadAllScripts();
  }
}

QStringList RowTexts(CSmartViewWindow* w) {
  QStringList rows;
  for (int r = 0; r < w->GetNumRows(); ++r) {
    QStringList row;
    for (int c = 0; c < w->GetNumColumns(); ++c) row << w->GetValue(r, c);
    rows << row.join(QLatin1Char('='));
  }
  return rows;
}

TEST_F(PluginWindowsX, SmartViewPageIsChosenByMouseAndByKeyboard) {
  OpenProgram(main, dir, "CVSIM-M4F", FixtureProgram("cm4_o0"));
  if (HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(ShowMain());
  const QString script = Write(QStringLiteral("view.js"), [] {
    QFile f(kSampleScripts + QStringLiteral("smartview_sample.js"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }());
  EXPECT_EQ(ConsoleLines(QStringLiteral("Project.SetSmartViewPlugin(\"%1\")").arg(script)).filter("rror"),
            QStringList());
  auto* window = qobject_cast<CSmartViewWindow*>(main->GetSmartViewWindow(0));
  ASSERT_TRUE(window);
  auto* dock = qobject_cast<QDockWidget*>(window->parentWidget());
  ASSERT_TRUE(dock);
  dock->show();
  ASSERT_TRUE(WaitFor([window] { return window->IsVisible(); }, 120000));
  CComboBox* dropDown = window->GetDropDown();
  ASSERT_TRUE(dropDown);
  ASSERT_TRUE(WaitFor([dropDown] { return dropDown->isVisible(); }, 120000));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dropDown->window(), 120000));
  QAbstractItemView* list = dropDown->view();

  // By mouse: a click on the drop-down opens its list, a click on an entry shows that page.
  for (int attempt = 0; attempt < 5 && !list->isVisible(); ++attempt) {
    XClick(dropDown->mapToGlobal(dropDown->rect().center()));
    WaitFor([list] { return list->isVisible(); }, 20000);
  }
  ASSERT_TRUE(list->isVisible()) << "a click did not open the drop-down";
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window(), 120000));
  const int limits = dropDown->findText(QStringLiteral("Sample view/Limits"));
  ASSERT_GE(limits, 0);
  XClick(list->viewport()->mapToGlobal(list->visualRect(list->model()->index(limits, 0)).center()));
  ASSERT_TRUE(WaitFor(
      [&] {
        return RowTexts(window) == QStringList{"stack=1024", "heap=4096"};
      },
      120000))
      << RowTexts(window).join(' ').toStdString();
  EXPECT_EQ(window->GetWindowTitle(), QStringLiteral("SmartView 1 (Sample view/Limits)"));
  ASSERT_TRUE(WaitFor([list] { return !list->isVisible(); }, 120000));

  // By keyboard: Tab moves the focus from the page's table to the drop-down, F4 opens the list, Up and
  // Return choose the entry above.
  for (int press = 0; press < 12 && !dropDown->hasFocus(); ++press) {
    XKeys(dropDown, {QStringLiteral("Tab")});
    WaitFor([dropDown] { return dropDown->hasFocus(); }, 2000);
  }
  ASSERT_TRUE(dropDown->hasFocus()) << "Tab did not reach the drop-down";
  for (int attempt = 0; attempt < 5 && !list->isVisible(); ++attempt) {
    XKeys(dropDown, {QStringLiteral("F4")});
    WaitFor([list] { return list->isVisible(); }, 20000);
  }
  ASSERT_TRUE(list->isVisible()) << "F4 did not open the drop-down";
  XKeys(dropDown, {QStringLiteral("Up"), QStringLiteral("Return")});
  ASSERT_TRUE(WaitFor(
      [&] {
        return RowTexts(window) == QStringList{"ticks=0", "switches=0"};
      },
      120000))
      << RowTexts(window).join(' ').toStdString();
  EXPECT_EQ(window->GetWindowTitle(), QStringLiteral("SmartView 1 (Sample view/Counters)"));
  // Alt+Down opens it as well; Down and Return go back to the other page.
  for (int attempt = 0; attempt < 5 && !list->isVisible(); ++attempt) {
    XKeys(dropDown, {QStringLiteral("alt+Down")});
    WaitFor([list] { return list->isVisible(); }, 20000);
  }
  ASSERT_TRUE(list->isVisible()) << "Alt+Down did not open the drop-down";
  XKeys(dropDown, {QStringLiteral("Down"), QStringLiteral("Return")});
  EXPECT_TRUE(WaitFor(
      [&] {
        return RowTexts(window) == QStringList{"stack=1024", "heap=4096"};
      },
      120000))
      << RowTexts(window).join(' ').toStdString();
  dock->hide();
}

}  // namespace
