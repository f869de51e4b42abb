// Long debugging sessions: a breakpoint hit millions of times costs no memory, on every core.
#include "mcu_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace mcutest;

namespace {

// Resident set of this process in KiB, as the kernel counts it.
long residentKiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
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
    if (stops == 10'000) afterWarmUp = residentKiB();
    if (stops == loops) atEnd = residentKiB();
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
                           std::string n = info.param.device;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
