// Source-level stepping on the simulated Cortex-M4 board running the -O0 fixture, job to completion: a
// step over a line whose call runs many thousand instructions (run to the next line), and a thousand
// consecutive steps over the lines of the program's computation.
#include <benchmark/benchmark.h>
#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/core.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/sys_var_ids.h"
#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"
#include "sim_bench_session.h"
#include "target/device.h"
#include "target/device_event.h"

namespace {

bool SysVars(I32 id, I64* value) {
  *value =
      id == VAR_INITIAL_PROGRAM_OP_COMPLETE || id == VAR_STARTUP_COMPLETE || id == VAR_CONTEXT_AWARE_STEPPING;
  return true;
}

using bench_sim::DrainOnce;
using bench_sim::RunJob;
using bench_sim::Session;

Session& Open() {
  static Session* session = [] {
    bench_sim::StartApp("bench_step", SysVars);
    CDevice* dev = CDevice::GetInstance();
    auto* s = new Session;
    {
      QMutexLocker lock(dev->GetApiLock());
      QuorixSim_ResetAll();
      QuorixSim_SetTargetFactory(nullptr);
      CORE_PLUGIN_CONFIG config;
      memset(&config, 0, sizeof config);
      CorePlugin_FillConfig(0x0E000001, &config);
      if (CorePlugin_Init(&config) == 0 && Core::GetPluginAPI().pfInitSemihosting &&
          Core::GetPluginAPI().pfInitSemihosting("") == 0)
        dev->SetTargetSemihostingActive(true);
    }
    for (const char* command : {"device=CVSIM-M4F", "SimRealTimePacing=0"})
      bench_sim::RunCommand(*s, command);
    DEVICE_JOB connect = {};
    connect.type = JT_CONNECT;
    connect.input1 = CM_ATTACH;
    RunJob(*s, connect);
    return s;
  }();
  return *session;
}

// The session with a program opened and downloaded: each benchmark names its own.
Session& Open(const char* elf) {
  Session& s = Open();
  static std::string current;
  if (current != elf) {
    CDevice* dev = CDevice::GetInstance();
    {
      QMutexLocker lock(dev->GetApiLock());
      ELFW_Open(QString::fromUtf8(elf));
    }
    bench_sim::Download(elf);
    current = elf;
  }
  return s;
}

constexpr const char* kProgram = CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf";
constexpr const char* kFrames = CORVANE_FIXTURE_DIR "/bin/cm4_frames_o2.elf";

// Reset and run to an address (the start of a source line).
void RunTo(Session& s, U64 address) {
  DEVICE_JOB reset = {};
  reset.type = JT_RESET;
  RunJob(s, reset);
  DEVICE_JOB runTo = {};
  runTo.type = JT_RUN_TO;
  runTo.input1 = address;
  runTo.input2 = ~0ull;
  const U64 before = s.completions;
  CDevice::GetInstance()->ScheduleJob(&runTo, 3);
  while (s.completions == before || s.lastPc != address) DrainOnce();
}

// "hash = fw_mix(hash, fibonacci(15));" of compute_run and the line after it (expected/step_stops.txt);
// fixture addresses of cm4_o0 (expected/cm4_o0.nm.txt).
constexpr U64 kFibonacciLine = 0x67a;
constexpr U64 kNextLine = 0x68c;
constexpr U64 kSortHistory = 0x560;  // sort_history: nested loops over 64 values, no calls

void BM_StepOverLongLine(benchmark::State& state) {
  Session& s = Open(kProgram);
  CDevice* dev = CDevice::GetInstance();
  // How many instructions the line runs: single steps from its start to the next line.
  RunTo(s, kFibonacciLine);
  U64 instructions = 0;
  {
    QMutexLocker lock(dev->GetApiLock());
    const U32 pcIndex = QUORIX_ARM_REG_PC;
    for (U64 pc = kFibonacciLine; pc != kNextLine && instructions < 10000000; ++instructions) {
      QUORIXARM_Step();
      U8 st = 0;
      QUORIXARM_ReadRegs(&pcIndex, &pc, &st, 1);
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    RunTo(s, kFibonacciLine);
    state.ResumeTiming();
    DEVICE_JOB step = {};
    step.type = JT_STEP_OVER;
    RunJob(s, step);
    if (s.lastPc != kNextLine) state.SkipWithError("the step stopped elsewhere");
  }
  state.counters["instructions"] = static_cast<double>(instructions);
}
BENCHMARK(BM_StepOverLongLine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThousandSourceSteps(benchmark::State& state) {
  Session& s = Open(kProgram);
  for (auto _ : state) {
    state.PauseTiming();
    RunTo(s, kSortHistory);
    state.ResumeTiming();
    for (int i = 0; i < 1000; ++i) {
      DEVICE_JOB step = {};
      step.type = i % 2 ? JT_STEP_INTO : JT_STEP_OVER;
      RunJob(s, step);
    }
  }
  state.counters["per_step_us"] =
      benchmark::Counter(1000.0 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ThousandSourceSteps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The optimised frame-shape program from main's first instruction: steps into and over in turn through
// recursion, inlined calls with their frames, the C library's routines and loops on one line, the way a
// user goes through it. Each step is one job to its completion, run-to and halt handling included.
void BM_FrameShapeSteps(benchmark::State& state) {
  Session& s = Open(kFrames);
  U64 main = ~0ull;
  for (ELF_SYM_HANDLE h : ELFW_FindSymbolsByName(QStringLiteral("main"), true, false, false, false, false))
    main = std::min(main, ELFW_GetSymbolAddrRange(h).first);
  for (auto _ : state) {
    state.PauseTiming();
    RunTo(s, main);
    state.ResumeTiming();
    for (int i = 0; i < 300; ++i) {
      DEVICE_JOB step = {};
      step.type = i % 3 == 0 ? JT_STEP_OVER : JT_STEP_INTO;
      RunJob(s, step);
    }
  }
  state.counters["per_step_us"] =
      benchmark::Counter(300.0 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameShapeSteps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
