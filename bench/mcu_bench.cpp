// Emulated instructions per second of the simulated Cortex-M4 beside qemu-system-arm (-M mps2-an386) on
// the same ELF file, tests/mcu/firmware/bench_m4.elf: a loop-heavy and a call-heavy program, on the
// simulator without and with the instruction trace and execution counters. QEMU runs when it is
// installed (scripts/install-deps.sh); its start-up and shutdown, timed with no work, are subtracted.
#include "platform/mcu/mcu.h"
#include "platform/mcu/program_image.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kElf = std::string(CORVANE_SOURCE_DIR) + "/tests/mcu/firmware/bench_m4.elf";
constexpr uint32_t PARAMS = 0x20000000;  // mode, count: read by the program at its start

enum Mode : uint32_t { LOOP = 0, CALLS = 1 };

// The program on the simulator, run to its exit: the instructions it executed, 0 on failure.
uint64_t runOnMcu(CMcu& mcu, Mode mode, uint32_t count) {
  mcu.reset(true);
  const uint32_t params[2] = {mode, count};
  if (mcu.writeMem(PARAMS, params, sizeof(params)) != sizeof(params)) return 0;
  const uint64_t start = mcu.instructions();
  if (mcu.run(UINT64_MAX) != McuStopReason::Semihosting || mcu.lastStop().semihostOp != 0x18) return 0;
  return mcu.instructions() - start;
}

bool openMcu(CMcu& mcu, benchmark::State& state) {
  CProgramImage image;
  if (image.load(kElf) != 0 || mcu.openByName("CVSIM-M4F") != 0 || mcu.loadImage(image) != 0) {
    state.SkipWithError(("cannot load " + kElf).c_str());
    return false;
  }
  return true;
}

void BM_Mcu(benchmark::State& state) {
  const Mode mode = static_cast<Mode>(state.range(0));
  const bool traceAndCounters = state.range(1) != 0;
  const uint32_t count = mode == LOOP ? 20 : 100;
  CMcu mcu;
  if (!openMcu(mcu, state)) return;
  mcu.setTraceEnabled(traceAndCounters);
  mcu.setCountersEnabled(traceAndCounters);
  uint64_t instructions = 0;
  for (auto _ : state) {
    const uint64_t n = runOnMcu(mcu, mode, count);
    if (n == 0) {
      state.SkipWithError("the program did not run to its exit");
      return;
    }
    instructions += n;
  }
  state.SetItemsProcessed(static_cast<int64_t>(instructions));
  state.counters["cycles_per_insn"] =
      static_cast<double>(mcu.cycles()) / static_cast<double>(mcu.instructions());
}

// Seconds qemu-system-arm takes for the program, or a negative value when it cannot run.
double runOnQemu(Mode mode, uint32_t count) {
  const std::string modeArg = "loader,addr=0x20000000,data=" + std::to_string(mode) + ",data-len=4";
  const std::string countArg = "loader,addr=0x20000004,data=" + std::to_string(count) + ",data-len=4";
  std::vector<std::string> args = {"qemu-system-arm",
                                   "-M",
                                   "mps2-an386",
                                   "-nographic",
                                   "-monitor",
                                   "none",
                                   "-serial",
                                   "none",
                                   "-semihosting-config",
                                   "enable=on,target=native",
                                   "-kernel",
                                   kElf,
                                   "-device",
                                   modeArg,
                                   "-device",
                                   countArg};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Qemu(benchmark::State& state) {
  const Mode mode = static_cast<Mode>(state.range(0));
  const uint32_t count = mode == LOOP ? 500 : 5000;
  // Instructions of one run, from the simulator: the program is the same and deterministic.
  CMcu mcu;
  if (!openMcu(mcu, state)) return;
  const uint64_t base = runOnMcu(mcu, mode, 0);
  const uint64_t perUnit = runOnMcu(mcu, mode, 1) - base;
  const double idle = runOnQemu(mode, 0);
  if (idle < 0) {
    state.SkipWithError("qemu-system-arm is not installed or failed");
    return;
  }
  uint64_t instructions = 0;
  for (auto _ : state) {
    const double t = runOnQemu(mode, count);
    if (t < 0) {
      state.SkipWithError("qemu-system-arm failed");
      return;
    }
    state.SetIterationTime(std::max(t - idle, 1e-6));
    instructions += base + perUnit * count;
  }
  state.SetItemsProcessed(static_cast<int64_t>(instructions));
}

}  // namespace

// Arguments: program (0 loop, 1 calls), trace and counters (0 off, 1 on).
BENCHMARK(BM_Mcu)
    ->ArgNames({"calls", "trace"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Qemu)->ArgNames({"calls"})->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);
