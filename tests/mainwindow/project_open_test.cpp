// Projects opened through File.Open as a user opens them: the program announced once per load and never
// from inside OnProjectLoad, the project variables back at their defaults with one announcement each, an open
// asked for during a debug session on the simulated probe (parked until the session ended), and the probe
// commands that a project queues around the probe's open.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <atomic>
#include <thread>

#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elfw.h"
#include "foundation/app.h"
#include "foundation/cmd_line_params.h"
#include "foundation/messages.h"
#include "mainwindow_test_support.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "script/script_host.h"
#include "target/device.h"
#include "target/device_event.h"

namespace {

const QString kDemoElf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf");

I64 Var(I32 id) { return App_GetSysVarValue(id, -7); }

QStringList Console(const QString& line) {
  QStringList lines;
  auto c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                            [&](const QString& text, int) { lines << text; });
  CCommandConsole::GetInstance()->ExecuteCommand(line);
  QObject::disconnect(c);
  return lines;
}

// Every log line of the probe thread, in order.
class ProbeLog : public CDeviceEventListener {
 public:
  void OnDeviceLogMsg(const char* text, MSG_FLAGS) override { lines << QString::fromUtf8(text); }
  QStringList lines;
};

class ProjectOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override {
    CDevice* device = CDevice::GetInstance();
    if (device->IsConnected()) {
      Console(QStringLiteral("Debug.Stop()"));
      WaitFor([&] { return !device->IsConnected() && TargetToGUI_PendingCount() == 0; }, 120000);
    }
    CProject::Instance()->Close();
    main->OpenProgramFile(QString());
    CorePlugin_Deinit();
  }

  QString WriteProject(const QString& name, const QString& body, const QString& more = QString()) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream(&f) << "void OnProjectLoad (void) {\n" << body << "}\n" << more;
    return path;
  }
  QString DemoProject(const QString& name, const QString& extra = QString(),
                      const QString& more = QString()) {
    return WriteProject(name,
                        QStringLiteral("  Project.SetDevice (\"CVSIM-M4F\");\n  File.Open (\"%1\");\n%2")
                            .arg(kDemoElf, extra),
                        more);
  }
  // File.Open of a project, until the project's reaction announced its program; no dialog may come up.
  bool OpenProject(const QString& path) {
    ModalAnswerer unexpected;
    bool announced = false;
    auto c = QObject::connect(main, &CMainWindow::ProgramFileOpened, [&](const QString& p) {
      if (!p.isEmpty()) announced = true;
    });
    const I64 result = CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")), path);
    const bool done = result == 0 && WaitFor([&] { return announced; }, 120000);
    QObject::disconnect(c);
    EXPECT_TRUE(unexpected.Seen().isEmpty()) << unexpected.Seen().join(QLatin1Char('|')).toStdString();
    return done;
  }
  bool StartSession() {
    Console(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
    Console(QStringLiteral("Debug.SetResetMode(RM_RESET_HALT)"));
    Console(QStringLiteral("Debug.Start()"));
    CDevice* device = CDevice::GetInstance();
    return WaitFor(
        [&] {
          return device->IsConnected() && Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1 &&
                 device->FindQueuedJob(JT_ANY, 4, 0) < 0 && TargetToGUI_PendingCount() == 0;
        },
        120000);
  }

  CMainWindow* main = nullptr;
  QTemporaryDir dir;
};

}  // namespace

TEST_F(ProjectOpen, TheProgramIsAnnouncedOncePerLoadAndNeverFromInsideOnProjectLoad) {
  const QString first = DemoProject(QStringLiteral("first.cvproj"));
  const QString second = DemoProject(QStringLiteral("second.cvproj"));
  QList<QPair<QString, I32>> announced;  // path, script function running
  QObject scope;
  QObject::connect(main, &CMainWindow::ProgramFileOpened, &scope, [&](const QString& p) {
    announced.append({p, Script_GetRunningFunction()});
  });

  ASSERT_TRUE(OpenProject(first));
  ASSERT_TRUE(OpenProject(second));
  QStringList paths;
  for (const auto& a : announced) {
    paths << a.first;
    EXPECT_NE(a.second, 0) << "announced while OnProjectLoad ran: " << a.first.toStdString();
  }
  // Each open closes the program of the project before (the empty path), then announces its own once.
  EXPECT_EQ(paths, (QStringList{QString(), kDemoElf, QString(), kDemoElf}));
  EXPECT_EQ(CProject::Instance()->GetFilePath(), second);
  EXPECT_TRUE(main->windowTitle().contains(second)) << main->windowTitle().toStdString();
}

TEST_F(ProjectOpen, ResettingTheProjectVariablesAnnouncesEachChangedOneInIdOrder) {
  // From the defaults (an earlier project may have set others), three changed out of order; the
  // preference past the project variables stays as it is.
  main->ResetProjectSysVars();
  const QList<int> changed = {VAR_RESET_MODE, VAR_BREAK_AT_THIS_SYMBOL, VAR_CONNECT_MODE};
  ASSERT_EQ(SysVar_ParseValue(SysVar_GetInfo(VAR_RESET_MODE), "RM_RESET_AND_RUN", false), SYS_VAR_OK);
  ASSERT_EQ(SysVar_ParseValue(SysVar_GetInfo(VAR_BREAK_AT_THIS_SYMBOL), "scheduler_run", false), SYS_VAR_OK);
  ASSERT_EQ(SysVar_ParseValue(SysVar_GetInfo(VAR_CONNECT_MODE), "CM_ATTACH", false), SYS_VAR_OK);
  QList<int> sorted = changed;
  std::sort(sorted.begin(), sorted.end());

  QSignalSpy edited(main, &CMainWindow::SysVarEdited);
  ModalAnswerer answerer;
  // A new project resets them, as File.NewProject does from the menu.
  ASSERT_EQ(CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.NewProject"))), 0);
  ASSERT_GE(edited.size(), sorted.size());
  QList<int> ids;
  for (qsizetype i = 0; i < sorted.size(); ++i) ids << edited[i].first().toInt();
  EXPECT_EQ(ids, sorted);
  for (int id : sorted) {
    const SYS_VAR_INFO* info = SysVar_GetInfo(id);
    EXPECT_FALSE(SysVar_IsNonDefault(info)) << id;
  }

  // Nothing changed since: nothing to announce.
  main->ResetProjectSysVars();
  edited.clear();
  main->ResetProjectSysVars();
  EXPECT_TRUE(edited.isEmpty());
}

TEST_F(ProjectOpen, OpeningAProjectDuringASessionAsksAndOpensItOnceTheSessionEnded) {
  const QString first = DemoProject(QStringLiteral("session.cvproj"));
  const QString second = DemoProject(QStringLiteral("next.cvproj"));
  ASSERT_TRUE(OpenProject(first));
  ASSERT_TRUE(StartSession());
  CDevice* device = CDevice::GetInstance();

  QString answer = QStringLiteral("&No");
  ModalAnswerer answerer([&](QWidget* w) {
    if (!ModalAnswerer::Click(w, answer)) ModalAnswerer::Click(w, QString(answer).remove(QLatin1Char('&')));
  });
  const int fileOpen = CmdTable_FindCommandId(QStringLiteral("File.Open"));
  CmdTable_ExecuteCommand(fileOpen, second);
  EXPECT_EQ(answerer.Seen(), QStringList{QStringLiteral("Stop Debugging")});
  EXPECT_TRUE(device->IsConnected());
  EXPECT_EQ(CProject::Instance()->GetFilePath(), first);
  EXPECT_EQ(main->GetPendingAction(), 0);
  EXPECT_TRUE(CProject::Instance()->GetOpenQueue().isEmpty());

  answer = QStringLiteral("&Yes");
  bool announced = false;
  QObject scope;
  QObject::connect(main, &CMainWindow::ProgramFileOpened, &scope,
                   [&](const QString& p) { announced = !p.isEmpty(); });
  const QStringList lines = Console(QStringLiteral("File.Open(\"%1\")").arg(second));
  EXPECT_EQ(answerer.Seen().size(), 2);
  EXPECT_EQ(main->GetPendingAction(), 2);
  EXPECT_EQ(main->GetPendingProjectPath(), second);
  ASSERT_TRUE(WaitFor([&] { return !device->IsConnected() && announced; }, 120000));
  EXPECT_EQ(main->GetPendingAction(), 0);
  EXPECT_EQ(CProject::Instance()->GetFilePath(), second);
  EXPECT_TRUE(main->windowTitle().endsWith(second)) << main->windowTitle().toStdString();
  EXPECT_FALSE(main->GetForm().actionDebugStop->isEnabled());
  EXPECT_TRUE(main->GetForm().menuConnect->menuAction()->isEnabled());
}

// A project file that is gone when its parked or queued open takes its turn: the open fails with the
// missing-file message, not as a script failure, and the project open before stays with its program; the
// missing path goes into no recent list.
TEST_F(ProjectOpen, AProjectGoneBeforeItsOpenTakesItsTurnFailsAndKeepsTheCurrentOne) {
  const QString current = DemoProject(QStringLiteral("current.cvproj"));
  ASSERT_TRUE(OpenProject(current));
  CProject* project = CProject::Instance();
  const int fileOpen = CmdTable_FindCommandId(QStringLiteral("File.Open"));
  // The message File.Open gives for a file that is missing when asked for.
  char buffer[256];
  const QString missing = QString::fromUtf8(Msg_Format(42, buffer, sizeof buffer));
  QSignalSpy opened(project, &CProject::Opened);
  QStringList announced;
  QObject scope;
  QObject::connect(main, &CMainWindow::ProgramFileOpened, &scope, [&](const QString& p) { announced << p; });
  const auto expectKept = [&](const QString& gone) {
    EXPECT_EQ(CmdTable_GetCommandError(fileOpen), missing);
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(project->GetFilePath(), current);
    EXPECT_TRUE(project->IsProjectPresent());
    EXPECT_EQ(project->GetProgramFilePath(), kDemoElf);
    EXPECT_TRUE(ELFW_FileLoaded);
    EXPECT_EQ(announced, QStringList());
    EXPECT_TRUE(main->windowTitle().endsWith(current)) << main->windowTitle().toStdString();
    EXPECT_FALSE(main->GetRecentProjects().contains(gone));
    CmdTable_ResetCommandState(fileOpen);
  };

  // Queued: the file goes between the request and the queue's turn.
  const QString queued = DemoProject(QStringLiteral("queued.cvproj"));
  ASSERT_EQ(CmdTable_ExecuteCommand(fileOpen, queued), 0);
  ASSERT_TRUE(QFile::remove(queued));
  ASSERT_TRUE(WaitFor([&] { return project->GetOpenQueue().isEmpty(); }, 120000));
  WaitFor([] { return false; }, 200);
  expectKept(queued);

  // Parked during a session: the file goes before the session has ended.
  ASSERT_TRUE(StartSession());
  ModalAnswerer answerer([](QWidget* w) {
    if (!ModalAnswerer::Click(w, QStringLiteral("&Yes"))) ModalAnswerer::Click(w, QStringLiteral("Yes"));
  });
  const QString parked = DemoProject(QStringLiteral("parked.cvproj"));
  CmdTable_ExecuteCommand(fileOpen, parked);
  EXPECT_EQ(main->GetPendingProjectPath(), parked);
  ASSERT_TRUE(QFile::remove(parked));
  ASSERT_TRUE(WaitFor([&] { return !CDevice::GetInstance()->IsConnected() && main->GetPendingAction() == 0; },
                      120000));
  WaitFor([] { return false; }, 200);
  expectKept(parked);
}

TEST_F(ProjectOpen, ProbeCommandsRunBeforeAndAfterTheProbesOpenAsQueued) {
  const QString path = DemoProject(QStringLiteral("commands.cvproj"),
                                   QStringLiteral("  Exec.AddCommandOnOpen (\"First $(ProjectDir)\", 1);\n"
                                                  "  Exec.AddCommandOnOpen (\"Second\", 0);\n"
                                                  "  Exec.AddCommandOnOpen (\"Never\", 2);\n"
                                                  "  Exec.AddCommandOnOpen (\"NeverEither\", 258);\n"));
  ASSERT_TRUE(OpenProject(path));
  // The macro was expanded when the command was queued.
  const QString folder = QFileInfo(path).absolutePath();
  std::vector<QUORIX_OPEN_CMD> queued = CDevice::GetCmdsUponQuorixOpen();
  ASSERT_EQ(queued.size(), 4u);
  EXPECT_TRUE(QString::fromStdString(queued[0].command).startsWith(QStringLiteral("First ") + folder))
      << queued[0].command;
  EXPECT_EQ(queued[3].beforeOpen, 2);

  // The probe reports its debug lines with a log file or the option "debug" only.
  const bool debug = CmdLineParams.Debug;
  CmdLineParams.Debug = true;
  ProbeLog log;
  const bool started = StartSession();
  CmdLineParams.Debug = debug;
  ASSERT_TRUE(started);
  QStringList executing;
  for (const QString& l : log.lines)
    if (l.startsWith(QLatin1String("Executing Command"))) executing << l;
  ASSERT_EQ(executing.size(), 2) << log.lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(executing[0].startsWith(QStringLiteral("Executing Command First ") + folder));
  EXPECT_TRUE(executing[0].endsWith(QLatin1String(" before open")));
  EXPECT_EQ(executing[1], QStringLiteral("Executing Command Second after open"));

  // Another project forgets them.
  Console(QStringLiteral("Debug.Stop()"));
  ASSERT_TRUE(WaitFor(
      [] { return !CDevice::GetInstance()->IsConnected() && TargetToGUI_PendingCount() == 0; }, 120000));
  ASSERT_TRUE(OpenProject(DemoProject(QStringLiteral("plain.cvproj"))));
  EXPECT_TRUE(CDevice::GetCmdsUponQuorixOpen().empty());
}

// A script's Project.SetDevice goes on once the device is set and the windows know it (its core support
// plug-in loaded), also when an earlier probe setting still stands in the queue before its job: the open of
// a project queues one before OnProjectLoad runs, and the load diagnostics follow right after the script.
TEST_F(ProjectOpen, AScriptsDeviceIsKnownWhenItsCommandReturnsBehindAnEarlierProbeSetting) {
  CDevice* device = CDevice::GetInstance();
  ASSERT_EQ(device->ClearConfigParamStrAsync(DCP_DEVICE_NAME), 0);
  ASSERT_TRUE(WaitFor([&] {
    return device->GetCoreId() == 0 && !CorePlugin_IsInitialized() &&
           device->FindQueuedJob(JT_ANY, 4, 0) < 0 && TargetToGUI_PendingCount() == 0;
  }));
  ASSERT_EQ(Script_Load(QStringLiteral("void SetIt (void) {\n  Project.SetDevice (\"CVSIM-M4F\");\n}\n")), 0);

  // The probe thread is held until the script's job stands behind the earlier one.
  std::atomic<bool> held{false};
  std::thread holder([&] {
    QMutexLocker lock(device->GetApiLock());
    held = true;
    QDeadlineTimer deadline(120000);
    while (device->FindQueuedJob(JT_SET_CONFIG_PARAM, 4, 1) < 0 && !deadline.hasExpired()) QThread::msleep(1);
  });
  ASSERT_TRUE(WaitFor([&] { return held.load(); }));
  ASSERT_EQ(device->SetConfigParamAsync(DCP_SPEED, 4000), 0);
  I64 result = 0;
  const I32 called = Script_CallFunction(QStringLiteral("SetIt"), 1, {}, &result);
  holder.join();
  EXPECT_EQ(called, SCRIPT_CALL_OK);
  EXPECT_NE(device->GetCoreId(), 0u);
  EXPECT_TRUE(CorePlugin_IsInitialized());
  Script_Load(QString());
}
