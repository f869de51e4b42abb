// Emulated instructions per second of the simulated Cortex-M4, for a call-heavy and a loop-heavy program,
// with and without the instruction-trace recorder. The program bytes are tests/mcu/firmware/bench_m4.S
// assembled at address 0.
#include "platform/mcu/mcu.h"

#include <benchmark/benchmark.h>

namespace {

const uint8_t g_program[] = {
    0x00, 0x00, 0x01, 0x20, 0x09, 0x00, 0x00, 0x00, 0x14, 0x20, 0x00, 0xf0, 0x02, 0xf8, 0xff, 0xf7,
    0xfb, 0xbf, 0x30, 0xb5, 0x02, 0x28, 0x08, 0xdb, 0x04, 0x46, 0x01, 0x38, 0xff, 0xf7, 0xf9, 0xff,
    0x05, 0x46, 0xa0, 0x1e, 0xff, 0xf7, 0xf5, 0xff, 0x40, 0x19, 0x30, 0xbd, 0x03, 0x48, 0x09, 0x18,
    0x4a, 0x40, 0x01, 0x38, 0xfb, 0xd1, 0xff, 0xf7, 0xf9, 0xbf, 0x00, 0x00, 0x40, 0x42, 0x0f, 0x00,
};
constexpr uint32_t CALLS_ENTRY = 0x08;
constexpr uint32_t LOOP_ENTRY = 0x2C;
constexpr uint64_t SLICE = 1'000'000;

void runProgram(benchmark::State& state, uint32_t entry, bool trace) {
  CMcu mcu;
  if (mcu.openByName("CVSIM-M4F") != 0) {
    state.SkipWithError("cannot open the device");
    return;
  }
  mcu.setFlashWritable(true);
  mcu.writeMem(0, g_program, sizeof(g_program));
  mcu.setFlashWritable(false);
  mcu.reset(true);
  mcu.setPc(entry);
  mcu.setTraceEnabled(trace);
  const uint64_t start = mcu.instructions();
  for (auto _ : state) {
    if (mcu.run(SLICE) != McuStopReason::None) {
      state.SkipWithError("unexpected stop");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(mcu.instructions() - start));
  state.counters["cycles_per_insn"] =
      static_cast<double>(mcu.cycles()) / static_cast<double>(mcu.instructions() ? mcu.instructions() : 1);
}

void BM_McuCalls(benchmark::State& state) { runProgram(state, CALLS_ENTRY, false); }

void BM_McuCallsTrace(benchmark::State& state) { runProgram(state, CALLS_ENTRY, true); }

void BM_McuLoop(benchmark::State& state) { runProgram(state, LOOP_ENTRY, false); }

void BM_McuLoopTrace(benchmark::State& state) { runProgram(state, LOOP_ENTRY, true); }

}  // namespace

BENCHMARK(BM_McuCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McuCallsTrace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McuLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McuLoopTrace)->Unit(benchmark::kMillisecond);
