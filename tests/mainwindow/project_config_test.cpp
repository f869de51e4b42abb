// The Project commands that configure a session, as a project's OnProjectLoad and the console run them on
// the simulated board: what reaches the probe (its record of configuration parameters, in queue order),
// the system variables they set, the project file, the KVX search ranges and the two log files.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>

#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core_plugin_host.h"
#include "foundation/app.h"
#include "foundation/cmd_line_params.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/quorix.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "target/device_event.h"
#include "ui/windows/console/semi_host.h"
#include "ui/windows/console/semihost_settings.h"
#include "ui/windows/console/semihost_settings_dialog.h"
#include "ui/windows/console/terminal_window.h"

// Readable texts in the failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

const QString kTargetFixtures = QStringLiteral(CORVANE_MAINWINDOW_EXPECTED "/../target");
const QString kFirmware = QStringLiteral(CORVANE_FIXTURE_DIR);

I64 Var(I32 id) { return App_GetSysVarValue(id, -7); }

QString Joined(const QStringList& lines) { return lines.join(QLatin1Char('\n')); }

// Nothing queued or running on the probe thread and nothing undelivered.
bool Idle() {
  return WaitFor([] {
    CDevice* device = CDevice::GetInstance();
    return device->FindQueuedJob(JT_ANY, 4, 0) < 0 && !device->GetCurrentJob(nullptr, nullptr) &&
           TargetToGUI_PendingCount() == 0;
  });
}

// The probe's record of configuration parameters since the last clear, "id=value" a line, limited to the
// parameters the Project commands set (the semihosting trap address and the device index come too).
QStringList ConfigRecord() {
  EXPECT_TRUE(Idle());
  std::vector<char> buffer(static_cast<size_t>(QUORIX_SimGetConfigRecord(nullptr, 0)) + 1);
  QUORIX_SimGetConfigRecord(buffer.data(), static_cast<int>(buffer.size()));
  static const QList<int> kIds = {2, 3, 4, 5, 6, 10, 11, 12, 18, 19, 20, 21, 23};
  QStringList lines;
  for (const QString& line : QString::fromUtf8(buffer.data()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    if (kIds.contains(line.section(QLatin1Char('='), 0, 0).toInt())) lines << line;
  return lines;
}

QString CommandRecord() {
  EXPECT_TRUE(Idle());
  std::vector<char> buffer(static_cast<size_t>(QUORIXARM_SimGetCommandRecord(nullptr, 0)) + 1);
  QUORIXARM_SimGetCommandRecord(buffer.data(), static_cast<int>(buffer.size()));
  return QString::fromUtf8(buffer.data());
}

// The error a command leaves, run with text arguments as a project script hands them over, without the
// console's after-step that would clear it.
QString ErrorOf(const char* name, const QStringList& args) {
  return CommandErrorOf(QLatin1String(name), args);
}

// Every line of the probe thread's log, in order.
class ProbeLog : public CDeviceEventListener {
 public:
  void OnDeviceLogMsg(const char* text, MSG_FLAGS) override { lines << QString::fromUtf8(text); }
  QStringList lines;
};

class ProjectConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    main = MainWindow();
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override {
    if (CDevice::GetInstance()->IsConnected()) Stop();
    ConsoleLines(QStringLiteral("Project.SetConsoleLogFile(\"\")"));
    ConsoleLines(QStringLiteral("Project.SetTerminalLogFile(\"\")"));
    CSemiHost::GetInstance()->Enable();
    CProject::Instance()->Close();
    main->OpenProgramFile(QString());
  }

  // The committed project copied beside its probe script, its program named by absolute path.
  QString CopyConfigProject() {
    QFile in(kTargetFixtures + QStringLiteral("/config_commands.cvproj"));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(in.readAll());
    text.replace(QStringLiteral("$(FirmwareDir)"), kFirmware);
    const QString path = dir.filePath(QStringLiteral("config_commands.cvproj"));
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
    out.close();
    QFile::copy(kTargetFixtures + QStringLiteral("/probe_script.txt"),
                dir.filePath(QStringLiteral("probe_script.txt")));
    return path;
  }

  // A project as the project-file writer lays it out: both settings sections, the device, the program.
  QString DemoProject(const QString& name) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    QTextStream(&f) << "// Demo board\r\n"
                    << "void OnProjectLoad (void) {\r\n  //\r\n  // Dialog-generated settings\r\n  //\r\n"
                    << "  Project.SetDevice (\"CVSIM-M4F\");\r\n  //\r\n  // User settings\r\n  //\r\n"
                    << "  File.Open (\"" << kFirmware << "/bin/demo_cm4.elf\");\r\n}\r\n"
                    << "\r\nvoid AfterProjectLoad (void) {\r\n}\r\n";
    return path;
  }

  // File.Open of a project until its program is announced; no dialog may come up.
  void Open(const QString& path) {
    ModalAnswerer unexpected;
    bool announced = false;
    auto c = QObject::connect(main, &CMainWindow::ProgramFileOpened,
                              [&](const QString& p) { announced = announced || !p.isEmpty(); });
    const I64 result = CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")), path);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(WaitFor([&] { return announced; }, 120000));
    QObject::disconnect(c);
    QList<I32> ids;
    QStringList args, findings;
    CProject::Instance()->CollectLoadFindings(&ids, &args);
    for (int i = 0; i < ids.size(); ++i) findings << CProject::FindingText(ids[i], args.value(i));
    EXPECT_TRUE(unexpected.Seen().isEmpty()) << Joined(findings).toStdString();
    ASSERT_TRUE(CorePlugin_IsInitialized());
  }

  void Start() {
    ConsoleLines(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
    ConsoleLines(QStringLiteral("Debug.SetResetMode(RM_RESET_HALT)"));
    ConsoleLines(QStringLiteral("Debug.Start()"));
    CDevice* device = CDevice::GetInstance();
    ASSERT_TRUE(WaitFor(
        [&] {
          return device->IsConnected() && Var(VAR_INITIAL_PROGRAM_OP_COMPLETE) == 1 &&
                 device->FindQueuedJob(JT_ANY, 4, 0) < 0 && TargetToGUI_PendingCount() == 0;
        },
        120000));
  }

  void Stop() {
    ConsoleLines(QStringLiteral("Debug.Stop()"));
    ASSERT_TRUE(WaitFor([] { return !CDevice::GetInstance()->IsConnected(); }, 120000));
    Idle();
  }

  // The lines a console command prints, the probe's parameter record cleared before it.
  QStringList Run(const QString& line) {
    Idle();
    QUORIX_SimClearConfigRecord();
    return ConsoleLines(line);
  }

  CMainWindow* main = nullptr;
  QTemporaryDir dir;
};

struct CASE {
  QString Line;
  QString Error;         // a text the console prints; empty: no error at all
  QStringList Received;  // the parameters the probe received, in order
};

void RunCases(ProjectConfig* test, const QList<CASE>& cases,
              const std::function<QStringList(const QString&)>& run) {
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.Line.left(80).toStdString());
    const QString printed = Joined(run(c.Line));
    if (c.Error.isEmpty())
      EXPECT_FALSE(printed.contains(QStringLiteral("rror")) || printed.contains(QStringLiteral("Invalid")))
          << printed.left(300).toStdString();
    else
      EXPECT_TRUE(printed.contains(c.Error)) << printed.left(300).toStdString();
    EXPECT_EQ(ConfigRecord(), c.Received);
  }
  (void)test;
}

}  // namespace

// Every command of the family in one OnProjectLoad: the project opens without a finding, an error or a
// dialog, and the probe receives the parameters in script order.
TEST_F(ProjectConfig, AProjectRunningEveryCommandConfiguresTheProbeInScriptOrder) {
  const QString path = CopyConfigProject();
  const QString folder = QDir::cleanPath(dir.path());
  QUORIX_SimClearConfigRecord();
  ProbeLog probeLog;
  QStringList printed;
  auto c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                            [&](const QString& text, int) { printed << text; });
  Open(path);
  QObject::disconnect(c);
  EXPECT_FALSE(Joined(printed).contains(QStringLiteral("rror"))) << Joined(printed).toStdString();
  EXPECT_FALSE(Joined(probeLog.lines).contains(QStringLiteral("rror")))
      << Joined(probeLog.lines).toStdString();
  EXPECT_TRUE(CProject::Instance()->GetPendingFindingIds().isEmpty());

  // The interface speed first: the open resets the project's variables before OnProjectLoad runs. The host
  // name (18) comes in the console cases: a project holds one Project.SetHostIF line.
  const QStringList expected = {
      QStringLiteral("6=0"),
      QStringLiteral("19=CVSIM-M4F"),
      QStringLiteral("23=0x0=Loader_A;0x1000=Loader_B"),
      QStringLiteral("20=") + folder + QStringLiteral("/probe_script.txt"),
      QStringLiteral("21=") + folder + QStringLiteral("/logs/probe.log"),
      QStringLiteral("4=1"),
      QStringLiteral("2=123456"),
      QStringLiteral("3=1"),
      QStringLiteral("5=1"),
      QStringLiteral("6=4000000"),
      QStringLiteral("10=2"),
      QStringLiteral("11=5"),
      QStringLiteral("12=1"),
  };
  EXPECT_EQ(ConfigRecord(), expected);
  // The folder of the probe log was made for it.
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/logs")));

  EXPECT_EQ(Var(VAR_BREAKPOINT_TYPE), BP_TYPE_SOFT);
  EXPECT_EQ(Var(VAR_KVX_ENABLED), 0);
  EXPECT_EQ(Var(VAR_SWO_SPEED), 6000000);
  EXPECT_EQ(Var(VAR_SWO_CPU_SPEED), 168000000);
  EXPECT_EQ(Var(VAR_TRACE_SOURCE), 1);
  EXPECT_EQ(Var(VAR_TRACE_PORT_WIDTH), 2);
  EXPECT_EQ((QList<I64>{Var(VAR_TRACE_PORT_DELAY_0), Var(VAR_TRACE_PORT_DELAY_1), Var(VAR_TRACE_PORT_DELAY_2),
                        Var(VAR_TRACE_PORT_DELAY_3)}),
            (QList<I64>{100, 100, 0, 50}));
  EXPECT_EQ(SysVar_GetText(SysVar_GetInfo(VAR_TRACE_FILE_PATH)), folder + QStringLiteral("/trace.bin"));
  EXPECT_EQ(Var(VAR_TRACE_FILE_MAX_SIZE), 4000000000LL);
  EXPECT_EQ(Var(VAR_TRACE_FILE_KEEP_START), 1);
  EXPECT_EQ(Var(PREF_SESSION_SAVE_FLAGS), 8);
  EXPECT_EQ(Var(VAR_DASM_FLAGS), 10);
  const QUORIX_SETTINGS* settings = CDevice::GetInstance()->GetQuorixSettings();
  ASSERT_EQ(settings->NumKVXSearchRanges, 1);
  EXPECT_EQ(settings->KVXSearchRanges[0].start, 0x20000000u);
  EXPECT_EQ(settings->KVXSearchRanges[0].size, 0x1000u);
}

// The interface speed: a plain number counts in kHz, texts carry their unit, and the result is whole kHz.
TEST_F(ProjectConfig, InterfaceSpeedsAreReadAndRoundedToWholeKilohertz) {
  Open(DemoProject(QStringLiteral("speed.cvproj")));
  const QString huge(10000, QLatin1Char('9'));
  const QList<CASE> cases = {
      {QStringLiteral("Project.SetTIFSpeed(\"4000\")"), QString(), {QStringLiteral("6=4000000")}},
      {QStringLiteral("Project.SetTIFSpeed(\"4 MHz\")"), QString(), {QStringLiteral("6=4000000")}},
      {QStringLiteral("Project.SetTIFSpeed(\"Adaptive\")"), QString(), {QStringLiteral("6=65535")}},
      {QStringLiteral("Project.SetTIFSpeed(\"Automatic\")"), QString(), {QStringLiteral("6=0")}},
      {QStringLiteral("Project.SetTIFSpeed(\"1\")"), QString(), {QStringLiteral("6=1000")}},
      {QStringLiteral("Project.SetTIFSpeed(\"0x3E8\")"), QString(), {QStringLiteral("6=1000000")}},
      {QStringLiteral("Project.SetTIFSpeed(\"1500 Hz\")"), QString(), {QStringLiteral("6=1000")}},
      {QStringLiteral("Project.SetTIFSpeed(\"1501 Hz\")"), QString(), {QStringLiteral("6=2000")}},
      {QStringLiteral("Project.SetTIFSpeed(\"200 Hz\")"), QString(), {QStringLiteral("6=1000")}},
      {QStringLiteral("Project.SetTIFSpeed(\"2147483\")"), QString(), {QStringLiteral("6=2147483000")}},
      // Refused: the Hz would not fit the probe record's signed 32 bits, negatives, words and endless digits.
      {QStringLiteral("Project.SetTIFSpeed(\"2147484\")"), QStringLiteral("Invalid number."), {}},
      {QStringLiteral("Project.SetTIFSpeed(\"4294967\")"), QStringLiteral("Invalid number."), {}},
      {QStringLiteral("Project.SetTIFSpeed(\"-5\")"), QStringLiteral("Invalid number."), {}},
      {QStringLiteral("Project.SetTIFSpeed(\"-5 MHz\")"), QStringLiteral("Invalid number."), {}},
      {QStringLiteral("Project.SetTIFSpeed(\"fast\")"), QStringLiteral("Invalid number."), {}},
      {QStringLiteral("Project.SetTIFSpeed(\"%1\")").arg(huge), QStringLiteral("Invalid number."), {}},
  };
  RunCases(this, cases, [this](const QString& line) { return Run(line); });

  // While connected the running probe changes speed; the device stays fixed.
  Start();
  EXPECT_FALSE(Joined(Run(QStringLiteral("Project.SetTIFSpeed(\"2000\")"))).contains(QStringLiteral("rror")));
  ASSERT_TRUE(Idle());
  {
    QMutexLocker lock(CDevice::GetInstance()->GetApiLock());
    EXPECT_EQ(QUORIXARM_GetSpeed(), 2000);
  }
  EXPECT_EQ(CDevice::GetInstance()->GetCurrentSpeed(), 2000000);
  EXPECT_TRUE(Joined(Run(QStringLiteral("Project.SetDevice(\"CVSIM-RV32\")")))
                  .contains(QStringLiteral("Command disabled")));
  EXPECT_TRUE(ConfigRecord().isEmpty());
}

// The target and probe commands' other cases, each as the console runs it.
TEST_F(ProjectConfig, TargetAndProbeCommandsCheckTheirArguments) {
  Open(DemoProject(QStringLiteral("probe.cvproj")));
  const QString script = dir.filePath(QStringLiteral("probe_script.txt"));
  QFile::copy(kTargetFixtures + QStringLiteral("/probe_script.txt"), script);
  const QString longText(10000, QLatin1Char('a'));
  const QString missingFolder = dir.filePath(QStringLiteral("made/for/it"));
  const QList<CASE> cases = {
      {QStringLiteral("Project.SetHostIF(\"USB\", \"123456\")"),
       QString(),
       {QStringLiteral("4=1"), QStringLiteral("2=123456"), QStringLiteral("3=1")}},
      {QStringLiteral("Project.SetHostIF(\"USB\", \"my probe\")"),
       QStringLiteral("Invalid parameter: \"my probe\""),
       {QStringLiteral("4=1"), QStringLiteral("2=0"), QStringLiteral("3=0")}},
      {QStringLiteral("Project.SetHostIF(\"USB\")"),
       QString(),
       {QStringLiteral("4=1"), QStringLiteral("2=0"), QStringLiteral("3=0")}},
      {QStringLiteral("Project.SetHostIF(\"2\", \"10.0.0.7\")"),
       QString(),
       {QStringLiteral("4=2"), QStringLiteral("18=10.0.0.7")}},
      {QStringLiteral("Project.SetHostIF(\"IP\")"),
       QString(),
       {QStringLiteral("4=2"), QStringLiteral("18=")}},
      {QStringLiteral("Project.SetHostIF(\"Serial\", \"1\")"),
       QStringLiteral("Unknown host interface: Serial"),
       {}},
      {QStringLiteral("Project.SetHostIF(\"-3\")"), QStringLiteral("Unknown host interface."), {}},
      {QStringLiteral("Project.SetHostIF(\"IP\", \"%1\")").arg(longText),
       QStringLiteral("Invalid parameter"),
       {}},
      {QStringLiteral("Project.SetTargetIF(\"cJTAG\")"), QString(), {QStringLiteral("5=7")}},
      {QStringLiteral("Project.SetTargetIF(\"swd\")"), QString(), {QStringLiteral("5=1")}},
      {QStringLiteral("Project.SetTargetIF(\"Wireless\")"), QStringLiteral("Unknown target interface."), {}},
      {QStringLiteral("Project.SetFlashLoader(\"0x0=Loader_A;0x1000=Loader_B\")"),
       QString(),
       {QStringLiteral("23=0x0=Loader_A;0x1000=Loader_B")}},
      {QStringLiteral("Project.SetFlashLoader(\"0x0\")"),
       QStringLiteral("Invalid flash loader configuration: Missing or excessive \"=\"."),
       {}},
      {QStringLiteral("Project.SetFlashLoader(\"zz=Loader\")"),
       QStringLiteral("Invalid flash loader configuration: Invalid address."),
       {}},
      {QStringLiteral("Project.SetFlashLoader(\"0x0=A;0x1000\")"),
       QStringLiteral("Invalid flash loader configuration: Missing or excessive \"=\"."),
       {}},
      {QStringLiteral("Project.SetFlashLoader(\"\")"),
       QStringLiteral("Invalid flash loader configuration."),
       {}},
      {QStringLiteral("Project.SetFlashLoader(\"0x0=%1\")").arg(longText),
       QStringLiteral("Invalid flash loader configuration."),
       {}},
      {QStringLiteral("Project.SetJTAGConfig(2, 0)"),
       QString(),
       {QStringLiteral("10=2"), QStringLiteral("11=0"), QStringLiteral("12=0")}},
      {QStringLiteral("Project.SetJTAGConfig(0, 5)"),
       QString(),
       {QStringLiteral("10=0"), QStringLiteral("11=5"), QStringLiteral("12=1")}},
      {QStringLiteral("Project.SetJTAGConfig(3, -1)"),
       QStringLiteral("Invalid parameter: -1"),
       {QStringLiteral("10=3"), QStringLiteral("12=1")}},
      {QStringLiteral("Project.SetDevice(\"%1\")").arg(longText), QStringLiteral("Invalid parameter."), {}},
      {QStringLiteral("Project.SetDevice(\"CVSIM-M4F\")"), QString(), {QStringLiteral("19=CVSIM-M4F")}},
      {QStringLiteral("Project.SetQuorixScript()"), QStringLiteral("File not found. "), {}},
      {QStringLiteral("Project.SetQuorixScript(\"%1\")").arg(dir.filePath(QStringLiteral("none.txt"))),
       QStringLiteral("File not found. ") + dir.filePath(QStringLiteral("none.txt")),
       {}},
      {QStringLiteral("Project.SetQuorixScript(\"%1\")").arg(script),
       QString(),
       {QStringLiteral("20=") + script}},
      {QStringLiteral("Project.SetQuorixLogFile(\"%1/probe.log\")").arg(missingFolder),
       QString(),
       {QStringLiteral("21=") + missingFolder + QStringLiteral("/probe.log")}},
  };
  RunCases(this, cases, [this](const QString& line) { return Run(line); });
  EXPECT_TRUE(QFileInfo::exists(missingFolder));

  // Breakpoint types by constant, display text and number; anything else leaves the type as it was. The
  // console takes constants and numbers for the int argument, a project script hands texts over as well.
  const struct {
    QStringList Args;
    bool Valid;
    I64 Type;
  } types[] = {
      {{QStringLiteral("BP_TYPE_SOFT")}, true, 2}, {{QStringLiteral("Hardware")}, true, 1},
      {{QStringLiteral("Software")}, true, 2},     {{QStringLiteral("4")}, true, 4},
      {{QStringLiteral("99")}, false, 4},          {{QStringLiteral("BP_TYPE_WOODEN")}, false, 4},
      {{QStringLiteral("-2")}, false, 4},
  };
  for (const auto& t : types) {
    SCOPED_TRACE(t.Args.join(u' ').toStdString());
    EXPECT_EQ(ErrorOf("Project.SetBPType", t.Args),
              t.Valid ? QString() : QStringLiteral("Invalid parameter."));
    EXPECT_EQ(Var(VAR_BREAKPOINT_TYPE), t.Type);
  }
  EXPECT_FALSE(Joined(ConsoleLines(QStringLiteral("Project.SetBPType(BP_TYPE_HARD)")))
                   .contains(QStringLiteral("rror")));
  EXPECT_EQ(Var(VAR_BREAKPOINT_TYPE), 1);
  EXPECT_TRUE(Joined(ConsoleLines(QStringLiteral("Project.SetBPType(99)")))
                  .contains(QStringLiteral("Invalid parameter.")));
  EXPECT_EQ(Var(VAR_BREAKPOINT_TYPE), 1);
}

// An invalid probe log path is reported and changes nothing: no parameter, no folder made.
TEST_F(ProjectConfig, AnInvalidProbeLogPathChangesNothing) {
  Open(DemoProject(QStringLiteral("log.cvproj")));
  const QList<CASE> cases = {
      {QStringLiteral("Project.SetQuorixLogFile()"), QStringLiteral("Invalid filename. "), {}},
      {QStringLiteral("Project.SetQuorixLogFile(\"%1/%2/x.log\")")
           .arg(dir.path(), QString(5000, QLatin1Char('d'))),
       QStringLiteral("Invalid filename."),
       {}},
  };
  RunCases(this, cases, [this](const QString& line) { return Run(line); });
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
  // A NUL byte inside the path would name another file than the one given.
  QUORIX_SimClearConfigRecord();
  EXPECT_TRUE(ErrorOf("Project.SetQuorixLogFile",
                      {dir.filePath(QStringLiteral("a")) + QChar(0) + QStringLiteral("b.log")})
                  .startsWith(QStringLiteral("Invalid filename.")));
  EXPECT_TRUE(ConfigRecord().isEmpty());
}

// KVX on writes its settings line into the project file, the default takes it out again; the rest of
// the file stays byte for byte.
TEST_F(ProjectConfig, SetKVXRecordsItsValueInTheProjectFile) {
  const QString path = DemoProject(QStringLiteral("kvx.cvproj"));
  const QString original = dir.filePath(QStringLiteral("kvx.original"));
  ASSERT_TRUE(QFile::copy(path, original));
  Open(path);
  const auto check = [&](const QStringList& user) {
    const QString expected = dir.filePath(QStringLiteral("expected.json"));
    QFile f(expected);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QStringList quoted;
    for (QString line : user)
      quoted << QLatin1Char('"') + line.replace(QLatin1Char('"'), QStringLiteral("\\\"")) + QLatin1Char('"');
    QTextStream(&f) << "{\"dialog\": [\"Project.SetDevice (\\\"CVSIM-M4F\\\");\"], \"user\": ["
                    << quoted.join(QStringLiteral(", ")) << "]}";
    f.close();
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {kFirmware + QStringLiteral("/../project/project_file_check.py"), path, original, expected});
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardOutput().toStdString();
  };

  EXPECT_EQ(ErrorOf("Project.SetKVX", {QStringLiteral("On")}), QString());
  EXPECT_EQ(Var(VAR_KVX_ENABLED), 1);
  EXPECT_TRUE(SysVar_WasChanged(SysVar_GetInfo(VAR_KVX_ENABLED)));
  EXPECT_TRUE(CTerminalWindow::GetInstance()->IsCapturingKVX());
  check({QStringLiteral("Edit.SysVar (VAR_KVX_ENABLED, 1);"),
         QStringLiteral("File.Open (\"%1/bin/demo_cm4.elf\");").arg(kFirmware)});

  EXPECT_EQ(ErrorOf("Project.SetKVX", {QStringLiteral("maybe")}), QStringLiteral("Invalid parameter."));
  EXPECT_EQ(Var(VAR_KVX_ENABLED), 1);

  EXPECT_EQ(ErrorOf("Project.SetKVX", {QStringLiteral("off")}), QString());
  EXPECT_EQ(Var(VAR_KVX_ENABLED), 0);
  EXPECT_FALSE(CTerminalWindow::GetInstance()->IsCapturingKVX());
  check({QStringLiteral("File.Open (\"%1/bin/demo_cm4.elf\");").arg(kFirmware)});
}

// Fifty search ranges fit; the fifty-first is only logged, and the next KVX start sends all fifty at once.
TEST_F(ProjectConfig, KVXSearchRangesKeepFiftyAndSendThemAtTheNextStart) {
  Open(DemoProject(QStringLiteral("ranges.cvproj")));
  const bool debug = CmdLineParams.Debug;
  CmdLineParams.Debug = true;
  ProbeLog log;
  QStringList expected;
  for (int i = 0; i < 51; ++i) {
    const QString line = QStringLiteral("Project.AddKVXSearchRange(0x%1, 0x%2)")
                             .arg(0x20000000 + i * 0x100, 0, 16)
                             .arg(0x40 + i, 0, 16);
    EXPECT_FALSE(Joined(ConsoleLines(line)).contains(QStringLiteral("Invalid"))) << line.toStdString();
    if (i < 50)
      expected << QStringLiteral("0x%1 0x%2")
                      .arg(0x20000000 + i * 0x100, 0, 16)
                      .arg(0x40 + i, 0, 16)
                      .toUpper()
                      .replace(QStringLiteral("0X"), QStringLiteral("0x"));
    if (i == 49) {
      EXPECT_TRUE(log.lines.isEmpty()) << Joined(log.lines).toStdString();
    }
  }
  ASSERT_TRUE(Idle());
  CmdLineParams.Debug = debug;
  EXPECT_EQ(log.lines, QStringList{QStringLiteral("Could not add KVX search range. Buffer full.")});
  EXPECT_EQ(CDevice::GetInstance()->GetQuorixSettings()->NumKVXSearchRanges, 50);

  // Bad ranges change nothing (texts as a project script hands them over).
  const struct {
    QStringList Args;
    QString Error;
  } bad[] = {
      {{QStringLiteral("0x20000000"), QStringLiteral("x")}, QStringLiteral("Invalid parameter: x")},
      {{QStringLiteral("-1"), QStringLiteral("0x10")}, QStringLiteral("Invalid parameter: -1")},
      {{QStringLiteral("0x20000000"), QStringLiteral("0x100000000")},
       QStringLiteral("Invalid parameter: 0x100000000")},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.Args.join(u' ').toStdString());
    EXPECT_EQ(ErrorOf("Project.AddKVXSearchRange", b.Args), b.Error);
  }
  EXPECT_EQ(CDevice::GetInstance()->GetQuorixSettings()->NumKVXSearchRanges, 50);

  Start();
  // The terminal starts KVX once the program reached its start-up completion point.
  ConsoleLines(QStringLiteral("Debug.Continue()"));
  ASSERT_TRUE(WaitFor([] { return Var(VAR_STARTUP_COMPLETE) == 1; }, 120000));
  QUORIXARM_SimClearCommandRecord();
  ConsoleLines(QStringLiteral("Project.SetKVX(1)"));
  ASSERT_TRUE(WaitFor([] { return CommandRecord().contains(QStringLiteral("SetKVXSearchRanges")); }, 120000));
  QStringList sent;
  for (const QString& line : CommandRecord().split(QLatin1Char('\n')))
    if (line.startsWith(QStringLiteral("SetKVXSearchRanges"))) sent << line;
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0], QStringLiteral("SetKVXSearchRanges ") + expected.join(QStringLiteral(", ")));
  ConsoleLines(QStringLiteral("Project.SetKVX(0)"));
}

// The terminal, trace and session commands' cases, each with its arguments as texts, as a project script
// hands them over.
TEST_F(ProjectConfig, TraceAndSessionCommandsStoreWhatTheyRead) {
  Open(DemoProject(QStringLiteral("trace.cvproj")));
  // SWO frequencies: an unreadable text leaves its variable alone without an error.
  EXPECT_EQ(ErrorOf("Project.ConfigSWO", {QStringLiteral("4 MHz"), QStringLiteral("64 MHz")}), QString());
  EXPECT_FALSE(Joined(ConsoleLines(QStringLiteral("Project.ConfigSWO(\"6 MHz\", \"xyz\")")))
                   .contains(QStringLiteral("rror")));
  EXPECT_EQ(Var(VAR_SWO_SPEED), 6000000);
  EXPECT_EQ(Var(VAR_SWO_CPU_SPEED), 64000000);

  // SetSWO switches the source only where SWO is concerned, through Edit.SysVar.
  const struct {
    const char* Source;  // the source before
    const char* OnOff;
    I64 After;
  } swo[] = {{"Trace Pins", "off", 1}, {"Trace Buffer", "off", 2}, {"SWO", "off", 0}, {"None", "off", 0},
             {"None", "on", 3},        {"Trace Pins", "on", 3},    {"SWO", "on", 3},  {"SWO", "garbage", 0}};
  for (const auto& s : swo) {
    SCOPED_TRACE(std::string(s.Source) + " " + s.OnOff);
    EXPECT_EQ(ErrorOf("Project.SetTraceSource", {QLatin1String(s.Source)}), QString());
    EXPECT_EQ(ErrorOf("Project.SetSWO",
                      {QLatin1String(s.OnOff), QStringLiteral("2 MHz"), QStringLiteral("48 MHz")}),
              QString());
    EXPECT_EQ(Var(VAR_TRACE_SOURCE), s.After);
    EXPECT_EQ(Var(VAR_SWO_SPEED), 2000000);
    EXPECT_EQ(CTerminalWindow::GetInstance()->IsCapturingSWO(), s.After == 3);
  }

  const struct {
    const char* Command;
    QStringList Args;
    QString Error;  // empty: none
    QList<QPair<I32, I64>> Values;
  } rows[] = {
      {"Project.SetTraceTiming",
       {"100", "149", "0", "51"},
       QString(),
       {{VAR_TRACE_PORT_DELAY_0, 100},
        {VAR_TRACE_PORT_DELAY_1, 100},
        {VAR_TRACE_PORT_DELAY_2, 0},
        {VAR_TRACE_PORT_DELAY_3, 50}}},
      {"Project.SetTraceTiming",
       {"-149", "50", "99", "1000"},
       QString(),
       {{VAR_TRACE_PORT_DELAY_0, -100},
        {VAR_TRACE_PORT_DELAY_1, 50},
        {VAR_TRACE_PORT_DELAY_2, 50},
        {VAR_TRACE_PORT_DELAY_3, 1000}}},
      {"Project.SetTraceTiming",
       {"1", "2", "3", "x"},
       QStringLiteral("Invalid parameter: x"),
       {{VAR_TRACE_PORT_DELAY_0, -100}, {VAR_TRACE_PORT_DELAY_3, 1000}}},
      {"Project.SetTraceFile",
       {"", "4000000000", "yes"},
       QString(),
       {{VAR_TRACE_FILE_MAX_SIZE, 4000000000LL}, {VAR_TRACE_FILE_KEEP_START, 1}}},
      {"Project.SetTraceFile",
       {"$(ProjectDir)/t.bin", "100", "no"},
       QString(),
       {{VAR_TRACE_FILE_MAX_SIZE, 100}, {VAR_TRACE_FILE_KEEP_START, 0}}},
      {"Project.SetTraceFile",
       {"", "-1", "yes"},
       QStringLiteral("Invalid parameter: -1"),
       {{VAR_TRACE_FILE_MAX_SIZE, 100}, {VAR_TRACE_FILE_KEEP_START, 0}}},
      {"Project.SetTraceFile",
       {"", "5", "perhaps"},
       QStringLiteral("Invalid parameter: perhaps"),
       {{VAR_TRACE_FILE_MAX_SIZE, 100}, {VAR_TRACE_FILE_KEEP_START, 0}}},
      {"Project.SetTraceFile",
       {QString(120, u'p'), "1", "yes"},
       QStringLiteral("Invalid filename"),
       {{VAR_TRACE_FILE_MAX_SIZE, 100}}},
      {"Project.DisableSessionSave", {"DISABLE_SAVE_BREAKPOINTS"}, QString(), {{PREF_SESSION_SAVE_FLAGS, 8}}},
      {"Project.DisableSessionSave", {"nonsense"}, QString(), {{PREF_SESSION_SAVE_FLAGS, 0xFFFFFFFFLL}}},
      {"Project.DisableSessionSave", {"0"}, QString(), {{PREF_SESSION_SAVE_FLAGS, 0}}},
      {"Project.SetTracePortWidth", {"1 bit"}, QString(), {{VAR_TRACE_PORT_WIDTH, 1}}},
      {"Project.ConfigDisassembly", {"3"}, QString(), {{VAR_DASM_FLAGS, 3}}},
      // A delegated command's bad value is Edit.SysVar's error; the Project command itself succeeds.
      {"Project.SetTracePortWidth", {"3 bit"}, QString(), {{VAR_TRACE_PORT_WIDTH, 1}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.Command) + " " + row.Args.join(u' ').left(60).toStdString());
    const QString error = ErrorOf(row.Command, row.Args);
    if (row.Error.isEmpty())
      EXPECT_EQ(error, QString());
    else
      EXPECT_TRUE(error.startsWith(row.Error)) << error.toStdString();
    for (const auto& [id, value] : row.Values) EXPECT_EQ(Var(id), value) << id;
  }
  // The path of the valid trace file stays through the refused calls after it.
  EXPECT_EQ(SysVar_GetText(SysVar_GetInfo(VAR_TRACE_FILE_PATH)),
            QDir::cleanPath(dir.path()) + QStringLiteral("/t.bin"));

  // Semihosting: anything but a clear yes or no is an error and switches it off.
  QUORIX_SimClearConfigRecord();
  EXPECT_EQ(ErrorOf("Project.SetSemihosting", {QStringLiteral("maybe")}),
            QStringLiteral("Invalid parameter."));
  EXPECT_FALSE(CDevice::GetInstance()->IsTargetSemihostingActive());
  ASSERT_TRUE(Idle());
  EXPECT_EQ(CDevice::GetInstance()->GetQuorixSettings()->SemihostBPAddr, ~0ull);
  // An unknown key is reported and kept; the known ones take effect at the next enable.
  EXPECT_EQ(ErrorOf("Project.ConfigSemihosting", {QStringLiteral("BPAddress=0x400, Colour=blue")}),
            QString());
  EXPECT_EQ(SemihostSettings_ToText(), QStringLiteral("BPAddress=0x400,Colour=blue"));
  EXPECT_EQ(ErrorOf("Project.SetSemihosting", {QStringLiteral("yes")}), QString());
  ASSERT_TRUE(Idle());
  EXPECT_EQ(CDevice::GetInstance()->GetQuorixSettings()->SemihostBPAddr, 0x400u);
  ErrorOf("Project.ConfigSemihosting", {QString()});
}

// The console and terminal log files receive their lines; an empty path stops each.
TEST_F(ProjectConfig, ConsoleAndTerminalLogFilesReceiveTheirLines) {
  Open(DemoProject(QStringLiteral("logs.cvproj")));
  // Log lines go on to the console as before, and are kept here as well.
  static QStringList logged;
  static LOG_CONSOLE_SINK before = nullptr;
  logged.clear();
  before = Log_GetConsoleSink();
  Log_SetConsoleSink([](const QString& text, I32 messageClass) {
    logged << text;
    if (before) before(text, messageClass);
  });
  const QString consoleLog = dir.filePath(QStringLiteral("console.log"));
  const QString terminalLog = dir.filePath(QStringLiteral("terminal.log"));
  ConsoleLines(QStringLiteral("Project.SetConsoleLogFile(\"%1\")").arg(consoleLog));
  ConsoleLines(QStringLiteral("Project.SetTerminalLogFile(\"%1\")").arg(terminalLog));
  CTerminalWindow::GetInstance()->AddText(QStringLiteral("Hello from the target\n"));
  ConsoleLines(QStringLiteral("Util.Log(\"marker line\")"));
  ConsoleLines(QStringLiteral("Project.SetConsoleLogFile(\"\")"));
  ConsoleLines(QStringLiteral("Project.SetTerminalLogFile(\"\")"));
  CTerminalWindow::GetInstance()->AddText(QStringLiteral("after the log closed\n"));
  ConsoleLines(QStringLiteral("Util.Log(\"after the console log closed\")"));
  EXPECT_TRUE(WaitFor([] { return Joined(logged).contains(QStringLiteral("Logging disabled")); }, 120000))
      << Joined(logged).toStdString();
  Log_SetConsoleSink(before);
  EXPECT_TRUE(Joined(logged).contains(QStringLiteral("Logging terminal content to ") + terminalLog));

  const QString consoleText = QString::fromUtf8(ZFile::ReadData(consoleLog));
  EXPECT_TRUE(consoleText.contains(QStringLiteral("marker line"), Qt::CaseInsensitive))
      << consoleText.toStdString();
  EXPECT_FALSE(consoleText.contains(QStringLiteral("after the console log closed"), Qt::CaseInsensitive));
  EXPECT_EQ(QString::fromUtf8(ZFile::ReadData(terminalLog)), QStringLiteral("Hello from the target\n"));
  EXPECT_EQ(ZFile::GetOutputFile(OUTPUT_FILE_TERMINAL_LOG), nullptr);
  EXPECT_EQ(ZFile::GetOutputFile(OUTPUT_FILE_CONSOLE_LOG), nullptr);

  // A path with a NUL byte would open another file: refused, the log stays closed.
  EXPECT_TRUE(ErrorOf("Project.SetTerminalLogFile", {terminalLog + QChar(0) + QStringLiteral(".x")})
                  .startsWith(QStringLiteral("Invalid filename")));
  EXPECT_EQ(ZFile::GetOutputFile(OUTPUT_FILE_TERMINAL_LOG), nullptr);
}

namespace {

int AnswerYesAndRemember(const QString&, const QString&, const QString&, bool* remember) {
  *remember = true;
  return 1;
}

QString FileText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

// The semihosting settings reach the project file: a remembered answer to the unsafe-request question
// writes the settings line, the settings dialog opened from the Tools menu applies its lists through
// Project.ConfigSemihosting and saves them, and empty settings remove the line.
TEST_F(ProjectConfig, SemihostingSettingsTravelThroughTheProjectFile) {
  const QString path = DemoProject(QStringLiteral("semihost.cvproj"));
  Open(path);
  SemihostSettings_SetAskUnsafeOp(&AnswerYesAndRemember);
  EXPECT_EQ(SemihostSettings_CheckPermission(SYS_OPEN, SEMIHOST_MODE_READ, QStringLiteral("/a"), QString()),
            1);
  SemihostSettings_SetAskUnsafeOp(nullptr);
  EXPECT_EQ(SemihostSettings_ToText(), QStringLiteral("AllowOpenRead=1"));
  EXPECT_TRUE(FileText(path).contains(QStringLiteral("Project.ConfigSemihosting (\"AllowOpenRead=1\");")))
      << FileText(path).toStdString();

  // Tools > Semihosting Settings: "No" for file write, then Save to Project.
  ModalAnswerer answerer([](QWidget* dialog) {
    auto* settings = qobject_cast<CSemihostSettingsDialog*>(dialog);
    if (!settings) return;
    settings->GetComboBoxAllowFileWrite()->setCurrentIndex(2);
    settings->GetButtonSave()->click();
  });
  EXPECT_EQ(ErrorOf("Tools.SemihostingSettings", {}), QString());
  EXPECT_EQ(SemihostSettings_ToText(), QStringLiteral("AllowOpenRead=1,AllowOpenWrite=0"));
  EXPECT_TRUE(FileText(path).contains(
      QStringLiteral("Project.ConfigSemihosting (\"AllowOpenRead=1,AllowOpenWrite=0\");")));
  EXPECT_EQ(FileText(path).count(QStringLiteral("Project.ConfigSemihosting")), 1);

  // An empty settings text removes the line.
  ErrorOf("Project.ConfigSemihosting", {QString()});
  EXPECT_EQ(SemihostSettings_ToText(), QString());
  EXPECT_EQ(SemihostSettings_SaveToProject(), 0);
  EXPECT_FALSE(FileText(path).contains(QStringLiteral("Project.ConfigSemihosting")));
}
