// The Window and Watch commands on the program's own windows, run as the console and project scripts run
// them: finding windows by name and alias, showing, closing, the item commands of the watch window, the
// wait for window updates, exports read back by Python's csv module, and the exported-file reaction.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <QHeaderView>
#include <QTreeView>
#include "foundation/app.h"
#include "foundation/app_data.h"
#include "foundation/cmd_line_params.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/tree_view.h"
#include "ui/windows/console/console_window.h"
#include "ui/windows/plugins/rtos_window.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/symbols/quick_watch_dialog.h"
#include "ui/windows/symbols/watch_window.h"

namespace {

I64 Var(I32 id) {
  const SYS_VAR_INFO* info = SysVar_GetInfo(id);
  return info ? SysVar_GetValue(info) : 0;
}

int Id(const char* name) { return CmdTable_FindCommandId(QString::fromLatin1(name)); }

void CloseAllDocks(CMainWindow* main) {
  for (QDockWidget* dock : main->findChildren<QDockWidget*>()) dock->hide();
}

// Runs a command as a project script does; its error (empty on success) and the arguments it left.
struct RUN_RESULT {
  QString Error;
  QStringList Args;
};
RUN_RESULT RunCommand(const char* name, const QStringList& args) {
  CMainWindow* main = MainWindow();
  const int id = Id(name);
  CCommandConsole::GetInstance()->RemoveCommandListener(main);
  CmdTable_SetActionArgs(id, args);
  CmdTable_TriggerCommand(id);
  RUN_RESULT r{CmdTable_GetCommandError(id), CmdTable_GetActionArgs(id)};
  CmdTable_ResetCommandState(id);
  CCommandConsole::GetInstance()->AddCommandListener(main);
  return r;
}

CWatchWindow* Watch(int i) { return qobject_cast<CWatchWindow*>(MainWindow()->GetWatchWindow(i)); }

// Receives the addresses the desktop would open.
class CUrlSink : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> Urls;
 public slots:
  void Open(const QUrl& url) { Urls << url; }
};

// A window whose update runs for a given time after it starts: what Window.WaitForUpdateComplete waits for.
class CSlowWindow : public CWindow {
 public:
  CSlowWindow() : CWindow(nullptr, QStringLiteral("Slow Window")) {}
  void StartUpdate(int ms) {
    m_updating = true;
    QTimer::singleShot(ms, this, [this] { m_updating = false; });
  }
  bool IsUpdating() override { return m_updating; }

 private:
  bool m_updating = false;
};

}  // namespace

TEST(WindowCommands, ShowFindsWindowsByNameAndAliasAndOpensNumberedWindows) {
  CMainWindow* main = MainWindow();
  main->show();
  CloseAllDocks(main);
  ASSERT_NE(main->GetMemoryWindow(0), nullptr);
  // Memory 1 open already: the bare kind name makes a second memory window.
  ASSERT_TRUE(RunCommand("Window.Show", {"Memory 1"}).Error.isEmpty());
  const struct {
    QStringList Args;
    const char* Error;  // empty: shown
    const char* Shown;  // the name the command leaves as its argument
  } cases[] = {
      {{"Breakpoints"}, "", "Break & Tracepoints"},
      {{"\"Call Stack\""}, "", "Call Stack"},
      {{"breakpoints"}, "Unknown window", ""},
      {{"Memory"}, "", "Memory 2"},
      {{"Memory 1"}, "", "Memory 1"},
      {{"memory"}, "Unknown window", ""},
      {{"Console", "yes"}, "", "Console"},
      {{"Console", "maybe"}, "", "Console"},
      {{QString(10000, QLatin1Char('x'))}, "Unknown window", ""},
      {{"Call \"Stacks"}, "Unknown window", ""},
      {{"Console", "1", "extra"}, "Wrong parameter count", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.join(QLatin1Char(',')).left(40).toStdString());
    const RUN_RESULT r = RunCommand("Window.Show", c.Args);
    if (*c.Error)
      EXPECT_TRUE(r.Error.startsWith(QString::fromLatin1(c.Error))) << r.Error.left(80).toStdString();
    else
      EXPECT_TRUE(r.Error.isEmpty()) << r.Error.left(80).toStdString();
    if (*c.Error) continue;
    EXPECT_EQ(r.Args, QStringList{QString::fromLatin1(c.Shown)});
    CWindow* window = main->FindWindowByName(QString::fromLatin1(c.Shown));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsOpen());
  }
  EXPECT_EQ(main->GetNumberedWindows(NUMBERED_MEMORY).size(), 2);
  // A second memory window goes again when it closes.
  EXPECT_TRUE(RunCommand("Window.Close", {"Memory 2"}).Error.isEmpty());
  QCoreApplication::processEvents();
  EXPECT_EQ(main->GetNumberedWindows(NUMBERED_MEMORY).size(), 1);
  CloseAllDocks(main);
  main->hide();
}

// Without any plug-in the View menu still offers OS and SmartView; the OS window answers to its entry's name
// and says why it shows nothing.
TEST(WindowCommands, TheViewMenuOffersTheOsAndSmartViewWindowsWithoutPlugIns) {
  CMainWindow* main = MainWindow();
  main->show();
  CloseAllDocks(main);
  ASSERT_FALSE(CRTOSWindow::IsPluginLoaded());
  main->UpdateActions();
  QStringList offered;
  for (QAction* a : main->GetForm().menuView->actions())
    if (a->isVisible()) offered << QString(a->text()).remove(u'&');
  EXPECT_TRUE(offered.contains(QStringLiteral("OS"))) << offered.join(u'|').toStdString();
  EXPECT_TRUE(offered.contains(QStringLiteral("SmartView"))) << offered.join(u'|').toStdString();
  const RUN_RESULT r = RunCommand("Window.Show", {"OS"});
  EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
  CRTOSWindow* os = CRTOSWindow::GetInstance();
  EXPECT_TRUE(os->IsOpen());
  EXPECT_TRUE(os->IsEmpty());
  EXPECT_EQ(os->GetEmptyWindowText(DEBUG_STATE_NOT_CONNECTED), QStringLiteral("No RTOS plug-in loaded"));
  CloseAllDocks(main);
  main->hide();
}

// While connected the probe serves its page on the loopback interface; the command hands its address to the
// desktop, here a URL handler, and Python's urllib fetches the page from it.
TEST(WindowCommands, ShowOfTheControlPanelOpensTheProbesPageWhileConnected) {
  CMainWindow* main = MainWindow();
  QTemporaryDir dir;
  const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf");
  ASSERT_TRUE(OpenProjectFile(WriteSimProject(dir, QStringLiteral("panel.cvproj"), elf),
                              QStringLiteral("cm4_o0.elf")));
  ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_ATTACH_HALT)"));
  ConsoleLines(QStringLiteral("Debug.Start()"));
  ASSERT_TRUE(
      WaitFor([] { return Var(VAR_CONNECTED) == 1 && Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1; }, 120000));
  CUrlSink sink;
  QDesktopServices::setUrlHandler(QStringLiteral("http"), &sink, "Open");
  const RUN_RESULT r = RunCommand("Window.Show", {"Quorix Control Panel"});
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  EXPECT_TRUE(r.Error.isEmpty());
  ASSERT_EQ(sink.Urls.size(), 1);
  const QUrl url = sink.Urls.first();
  EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
  EXPECT_GE(url.port(), 19080);
  EXPECT_LT(url.port(), 19090);
  QProcess python;
  python.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                           QStringLiteral("import sys,urllib.request\n"
                                                          "r=urllib.request.urlopen(sys.argv[1],timeout=20)\n"
                                                          "print(r.status, len(r.read()))"),
                                           url.toString()});
  // The page is served by the probe library while the GUI thread keeps running.
  ASSERT_TRUE(WaitFor([&] { return python.state() == QProcess::NotRunning; }, 120000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const QString out = QString::fromUtf8(python.readAllStandardOutput());
  EXPECT_TRUE(out.startsWith(QStringLiteral("200 "))) << out.toStdString();
  ConsoleLines(QStringLiteral("Debug.Stop()"));
  ASSERT_TRUE(
      WaitFor([] { return !CDevice::GetInstance()->IsConnected() && Var(VAR_CONNECTED) == 0; }, 120000));
  ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
  (void)main;
}

TEST(WindowCommands, CloseTakesOnlyVisibleWindowsAndLeavesTheSourceWindow) {
  CMainWindow* main = MainWindow();
  main->show();
  CloseAllDocks(main);
  ASSERT_TRUE(RunCommand("Window.Show", {"Call Stack"}).Error.isEmpty());
  // Hidden: no candidate.
  EXPECT_TRUE(RunCommand("Window.Close", {"Functions"}).Error.startsWith(QStringLiteral("Unknown window")));
  // Obscured: a tab behind another of its group is no candidate either.
  CDockWindow* functions = main->FindWindowByName(QStringLiteral("Functions"))->GetDock();
  CDockWindow* globals = main->FindWindowByName(QStringLiteral("Global Data"))->GetDock();
  ASSERT_TRUE(functions && globals);
  functions->show();
  globals->show();
  main->tabifyDockWidget(functions, globals);
  globals->raise();
  ASSERT_TRUE(
      WaitFor([&] { return !main->FindWindowByName(QStringLiteral("Functions"))->IsVisible(); }, 120000));
  EXPECT_TRUE(RunCommand("Window.Close", {"Functions"}).Error.startsWith(QStringLiteral("Unknown window")));
  EXPECT_FALSE(functions->isHidden());
  // A visible window closes, with WindowClosed, and the call names it.
  QSignalSpy closed(main, &CMainWindow::WindowClosed);
  const RUN_RESULT r = RunCommand("Window.Close", {"Call Stack"});
  EXPECT_TRUE(r.Error.isEmpty());
  EXPECT_EQ(r.Args, QStringList{"Call Stack"});
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(main->FindWindowByName(QStringLiteral("Call Stack"))->IsOpen());
  // The source window is never closed, without an error and without an echoed argument.
  const RUN_RESULT source = RunCommand("Window.Close", {"Source"});
  EXPECT_TRUE(source.Error.isEmpty());
  EXPECT_TRUE(source.Args.isEmpty());
  EXPECT_TRUE(CSourceWindow::GetInstance()->isVisible());
  // CloseAll leaves only the source window.
  EXPECT_TRUE(RunCommand("Window.CloseAll", {}).Error.isEmpty());
  EXPECT_TRUE(functions->isHidden());
  EXPECT_TRUE(globals->isHidden());
  CloseAllDocks(main);
  main->hide();
}

TEST(WindowCommands, ItemCommandsChangeTheWatchWindowAndRefuseOthers) {
  CMainWindow* main = MainWindow();
  CloseAllDocks(main);
  CWatchWindow* watch = Watch(0);
  ASSERT_NE(watch, nullptr);
  watch->Clear();
  const QString name = watch->GetName();
  EXPECT_TRUE(RunCommand("Window.Add", {name, "counter"}).Error.isEmpty());
  // Added to a hidden window, the window shows itself.
  EXPECT_TRUE(watch->IsOpen());
  EXPECT_TRUE(RunCommand("Window.Add", {name, "buffer[2]"}).Error.isEmpty());
  EXPECT_TRUE(RunCommand("Window.Insert", {name, "first", "abc"}).Error.isEmpty());
  EXPECT_TRUE(RunCommand("Window.Insert", {name, "second", "1"}).Error.isEmpty());
  EXPECT_EQ(watch->GetExpressions(), (QStringList{"first", "second", "counter", "buffer[2]"}));
  EXPECT_TRUE(RunCommand("Window.Remove", {name, "counter"}).Error.isEmpty());
  EXPECT_EQ(watch->GetExpressions(), (QStringList{"first", "second", "buffer[2]"}));
  const struct {
    const char* Command;
    QStringList Args;
    const char* Error;
  } failures[] = {
      {"Window.Add", {name, ""}, "Unknown symbol"},
      {"Window.Add", {"Call Stack", "x"}, "Invalid parameter"},
      {"Window.Remove", {"Console", "x"}, "Invalid parameter"},
      {"Window.Insert", {"Nowhere", "x", "0"}, "Unknown window"},
      {"Window.Add", {name}, "Wrong parameter count"},
      {"Window.Clear", {"Call Stack"}, "Invalid parameter"},
      {"Window.SetDisplayFormat", {name, "3"}, "Invalid parameter"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.Command);
    EXPECT_TRUE(RunCommand(f.Command, f.Args).Error.startsWith(QString::fromLatin1(f.Error)));
  }
  EXPECT_EQ(watch->GetExpressions().size(), 3);
  for (const char* format : {"16", "DISPLAY_FORMAT_HEX"})
    EXPECT_TRUE(RunCommand("Window.SetDisplayFormat", {name, format}).Error.isEmpty()) << format;
  EXPECT_TRUE(RunCommand("Window.Clear", {name}).Error.isEmpty());
  EXPECT_TRUE(watch->GetExpressions().isEmpty());
  CloseAllDocks(main);
}

TEST(WatchCommands, GoToTheWatchWindowFocusedLastThroughTheWindowCommands) {
  CMainWindow* main = MainWindow();
  main->show();
  CloseAllDocks(main);
  if (main->GetNumberedWindows(NUMBERED_WATCH).size() < 2) main->AddWatchWindow();
  CWatchWindow* first = Watch(0);
  CWatchWindow* second = Watch(1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->GetName(), QStringLiteral("Watched Data 2"));
  first->Clear();
  second->Clear();
  ASSERT_TRUE(RunCommand("Window.Show", {"Watched Data 2"}).Error.isEmpty());
  // The focus history decides, as the application's focus change reports it.
  main->OnFocusChanged(nullptr, second);
  EXPECT_EQ(main->GetActiveWatchWindow(), second);
  EXPECT_TRUE(RunCommand("Watch.Add", {"counter"}).Error.isEmpty());
  EXPECT_EQ(second->GetExpressions(), QStringList{"counter"});
  EXPECT_TRUE(first->GetExpressions().isEmpty());
  // Insert hands its row text on unread: abc is row 0.
  EXPECT_TRUE(RunCommand("Watch.Insert", {"top", "abc"}).Error.isEmpty());
  EXPECT_EQ(second->GetExpressions(), (QStringList{"top", "counter"}));
  EXPECT_TRUE(RunCommand("Watch.Remove", {"counter"}).Error.isEmpty());
  EXPECT_EQ(second->GetExpressions(), QStringList{"top"});
  // An empty expression is Window.Add's error; Watch.Add reports none.
  const int add = Id("Window.Add");
  CmdTable_ResetCommandState(add);
  EXPECT_TRUE(RunCommand("Watch.Add", {""}).Error.isEmpty());
  EXPECT_TRUE(CmdTable_GetCommandError(add).startsWith(QStringLiteral("Unknown symbol")));
  EXPECT_TRUE(RunCommand("Watch.Insert", {"x"}).Error.startsWith(QStringLiteral("Wrong parameter count")));
  // The first window focused again takes the next expression.
  main->OnFocusChanged(second, first);
  EXPECT_TRUE(RunCommand("Watch.Add", {"other"}).Error.isEmpty());
  EXPECT_EQ(first->GetExpressions(), QStringList{"other"});
  first->Clear();
  second->Clear();
  CloseAllDocks(main);
  main->hide();
}

// Watch.Quick opens the quick-watch dialog on its expression; one already in the history is selected, not
// added a second time, and the history outlives the dialog.
TEST(WatchCommands, QuickWatchKeepsOneHistoryEntryPerExpression) {
  MainWindow();
  QStringList history;
  QStringList shown;
  QString field;
  QList<int> columns;
  ModalAnswerer answerer([&](QWidget* w) {
    auto* dialog = qobject_cast<CQuickWatchDialog*>(w);
    if (!dialog) return;
    history = dialog->GetHistory();
    shown = dialog->GetValueView()->GetExpressions();
    field = dialog->GetExpressionBox()->currentText();
    columns.clear();
    const QHeaderView* header = dialog->GetValueView()->GetTreeView()->header();
    for (int i = 0; i < 2; ++i) columns << header->sectionSize(i);
    ModalAnswerer::Click(dialog, QStringLiteral("Close"));
  });
  for (const char* e : {"counter", "sensors[1]", "counter"}) {
    SCOPED_TRACE(e);
    EXPECT_TRUE(RunCommand("Watch.Quick", {e}).Error.isEmpty());
    EXPECT_EQ(shown, QStringList{QString::fromLatin1(e)});
  }
  EXPECT_EQ(answerer.Seen(), (QStringList{"Quick Watch", "Quick Watch", "Quick Watch"}));
  EXPECT_EQ(history, (QStringList{"sensors[1]", "counter"}));
  // The expression and value columns have room for a name and a number, even after a dialog saved them a few
  // pixels wide.
  for (int size : columns) EXPECT_GE(size, 80);
  AppData_SetValue({"QuickWatchDialog"}, "ColumnSizes", QVariantList{25, 25, 25});
  EXPECT_TRUE(RunCommand("Watch.Quick", {"counter"}).Error.isEmpty());
  // A kept width stays a user's choice, but never narrower than the column's title.
  for (int size : columns) EXPECT_GE(size, 50);
  // Shift+F9 with nothing selected: the dialog opens with an empty field and keeps no empty entry.
  EXPECT_TRUE(RunCommand("Watch.Quick", {}).Error.isEmpty());
  EXPECT_EQ(answerer.Seen().size(), 5);
  EXPECT_TRUE(field.isEmpty()) << field.toStdString();
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_FALSE(history.contains(QString()));
}

TEST(WindowCommands, WaitForUpdateCompleteEndsWithTheUpdateOrAtItsLimit) {
  CMainWindow* main = MainWindow();
  CSlowWindow slow;
  main->AddWindow(&slow);
  CLogFile log;
  QElapsedTimer t;
  // Without a limit the wait lasts as long as the update.
  slow.StartUpdate(300);
  t.start();
  EXPECT_TRUE(RunCommand("Window.WaitForUpdateComplete", {"0"}).Error.isEmpty());
  EXPECT_FALSE(slow.IsUpdating());
  EXPECT_GE(t.elapsed(), 250);
  // A limit of 100 ms ends it while the window is still updating.
  ASSERT_TRUE(WaitFor([&] { return !slow.IsUpdating(); }, 120000));
  slow.StartUpdate(60000);
  t.restart();
  EXPECT_TRUE(RunCommand("Window.WaitForUpdateComplete", {"100"}).Error.isEmpty());
  EXPECT_TRUE(slow.IsUpdating());
  EXPECT_GE(t.elapsed(), 90);
  const QStringList lines = log.Lines(Qt::SkipEmptyParts);
  int entering = 0, leaving = 0;
  for (const QString& line : lines) {
    entering += line.contains(QStringLiteral("Entering Window.WaitForUpdateComplete loop, Timeout=100"));
    leaving += line.contains(QStringLiteral("Leaving Window.WaitForUpdateComplete loop, Timeout=100"));
  }
  EXPECT_EQ(entering, 1) << lines.join('\n').toStdString();
  EXPECT_EQ(leaving, 1);
}

TEST(WindowCommands, ExportOfTheWatchWindowIsReadByPythonsCsvModule) {
  CWatchWindow* watch = Watch(0);
  ASSERT_NE(watch, nullptr);
  watch->Clear();
  for (const char* e : {"alpha", "beta, with comma", "gamma \"quoted\""}) watch->AddItemByText(e);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("watch.csv"));
  // The export itself would open the file as a document; the reaction is tested on its own below. The
  // filter row ("*") and the empty entry row are no watched expressions; the first column is "Expression".
  const RUN_RESULT r = RunCommand("Window.Export", {watch->GetName(), path});
  ASSERT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
  QProcess python;
  python.start(
      QStringLiteral("python3"),
      {QStringLiteral("-c"),
       QStringLiteral("import csv,sys\nrows=list(csv.DictReader(open(sys.argv[1],newline='')))\n"
                      "print('\\n'.join(r['Expression'] for r in rows if r['Expression'] not in ('', '*')))"),
       path});
  ASSERT_TRUE(python.waitForFinished(30000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  QFile csvFile(path);
  csvFile.open(QIODevice::ReadOnly);
  const QString csvText = QString::fromUtf8(csvFile.readAll());
  const QStringList names =
      QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_EQ(names, (QStringList{"alpha", "beta, with comma", "gamma \"quoted\""})) << csvText.toStdString();
  // A folder that cannot be resolved is refused before the window writes anything.
  EXPECT_TRUE(RunCommand("Window.Export", {watch->GetName(), "$(NoSuchMacro)/x/watch.csv"})
                  .Error.startsWith(QStringLiteral("Invalid filename")));
  watch->Clear();
  if (CSourceWindow::GetInstance()->IsOpen(path)) CSourceWindow::GetInstance()->Close(path);
}

TEST(WindowCommands, AnExportedFileOpensInTheSourceWindowUpToItsSizeLimit) {
  CMainWindow* main = MainWindow();
  QTemporaryDir dir;
  CSourceWindow* source = CSourceWindow::GetInstance();
  const struct {
    qint64 Size;
    bool Opens;
  } cases[] = {{0x4FFFFF, true}, {0x500000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    const QString path = dir.filePath(QStringLiteral("export_%1.txt").arg(c.Size));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray line(63, 'a');
    line.append('\n');
    QByteArray bytes;
    while (bytes.size() + line.size() <= c.Size) bytes.append(line);
    bytes.append(QByteArray(c.Size - bytes.size(), 'b'));
    f.write(bytes);
    f.close();
    ASSERT_EQ(QFileInfo(path).size(), c.Size);
    CLogFile log;
    QMetaObject::invokeMethod(main, "OnFileExported", Q_ARG(QString, path));
    EXPECT_EQ(source->IsOpen(path), c.Opens) << source->GetDocumentPaths().join(',').toStdString();
    bool logged = false;
    for (const QString& line : log.Lines(Qt::SkipEmptyParts))
      logged = logged || (line.contains(QStringLiteral("too big")) && line.contains(path));
    EXPECT_EQ(logged, !c.Opens);
    if (source->IsOpen(path)) source->Close(path);
  }
}

#include "window_commands_test.moc"
