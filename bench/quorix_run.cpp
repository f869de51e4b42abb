// The probe library over the simulated microcontroller: a whole fixture run with semihosting served, the
// cost of the calls a GUI makes while the core runs (memory reads and halt polls between slices), the loop
// program of bench_mcu run through the library's emulation thread (beside BM_Mcu's figure for the
// simulator alone), and the same with a thread setting and clearing a watchpoint every millisecond.
#include "platform/mcu/harness/program_image.h"
#include "platform/mcu/mcu.h"
#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string FixtureDir() {
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../tests/firmware/";
}

bool Setup(const char* program, CProgramImage* image, const char* device = "device=MK66FN2M0XXX18") {
  QuorixSim_ResetAll();
  char answer[256];
  if (QUORIXARM_Open() || QUORIXARM_ExecCommand(device, answer, sizeof(answer)) ||
      QUORIXARM_ExecCommand("SimRealTimePacing=0", answer, sizeof(answer)) || QUORIXARM_Connect())
    return false;
  if (image->load(FixtureDir() + program) < 0 || QUORIXARM_BeginDownload(0)) return false;
  for (const McuSegment& s : image->segments()) {
    if (!s.data.empty() &&
        QUORIXARM_WriteMemEx(s.address, uint32_t(s.data.size()), s.data.data(), 0) != int(s.data.size()))
      return false;
  }
  return QUORIXARM_EndDownload() == 0 && QUORIXARM_Reset() == 0;
}

// Serves semihosting stops until SYS_EXIT; false when the core stops for another reason.
bool RunToExit() {
  for (;;) {
    QUORIXARM_GoEx(0xFFFFFFFF, 0);
    while (QUORIXARM_IsHalted() == 0) {
    }
    QUORIXARM_MOE_INFO moe;
    if (QUORIXARM_GetMOEs(&moe, 1) != 1 || moe.HaltReason != QUORIX_HALT_REASON_SEMIHOSTING) return false;
    if (moe.SemihostOp == 0x18) return true;
    const uint32_t regs[2] = {QUORIX_ARM_REG_R0, QUORIX_ARM_REG_PC};
    const uint64_t values[2] = {0, moe.Addr + 2};
    QUORIXARM_WriteRegs(regs, values, nullptr, 2);
  }
}

void BM_FixtureRunToExit(benchmark::State& state) {
  CProgramImage image;
  if (!Setup("bin/cm4_o0.elf", &image)) {
    state.SkipWithError("setup failed");
    return;
  }
  for (auto _ : state) {
    QUORIXARM_Reset();
    if (!RunToExit()) {
      state.SkipWithError("run did not end in SYS_EXIT");
      break;
    }
  }
  QuorixSim_ResetAll();
}
BENCHMARK(BM_FixtureRunToExit)->Unit(benchmark::kMillisecond);

void BM_ReadMemWhileRunning(benchmark::State& state) {
  CProgramImage image;
  if (!Setup("bin/demo_cm4.elf", &image)) {
    state.SkipWithError("setup failed");
    return;
  }
  QUORIXARM_WriteU32(image.symbolValue("demo_semihost_period_ms"), 0);
  const uint32_t address = image.symbolValue("demo_samples");
  QUORIXARM_GoEx(0xFFFFFFFF, 0);
  uint8_t buffer[256];
  for (auto _ : state) {
    if (QUORIXARM_IsHalted() == 1) {
      // The start-up banner: step over the semihosting trap.
      QUORIXARM_MOE_INFO moe;
      QUORIXARM_GetMOEs(&moe, 1);
      const uint32_t pc = QUORIX_ARM_REG_PC;
      const uint64_t next = moe.Addr + 2;
      QUORIXARM_WriteRegs(&pc, &next, nullptr, 1);
      QUORIXARM_GoEx(0xFFFFFFFF, 0);
    }
    benchmark::DoNotOptimize(QUORIXARM_ReadMemEx(address, sizeof(buffer), buffer, 0));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof(buffer)));
  QuorixSim_ResetAll();
}
BENCHMARK(BM_ReadMemWhileRunning)->Unit(benchmark::kMicrosecond);

constexpr uint32_t BENCH_PARAMS = 0x20000000;  // mode, count of bench_m4.elf
constexpr uint32_t BENCH_LOOPS = 20;           // the loop program: 20 million iterations

// Instructions the loop program runs, counted by the simulator itself (the program is deterministic).
uint64_t LoopInstructions() {
  CMcu mcu;
  CProgramImage image;
  if (image.load(FixtureDir() + "../mcu/firmware/bench_m4.elf") < 0 || mcu.openByName("CVSIM-M4F") ||
      mcu.loadImage(image))
    return 0;
  mcu.reset(true);
  const uint32_t params[2] = {0, BENCH_LOOPS};
  mcu.writeMem(BENCH_PARAMS, params, sizeof(params));
  mcu.run(UINT64_MAX);
  return mcu.instructions();
}

// One run of the loop program through the library, the GUI looking for the halt every millisecond.
bool RunLoopProgram() {
  if (QUORIXARM_Reset()) return false;
  const uint32_t params[2] = {0, BENCH_LOOPS};
  if (QUORIXARM_WriteMemEx(BENCH_PARAMS, sizeof(params), reinterpret_cast<const uint8_t*>(params), 0) !=
      int(sizeof(params)))
    return false;
  QUORIXARM_GoEx(0xFFFFFFFF, 0);
  while (QUORIXARM_IsHalted() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  QUORIXARM_MOE_INFO moe;
  return QUORIXARM_GetMOEs(&moe, 1) == 1 && moe.HaltReason == QUORIX_HALT_REASON_SEMIHOSTING &&
         moe.SemihostOp == 0x18;
}

// Argument: 1 with a thread that sets and clears a watchpoint (on a word the program never touches) every
// millisecond while the program runs.
void BM_LoopThroughProbe(benchmark::State& state) {
  const uint64_t instructions = LoopInstructions();
  CProgramImage image;
  if (!instructions || !Setup("../mcu/firmware/bench_m4.elf", &image, "device=CVSIM-M4F")) {
    state.SkipWithError("setup failed");
    return;
  }
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> toggles{0};
  std::thread toggler;
  if (state.range(0)) {
    toggler = std::thread([&] {
      while (!stop.load()) {
        QUORIXARM_DATA_EVENT e{};
        e.SizeOfStruct = sizeof(e);
        e.Type = 1;
        e.Addr = BENCH_PARAMS + 0x100;
        e.DataMask = 0xFFFFFFFFu;
        e.Access = 4;
        e.AccessMask = 0x01;
        uint32_t handle = 0;
        if (QUORIXARM_SetDataEvent(&e, &handle) == 0) QUORIXARM_ClrDataEvent(handle);
        ++toggles;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  uint64_t done = 0;
  for (auto _ : state) {
    if (!RunLoopProgram()) {
      state.SkipWithError("run did not end in SYS_EXIT");
      break;
    }
    done += instructions;
  }
  stop = true;
  if (toggler.joinable()) toggler.join();
  state.SetItemsProcessed(static_cast<int64_t>(done));
  state.counters["toggles"] = static_cast<double>(toggles.load());
  QuorixSim_ResetAll();
}
BENCHMARK(BM_LoopThroughProbe)
    ->ArgNames({"toggling"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Halt with the trace on while the core is busy and the statistics of a 2 MB program's 32,000 functions
// are read, as the probe thread does for the code profile: its jobs run one after another, so the halt is
// carried out when the read under way ends. Argument 0: one library call per function (the device's old
// read), 1: one call per span of neighbouring functions (its read now). "halt_ms" is the longest time from
// the user's halt to the halted core (goal: within 1 s).
void BM_HaltWithTraceWhileStatisticsAreRead(benchmark::State& state) {
  CProgramImage image;
  if (!Setup("../mcu/firmware/bench_m4.elf", &image)) {
    state.SkipWithError("setup failed");
    return;
  }
  constexpr uint32_t kFunctions = 32000, kFunctionBytes = 64;
  const bool joined = state.range(0) != 0;
  std::vector<QUORIX_STRACE_INST_STAT> stats(2 * (uint64_t(kFunctions) * kFunctionBytes / 2 + 1));
  double longestMs = 0;
  for (auto _ : state) {
    QUORIXARM_Reset();
    const uint32_t params[2] = {0, 0x7FFFFFFF};  // the loop program, busy for minutes
    QUORIXARM_WriteMemEx(BENCH_PARAMS, sizeof(params), reinterpret_cast<const uint8_t*>(params), 0);
    QUORIX_STRACE_Start();
    QUORIXARM_GoEx(0xFFFFFFFF, 0);
    std::atomic<bool> haltAsked{false};
    std::atomic<int64_t> haltedAfterNs{-1};
    std::thread probe([&] {
      const auto asked = [&] { return haltAsked.load(); };
      for (bool stop = false; !stop;) {
        // One read job; the halt waits for its end.
        if (joined) {
          QUORIX_STRACE_GetInstStats(stats.data(), 0, static_cast<uint32_t>(stats.size()), sizeof(stats[0]),
                                     QUORIX_STRACE_STAT_FETCHED | QUORIX_STRACE_STAT_SKIPPED);
        } else {
          for (uint32_t f = 0; f < kFunctions; ++f)
            QUORIX_STRACE_GetInstStats(stats.data(), f * kFunctionBytes, 2 * (kFunctionBytes / 2 + 1),
                                       sizeof(stats[0]),
                                       QUORIX_STRACE_STAT_FETCHED | QUORIX_STRACE_STAT_SKIPPED);
        }
        stop = asked();
      }
      QUORIXARM_Halt();
      while (QUORIXARM_IsHalted() == 0) {
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    haltAsked = true;
    probe.join();
    haltedAfterNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
            .count();
    longestMs = std::max(longestMs, static_cast<double>(haltedAfterNs.load()) / 1e6);
    state.SetIterationTime(static_cast<double>(haltedAfterNs.load()) / 1e9);
    QUORIX_STRACE_Stop();
  }
  state.counters["halt_ms"] = longestMs;
  QuorixSim_ResetAll();
}
BENCHMARK(BM_HaltWithTraceWhileStatisticsAreRead)
    ->ArgNames({"joined"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
