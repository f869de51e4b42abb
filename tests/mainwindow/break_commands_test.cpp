// The Break and Trace commands of the wired program, driven through the console's command line and a
// project script as a user drives them: their refusals, what they post to the probe thread, and the halts
// the breakpoints they set cause on the simulated Cortex-M4. Addresses from gdb-multiarch, nm and objdump
// (break_expected.py).
#include <gtest/gtest.h>

#include <functional>

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstring>

#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elfw.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "mainwindow_test_support.h"
#include "platform/quorix/quorix.h"
#include "project/sys_var.h"
#include "script/script_host.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_session.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/breakpoints_data_model.h"
#include "ui/windows/trace/inst_trace_window.h"

namespace {

// The expected values by key.
U64 Expected(const char* key) {
  QFile f(QStringLiteral(CORVANE_MAINWINDOW_EXPECTED "/break_commands.txt"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  while (!f.atEnd()) {
    const QStringList fields = QString::fromLatin1(f.readLine()).trimmed().split(QLatin1Char(' '));
    if (fields.size() >= 2 && fields[0] == QLatin1String(key)) return fields[1].toULongLong(nullptr, 16);
  }
  ADD_FAILURE() << "no expected value " << key;
  return ~0ull;
}

QList<U64> ExpectedList(const char* key) {
  QFile f(QStringLiteral(CORVANE_MAINWINDOW_EXPECTED "/break_commands.txt"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  QList<U64> out;
  while (!f.atEnd()) {
    const QStringList fields = QString::fromLatin1(f.readLine()).trimmed().split(QLatin1Char(' '));
    if (fields.isEmpty() || fields[0] != QLatin1String(key)) continue;
    for (int i = 1; i < fields.size(); ++i) out.append(fields[i].toULongLong(nullptr, 16));
  }
  return out;
}

QString Hex(U64 v) { return QStringLiteral("0x") + QString::number(v, 16); }

// What one console line printed: its echo and its error line (empty when none).
struct CONSOLE_RUN {
  QStringList Lines;
  QString Error;
};

CONSOLE_RUN RunLine(const QString& line) {
  CONSOLE_RUN run;
  auto c = QObject::connect(CCommandConsole::GetInstance(), &CCommandConsole::LinePrinted,
                            [&](const QString& text, int messageClass) {
                              run.Lines << text;
                              if (messageClass == CONSOLE_CLASS_ERROR) run.Error = text;
                            });
  CCommandConsole::GetInstance()->ExecuteCommand(line);
  QObject::disconnect(c);
  return run;
}

// The breakpoint jobs the probe thread completed, in order.
class JobRecorder : public CDeviceEventListener {
 public:
  struct JOB {
    U32 Type;
    U64 Input1, Input2, Input3;
  };
  void OnDeviceJobProcessed(DEVICE_JOB* job) override {
    if (job && Breakpoints_IsCountedJob(job->type))
      jobs.append({job->type, job->input1, job->input2, job->input3});
    if (job && job->type == JT_WRITE_VECTOR_CATCH) jobs.append({job->type, job->input1, 0, 0});
  }
  QList<JOB> jobs;
};

class HaltRecorder : public CDeviceEventListener {
 public:
  void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override { halts.append({pc, reason}); }
  QList<QPair<U64, int>> halts;
};

class BreakCommands : public ::testing::Test {
 protected:
  void SetUp() override { main = MainWindow(); }

  void TearDown() override {
    if (!main) return;
    CDevice* device = CDevice::GetInstance();
    if (device->IsConnected()) {
      if (!device->IsHaltedFlag()) {
        RunLine(QStringLiteral("Debug.Halt()"));
        WaitFor([&] { return device->IsHaltedFlag() && TargetToGUI_PendingCount() == 0; });
      }
    }
    for (const char* line : {"Break.ClearAll()", "Break.ClearAllOnData()", "Trace.ClearAllPoints()"})
      RunLine(QString::fromLatin1(line));
    EXPECT_TRUE(Settled());
    if (device->IsConnected()) {
      RunLine(QStringLiteral("Debug.Stop()"));
      EXPECT_TRUE(WaitFor([] { return !CDevice::GetInstance()->IsConnected(); }, 120000));
    }
  }

  // Opens a program of tests/firmware/bin on a simulated device through a project of its own.
  void Open(const char* program, const QString& extraScript = QString()) {
    const QString elf = QStringLiteral(CORVANE_FIXTURE_DIR "/bin/") + QLatin1String(program) + ".elf";
    const QString path = WriteSimProject(dir, QStringLiteral("break.cvproj"), elf, QString(), extraScript);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(OpenProjectFile(path, elf));
    ASSERT_TRUE(ELFW_FileLoaded);
    // Another test's breakpoints may still be in the window's store.
    for (const char* line : {"Break.ClearAll()", "Break.ClearAllOnData()", "Trace.ClearAllPoints()"})
      RunLine(QString::fromLatin1(line));
    ASSERT_TRUE(Settled());
  }

  // Starts a session that halts at main.
  void Start() {
    RunLine(QStringLiteral("Debug.SetConnectMode(CM_DOWNLOAD_RESET)"));
    RunLine(QStringLiteral("Debug.SetResetMode(RM_BREAK_AT_SYMBOL)"));
    RunLine(QStringLiteral("Debug.Start()"));
    CDevice* device = CDevice::GetInstance();
    ASSERT_TRUE(WaitFor(
        [&] {
          return device->IsConnected() && device->IsHaltedFlag() &&
                 App_GetSysVarValue(VAR_RUN_TO_SYMBOL_DONE, -1) == 1 &&
                 device->FindQueuedJob(JT_ANY, 4, 0) < 0 && TargetToGUI_PendingCount() == 0;
        },
        120000));
  }

  // The demo program without its periodic semihosting output, whose requests would end the runs early.
  void QuietDemo() {
    QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
    const U32 zero = 0;
    ASSERT_GE(QUORIX_WriteMemEx_64(Expected("demo_cm4.demo_semihost_period_ms"), 4, &zero, 0), 0);
  }

  // Every breakpoint job posted has completed and its news reached the window.
  // The deadline only catches a hang: a full job ring drained on a loaded machine has taken over 20 s.
  bool Settled() {
    return WaitFor([] {
      return OutstandingBreakpointJobs == 0 && TargetToGUI_PendingCount() == 0 &&
             CDevice::GetInstance()->FindQueuedJob(JT_ANY, 4, 0) < 0;
    });
  }

  // Continues and waits for the next halt that ends the run; its PC and reason. The program's semihosting
  // requests halt it only until the service answered.
  QPair<U64, int> ContinueToHalt() {
    HaltRecorder halts;
    RunLine(QStringLiteral("Debug.Continue()"));
    const auto stop = [&] {
      for (const auto& h : halts.halts)
        if (h.second != HR_SEMIHOSTING) return h;
      return QPair<U64, int>(~0ull, -1);
    };
    EXPECT_TRUE(WaitFor([&] { return stop().second >= 0 && TargetToGUI_PendingCount() == 0; }, 120000));
    return stop();
  }

  CBreakpointWindow* Window() { return CBreakpointWindow::GetInstance(); }
  CBreakpointsDataModel* Model() { return Window()->BreakpointsModel; }

  CMainWindow* main = nullptr;
  QTemporaryDir dir;
};

// One refused command line: the error line the console prints and nothing posted.
struct REFUSAL {
  const char* Line;
  const char* Error;
};

void ExpectRefusals(const std::vector<REFUSAL>& table) {
  for (const REFUSAL& r : table) {
    SCOPED_TRACE(r.Line);
    const I32 before = OutstandingBreakpointJobs;
    const CONSOLE_RUN run = RunLine(QString::fromUtf8(r.Line));
    const QString name = QString::fromUtf8(r.Line).section(QLatin1Char('('), 0, 0);
    EXPECT_TRUE(run.Error.startsWith(name)) << run.Error.toStdString();
    EXPECT_TRUE(run.Error.endsWith(QStringLiteral(": ") + QString::fromUtf8(r.Error)))
        << run.Error.toStdString() << " | expected " << r.Error;
    EXPECT_EQ(CmdTable_GetCommandResult(CmdTable_FindCommandId(name)), -1);
    EXPECT_EQ(OutstandingBreakpointJobs, before) << "a refused command posted a job";
  }
}

}  // namespace

// The refusals of the code and data breakpoint commands, each with the window's records it is checked
// against: an enabled breakpoint at main, one on compute.c:41 with its derived address breakpoint, a
// disabled one at the line's neighbour.
TEST_F(BreakCommands, RefusalsPrintTheirErrorAndPostNothing) {
  Open("cm4_o0");
  const U64 mainAddr = Expected("cm4_o0.main");
  const U64 line41 = Expected("cm4_o0.break_compute.c:41");
  for (const char* line : {"Break.Set(main)", "Break.SetOnSrc(\"compute.c:41\")", "Break.Set(0x8c)"})
    EXPECT_EQ(RunLine(QString::fromLatin1(line)).Error.toStdString(), "") << line;
  ASSERT_TRUE(Settled());
  RunLine(QStringLiteral("Break.Disable(0x8c)"));
  ASSERT_TRUE(Settled());
  ASSERT_EQ(Window()->GetAddressBreakpoint(mainAddr).State, BP_STATE_ON);
  ASSERT_EQ(Window()->GetAddressBreakpoint(line41).Derived, 1);
  ASSERT_EQ(Window()->GetAddressBreakpoint(0x8c).State, BP_STATE_DISABLED);

  const QString longAddress = QString(1000, QLatin1Char('7'));
  const std::string longLine = ("Break.Set(" + longAddress + ")").toStdString();
  ExpectRefusals({
      {"Break.Set()", "Wrong parameter count."},
      {"Break.Set(main, 1)", "Wrong parameter count."},
      {"Break.SetEx(main)", "Wrong parameter count."},
      {"Break.Enable()", "Wrong parameter count."},
      {"Break.Disable(main, main)", "Wrong parameter count."},
      {"Break.Set(no_such_symbol)", "Invalid parameter."},
      {"Break.Set(0x)", "Invalid parameter."},
      {longLine.c_str(), "Invalid parameter."},
      {"Break.Clear(no_such_symbol)", "Invalid parameter."},
      {"Break.Enable(no_such_symbol)", "Invalid parameter."},
      {"Break.SetEx(no_such_symbol, BP_TYPE_HARD)", "Invalid parameter: no_such_symbol"},
      {"Break.SetEx(main, 7)", "Invalid parameter: 7"},
      {"Break.SetEx(main, BP_TYPE_NONE)", "Invalid parameter: BP_TYPE_NONE"},
      {"Break.Set(main)", "Breakpoint already set."},
      {"Break.SetEx(main, BP_TYPE_ANY)", "Breakpoint already set."},
      {"Break.Clear(0xf8)", "Derived instruction breakpoints cannot be cleared."},
      {"Break.Clear(0x100)", "Breakpoint not set."},
      {"Break.Enable(main)", "Breakpoint not disabled."},
      {"Break.Enable(0x100)", "Breakpoint not disabled."},
      {"Break.Disable(0x8c)", "Breakpoint not set."},
      {"Break.Disable(0x100)", "Breakpoint not set."},
      {"Break.SetOnSrc()", "Wrong parameter count."},
      {"Break.SetOnSrcEx(\"compute.c:41\")", "Wrong parameter count."},
      {"Break.SetOnSrc(\"no_such_file.c:3\")", "Invalid file number or not an ELF source file path"},
      {"Break.SetOnSrcEx(\"no_such_file.c:3\", BP_TYPE_ANY)",
       "Invalid file number or not an ELF source file path"},
      {"Break.SetOnSrcEx(\"compute.c:41\", 9)", "Invalid parameter: 9"},
      {"Break.SetOnSrc(\"compute.c:41\")", "Breakpoint already set."},
      {"Break.EnableOnSrc(\"compute.c:41\")", "Breakpoint not disabled."},
      {"Break.EnableOnSrc(\"no_such_file.c:3\")", "Breakpoint not disabled."},
      {"Break.DisableOnSrc(\"compute.c:24\")", "Breakpoint not set."},
      {"Break.ClearOnSrc(\"compute.c:24\")", "Breakpoint not set."},
      {"Break.SetOnData()", "Wrong parameter count."},
      {"Break.SetOnData(0x20000000, 0, AT_WRITE_ONLY, AW_WORD, 0, 0, 0, 0, 0)", "Wrong parameter count."},
      {"Break.SetOnData(0x20000000, zz)", "Invalid parameter: zz"},
      {"Break.SetOnData(0x20000000, 0, AT_NOWHERE)", "Invalid parameter: AT_NOWHERE"},
      {"Break.SetOnSymbol(\"no_such_symbol\", AT_WRITE_ONLY)", "Invalid parameter: no_such_symbol"},
      {"Break.SetOnSymbol(\"factorial\", AT_WRITE_ONLY)", "Invalid parameter: factorial"},
      {"Break.DisableOnData(0x20000000, 0)", "No breakpoint matches the given parameters."},
      {"Break.ClearOnSymbol(\"history\")", "No breakpoint matches the given parameters."},
      {"Break.DisableOnSymbol(\"history\")", "No breakpoint matches the given parameters."},
      {"Break.Edit(\"main\", \"x\", 0, 0, \"t\", \"m\")", "Wrong parameter count."},
      {"Break.Edit(\"0x1234\", \"x\", 0, 0, \"t\", \"m\", \"b\")", "Breakpoint not set: 0x1234"},
      {"Break.SetType(\"compute.c:41\", 8)", "Invalid parameter: 8"},
      {"Break.SetType(\"0x100\", BP_TYPE_SOFT)", "Breakpoint not set: 0x100"},
      {"Break.SetCommand(\"0x100\", \"OnHit\")", "Breakpoint not set: 0x100"},
      {"Break.SetCmdOnAddr(main, \"OnHit\")", "Breakpoint not set: main"},
  });

  // The derived breakpoint is still there, set, after its clear was refused.
  ASSERT_TRUE(Settled());
  EXPECT_EQ(Window()->GetAddressBreakpoint(line41).State, BP_STATE_ON);
  EXPECT_EQ(Window()->GetAddressBreakpoint(line41).Derived, 1);
  EXPECT_TRUE(Model()->GetDataBreakpoints().isEmpty());
}

// Break.SetOnSrc reports a location it could not set: a script must not read success.
TEST_F(BreakCommands, SourceLineThatSetsNothingFails) {
  Open("cm4_o0");
  const int id = CmdTable_FindCommandId(QStringLiteral("Break.SetOnSrc"));
  for (const char* text : {"no_such_file.c:3", "compute.c:0", "compute.c:100000"}) {
    SCOPED_TRACE(text);
    const CONSOLE_RUN run = RunLine(QStringLiteral("Break.SetOnSrc(\"%1\")").arg(QLatin1String(text)));
    EXPECT_FALSE(run.Error.isEmpty());
    EXPECT_EQ(CmdTable_GetCommandResult(id), -1);
  }
  EXPECT_EQ(OutstandingBreakpointJobs, 0);
  EXPECT_FALSE(Model()->HasCodeBreakpoints());
}

// Addresses by name and by number, the type each post asks for, and the enable and disable that ask again
// for the implementation recorded with the breakpoint.
TEST_F(BreakCommands, AddressTextsAndTypesReachTheProbe) {
  Open("cm4_o0");
  JobRecorder rec;
  const U64 mainAddr = Expected("cm4_o0.main");
  struct {
    const char* Line;
    U64 Address;
  } const cases[] = {{"Break.Set(main)", mainAddr},
                     {"Break.Set(100)", 0x100},
                     {"Break.Clear(0x100)", 0x100},
                     {"Break.Set(0x100)", 0x100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    rec.jobs.clear();
    EXPECT_EQ(RunLine(QString::fromLatin1(c.Line)).Error.toStdString(), "");
    ASSERT_TRUE(Settled());
    ASSERT_EQ(rec.jobs.size(), 1);
    EXPECT_EQ(rec.jobs[0].Input1, c.Address);
  }
  EXPECT_EQ(Window()->GetAddressBreakpoint(mainAddr).State, BP_STATE_ON);

  // The project's default type goes with Break.Set; Break.SetEx names its own.
  const SYS_VAR_INFO* bpType = SysVar_GetInfo(VAR_BREAKPOINT_TYPE);
  ASSERT_TRUE(bpType);
  SysVar_SetValue(bpType, BP_TYPE_SOFT);
  rec.jobs.clear();
  RunLine(QStringLiteral("Break.Clear(main)"));
  RunLine(QStringLiteral("Break.Set(main)"));
  RunLine(QStringLiteral("Break.SetEx(0x8c, BP_TYPE_HARD)"));
  ASSERT_TRUE(Settled());
  ASSERT_EQ(rec.jobs.size(), 3);
  EXPECT_EQ(rec.jobs[0].Type, JT_CLEAR_BP);
  EXPECT_EQ(rec.jobs[1].Type, JT_SET_BP);
  EXPECT_EQ(rec.jobs[1].Input3, static_cast<U64>(BP_TYPE_SOFT));
  EXPECT_EQ(rec.jobs[2].Input3, static_cast<U64>(BP_TYPE_HARD));

  // Disable and enable keep the implementation asked for at the set, whatever the default is now.
  SysVar_SetValue(bpType, BP_TYPE_ANY);
  rec.jobs.clear();
  EXPECT_EQ(RunLine(QStringLiteral("Break.Disable(0x8c)")).Error.toStdString(), "");
  ASSERT_TRUE(Settled());
  EXPECT_EQ(RunLine(QStringLiteral("Break.Enable(0x8c)")).Error.toStdString(), "");
  ASSERT_TRUE(Settled());
  ASSERT_EQ(rec.jobs.size(), 2);
  EXPECT_EQ(rec.jobs[0].Input2, static_cast<U64>(BP_STATE_DISABLED));
  EXPECT_EQ(rec.jobs[0].Input3, static_cast<U64>(BP_TYPE_HARD));
  EXPECT_EQ(rec.jobs[1].Input2, static_cast<U64>(BP_STATE_ON));
  EXPECT_EQ(rec.jobs[1].Input3, static_cast<U64>(BP_TYPE_HARD));
}

// A job the queue refuses takes its count back and fails the command, so a script's wait does not run out.
TEST_F(BreakCommands, RefusedJobFailsTheCommandAndTakesItsCountBack) {
  Open("cm4_o0");
  {
    QMutexLocker pause(CDevice::GetInstance()->GetApiLock());
    // The ring fills while the probe thread is held.
    for (int queued = 0;
         queued < static_cast<int>(DEVICE_JOB_RING_SIZE) && OutstandingBreakpointJobs == queued; ++queued)
      Window()->PostSetBreakpoint(0x66, BP_STATE_OFF, BP_TYPE_ANY);
    const I32 before = OutstandingBreakpointJobs;
    const CONSOLE_RUN run = RunLine(QStringLiteral("Break.Set(main)"));
    EXPECT_TRUE(run.Error.endsWith(QStringLiteral(": Scheduling job failed."))) << run.Error.toStdString();
    EXPECT_EQ(OutstandingBreakpointJobs, before);
  }
  EXPECT_TRUE(Settled());
}

// Break.Edit: seven arguments, the trigger word read as a truth word or a number, the skip count in C
// notation, the reload-skip flag always cleared, the script callback of Break.SetCommand kept.
TEST_F(BreakCommands, EditReplacesTheHitPropertiesAndKeepsTheCallback) {
  Open("cm4_o0");
  RunLine(QStringLiteral("Break.Set(main)"));
  ASSERT_TRUE(Settled());
  const U64 mainAddr = Expected("cm4_o0.main");
  const QString at = Hex(mainAddr);
  EXPECT_EQ(RunLine(QStringLiteral("Break.SetCmdOnAddr(%1, \"OnMainHit\")").arg(at)).Error.toStdString(), "");
  CBreakpoint reload = Window()->GetAddressBreakpoint(mainAddr);
  reload.ReloadSkip = 1;
  Window()->UpdateBreakpoint(reload);

  struct {
    const char* Trigger;
    U8 Expected;
  } const words[] = {{"yes", 1}, {"1", 1}, {"0x2", 1}, {"ON", 1}, {"no", 0}, {"0", 0}, {"x", 0}};
  for (const auto& w : words) {
    SCOPED_TRACE(w.Trigger);
    const CONSOLE_RUN run =
        RunLine(QStringLiteral("Break.Edit(\"%1\", \"count > 3\", %2, 0x10, \"Idle\", \"hit\", \"stop\")")
                    .arg(at, w.Trigger));
    EXPECT_TRUE(run.Error.isEmpty()) << run.Error.toStdString();
    const CBreakpoint bp = Window()->GetAddressBreakpoint(mainAddr);
    EXPECT_EQ(bp.TriggerOnChange, w.Expected);
    EXPECT_EQ(bp.Condition, QStringLiteral("count > 3"));
    EXPECT_EQ(bp.SkipCount, 16u);
    EXPECT_EQ(bp.ReloadSkip, 0);
    EXPECT_EQ(bp.TaskName, QStringLiteral("Idle"));
    EXPECT_EQ(bp.ConsoleMsg, QStringLiteral("hit"));
    EXPECT_EQ(bp.PopupMsg, QStringLiteral("stop"));
    EXPECT_EQ(bp.ScriptCallback, QStringLiteral("OnMainHit"));
  }
  EXPECT_EQ(OutstandingBreakpointJobs, 0) << "an edit posts no job";
}

// Clearing by address and mask takes every data breakpoint there; an access type narrows it. An edit whose
// new arguments are faulty keeps what was set; one with nothing to clear still sets.
TEST_F(BreakCommands, DataBreakpointClearAndEditByArguments) {
  Open("cm4_o0");
  const auto dataAt = [&](U64 address) {
    QList<I32> types;
    for (const CWatchpoint& wp : Model()->GetDataBreakpoints())
      if (wp.Addr == address) types.append(wp.AccessType);
    std::sort(types.begin(), types.end());
    return types;
  };
  const auto setAll = [&] {
    for (const char* type : {"AT_READ_ONLY", "AT_WRITE_ONLY", "AT_READ_WRITE"})
      EXPECT_EQ(
          RunLine(QStringLiteral("Break.SetOnData(0x20000100, 0, %1, AW_WORD)").arg(QLatin1String(type)))
              .Error.toStdString(),
          "");
    ASSERT_TRUE(Settled());
  };
  setAll();
  ASSERT_EQ(dataAt(0x20000100), (QList<I32>{AT_READ_ONLY, AT_WRITE_ONLY, AT_READ_WRITE}));

  EXPECT_EQ(RunLine(QStringLiteral("Break.ClearOnData(0x20000100, 0, AT_READ_ONLY)")).Error.toStdString(),
            "");
  ASSERT_TRUE(Settled());
  EXPECT_EQ(dataAt(0x20000100), (QList<I32>{AT_WRITE_ONLY, AT_READ_WRITE}));
  EXPECT_EQ(RunLine(QStringLiteral("Break.DisableOnData(0x20000100, 0, AT_WRITE_ONLY)")).Error.toStdString(),
            "");
  ASSERT_TRUE(Settled());
  for (const CWatchpoint& wp : Model()->GetDataBreakpoints())
    EXPECT_EQ(wp.State, wp.AccessType == AT_WRITE_ONLY ? BP_STATE_DISABLED : BP_STATE_ON);
  EXPECT_EQ(RunLine(QStringLiteral("Break.ClearOnData(0x20000100, 0)")).Error.toStdString(), "");
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(dataAt(0x20000100).isEmpty());

  // A faulty argument of an edit loses nothing.
  setAll();
  const int edit = CmdTable_FindCommandId(QStringLiteral("Break.EditOnData"));
  const CONSOLE_RUN bad = RunLine(QStringLiteral("Break.EditOnData(0x20000100, 0, AT_SIDEWAYS, AW_WORD)"));
  EXPECT_TRUE(bad.Error.endsWith(QStringLiteral(": Invalid parameter: AT_SIDEWAYS")))
      << bad.Error.toStdString();
  EXPECT_EQ(CmdTable_GetCommandResult(edit), -1);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(dataAt(0x20000100).size(), 3);

  // A good one replaces them all by the new one.
  EXPECT_EQ(
      RunLine(QStringLiteral("Break.EditOnData(0x20000100, 0, AT_READ_ONLY, AW_BYTE)")).Error.toStdString(),
      "");
  ASSERT_TRUE(Settled());
  EXPECT_EQ(dataAt(0x20000100), (QList<I32>{AT_READ_ONLY}));
  // Nothing to clear on a new address: the new one is set all the same.
  EXPECT_EQ(RunLine(QStringLiteral("Break.EditOnData(0x20000200, 0, AT_READ_WRITE)")).Error.toStdString(),
            "");
  EXPECT_EQ(CmdTable_GetCommandResult(edit), 0);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(dataAt(0x20000200), (QList<I32>{AT_READ_WRITE}));
  // The same on a symbol.
  EXPECT_EQ(RunLine(QStringLiteral("Break.SetOnSymbol(\"history\", AT_WRITE_ONLY)")).Error.toStdString(), "");
  ASSERT_TRUE(Settled());
  EXPECT_EQ(RunLine(QStringLiteral("Break.EditOnSymbol(\"history\", AT_READ_ONLY)")).Error.toStdString(), "");
  ASSERT_TRUE(Settled());
  int onHistory = 0;
  for (const CWatchpoint& wp : Model()->GetDataBreakpoints()) {
    if (wp.GetSymbolName() != QLatin1String("history")) continue;
    ++onHistory;
    EXPECT_EQ(wp.AccessType, AT_READ_ONLY);
  }
  EXPECT_EQ(onHistory, 1);
}

// The all-at-once commands.
TEST_F(BreakCommands, AllAtOnceCommands) {
  Open("cm4_o0");
  JobRecorder rec;
  // Only disabled tracepoints: Break.EnableAll enables them and leaves the code breakpoint and the data
  // breakpoint alone.
  for (const char* line : {"Break.Set(main)", "Break.SetOnData(0x20000100, 0)", "Trace.SetPoint(0, \"0x8c\")",
                           "Trace.SetPoint(1, \"0x96\")"})
    EXPECT_EQ(RunLine(QString::fromLatin1(line)).Error.toStdString(), "") << line;
  ASSERT_TRUE(Settled());
  for (const char* line : {"Trace.DisablePoint(\"0x8c\")", "Trace.DisablePoint(\"0x96\")"})
    EXPECT_EQ(RunLine(QString::fromLatin1(line)).Error.toStdString(), "") << line;
  ASSERT_TRUE(Settled());
  rec.jobs.clear();
  EXPECT_EQ(RunLine(QStringLiteral("Break.EnableAll()")).Error.toStdString(), "");
  ASSERT_TRUE(Settled());
  ASSERT_EQ(rec.jobs.size(), 2);
  for (const auto& job : rec.jobs) EXPECT_EQ(job.Type, JT_SET_TPS);
  for (const TP& tp : Model()->GetTracepoints()) EXPECT_EQ(tp.State, BP_STATE_ON);
  EXPECT_EQ(Window()->GetAddressBreakpoint(Expected("cm4_o0.main")).State, BP_STATE_ON);

  // The vector catch mask as a C number; anything else is refused.
  rec.jobs.clear();
  EXPECT_EQ(RunLine(QStringLiteral("Break.SetVectorCatch(0x1F)")).Error.toStdString(), "");
  ASSERT_TRUE(WaitFor([&] { return !rec.jobs.isEmpty(); }));
  EXPECT_EQ(rec.jobs[0].Type, JT_WRITE_VECTOR_CATCH);
  EXPECT_EQ(rec.jobs[0].Input1, 31u);
  ExpectRefusals({{"Break.SetVectorCatch(on)", "Invalid parameter."},
                  {"Break.SetVectorCatch()", "Invalid parameter."},
                  {"Break.EnableAll(1)", "Wrong parameter count."},
                  {"Trace.ClearAllPoints(1)", "Wrong parameter count."}});

  // After the refused call the next one runs clean.
  const int clearAll = CmdTable_FindCommandId(QStringLiteral("Trace.ClearAllPoints"));
  EXPECT_EQ(RunLine(QStringLiteral("Trace.ClearAllPoints()")).Error.toStdString(), "");
  EXPECT_EQ(CmdTable_GetCommandResult(clearAll), 0);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(Model()->GetTracepoints().isEmpty());

  for (const char* line : {"Break.DisableAll()", "Break.ClearAllOnData()", "Break.ClearAll()"})
    EXPECT_EQ(RunLine(QString::fromLatin1(line)).Error.toStdString(), "") << line;
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(Model()->GetDataBreakpoints().isEmpty());
  EXPECT_FALSE(Model()->HasCodeBreakpoints());
}

// The tracepoint commands and their refusals.
TEST_F(BreakCommands, TracepointCommands) {
  Open("cm4_o0");
  EXPECT_EQ(RunLine(QStringLiteral("Trace.SetPoint(TP_OP_START_TRACE, \"0x800\")")).Error.toStdString(), "");
  // A stop point on a line: the line's first code address (gdb's address for the line).
  EXPECT_EQ(RunLine(QStringLiteral("Trace.SetPoint(Stop, \"compute.c:41\")")).Error.toStdString(), "");
  // Hexadecimal digits only: an address, not the function of that name.
  EXPECT_EQ(RunLine(QStringLiteral("Trace.SetPoint(1, \"add\")")).Error.toStdString(), "");
  ASSERT_TRUE(Settled());
  QMap<U64, TP> byAddress;
  for (const TP& tp : Model()->GetTracepoints()) byAddress.insert(tp.Address, tp);
  ASSERT_EQ(byAddress.keys(), (QList<U64>{Expected("cm4_o0.break_compute.c:41"), 0x800, 0xADD}));
  EXPECT_EQ(byAddress[0x800].Operation, TP_OP_START_TRACE);
  EXPECT_EQ(byAddress[0x800].State, BP_STATE_ON);
  EXPECT_EQ(byAddress[0xf8].Operation, TP_OP_STOP_TRACE);
  EXPECT_EQ(byAddress[0xf8].SrcLine, 41u);

  ExpectRefusals({
      {"Trace.SetPoint(0)", "Wrong parameter count."},
      {"Trace.SetPoint(0, \"0x900\", 1)", "Wrong parameter count."},
      {"Trace.ClearPoint()", "Wrong parameter count."},
      {"Trace.SetPoint(xyz, \"0x900\")", "Invalid parameter: xyz"},
      {"Trace.SetPoint(-1, \"0x900\")", "Invalid parameter: -1"},
      {"Trace.SetPoint(2, \"0x900\")", "Invalid parameter: 2"},
      {"Trace.SetPoint(255, \"0x900\")", "Invalid parameter: 255"},
      {"Trace.SetPoint(0, \"no_such_file.c:zz\")", "Invalid parameter: no_such_file.c:zz"},
      // Past the file's last line with code there is no address to trace at.
      {"Trace.SetPoint(0, \"compute.c:500\")", "Invalid parameter: compute.c:500"},
      {"Trace.SetPoint(0, \"0x800\")", "Tracepoint already set."},
      {"Trace.EnablePoint(\"0x800\")", "Tracepoint already set."},
      {"Trace.DisablePoint(\"0x900\")", "Tracepoint not set."},
      {"Trace.EnablePoint(\"0x900\")", "Tracepoint already set."},
      {"Trace.ClearPoint(\"0x900\")", "Tracepoint not set."},
  });

  EXPECT_EQ(RunLine(QStringLiteral("Trace.DisablePoint(\"0x800\")")).Error.toStdString(), "");
  ASSERT_TRUE(Settled());
  ExpectRefusals({{"Trace.DisablePoint(\"0x800\")", "Tracepoint not set."}});
  EXPECT_EQ(RunLine(QStringLiteral("Trace.EnablePoint(\"0x800\")")).Error.toStdString(), "");
  ASSERT_TRUE(Settled());
  EXPECT_EQ(RunLine(QStringLiteral("Trace.DisablePoint(\"compute.c:41\")")).Error.toStdString(), "");
  ASSERT_TRUE(Settled());
  EXPECT_EQ(RunLine(QStringLiteral("Trace.ClearPoint(\"compute.c:41\")")).Error.toStdString(), "");
  ASSERT_TRUE(Settled());
  QList<U64> left;
  for (const TP& tp : Model()->GetTracepoints()) {
    left.append(tp.Address);
    EXPECT_EQ(tp.State, BP_STATE_ON);
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (QList<U64>{0x800, 0xADD}));
}

// A project script's Break.Set returns once the breakpoint window holds the record.
TEST_F(BreakCommands, ScriptBreakSetReturnsWithTheRecordInPlace) {
  Open("cm4_o0", QStringLiteral("int SetAtMain (void) {\n  return Break.Set (0x60);\n}\n"
                                "int SetOnLine (void) {\n  return Break.SetOnSrc (\"compute.c:41\");\n}\n"));
  ASSERT_EQ(Expected("cm4_o0.main"), 0x60u);
  I64 result = -2;
  QElapsedTimer t;
  t.start();
  ASSERT_EQ(Script_CallFunction(QStringLiteral("SetAtMain"), 1, {}, &result), SCRIPT_CALL_OK);
  const qint64 roundTripMs = t.elapsed();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(OutstandingBreakpointJobs, 0);
  EXPECT_EQ(Window()->GetAddressBreakpoint(0x60).State, BP_STATE_ON);
  // Measured, not asserted: the figure goes into the test's report.
  RecordProperty("BreakSetRoundTripMs", static_cast<int>(roundTripMs));
  std::printf("Break.Set round trip from a project script: %lld ms\n", static_cast<long long>(roundTripMs));

  ASSERT_EQ(Script_CallFunction(QStringLiteral("SetOnLine"), 1, {}, &result), SCRIPT_CALL_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Window()->GetAddressBreakpoint(Expected("cm4_o0.break_compute.c:41")).State, BP_STATE_ON);
}

// On the running target: a breakpoint on a source line halts where gdb breaks for that line.
TEST_F(BreakCommands, SourceLineBreakpointHaltsWhereGdbBreaks) {
  Open("cm4_o0");
  Start();
  EXPECT_EQ(RunLine(QStringLiteral("Break.SetOnSrc(\"src/common/compute.c:41\")")).Error.toStdString(), "");
  ASSERT_TRUE(Settled());
  const QPair<U64, int> halt = ContinueToHalt();
  EXPECT_EQ(halt.second, HR_BREAKPOINT);
  EXPECT_EQ(halt.first, Expected("cm4_o0.break_compute.c:41"));
}

// The window shows how often each breakpoint was hit: after every halt its Extras column counts them.
TEST_F(BreakCommands, TheWindowShowsTheHitCountAfterEachHalt) {
  Open("cm4_o0");
  Start();
  EXPECT_EQ(RunLine(QStringLiteral("Break.SetOnSrc(\"src/common/compute.c:41\")")).Error.toStdString(), "");
  ASSERT_TRUE(Settled());
  const U64 line41 = Expected("cm4_o0.break_compute.c:41");
  // The address breakpoint's row: its Extras text, as the view shows it.
  const auto extras = [&] {
    QStringList texts;
    const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
      for (int r = 0; r < Model()->rowCount(parent); ++r) {
        const QModelIndex row = Model()->index(r, 0, parent);
        texts << Model()->index(r, 3, parent).data().toString();
        walk(row);
      }
    };
    walk(QModelIndex());
    return texts.join(u'|');
  };
  EXPECT_FALSE(extras().contains(QLatin1String("Hits=")));
  for (int hits = 1; hits <= 2; ++hits) {
    SCOPED_TRACE(hits);
    const QPair<U64, int> halt = ContinueToHalt();
    ASSERT_EQ(halt.first, line41);
    EXPECT_TRUE(WaitFor([&] { return extras().contains(QStringLiteral("Hits=%1").arg(hits)); }))
        << extras().toStdString();
  }
}

// On the running demo program: a data breakpoint on a global, by symbol and by address, halts after the
// firmware's store to it.
TEST_F(BreakCommands, DataBreakpointsHaltAfterTheStore) {
  Open("demo_cm4");
  Start();
  QuietDemo();
  const U64 led = Expected("demo_cm4.demo_led");
  const QList<U64> afterStore = ExpectedList("demo_cm4.after_store.demo_led");
  ASSERT_FALSE(afterStore.isEmpty());
  for (const QString& set : {QStringLiteral("Break.SetOnSymbol(\"demo_led\", AT_WRITE_ONLY)"),
                             QStringLiteral("Break.SetOnData(%1, 0, AT_WRITE_ONLY)").arg(Hex(led))}) {
    SCOPED_TRACE(set.toStdString());
    EXPECT_EQ(RunLine(set).Error.toStdString(), "");
    ASSERT_TRUE(Settled());
    const QPair<U64, int> halt = ContinueToHalt();
    EXPECT_TRUE(afterStore.contains(halt.first)) << std::hex << halt.first;
    EXPECT_EQ(RunLine(QStringLiteral("Break.ClearOnData(%1, 0)").arg(Hex(led))).Error.toStdString(), "");
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(Model()->GetDataBreakpoints().isEmpty());
  }
}

namespace {

// The probe's instruction trace of the last run, read after the halt in the order the instructions ran.
class TraceReader : public CDeviceEventListener {
 public:
  void OnDeviceReadInstTraceDone(U32, I64 count, U64, U64, U64* pcs, QUORIX_STRACE_TIMESTAMP_INFO*,
                                 I64) override {
    last = count > 0 ? count : 0;
    for (I64 i = 0; i < last; ++i) newestFirst.append(pcs[i]);
    done = true;
  }
  void OnDeviceReadInstTraceFailed(U32) override {
    last = 0;
    done = true;
  }

  // The trace window reads the probe's trace at every halt too, and its reads reach this listener as well:
  // what it read is kept, then the rest is read here.
  QList<U64> ReadAll() {
    CInstTraceWindow* window = CInstTraceWindow::GetInstance();
    EXPECT_TRUE(WaitFor([&] {
      return (!window || !window->IsUpdating()) && TargetToGUI_PendingCount() == 0 &&
             CDevice::GetInstance()->FindQueuedJob(JT_READ_SIMPLE_TRACE, 1, 0) < 0;
    }));
    for (;;) {
      DEVICE_JOB read;
      std::memset(&read, 0, sizeof read);
      read.type = JT_READ_SIMPLE_TRACE;
      read.input1 = kChunk;
      EXPECT_EQ(CDevice::AllocJobParam(&read, 0, kChunk * sizeof(U64)), 0);
      done = false;
      EXPECT_EQ(CDevice::GetInstance()->ScheduleJob(&read, 3), 0);
      EXPECT_TRUE(WaitFor([&] { return done; }));
      if (last == 0) break;
    }
    QList<U64> ran(newestFirst.crbegin(), newestFirst.crend());
    return ran;
  }

  static constexpr U32 kChunk = 4096;
  QList<U64> newestFirst;
  I64 last = 0;
  bool done = false;
};

}  // namespace

// A start tracepoint at a function's entry and a stop tracepoint at its return instruction leave a trace of
// that function alone, from its entry on.
TEST_F(BreakCommands, TracepointsBracketTheTraceOfAFunction) {
  Open("demo_cm4");
  Start();
  QuietDemo();
  const U64 entry = Expected("demo_cm4.task_led");
  const U64 ret = Expected("demo_cm4.task_led_return");
  CDevice* device = CDevice::GetInstance();
  EXPECT_EQ(RunLine(QStringLiteral("Trace.SetPoint(TP_OP_START_TRACE, \"%1\")").arg(Hex(entry)))
                .Error.toStdString(),
            "");
  EXPECT_EQ(
      RunLine(QStringLiteral("Trace.SetPoint(TP_OP_STOP_TRACE, \"%1\")").arg(Hex(ret))).Error.toStdString(),
      "");
  // The run ends on the return instruction, before it runs.
  EXPECT_EQ(RunLine(QStringLiteral("Break.Set(%1)").arg(Hex(ret))).Error.toStdString(), "");
  ASSERT_TRUE(Settled());
  DEVICE_JOB start;
  std::memset(&start, 0, sizeof start);
  start.type = JT_START_SIMPLE_TRACE;
  ASSERT_EQ(device->ScheduleJob(&start, 3), 0);
  TraceReader reader;
  const QPair<U64, int> halt = ContinueToHalt();
  ASSERT_EQ(halt.first, ret);
  const QList<U64> trace = reader.ReadAll();
  ASSERT_FALSE(trace.isEmpty());
  // One run through the function: from its entry up to the stop, which is not recorded itself.
  EXPECT_EQ(trace, ExpectedList("demo_cm4.task_led_before_return"));
}
