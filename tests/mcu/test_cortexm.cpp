// Cortex-M exception model, breakpoints, watchpoints and ITM, against the own test program
// tests/mcu/firmware/m4_exceptions.c (symbols and frame layout come from its ELF file).
#include "mcu_harness.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mcutest;

namespace {

class CortexM : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_EQ(loadProgram(mcu, GetParam(), ownFirmwarePath("m4_exceptions.elf"), &image), "");
  }

  uint32_t sym(const char* name) {
    const McuSymbol* s = image.findSymbol(name);
    EXPECT_NE(s, nullptr) << name;
    return s ? s->value & ~1u : 0;
  }
  uint32_t word(const char* name, uint32_t index = 0) { return readWord(mcu, sym(name) + 4 * index); }
  uint32_t reg(uint32_t r) {
    uint32_t v = 0;
    EXPECT_EQ(mcu.readReg(r, &v), 0);
    return v;
  }

  CMcu mcu;
  CProgramImage image;
};

TEST_P(CortexM, SvcStacksBasicFrameAndReturns) {
  const SemihostResult r = runServingSemihosting(mcu, 1'000'000);
  ASSERT_TRUE(r.exited);
  const uint32_t expected[8] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x0BADC0DE, sym("svc_ret1"), 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(word("svc_frame1", i), expected[i]) << "frame word " << i;
  const uint32_t xpsr = word("svc_frame1", 7);
  EXPECT_TRUE(xpsr & (1u << 24)) << std::hex << xpsr;  // Thumb bit
  EXPECT_EQ(xpsr & 0x1FFu, 0u);                        // taken from Thread mode
  EXPECT_EQ(word("svc_lr1"), 0xFFFFFFF9u);
  EXPECT_EQ(word("stage"), 8u);
}

TEST_P(CortexM, SvcWithFpuInUseStacksExtendedFrameAndRestoresIt) {
  ASSERT_TRUE(runServingSemihosting(mcu, 1'000'000).exited);
  EXPECT_EQ(word("svc_lr2"), 0xFFFFFFE9u);  // Thread, MSP, extended frame
  EXPECT_EQ(word("svc_frame2", 6), sym("svc_ret2"));
  EXPECT_EQ(word("svc_frame2", 8), 0x3F800000u);   // S0 = 1.0
  EXPECT_EQ(word("svc_frame2", 9), 0x40000000u);   // S1 = 2.0
  EXPECT_EQ(word("svc_frame2", 10), 0x40400000u);  // S2 = 3.0, computed before the call
  EXPECT_EQ(word("svc_frame2", 23), 0x41700000u);  // S15 = 15.0
  // The handler clobbered S0, S1 and S15; exception return restored them from the frame.
  EXPECT_EQ(word("fp_after", 0), 0x3F800000u);
  EXPECT_EQ(word("fp_after", 1), 0x40000000u);
  EXPECT_EQ(word("fp_after", 2), 0x40400000u);
  EXPECT_EQ(word("fp_after", 3), 0x41700000u);
}

TEST_P(CortexM, SysTickPreemptsThreadOnProcessStackWithFpuInUse) {
  // Handler entries one SysTick period (RVR + 1 = 601 cycles) apart, within the length of the
  // longest instruction and the entry cost.
  const int bp = mcu.setBreakpoint(sym("systick_c"), McuBpKind::Hardware);
  ASSERT_GT(bp, 0);
  std::vector<uint64_t> hits;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(mcu.run(1'000'000), McuStopReason::Breakpoint);
    EXPECT_EQ(mcu.pc(), sym("systick_c"));
    hits.push_back(mcu.cycles());
  }
  EXPECT_NEAR(static_cast<double>(hits[1] - hits[0]), 601.0, 8.0);
  EXPECT_NEAR(static_cast<double>(hits[2] - hits[1]), 601.0, 8.0);
  mcu.clearBreakpoint(bp);
  ASSERT_TRUE(runServingSemihosting(mcu, 1'000'000).exited);

  EXPECT_EQ(word("systick_lr"), 0xFFFFFFEDu);  // Thread mode, process stack, extended (FP) frame
  const uint32_t pspTop = sym("_psp_top");
  EXPECT_LT(word("systick_sp"), pspTop);
  EXPECT_GE(word("systick_sp"), pspTop - 0x70);
  EXPECT_EQ(word("systick_frame", 8 + 4), 0x40A00000u);  // S4 = 5.0
  EXPECT_EQ(word("systick_frame", 8 + 5), 0x41200000u);  // S5 = 10.0
  const uint32_t stackedPc = word("systick_frame", 6);
  EXPECT_GE(stackedPc, sym("spin_start"));
  EXPECT_LT(stackedPc, sym("spin_end"));
  EXPECT_EQ(word("systick_frame", 7) & 0x1FFu, 0u);
  EXPECT_GE(word("systick_count"), 3u);
  // Back in Thread mode on the main stack at the end.
  EXPECT_EQ(reg(MCU_ARM_CONTROL) & 2u, 0u);
  EXPECT_EQ(reg(MCU_ARM_XPSR) & 0x1FFu, 0u);
}

TEST_P(CortexM, BusFaultEscalatesToHardFaultWithStatus) {
  ASSERT_TRUE(runServingSemihosting(mcu, 1'000'000).exited);
  EXPECT_EQ(word("hf_cfsr"), 0x8200u);      // BFARVALID | PRECISERR
  EXPECT_EQ(word("hf_hfsr"), 0x40000000u);  // FORCED
  EXPECT_EQ(word("hf_bfar"), 0x30000000u);
  EXPECT_EQ(word("hf_lr"), 0xFFFFFFF9u);
  EXPECT_EQ(word("hf_frame", 6), sym("fault_insn"));  // precise: the faulting load itself
  // The status stays readable by the debugger afterwards.
  EXPECT_EQ(readWord(mcu, MCU_SCB_CFSR), 0x8200u);
  EXPECT_EQ(readWord(mcu, MCU_SCB_BFAR), 0x30000000u);
}

TEST_P(CortexM, FaultInHardFaultLocksUp) {
  // Point the HardFault vector at unmapped memory: the fault's own entry fails to fetch.
  ASSERT_EQ(mcu.setBreakpoint(sym("bus_fault"), McuBpKind::Software) > 0, true);
  ASSERT_EQ(mcu.run(1'000'000), McuStopReason::Breakpoint);
  uint32_t badVector = 0x30000001;
  mcu.setFlashWritable(true);
  ASSERT_EQ(mcu.writeMem(3 * 4, &badVector, 4), 4);
  mcu.setFlashWritable(false);
  const McuStopReason r = mcu.run(1'000'000);
  EXPECT_EQ(r, McuStopReason::Lockup) << Mcu_StopReasonName(r);
}

TEST_P(CortexM, BreakpointsStopBeforeTheInstructionInRecursion) {
  const uint32_t fact = sym("fact");
  ASSERT_GT(mcu.setBreakpoint(fact, McuBpKind::Hardware), 0);
  for (uint32_t n = 6; n >= 1; --n) {
    const uint64_t before = mcu.instructions();
    ASSERT_EQ(mcu.run(1'000'000), McuStopReason::Breakpoint);
    EXPECT_EQ(mcu.pc(), fact);
    EXPECT_EQ(mcu.lastStop().pc, fact);
    EXPECT_EQ(reg(MCU_ARM_R0), n);  // the argument of this level: the body has not run yet
    EXPECT_GT(mcu.instructions(), before);
  }
  // The instruction at the breakpoint executes on resume: one step runs exactly it.
  const uint64_t before = mcu.instructions();
  ASSERT_EQ(mcu.step(), McuStopReason::Step);
  EXPECT_EQ(mcu.instructions(), before + 1);
  EXPECT_EQ(mcu.pc(), fact + 2);
  mcu.clearAllBreakpoints();
  ASSERT_TRUE(runServingSemihosting(mcu, 1'000'000).exited);
  EXPECT_EQ(word("fact_result"), 720u);
}

TEST_P(CortexM, HardwareComparatorsAreLimited) {
  const uint32_t n = mcu.device()->numHwBreakpoints;
  for (uint32_t i = 0; i < n; ++i) EXPECT_GT(mcu.setBreakpoint(0x100 + 2 * i, McuBpKind::Hardware), 0);
  EXPECT_EQ(mcu.freeHwBreakpoints(), 0u);
  EXPECT_EQ(mcu.setBreakpoint(0x400, McuBpKind::Hardware), -1);
  EXPECT_GT(mcu.setBreakpoint(0x400, McuBpKind::Software), 0);
  EXPECT_EQ(mcu.setBreakpoint(0x400, McuBpKind::Software), -1);  // one per address
  EXPECT_EQ(mcu.findBreakpoint(0x400) > 0, true);
  EXPECT_EQ(mcu.clearBreakpoint(12345), -1);
}

TEST_P(CortexM, WriteWatchpointStopsAfterEachAccessOnce) {
  const uint32_t watched = sym("watched");
  McuWatchpoint wp;
  wp.address = watched;
  wp.access = MCU_ACCESS_WRITE;
  wp.size = 4;
  const int h = mcu.setWatchpoint(wp);
  ASSERT_GT(h, 0);
  mcu.setTraceEnabled(true);

  // The start-up code's clearing of .bss writes it first.
  const uint32_t values[3] = {0, 0x1234, 0x5678};
  for (uint32_t v : values) {
    ASSERT_EQ(mcu.run(1'000'000), McuStopReason::Watchpoint);
    const McuStopInfo info = mcu.lastStop();
    EXPECT_EQ(info.watchpointHandle, h);
    EXPECT_EQ(info.dataAddress, watched);
    EXPECT_EQ(info.dataValue, v);
    EXPECT_EQ(info.dataAccess, static_cast<uint32_t>(MCU_ACCESS_WRITE));
    EXPECT_EQ(readWord(mcu, watched), v);  // the store has completed
    McuTraceEntry last{};
    ASSERT_EQ(mcu.readTrace(&last, 1), 1u);
    EXPECT_EQ(last.pc + last.size, mcu.pc());  // stopped right after the storing instruction
  }
  // No third stop: the read in between and the rest of the program do not match.
  ASSERT_TRUE(runServingSemihosting(mcu, 1'000'000).exited);
  EXPECT_EQ(word("watched_copy"), 0x1234u);
}

TEST_P(CortexM, WatchpointValueMatchAndReadAccess) {
  // Code translated before the watchpoint exists must see it too, and stop right after the access.
  ASSERT_TRUE(runServingSemihosting(mcu, 1'000'000).exited);
  mcu.reset(true);
  mcu.setTraceEnabled(true);
  McuWatchpoint wp;
  wp.address = sym("watched");
  wp.access = MCU_ACCESS_WRITE;
  wp.value = 0x5678;
  wp.valueIgnoreMask = 0;
  ASSERT_GT(mcu.setWatchpoint(wp), 0);
  ASSERT_EQ(mcu.run(1'000'000), McuStopReason::Watchpoint);
  EXPECT_EQ(mcu.lastStop().dataValue, 0x5678u);
  McuTraceEntry last{};
  ASSERT_EQ(mcu.readTrace(&last, 1), 1u);
  EXPECT_EQ(last.pc + last.size, mcu.pc());
  EXPECT_EQ(word("watched_copy"), 0x1234u);  // the earlier write and read passed
  mcu.clearAllWatchpoints();

  mcu.reset(true);
  McuWatchpoint rd;
  rd.address = sym("watched");
  rd.access = MCU_ACCESS_READ;
  ASSERT_GT(mcu.setWatchpoint(rd), 0);
  ASSERT_EQ(mcu.run(1'000'000), McuStopReason::Watchpoint);
  EXPECT_EQ(mcu.lastStop().dataAccess, static_cast<uint32_t>(MCU_ACCESS_READ));
  EXPECT_EQ(mcu.lastStop().dataValue, 0x1234u);
  EXPECT_EQ(word("watched_copy"), 0u);  // the store of the value read has not run yet
}

TEST_P(CortexM, WatchpointAddressMaskAndAccessSize) {
  // str r0, [r1]; bkpt 1 in RAM; the watchpoint covers 0x20004000..0x2000400F through its mask.
  const uint16_t code[] = {0x6008, 0xBE01};
  ASSERT_EQ(mcu.writeMem(0x20008000, code, sizeof(code)), static_cast<int>(sizeof(code)));
  McuWatchpoint wp;
  wp.address = 0x20004000;
  wp.addressIgnoreMask = 0xF;
  wp.access = MCU_ACCESS_WRITE;
  ASSERT_GT(mcu.setWatchpoint(wp), 0);
  struct Case {
    uint32_t address;
    McuStopReason expected;
  };
  const Case cases[] = {
      {0x20004000, McuStopReason::Watchpoint},
      {0x2000400C, McuStopReason::Watchpoint},
      {0x20003FFC, McuStopReason::BkptInstruction},
      {0x20004010, McuStopReason::BkptInstruction},
  };
  for (const Case& c : cases) {
    mcu.writeReg(MCU_ARM_R0, 0x77);
    mcu.writeReg(MCU_ARM_R0 + 1, c.address);
    mcu.setPc(0x20008000);
    EXPECT_EQ(mcu.run(10), c.expected) << std::hex << c.address;
    if (c.expected == McuStopReason::Watchpoint) {
      EXPECT_EQ(mcu.lastStop().dataAddress, c.address);
      EXPECT_EQ(mcu.pc(), 0x20008002u);
    }
  }
  // A halfword-only comparator ignores the word store.
  mcu.clearAllWatchpoints();
  wp.size = 2;
  ASSERT_GT(mcu.setWatchpoint(wp), 0);
  mcu.writeReg(MCU_ARM_R0 + 1, 0x20004000);
  mcu.setPc(0x20008000);
  EXPECT_EQ(mcu.run(10), McuStopReason::BkptInstruction);
}

TEST_P(CortexM, WatchpointComparatorsAreLimited) {
  McuWatchpoint wp;
  wp.address = 0x20000000;
  for (uint32_t i = 0; i < mcu.device()->numWatchpoints; ++i) EXPECT_GT(mcu.setWatchpoint(wp), 0);
  EXPECT_EQ(mcu.setWatchpoint(wp), -1);
  McuWatchpoint bad;
  bad.size = 3;
  mcu.clearAllWatchpoints();
  EXPECT_EQ(mcu.setWatchpoint(bad), -1);
}

TEST_P(CortexM, ItmStimulusWritesReachSwo) {
  ASSERT_TRUE(runServingSemihosting(mcu, 1'000'000).exited);
  char buf[32] = {};
  EXPECT_EQ(mcu.swoPending(0), 6u);
  EXPECT_EQ(mcu.readSwo(0, reinterpret_cast<uint8_t*>(buf), sizeof(buf)), 6u);
  EXPECT_STREQ(buf, "itm ok");
  EXPECT_EQ(mcu.swoPending(0), 0u);
  EXPECT_EQ(mcu.readSwo(32, reinterpret_cast<uint8_t*>(buf), sizeof(buf)), 0u);
}

TEST_P(CortexM, VectorCatchOnHardFault) {
  uint32_t demcr = 1u << 10;  // VC_HARDERR
  ASSERT_EQ(mcu.writeMem(MCU_DEMCR, &demcr, 4), 4);
  McuStopReason r;
  do {
    r = mcu.run(1'000'000);
    if (r == McuStopReason::Semihosting) mcu.completeSemihosting(0);
  } while (r == McuStopReason::Semihosting);
  ASSERT_EQ(r, McuStopReason::VectorCatch);
  EXPECT_EQ(mcu.lastStop().exception, 3u);
  EXPECT_EQ(mcu.pc(), sym("HardFault_Handler"));
  EXPECT_EQ(reg(MCU_ARM_XPSR) & 0x1FFu, 3u);
}

TEST_P(CortexM, MemoryAndRegisterAccess) {
  // Flash refuses writes outside a download bracket; RAM and unmapped ranges behave as expected.
  uint32_t v = 0xA5A5A5A5;
  EXPECT_EQ(mcu.writeMem(0x100, &v, 4), -1);
  EXPECT_EQ(mcu.writeMem(0x20000000, &v, 4), 4);
  EXPECT_EQ(readWord(mcu, 0x20000000), v);
  EXPECT_EQ(mcu.readMem(0x30000000, &v, 4), -1);
  EXPECT_EQ(mcu.readMem(0xFFFFFFFE, &v, 4), -1);
  // A read spanning flash end into nothing fails as a whole.
  std::vector<uint8_t> big(16);
  const McuMemArea& flash = mcu.device()->areas[0];
  EXPECT_EQ(mcu.readMem(flash.start + flash.size - 8, big.data(), 16), -1);
  EXPECT_EQ(mcu.readMem(flash.start + flash.size - 16, big.data(), 16), 16);
  EXPECT_EQ(mcu.writeReg(MCU_ARM_R0 + 5, 0x55), 0);
  EXPECT_EQ(reg(MCU_ARM_R0 + 5), 0x55u);
  EXPECT_EQ(mcu.writeReg(MCU_ARM_REG_COUNT, 1), -1);
  EXPECT_STREQ(mcu.regName(MCU_ARM_PC), "PC");
  // Reset loads SP and PC from the vector table.
  mcu.reset(true);
  EXPECT_EQ(reg(MCU_ARM_SP), readWord(mcu, 0));
  EXPECT_EQ(mcu.pc(), readWord(mcu, 4) & ~1u);
  const bool m33 = mcu.device()->core == McuCore::CortexM33;
  EXPECT_EQ(readWord(mcu, 0xE000ED00), m33 ? 0x410FD214u : 0x410FC241u);  // CPUID
}

INSTANTIATE_TEST_SUITE_P(Cores, CortexM, ::testing::Values("CVSIM-M4F", "CVSIM-M33"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(6);
                         });

}  // namespace
