// Unwinding on the simulated Cortex-M4 board: 64 frames of recursion (the call-stack fixture stopped at the
// bottom of its recursion), cold: no cached rules, no cached target memory or registers, every read a device
// job answered through the event loop, as after a fresh halt. With call-frame information and with
// instruction analysis.
#include <benchmark/benchmark.h>
#include <QCoreApplication>

#include <cstring>
#include <string>

#include "app/wiring.h"
#include "core/call_stack.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/inst_cache.h"
#include "core/unwind_rules.h"
#include "debuginfo/elfw.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "platform/mcu/harness/program_image.h"
#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"
#include "sim_bench_session.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "target/device_event.h"

namespace {

// The unwinding source that SysVars reports. The benchmark sets it from its argument before the
// first unwind.
I64 g_source = UNWINDING_SRC_DWARF;

// Answers every variable: the chosen source, 1 for the two completion flags, 0 for anything else.
// The program therefore sees startup and the initial program operation as finished.
bool SysVars(I32 id, I64* value) {
  if (id == VAR_CALLSTACK_UNWIND_INFO_SRC) {
    *value = g_source;
    return true;
  }
  *value = id == VAR_INITIAL_PROGRAM_OP_COMPLETE || id == VAR_STARTUP_COMPLETE;
  return true;
}

using bench_sim::DrainOnce;
using bench_sim::RunJob;
using bench_sim::Session;

// The address comes from a symbol listing, not from the ELF file, so the two fixtures must belong
// to the same build.
U64 Symbol(const char* name) {
  return bench_sim::NmSymbol(CORVANE_FIXTURE_DIR "/expected/cm4_unwind.nm.txt", name);
}

// Connected, downloaded and halted at the bottom of the recursion.
Session& Open() {
  // Built on the first call only and never freed; both benchmark arguments unwind the same halted
  // target.
  static Session* session = [] {
    static int argc = 1;
    static char arg0[] = "bench_unwind";
    static char* argv[] = {arg0, nullptr};
    new QCoreApplication(argc, argv);
    App_GuiThreadId = QThread::currentThreadId();
    CDeviceEventWorker::Install(QCoreApplication::instance());
    Wiring_InstallAll();
    static const APP_HOOKS hooks = {SysVars, nullptr, nullptr, nullptr, nullptr};
    App_SetHooks(&hooks);
    CDevice* dev = CDevice::GetInstance();
    auto* s = new Session;
    {
      QMutexLocker lock(dev->GetApiLock());
      QuorixSim_ResetAll();
      QuorixSim_SetTargetFactory(nullptr);
      CORE_PLUGIN_CONFIG config;
      // Fields that CorePlugin_FillConfig leaves alone are then zero instead of indeterminate.
      memset(&config, 0, sizeof config);
      CorePlugin_FillConfig(0x0E000001, &config);
      // The tests run left to right, so the semihosting function is called only after the plug-in
      // has started and only if it provides one.
      if (CorePlugin_Init(&config) == 0 && Core::GetPluginAPI().pfInitSemihosting &&
          Core::GetPluginAPI().pfInitSemihosting("") == 0)
        dev->SetTargetSemihostingActive(true);
      ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_unwind.elf"));
      // The first number leaves room above the 64 frames expected; the second is one more than the
      // highest register index, so that index is counted too.
      Core::ResetFrameRegTable(100, Core::GetStaticInfo().MaxUnwindRegIndex + 1);
    }
    InstCache_UpdateFromSections();
    for (const char* command : {"device=CVSIM-M4F", "SimRealTimePacing=0"}) {
      DEVICE_JOB job = {};
      job.type = JT_EXEC_QUORIX_CMD;
      // Allocated to the command's length without a terminating zero: 16 bytes for
      // "device=CVSIM-M4F".
      CDevice::AllocJobParam(&job, 0, static_cast<U32>(strlen(command)));
      CDevice::AllocJobParam(&job, 1, 256);
      memcpy(job.param[0], command, strlen(command));
      RunJob(*s, job, false);
    }
    DEVICE_JOB connect = {};
    connect.type = JT_CONNECT;
    connect.input1 = CM_ATTACH;
    RunJob(*s, connect);
    CProgramImage image;
    image.load(CORVANE_FIXTURE_DIR "/bin/cm4_unwind.elf");
    {
      QMutexLocker lock(dev->GetApiLock());
      dev->BeginDownload();
      for (const McuSegment& seg : image.segments()) {
        std::vector<U8> bytes(seg.data.begin(), seg.data.end());
        if (!bytes.empty())
          dev->WriteMem(seg.address, static_cast<U32>(bytes.size()), 4096, -1, 0, nullptr, bytes.data());
      }
      dev->EndDownload();
    }
    // The reset follows the download because a Cortex-M core loads its stack pointer and start
    // address from the vector table at reset, and that table is part of the image.
    DEVICE_JOB reset = {};
    reset.type = JT_RESET;
    RunJob(*s, reset);
    const U64 bottom = Symbol("unwind_recursion_bottom");
    DEVICE_JOB runTo = {};
    runTo.type = JT_RUN_TO;
    runTo.input1 = bottom;
    runTo.input2 = ~0ull;
    // Read before the job is scheduled, so that its completion cannot be missed. The wait ends
    // when a completion has been counted since and the last PC is the bottom of the recursion.
    const U64 before = s->completions;
    dev->ScheduleJob(&runTo, 3);
    while (s->completions == before || s->lastPc != bottom) DrainOnce();
    return s;
  }();
  return *session;
}

// One run as the call stack window drives it; the frame count.
int UnwindOnce() {
  CCallStack* cs = CCallStack::GetInstance();
  bool complete = false;
  // Both connections end with this object on return. Otherwise a later run would still call the
  // lambda that refers to this run's local flag, and each run would add another step per frame.
  QObject context;
  // Queued, so the next step starts from the event loop after the signal's emission has returned,
  // instead of nesting one call deeper for each frame.
  QObject::connect(
      cs, &CCallStack::UnwindNextFrameDone, &context, [cs] { cs->UnwindNextFrame(); }, Qt::QueuedConnection);
  QObject::connect(cs, &CCallStack::UnwindComplete, &context, [&complete] { complete = true; });
  cs->PrepareUnwind();
  // Starts the chain, after both connections are in place; each finished frame then queues the
  // next step until UnwindComplete sets the flag.
  cs->UnwindNextFrame();
  while (!complete) DrainOnce();
  return cs->GetFrameCount();
}

void BM_Unwind64FramesCold(benchmark::State& state) {
  Open();
  g_source = state.range(0);
  int frames = 0;
  for (auto _ : state) {
    // The clearing is not timed. All three stores have to be emptied on each pass, or the second
    // iteration would find rules, target data or frames left by the first.
    state.PauseTiming();
    Unwind_ClearRuleCache();
    CDeviceDataManager::GetInstance()->InvalidateAll();
    CCallStack::GetInstance()->Clear();
    state.ResumeTiming();
    frames = UnwindOnce();
  }
  // The recursion's 61 frames, unwind_run, main and the reset handler.
  if (frames != 64) state.SkipWithError("not 64 frames");
  state.counters["frames"] = frames;
}
// Measured in wall-clock time, since the main thread's CPU time would leave out the time spent
// waiting for device jobs.
BENCHMARK(BM_Unwind64FramesCold)
    ->Arg(UNWINDING_SRC_DWARF)
    ->Arg(UNWINDING_SRC_INST_ANALYSIS)
    ->ArgName("source")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
