// RV32 machine-mode traps taken by the host, the machine timer, WFI and the semihosting trap, against
// the own test program tests/mcu/firmware/rv32_traps.S.
#include "mcu_harness.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mcutest;

namespace {

class Riscv : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(loadProgram(mcu, "CVSIM-RV32", ownFirmwarePath("rv32_traps.elf"), &image), "");
  }
  uint32_t sym(const char* name) { return image.symbolValue(name, 0xFFFFFFFF); }
  uint32_t logWord(int entry, int field) { return readWord(mcu, sym("log") + 16 * entry + 4 * field); }

  CMcu mcu;
  CProgramImage image;
};

TEST_F(Riscv, TrapsTimerAndSemihostingExit) {
  const McuStopReason r = mcu.run(1'000'000);
  ASSERT_EQ(r, McuStopReason::Semihosting) << Mcu_StopReasonName(r);
  EXPECT_EQ(mcu.pc(), sym("at_semihost"));
  EXPECT_EQ(mcu.lastStop().semihostOp, 0x18u);
  EXPECT_EQ(mcu.lastStop().semihostArg, 0x20026u);

  struct Expected {
    uint32_t cause;
    const char* at;
    uint32_t tval;
  };
  const Expected expected[] = {
      {11, "at_ecall", 0},
      {2, "at_illegal32", 0xc0001073},
      {2, "at_illegal16", 0},
      {5, "at_load_fault", 0x40000000},
  };
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(logWord(i, 0), expected[i].cause) << "trap " << i;
    EXPECT_EQ(logWord(i, 1), sym(expected[i].at)) << "trap " << i;
    EXPECT_EQ(logWord(i, 2), expected[i].tval) << "trap " << i;
  }
  // Timer while spinning: taken at an instruction of the spin loop.
  EXPECT_EQ(logWord(4, 0), 0x80000007u);
  EXPECT_GE(logWord(4, 1), sym("spin"));
  EXPECT_LT(logWord(4, 1), sym("spin_end"));
  // Timer while sleeping: WFI completed, so the interrupt returns after it.
  EXPECT_EQ(logWord(5, 0), 0x80000007u);
  EXPECT_EQ(logWord(5, 1), sym("after_wfi"));
  EXPECT_EQ(readWord(mcu, sym("ticks")), 2u);
  EXPECT_GT(mcu.sleepCycles(), 300u);

  // Serving the trap moves past the ebreak; the program then parks in its end loop.
  ASSERT_EQ(mcu.completeSemihosting(0), 0);
  EXPECT_EQ(mcu.run(100), McuStopReason::None);
  EXPECT_EQ(mcu.completeSemihosting(0), -1);  // nothing to complete
}

TEST_F(Riscv, PlainEbreakAndRegisters) {
  // An ebreak outside the semihosting sequence is a plain breakpoint instruction.
  uint32_t ebreak = 0x00100073;
  const uint32_t ram = 0x80001000;
  ASSERT_EQ(mcu.writeMem(ram, &ebreak, 4), 4);
  ASSERT_EQ(mcu.setPc(ram), 0);
  EXPECT_EQ(mcu.run(10), McuStopReason::BkptInstruction);
  EXPECT_EQ(mcu.pc(), ram);

  EXPECT_EQ(mcu.writeReg(MCU_RV_X0, 5), -1);  // x0 stays zero
  uint32_t v = 1;
  ASSERT_EQ(mcu.readReg(MCU_RV_X0, &v), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(mcu.writeReg(MCU_RV_A0, 0x1234), 0);
  ASSERT_EQ(mcu.readReg(MCU_RV_A0, &v), 0);
  EXPECT_EQ(v, 0x1234u);
  EXPECT_STREQ(mcu.regName(MCU_RV_MEPC), "mepc");
  EXPECT_EQ(mcu.readReg(MCU_RV_REG_COUNT, &v), -1);
}

TEST_F(Riscv, StepIntoTrapHandler) {
  const int bp = mcu.setBreakpoint(sym("at_ecall"), McuBpKind::Hardware);
  ASSERT_GT(bp, 0);
  ASSERT_EQ(mcu.run(1000), McuStopReason::Breakpoint);
  EXPECT_EQ(mcu.pc(), sym("at_ecall"));
  ASSERT_EQ(mcu.step(), McuStopReason::Step);
  uint32_t mtvec = 0;
  mcu.readReg(MCU_RV_MTVEC, &mtvec);
  EXPECT_EQ(mcu.pc(), mtvec & ~3u);  // the trap vector, before its first instruction
  uint32_t mepc = 0;
  mcu.readReg(MCU_RV_MEPC, &mepc);
  EXPECT_EQ(mepc, sym("at_ecall"));
}

TEST(RiscvSleep, WfiWithoutWakeSourceReportsSleeping) {
  CMcu mcu;
  ASSERT_EQ(mcu.openByName("CVSIM-RV32"), 0);
  const uint32_t code[] = {0x10500073, 0x0000006F};  // wfi; j .
  ASSERT_EQ(mcu.writeMem(0x80000000, code, 8), 8);
  ASSERT_EQ(mcu.setPc(0x80000000), 0);
  EXPECT_EQ(mcu.run(100), McuStopReason::Sleeping);
  EXPECT_TRUE(mcu.isSleeping());
  EXPECT_EQ(mcu.pc(), 0x80000004u);
  mcu.requestHalt();
  EXPECT_EQ(mcu.run(100), McuStopReason::HaltRequest);

  // A timer that has passed but may not interrupt does not wake the core either.
  const uint32_t zero = 0;
  ASSERT_EQ(mcu.writeMem(MCU_CLINT_MTIMECMP, &zero, 4), 4);
  ASSERT_EQ(mcu.writeMem(MCU_CLINT_MTIMECMP + 4, &zero, 4), 4);
  EXPECT_EQ(mcu.run(100), McuStopReason::Sleeping);
  // Enabling the timer interrupt wakes it; with interrupts off globally it runs on after the WFI.
  ASSERT_EQ(mcu.writeReg(MCU_RV_MIE, 0x80), 0);
  EXPECT_EQ(mcu.run(1), McuStopReason::None);
  EXPECT_FALSE(mcu.isSleeping());
  EXPECT_EQ(mcu.pc(), 0x80000004u);
}

// The counters count the model's instructions and cycles from reset, the cycles that also drive mtime:
// the same values whether the program runs or is stepped, and after every reset.
TEST(RiscvCounters, CountModelInstructionsAndCyclesLikeMtime) {
  CMcu mcu;
  ASSERT_EQ(mcu.openByName("CVSIM-RV32"), 0);
  const uint32_t code[] = {
      0x0200c2b7,  // lui   t0, 0x200c
      0xb0002573,  // csrr  a0, mcycle
      0xb02025f3,  // csrr  a1, minstret
      0xff82a603,  // lw    a2, -8(t0)       mtime (low word)
      0xc01026f3,  // csrr  a3, time
      0xb0002773,  // csrr  a4, mcycle
      0x00009002,  // c.ebreak
  };
  mcu.setFlashWritable(true);
  ASSERT_EQ(mcu.writeMem(0x20000000, code, sizeof(code)), static_cast<int>(sizeof(code)));
  mcu.setFlashWritable(false);
  auto regs = [&mcu] {
    std::vector<uint32_t> v;
    for (uint32_t r = MCU_RV_A0; r <= MCU_RV_A0 + 4; ++r) {
      uint32_t x = 0;
      mcu.readReg(r, &x);
      v.push_back(x);
    }
    return v;
  };
  for (const bool stepping : {false, true, false}) {
    mcu.reset(true);
    const uint64_t instructions = mcu.instructions(), cycles = mcu.cycles();
    McuStopReason r = McuStopReason::Step;
    for (int i = 0; i < 20 && (r == McuStopReason::Step || r == McuStopReason::None); ++i)
      r = stepping ? mcu.step() : mcu.run(100);
    ASSERT_EQ(r, McuStopReason::BkptInstruction) << (stepping ? "stepping" : "running");
    ASSERT_EQ(mcu.instructions() - instructions, 6u);
    const uint64_t elapsed = mcu.cycles() - cycles;  // the last instruction, a CSR read, costs 1 cycle
    // a0: mcycle after the LUI; a1: minstret after 2 instructions; a2, a3: mtime as the load and the CSR
    // read see it; a4: mcycle before the last instruction.
    const std::vector<uint32_t> want = {1, 2, static_cast<uint32_t>(elapsed - 2),
                                        static_cast<uint32_t>(elapsed - 2),
                                        static_cast<uint32_t>(elapsed - 1)};
    EXPECT_EQ(regs(), want) << (stepping ? "stepping" : "running");
  }
}

}  // namespace
