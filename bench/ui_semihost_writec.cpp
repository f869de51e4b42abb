// Semihosting round trips on the simulated Cortex-M4 board: a loop in target RAM prints one character per
// SysWriteC trap; each trap crosses to the GUI thread, the service reads the byte, shows it in the terminal
// and answers, and the probe thread writes r0 and resumes. Figure: answered requests per second of wall time
// (goal: at least 1,000).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include "core/core.h"
#include "core/core_plugin_host.h"
#include "foundation/sys_var_ids.h"
#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"
#include "project/sys_var.h"
#include "sim_bench_session.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/quorix_settings.h"
#include "ui/windows/console/semi_host.h"
#include "ui/windows/console/terminal_window.h"

namespace {

using bench_sim::RunJob;

// The service answers the requests; this only counts completions.
class Counter : public bench_sim::Session {
 public:
  void OnDeviceSemihostingRequest(U64, U64) override {}
};

DEVICE_JOB Job(U32 type) {
  DEVICE_JOB job = {};
  job.type = type;
  return job;
}

void BM_SemihostWriteCRoundTrips(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "bench_ui_semihost";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  auto* app = new QApplication(argc, argv);
  App_GuiThreadId = QThread::currentThreadId();
  Wiring_InstallAll();
  CDeviceEventWorker::Install(app);
  SysVar_SetValue(SysVar_GetInfo(PREF_TERMINAL_DATA_LIMIT), 0xFFFFFFFFll);

  CDevice* dev = CDevice::GetInstance();
  Counter s;
  {
    QMutexLocker lock(dev->GetApiLock());
    QuorixSim_ResetAll();
    dev->GetQuorixSettings()->TargetIF = QUORIXARM_TIF_SWD;
    dev->SetConfigParam(DCP_DEVICE_NAME, "CVSIM-M4F");
  }
  CORE_CONFIG config;
  memset(&config, 0, sizeof config);
  CorePlugin_FillConfig(0x0E000001, &config);
  if (CorePlugin_Init(&config) != 0) {
    state.SkipWithError("core support plug-in not found");
    return;
  }
  bench_sim::RunCommand(s, "SimRealTimePacing=0");
  RunJob(s, Job(JT_CONNECT));
  DEVICE_JOB reset = Job(JT_RESET);
  reset.input1 = RM_RESET_HALT;
  RunJob(s, reset);
  CSemiHost* service = CSemiHost::GetInstance();
  service->OnDeviceConnectDone(CM_DOWNLOAD_RESET);
  service->ActivateForCorePlugin();
  CTerminalWindow::GetInstance();

  // loop: movs r0, #3; bkpt 0xab; b loop. r1 points at the character.
  constexpr U32 kLoop = 0x20004000, kChar = 0x20005000;
  {
    QMutexLocker lock(dev->GetApiLock());
    const U32 code[2] = {0xBEAB2003, 0x0000E7FC};
    QUORIXARM_WriteMemEx(kLoop, sizeof code, code, 0);
    const U32 c = 'x';
    QUORIXARM_WriteMemEx(kChar, 4, &c, 0);
    const U32 regs[2] = {QUORIX_ARM_REG_R0 + 1, QUORIX_ARM_REG_PC};
    const U64 values[2] = {kChar, kLoop};
    dev->WriteRegs(2, regs, values);
  }
  RunJob(s, Job(JT_CONTINUE), false);

  U64 answered = 0;
  double seconds = 0;
  for (auto _ : state) {
    const U64 first = service->GetAnswerCount();
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < 2000) bench_sim::DrainOnce();
    answered += service->GetAnswerCount() - first;
    const double t = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    seconds += t;
    state.SetIterationTime(t);
  }
  state.counters["round_trips_per_s"] = seconds > 0 ? static_cast<double>(answered) / seconds : 0;
  // The halt may land while a request waits for its answer; it is then reported with that answer.
  dev->SetUserHaltRequested();
  RunJob(s, Job(JT_HALT), false);
}

}  // namespace

BENCHMARK(BM_SemihostWriteCRoundTrips)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
