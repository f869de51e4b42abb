// Emulated instructions per second of the simulated Cortex-M4 and RV32 cores beside qemu-system-arm
// (-M mps2-an386) and qemu-system-riscv32 (-M virt) on the same programs, tests/mcu/firmware/bench_m4.elf
// and bench_rv32*.elf: a loop-heavy and a call-heavy program, on the simulator without and with the
// instruction trace and execution counters, and with one watchpoint set (on a word the program never
// touches). Also the cost of setting and clearing a watchpoint between two slices of a run. QEMU runs when
// it is installed (scripts/install-deps.sh), timed by its CPU time; its start-up and shutdown, timed with no
// work, are subtracted. Beside them two real workloads, the crypto program (hashes and bignum arithmetic in
// C, built as firmware is) and the compression program (zlib deflating and inflating a text), on both in
// one run, with their ratio, and the crypto program on the emulator library alone: the simulator's floor.
// On the simulator alone: the loop with a timer interrupting it every 1,000 cycles (QEMU's timers follow
// the host's clock, not the instructions), and single steps per second, in a row and each after a short
// run. The call-heavy program is bound by the emulator library's store path: the packaged library treats
// every page of RAM as clean (its cpu_physical_memory_is_clean() always answers true), so each store's TLB
// entry keeps TLB_NOTDIRTY and every store to RAM goes through store_helper() and notdirty_write(), which
// looks for translated code to invalidate; no mapping or hook of the model's changes that. (The page
// collection it also built per store is skipped on that release: platform/mcu/mcu.cpp.) The store loop on
// the library alone shows what a store costs there.
#include "bench/large_firmware.h"
#include "platform/mcu/harness/program_image.h"
#include "platform/mcu/mcu.h"

#include <benchmark/benchmark.h>
#include <unicorn/unicorn.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

enum Mode : uint32_t { LOOP = 0, CALLS = 1, TICKS = 2 };

struct Target {
  const char* device;
  std::string elf;      // for the simulator
  std::string qemuElf;  // the same program as QEMU's board loads it
  uint32_t params;      // mode, count: read by the program at its start
  std::vector<std::string> qemu;
};

const Target& targetOf(int64_t core) {
  static const std::string dir = std::string(CORVANE_SOURCE_DIR) + "/tests/mcu/firmware/";
  static const Target m4{"CVSIM-M4F",
                         dir + "bench_m4.elf",
                         dir + "bench_m4.elf",
                         0x20000000,
                         {"qemu-system-arm", "-M", "mps2-an386"}};
  static const Target rv32{"CVSIM-RV32",
                           dir + "bench_rv32.elf",
                           dir + "bench_rv32_virt.elf",
                           0x80010000,
                           {"qemu-system-riscv32", "-M", "virt", "-bios", "none", "-cpu",
                            "rv32,f=false,d=false,s=false,u=false,h=false"}};
  return core == 0 ? m4 : rv32;
}

// The program on the simulator, run to its exit: the instructions it executed, 0 on failure.
uint64_t runOnMcu(CMcu& mcu, const Target& t, Mode mode, uint32_t count) {
  mcu.reset(true);
  const uint32_t params[2] = {mode, count};
  if (mcu.writeMem(t.params, params, sizeof(params)) != sizeof(params)) return 0;
  const uint64_t start = mcu.instructions();
  if (mcu.run(UINT64_MAX) != McuStopReason::Semihosting || mcu.lastStop().semihostOp != 0x18) return 0;
  return mcu.instructions() - start;
}

bool openMcu(CMcu& mcu, const Target& t, benchmark::State& state) {
  CProgramImage image;
  if (image.load(t.elf) != 0 || mcu.openByName(t.device) != 0 || mcu.loadImage(image) != 0) {
    state.SkipWithError(("cannot load " + t.elf).c_str());
    return false;
  }
  return true;
}

// A watchpoint on a word of RAM the programs never touch.
int watchUnusedWord(CMcu& mcu, const Target& t) {
  McuWatchpoint wp;
  wp.address = t.params + 0x100;
  wp.access = MCU_ACCESS_READ_WRITE;
  return mcu.setWatchpoint(wp);
}

void BM_Mcu(benchmark::State& state) {
  const Target& t = targetOf(state.range(0));
  const Mode mode = static_cast<Mode>(state.range(1));
  const bool traceAndCounters = state.range(2) != 0;
  const uint32_t count = mode == LOOP ? 20 : 100;
  CMcu mcu;
  if (!openMcu(mcu, t, state)) return;
  mcu.setTraceEnabled(traceAndCounters);
  mcu.setCountersEnabled(traceAndCounters);
  if (state.range(3) != 0 && watchUnusedWord(mcu, t) <= 0) {
    state.SkipWithError("no watchpoint");
    return;
  }
  uint64_t instructions = 0;
  for (auto _ : state) {
    const uint64_t n = runOnMcu(mcu, t, mode, count);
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

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
}

// CPU seconds (user and system) QEMU takes for a program, or a negative value when it cannot run: on a
// busy machine its wall time would count the time it waited for a core. words: (address, value) pairs the
// loader writes before the start. What the program prints goes to *printed when given.
double runQemu(const std::vector<std::string>& board, const std::string& elf,
               const std::vector<std::pair<uint32_t, uint32_t>>& words, std::string* printed = nullptr) {
  std::vector<std::string> args = board;
  for (const char* a : {"-nographic", "-monitor", "none", "-serial", "none", "-semihosting-config",
                        "enable=on,target=native", "-kernel"})
    args.push_back(a);
  args.push_back(elf);
  for (const auto& [address, value] : words) {
    args.push_back("-device");
    args.push_back("loader,addr=" + std::to_string(address) + ",data=" + std::to_string(value) +
                   ",data-len=4");
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  FILE* out = printed ? std::tmpfile() : nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out)
    posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  struct rusage usage {};
  const bool ran =
      rc == 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (out) {
    printed->clear();
    std::rewind(out);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), out)) > 0;) printed->append(buffer, n);
    std::fclose(out);
  }
  return ran ? seconds(usage.ru_utime) + seconds(usage.ru_stime) : -1;
}

double runOnQemu(const Target& t, Mode mode, uint32_t count) {
  return runQemu(t.qemu, t.qemuElf, {{t.params, mode}, {t.params + 4, count}});
}

void BM_Qemu(benchmark::State& state) {
  const Target& t = targetOf(state.range(0));
  const Mode mode = static_cast<Mode>(state.range(1));
  const uint32_t count = mode == LOOP ? 500 : 5000;
  // Instructions of one run, from the simulator: the program is the same and deterministic.
  CMcu mcu;
  if (!openMcu(mcu, t, state)) return;
  const uint64_t base = runOnMcu(mcu, t, mode, 0);
  const uint64_t perUnit = runOnMcu(mcu, t, mode, 1) - base;
  const double idle = runOnQemu(t, mode, 0);
  if (idle < 0) {
    state.SkipWithError("QEMU is not installed or failed");
    return;
  }
  uint64_t instructions = 0;
  for (auto _ : state) {
    const double seconds = runOnQemu(t, mode, count);
    if (seconds < 0) {
      state.SkipWithError("QEMU failed");
      return;
    }
    state.SetIterationTime(std::max(seconds - idle, 1e-6));
    instructions += base + perUnit * count;
  }
  state.SetItemsProcessed(static_cast<int64_t>(instructions));
}

// The crypto program (tests/mcu/firmware/crypto: SHA-256 and SHA-512 over 16 KiB, multi-word products and
// a 1024-bit modular exponentiation, C at -O2 on newlib-nano), with the semihosting calls of the C library's
// monitor layer served as a debugger serves them.
constexpr uint32_t kCryptoRounds = 0x2001FFF0;  // the word the program reads its round count from

enum class Served { Go, Exit, Failed };

// One call: op and arg are r0 and r1, read(address, bytes, size) reads the target's memory. Writes the
// result for r0; Exit only at the application's normal exit.
template <class Read>
Served serveMonitorCall(uint32_t op, uint32_t arg, Read read, uint32_t* result, std::string* printed) {
  auto word = [&read](uint32_t address) {
    uint32_t v = 0;
    read(address, &v, 4);
    return v;
  };
  *result = 0;
  switch (op) {
    case 0x01: {  // SYS_OPEN: only the console (":tt"); the feature file is not offered
      char name[4] = {};
      if (!read(word(arg), name, 3)) return Served::Failed;
      *result = std::string(name) == ":tt" ? 1 : UINT32_MAX;
      return Served::Go;
    }
    case 0x05: {  // SYS_WRITE: handle, buffer, length; answers the bytes not written
      const uint32_t length = word(arg + 8);
      std::string bytes(length, '\0');
      if (!read(word(arg + 4), bytes.data(), length)) return Served::Failed;
      *printed += bytes;
      return Served::Go;
    }
    case 0x09:  // SYS_ISTTY
      *result = 1;
      return Served::Go;
    case 0x0C:  // SYS_FLEN: a console has no length
      *result = UINT32_MAX;
      return Served::Go;
    case 0x18:  // SYS_EXIT
      return arg == 0x20026 ? Served::Exit : Served::Failed;
    case 0x02:  // SYS_CLOSE
    case 0x13:  // SYS_ERRNO
      return Served::Go;
    default:
      return Served::Failed;
  }
}

// The compression program (tests/mcu/firmware/deflate: zlib from Debian's binutils source package at -O2 on
// newlib-nano, deflating a 48 KiB text and inflating it again), on the same monitor layer.
constexpr uint32_t kDeflateRounds = 0x2003FFF0;

// On the simulator: what a program on the monitor layer prints, its round count written at `roundsAt`, or
// empty when it did not run to its exit with status 0.
std::string runMonitorProgramOnMcu(CMcu& mcu, uint32_t roundsAt, uint32_t rounds) {
  mcu.reset(true);
  if (mcu.writeMem(roundsAt, &rounds, 4) != 4) return {};
  std::string printed;
  auto read = [&mcu](uint32_t address, void* bytes, uint32_t size) {
    return mcu.readMem(address, bytes, size) == static_cast<int>(size);
  };
  for (;;) {
    if (mcu.run(UINT64_MAX) != McuStopReason::Semihosting) return {};
    const McuStopInfo stop = mcu.lastStop();
    uint32_t result = 0;
    switch (serveMonitorCall(stop.semihostOp, stop.semihostArg, read, &result, &printed)) {
      case Served::Exit:
        return printed;
      case Served::Failed:
        return {};
      case Served::Go:
        if (mcu.completeSemihosting(result) != 0) return {};
    }
  }
}

// On the emulator library alone, as the simulator maps it (flash, SRAM and the system region's registers,
// here plain memory) with nothing of the model around it: no block callback, so no cycles, instruction
// counts, timers or exceptions; the only callback serves the semihosting calls. What the program prints, or
// empty on failure.
std::string runCryptoOnLibraryAlone(const CProgramImage& image, uint32_t rounds) {
  std::vector<uint8_t> flash(1 << 20), sram(256 << 10), system(1 << 20);
  for (const McuSegment& s : image.segments()) {
    if (s.data.empty()) continue;  // .bss and the parameters
    if (s.address + s.data.size() > flash.size()) return {};
    std::copy(s.data.begin(), s.data.end(), flash.begin() + s.address);
  }
  std::memcpy(sram.data() + (kCryptoRounds - 0x20000000), &rounds, 4);
  uc_engine* uc = nullptr;
  if (uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc) != UC_ERR_OK) return {};
  struct Run {
    std::string printed;
    bool exited = false, failed = false;
  } run;
  auto onTrap = [](uc_engine* engine, uint32_t, void* user) {
    Run& r = *static_cast<Run*>(user);
    uint32_t op = 0, arg = 0, pc = 0, result = 0;
    uc_reg_read(engine, UC_ARM_REG_R0, &op);
    uc_reg_read(engine, UC_ARM_REG_R1, &arg);
    uc_reg_read(engine, UC_ARM_REG_PC, &pc);
    auto read = [engine](uint32_t address, void* bytes, uint32_t size) {
      return uc_mem_read(engine, address, bytes, size) == UC_ERR_OK;
    };
    const Served served = serveMonitorCall(op, arg, read, &result, &r.printed);
    if (served != Served::Go) {
      r.exited = served == Served::Exit;
      r.failed = !r.exited;
      uc_emu_stop(engine);
      return;
    }
    uc_reg_write(engine, UC_ARM_REG_R0, &result);
    const uint32_t next = (pc + 2) | 1;  // past the BKPT
    uc_reg_write(engine, UC_ARM_REG_PC, &next);
  };
  uc_hook hook = 0;
  uint32_t sp = 0, entry = 0;
  std::memcpy(&sp, flash.data(), 4);
  std::memcpy(&entry, flash.data() + 4, 4);
  const bool ready =
      uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M4) == UC_ERR_OK &&
      uc_mem_map_ptr(uc, 0, flash.size(), UC_PROT_READ | UC_PROT_EXEC, flash.data()) == UC_ERR_OK &&
      uc_mem_map_ptr(uc, 0x20000000, sram.size(), UC_PROT_ALL, sram.data()) == UC_ERR_OK &&
      uc_mem_map_ptr(uc, 0xE0000000, system.size(), UC_PROT_READ | UC_PROT_WRITE, system.data()) ==
          UC_ERR_OK &&
      uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(+onTrap), &run, 1, 0) == UC_ERR_OK &&
      uc_reg_write(uc, UC_ARM_REG_SP, &sp) == UC_ERR_OK;
  const bool ran = ready && uc_emu_start(uc, entry | 1, 0xFFFFFFFF, 0, 0) == UC_ERR_OK;
  uc_close(uc);
  return ran && run.exited && !run.failed ? run.printed : std::string();
}

// A program on the monitor layer on the simulator and on QEMU in one run, both timed by CPU (user and
// system): the simulator's as the benchmark's time, QEMU's beside it as counters, its start-up and shutdown
// (the same program asked for no rounds) subtracted, and their ratio (the goal: at most 4). Each iteration
// checks that both print the same and that the program's own checks (`allOk` in what it prints) hold.
void versusQemu(benchmark::State& state, const char* program, uint32_t roundsAt, const char* allOk) {
  const std::string elf = std::string(CORVANE_SOURCE_DIR) + "/tests/mcu/firmware/" + program;
  const std::vector<std::string> board{"qemu-system-arm", "-M", "mps2-an386"};
  const uint32_t rounds = static_cast<uint32_t>(state.range(0));
  CMcu mcu;
  if (!openMcu(mcu, {"CVSIM-M4F", elf, elf, roundsAt, board}, state)) return;
  std::string qemuPrinted;
  const double qemuIdle = runQemu(board, elf, {{roundsAt, 0}});
  if (qemuIdle < 0) {
    state.SkipWithError("QEMU is not installed or failed");
    return;
  }
  double simTotal = 0, qemuTotal = 0;
  uint64_t instructions = 0;
  for (auto _ : state) {
    struct rusage before {
    }, after{};
    getrusage(RUSAGE_SELF, &before);
    const uint64_t start = mcu.instructions();
    const std::string printed = runMonitorProgramOnMcu(mcu, roundsAt, rounds);
    getrusage(RUSAGE_SELF, &after);
    const double sim = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                       seconds(before.ru_stime);
    const double qemu = runQemu(board, elf, {{roundsAt, rounds}}, &qemuPrinted);
    if (printed.empty() || printed.find(allOk) == std::string::npos) {
      state.SkipWithError(("the simulator's run failed: " + printed).c_str());
      return;
    }
    if (qemu < 0 || qemuPrinted != printed) {
      state.SkipWithError(("QEMU failed or printed otherwise: " + qemuPrinted).c_str());
      return;
    }
    state.SetIterationTime(sim);
    simTotal += sim;
    qemuTotal += std::max(qemu - qemuIdle, 1e-6);
    instructions += mcu.instructions() - start;
  }
  const double n = static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(instructions));
  state.counters["sim_cpu_ms"] = simTotal * 1e3 / n;
  state.counters["qemu_cpu_ms"] = qemuTotal * 1e3 / n;
  state.counters["qemu_startup_ms"] = qemuIdle * 1e3;
  state.counters["sim_per_qemu"] = simTotal / qemuTotal;
}

void BM_CryptoVersusQemu(benchmark::State& state) {
  versusQemu(state, "crypto_m4.elf", kCryptoRounds, "all ok after");
}

void BM_DeflateVersusQemu(benchmark::State& state) {
  versusQemu(state, "deflate_m4.elf", kDeflateRounds, "round trips all ok after");
}

// The same program on the emulator library alone (runCryptoOnLibraryAlone): the floor under the simulator's
// time, and what of the simulator's time is the model's own.
// A Thumb loop of one store to RAM and four ALU instructions (or a NOP for the store), on the emulator
// library alone: what a store costs on its path through the library. Counter: CPU nanoseconds an
// iteration.
void BM_StoreLoopLibraryAlone(benchmark::State& state) {
  const bool store = state.range(0) != 0;
  constexpr uint32_t kIterations = 5'000'000;
  // str r1,[r0] (or nop); adds r1,#1; adds r2,#1; adds r3,#1; subs r4,#1; bne loop; bkpt
  const uint16_t code[] = {
      static_cast<uint16_t>(store ? 0x6001 : 0xBF00), 0x3101, 0x3201, 0x3301, 0x3C01, 0xD1F9, 0xBE00};
  std::vector<uint8_t> flash(4096), sram(4096);
  std::memcpy(flash.data() + 0x100, code, sizeof(code));
  double total = 0;
  for (auto _ : state) {
    uc_engine* uc = nullptr;
    const uint32_t base = 0x20000000, count = kIterations;
    bool ok = uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc) == UC_ERR_OK &&
              uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M4) == UC_ERR_OK &&
              uc_mem_map_ptr(uc, 0, flash.size(), UC_PROT_READ | UC_PROT_EXEC, flash.data()) == UC_ERR_OK &&
              uc_mem_map_ptr(uc, base, sram.size(), UC_PROT_ALL, sram.data()) == UC_ERR_OK &&
              uc_reg_write(uc, UC_ARM_REG_R0, &base) == UC_ERR_OK &&
              uc_reg_write(uc, UC_ARM_REG_R4, &count) == UC_ERR_OK;
    struct rusage before {
    }, after{};
    getrusage(RUSAGE_SELF, &before);
    ok = ok && uc_emu_start(uc, 0x101, 0x10C, 0, 0) == UC_ERR_OK;
    getrusage(RUSAGE_SELF, &after);
    total += seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
             seconds(before.ru_stime);
    if (uc) uc_close(uc);
    if (!ok) {
      state.SkipWithError("the emulator library failed");
      return;
    }
  }
  state.counters["ns_per_iteration"] = total * 1e9 / (static_cast<double>(state.iterations()) * kIterations);
}

void BM_CryptoLibraryAlone(benchmark::State& state) {
  const std::string elf = std::string(CORVANE_SOURCE_DIR) + "/tests/mcu/firmware/crypto_m4.elf";
  const uint32_t rounds = static_cast<uint32_t>(state.range(0));
  CProgramImage image;
  if (image.load(elf) != 0) {
    state.SkipWithError(("cannot load " + elf).c_str());
    return;
  }
  for (auto _ : state) {
    const std::string printed = runCryptoOnLibraryAlone(image, rounds);
    if (printed.find("all ok after") == std::string::npos) {
      state.SkipWithError(("the run failed: " + printed).c_str());
      return;
    }
  }
}

// The loop with the timer every 1,000 cycles: instructions per second, handlers included, and interrupts
// per second.
void BM_McuInterrupts(benchmark::State& state) {
  const Target& t = targetOf(state.range(0));
  CMcu mcu;
  if (!openMcu(mcu, t, state)) return;
  uint64_t instructions = 0, ticks = 0;
  for (auto _ : state) {
    const uint64_t cycles = mcu.cycles();
    const uint64_t n = runOnMcu(mcu, t, TICKS, 20);
    uint32_t taken = 0;
    mcu.readMem(t.params + 8, &taken, 4);
    if (n == 0 || taken + 1 < (mcu.cycles() - cycles) / 1000) {
      state.SkipWithError("the program did not run to its exit with every tick");
      return;
    }
    instructions += n;
    ticks += taken;
  }
  state.SetItemsProcessed(static_cast<int64_t>(instructions));
  state.counters["interrupts"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
}

// Single steps through the call-heavy program: in a row (range 1 = 0), or each after a run of 100
// instructions (1), which moves the core's registers between the emulator's instances twice a step.
void BM_McuSteps(benchmark::State& state) {
  const Target& t = targetOf(state.range(0));
  const bool afterRuns = state.range(1) != 0;
  CMcu mcu;
  if (!openMcu(mcu, t, state)) return;
  mcu.reset(true);
  const uint32_t params[2] = {CALLS, 1000000};
  mcu.writeMem(t.params, params, sizeof(params));
  uint64_t steps = 0;
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      if (afterRuns && mcu.run(100, false) != McuStopReason::None) {
        state.SkipWithError("the run stopped");
        return;
      }
      if (mcu.step() != McuStopReason::Step) {
        state.SkipWithError("the step stopped elsewhere");
        return;
      }
    }
    steps += 10000;
  }
  state.SetItemsProcessed(static_cast<int64_t>(steps));
}

// Setting and clearing a watchpoint between slices of a run, as the probe does while the core runs: the
// time of one set and one clear (manual time: the slices in between are not counted).
void BM_WatchpointSetAndClear(benchmark::State& state) {
  const Target& t = targetOf(state.range(0));
  CMcu mcu;
  if (!openMcu(mcu, t, state)) return;
  const uint32_t params[2] = {LOOP, 1000};
  mcu.writeMem(t.params, params, sizeof(params));
  mcu.run(200000, false);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const int h = watchUnusedWord(mcu, t);
    const auto t1 = std::chrono::steady_clock::now();
    mcu.run(20000, false);
    const auto t2 = std::chrono::steady_clock::now();
    mcu.clearWatchpoint(h);
    const auto t3 = std::chrono::steady_clock::now();
    mcu.run(20000, false);
    state.SetIterationTime(std::chrono::duration<double>((t1 - t0) + (t3 - t2)).count());
  }
}

}  // namespace

// The generated large C++ firmware (bench/large_firmware.h: its main loop calls into all of its 32,000
// functions in turn) with the trace and the execution counters on, as the probe runs it: slices of 20,000
// instructions, each ending at its translated block, for 40 or 400 slices from the reset (translating all
// of its code, then running it). What a debugger's
// request waits for while the core runs is one slice: the longest slice and the mean, and the emulated
// instructions per second.
void BM_LargeFirmwareSlices(benchmark::State& state) {
  const bench_programs::LARGE_PROGRAM large = bench_programs::LargeFirmware();
  CProgramImage image;
  if (large.Elf.empty() || image.load(large.Elf) != 0) {
    state.SkipWithError("the large firmware could not be built (cross tool chain missing?)");
    return;
  }
  const int slices = static_cast<int>(state.range(0));
  constexpr uint64_t kSliceInstructions = 20000;
  double longestMs = 0, totalMs = 0;
  uint64_t instructions = 0;
  for (auto _ : state) {
    CMcu mcu;
    if (mcu.openByName("MK66FN2M0XXX18") != 0 || mcu.loadImage(image) != 0) {
      state.SkipWithError("cannot load the large firmware");
      return;
    }
    mcu.reset(true);
    mcu.setTraceEnabled(true);
    mcu.setCountersEnabled(true);
    const uint64_t before = mcu.instructions();
    double runMs = 0;
    for (int i = 0; i < slices; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const McuStopReason reason = mcu.run(kSliceInstructions, false);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (reason != McuStopReason::None) {
        state.SkipWithError(("the firmware stopped: " + std::string(Mcu_StopReasonName(reason))).c_str());
        return;
      }
      longestMs = std::max(longestMs, ms);
      runMs += ms;
    }
    totalMs += runMs;
    instructions += mcu.instructions() - before;
    state.SetIterationTime(runMs / 1000);
  }
  state.counters["longest_slice_ms"] = longestMs;
  state.counters["mean_slice_ms"] = totalMs / static_cast<double>(slices * state.iterations());
  state.counters["insns_per_s"] = static_cast<double>(instructions) / (totalMs / 1000);
}

// Arguments: core (0 Cortex-M4, 1 RV32), program (0 loop, 1 calls), trace and counters (0 off, 1 on), one
// watchpoint (0 none, 1 set).
BENCHMARK(BM_Mcu)
    ->ArgNames({"rv32", "calls", "trace", "watch"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}, {0}})
    ->Args({0, 0, 0, 1})
    ->Args({0, 1, 0, 1})
    ->Args({1, 0, 0, 1})
    ->Args({1, 1, 0, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McuInterrupts)->ArgNames({"rv32"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Arguments: core (0 Cortex-M4, 1 RV32), each step after a short run (0 no, 1 yes).
BENCHMARK(BM_McuSteps)
    ->ArgNames({"rv32", "after_run"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Qemu)
    ->ArgNames({"rv32", "calls"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
// Argument: rounds of the crypto program.
BENCHMARK(BM_CryptoVersusQemu)
    ->ArgNames({"rounds"})
    ->Arg(20)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
// Argument: round trips of the compression program.
BENCHMARK(BM_DeflateVersusQemu)
    ->ArgNames({"rounds"})
    ->Arg(40)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CryptoLibraryAlone)->ArgNames({"rounds"})->Arg(20)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreLoopLibraryAlone)
    ->ArgNames({"store"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeFirmwareSlices)
    ->ArgNames({"slices"})
    ->Arg(40)
    ->Arg(400)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WatchpointSetAndClear)
    ->ArgNames({"rv32"})
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
