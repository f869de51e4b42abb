// The terminal on the simulated boards: KVX output and input on the demo programs, the bytes a sent line
// puts into the target's down buffer, the KVX flood, SWO on the probe-feature program, the jobs each device
// and program event schedules, the polling rules and the automatic KVX switch on opening a program.
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "../target/stream_session.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "target/quorix_settings.h"
#include "terminal_harness.h"
#include "ui/widgets/line_store.h"
#include "ui/windows/console/terminal_window.h"

namespace {

// The window polls the target while its poll timer runs.
bool PollTimerActive(const CTerminalWindow* terminal) {
  const auto* timer = terminal->findChild<QTimer*>(QStringLiteral("terminalPollTimer"));
  return timer && timer->isActive();
}

// The session's own variables (stepping, breakpoint type) from the simulated board's table, every other
// one from the system variables the terminal sets.
bool SessionVar(I32 id, I64* value) {
  if (id == VAR_CONTEXT_AWARE_STEPPING || id == VAR_BREAKPOINT_TYPE) return SIM_SYS_VARS::Get(id, value);
  return SysVar_GetIntValue(id, value);
}

void UseSystemVariables() {
  static const APP_HOOKS hooks = {SessionVar, nullptr, nullptr, nullptr, nullptr};
  App_SetHooks(&hooks);
  SysVar_ResetToDefaults();
  ResetTerminalVars();
  SetVar(VAR_STARTUP_COMPLETE, 1);
  SetVar(VAR_INITIAL_PROGRAM_OP_COMPLETE, 1);
}

void Type(CTerminalWindow* terminal, const QString& text) {
  terminal->GetInputLine()->setText(text);
  QTest::keyClick(terminal->GetInputLine(), Qt::Key_Return);
}

// The jobs of the sources (reads and semihosting's own parameter left out), in the order they were
// scheduled.
QStringList SourceJobs(const RecordingListener& listener) {
  static const std::set<U32> kinds = {JT_STOP_SIMPLE_TRACE, JT_START_SWO_TRACE, JT_STOP_SWO_TRACE,
                                      JT_START_KVX,         JT_STOP_KVX,        JT_SET_CONFIG_PARAM,
                                      JT_MEASURE_CORE_SPEED};
  std::vector<DEVICE_JOB> jobs;
  for (const DEVICE_JOB& j : listener.jobs)
    if (kinds.count(j.type) && (j.type != JT_SET_CONFIG_PARAM || j.input1 == DCP_KVX_CB_ADDR))
      jobs.push_back(j);
  std::sort(jobs.begin(), jobs.end(), [](const DEVICE_JOB& a, const DEVICE_JOB& b) { return a.id < b.id; });
  QStringList names;
  for (const DEVICE_JOB& j : jobs) names << QString::fromLatin1(CDevice::GetJobTypeName(j.type)).mid(3);
  return names;
}

int CountJobs(const RecordingListener& listener, U32 type) {
  return static_cast<int>(std::count_if(listener.jobs.begin(), listener.jobs.end(),
                                        [type](const DEVICE_JOB& j) { return j.type == type; }));
}

// ---- the demo programs
// --------------------------------------------------------------------------------------

struct DEMO {
  const char* Fixture;
  const char* Device;
  U32 CoreId;
  const char* Started;
};

class TerminalDemo : public SimSession, public ::testing::WithParamInterface<DEMO> {
 protected:
  void SetUp() override {
    Open(GetParam().Fixture, GetParam().Device, GetParam().CoreId);
    UseSystemVariables();
    LOG_LINES::Install();
    docked = std::make_unique<DOCKED_TERMINAL>();
    terminal = docked->Terminal;
    ASSERT_TRUE(terminal->IsOpen());
  }
  void TearDown() override {
    if (dev->IsConnected() && !dev->IsHaltedFlag()) {
      dev->SetUserHaltRequested();
      DEVICE_JOB halt = MakeJob(JT_HALT);
      Run(halt);
    }
    docked.reset();
    Log_SetConsoleSink(nullptr);
    SimSession::TearDown();
  }
  std::unique_ptr<DOCKED_TERMINAL> docked;
  CTerminalWindow* terminal = nullptr;
  StreamRecorder rec;
};

TEST_P(TerminalDemo, OutputArrivesInWholeLinesAndTypedInputReachesTheFirmware) {
  // A probe without SWO: the trace source may say SWO, no SWO read is ever scheduled.
  ASSERT_EQ(dev->GetHWCapabilityFlag(DEVICE_HW_CAP_SWO), 0);
  SetVar(VAR_TRACE_SOURCE, 3);
  SetVar(PREF_TERMINAL_ECHO_INPUT, 1);
  terminal->SetCaptureKVX(true);
  ASSERT_TRUE(DrainUntil([&] { return dev->IsKVXActive(); }));
  DEVICE_JOB go = MakeJob(JT_CONTINUE);
  ASSERT_EQ(dev->ScheduleJob(&go, 3), 0);
  const QString started = QLatin1String(GetParam().Started);
  ASSERT_TRUE(Wait([&] { return TerminalLines(terminal).contains(started); }))
      << Joined(TerminalLines(terminal));

  const QString typed = QStringLiteral("hello through KVX");
  Type(terminal, typed);
  // The firmware echoes the down buffer on up buffer 1, read here straight from the probe.
  const std::string sent = typed.toStdString() + "\n";
  for (int i = 0; i < 2000 && rec.kvx[1].size() < sent.size(); ++i) {
    DEVICE_JOB read = MakeJob(JT_READ_KVX, {256});
    read.input1 = 1;
    read.input2 = 256;
    U64 id = 0;
    ASSERT_EQ(dev->ScheduleJob(&read, 3, &id), 0);
    ASSERT_TRUE(DrainUntil([&] {
      return std::any_of(listener.jobs.begin(), listener.jobs.end(),
                         [&](const DEVICE_JOB& j) { return j.id == id; });
    }));
  }
  EXPECT_EQ(rec.kvx[1], sent);
  EXPECT_TRUE(Wait([&] { return TerminalLines(terminal).contains(typed); }))
      << Joined(TerminalLines(terminal));

  if (QLatin1String(GetParam().Fixture) == QLatin1String("demo_cm4")) {
    // The report task's lines, each whole.
    const QRegularExpression report(QStringLiteral("^T=-?\\d+\\.\\d\\d avg=-?\\d+\\.\\d\\d n=\\d+$"));
    ASSERT_TRUE(Wait([&] { return TerminalLines(terminal).filter(report).size() >= 3; }))
        << Joined(TerminalLines(terminal));
    for (const QString& line : TerminalLines(terminal))
      if (line.startsWith(QLatin1String("T="))) {
        EXPECT_TRUE(report.match(line).hasMatch()) << line.toStdString();
      }
  }
  EXPECT_EQ(CountJobs(listener, JT_READ_SWO_TRACE), 0);
  EXPECT_GT(CountJobs(listener, JT_READ_KVX), 0);
}

INSTANTIATE_TEST_SUITE_P(Demos, TerminalDemo,
                         ::testing::Values(DEMO{"demo_cm4", "CVSIM-M4F", 0x0E000001, "demo: started"},
                                           DEMO{"demo_rv32", "CVSIM-RV32", 0x13000001, "rv32 demo: started"}),
                         [](const ::testing::TestParamInfo<DEMO>& info) {
                           return std::string(info.param.Fixture);
                         });

// ---- the probe-feature program
// ------------------------------------------------------------------------------

class TerminalStream : public StreamSession {
 protected:
  static constexpr U64 kDownRecord = 24 + 2 * 24;  // header, two up buffers

  void SetUp() override {
    Msg_InitCatalogue();
    StreamSession::SetUp();
    UseSystemVariables();
    LOG_LINES::Install();
    LOG_LINES::Clear();
    docked = std::make_unique<DOCKED_TERMINAL>();
    terminal = docked->Terminal;
    ASSERT_TRUE(terminal->IsOpen());
    cb = stream["_TARVEX_KVX"];
  }
  void TearDown() override {
    docked.reset();
    Log_SetConsoleSink(nullptr);
    StreamSession::TearDown();
  }
  // The firmware past kvx_init, halted.
  void RunIntoFirstRound() { ASSERT_TRUE(RunToAddr(stream["store_word"])); }
  void StartKvx() {
    terminal->SetCaptureKVX(true);
    ASSERT_TRUE(DrainUntil([&] { return dev->IsKVXActive(); }));
  }
  // What the down buffer holds between two write offsets.
  QByteArray DownBytes(U32 from, U32 to) {
    const U32 base = ReadWord(cb + kDownRecord + 4);
    const U32 size = ReadWord(cb + kDownRecord + 8);
    QByteArray bytes;
    for (U32 at = from; at != to; at = (at + 1) % size) {
      const U32 word = ReadWord((base + at) & ~3u);
      bytes.append(static_cast<char>(word >> (8 * ((base + at) & 3u))));
    }
    return bytes;
  }
  U32 DownWrOff() { return ReadWord(cb + kDownRecord + 12); }

  std::unique_ptr<DOCKED_TERMINAL> docked;
  CTerminalWindow* terminal = nullptr;
  U64 cb = 0;
};

TEST_F(TerminalStream, SentLinesPutTheirLineEndAndZeroIntoTheDownBuffer) {
  RunIntoFirstRound();
  StartKvx();
  struct Row {
    I64 Eol;
    I64 Zero;
    QString Text;
    QByteArray Bytes;
  } rows[] = {
      {0, 1, "x", QByteArray("x\r\n\0", 4)},
      {0, 0, "x", "x\r\n"},
      {1, 1, "x", QByteArray("x\n\0", 3)},
      {1, 0, "x", "x\n"},
      {2, 1, "x", QByteArray("x\r\0", 3)},
      {2, 0, "x", "x\r"},
      {3, 1, "x", QByteArray("x\0", 2)},
      {3, 0, "x", "x"},
      {3, 0, "", ""},  // nothing to send: no job
      {3, 1, "", QByteArray("\0", 1)},
      // One byte per character: Latin-1 as it is, anything else (a lone surrogate too) as '?'.
      {3, 0, QStringLiteral("\u00e9\u20ac") + QChar(0xD800), "\xe9??"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.Eol) + "/" + std::to_string(row.Zero) + " '" + row.Text.toStdString() +
                 "'");
    SetVar(PREF_TERMINAL_EOL_FORMAT, row.Eol);
    SetVar(PREF_TERMINAL_ZERO_TERM_INPUT, row.Zero);
    const U32 before = DownWrOff();
    const int writes = CountJobs(listener, JT_WRITE_KVX);
    Type(terminal, row.Text);
    if (row.Bytes.isEmpty()) {
      DrainAll();
      EXPECT_EQ(CountJobs(listener, JT_WRITE_KVX), writes);
    } else {
      ASSERT_TRUE(DrainUntil([&] { return CountJobs(listener, JT_WRITE_KVX) > writes; }));
    }
    EXPECT_EQ(DownBytes(before, DownWrOff()).toHex(' '), row.Bytes.toHex(' '));
  }

  // Echo: the written text appears when the write completes, its line end ending the line.
  terminal->Clear();
  SetVar(PREF_TERMINAL_EOL_FORMAT, 1);
  SetVar(PREF_TERMINAL_ZERO_TERM_INPUT, 0);
  SetVar(PREF_TERMINAL_ECHO_INPUT, 1);
  Type(terminal, QStringLiteral("echoed"));
  EXPECT_TRUE(terminal->IsEmpty());
  ASSERT_TRUE(Wait([&] { return TerminalLines(terminal).contains(QStringLiteral("echoed")); }));

  // 100 bytes into the 64-byte ring of the halted target: what does not fit is reported.
  const U32 size = ReadWord(cb + kDownRecord + 8);
  ASSERT_EQ(size, 64u);
  const U32 free = (ReadWord(cb + kDownRecord + 16) + size - DownWrOff() - 1) % size;
  SetVar(PREF_TERMINAL_EOL_FORMAT, 3);
  SetVar(PREF_TERMINAL_ECHO_INPUT, 0);
  LOG_LINES::Clear();
  const QString hundred = QString(50, u'a') + QString(50, u'b');
  Type(terminal, hundred);
  const QString expected = QString::number(100 - free) + QStringLiteral(" trailing bytes of \"") + hundred +
                           QStringLiteral("\" could not be written to target's KVX buffer");
  EXPECT_TRUE(Wait([&] { return LOG_LINES::Lines().contains(expected); })) << Joined(LOG_LINES::Lines());
  // A 100,000-character line into the full ring: nothing of it is written, all of it is reported.
  Type(terminal, QString(100000, u'c'));
  EXPECT_TRUE(Wait([&] { return LOG_LINES::HasPrefix(QStringLiteral("100000 trailing bytes of \"ccc")); }))
      << Joined(LOG_LINES::Lines());
}

TEST_F(TerminalStream, KvxFloodArrivesAsTheUnbrokenCountingSequence) {
  RunIntoFirstRound();
  WriteWord(stream["stream_mode"], 1);
  SetVar(PREF_TERMINAL_DATA_LIMIT, 100000);
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("flood.log"));
  terminal->SetLogFile(log);
  StartKvx();
  ASSERT_TRUE(Continue());
  ASSERT_TRUE(Wait([&] { return terminal->GetStoredCharCount() > 400000; }, 120000));
  ASSERT_TRUE(Halt());
  terminal->SetLogFile(QString());
  int status = -1;
  const QString answer = Check({QStringLiteral("flood"), log}, &status).trimmed();
  EXPECT_EQ(status, 0) << answer.toStdString();
  EXPECT_TRUE(answer.startsWith(QLatin1String("ok "))) << answer.toStdString();
  EXPECT_GT(answer.mid(3).toLongLong(), 100000);
}

TEST_F(TerminalStream, SwoLinesOfPortZeroAppearWholeAfterTheCoreSpeedIsMeasured) {
  ASSERT_NE(dev->GetHWCapabilityFlag(DEVICE_HW_CAP_SWO), 0);
  Reset();
  listener.Clear();
  SetVar(VAR_SWO_CPU_SPEED, 0);
  SetVar(VAR_SWO_PORTMASK, 1);
  terminal->SetCaptureSWO(true);
  EXPECT_EQ(GetVar(VAR_TRACE_SOURCE), 3);
  EXPECT_TRUE(terminal->GetActionEnableSWO()->isChecked());
  // Held after the reset without a known core clock: measured first, SWO started on its completion (the
  // probe thread shows SWO active before the start's report has come).
  ASSERT_TRUE(DrainUntil([&] { return dev->IsSWOActive(); }));
  DrainAll();
  EXPECT_EQ(SourceJobs(listener),
            (QStringList{"STOP_SIMPLE_TRACE", "MEASURE_CORE_SPEED", "STOP_SWO_TRACE", "START_SWO_TRACE"}));
  EXPECT_TRUE(LOG_LINES::Lines().contains(QStringLiteral("SWO active")));

  ASSERT_TRUE(Continue());
  auto itmLines = [&] {
    return TerminalLines(terminal).filter(QRegularExpression(QStringLiteral("^ITM line")));
  };
  ASSERT_TRUE(Wait([&] { return itmLines().size() >= 5; }, 120000)) << Joined(TerminalLines(terminal));
  ASSERT_TRUE(Halt());
  // The firmware's arithmetic in Python agrees with the target's own result of its current round...
  ASSERT_TRUE(RunToAddr(stream["after_traced_work"]));
  const U32 rounds = ReadWord(stream["rounds"]);
  EXPECT_EQ(Check({QStringLiteral("work"), QString::number(rounds)}).trimmed().toULongLong(),
            ReadWord(stream["work_result"]));
  // ... and fills in the firmware's format for the five lines.
  const QString expected = Check({QStringLiteral("itm"), "1", "2", "3", "4", "5"});
  EXPECT_EQ(itmLines().join(u'\n') + u'\n', expected);
}

TEST_F(TerminalStream, EventsScheduleTheSourceJobsInOrder) {
  RunIntoFirstRound();
  // Hidden: the polls read nothing, so only the start and stop jobs come.
  docked->Dock->hide();
  SetVar(VAR_KVX_ENABLED, 1);
  SetVar(VAR_TRACE_SOURCE, 3);
  SetVar(VAR_SWO_CPU_SPEED, 64000000);
  SetVar(VAR_SWO_PORTMASK, 1);
  const QStringList startKvx = {"SET_CONFIG_PARAM", "START_KVX"};
  const QStringList restartKvx = {"STOP_KVX", "SET_CONFIG_PARAM", "START_KVX"};
  const QStringList restartSwo = {"STOP_SWO_TRACE", "START_SWO_TRACE"};
  struct Row {
    const char* What;
    std::function<void()> Event;
    QStringList Jobs;
  };
  CTerminalWindow* t = terminal;
  const U64 pc = 0x100;
  const Row rows[] = {
      {"connect attaching", [t] { t->OnDeviceConnectDone(CM_ATTACH); }, startKvx},
      {"connect with KVX running", [t] { t->OnDeviceConnectDone(CM_DOWNLOAD_RESET); }, {}},
      {"connect attaching halted", [t] { t->OnDeviceConnectDone(CM_ATTACH_HALT); }, {}},
      {"start-up completion", [t, pc] { t->OnStartupComplete(pc); }, {"START_SWO_TRACE"}},
      {"resume", [t] { t->OnDeviceResumeDone(GO_USER); }, {}},
      {"halt", [t, pc] { t->OnDeviceHaltDone(pc, HR_HALT); }, {}},
      {"step", [t, pc] { t->OnDeviceStepped(pc); }, {}},
      {"run to symbol", [t, pc] { t->OnRunToSymbolDone(pc); }, {}},
      {"reset", [t, pc] { t->OnDeviceResetDone(pc, RM_RESET_HALT); }, {"START_SWO_TRACE"}},
      {"reset without core clock",
       [t, pc] {
         SetVar(VAR_SWO_CPU_SPEED, 0);
         t->OnDeviceResetDone(pc, RM_RESET_HALT);
       },
       QStringList{"MEASURE_CORE_SPEED"} + restartSwo},
      {"KVX start failure",
       [t] {
         SetVar(VAR_SWO_CPU_SPEED, 64000000);
         t->OnDeviceStartKVXFailed();
       },
       {"STOP_KVX"}},
      {"SWO start failure",
       [t] {
         SetVar(VAR_KVX_ENABLED, 1);
         t->OnDeviceStartSWOTraceFailed(0, 0, 0);
       },
       {"STOP_SWO_TRACE"}},
      {"download about to start",
       [t] {
         SetVar(VAR_TRACE_SOURCE, 3);
         t->OnProgramFileAboutToDownload(QStringLiteral("p.elf"));
       },
       {"STOP_KVX", "STOP_SWO_TRACE"}},
      {"download done", [t] { t->OnProgramFileDownloaded(QStringLiteral("p.elf")); },
       restartKvx + restartSwo},
      {"project about to open", [t] { t->OnProjectFileAboutToOpen(QStringLiteral("p.cvproj")); }, {}},
      {"snapshot loaded", [t] { t->OnDebugSnapshotLoaded(); }, restartSwo + restartKvx},
      {"start-up not complete",
       [t, pc] {
         SetVar(VAR_STARTUP_COMPLETE, 0);
         t->OnStartupComplete(pc);
       },
       {"STOP_KVX", "STOP_SWO_TRACE"}},
      {"disconnect", [t] { t->OnDeviceDisconnectDone(); }, {"STOP_KVX", "STOP_SWO_TRACE"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    listener.Clear();
    row.Event();
    DrainUntil([&] { return SourceJobs(listener).size() >= row.Jobs.size(); });
    DrainAll();
    EXPECT_EQ(SourceJobs(listener), row.Jobs);
  }
  EXPECT_FALSE(PollTimerActive(terminal));
  EXPECT_TRUE(LOG_LINES::Lines().contains(QStringLiteral("KVX inactive")));
  EXPECT_TRUE(LOG_LINES::HasPrefix(QStringLiteral("Failed to activate SWO data capture:")));
}

TEST_F(TerminalStream, PollingStopsAfterFiveEmptyPollsHeldAfterResetAndResumesWithTheTarget) {
  SetVar(VAR_KVX_ENABLED, 1);
  terminal->UpdateActions();
  Reset();
  terminal->OnDeviceHaltDone(0, HR_RESET);
  ASSERT_TRUE(PollTimerActive(terminal));
  listener.Clear();
  ASSERT_TRUE(Wait([&] { return !PollTimerActive(terminal); }, 120000));
  // The halt's poll and five empty ones, the last of which may still be under way when polling stops.
  DrainAll();
  EXPECT_EQ(CountJobs(listener, JT_READ_KVX), CTerminalWindow::kIdlePollLimit);
  terminal->OnDeviceResumeDone(GO_USER);
  EXPECT_TRUE(PollTimerActive(terminal));
  // Closed, the window polls and reads on: the target's output is kept for when it opens.
  docked->Dock->hide();
  DrainAll();
  listener.Clear();
  // Not DrainAll inside the condition: each check would open a nested wait, and the nesting has no end.
  ASSERT_TRUE(DrainUntil([&] { return CountJobs(listener, JT_READ_KVX) > 0; }));
  EXPECT_TRUE(PollTimerActive(terminal));
}

// Halted, the target writes nothing: the polls read what it wrote before the halt, then end until it runs.
TEST_F(TerminalStream, HaltedThePollsDrainTheTargetsOutputAndEndUntilItRuns) {
  RunIntoFirstRound();
  WriteWord(stream["stream_mode"], 1);
  SetVar(PREF_TERMINAL_DATA_LIMIT, 0xFFFFFFFFll);
  StartKvx();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const U64 stored = terminal->GetStoredCharCount();
    ASSERT_TRUE(Continue());
    ASSERT_TRUE(PollTimerActive(terminal));
    ASSERT_TRUE(Wait([&] { return terminal->GetStoredCharCount() > stored + 20000; }, 120000));
    ASSERT_TRUE(Halt());
    // Wait serves the completions of the polls' reads; a drain inside its condition would nest without end.
    ASSERT_TRUE(Wait([&] { return !PollTimerActive(terminal); }, 120000));
    DrainAll();
    // Quiet: with every job and event served, no read was scheduled.
    listener.Clear();
    DrainAll();
    EXPECT_EQ(CountJobs(listener, JT_READ_KVX), 0);
    EXPECT_FALSE(PollTimerActive(terminal));
    // Nothing was left behind: a read of each channel now finds it empty.
    for (U32 channel : {0u, 1u}) {
      const size_t before = rec.kvx[channel].size();
      DEVICE_JOB read = MakeJob(JT_READ_KVX, {CTerminalWindow::kKVXReadSize});
      read.input1 = channel;
      read.input2 = CTerminalWindow::kKVXReadSize;
      U64 id = 0;
      ASSERT_EQ(dev->ScheduleJob(&read, 3, &id), 0);
      ASSERT_TRUE(DrainUntil([&] {
        return std::any_of(listener.jobs.begin(), listener.jobs.end(),
                           [&](const DEVICE_JOB& j) { return j.id == id; });
      }));
      EXPECT_EQ(rec.kvx[channel].size(), before) << "channel " << channel;
    }
  }
}

// The device runs queued reads before a start queued ahead of them: their failures arrive before the
// start's completion and tell nothing about the target's channels.
TEST_F(TerminalStream, OnlyReadsAfterKvxStartedShortenTheChannelTurn) {
  RunIntoFirstRound();
  StartKvx();
  DrainAll();
  terminal->RestartKVX();
  ASSERT_EQ(terminal->GetKVXChannelCount(), CTerminalWindow::kKVXMaxChannels);
  terminal->OnDeviceReadKVXFailed(1, CTerminalWindow::kKVXReadSize);
  EXPECT_EQ(terminal->GetKVXChannelCount(), CTerminalWindow::kKVXMaxChannels);
  // Started, the halted target's drain reads every channel; the firmware's third is the first missing.
  ASSERT_TRUE(Wait([&] { return !PollTimerActive(terminal); }, 120000));
  EXPECT_EQ(terminal->GetKVXChannelCount(), 2u);
}

TEST_F(TerminalStream, OpeningAProgramSwitchesKvxByItsControlBlock) {
  const U8 bma = dev->GetHWCapabilityFlag(DEVICE_HW_CAP_BMA);
  // As after loading a project: nobody changed the variable yet.
  SysVar_ResetToDefaults();
  ASSERT_FALSE(SysVar_WasChanged(SysVar_GetInfo(VAR_KVX_ENABLED)));
  struct Row {
    const char* What;
    const char* Fixture;
    bool ChangedByUser;
    I64 Before;
    I64 After;
  } rows[] = {
      {"with the symbol: on where the probe reads while running", "stream_cm4", false, 0, bma == 1 ? 1 : 0},
      {"without it: off again", "cm4_o0", false, bma == 1 ? 1 : 0, 0},
      {"changed by the user: kept", "cm4_o0", true, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    if (row.ChangedByUser) {
      terminal->SetCaptureKVX(row.Before != 0);
      SysVar_SetChanged(VAR_KVX_ENABLED, 1);
    }
    ASSERT_EQ(GetVar(VAR_KVX_ENABLED), row.Before);
    LOG_LINES::Clear();
    ASSERT_EQ(ELFW_Open(QString::fromStdString(path(row.Fixture))), 0);
    terminal->OnProgramFileOpened(QString::fromStdString(path(row.Fixture)));
    EXPECT_EQ(GetVar(VAR_KVX_ENABLED), row.After);
    EXPECT_EQ(terminal->GetActionEnableKVX()->isChecked(), row.After != 0);
    if (row.Before == 0 && row.After == 0 && QLatin1String(row.Fixture) == QLatin1String("stream_cm4")) {
      EXPECT_TRUE(LOG_LINES::HasPrefix(QStringLiteral("The target application seems to be using KVX")));
    }
    if (row.Before != row.After) {
      EXPECT_TRUE(LOG_LINES::Lines().contains(row.After ? QStringLiteral("KVX active")
                                                        : QStringLiteral("KVX inactive")));
    }
  }
}

}  // namespace
