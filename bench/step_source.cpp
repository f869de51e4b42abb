// Source-level stepping on the simulated Cortex-M4 board, job to completion: a step over a line whose call
// runs many thousand instructions (run to the next line), a thousand consecutive steps over the lines of the
// -O0 program's computation, steps through the optimised programs, and a step over a loop written on one
// line against the same step when the loop runs once.
#include <benchmark/benchmark.h>
#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/core.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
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
constexpr const char* kOptimised = CORVANE_FIXTURE_DIR "/bin/cm4_opt_o2.elf";
constexpr const char* kOptimisedO0 = CORVANE_FIXTURE_DIR "/bin/cm4_opt_o0.elf";
constexpr const char* kScheduler = CORVANE_FIXTURE_DIR "/bin/cm4_sched_clang_o2.elf";

U64 FunctionEntry(const char* name) {
  U64 entry = ~0ull;
  for (ELF_SYM_HANDLE h : ELFW_FindSymbolsByName(QString::fromLatin1(name), true, false, false, false, false))
    entry = std::min(entry, ELFW_GetSymbolAddrRange(h).first);
  return entry;
}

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

// 300 steps from a function's first instruction, into and over in turn, as a user goes through a program.
// Each step is one job to its completion, run-to and halt handling included.
void MixedStepsFrom(benchmark::State& state, const char* elf, const char* function) {
  Session& s = Open(elf);
  const U64 start = FunctionEntry(function);
  for (auto _ : state) {
    state.PauseTiming();
    RunTo(s, start);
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

// The optimised frame-shape program from main: recursion, inlined calls with their frames, the C library's
// routines and loops on one line.
void BM_FrameShapeSteps(benchmark::State& state) { MixedStepsFrom(state, kFrames, "main"); }
BENCHMARK(BM_FrameShapeSteps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The optimised-step program at -O2 from its round: variadic loops, a tail call, libgcc's double routines, a
// trap and the hand-written routines.
void BM_OptimisedSteps(benchmark::State& state) { MixedStepsFrom(state, kOptimised, "run_round"); }
BENCHMARK(BM_OptimisedSteps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The scheduler program at clang -O2 from its task switch's pick: out of the handlers through their exception
// returns into the tasks, across yields and ticks.
void BM_SchedulerSteps(benchmark::State& state) { MixedStepsFrom(state, kScheduler, "sched_pick"); }
BENCHMARK(BM_SchedulerSteps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A step over the loop of spin_sum, written on one line, in the -O0 program: the round calls it with 1
// iteration, the next one with 10,000. The loop line's first address and the next line's, from the line
// table.
struct LOOP_LINE {
  U64 start = ~0ull, next = ~0ull;
};
LOOP_LINE SpinSumLoopLine() {
  LOOP_LINE l;
  const U64 entry = FunctionEntry("spin_sum");
  const ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(ELFW_GetFunctionAt(entry, true));
  CSrcLoc loop;
  for (U64 a = entry; a != ~0ull && a < entry + range.second; a = ELFW_GetNextLineAddr(a)) {
    const CSrcLoc loc = ELFW_GetSrcLocAt(a);
    // The loop is the function's third line: after its entry and the line that sets acc.
    if (loop.Line == 0 && a != entry && ELFW_GetSrcLocAt(entry).Line + 2 == loc.Line) {
      loop = loc;
      l.start = a;
    } else if (loop.Line != 0 && loc.Line != loop.Line) {
      l.next = a;
      break;
    }
  }
  return l;
}

// Halted at the loop line's start in the round whose call iterates the given number of times (the first
// round 1, the second 10,000).
void RunToLoop(Session& s, const LOOP_LINE& loop, int iterations) {
  RunTo(s, loop.start);
  if (iterations == 1) return;
  DEVICE_JOB go = {};
  go.type = JT_RUN_TO;
  go.input1 = loop.start;
  go.input2 = ~0ull;
  const U64 before = s.completions;
  CDevice::GetInstance()->ScheduleJob(&go, 3);
  while (s.completions == before || s.lastPc != loop.start) DrainOnce();
}

void BM_StepOverLoopLine(benchmark::State& state) {
  Session& s = Open(kOptimisedO0);
  const LOOP_LINE loop = SpinSumLoopLine();
  if (loop.start == ~0ull || loop.next == ~0ull) {
    state.SkipWithError("no loop line in spin_sum");
    return;
  }
  const int iterations = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    RunToLoop(s, loop, iterations);
    state.ResumeTiming();
    DEVICE_JOB step = {};
    step.type = JT_STEP_OVER;
    RunJob(s, step);
    if (s.lastPc != loop.next) state.SkipWithError("the step stopped elsewhere than at the next line");
  }
  state.counters["iterations"] = iterations;
}
BENCHMARK(BM_StepOverLoopLine)->Arg(1)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
