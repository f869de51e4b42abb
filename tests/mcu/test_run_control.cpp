// Stepping against tracing, halting from another thread, counters and trace control.
#include "mcu_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

using namespace mcutest;

namespace {

struct Executed {
  uint32_t pc;
  uint64_t cycle;
  bool operator==(const Executed& o) const { return pc == o.pc && cycle == o.cycle; }
};

// Newest-first trace since the last clear, returned oldest first.
std::vector<Executed> drainTrace(CMcu& mcu) {
  std::vector<McuTraceEntry> t(mcu.traceCount());
  const size_t n = mcu.readTrace(t.data(), t.size());
  std::vector<Executed> out;
  for (size_t i = n; i-- > 0;) out.push_back({t[i].pc, t[i].cycle});
  mcu.clearTrace();
  return out;
}

// Serves one semihosting stop (the fixtures only print); false at the exit call.
bool serve(CMcu& mcu) {
  if (mcu.lastStop().semihostOp == 0x18) return false;
  mcu.completeSemihosting(0);
  return true;
}

struct StepCase {
  const char* file;
  const char* device;
};

class StepVersusTrace : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepVersusTrace, SteppingExecutesExactlyTheTracedSequence) {
  const StepCase& c = GetParam();
  // Full run with the trace recorder.
  std::vector<Executed> full;
  {
    CMcu mcu;
    ASSERT_EQ(loadProgram(mcu, c.device, fixturePath(c.file)), "");
    mcu.setTraceCapacity(1u << 22);
    mcu.setTraceEnabled(true);
    for (;;) {
      const McuStopReason r = mcu.run(UINT64_MAX);
      ASSERT_EQ(r, McuStopReason::Semihosting);
      if (!serve(mcu)) break;
    }
    full = drainTrace(mcu);
    ASSERT_GT(full.size(), 1000u);
    ASSERT_LT(full.size(), (1u << 22) - 1);
  }
  // The same program single-stepped: each step starts at the PC the core stopped at, and the
  // instructions executed by all steps and semihosting calls, with their cycle stamps, are the full run's.
  CMcu mcu;
  ASSERT_EQ(loadProgram(mcu, c.device, fixturePath(c.file)), "");
  mcu.setTraceCapacity(64);
  mcu.setTraceEnabled(true);
  std::vector<Executed> stepped;
  size_t multiInstructionSteps = 0;
  for (size_t guard = 0; guard < full.size() * 2 + 100; ++guard) {
    const uint32_t pcBefore = mcu.pc();
    const McuStopReason r = mcu.step();
    const std::vector<Executed> ran = drainTrace(mcu);
    if (r == McuStopReason::Semihosting) {
      // The trap stops before it runs; served, it has run, and the trace holds it as the full run's does.
      ASSERT_TRUE(ran.empty());
      if (!serve(mcu)) break;
      const std::vector<Executed> trap = drainTrace(mcu);
      ASSERT_EQ(trap.size(), 1u);
      ASSERT_EQ(trap.front().pc, pcBefore);
      stepped.push_back(trap.front());
      continue;
    }
    ASSERT_EQ(r, McuStopReason::Step) << Mcu_StopReasonName(r);
    if (!ran.empty()) {
      ASSERT_EQ(ran.front().pc, pcBefore) << "step " << guard;
      if (ran.size() > 1) ++multiInstructionSteps;  // a Thumb IT block runs as one step
    }
    stepped.insert(stepped.end(), ran.begin(), ran.end());
  }
  ASSERT_EQ(stepped.size(), full.size());
  for (size_t i = 0; i < full.size(); ++i)
    ASSERT_EQ(stepped[i], full[i]) << "instruction " << i << " pc 0x" << std::hex << full[i].pc;
  EXPECT_LT(multiInstructionSteps, full.size() / 100);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StepVersusTrace,
                         ::testing::Values(StepCase{"cm4_o0.elf", "CVSIM-M4F"},
                                           StepCase{"cm4_o2.elf", "CVSIM-M4F"},
                                           StepCase{"rv32imac.elf", "CVSIM-RV32"}),
                         [](const ::testing::TestParamInfo<StepCase>& info) {
                           std::string n = info.param.file;
                           return n.substr(0, n.find('.'));
                         });

// One thread runs the core; another halts and resumes it 1,000 times.
TEST(HaltFromThread, ThousandHaltResumeCyclesKeepTheResult) {
  CMcu mcu;
  CProgramImage image;
  ASSERT_EQ(loadProgram(mcu, "CVSIM-M4F", fixturePath("cm4_o0.elf"), &image), "");
  const uint32_t resultAddr = image.symbolValue("test_result");
  const uint32_t endLoop = image.symbolValue("end_loop") & ~1u;

  std::mutex lock;
  std::condition_variable cv;
  bool halted = false;
  bool resume = false;
  bool quit = false;
  bool exited = false;
  int slicesAfterExit = 0;  // whole slices run since the exit call: the core is then in its end loop
  int halts = 0;
  int haltsBeforeExit = 0;
  const uint32_t doneAddr = image.symbolValue("test_done");
  uint64_t lastInstructions = 0;
  int requested = 1;

  mcu.requestHalt();  // the first halt comes before any instruction: the cycles start at once
  std::thread runner([&] {
    for (;;) {
      // Slices, as the probe layer runs the core. For the first halts the runner waits after a slice until
      // the halting thread has asked for the next halt, so that those halts land in the computation (about
      // 53,000 instructions) however the machine schedules the two threads.
      const McuStopReason r = mcu.run(500);
      if (r == McuStopReason::None) {
        std::unique_lock<std::mutex> g(lock);
        if (exited) {
          ++slicesAfterExit;
          cv.notify_all();
        }
        cv.wait(g, [&] { return halts >= 6 || requested > halts || quit; });
        continue;
      }
      if (r == McuStopReason::Semihosting) {
        if (mcu.lastStop().semihostOp == 0x18) {
          std::lock_guard<std::mutex> g(lock);
          exited = true;
          cv.notify_all();
        }
        mcu.completeSemihosting(0);
        continue;
      }
      std::unique_lock<std::mutex> g(lock);
      if (r != McuStopReason::HaltRequest) {
        ADD_FAILURE() << "unexpected stop " << Mcu_StopReasonName(r);
        quit = true;
      }
      ++halts;
      if (readWord(mcu, doneAddr) == 0) ++haltsBeforeExit;
      lastInstructions = mcu.instructions();
      halted = true;
      cv.notify_all();
      cv.wait(g, [&] { return resume || quit; });
      resume = false;
      halted = false;
      cv.notify_all();
      if (quit) return;
    }
  });

  uint64_t previous = 0;
  for (int i = 0; i < 1000; ++i) {
    if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::microseconds(50));
    if (i > 0) {
      mcu.requestHalt();
      std::lock_guard<std::mutex> g(lock);
      ++requested;
      cv.notify_all();
    }
    std::unique_lock<std::mutex> g(lock);
    ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(10), [&] { return halted || quit; }));
    ASSERT_FALSE(quit);
    EXPECT_GE(lastInstructions, previous);
    previous = lastInstructions;
    resume = true;
    cv.notify_all();
    cv.wait_for(g, std::chrono::seconds(10), [&] { return !halted; });
  }
  // Let it finish and reach its end loop (a halt right after the exit call would stop on the way
  // there), then stop it for good.
  {
    std::unique_lock<std::mutex> g(lock);
    cv.wait_for(g, std::chrono::seconds(60), [&] { return exited && slicesAfterExit > 0; });
  }
  mcu.requestHalt();
  {
    std::unique_lock<std::mutex> g(lock);
    cv.wait_for(g, std::chrono::seconds(10), [&] { return halted; });
    quit = true;
    cv.notify_all();
  }
  runner.join();
  EXPECT_EQ(halts, 1001);
  EXPECT_GE(haltsBeforeExit, 5);  // many of the halts hit the computation itself
  EXPECT_TRUE(exited);
  EXPECT_EQ(readWord(mcu, resultAddr), expectedResult("cm4_o0"));
  EXPECT_EQ(mcu.pc(), endLoop);
}

// A run without a budget ends only through the halt flag; 100 cycles in a running loop.
TEST(HaltFromThread, HaltStopsAnUnboundedRun) {
  CMcu mcu;
  CProgramImage image;
  ASSERT_EQ(loadProgram(mcu, "CVSIM-RV32", fixturePath("rv32imac.elf"), &image), "");
  const uint32_t endLoop = image.symbolValue("end_loop");
  ASSERT_EQ(mcu.setPc(endLoop), 0);
  for (int i = 0; i < 100; ++i) {
    std::atomic<bool> returned{false};
    McuStopReason r = McuStopReason::Error;
    std::thread runner([&] {
      r = mcu.run(UINT64_MAX);
      returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(returned.load());
    mcu.requestHalt();
    runner.join();
    ASSERT_EQ(r, McuStopReason::HaltRequest);
    ASSERT_EQ(mcu.pc(), endLoop);
  }
  EXPECT_GT(mcu.instructions(), 0u);  // the loop ran between the halts
}

TEST(HaltFromThread, HaltRequestedBeforeRunStopsAtOnce) {
  CMcu mcu;
  ASSERT_EQ(loadProgram(mcu, "CVSIM-RV32", fixturePath("rv32imac.elf")), "");
  const uint32_t pc = mcu.pc();
  mcu.requestHalt();
  EXPECT_EQ(mcu.run(1000), McuStopReason::HaltRequest);
  EXPECT_EQ(mcu.pc(), pc);
  EXPECT_EQ(mcu.instructions(), 0u);
  EXPECT_EQ(mcu.run(10), McuStopReason::None);
  EXPECT_EQ(mcu.instructions(), 10u);
}

// Another thread asks the running core to give way (the probe does so for every caller waiting for the
// board): an unbounded run ends with None after the block that runs, and the program, run so in pieces of
// any length, gives the trace, the counters, the cycles and the result of one run without requests. A run
// gives way only after it executed something (not before the breakpoint it starts from), and a step never.
TEST(HaltFromThread, YieldEndsAnUnboundedRunAndKeepsTheResult) {
  struct Outcome {
    std::vector<Executed> trace;
    std::vector<uint64_t> fetched, executed;
    uint64_t cycles = 0, instructions = 0;
    uint32_t result = 0;
    int yields = 0;
  };
  auto runProgram = [](bool yielding, Outcome* out) {
    CMcu mcu;
    CProgramImage image;
    ASSERT_EQ(loadProgram(mcu, "CVSIM-M4F", fixturePath("cm4_o0.elf"), &image), "");
    mcu.setTraceCapacity(1u << 22);
    mcu.setTraceEnabled(true);
    mcu.setCountersEnabled(true);
    std::atomic<bool> done{false};
    std::thread runner([&] {
      for (;;) {
        const McuStopReason r = mcu.run(UINT64_MAX);
        if (r == McuStopReason::None) {
          ++out->yields;
          continue;
        }
        if (r != McuStopReason::Semihosting) ADD_FAILURE() << "unexpected stop " << Mcu_StopReasonName(r);
        if (r != McuStopReason::Semihosting || !serve(mcu)) break;
      }
      done = true;
    });
    while (yielding && !done.load()) mcu.requestYield();
    runner.join();
    out->trace = drainTrace(mcu);
    out->cycles = mcu.cycles();
    out->instructions = mcu.instructions();
    out->result = readWord(mcu, image.symbolValue("test_result"));
    const uint32_t code = image.symbolValue("main") & ~1u;
    out->fetched.assign(2048, 0);
    out->executed.assign(2048, 0);
    mcu.readCounters(code, 2048, out->fetched.data(), out->executed.data());
  };
  Outcome plain, yielded;
  runProgram(false, &plain);
  runProgram(true, &yielded);
  EXPECT_EQ(plain.yields, 0);
  EXPECT_GT(yielded.yields, 0);
  EXPECT_EQ(plain.result, expectedResult("cm4_o0"));
  EXPECT_EQ(yielded.result, plain.result);
  EXPECT_EQ(yielded.instructions, plain.instructions);
  EXPECT_EQ(yielded.cycles, plain.cycles);
  EXPECT_TRUE(yielded.trace == plain.trace);
  EXPECT_EQ(yielded.fetched, plain.fetched);
  EXPECT_EQ(yielded.executed, plain.executed);

  CMcu mcu;
  ASSERT_EQ(loadProgram(mcu, "CVSIM-RV32", fixturePath("rv32imac.elf")), "");
  const uint32_t start = mcu.pc();
  ASSERT_GT(mcu.setBreakpoint(start, McuBpKind::Software), 0);
  mcu.requestYield();
  EXPECT_EQ(mcu.step(), McuStopReason::Step);
  EXPECT_EQ(mcu.instructions(), 1u);
  ASSERT_EQ(mcu.setPc(start), 0);
  EXPECT_EQ(mcu.run(UINT64_MAX), McuStopReason::None);
  EXPECT_GT(mcu.instructions(), 1u);
  EXPECT_NE(mcu.pc(), start);
}

// A program with thousands of instructions the model checks (here LDM, whose base must be word aligned)
// gets one emulator callback per memory area instead of one per instruction, which the emulator walked
// through at every instruction it translated and at every call: a large program ran at some 40,000
// instructions a second. The checks are made as before (the unaligned LDM at the end faults), and the run,
// like the fixtures' with area callbacks from the first, has the trace, counters and cycles of one with a
// callback per address.
TEST(CheckCallbacks, ManyChecksShareOneCallbackPerAreaWithTheSameResults) {
  struct Outcome {
    std::vector<Executed> trace;
    std::vector<uint64_t> fetched, executed;
    uint64_t cycles = 0, instructions = 0;
    uint32_t pc = 0, r0 = 0, r1 = 0, cfsr = 0, result = 0;
    size_t callbacks = 0;
  };
  constexpr int kChecks = 1500;
  auto handProgram = [](size_t areaFrom, Outcome* out) {
    CMcu mcu;
    ASSERT_EQ(mcu.openByName("CVSIM-M4F"), 0);
    mcu.setAreaCallbacksFromForTest(areaFrom);
    std::vector<uint16_t> code = {0x2020, 0x0600};      // movs r0, #0x20; lsls r0, r0, #24: r0 = RAM
    code.insert(code.end(), kChecks, 0xC802);           // ldmia r0!, {r1}
    code.insert(code.end(), {0x3002, 0xC802, 0xE7FE});  // adds r0, #2; ldmia r0!, {r1} (faults); b .
    const uint32_t vectors[7] = {0x20010000, 0x101, 0, 0x81, 0, 0, 0x81};  // reset, HardFault, UsageFault
    const uint16_t handler = 0xE7FE;                                       // b .
    mcu.setFlashWritable(true);
    ASSERT_EQ(mcu.writeMem(0, vectors, sizeof(vectors)), static_cast<int>(sizeof(vectors)));
    ASSERT_EQ(mcu.writeMem(0x80, &handler, 2), 2);
    ASSERT_EQ(mcu.writeMem(0x100, code.data(), static_cast<uint32_t>(code.size() * 2)),
              static_cast<int>(code.size() * 2));
    mcu.setFlashWritable(false);
    mcu.reset(true);
    mcu.setTraceCapacity(1u << 16);
    mcu.setTraceEnabled(true);
    mcu.setCountersEnabled(true);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(mcu.run(500, false), McuStopReason::None);
    out->trace = drainTrace(mcu);
    out->cycles = mcu.cycles();
    out->instructions = mcu.instructions();
    out->pc = mcu.pc();
    mcu.readReg(MCU_ARM_R0, &out->r0);
    mcu.readReg(MCU_ARM_R0 + 1, &out->r1);
    out->cfsr = readWord(mcu, MCU_SCB_CFSR);
    out->fetched.assign(kChecks + 8, 0);
    out->executed.assign(kChecks + 8, 0);
    mcu.readCounters(0x100, kChecks + 8, out->fetched.data(), out->executed.data());
    out->callbacks = mcu.checkCallbacks();
  };
  Outcome perAddress, perArea;
  handProgram(SIZE_MAX, &perAddress);
  handProgram(512, &perArea);
  EXPECT_GE(perAddress.callbacks, static_cast<size_t>(kChecks));
  EXPECT_LE(perArea.callbacks, 8u);
  EXPECT_EQ(perAddress.pc, 0x80u);                        // in the fault handler
  EXPECT_EQ(perAddress.cfsr & 0x01000000u, 0x01000000u);  // UNALIGNED
  EXPECT_EQ(perAddress.r0, 0x20000000u + 4 * kChecks + 2);
  EXPECT_EQ(perArea.pc, perAddress.pc);
  EXPECT_EQ(perArea.cfsr, perAddress.cfsr);
  EXPECT_EQ(perArea.r0, perAddress.r0);
  EXPECT_EQ(perArea.r1, perAddress.r1);
  EXPECT_EQ(perArea.cycles, perAddress.cycles);
  EXPECT_EQ(perArea.instructions, perAddress.instructions);
  EXPECT_TRUE(perArea.trace == perAddress.trace);
  EXPECT_EQ(perArea.fetched, perAddress.fetched);
  EXPECT_EQ(perArea.executed, perAddress.executed);

  for (const auto& [file, device] : {std::pair{"cm4_o0", "CVSIM-M4F"}, std::pair{"cm4_o2", "CVSIM-M4F"},
                                     std::pair{"rv32imac", "CVSIM-RV32"}}) {
    SCOPED_TRACE(file);
    auto fixture = [&](size_t areaFrom, Outcome* out) {
      CMcu mcu;
      CProgramImage image;
      ASSERT_EQ(loadProgram(mcu, device, fixturePath(std::string(file) + ".elf"), &image), "");
      mcu.setAreaCallbacksFromForTest(areaFrom);
      mcu.reset(true);  // an instance made with the setting
      mcu.setTraceCapacity(1u << 22);
      mcu.setTraceEnabled(true);
      mcu.setCountersEnabled(true);
      const SemihostResult r = runServingSemihosting(mcu, 50000000, 7919);
      ASSERT_TRUE(r.exited);
      out->trace = drainTrace(mcu);
      out->cycles = mcu.cycles();
      out->instructions = mcu.instructions();
      out->result = readWord(mcu, image.symbolValue("test_result"));
      const uint32_t main = image.symbolValue("main") & ~1u;
      out->fetched.assign(4096, 0);
      out->executed.assign(4096, 0);
      mcu.readCounters(main, 4096, out->fetched.data(), out->executed.data());
    };
    Outcome plain, areas;
    fixture(SIZE_MAX, &plain);
    fixture(0, &areas);
    EXPECT_EQ(plain.result, expectedResult(file));
    EXPECT_EQ(areas.result, plain.result);
    EXPECT_EQ(areas.cycles, plain.cycles);
    EXPECT_EQ(areas.instructions, plain.instructions);
    EXPECT_TRUE(areas.trace == plain.trace);
    EXPECT_EQ(areas.fetched, plain.fetched);
    EXPECT_EQ(areas.executed, plain.executed);
  }
}

// A loop over more code than an instance of the emulator may translate (a large firmware's main loop calls
// into all of its functions) made the instance be rebuilt, and everything translated again, at every pass:
// once its code did not fit, the instance gets a budget that holds it, and the passes after run on what was
// translated. The counts are those of the instructions executed.
TEST(Translation, CodeLargerThanTheBudgetIsNotTranslatedAgainAtEveryPass) {
  CMcu mcu;
  ASSERT_EQ(mcu.openByName("CVSIM-M4F"), 0);
  constexpr uint32_t kAdds = 70000;       // more than the 65,536 instructions an instance translates at first
  std::vector<uint16_t> code = {0x2100};  // movs r1, #0
  code.insert(code.end(), kAdds, 0x3101);                     // adds r1, #1
  code.push_back(0xBF00);                                     // nop: the literal load below is word aligned
  code.insert(code.end(), {0xF8DF, 0xF000, 0x0103, 0x0000});  // ldr pc, [pc, #0]: back to the first adds
  const uint32_t vectors[2] = {0x20010000, 0x101};
  mcu.setFlashWritable(true);
  ASSERT_EQ(mcu.writeMem(0, vectors, sizeof(vectors)), static_cast<int>(sizeof(vectors)));
  ASSERT_EQ(mcu.writeMem(0x100, code.data(), static_cast<uint32_t>(code.size() * 2)),
            static_cast<int>(code.size() * 2));
  mcu.setFlashWritable(false);
  mcu.reset(true);
  constexpr uint64_t kPass = kAdds + 2;  // the adds, the nop and the load
  constexpr int kPasses = 10;
  for (uint64_t done = 0; done < 1 + kPasses * kPass; done += 1000)
    ASSERT_EQ(mcu.run(std::min<uint64_t>(1000, 1 + kPasses * kPass - done)), McuStopReason::None);
  EXPECT_EQ(mcu.instructions(), 1 + kPasses * kPass);
  uint32_t r1 = 0;
  mcu.readReg(MCU_ARM_R0 + 1, &r1);
  EXPECT_EQ(r1, kPasses * kAdds);
  EXPECT_EQ(mcu.pc(), 0x102u);
  EXPECT_LE(mcu.engineRebuilds(), 2u);
}

// An engine that hands back a translation it was asked to drop makes the run restart the same block without
// end. The run ends without progress instead of spinning (the probe holds its lock while a run goes on), a
// step fails, a halt request gets in, and the run counts exactly again once the engine behaves.
TEST(HaltFromThread, RestartsWithoutProgressEndTheRun) {
  for (const char* device : {"CVSIM-M4F", "CVSIM-RV32"}) {
    SCOPED_TRACE(device);
    CMcu mcu;
    const bool arm = std::string(device) == "CVSIM-M4F";
    ASSERT_EQ(loadProgram(mcu, device, fixturePath(arm ? "cm4_o0.elf" : "rv32imac.elf")), "");
    ASSERT_EQ(mcu.run(200), McuStopReason::None);
    const uint32_t pc = mcu.pc();
    mcu.setStaleTranslationsForTest(true);
    EXPECT_EQ(mcu.run(1000), McuStopReason::None);
    EXPECT_EQ(mcu.instructions(), 200u);
    EXPECT_EQ(mcu.step(), McuStopReason::Error);
    EXPECT_EQ(mcu.errorText(), "the emulator made no progress");
    mcu.requestHalt();
    EXPECT_EQ(mcu.run(1000), McuStopReason::HaltRequest);
    EXPECT_EQ(mcu.pc(), pc);
    mcu.setStaleTranslationsForTest(false);
    EXPECT_EQ(mcu.run(7), McuStopReason::None);
    EXPECT_EQ(mcu.instructions(), 207u);
  }
}

TEST(Counters, FetchedAndExecutedPerAddressMatchTheTrace) {
  CMcu mcu;
  CProgramImage image;
  ASSERT_EQ(loadProgram(mcu, "CVSIM-M4F", fixturePath("cm4_o2.elf"), &image), "");
  mcu.setCountersEnabled(true);
  mcu.setTraceCapacity(1u << 22);
  mcu.setTraceEnabled(true);
  for (;;) {
    ASSERT_EQ(mcu.run(UINT64_MAX), McuStopReason::Semihosting);
    if (!serve(mcu)) break;
  }
  const std::vector<Executed> trace = drainTrace(mcu);
  // Fetch counts equal the number of times each address appears in the trace.
  const uint32_t span = 0x1000;
  std::vector<uint64_t> fromTrace(span / 2, 0);
  for (const Executed& e : trace)
    if (e.pc < span) ++fromTrace[e.pc / 2];
  std::vector<uint64_t> fetched(span / 2), executed(span / 2);
  ASSERT_EQ(mcu.readCounters(0, span / 2, fetched.data(), executed.data()), span / 2);
  uint64_t skipped = 0;
  for (uint32_t i = 0; i < span / 2; ++i) {
    ASSERT_EQ(fetched[i], fromTrace[i]) << "address 0x" << std::hex << 2 * i;
    ASSERT_LE(executed[i], fetched[i]);
    skipped += fetched[i] - executed[i];
  }
  EXPECT_GT(skipped, 0u);  // conditional branches not taken
  mcu.clearCounters();
  ASSERT_EQ(mcu.readCounters(0, 4, fetched.data(), executed.data()), 4u);
  EXPECT_EQ(fetched[0] + fetched[1] + fetched[2] + fetched[3], 0u);
  EXPECT_EQ(mcu.readCounters(0x10000000, 4, fetched.data(), executed.data()), 0u);
}

TEST(Trace, RingKeepsNewestAndControlPointsGateRecording) {
  CMcu mcu;
  CProgramImage image;
  ASSERT_EQ(loadProgram(mcu, "CVSIM-M4F", fixturePath("cm4_o0.elf"), &image), "");
  mcu.setTraceCapacity(10);  // rounds up to 16
  EXPECT_EQ(mcu.traceCapacity(), 16u);
  mcu.setTraceEnabled(true);
  ASSERT_EQ(mcu.run(100), McuStopReason::None);
  EXPECT_EQ(mcu.traceCount(), 16u);
  McuTraceEntry e[2];
  ASSERT_EQ(mcu.readTrace(e, 2), 2u);
  EXPECT_GT(e[0].cycle, e[1].cycle);  // newest first

  // Recording only between main's entry and end_loop.
  mcu.reset(true);
  mcu.clearTrace();
  mcu.setTraceCapacity(1u << 20);
  const uint32_t mainAddr = image.symbolValue("main") & ~1u;
  const int off = mcu.addTraceControl(image.symbolValue("Reset_Handler") & ~1u, false);
  const int on = mcu.addTraceControl(mainAddr, true);
  ASSERT_GT(off, 0);
  ASSERT_GT(on, 0);
  ASSERT_EQ(mcu.run(200000), McuStopReason::Semihosting);
  std::vector<McuTraceEntry> all(mcu.traceCount());
  mcu.readTrace(all.data(), all.size());
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().pc, mainAddr);  // oldest recorded entry
  EXPECT_EQ(mcu.removeTraceControl(off), 0);
  EXPECT_EQ(mcu.removeTraceControl(off), -1);

  // A start point alone: nothing is recorded before it is reached, from it on everything.
  EXPECT_EQ(mcu.removeTraceControl(on), 0);
  const int onlyStart = mcu.addTraceControl(mainAddr, true);
  mcu.reset(true);
  mcu.clearTrace();
  ASSERT_EQ(mcu.run(200000), McuStopReason::Semihosting);
  all.assign(mcu.traceCount(), {});
  mcu.readTrace(all.data(), all.size());
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().pc, mainAddr);
  EXPECT_EQ(mcu.removeTraceControl(onlyStart), 0);
}

// Code rewritten on every pass (tests/mcu/firmware/ram_rewrite.S) is decoded again each time and the
// emulator rebuilt on the way: the trace, kept per block, and the counters, added per block, still say
// what ran. A small ring that wraps keeps the newest entries of the full run's trace, and counters read
// between slices of the run end where one read at the end does. (The cycle stamps of the run in slices are
// not compared: once the emulator has been rebuilt they differ from the single run's by a branch refill.)
TEST(Trace, PerBlockRecordsHoldAcrossRewrittenCodeAndRebuilds) {
  const uint32_t passes = 40000;  // enough new blocks for the trace to compact what it keeps of them
  struct Result {
    std::vector<McuTraceEntry> trace;  // newest first
    std::vector<uint64_t> fetched, executed;
  };
  const uint32_t span = 0x200;  // the program in flash
  auto run = [&](size_t capacity, uint64_t slice, Result* out) {
    CMcu mcu;
    ASSERT_EQ(loadProgram(mcu, "CVSIM-M4F", ownFirmwarePath("ram_rewrite.elf")), "");
    ASSERT_EQ(mcu.writeMem(0x20000000, &passes, 4), 4);
    mcu.setTraceCapacity(capacity);
    mcu.setTraceEnabled(true);
    mcu.setCountersEnabled(true);
    std::vector<uint64_t> f(1), e(1);
    for (;;) {
      const McuStopReason r = mcu.run(slice, false);
      mcu.readCounters(0x20001000, 1, f.data(), e.data());  // the routine, mid-run
      if (r == McuStopReason::None) continue;
      ASSERT_EQ(r, McuStopReason::Semihosting) << Mcu_StopReasonName(r);
      if (!serve(mcu)) break;
    }
    out->trace.resize(mcu.traceCount());
    out->trace.resize(mcu.readTrace(out->trace.data(), out->trace.size()));
    out->fetched.resize(span / 2);
    out->executed.resize(span / 2);
    ASSERT_EQ(mcu.readCounters(0, span / 2, out->fetched.data(), out->executed.data()), span / 2);
    uint64_t routine[2] = {};
    mcu.readCounters(0x20001000, 1, &routine[0], &routine[1]);
    out->fetched.push_back(routine[0]);
    out->executed.push_back(routine[1]);
  };
  Result full, wrapped, sliced;
  run(1u << 22, UINT64_MAX, &full);
  run(1u << 12, UINT64_MAX, &wrapped);
  run(1u << 12, 997, &sliced);
  ASSERT_GT(full.trace.size(), 9u * passes);  // 7 instructions of the loop, 2 of the routine
  ASSERT_LT(full.trace.size(), (1u << 22) - 1);

  // Fetch counts from the full trace; the routine's first instruction ran once a pass.
  std::vector<uint64_t> fromTrace(span / 2 + 1, 0);
  for (const McuTraceEntry& e : full.trace) {
    if (e.pc < span) ++fromTrace[e.pc / 2];
    if (e.pc == 0x20001000) ++fromTrace[span / 2];
  }
  EXPECT_EQ(fromTrace[span / 2], passes);
  EXPECT_EQ(full.fetched, fromTrace);
  EXPECT_EQ(wrapped.fetched, full.fetched);
  EXPECT_EQ(wrapped.executed, full.executed);
  EXPECT_EQ(sliced.fetched, full.fetched);
  EXPECT_EQ(sliced.executed, full.executed);
  for (size_t i = 1; i < full.trace.size(); ++i)
    ASSERT_LT(full.trace[i].cycle, full.trace[i - 1].cycle) << "entry " << i;

  ASSERT_EQ(wrapped.trace.size(), 1u << 12);
  for (size_t i = 0; i < wrapped.trace.size(); ++i) {
    ASSERT_EQ(wrapped.trace[i].pc, full.trace[i].pc) << "entry " << i;
    ASSERT_EQ(wrapped.trace[i].size, full.trace[i].size) << "entry " << i;
    ASSERT_EQ(wrapped.trace[i].cycle, full.trace[i].cycle) << "entry " << i;
  }
  ASSERT_EQ(sliced.trace.size(), 1u << 12);
  for (size_t i = 0; i < sliced.trace.size(); ++i) {
    ASSERT_EQ(sliced.trace[i].pc, full.trace[i].pc) << "entry " << i;
    ASSERT_EQ(sliced.trace[i].size, full.trace[i].size) << "entry " << i;
  }
}

}  // namespace
