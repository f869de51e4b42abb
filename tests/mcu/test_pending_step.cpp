// Exceptions made due by the instruction itself (a store to the NVIC's set-pending register, CPSIE I,
// MSR PRIMASK, a lower BASEPRI): the core takes them before the next instruction whether it runs or
// single-steps, as QEMU does (tests/mcu/firmware/m4_pend_step.*, qemu_steps.py).
#include "mcu_harness.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mcutest;

namespace {

class PendingStep : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_EQ(loadProgram(mcu, GetParam(), ownFirmwarePath("m4_pend_step.elf"), &image), "");
    qemu = qemuSteps("m4_pend_step.steps.txt");
    ASSERT_GT(qemu.size(), 50u);
  }
  CMcu mcu;
  CProgramImage image;
  std::vector<uint32_t> qemu;
};

// Single steps start where QEMU started its instructions, the steps over the four instructions included:
// each of them ends at the handler's first instruction. A served semihosting trap is a step too.
TEST_P(PendingStep, SingleStepsFollowQemu) {
  std::vector<uint32_t> stepped;
  std::string printed;
  for (size_t guard = 0; guard < qemu.size() * 2; ++guard) {
    const uint32_t at = mcu.pc();
    const McuStopReason r = mcu.step();
    stepped.push_back(at);
    if (r == McuStopReason::Semihosting) {
      if (!serveCall(mcu, &printed)) break;
      continue;
    }
    ASSERT_EQ(r, McuStopReason::Step) << Mcu_StopReasonName(r) << " at 0x" << std::hex << at;
  }
  EXPECT_EQ(stepped, qemu);
  EXPECT_EQ(printed + "\n", ownFirmwareText("m4_pend_step.qemu.txt"));
}

// Run and step stop at the same place: at the handler, with the instruction after the one that made the
// exception due as the return address.
TEST_P(PendingStep, RunAndStepEnterTheHandlerAfterTheSameInstruction) {
  const char* cases[] = {"case_store", "case_cpsie", "case_primask", "case_basepri"};
  for (bool stepping : {false, true}) {
    SCOPED_TRACE(stepping ? "step" : "run");
    mcu.reset(true);
    mcu.clearAllBreakpoints();
    for (const char* name : cases) {
      SCOPED_TRACE(name);
      const uint32_t site = image.symbolValue(name) & ~1u;
      ASSERT_GT(mcu.setBreakpoint(site, McuBpKind::Software), 0);
      ASSERT_EQ(mcu.run(1'000'000), McuStopReason::Breakpoint);
      ASSERT_EQ(mcu.pc(), site);
      mcu.clearAllBreakpoints();
      if (stepping) {
        ASSERT_EQ(mcu.step(), McuStopReason::Step);
      } else {
        // The handlers' first instructions: IRQ0 for the store, PendSV for the others.
        ASSERT_GT(mcu.setBreakpoint(readWord(mcu, 16 * 4) & ~1u, McuBpKind::Software), 0);
        ASSERT_GT(mcu.setBreakpoint(readWord(mcu, 14 * 4) & ~1u, McuBpKind::Software), 0);
        ASSERT_EQ(mcu.run(1'000'000), McuStopReason::Breakpoint);
        mcu.clearAllBreakpoints();
      }
      uint32_t xpsr = 0, sp = 0;
      ASSERT_EQ(mcu.readReg(MCU_ARM_XPSR, &xpsr), 0);
      ASSERT_EQ(mcu.readReg(MCU_ARM_SP, &sp), 0);
      EXPECT_EQ(xpsr & 0x1FFu, name == cases[0] ? 16u : 14u);
      EXPECT_EQ(readWord(mcu, sp + 24), site + (name == cases[3] || name == cases[2] ? 4u : 2u));
    }
  }
}

// The trace of a whole run is QEMU's single-step sequence, semihosting traps included.
TEST_P(PendingStep, TraceHoldsQemuSequenceWithSemihostingTraps) {
  mcu.setTraceCapacity(1u << 12);
  mcu.setTraceEnabled(true);
  std::string printed;
  for (;;) {
    const McuStopReason r = mcu.run(1'000'000);
    ASSERT_EQ(r, McuStopReason::Semihosting) << Mcu_StopReasonName(r);
    if (!serveCall(mcu, &printed)) break;
  }
  std::vector<McuTraceEntry> t(mcu.traceCount());
  t.resize(mcu.readTrace(t.data(), t.size()));
  std::vector<uint32_t> traced;
  for (size_t i = t.size(); i-- > 0;) traced.push_back(t[i].pc);
  EXPECT_EQ(traced, qemu);
}

INSTANTIATE_TEST_SUITE_P(Cores, PendingStep, ::testing::Values("CVSIM-M4F", "CVSIM-M33"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
