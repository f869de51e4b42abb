// The fixture programs run to their end with the results computed on the host.
#include "mcu_harness.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mcutest;

namespace {

// Each case loads one fixture ELF into a fresh CMcu, runs it while its semihosting calls are
// served, and then checks the words the program left in memory and the text it printed. File and
// device vary separately, so cm4_o0.elf runs on three devices against one host result. The last
// part answers the exit call and lets the core run on past it.
struct FixtureCase {
  const char* file;
  const char* expected;
  const char* device;
};

class FixtureRun : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureRun, RunsToExitWithHostResult) {
  const FixtureCase& c = GetParam();
  CMcu mcu;
  CProgramImage image;
  ASSERT_EQ(loadProgram(mcu, c.device, fixturePath(c.file), &image), "");
  const SemihostResult r = runServingSemihosting(mcu, 50'000'000);
  ASSERT_TRUE(r.exited) << "stopped with " << Mcu_StopReasonName(r.reason) << " at 0x" << std::hex
                        << mcu.pc();
  EXPECT_EQ(r.exitArg, 0x20026u);  // ADP_Stopped_ApplicationExit
  const McuSymbol* result = image.findSymbol("test_result");
  const McuSymbol* done = image.findSymbol("test_done");
  ASSERT_NE(result, nullptr);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(readWord(mcu, result->value), expectedResult(c.expected));
  EXPECT_EQ(readWord(mcu, done->value), 1u);
  char hex[32];
  std::snprintf(hex, sizeof(hex), "result 0x%08x\n", expectedResult(c.expected));
  // On shorter output the subtraction below would wrap around and substr would throw. Only the
  // tail is compared, so other text may come before the result line.
  ASSERT_GE(r.output.size(), std::strlen(hex));
  EXPECT_EQ(r.output.substr(r.output.size() - std::strlen(hex)), hex);

  // The Cortex-M programs take one SVC and at least three SysTick interrupts on the way.
  if (mcu.arch() == McuArch::CortexM) {
    EXPECT_EQ(readWord(mcu, image.symbolValue("svc_calls")), 1u);
    EXPECT_GE(readWord(mcu, image.symbolValue("systick_ticks")), 3u);
  }

  // After the exit call the program parks in end_loop and keeps running there.
  const McuSymbol* endLoop = image.findSymbol("end_loop");
  ASSERT_NE(endLoop, nullptr);
  ASSERT_EQ(mcu.completeSemihosting(0), 0);
  // None means the 1000 instructions were used up without a stop.
  EXPECT_EQ(mcu.run(1000), McuStopReason::None);
  EXPECT_EQ(mcu.pc() & ~1u, endLoop->value & ~1u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureRun,
                         ::testing::Values(FixtureCase{"cm4_o0.elf", "cm4_o0", "CVSIM-M4F"},
                                           FixtureCase{"cm4_o2.elf", "cm4_o2", "CVSIM-M4F"},
                                           FixtureCase{"cm4_o0.elf", "cm4_o0", "MK66FN2M0XXX18"},
                                           FixtureCase{"cm4_cpp.elf", "cm4_cpp", "CVSIM-M4F"},
                                           FixtureCase{"cm0p_dwarf4.elf", "cm0p_dwarf4", "CVSIM-M0P"},
                                           FixtureCase{"cm4_o0.elf", "cm4_o0", "CVSIM-M33"},
                                           FixtureCase{"rv32imac.elf", "rv32imac", "CVSIM-RV32"}),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                           // The device is part of the name because cm4_o0 appears three times and
                           // gtest needs unique names of letters, digits and underscores: the
                           // first case becomes cm4_o0_CVSIM_M4F.
                           std::string n = std::string(info.param.expected) + "_" + info.param.device;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
