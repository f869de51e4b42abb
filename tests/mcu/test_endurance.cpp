// Long debugging sessions on every core: a breakpoint hit millions of times, a timer interrupting the
// program every 1,000 cycles, millions of single steps, a session that mixes stops of every kind, and code
// that rewrites itself. None may crash the emulator or grow the process: resident memory at the end stays
// within 20 MB of what it was after the first 10,000 events, and the program prints what a plain run
// prints, with every tick counted.
//
// Lengths: CORVANE_ENDURANCE_TICKS (interrupts of the timer test, 1,000,000 by default; 30,000,000 for the
// full session), CORVANE_ENDURANCE_STEPS (5,000,000), CORVANE_ENDURANCE_SESSION_TICKS (20,000 timer ticks of
// the mixed session) and CORVANE_ENDURANCE_REWRITES (200,000).
#include "mcu_harness.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace mcutest;

namespace {

// Resident set of this process in KiB, as the kernel counts it.
long residentKiB() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return resident * 4;
}

// Status lines of /proc/self/status in KiB.
long statusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return -1;
}

uint64_t lengthFromEnv(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  const uint64_t n = std::strtoull(v, nullptr, 10);
  return n ? n : fallback;
}

constexpr long MEMORY_SLACK_KIB = 20 * 1024;

std::string deviceTestName(const char* device) {
  std::string n = device;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

struct EnduranceCase {
  const char* device;
  const char* program;
  uint32_t counterReg;  // the register the loop counts its iterations in
};

class BreakpointEndurance : public ::testing::TestWithParam<EnduranceCase> {};

// The loop of tests/mcu/firmware/bp_loop*.S runs `loop_count` (2,000,000) times; a breakpoint in its body
// stops the core once per iteration and each stop is resumed as a debugger resumes it.
TEST_P(BreakpointEndurance, TwoMillionStopsKeepMemoryFlat) {
  const EnduranceCase& c = GetParam();
  CMcu mcu;
  CProgramImage image;
  ASSERT_EQ(loadProgram(mcu, c.device, ownFirmwarePath(c.program), &image), "");
  const uint32_t loops = readWord(mcu, image.symbolValue("loop_count"));
  ASSERT_EQ(loops, 2'000'000u);
  const uint32_t body = image.symbolValue("loop_body") & ~1u;
  ASSERT_GT(mcu.setBreakpoint(body, McuBpKind::Hardware), 0);

  uint64_t stops = 0;
  long afterWarmUp = 0, atEnd = 0;
  McuStopReason r;
  while ((r = mcu.run(UINT64_MAX)) == McuStopReason::Breakpoint) {
    ASSERT_EQ(mcu.pc(), body);
    ++stops;
    if (stops == 10'000) afterWarmUp = statusKiB("VmRSS:");
    if (stops == loops) atEnd = statusKiB("VmRSS:");
  }
  ASSERT_EQ(r, McuStopReason::Semihosting) << Mcu_StopReasonName(r);
  EXPECT_EQ(mcu.lastStop().semihostOp, 0x18u);
  EXPECT_EQ(stops, loops);
  uint32_t counted = 0;
  ASSERT_EQ(mcu.readReg(c.counterReg, &counted), 0);
  EXPECT_EQ(counted, loops);
  ASSERT_GT(afterWarmUp, 0);
  EXPECT_LT(atEnd - afterWarmUp, 10 * 1024)
      << "KiB after 10,000 stops: " << afterWarmUp << ", after 2,000,000: " << atEnd;
}

INSTANTIATE_TEST_SUITE_P(Cores, BreakpointEndurance,
                         ::testing::Values(EnduranceCase{"CVSIM-M0P", "bp_loop.elf", 5},
                                           EnduranceCase{"CVSIM-M4F", "bp_loop.elf", 5},
                                           EnduranceCase{"CVSIM-M33", "bp_loop.elf", 5},
                                           EnduranceCase{"CVSIM-RV32", "bp_loop_rv32.elf", 9}),
                         [](const ::testing::TestParamInfo<EnduranceCase>& info) {
                           return deviceTestName(info.param.device);
                         });

// ---------------------------------------------------------------------------------------------------
// tick_loop*.S: a timer every 1,000 cycles while the program works, then waits for its last tick.

struct TickCore {
  const char* device;
  const char* program;
  uint32_t ram;  // where the program's parameters and variables begin
};

const TickCore TICK_CORES[] = {{"CVSIM-M0P", "tick_loop.elf", 0x20000000},
                               {"CVSIM-M4F", "tick_loop.elf", 0x20000000},
                               {"CVSIM-M33", "tick_loop.elf", 0x20000000},
                               {"CVSIM-RV32", "tick_loop_rv32.elf", 0x80000000}};

std::string tickCoreName(const ::testing::TestParamInfo<TickCore>& info) {
  return deviceTestName(info.param.device);
}

// What the program prints for `ticks` ticks and `work` iterations of work, worked out here from its
// source: the ticks counted, the work's checksum and the handler's running value.
std::string expectedTickOutput(uint32_t ticks, uint32_t work) {
  uint32_t array[16] = {};
  uint32_t sum = 0;
  for (uint32_t i = work; i != 0; --i) {
    uint32_t& slot = array[i & 15];
    slot = (slot + sum) ^ i;
    sum += slot;
    sum = (sum >> 13) | (sum << 19);
    for (uint32_t k = 64; k != 0; --k) sum = (sum + i) ^ k;
  }
  uint32_t value = 0;
  for (uint32_t t = 0; t < ticks; ++t) value = value * 1664525u + 1013904223u;
  char line[32];
  std::snprintf(line, sizeof(line), "%08" PRIx32 " %08" PRIx32 " %08" PRIx32 "\n", ticks, sum, value);
  return line;
}

// The work takes some 400 cycles an iteration: twice as many iterations as ticks keep the program busy
// for most of the run, and done before its last tick.
uint32_t workFor(uint32_t ticks) { return 2 * ticks; }

std::string loadTickProgram(CMcu& mcu, const TickCore& core, uint32_t ticks) {
  const std::string error = loadProgram(mcu, core.device, ownFirmwarePath(core.program));
  if (!error.empty()) return error;
  const uint32_t params[2] = {ticks, workFor(ticks)};
  if (mcu.writeMem(core.ram, params, sizeof(params)) != static_cast<int>(sizeof(params))) return "params";
  return {};
}

uint32_t ticksTaken(CMcu& mcu, const TickCore& core) { return readWord(mcu, core.ram + 0x10); }

// Serves a semihosting stop of the tick programs (SYS_WRITE0, then SYS_EXIT): false at the exit.
bool serveTickCall(CMcu& mcu, std::string* printed) {
  if (mcu.lastStop().reason != McuStopReason::Semihosting) return true;
  return serveCall(mcu, printed);
}

// The program ends a little after its last tick, and the timer started within its first cycles: a lost
// or extra tick moves the end by a whole period.
void expectTicksExact(CMcu& mcu, const TickCore& core, uint32_t ticks) {
  EXPECT_EQ(ticksTaken(mcu, core), ticks);
  EXPECT_EQ(mcu.cycles() / 1000, ticks) << "cycles " << mcu.cycles();
}

class TickEndurance : public ::testing::TestWithParam<TickCore> {};

// The timer's events fall inside the emulator's translated blocks nearly every time: they wait for the
// block's end, which costs the emulator nothing (it used to drop two translations per interrupt, and ran
// out of room after some 860,000).
TEST_P(TickEndurance, TimerEveryThousandCyclesKeepsMemoryFlatAndCountsEveryTick) {
  const TickCore& core = GetParam();
  const uint32_t ticks = static_cast<uint32_t>(lengthFromEnv("CORVANE_ENDURANCE_TICKS", 1'000'000));
  CMcu mcu;
  ASSERT_EQ(loadTickProgram(mcu, core, ticks), "");
  std::string printed;
  long afterWarmUp = 0;
  for (;;) {
    const McuStopReason r = mcu.run(1'000'000, false);
    if (!afterWarmUp && ticksTaken(mcu, core) >= 10'000) afterWarmUp = residentKiB();
    if (r == McuStopReason::None) continue;
    ASSERT_EQ(r, McuStopReason::Semihosting) << Mcu_StopReasonName(r) << " at 0x" << std::hex << mcu.pc();
    if (!serveTickCall(mcu, &printed)) break;
  }
  const long atEnd = residentKiB();
  EXPECT_EQ(printed, expectedTickOutput(ticks, workFor(ticks)));
  expectTicksExact(mcu, core, ticks);
  ASSERT_GT(afterWarmUp, 0);
  EXPECT_LT(atEnd - afterWarmUp, MEMORY_SLACK_KIB)
      << "KiB after 10,000 ticks: " << afterWarmUp << ", at the end: " << atEnd;
}

INSTANTIATE_TEST_SUITE_P(Cores, TickEndurance, ::testing::ValuesIn(TICK_CORES), tickCoreName);

class StepEndurance : public ::testing::TestWithParam<TickCore> {};

// Single steps through the same program, interrupts included: each step used to cost the emulator a fresh
// one-instruction translation (some 450 bytes); now a step reuses the stepper's translation of the place.
TEST_P(StepEndurance, MillionsOfSingleStepsKeepMemoryFlatAndTheRunsResult) {
  const TickCore& core = GetParam();
  const uint64_t steps = lengthFromEnv("CORVANE_ENDURANCE_STEPS", 5'000'000);
  // Some 560 instructions a tick: the program outlasts the steps.
  const uint32_t ticks = static_cast<uint32_t>(steps / 400 + 1);
  CMcu mcu;
  ASSERT_EQ(loadTickProgram(mcu, core, ticks), "");
  long afterWarmUp = 0;
  for (uint64_t i = 1; i <= steps; ++i) {
    const McuStopReason r = mcu.step();
    if (r != McuStopReason::Step) FAIL() << "step " << i << ": " << Mcu_StopReasonName(r);
    if (i == 10'000) afterWarmUp = residentKiB();
  }
  const long atEnd = residentKiB();
  std::string printed;
  for (;;) {
    const McuStopReason r = mcu.run(UINT64_MAX);
    ASSERT_EQ(r, McuStopReason::Semihosting) << Mcu_StopReasonName(r);
    if (!serveTickCall(mcu, &printed)) break;
  }
  EXPECT_EQ(printed, expectedTickOutput(ticks, workFor(ticks)));
  expectTicksExact(mcu, core, ticks);
  EXPECT_LT(atEnd - afterWarmUp, MEMORY_SLACK_KIB)
      << "KiB after 10,000 steps: " << afterWarmUp << ", at the end: " << atEnd;
}

INSTANTIATE_TEST_SUITE_P(Cores, StepEndurance, ::testing::ValuesIn(TICK_CORES), tickCoreName);

class SessionEndurance : public ::testing::TestWithParam<TickCore> {};

// A debugger's session over the same program, round after round: a breakpoint in the timer's handler, three
// single steps, a watchpoint on the tick count's store, now and then one on its loads (which makes the
// emulator translate everything again), and a slice of run with an exact budget. The emulator instances
// are rebuilt on the way; the program notices none of it.
TEST_P(SessionEndurance, MixedStopsKeepMemoryFlatAndTheRunsResult) {
  const TickCore& core = GetParam();
  const uint32_t ticks = static_cast<uint32_t>(lengthFromEnv("CORVANE_ENDURANCE_SESSION_TICKS", 20'000));
  CMcu mcu;
  CProgramImage image;
  ASSERT_EQ(loadProgram(mcu, core.device, ownFirmwarePath(core.program), &image), "");
  const uint32_t params[2] = {ticks, workFor(ticks)};
  ASSERT_EQ(mcu.writeMem(core.ram, params, sizeof(params)), static_cast<int>(sizeof(params)));
  const uint32_t handler = image.symbolValue("tick_handler") & ~1u;
  const uint32_t ticksWord = core.ram + 0x10;

  std::string printed;
  bool exited = false;
  uint64_t events = 0;
  long afterWarmUp = 0;
  // Counts a stop; false once the program has exited.
  auto stopped = [&](McuStopReason r) {
    if (++events == 10'000) afterWarmUp = residentKiB();
    if (r == McuStopReason::Semihosting) exited = !serveTickCall(mcu, &printed);
    return !exited;
  };
  McuWatchpoint store;
  store.address = ticksWord;
  store.access = MCU_ACCESS_WRITE;
  store.size = 4;
  McuWatchpoint load = store;
  load.access = MCU_ACCESS_READ;
  for (uint64_t round = 0; !exited; ++round) {
    const int bp = mcu.setBreakpoint(handler, McuBpKind::Hardware);
    ASSERT_GT(bp, 0);
    McuStopReason r = mcu.run(UINT64_MAX);
    ASSERT_TRUE(r == McuStopReason::Breakpoint || r == McuStopReason::Semihosting) << Mcu_StopReasonName(r);
    ASSERT_EQ(mcu.clearBreakpoint(bp), 0);
    if (!stopped(r)) break;
    for (int i = 0; i < 3 && !exited; ++i) {
      r = mcu.step();
      ASSERT_TRUE(r == McuStopReason::Step || r == McuStopReason::Semihosting) << Mcu_StopReasonName(r);
      stopped(r);
    }
    if (exited) break;
    const int wp = mcu.setWatchpoint(round % 64 == 63 ? load : store);
    ASSERT_GT(wp, 0);
    r = mcu.run(UINT64_MAX);
    ASSERT_TRUE(r == McuStopReason::Watchpoint || r == McuStopReason::Semihosting) << Mcu_StopReasonName(r);
    if (r == McuStopReason::Watchpoint) {
      EXPECT_EQ(mcu.lastStop().dataAddress, ticksWord);
    }
    ASSERT_EQ(mcu.clearWatchpoint(wp), 0);
    if (!stopped(r)) break;
    r = mcu.run(400);
    ASSERT_TRUE(r == McuStopReason::None || r == McuStopReason::Semihosting) << Mcu_StopReasonName(r);
    stopped(r);
  }
  const long atEnd = residentKiB();
  EXPECT_EQ(printed, expectedTickOutput(ticks, workFor(ticks)));
  expectTicksExact(mcu, core, ticks);
  ASSERT_GT(events, 10'000u);
  EXPECT_LT(atEnd - afterWarmUp, MEMORY_SLACK_KIB)
      << "KiB after 10,000 stops: " << afterWarmUp << ", after " << events << ": " << atEnd;
}

INSTANTIATE_TEST_SUITE_P(Cores, SessionEndurance, ::testing::ValuesIn(TICK_CORES), tickCoreName);

// ---------------------------------------------------------------------------------------------------
// ram_rewrite*.S: a routine in RAM changed before every call.

const TickCore REWRITE_CORES[] = {{"CVSIM-M0P", "ram_rewrite.elf", 0x20000000},
                                  {"CVSIM-M4F", "ram_rewrite.elf", 0x20000000},
                                  {"CVSIM-M33", "ram_rewrite.elf", 0x20000000},
                                  {"CVSIM-RV32", "ram_rewrite_rv32.elf", 0x80000000}};

class RewriteEndurance : public ::testing::TestWithParam<TickCore> {};

// Every pass drops the routine's translation and makes a new one, all within one run: the emulator is
// rebuilt on the way instead of filling its buffer. The trace keeps each decoded block's instructions
// beside its ring, which must not grow with them either.
TEST_P(RewriteEndurance, CodeRewrittenOnEveryPassKeepsMemoryFlat) {
  const TickCore& core = GetParam();
  const uint32_t passes = static_cast<uint32_t>(lengthFromEnv("CORVANE_ENDURANCE_REWRITES", 200'000));
  CMcu mcu;
  ASSERT_EQ(loadProgram(mcu, core.device, ownFirmwarePath(core.program)), "");
  mcu.setTraceEnabled(true);
  mcu.setCountersEnabled(true);
  ASSERT_EQ(mcu.writeMem(core.ram, &passes, 4), 4);
  // The passes left: r4 / s0.
  const uint32_t counter = core.ram == 0x80000000 ? 8 : 4;
  std::string printed;
  long afterWarmUp = 0;
  for (;;) {
    const McuStopReason r = mcu.run(100'000, false);
    uint32_t left = 0;
    mcu.readReg(counter, &left);
    if (!afterWarmUp && passes - left >= 10'000) afterWarmUp = residentKiB();
    if (r == McuStopReason::None) continue;
    ASSERT_EQ(r, McuStopReason::Semihosting) << Mcu_StopReasonName(r);
    if (!serveTickCall(mcu, &printed)) break;
  }
  const long atEnd = residentKiB();
  uint32_t sum = 0;
  for (uint32_t i = 1; i <= passes; ++i) sum += i & 0xFF;
  char line[16];
  std::snprintf(line, sizeof(line), "%08" PRIx32 "\n", sum);
  EXPECT_EQ(printed, line);
  ASSERT_GT(afterWarmUp, 0);
  EXPECT_LT(atEnd - afterWarmUp, MEMORY_SLACK_KIB)
      << "KiB after 10,000 passes: " << afterWarmUp << ", at the end: " << atEnd;
}

INSTANTIATE_TEST_SUITE_P(Cores, RewriteEndurance, ::testing::ValuesIn(REWRITE_CORES), tickCoreName);

}  // namespace
