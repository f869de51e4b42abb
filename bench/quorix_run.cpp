// The probe library over the simulated microcontroller: a whole fixture run with semihosting served, and
// the cost of the calls a GUI makes while the core runs (memory reads and halt polls between slices).
#include "platform/mcu/program_image.h"
#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string FixtureDir() {
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../tests/firmware/";
}

bool Setup(const char* program, CProgramImage* image) {
  QuorixSim_ResetAll();
  char answer[256];
  if (QUORIXARM_Open() || QUORIXARM_ExecCommand("device=MK66FN2M0XXX18", answer, sizeof(answer)) ||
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

}  // namespace
