// The window's common actions through the command table: display formats from the keyboard, Clear with and
// without its question, Export with its proposed file, and the Window command slots of the main window with
// their errors.
#include <QAction>
#include <QActionGroup>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/mainwindow/main_window.h"
#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "ui/framework/dock_window.h"
#include "ui/widgets/message_box.h"
#include "window_test_support.h"

namespace {

// Runs the window commands from both ends: from the user's side by shortcuts, action triggers,
// dialogs and the dock's close, and from the command side by CmdTable_ExecuteCommand with the
// numbers below, which must match the ids in the command table. Both ways end in the console,
// whose lines the fixture sorts into echoed calls and errors, while CRecordingWindow counts the
// calls that reached it. Message boxes and file dialogs block the call that opens them, so
// whatever answers them has to be in place beforehand.
enum : int {
  CMD_CLOSE = 107,
  CMD_SET_DISPLAY_FORMAT = 111,
  CMD_CLEAR = 115,
  CMD_EXPAND_ALL = 116,
  CMD_COLLAPSE_ALL = 117,
  CMD_EXPORT = 124,
};

// A debug window in its dock inside the main window, shown and holding the focus, with its display-format and
// Clear actions placed on itself as a concrete window places them in its menus. The main window echoes
// every command it runs to the console, whose lines are kept.
class WindowCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    main = CMainWindow::GetInstance();
    dock = new CDockWindow(main);
    window = new CRecordingWindow(dock, QStringLiteral("Test"));
    // The dock takes ownership of the window here, so deleting the dock in TearDown deletes both.
    dock->setWidget(window);
    window->SetName(QStringLiteral("Test"));
    window->addActions(window->GetDisplayFormatGroup()->actions());
    window->addAction(window->GetForm()->actionWinClear);
    main->addDockWidget(Qt::BottomDockWidgetArea, dock);
    main->AddWindow(window);
    main->resize(640, 480);
    main->show();
    CCommandConsole::GetInstance()->AddCommandListener(main);
    // Connected without a receiver object, so Qt cannot cut the connection by itself. The lambda
    // writes to this fixture, and the console lives on after it; TearDown therefore has to
    // disconnect through the stored handle.
    connection = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                                  [this](const QString& text, int messageClass) {
                                    (messageClass == CONSOLE_CLASS_ERROR ? errors : lines) << text;
                                  });
  }
  void TearDown() override {
    QObject::disconnect(connection);
    CCommandConsole::GetInstance()->RemoveCommandListener(main);
    delete dock;
  }
  // The error the console printed for the last command run: the part after the call text.
  QString LastError() const {
    if (errors.isEmpty()) return QString();
    const QString& line = errors.last();
    // The marker has three characters and the text starts after them, so a line ending in "):
    // Unknown window" gives "Unknown window".
    return line.mid(line.indexOf(QLatin1String("): ")) + 3);
  }

  CMainWindow* main = nullptr;
  CDockWindow* dock = nullptr;
  CRecordingWindow* window = nullptr;
  // No error line for an empty text, else one that starts with it.
  void ExpectError(const char* text) {
    if (!*text) {
      EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
      return;
    }
    // Exactly one error line per failed command. The list is emptied afterwards so that the next
    // call judges only its own command; a failed ASSERT leaves this helper, not the test.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(LastError().startsWith(QLatin1String(text))) << errors.last().toStdString();
    errors.clear();
  }

  QStringList lines;   // echoed calls
  QStringList errors;  // error lines
  QMetaObject::Connection connection;
};

}  // namespace

TEST_F(WindowCommands, AltOneToFiveRunSetDisplayFormatAndTheCheckFollows) {
  // Shortcuts reach the window only while the main window is active and the focus is in it. The
  // window system may grant both with a delay, so they are awaited before the first key.
  main->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main, 120000));
  window->setFocus();
  ASSERT_TRUE(WaitFor([&] { return window->hasFocus(); }));
  // Default comes last because a new window already has it: in the first row its format and check
  // mark would be right even if the key did nothing.
  const struct {
    Qt::Key Key;
    const char* Name;
    int Format;
    QAction* CWindowForm::*Checked;
  } keys[] = {
      {Qt::Key_2, "DISPLAY_FORMAT_HEX", 16, &CWindowForm::actionWinSetDisplayFormatHex},
      {Qt::Key_3, "DISPLAY_FORMAT_DEC", 10, &CWindowForm::actionWinSetDisplayFormatDec},
      {Qt::Key_4, "DISPLAY_FORMAT_BINARY", 2, &CWindowForm::actionWinSetDisplayFormatBinary},
      {Qt::Key_5, "DISPLAY_FORMAT_CHAR", 8, &CWindowForm::actionWinSetDisplayFormatChar},
      {Qt::Key_1, "DISPLAY_FORMAT_DEFAULT", 0, &CWindowForm::actionWinSetDisplayFormatAuto},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.Name);
    lines.clear();
    QTest::keyClick(window, k.Key, Qt::AltModifier);
    EXPECT_EQ(lines, QStringList{QStringLiteral("Window.SetDisplayFormat (\"Test\", %1);").arg(k.Name)});
    EXPECT_EQ(window->GetDisplayFormat(), k.Format);
    for (QAction* a : window->GetDisplayFormatGroup()->actions())
      EXPECT_EQ(a->isChecked(), a == window->GetForm()->*k.Checked) << a->objectName().toStdString();
  }
}

TEST_F(WindowCommands, SetDisplayFormatTakesNamesAndNumbersOfTheFiveFormatsOnly) {
  // A number is accepted only if it is one of the formats: 10 and 0x2 are, 7 is not. Quotes around
  // the window name are dropped, while its case counts, so test is unknown.
  const struct {
    const char* Window;
    const char* Format;
    I64 Result;
    int Stored;  // -1: unchanged
    const char* Error;
  } cases[] = {
      {"Test", "DISPLAY_FORMAT_HEX", 0, 16, ""},
      {"\"Test\"", "10", 0, 10, ""},
      {"Test", "0x2", 0, 2, ""},
      {"Test", "7", -1, -1, "Invalid parameter"},
      {"Test", "DISPLAY_FORMAT_OCT", -1, -1, "Invalid parameter"},
      {"Nowhere", "DISPLAY_FORMAT_HEX", -1, -1, "Unknown window"},
      {"test", "DISPLAY_FORMAT_HEX", -1, -1, "Unknown window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Window) + " " + c.Format);
    errors.clear();
    // A failing row must leave the format of the last successful one in place; after 0x2 the four
    // failing rows expect 2.
    const int before = window->GetDisplayFormat();
    EXPECT_EQ(CmdTable_ExecuteCommand(CMD_SET_DISPLAY_FORMAT, QString::fromLatin1(c.Window),
                                      QString::fromLatin1(c.Format)),
              c.Result);
    EXPECT_EQ(window->GetDisplayFormat(), c.Stored < 0 ? before : c.Stored);
    ExpectError(c.Error);
  }
}

TEST_F(WindowCommands, ClearAsksWithFlag0x40AndOnlyModifiableWindowsAreCleared) {
  window->postfix = QStringLiteral("All Items");
  QAction* clear = window->GetForm()->actionWinClear;
  // Declined: no Clear, no command.
  window->SetFlag(0x20, true);
  {
    // The answerer must exist before the trigger, because the modal box blocks trigger() until it
    // is answered; the braces end it before the next one is made.
    CBoxAnswerer no(QMessageBox::No);
    lines.clear();
    clear->trigger();
    EXPECT_EQ(no.asked, 1);
    EXPECT_EQ(no.text, QStringLiteral("Clear all Items? "));
    EXPECT_EQ(no.title.trimmed(), QStringLiteral("Clear"));
  }
  EXPECT_EQ(window->clears, 0);
  EXPECT_TRUE(lines.isEmpty());
  // Confirmed.
  {
    CBoxAnswerer yes(QMessageBox::Yes);
    clear->trigger();
    EXPECT_EQ(yes.asked, 1);
  }
  EXPECT_EQ(window->clears, 1);
  EXPECT_EQ(lines, QStringList{QStringLiteral("Window.Clear (\"Test\");")});
  // Without 0x40 no question.
  window->SetFlag(0x40, false);
  {
    CBoxAnswerer watch(QMessageBox::No);
    clear->trigger();
    EXPECT_EQ(watch.asked, 0);
  }
  EXPECT_EQ(window->clears, 2);

  // The command: only a window with 0x20, only a known name.
  window->SetFlag(0x20, false);
  EXPECT_EQ(CmdTable_ExecuteCommand(CMD_CLEAR, QStringLiteral("Test")), -1);
  ExpectError("Invalid parameter");
  EXPECT_EQ(CmdTable_ExecuteCommand(CMD_CLEAR, QStringLiteral("Elsewhere")), -1);
  ExpectError("Unknown window");
  EXPECT_EQ(window->clears, 2);
  window->SetFlag(0x20, true);
  EXPECT_EQ(CmdTable_ExecuteCommand(CMD_CLEAR, QStringLiteral("Test")), 0);
  EXPECT_EQ(window->clears, 3);
}

TEST_F(WindowCommands, TheClearQuestionWithoutAWindowOrPostfix) {
  EXPECT_EQ(CMessageBox::ClearQuestion(QStringLiteral("&Clear"), QString()), QStringLiteral("&Clear?"));
  EXPECT_EQ(CMessageBox::ClearQuestion(QStringLiteral("Clear All"), QStringLiteral("Breakpoints")),
            QStringLiteral("Clear all Breakpoints? "));
  window->postfix = QStringLiteral("Rows");
  // The postfix is fetched from the window the action belongs to; an action without a parent has
  // none, which gives an empty string and no failure.
  EXPECT_EQ(CMessageBox::ClearPostfixOf(window->GetForm()->actionWinClear), QStringLiteral("Rows"));
  QAction loose(nullptr);
  EXPECT_EQ(CMessageBox::ClearPostfixOf(&loose), QString());
  CBoxAnswerer yes(QMessageBox::Yes);
  EXPECT_EQ(CMessageBox::AskClearForAction(nullptr), 1);
  EXPECT_EQ(yes.text, QStringLiteral("Clear?"));
}

TEST_F(WindowCommands, TheClearActionHidesWhileTheWindowIsEmpty) {
  QAction* clear = window->GetForm()->actionWinClear;
  window->empty = true;
  // Called by hand, since setting the field sends no signal. Further down ContentChanged alone
  // brings the action back, so a window has to emit it when it stops being empty.
  window->UpdateActions();
  EXPECT_FALSE(clear->isVisible());
  EXPECT_FALSE(clear->isEnabled());
  EXPECT_EQ(clear->property(CMD_AVAILABILITY_PROPERTY).toInt(), 0);
  window->empty = false;
  emit window->ContentChanged();
  EXPECT_TRUE(clear->isVisible());
  EXPECT_EQ(clear->property(CMD_AVAILABILITY_PROPERTY).toInt(), 1);
}

namespace {

// Today as six digits, from Python's clock.
QString PythonYYMMDD() {
  // A clock outside Qt, so the expected date does not rest on QDate. If the process fails or takes
  // too long the result is empty, and the length check in the test catches it.
  QProcess p;
  p.start(QStringLiteral("python3"),
          {QStringLiteral("-c"),
           QStringLiteral("import datetime; print(datetime.date.today().strftime('%y%m%d'))")});
  if (!p.waitForFinished(30000)) return QString();
  return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

// The hook below captures nothing and reads the folder through this pointer, so it must point to a
// living directory object for as long as the hooks are set.
QTemporaryDir* g_projectDir = nullptr;
const APP_HOOKS kProjectHooks = {nullptr, nullptr, nullptr, nullptr, [] { return g_projectDir->path(); }};

}  // namespace

TEST_F(WindowCommands, ExportProposesADatedFileInTheProjectFolderAndRunsWindowExport) {
  QTemporaryDir project;
  g_projectDir = &project;
  App_SetHooks(&kProjectHooks);
  window->SetName(QStringLiteral("Call Tree"));

  // Taken before and after the call, as midnight may pass in between; the name may carry either
  // date.
  const QString before = PythonYYMMDD();
  const QString proposed = window->GetExportFilePath();
  const QString after = PythonYYMMDD();
  ASSERT_EQ(before.size(), 6);
  const QString folder = QDir(project.path()).path() + QLatin1Char('/');
  EXPECT_TRUE(proposed == folder + "Corvane_Call_Tree_" + before + ".csv" ||
              proposed == folder + "Corvane_Call_Tree_" + after + ".csv")
      << proposed.toStdString();

  // The dialog: its title, the proposed file; the chosen path goes to Window.Export.
  const QString chosen = project.path() + QStringLiteral("/out.csv");
  QString title, offered;
  window->exportMode = 1;
  // ExportDialog() blocks in the dialog's own event loop, where this timer still fires. It tries
  // every 10 ms until the dialog is the active modal widget and then accepts it.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    title = dialog->windowTitle();
    offered = dialog->selectedFiles().value(0);
    dialog->selectFile(chosen);
    // QFileDialog declares accept() protected; through QDialog it is public, and the virtual call
    // still reaches the file dialog's version.
    static_cast<QDialog*>(dialog)->accept();
  });
  answer.start(10);
  lines.clear();
  window->ExportDialog();
  answer.stop();
  EXPECT_EQ(title, QStringLiteral("Export Call Tree as CSV"));
  EXPECT_EQ(QFileInfo(offered).fileName(), QFileInfo(proposed).fileName());
  EXPECT_EQ(window->exported, QStringList{chosen});
  EXPECT_EQ(lines, QStringList{QStringLiteral("Window.Export (\"Call Tree\", \"%1\");").arg(chosen)});

  // A cancelled dialog runs nothing.
  QTimer cancel;
  QObject::connect(&cancel, &QTimer::timeout, [] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  cancel.start(10);
  window->ExportDialog();
  EXPECT_EQ(window->exported.size(), 1);
  // Needed before the test ends, as project is a local object: the hooks go first, then the
  // pointer they read.
  App_SetHooks(nullptr);
  g_projectDir = nullptr;
}

TEST_F(WindowCommands, ExportCommandErrors) {
  QTemporaryDir dir;
  const QString file = dir.path() + QStringLiteral("/w.csv");
  // Mode sets how the recording window answers Export: 1 succeeds, 0 is unsupported, 2 fails. The
  // last row uses 1, so its error can come from the name alone.
  const struct {
    const char* Window;
    QString Path;
    int Mode;
    I64 Result;
    const char* Error;
  } cases[] = {
      {"Test", file, 1, 0, ""},
      {"Test", file, 0, -1, "Export not supported for this window"},
      {"Test", file, 2, -1, "Failed to export window contents"},
      {"Other", file, 1, -1, "Unknown window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Error);
    errors.clear();
    window->exportMode = c.Mode;
    EXPECT_EQ(CmdTable_ExecuteCommand(CMD_EXPORT, QString::fromLatin1(c.Window), c.Path), c.Result);
    ExpectError(c.Error);
  }
}

TEST_F(WindowCommands, CloseExpandAllAndCollapseAllAddressWindowsByName) {
  EXPECT_EQ(CmdTable_ExecuteCommand(CMD_EXPAND_ALL, QStringLiteral("Test")), 0);
  EXPECT_EQ(CmdTable_ExecuteCommand(CMD_COLLAPSE_ALL, QStringLiteral("Test")), 0);
  EXPECT_EQ(window->expands, 1);
  EXPECT_EQ(window->collapses, 1);
  for (int id : {CMD_EXPAND_ALL, CMD_COLLAPSE_ALL, CMD_CLOSE}) {
    EXPECT_EQ(CmdTable_ExecuteCommand(id, QStringLiteral("Missing")), -1);
    ExpectError("Unknown window");
  }
  // Quotes are stripped for the lookup. The main window heads the window list, yet the lookup by
  // name does not return it.
  EXPECT_EQ(main->FindWindowByName(QStringLiteral("\"Test\"")), window);
  EXPECT_EQ(main->FindWindowByName(QStringLiteral("MainWindow")), nullptr);
  EXPECT_TRUE(main->GetWindowList().contains(window));
  EXPECT_EQ(main->GetWindowList().first(), main);

  // The dock's close button runs Window.Close, which hides the dock and echoes the name.
  ASSERT_TRUE(WaitFor([&] { return dock->isVisible(); }));
  lines.clear();
  dock->close();
  EXPECT_FALSE(dock->isVisible());
  EXPECT_EQ(lines, QStringList{QStringLiteral("Window.Close (\"Test\");")});
  EXPECT_EQ(CmdTable_ExecuteCommand(CMD_CLOSE, QStringLiteral("Test")), -1) << "no longer open";
}
