// One widget application per test process with its settings in a folder of its own, and the main window
// as the program's start-up builds it.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QVariant>
#include <functional>

#include <gtest/gtest.h>

#include "app/mainwindow/main_window.h"
#include "app/startup.h"
#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/app.h"
#include "foundation/cmd_line_params.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "foundation/wait.h"
#include "target/device.h"

inline QApplication* TestApp() {
  // Removed at the process's exit: each test runs in a process of its own.
  static QTemporaryDir settings;
  static int argc = 1;
  static char arg0[] = "test_mainwindow";
  static char* argv[] = {arg0, nullptr};
  static QApplication* app = [] {
    // The platform settings store of this process is a fresh folder, not the user's; a test's child
    // process that stands for the program's next start is given its parent's.
    const QByteArray inherited = qgetenv("CORVANE_TEST_SETTINGS_HOME");
    qputenv("XDG_CONFIG_HOME", inherited.isEmpty() ? settings.path().toUtf8() : inherited);
    return new QApplication(argc, argv);
  }();
  return app;
}

// Whether the main window's first-show pass has run (it runs once per process).
inline bool& MainWindowInitComplete() {
  static bool complete = false;
  return complete;
}

// The main window built by the program's start-up, once per process.
inline CMainWindow* MainWindow() {
  TestApp();
  static CMainWindow* main = [] {
    CMainWindow* m = App_StartUp();
    QObject::connect(m, &CMainWindow::InitComplete, [] { MainWindowInitComplete() = true; });
    return m;
  }();
  return main;
}

// The deadline only catches a hang: on a machine loaded by a parallel build and test run, a continue and its
// settling have taken over ten seconds.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 120000) {
  return Wait_Until([&] { return done() ? 1 : 0; }, timeoutMs, true) == WAIT_DONE;
}

// The lines the console prints while it runs one command line.
// The error a command leaves, run with text arguments as a project script hands them over, without the
// console's after-step that would clear it.
inline QString CommandErrorOf(const QString& name, const QStringList& args) {
  CMainWindow* main = MainWindow();
  const int id = CmdTable_FindCommandId(name);
  CCommandConsole::GetInstance()->RemoveCommandListener(main);
  CmdTable_SetActionArgs(id, args);
  CmdTable_TriggerCommand(id);
  const QString error = CmdTable_GetCommandError(id);
  CmdTable_ResetCommandState(id);
  CCommandConsole::GetInstance()->AddCommandListener(main);
  return error;
}

// A console line run as the user types it; the console's last error line, empty when there is none.
inline QString ConsoleErrorOf(const QString& line) {
  QString error;
  auto c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                            [&](const QString& text, int messageClass) {
                              if (messageClass == CONSOLE_CLASS_ERROR) error = text;
                            });
  CCommandConsole::GetInstance()->ExecuteCommand(line);
  QObject::disconnect(c);
  return error;
}

// A project of the simulated Cortex-M4 that opens elf (a path) at load: inLoad runs in OnProjectLoad before
// the program opens, after stands after the function; the fixtures' folder is a root path unless told
// otherwise (a test of a missing source file). Its path in dir.
inline QString WriteSimProject(const QTemporaryDir& dir, const QString& name, const QString& elf,
                               const QString& inLoad = QString(), const QString& after = QString(),
                               bool fixturesAsRootPath = true) {
  const QString path = dir.filePath(name);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) return QString();
  QTextStream out(&f);
  out << "void OnProjectLoad (void) {\n"
      << "  Project.SetDevice (\"CVSIM-M4F\");\n"
      << inLoad;
  if (fixturesAsRootPath) out << "  Project.AddRootPath (\"" << CORVANE_FIXTURE_DIR << "\");\n";
  out << "  File.Open (\"" << elf << "\");\n}\n" << after;
  return path;
}

#ifdef CORVANE_DEMO_DIR
// demo/demo.cvproj copied into dir, its "$(ProjectDir)/.." paths made absolute: opening a project writes its
// user file beside it, which must neither land in the source tree nor be shared by tests running side by
// side. The copy's path; empty when it could not be written.
inline QString CopyOfDemoProject(const QTemporaryDir& dir) {
  QFile in(QStringLiteral(CORVANE_DEMO_DIR "/demo.cvproj"));
  if (!in.open(QIODevice::ReadOnly)) return QString();
  QString text = QString::fromUtf8(in.readAll());
  text.replace(QStringLiteral("$(ProjectDir)/.."),
               QDir(QStringLiteral(CORVANE_DEMO_DIR "/..")).absolutePath());
  const QString path = dir.filePath(QStringLiteral("demo.cvproj"));
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0) return QString();
  return path;
}
#endif

// Opens a project through File.Open; whether its program file (a name ending as elf ends) opened.
inline bool OpenProjectFile(const QString& path, const QString& elf) {
  bool opened = false;
  auto c = QObject::connect(MainWindow(), &CMainWindow::ProgramFileOpened,
                            [&](const QString& p) { opened = opened || p.endsWith(elf); });
  const int result = CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")), path);
  const bool done = result == 0 && WaitFor([&] { return opened; }, 120000);
  QObject::disconnect(c);
  return done;
}

// The rows of a CSV file as Python's csv module reads them, one line per row with the fields joined by "|".
inline QStringList PythonCsvRows(const QString& path) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  // Not the current folder: that is the last project's, whose temporary folder may be gone.
  p.setWorkingDirectory(QDir::tempPath());
  p.start(QStringLiteral("python3"),
          {QStringLiteral("-c"),
           QStringLiteral("import csv,sys\nfor r in csv.reader(open(sys.argv[1], newline='')):\n"
                          "    print('|'.join(r))"),
           path});
  EXPECT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0);
  return QString::fromUtf8(p.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A session on the simulated board connected, halted after its start-up and initial program operation, with
// no job of its own still queued.
inline bool SimSessionReady() {
  CDevice* device = CDevice::GetInstance();
  return device->IsConnected() && device->IsHaltedFlag() && App_GetSysVarValue(VAR_STARTUP_COMPLETE, 0) &&
         App_GetSysVarValue(VAR_INITIAL_PROGRAM_OP_COMPLETE, 0) == 1 &&
         device->FindQueuedJob(JT_ANY, 4, 0) < 0;
}

// The application's log file, redirected into a temporary folder while the object lives; Lines() closes it
// and reads what was written.
class CLogFile {
 public:
  CLogFile() {
    m_path = m_dir.filePath(QStringLiteral("app.log"));
    CmdLineParams.LogFile = m_path;
    App_ResetPathCaches();
    ZFile::OpenOutputFile(OUTPUT_FILE_APP_LOG, App_GetLogFilePath());
  }
  ~CLogFile() { Close(); }
  QStringList Lines(Qt::SplitBehavior behavior = Qt::KeepEmptyParts) {
    Close();
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), behavior);
  }

 private:
  void Close() {
    if (m_closed) return;
    m_closed = true;
    Log_FlushAndCloseFile();
    CmdLineParams.LogFile.clear();
    App_ResetPathCaches();
  }
  QTemporaryDir m_dir;
  QString m_path;
  bool m_closed = false;
};

inline QStringList ConsoleLines(const QString& line) {
  QStringList lines;
  auto c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                            [&](const QString& text, int) { lines << text; });
  CCommandConsole::GetInstance()->ExecuteCommand(line);
  QObject::disconnect(c);
  return lines;
}

// Answers the modal dialogs that a command opens while it runs: every modal widget that comes up is
// recorded by its window title and handed to the answer, which clicks or fills it; without an answer it is
// rejected. The timer runs inside the dialog's own event loop.
class ModalAnswerer {
 public:
  explicit ModalAnswerer(std::function<void(QWidget*)> answer = nullptr) : m_answer(std::move(answer)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start(5);
  }
  void SetAnswer(std::function<void(QWidget*)> answer) { m_answer = std::move(answer); }
  QStringList Seen() const { return m_seen; }
  void ClearSeen() { m_seen.clear(); }

  // Clicks the dialog's button with the text; false when there is none.
  static bool Click(QWidget* dialog, const QString& text) {
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
      if (b->text() != text || !b->isEnabled()) continue;
      b->click();
      return true;
    }
    return false;
  }
  // The texts of the dialog's buttons, in child order.
  static QStringList ButtonTexts(QWidget* dialog) {
    QStringList texts;
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
      if (!b->text().isEmpty()) texts << b->text();
    return texts;
  }

 private:
  void Poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w->property("answered").toBool() || !w->isVisible()) return;
    w->setProperty("answered", true);
    m_seen << w->windowTitle().trimmed();
    if (m_answer)
      m_answer(w);
    else if (auto* dialog = qobject_cast<QDialog*>(w))
      dialog->reject();
  }

  std::function<void(QWidget*)> m_answer;
  QStringList m_seen;
  QTimer m_timer;
};

// A symbol's address as the cross nm lists it in a fixture program's recorded listing ("address size type
// name"); a failure and ~0 when it lists none.
inline U64 FixtureNmAddress(const char* program, const char* name) {
  QFile f(QStringLiteral(CORVANE_FIXTURE_DIR "/expected/") + QLatin1String(program) +
          QStringLiteral(".nm.txt"));
  if (f.open(QIODevice::ReadOnly)) {
    for (const QString& line : QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'))) {
      const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
      if (fields.size() >= 3 && fields.last() == QLatin1String(name))
        return fields.first().toULongLong(nullptr, 16);
    }
  }
  ADD_FAILURE() << "no symbol " << name << " in " << program;
  return ~0ull;
}

// Shows the main window as the program does and waits for its first-show pass, which connects every window
// to the main window's announcements; the first-project questions it may ask are declined.
inline void ShowMainWindowWired(CMainWindow* main) {
  ModalAnswerer decline;
  main->show();
  ASSERT_TRUE(WaitFor([] { return MainWindowInitComplete(); }));
}

// Ends a session a test left connected, and waits for the disconnection.
inline void StopSessionIfConnected() {
  if (!CDevice::GetInstance()->IsConnected()) return;
  ConsoleLines(QStringLiteral("Debug.Stop()"));
  EXPECT_TRUE(WaitFor([] { return !CDevice::GetInstance()->IsConnected(); }, 120000));
}

// The main window's delayed reactions, found by name as the window creates them (null when one is missing).
inline QTimer* MainWindowTimer(CMainWindow* main, const char* name) {
  return main->findChild<QTimer*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}
inline QList<QTimer*> MainWindowTimers(CMainWindow* main) {
  QList<QTimer*> out;
  for (const char* name : {"onlineUpdateTimer", "windowStateRestoreTimer", "windowStateSaveTimer",
                           "tabBarUpdateTimer", "windowShownTimer", "targetHaltedTimer"})
    out << MainWindowTimer(main, name);
  return out;
}
