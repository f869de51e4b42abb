// A 64 KiB memory view refreshed through the device data manager on the simulated board, with the Arm core
// support plug-in's caches: cold (every byte unknown, read by jobs through the probe thread) and warm
// (answered from the target memory cache while the target stays halted).
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QThread>
#include <cstring>

#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/data_cache_hooks.h"
#include "foundation/app.h"
#include "platform/quorix/sim_target.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "target/device_event.h"
#include "target/device_session.h"

#include "sim_bench_session.h"

namespace {

using bench_sim::DrainOnce;
using bench_sim::DrainUntil;
using bench_sim::RunCommand;

constexpr U64 ViewAddress = 0x20000000;
constexpr U32 ViewSize = 64 * 1024;

class View : public CDeviceEventListener {
 public:
  // Refresh compares this count before and after a request, so each completed read has to raise
  // it.
  U64 answers = 0;
  void OnDeviceReadMemDone(U64, U32, const char*, U8*, U8*) override { ++answers; }
};

// Answers a single variable, with 1; for other ids it returns false and leaves *value untouched.
bool SysVars(I32 id, I64* value) {
  if (id != VAR_INITIAL_PROGRAM_OP_COMPLETE) return false;
  *value = 1;
  return true;
}

// The program's hooks, the plug-in and a halted connection to the simulated board; false when the plug-in
// is not there.
bool Session() {
  // The initializer runs on the first call only. Both benchmarks then share one connection, and a
  // failed setup is remembered as false instead of being tried again.
  static const bool ready = [] {
    // QCoreApplication keeps references to argc and argv, so both must outlive it. They are static
    // for that reason, and the application itself is never deleted.
    static int argc = 1;
    static char arg0[] = "bench_core";
    static char* argv[] = {arg0, nullptr};
    new QCoreApplication(argc, argv);
    App_GuiThreadId = QThread::currentThreadId();
    static const APP_HOOKS appHooks = {SysVars, nullptr, nullptr, nullptr, nullptr};
    App_SetHooks(&appHooks);
    static DEVICE_SESSION_HOOKS hooks = {};
    Core::FillDeviceHooks(&hooks);
    // Set after FillDeviceHooks, so that this hook and the next one replace whatever the fill may
    // have stored in them. Both route to the data manager singleton: one names it as a listener,
    // the other drops the requests of a given listener.
    hooks.GetDataManagerListener = [] {
      return static_cast<CDeviceEventListener*>(CDeviceDataManager::GetInstance());
    };
    hooks.RemoveListenerRequests = [](CDeviceEventListener* l) {
      CDeviceDataManager::GetInstance()->DropRequestsOf(l);
    };
    Device_SetSessionHooks(&hooks);
    static DATA_MANAGER_CACHE_HOOKS cacheHooks = {};
    Core::FillDataManagerHooks(&cacheHooks);
    DataManager_SetCacheHooks(&cacheHooks);
    CDeviceDataManager::GetInstance();
#ifndef CORE_ARM_PLUGIN
    return false;
#else
    CORE_PLUGIN_CONFIG config;
    memset(&config, 0, sizeof config);
    config.CoreId = 0x0E000001;
    // The copy stops one byte short of the field, and the memset has already zeroed that last
    // byte, so the path stays terminated even when it is cut.
    strncpy(config.acPluginPath, CORE_ARM_PLUGIN, sizeof config.acPluginPath - 1);
    if (CorePlugin_Init(&config) != 0) return false;
    CDevice* device = CDevice::GetInstance();
    RunCommand("device=CVSIM-M4F", false);
    RunCommand("SimRealTimePacing=0", false);
    DEVICE_JOB connect = {};
    connect.type = JT_CONNECT;
    connect.input1 = CM_ATTACH;
    device->ScheduleJob(&connect, 3);
    // The connect job is only scheduled above. The session counts as ready once the device is both
    // connected and halted, which is the state the warm benchmark needs for its cache answers.
    return DrainUntil([device] { return device->IsConnected() && device->IsHaltedFlag(); }, false);
#endif
  }();
  return ready;
}

// Turns the asynchronous read into a blocking one: it requests the whole view, then drains until
// the listener has been called.
void Refresh(View& view) {
  // Taken before the request, so an answer that arrives while the request is still being made is
  // also noticed.
  const U64 before = view.answers;
  CDeviceDataManager::GetInstance()->ReadMemDataAsync(&view, ViewAddress, ViewSize, nullptr, 0, 0, 0, 3);
  DrainUntil([&] { return view.answers != before; }, false);
}

void BM_MemoryView64KCold(benchmark::State& state) {
  if (!Session()) {
    state.SkipWithError("no session on the simulated board");
    return;
  }
  View view;
  const uint64_t readsBefore = QuorixSim_GetMemReadCount();
  for (auto _ : state) {
    // Part of the timed loop, so the cold figure includes the cost of invalidating. Without it,
    // the iterations after the first could be answered from the cache.
    CDeviceDataManager::GetInstance()->InvalidateAll();
    Refresh(view);
  }
  state.counters["probe_reads_per_refresh"] = static_cast<double>(QuorixSim_GetMemReadCount() - readsBefore) /
                                              static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ViewSize);
}
BENCHMARK(BM_MemoryView64KCold)->Unit(benchmark::kMillisecond);

void BM_MemoryView64KWarm(benchmark::State& state) {
  if (!Session()) {
    state.SkipWithError("no session on the simulated board");
    return;
  }
  View view;
  // Fills the cache outside the timed loop. The read counter is sampled after this call, so the
  // probe reads of the fill do not show up in probe_reads_per_refresh.
  Refresh(view);
  const uint64_t readsBefore = QuorixSim_GetMemReadCount();
  for (auto _ : state) Refresh(view);
  state.counters["probe_reads_per_refresh"] = static_cast<double>(QuorixSim_GetMemReadCount() - readsBefore) /
                                              static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ViewSize);
}
BENCHMARK(BM_MemoryView64KWarm)->Unit(benchmark::kMicrosecond);

}  // namespace
