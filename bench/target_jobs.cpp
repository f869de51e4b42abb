// Cost of the job and event paths: one job from scheduling through the probe thread to its dispatch on the
// calling thread, and one notification through the TargetToGUI ring.
#include <benchmark/benchmark.h>
#include <QCoreApplication>

#include "foundation/app.h"
#include "target/device.h"
#include "target/device_event.h"

namespace {

QCoreApplication* App() {
  static int argc = 1;
  static char arg0[] = "bench_target";
  static char* argv[] = {arg0, nullptr};
  static QCoreApplication* app = [] {
    auto* a = new QCoreApplication(argc, argv);
    App_GuiThreadId = QThread::currentThreadId();
    return a;
  }();
  return app;
}

class Sink : public CDeviceEventListener {
 public:
  U64 completions = 0;
  void OnDeviceResetExecStateDone() override { ++completions; }
};

// Drains the ring on this thread (no worker is installed here).
void DrainOnce() {
  DEVICE_EVENT e;
  char text[DEVICE_EVENT_TEXT_MAX + 1];
  for (TargetToGUI_PopEvent(&e, text); e.kind != DEVICE_EVENT_NONE; TargetToGUI_PopEvent(&e, text))
    TargetToGUI_DispatchEvent(&e, text);
}

void BM_JobRoundTrip(benchmark::State& state) {
  App();
  CDevice* device = CDevice::GetInstance();
  Sink sink;
  for (auto _ : state) {
    const U64 before = sink.completions;
    DEVICE_JOB job = {};
    job.type = JT_RESET_EXEC_STATE;
    device->ScheduleJob(&job, 0);
    while (sink.completions == before) DrainOnce();
  }
}
BENCHMARK(BM_JobRoundTrip);

void BM_JobBatch(benchmark::State& state) {
  App();
  CDevice* device = CDevice::GetInstance();
  Sink sink;
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const U64 target = sink.completions + n;
    for (int i = 0; i < n; ++i) {
      DEVICE_JOB job = {};
      job.type = JT_RESET_EXEC_STATE;
      device->ScheduleJob(&job, static_cast<U32>(i % 3));
    }
    while (sink.completions < target) DrainOnce();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_JobBatch)->Arg(1000);

void BM_NotificationPushPop(benchmark::State& state) {
  App();
  DEVICE_EVENT e;
  char text[DEVICE_EVENT_TEXT_MAX + 1];
  for (auto _ : state) {
    TargetToGUI_SetStatusMsg("CPU halted");
    TargetToGUI_PopEvent(&e, text);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_NotificationPushPop);

}  // namespace
