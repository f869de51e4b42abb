// The terminal under the KVX flood of the probe-feature fixture on the simulated Cortex-M4 board: the
// visible window polls, escapes, assembles and paints what the firmware keeps writing, for 5 s of wall
// time with the event loop running as in the program. Figures: KVX bytes the terminal took per second, and
// how late a 10 ms timer of the same event loop fired (mean and worst), the latency a user would feel, and
// the GUI thread's CPU time per KB taken, which a loaded machine does not inflate.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <string>

#include "foundation/sys_var_ids.h"
#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"
#include "project/sys_var.h"
#include "sim_bench_session.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/quorix_settings.h"
#include "ui/framework/dock_window.h"
#include "ui/windows/console/terminal_window.h"

namespace {

using bench_sim::RunJob;

class Counter : public bench_sim::Session {
 public:
  U64 halts = 0;
  U64 bytes = 0;
  void OnDeviceJobProcessed(DEVICE_JOB* job) override {
    bench_sim::Session::OnDeviceJobProcessed(job);
    if (job->type == JT_HALT) ++halts;
    CDeviceEventListener::OnDeviceJobProcessed(job);
  }
  void OnDeviceReadKVXDone(U32 index, U32, I64 n, U8*) override {
    if (index == 0 && n > 0) bytes += static_cast<U64>(n);
  }
};

U64 Symbol(const char* name) {
  return bench_sim::NmSymbol(CORVANE_FIXTURE_DIR "/expected/stream_cm4.nm.txt", name, 0);
}

DEVICE_JOB Job(U32 type) {
  DEVICE_JOB job = {};
  job.type = type;
  return job;
}

void Set(I32 id, I64 value) { SysVar_SetValue(SysVar_GetInfo(id), value); }

double ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

void BM_TerminalKvxFlood(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "bench_ui_terminal";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  auto* app = new QApplication(argc, argv);
  App_GuiThreadId = QThread::currentThreadId();
  Wiring_InstallAll();
  CDeviceEventWorker::Install(app);
  Set(VAR_STARTUP_COMPLETE, 1);
  Set(VAR_INITIAL_PROGRAM_OP_COMPLETE, 1);
  Set(PREF_TERMINAL_DATA_LIMIT, 0xFFFFFFFFll);

  CDevice* dev = CDevice::GetInstance();
  Counter s;
  {
    QMutexLocker lock(dev->GetApiLock());
    QuorixSim_ResetAll();
    dev->GetQuorixSettings()->TargetIF = QUORIXARM_TIF_SWD;
    dev->SetConfigParam(DCP_DEVICE_NAME, "CVSIM-M4F");
  }
  bench_sim::RunCommand(s, "SimRealTimePacing=0");
  DEVICE_JOB connect = Job(JT_CONNECT);
  connect.input1 = CM_ATTACH;
  RunJob(s, connect);
  bench_sim::Download(CORVANE_FIXTURE_DIR "/bin/stream_cm4.elf");
  RunJob(s, Job(JT_RESET));
  DEVICE_JOB runTo = Job(JT_RUN_TO);
  runTo.input1 = Symbol("main");
  runTo.input2 = ~0ull;
  const U64 halts = s.halts;
  dev->ScheduleJob(&runTo, 3);
  while (s.halts == halts) bench_sim::DrainOnce();
  {
    QMutexLocker lock(dev->GetApiLock());
    U32 mode = 1;
    QUORIXARM_WriteMemEx(static_cast<U32>(Symbol("stream_mode")), 4, &mode, 0);
  }

  // Docked in a shown main window as the program shows it: only an open terminal reads.
  QMainWindow host;
  host.resize(1000, 700);
  host.setCentralWidget(new QWidget(&host));
  auto* dock = new CDockWindow(&host);
  CTerminalWindow* terminal = CTerminalWindow::GetInstance(dock);
  dock->setWidget(terminal);
  host.addDockWidget(Qt::BottomDockWidgetArea, dock);
  host.show();
  QElapsedTimer shown;
  shown.start();
  while (!terminal->IsOpen() && shown.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  terminal->SetCaptureKVX(true);
  RunJob(s, Job(JT_CONTINUE), false);

  double lateSum = 0, lateMax = 0;
  U64 ticks = 0, bytes = 0;
  double guiCpuNs = 0;
  for (auto _ : state) {
    const U64 first = s.bytes;
    const double cpuStart = ThreadCpuNs();
    QElapsedTimer wall, since;
    wall.start();
    since.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const double late = static_cast<double>(since.nsecsElapsed()) / 1e6 - 10.0;
      lateSum += late > 0 ? late : 0;
      lateMax = std::max(lateMax, late);
      ++ticks;
      since.restart();
    });
    tick.start(10);
    while (wall.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    tick.stop();
    guiCpuNs += ThreadCpuNs() - cpuStart;
    bytes += s.bytes - first;
    state.SetIterationTime(static_cast<double>(wall.nsecsElapsed()) / 1e9);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["latency_mean_ms"] = ticks ? lateSum / static_cast<double>(ticks) : 0;
  state.counters["latency_max_ms"] = lateMax;
  state.counters["gui_cpu_us_per_kb"] = bytes ? guiCpuNs / 1e3 / (static_cast<double>(bytes) / 1024.0) : 0;
  state.counters["terminal_chars"] = static_cast<double>(terminal->GetStoredCharCount());

  dev->SetUserHaltRequested();
  RunJob(s, Job(JT_HALT));
  RunJob(s, Job(JT_STOP_KVX));
}
BENCHMARK(BM_TerminalKvxFlood)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
