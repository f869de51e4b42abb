// NVIC priorities, preemption, masking, tail-chaining and WFI wake-up, against the own test program
// tests/mcu/firmware/m4_nvic.c; plus system registers seen from the debugger's side.
#include "mcu_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

using namespace mcutest;

namespace {

class Nvic : public ::testing::TestWithParam<const char*> {};

TEST_P(Nvic, PreemptionMaskingAndTailChaining) {
  CMcu mcu;
  CProgramImage image;
  ASSERT_EQ(loadProgram(mcu, GetParam(), ownFirmwarePath("m4_nvic.elf"), &image), "");
  const McuStopReason r = mcu.run(1'000'000);
  ASSERT_EQ(r, McuStopReason::Semihosting) << Mcu_StopReasonName(r);
  ASSERT_EQ(mcu.lastStop().semihostOp, 0x18u);

  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0x30, 0},                      // IRQ0 pended under BASEPRI 0x80: held back
      {0x10, 0xFFFFFFF9},             // taken as soon as BASEPRI drops
      {0x11, 0xFFFFFFF1},             // IRQ1 (higher priority) preempts IRQ0 right after being pended
      {0x20, 0},                      // IRQ0 continues
      {0x0E, 0xFFFFFFF9},             // PendSV tail-chained on IRQ0's frame
      {0x31, 0},          {0x40, 0},  // WFI woke with PRIMASK set, interrupt not taken yet
      {0x11, 0xFFFFFFF9},             // taken after CPSIE
      {0x41, 0},          {0x0F, 0xFFFFFFF9},  // SysTick woke the core from WFI
      {0x50, 0},          {0x60, 0xFFFFFFFD},  // SVC from unprivileged Thread mode on the process stack
  };
  const uint32_t events = image.symbolValue("events");
  const uint32_t returns = image.symbolValue("exc_returns");
  ASSERT_EQ(readWord(mcu, image.symbolValue("count")), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(readWord(mcu, events + 4 * i), expected[i].first) << "event " << i;
    EXPECT_EQ(readWord(mcu, returns + 4 * i), expected[i].second) << "event " << i;
  }
  EXPECT_GT(mcu.sleepCycles(), 500u);  // the second WFI slept until the SysTick period ran out

  EXPECT_EQ(readWord(mcu, image.symbolValue("basepri_unprivileged")), 0u);  // ignored without privilege
  EXPECT_EQ(readWord(mcu, image.symbolValue("control_in_handler")), 1u);    // nPRIV kept, SPSEL 0
  EXPECT_EQ(readWord(mcu, image.symbolValue("basepri_privileged")), 0x40u);
  uint32_t control = 0;
  ASSERT_EQ(mcu.readReg(MCU_ARM_CONTROL, &control), 0);
  EXPECT_EQ(control, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cores, Nvic, ::testing::Values("CVSIM-M4F", "CVSIM-M33", "MK66FN2M0XXX18"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

// Exceptions pended by a store to ICSR, STIR or ISPR are taken right after the store, before the rest of
// its straight-line code, as qemu-system-arm -icount takes them (m4_scs_pend.qemu.txt, from build.sh):
// run whole, in small budgets that cut the blocks elsewhere, and stepped; and in the trace the handler
// follows the store.
TEST(ScsPend, TakenRightAfterTheStoreAsOnQemu) {
  std::ifstream in(ownFirmwarePath("m4_scs_pend.qemu.txt"));
  std::stringstream qemu;
  qemu << in.rdbuf();
  ASSERT_EQ(qemu.str(), "P0A0B0P1P0P0");
  for (const char* device : {"CVSIM-M4F", "MK66FN2M0XXX18"}) {
    for (uint64_t slice : {uint64_t(100000), uint64_t(7), uint64_t(3), uint64_t(1)}) {
      SCOPED_TRACE(testing::Message() << device << ", budgets of " << slice);
      CMcu mcu;
      CProgramImage image;
      ASSERT_EQ(loadProgram(mcu, device, ownFirmwarePath("m4_scs_pend.elf"), &image), "");
      const SemihostResult r = runServingSemihosting(mcu, 10000, slice);
      EXPECT_TRUE(r.exited);
      EXPECT_EQ(r.output, qemu.str());
    }
    SCOPED_TRACE(testing::Message() << device << ", stepped");
    CMcu mcu;
    CProgramImage image;
    ASSERT_EQ(loadProgram(mcu, device, ownFirmwarePath("m4_scs_pend.elf"), &image), "");
    for (int i = 0; i < 200 && mcu.step() == McuStopReason::Step;) ++i;
    EXPECT_EQ(mcu.lastStop().reason, McuStopReason::Semihosting);
    EXPECT_EQ(mcu.lastStop().semihostOp, 4u);
    char log[16] = {};
    mcu.readMem(image.symbolValue("log", 0), log, 12);
    EXPECT_EQ(std::string(log), qemu.str());
  }
  CMcu mcu;
  CProgramImage image;
  ASSERT_EQ(loadProgram(mcu, "CVSIM-M4F", ownFirmwarePath("m4_scs_pend.elf"), &image), "");
  mcu.setTraceCapacity(1024);
  mcu.setTraceEnabled(true);
  runServingSemihosting(mcu, 10000);
  std::vector<McuTraceEntry> entries(mcu.traceCount());
  entries.resize(mcu.readTrace(entries.data(), entries.size()));
  std::vector<uint32_t> pcs;  // oldest first
  for (size_t i = entries.size(); i-- > 0;) pcs.push_back(entries[i].pc);
  const uint32_t pendsv = image.symbolValue("pendsv", 0) & ~1u;
  const auto it = std::find(pcs.begin(), pcs.end(), image.symbolValue("icsr_store", 0) & ~1u);
  ASSERT_NE(it, pcs.end());
  ASSERT_NE(it + 1, pcs.end());
  EXPECT_EQ(it[1], pendsv);
}

// A store whose base held no SCS address when its block first ran: the first exception it pends comes
// after the rest of the block, and from then on the store is known and it comes right after it.
TEST(ScsPend, AStoreFirstSeenElsewhereIsLearnt) {
  CMcu mcu;
  CProgramImage image;
  ASSERT_EQ(loadProgram(mcu, "CVSIM-M4F", ownFirmwarePath("m4_scs_pend.elf"), &image), "");
  const uint32_t store = image.symbolValue("store_word", 0) & ~1u;
  const uint32_t hang = image.symbolValue("hang", 0) & ~1u;
  const uint32_t log = image.symbolValue("log", 0);
  ASSERT_GT(mcu.setBreakpoint(hang, McuBpKind::Hardware), 0);
  auto call = [&](uint32_t address) {
    mcu.writeReg(0, address);
    mcu.writeReg(1, 1u << 28);  // PENDSVSET
    mcu.writeReg(4, '0');
    mcu.writeReg(14, hang | 1u);
    mcu.setPc(store | 1u);
    return mcu.run(1000);
  };
  mcu.writeReg(7, log);
  EXPECT_EQ(call(0x20000100u), McuStopReason::Breakpoint);  // plain RAM: nothing pended
  EXPECT_EQ(call(0xE000ED04u), McuStopReason::Breakpoint);
  EXPECT_EQ(call(0xE000ED04u), McuStopReason::Breakpoint);
  char text[8] = {};
  mcu.readMem(log, text, 4);
  EXPECT_EQ(std::string(text), "P2P0");
}

TEST(SystemRegisters, SysTickDwtAndResetFromTheDebugger) {
  CMcu mcu;
  CProgramImage image;
  ASSERT_EQ(loadProgram(mcu, "CVSIM-M4F", ownFirmwarePath("m4_nvic.elf"), &image), "");
  auto write = [&](uint32_t a, uint32_t v) { ASSERT_EQ(mcu.writeMem(a, &v, 4), 4); };

  // PENDSVSET reads back through ICSR; the debugger sees VECTPENDING.
  write(0xE000ED04, 1u << 28);
  const uint32_t icsr = readWord(mcu, 0xE000ED04);
  EXPECT_TRUE(icsr & (1u << 28));
  EXPECT_EQ((icsr >> 12) & 0x1FF, 14u);
  write(0xE000ED04, 1u << 27);
  EXPECT_FALSE(readWord(mcu, 0xE000ED04) & (1u << 28));

  // DWT cycle counter follows the core clock once enabled.
  write(0xE0001004, 0);
  write(0xE0001000, 1);
  const uint64_t c0 = mcu.cycles();
  ASSERT_EQ(mcu.run(50), McuStopReason::None);
  EXPECT_EQ(readWord(mcu, MCU_DWT_CYCCNT), mcu.cycles() - c0);
  EXPECT_EQ(readWord(mcu, 0xE0001000) >> 28, mcu.device()->numWatchpoints);

  // SysTick counts down from the reload value with the processor clock, without interrupt.
  write(0xE000E014, 999);
  write(0xE000E018, 0);
  write(0xE000E010, 5);
  const uint64_t start = mcu.cycles();
  ASSERT_EQ(mcu.run(100), McuStopReason::None);
  const uint64_t elapsed = mcu.cycles() - start;
  EXPECT_EQ(readWord(mcu, 0xE000E018), 1000 - elapsed);
  EXPECT_EQ(readWord(mcu, 0xE000E010) & (1u << 16), 0u);  // not wrapped yet

  // AIRCR needs its key; with it, SYSRESETREQ resets the system.
  write(0xE000ED0C, 4);
  EXPECT_NE(mcu.pc(), readWord(mcu, 4) & ~1u);
  write(0xE000ED0C, 0x05FA0004);
  EXPECT_EQ(mcu.pc(), readWord(mcu, 4) & ~1u);
  EXPECT_EQ(readWord(mcu, 0xE000E010), 0u);  // SysTick off again
}

TEST(SystemRegisters, FirmwareStoreToFlashIsABusFault) {
  CMcu mcu;
  CProgramImage image;
  ASSERT_EQ(loadProgram(mcu, "CVSIM-M4F", ownFirmwarePath("m4_nvic.elf"), &image), "");
  // str r0, [r1] at the start of RAM, with r1 pointing into flash.
  const uint16_t code[] = {0x6008, 0xE7FE};
  ASSERT_EQ(mcu.writeMem(0x20008000, code, sizeof(code)), static_cast<int>(sizeof(code)));
  uint32_t original = 0;
  CProgramImage again;
  ASSERT_EQ(again.load(ownFirmwarePath("m4_nvic.elf")), 0);
  std::memcpy(&original, again.segments()[0].data.data() + 0x100, 4);
  ASSERT_EQ(readWord(mcu, 0x100), original);
  // A value the flash does not hold, so that a store that went through would show.
  mcu.writeReg(MCU_ARM_R0, ~original);
  mcu.writeReg(MCU_ARM_R0 + 1, 0x100);
  mcu.setPc(0x20008000);
  const uint32_t demcr = 1u << 10;
  ASSERT_EQ(mcu.writeMem(MCU_DEMCR, &demcr, 4), 4);
  ASSERT_EQ(mcu.run(100), McuStopReason::VectorCatch);
  EXPECT_EQ(readWord(mcu, MCU_SCB_CFSR), 0x8200u);
  EXPECT_EQ(readWord(mcu, MCU_SCB_BFAR), 0x100u);
  EXPECT_EQ(readWord(mcu, MCU_SCB_HFSR), 0x40000000u);
  uint32_t sp = 0;
  mcu.readReg(MCU_ARM_SP, &sp);
  EXPECT_EQ(readWord(mcu, sp + 24), 0x20008000u);  // stacked PC: the store
  EXPECT_EQ(readWord(mcu, 0x100), original);       // flash unchanged
}

}  // namespace

namespace {

TEST(SystemRegisters, VectorCatchOnResetAndCodeRewrittenInRam) {
  CMcu mcu;
  CProgramImage image;
  ASSERT_EQ(loadProgram(mcu, "CVSIM-M4F", ownFirmwarePath("m4_nvic.elf"), &image), "");
  const uint32_t demcr = 1;  // VC_CORERESET
  ASSERT_EQ(mcu.writeMem(MCU_DEMCR, &demcr, 4), 4);
  mcu.reset(true);
  ASSERT_EQ(mcu.run(100), McuStopReason::VectorCatch);
  EXPECT_EQ(mcu.lastStop().exception, 1u);
  EXPECT_EQ(mcu.pc(), readWord(mcu, 4) & ~1u);
  EXPECT_EQ(mcu.instructions(), 0u);

  // Code in RAM runs, is replaced by the debugger and the new code runs (no stale translation).
  const uint16_t first[] = {0x2005, 0xBE01};   // movs r0, #5; bkpt 1
  const uint16_t second[] = {0x2009, 0xBE01};  // movs r0, #9; bkpt 1
  ASSERT_EQ(mcu.writeMem(0x20008000, first, 4), 4);
  for (const uint16_t* code : {first, second}) {
    ASSERT_EQ(mcu.writeMem(0x20008000, code, 4), 4);
    mcu.setPc(0x20008000);
    ASSERT_EQ(mcu.run(100), McuStopReason::BkptInstruction);
    EXPECT_EQ(mcu.pc(), 0x20008002u);
    uint32_t r0 = 0;
    mcu.readReg(MCU_ARM_R0, &r0);
    EXPECT_EQ(r0, code == first ? 5u : 9u);
  }
}

}  // namespace

namespace {

TEST(SystemRegisters, DebuggerSeesStackPointersInUnprivilegedThreadMode) {
  CMcu mcu;
  CProgramImage image;
  ASSERT_EQ(loadProgram(mcu, "CVSIM-M4F", ownFirmwarePath("m4_nvic.elf"), &image), "");
  ASSERT_GT(mcu.setBreakpoint(image.symbolValue("svc_unprivileged"), McuBpKind::Software), 0);
  ASSERT_EQ(mcu.run(1'000'000), McuStopReason::Breakpoint);
  auto reg = [&](uint32_t r) {
    uint32_t v = 0xFFFFFFFF;
    EXPECT_EQ(mcu.readReg(r, &v), 0);
    return v;
  };
  EXPECT_EQ(reg(MCU_ARM_CONTROL), 3u);  // unprivileged, process stack
  EXPECT_EQ(reg(MCU_ARM_PSP), 0x2000C000u);
  EXPECT_EQ(reg(MCU_ARM_SP), 0x2000C000u);
  const uint32_t msp = reg(MCU_ARM_MSP);
  EXPECT_GT(msp, 0x2000F000u);
  EXPECT_LE(msp, 0x20010000u);
  // Writes from the debugger take effect although the core could not make them itself.
  ASSERT_EQ(mcu.writeReg(MCU_ARM_PSP, 0x2000B000), 0);
  EXPECT_EQ(reg(MCU_ARM_PSP), 0x2000B000u);
  EXPECT_EQ(reg(MCU_ARM_SP), 0x2000B000u);
  EXPECT_EQ(reg(MCU_ARM_MSP), msp);
  ASSERT_EQ(mcu.writeReg(MCU_ARM_BASEPRI, 0x20), 0);
  EXPECT_EQ(reg(MCU_ARM_BASEPRI), 0x20u);
  ASSERT_EQ(mcu.writeReg(MCU_ARM_BASEPRI, 0), 0);
  // The SVC still enters and returns through the moved process stack.
  mcu.clearAllBreakpoints();
  McuStopReason r = mcu.run(1'000'000);
  ASSERT_EQ(r, McuStopReason::Semihosting) << Mcu_StopReasonName(r);
  EXPECT_EQ(readWord(mcu, image.symbolValue("basepri_privileged")), 0x40u);
  EXPECT_EQ(reg(MCU_ARM_PSP), 0x2000B000u);
}

}  // namespace
