// When device events refresh a window: on the simulated Cortex-M4 board running the demo firmware, each
// halt, reset and step updates the window with the halted PC, and a halt event that arrives after the
// target moved on is skipped with a debug line. Then the update policies against a dock behind another
// tab and a closed dock.
#include <QFile>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstring>

#include "app/wiring.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "foundation/cmd_line_params.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "platform/mcu/harness/program_image.h"
#include "platform/quorix/sim_target.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "ui/framework/dock_window.h"
#include "window_test_support.h"

namespace {

const char kDemo[] = CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf";

// Holds the device API lock, so the probe thread cannot start a batch.
class ProbePause {
 public:
  ProbePause() : m_lock(CDevice::GetInstance()->GetApiLock()) { m_lock->lock(); }
  ~ProbePause() { m_lock->unlock(); }

 private:
  QRecursiveMutex* m_lock;
};

// What the event path delivered, to wait on.
class CEventLog : public CDeviceEventListener {
 public:
  void OnDeviceConnectDone(CONNECT_MODES) override { ++connects; }
  void OnDeviceResumeDone(RESUME_MODES) override { ++resumes; }
  void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override {
    ++halts;
    lastHaltPc = pc;
    lastHaltReason = reason;
  }
  void OnDeviceResetDone(U64 pc, RESET_MODES) override { ++resets; }
  void OnDeviceStepped(U64 pc) override { ++steps; }
  int connects = 0, resumes = 0, halts = 0, resets = 0, steps = 0;
  U64 lastHaltPc = 0;
  HALT_REASONS lastHaltReason = HR_HALT;
};

DEVICE_JOB Job(U32 type) {
  DEVICE_JOB job = {};
  job.type = type;
  return job;
}

class WindowRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    Wiring_InstallAll();
    SysVar_SetValue(SysVar_GetInfo(VAR_INITIAL_PROGRAM_OP_COMPLETE), 1);
    device = CDevice::GetInstance();
    device->StartScheduler();
    {
      ProbePause pause;
      QuorixSim_ResetAll();
      QuorixSim_SetTargetFactory(nullptr);
      CORE_PLUGIN_CONFIG config;
      memset(&config, 0, sizeof config);
      CorePlugin_FillConfig(0x0E000001, &config);  // an Arm core
      ASSERT_EQ(CorePlugin_Init(&config), 0) << config.acPluginPath;
    }
    ASSERT_EQ(Core::GetInstAlignment(), 2u) << "Thumb code";
    Command("device=CVSIM-M4F");
    Command("SimRealTimePacing=0");
    DEVICE_JOB connect = Job(JT_CONNECT);
    connect.input1 = CM_ATTACH;
    Run(connect);
    ASSERT_TRUE(device->IsConnected());
    ASSERT_TRUE(WaitFor([&] { return events.halts > 0; }));
    Download();
  }
  void TearDown() override {
    DEVICE_JOB job = Job(JT_DISCONNECT);
    device->ScheduleJob(&job, 3);
    device->WaitForJobCompletionOrTO(JT_DISCONNECT, 1, -1);
    WaitFor([] { return TargetToGUI_PendingCount() == 0; });
    {
      ProbePause pause;
      CorePlugin_Deinit();
      QuorixSim_ResetAll();
    }
    Wiring_RemoveAll();
    SysVar_ResetToDefaults();
  }
  void Run(DEVICE_JOB& job) {
    const U32 type = job.type;
    ASSERT_EQ(device->ScheduleJob(&job, 3), 0);
    device->WaitForJobCompletionOrTO(type, 1, -1);
    WaitFor([] { return TargetToGUI_PendingCount() == 0; });
    ProcessEvents();
  }
  void Command(const char* text) {
    DEVICE_JOB job = Job(JT_EXEC_QUORIX_CMD);
    ASSERT_EQ(CDevice::AllocJobParam(&job, 0, static_cast<U32>(strlen(text))), 0);
    ASSERT_EQ(CDevice::AllocJobParam(&job, 1, 256), 0);
    memcpy(job.param[0], text, strlen(text));
    Run(job);
  }
  void Download() {
    ASSERT_EQ(image.load(kDemo), 0) << image.errorText();
    resetHandler = image.symbolValue("Reset_Handler") & ~1u;
    ProbePause pause;
    ASSERT_EQ(device->BeginDownload(), 0);
    for (const McuSegment& s : image.segments()) {
      if (s.data.empty()) continue;
      std::vector<U8> bytes(s.data.begin(), s.data.end());
      ASSERT_EQ(
          device->WriteMem(s.address, static_cast<U32>(bytes.size()), 4096, -1, 0, nullptr, bytes.data()),
          bytes.size());
    }
    ASSERT_EQ(device->EndDownload(), 0);
  }
  // Resumes and halts on request; a stop at the firmware's semihosting output is resumed again, so that
  // the halt that counts is the user's somewhere in its scheduler.
  void RunAndHalt() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const int resumes = events.resumes, halts = events.halts;
      DEVICE_JOB go = Job(JT_CONTINUE);
      Run(go);
      ASSERT_TRUE(WaitFor([&] { return events.resumes > resumes; }));
      device->SetUserHaltRequested();
      DEVICE_JOB halt = Job(JT_HALT);
      Run(halt);
      ASSERT_TRUE(WaitFor([&] { return events.halts > halts && device->IsHaltedFlag(); }));
      WaitFor([] { return TargetToGUI_PendingCount() == 0; });
      ProcessEvents();
      if (events.lastHaltReason == HR_HALT && !IsSemihostingTrap(events.lastHaltPc)) return;
    }
    FAIL() << "the target never stopped on the user's halt";
  }

  // The firmware's semihosting call, "bkpt 0xab", which a step does not leave.
  bool IsSemihostingTrap(U64 pc) const {
    for (const McuSegment& s : image.segments()) {
      if (pc < s.address || pc + 2 > s.address + s.data.size()) continue;
      const size_t at = pc - s.address;
      return s.data[at] == 0xAB && s.data[at + 1] == 0xBE;
    }
    return false;
  }

  CProgramImage image;
  CDevice* device = nullptr;
  CEventLog events;
  U64 resetHandler = 0;
};

// The debug lines of the log file that a run of fn writes.
QStringList DebugLinesDuring(const std::function<void()>& fn) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/debug.log");
  const CCmdLineParams saved = CmdLineParams;
  CmdLineParams.LogFile = path;
  App_ResetPathCaches();
  Log_ResetState();
  ZFile::OpenOutputFile(OUTPUT_FILE_APP_LOG, App_GetLogFilePath());
  const QtMessageHandler previous = qInstallMessageHandler(Log_QtMessageHandler);
  fn();
  qInstallMessageHandler(previous);
  Log_FlushAndCloseFile();
  ZFile::CloseOutputFile(OUTPUT_FILE_APP_LOG);
  CmdLineParams = saved;
  App_ResetPathCaches();
  Log_ResetState();
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

TEST_F(WindowRefresh, HaltsResetsAndStepsUpdateWithTheHaltedPCAndAnOlderHaltIsSkipped) {
  CRecordingWindow window(nullptr, QStringLiteral("Test"));
  window.SetUpdatePolicy(2);

  DEVICE_JOB reset = Job(JT_RESET);
  reset.input1 = RM_RESET_HALT;
  Run(reset);
  ASSERT_TRUE(WaitFor([&] { return events.resets > 0; }));
  ASSERT_FALSE(window.updates.empty());
  EXPECT_EQ(window.updates.back(), std::make_pair(resetHandler, U8(0)));

  RunAndHalt();
  const U64 haltPc = events.lastHaltPc;
  EXPECT_EQ(window.updates.back().first, haltPc);
  EXPECT_EQ(device->GetCachedPC(), haltPc);

  // Two instruction steps, each with its own PC.
  std::vector<U64> stepPcs;
  for (int i = 0; i < 2; ++i) {
    const int steps = events.steps;
    DEVICE_JOB step = Job(JT_STEP_INST);
    Run(step);
    ASSERT_TRUE(WaitFor([&] { return events.steps > steps; }));
    stepPcs.push_back(window.updates.back().first);
    EXPECT_EQ(stepPcs.back(), device->GetCachedPC());
  }
  ASSERT_NE(stepPcs[0], haltPc);
  ASSERT_NE(stepPcs[1], stepPcs[0]);

  // The events of the earlier halt and step, delivered late: nothing changes; only the halt says so.
  const size_t updates = window.updates.size();
  const QStringList lines = DebugLinesDuring([&] {
    window.OnDeviceHaltDone(haltPc, HR_HALT);
    window.OnDeviceStepped(stepPcs[0]);
  });
  EXPECT_EQ(window.updates.size(), updates);
  const QString expected = QStringLiteral("Not updating window \"Test\" as PC is superseeded");
  ASSERT_EQ(lines.filter(QStringLiteral("superseeded")).size(), 1)
      << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(lines.filter(QStringLiteral("superseeded")).first().endsWith(expected));

  // The current PC in its other forms: the same address with the Thumb bit, and the unknown PC only
  // while the device's PC is valid.
  window.OnDeviceHaltDone(stepPcs[1] | 1, HR_HALT);
  EXPECT_EQ(window.updates.size(), updates + 1);
  EXPECT_FALSE(CWindow::IsCurrentPC(~0ull));
  {
    ProbePause pause;
    device->ResetExecState();
  }
  EXPECT_TRUE(CWindow::IsCurrentPC(~0ull));
  EXPECT_FALSE(CWindow::IsCurrentPC(stepPcs[1]));
}

namespace {

// Two windows in docks tabbed together in a shown main window.
struct TABBED_DOCKS {
  QMainWindow host;
  CDockWindow* front = nullptr;
  CDockWindow* back = nullptr;
  CRecordingWindow* window = nullptr;  // in the back dock

  TABBED_DOCKS() {
    host.resize(800, 600);
    host.setCentralWidget(new QWidget(&host));
    back = new CDockWindow(&host);
    front = new CDockWindow(&host);
    window = new CRecordingWindow(back, QStringLiteral("Back"));
    back->setWidget(window);
    window->SetName(QStringLiteral("Back"));
    front->setWidget(new CRecordingWindow(front, QStringLiteral("Front")));
    host.addDockWidget(Qt::BottomDockWidgetArea, back);
    host.tabifyDockWidget(back, front);
    host.show();
    front->raise();
    ProcessEvents();
  }
};

}  // namespace

TEST(WindowPolicy, BehindATabAndClosedTheUpdatePolicyDecides) {
  TestApp();
  ASSERT_FALSE(CDevice::GetInstance()->IsConnected());
  const struct {
    int Policy;
    bool BehindTab;
    bool Closed;
  } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Policy);
    TABBED_DOCKS docks;
    CRecordingWindow& w = *docks.window;
    w.SetUpdatePolicy(c.Policy);
    ASSERT_TRUE(WaitFor([&] { return !w.IsVisible() && w.IsObscured(); })) << "the back tab is hidden";
    EXPECT_TRUE(w.IsOpen());
    // Without a connection the device's PC is unknown, so an unknown PC is the current one.
    w.OnDeviceHaltDone(~0ull, HR_HALT);
    EXPECT_EQ(!w.updates.empty(), c.BehindTab);

    docks.back->raise();
    ASSERT_TRUE(WaitFor([&] { return w.IsVisible(); })) << "its tab in front";
    w.updates.clear();
    w.OnDeviceHaltDone(~0ull, HR_HALT);
    EXPECT_EQ(w.updates.size(), 1u) << "every policy updates a visible window";

    docks.back->hide();
    ProcessEvents();
    EXPECT_FALSE(w.IsVisible());
    EXPECT_FALSE(w.IsOpen());
    w.updates.clear();
    w.OnDeviceHaltDone(~0ull, HR_HALT);
    EXPECT_EQ(!w.updates.empty(), c.Closed);
  }
}
