// What the console echoes for the find, watch and breakpoint actions a user performs in the windows of the
// wired program: each action runs through its menu entry, key or dialog button, and its echo must be the
// command calls that replay what the user did. For the actions that change the session (watches and
// breakpoints) the echoed lines are run again after the action was undone and must bring back the same
// state; a find echoes the text the user searched, not the word the dialog or popup opened with.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "mainwindow_test_support.h"
#include "target/device_event.h"
#include "ui/framework/tree_view.h"
#include "ui/widgets/quick_find_widget.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/breakpoints_data_model.h"
#include "ui/windows/source/find_replace_dialog.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/symbols/watch_window.h"
#include "ui/windows/trace/find_in_trace_dialog.h"

// Readable failure messages for Qt strings.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The lines the console echoes while it lives.
class Echoes {
 public:
  Echoes() {
    m_c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                           [this](const QString& text, int) { lines << text; });
  }
  ~Echoes() { QObject::disconnect(m_c); }
  QStringList lines;

 private:
  QMetaObject::Connection m_c;
};

QPushButton* Button(QWidget* dialog, const char* name) {
  return dialog->findChild<QPushButton*>(QLatin1String(name));
}

class CommandEcho : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    ShowMainWindowWired(main);
    const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf");
    ASSERT_TRUE(OpenProjectFile(WriteSimProject(dir, QStringLiteral("echo.cvproj"), elf), elf));
    ConsoleLines(QStringLiteral("Break.ClearAll()"));
    source = CSourceWindow::GetInstance();
    // The caret on "static" (demo.c line 211), the word a find opens with.
    At(QStringLiteral("demo.c:211:1"));
  }
  void TearDown() override { ConsoleLines(QStringLiteral("Break.ClearAll()")); }

  // The caret at a location of the source window, which has the focus.
  void At(const QString& location) {
    source->SelectSrcLoc(CSrcLoc::FromText(location, false), 0, false, true);
    source->GetEditor()->setFocus();
    QApplication::processEvents();
  }
  // The echo of an action; the events it posted run before it counts as done.
  static QStringList EchoOf(const std::function<void()>& action) {
    Echoes echo;
    action();
    Settle();
    return echo.lines;
  }
  // Runs the echoed lines as a user types them into the console, each when the one before is done.
  static void Replay(const QStringList& lines) {
    for (const QString& line : lines) {
      CCommandConsole::GetInstance()->ExecuteCommand(line);
      Settle();
    }
  }
  static void Settle() {
    EXPECT_TRUE(WaitFor([] { return OutstandingBreakpointJobs == 0 && TargetToGUI_PendingCount() == 0; }));
    QApplication::processEvents();
  }
  static QString Breakpoints() {
    QStringList out;
    for (const CBreakpoint& bp : CBreakpointWindow::GetInstance()->BreakpointsModel->GetAllBreakpoints())
      out << QStringLiteral("%1:%2").arg(bp.Address, 0, 16).arg(bp.State);
    out.sort();
    return out.join(u' ');
  }
  CWatchWindow* Watch() {
    return qobject_cast<CWatchWindow*>(main->FindWindowByName(QStringLiteral("Watched Data 1")));
  }

  CMainWindow* main = nullptr;
  CSourceWindow* source = nullptr;
  QTemporaryDir dir;
};

}  // namespace

// Find in Files, Find in Trace and the four quick finds, each opened on the word under the caret and then
// used for another text: the echo names the text searched, once, and nothing when the search is abandoned.
TEST_F(CommandEcho, AFindEchoesTheTextSearched) {
  // The Find menu's Find In Files, a text typed, Find All; Find Next again with the same text adds nothing.
  CFindReplaceDialog* files = CFindReplaceDialog::GetInstance();
  EXPECT_EQ(EchoOf([&] {
              main->GetForm().actionFindTextInFiles->trigger();
              EXPECT_EQ(files->GetFindWhatBox()->currentText(), QStringLiteral("static"));
              files->GetFindWhatBox()->setEditText(QStringLiteral("demo_temperature"));
              Button(files, "buttonFindNext")->click();
              Button(files, "buttonFindAll")->click();
            }),
            QStringList{QStringLiteral("Find.TextInFiles (\"demo_temperature\");")});

  // Find In Trace: a text typed, Find All; the trace window it brings up is part of the replay.
  CFindInTraceDialog* trace = CFindInTraceDialog::GetInstance();
  const QStringList traceEcho = EchoOf([&] {
    main->GetForm().actionFindTextInTrace->trigger();
    trace->GetFindWhatBox()->setEditText(QStringLiteral("ldr"));
    Button(trace, "buttonFindAll")->click();
  });
  EXPECT_EQ(traceEcho.value(0), QStringLiteral("Find.TextInTrace (\"ldr\");"))
      << traceEcho.join(u'|').toStdString();
  EXPECT_EQ(traceEcho.filter(QStringLiteral("Find.")).size(), 1) << traceEcho.join(u'|').toStdString();

  // The quick finds from their keys' actions: a text typed and Return, or Escape.
  struct {
    QAction* Action;
    const char* Typed;
    QStringList Echo;
  } quick[] = {
      {main->GetForm().actionFindFunc,
       "scheduler_run",
       {QStringLiteral("Find.Function (\"scheduler_run\");"),
        QStringLiteral("Show.Source (\"demo.c:222:13\");")}},
      {main->GetForm().actionFindText, "systick_ticks", {QStringLiteral("Find.Text (\"systick_ticks\");")}},
      {main->GetForm().actionFindFunc, nullptr, {}},
  };
  for (const auto& q : quick) {
    SCOPED_TRACE(q.Typed ? q.Typed : "Escape");
    At(QStringLiteral("demo.c:211:1"));
    EXPECT_EQ(EchoOf([&] {
                q.Action->trigger();
                CQuickFindWidget* popup = CQuickFindWidget::GetOpenInstance();
                ASSERT_NE(popup, nullptr);
                popup->GetLineEdit()->clear();
                if (q.Typed) {
                  QTest::keyClicks(popup->GetLineEdit(), QLatin1String(q.Typed));
                  QTest::keyClick(popup->GetLineEdit(), Qt::Key_Return);
                  // A text search steps on with Return and ends with Escape on its match.
                  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                  if (CQuickFindWidget::GetOpenInstance() == popup)
                    QTest::keyClick(popup->GetLineEdit(), Qt::Key_Escape);
                } else {
                  QTest::keyClick(popup->GetLineEdit(), Qt::Key_Escape);
                }
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
              }),
              q.Echo);
  }
  // A text given with the command is echoed with it, once.
  EXPECT_EQ(EchoOf([&] {
              ConsoleLines(QStringLiteral("Find.TextInFiles(\"needle\")"));
              Button(files, "buttonFindAll")->click();
            }),
            QStringList{QStringLiteral("Find.TextInFiles (\"needle\");")});
}

// Watches added through the console and the source window's Watch entry (Ctrl+W): each echoes the watch
// command the user gave, once, and that echo, run again after the watches were cleared, watches the same
// expressions.
TEST_F(CommandEcho, AWatchEchoesTheCallThatAddsItAgain) {
  CWatchWindow* watch = Watch();
  ASSERT_NE(watch, nullptr);
  const struct {
    const char* Name;
    std::function<void()> Action;
  } cases[] = {
      {"typed",
       [] { CCommandConsole::GetInstance()->ExecuteCommand(QStringLiteral("Watch.Add(\"demo_loops\")")); }},
      {"source menu",
       [&] {
         At(QStringLiteral("demo.c:243:9"));  // demo_filtered = 25.0f;
         source->UpdateActions();
         CmdTable_GetAction(CmdTable_FindCommandId(QStringLiteral("Watch.Add")))->trigger();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ConsoleLines(QStringLiteral("Window.Clear(\"Watched Data 1\")"));
    const QStringList echo = EchoOf(c.Action);
    const QStringList watched = watch->GetExpressions();
    ASSERT_EQ(watched.size(), 1) << echo.join(u'|').toStdString();
    EXPECT_EQ(echo, QStringList{QStringLiteral("Watch.Add (\"%1\");").arg(watched.first())});
    ConsoleLines(QStringLiteral("Window.Clear(\"Watched Data 1\")"));
    Replay(echo);
    EXPECT_EQ(watch->GetExpressions(), watched);
  }
  ConsoleLines(QStringLiteral("Window.Clear(\"Watched Data 1\")"));
}

// Breakpoints set with F9 in the source window and changed from the Break & Tracepoints window's entries and
// Delete key: after each action the echo recorded so far, run again from no breakpoint, gives the same
// breakpoints.
TEST_F(CommandEcho, ABreakpointActionEchoesTheCallsThatRepeatIt) {
  CBreakpointWindow* window = CBreakpointWindow::GetInstance();
  ConsoleLines(QStringLiteral("Window.Show(\"Break & Tracepoints\")"));
  QTreeView* view = window->GetTreeView();
  auto select = [&] {
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    window->OnItemClicked(view->currentIndex());
    window->UpdateActions();
  };
  auto key = [&](Qt::Key k) {
    return [&, k] {
      select();
      QTest::keyClick(view, k);
    };
  };
  auto entry = [&](QAction* action) {
    return [&, action] {
      select();
      CmdTable_TriggerCommand(CmdTable_GetIdByAction(action));
    };
  };
  const struct {
    const char* Name;
    std::function<void()> Action;
  } cases[] = {
      {"F9 in the source",
       [&] {
         At(QStringLiteral("demo.c:243"));
         CmdTable_TriggerCommand(CmdTable_GetIdByAction(window->Form().actionBPSet));
       }},
      {"Disable", entry(window->Form().actionBPDisable)},
      {"Enable", entry(window->Form().actionBPEnable)},
      {"Disable all", entry(window->Form().actionBPDisableAll)},
      {"Enable all", entry(window->Form().actionBPEnableAll)},
      {"Clear", entry(window->Form().actionBPClear)},
      {"F9 again",
       [&] {
         At(QStringLiteral("demo.c:244"));
         CmdTable_TriggerCommand(CmdTable_GetIdByAction(window->Form().actionBPSet));
       }},
      {"Delete", key(Qt::Key_Delete)},
  };
  // The session so far as its echo recorded it, replayed from no breakpoint after each action.
  QStringList recorded;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QStringList echo = EchoOf(c.Action);
    ASSERT_FALSE(echo.isEmpty());
    recorded += echo;
    const QString after = Breakpoints();
    ConsoleLines(QStringLiteral("Break.ClearAll()"));
    Settle();
    Replay(recorded);
    EXPECT_EQ(Breakpoints(), after) << recorded.join(u'|').toStdString();
  }
}
