// Where timer interrupts come, by instruction count: at the same instructions whether the program runs in
// one go, in slices of any length, stopped at breakpoints, traced, or single-stepped, however the emulator
// cut the code into translated blocks (tests/mcu/firmware/tick_points*.S: a timer every 61 cycles under
// straight code longer than one translation).
#include "mcu_harness.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mcutest;

namespace {

// Runs the same program once per way of driving the emulator and compares the instruction counts
// at which its timer handler was entered. The uninterrupted run gives the reference list; each
// other drive starts again from a fresh CMcu, so its counts can be compared entry by entry. A
// drive differs only in the breakpoints, the tracing and the kind of run or step call that moves
// the core on; recording and ending are common to them.
struct PointsCase {
  const char* device;
  const char* program;
};

enum class Drive { Run, Slices, LooseSlices, Breakpoints, Traced, Steps, StepsAndRuns };

const char* driveName(Drive d) {
  switch (d) {
    case Drive::Run:
      return "one run";
    case Drive::Slices:
      return "runs of 97 instructions";
    case Drive::LooseSlices:
      return "runs of about 1000 instructions";
    case Drive::Breakpoints:
      return "runs stopped in the straight code";
    case Drive::Traced:
      return "one traced run";
    case Drive::Steps:
      return "single steps";
    case Drive::StepsAndRuns:
      return "steps between runs of 37 instructions";
  }
  return "";
}

class InterruptPoints : public ::testing::TestWithParam<PointsCase> {
 protected:
  // The instruction count at every entry of the timer handler, to the program's exit.
  std::vector<uint64_t> entries(Drive drive) {
    CMcu mcu;
    CProgramImage image;
    EXPECT_EQ(loadProgram(mcu, GetParam().device, ownFirmwarePath(GetParam().program), &image), "");
    const uint32_t handler = image.symbolValue("tick_handler") & ~1u;
    const uint32_t straight = image.symbolValue("straight") & ~1u;
    std::vector<uint64_t> out;
    // Pure single-stepping finds the handler by the pc after each step; the other drives need this
    // stop to see an entry.
    if (drive != Drive::Steps) mcu.setBreakpoint(handler, McuBpKind::Software);
    // A stop here is not recorded, as its pc is not the handler's; it only breaks the run in the
    // middle of the straight code.
    if (drive == Drive::Breakpoints) mcu.setBreakpoint(straight + 400, McuBpKind::Software);
    if (drive == Drive::Traced) {
      mcu.setTraceEnabled(true);
      mcu.setCountersEnabled(true);
    }
    // The bound keeps a program that never reaches its exit from hanging the test.
    for (uint64_t n = 0; n < 2'000'000; ++n) {
      McuStopReason r;
      // Even rounds step and odd rounds run, so this drive can reach the handler either way and
      // needs both of the recording lines below.
      if (drive == Drive::Steps || (drive == Drive::StepsAndRuns && n % 2 == 0))
        r = mcu.step();
      else if (drive == Drive::StepsAndRuns)
        r = mcu.run(37);
      else if (drive == Drive::Slices)
        r = mcu.run(97);
      else if (drive == Drive::LooseSlices)
        r = mcu.run(1000, false);
      else
        r = mcu.run(UINT64_MAX);
      if (r == McuStopReason::Semihosting) break;  // the exit
      if (r == McuStopReason::Step && (mcu.pc() & ~1u) == handler) out.push_back(mcu.instructions());
      if (r == McuStopReason::Breakpoint && (mcu.pc() & ~1u) == handler) out.push_back(mcu.instructions());
      // None is the normal end of a slice whose budget ran out; other reasons end the drive as a
      // failure.
      if (r != McuStopReason::Step && r != McuStopReason::None && r != McuStopReason::Breakpoint) {
        ADD_FAILURE() << Mcu_StopReasonName(r);
        break;
      }
    }
    return out;
  }
};

TEST_P(InterruptPoints, AtTheSameInstructionsHoweverTheProgramIsDriven) {
  const std::vector<uint64_t> run = entries(Drive::Run);
  // Without a minimum, empty lists would compare equal and the test would prove nothing.
  ASSERT_GE(run.size(), 40u);
  for (const Drive d : {Drive::Slices, Drive::LooseSlices, Drive::Breakpoints, Drive::Traced, Drive::Steps,
                        Drive::StepsAndRuns}) {
    const std::vector<uint64_t> other = entries(d);
    // The sizes must match before the loop indexes both lists with one counter.
    ASSERT_EQ(other.size(), run.size()) << driveName(d);
    for (size_t i = 0; i < run.size(); ++i) ASSERT_EQ(other[i], run[i]) << driveName(d) << ": entry " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cores, InterruptPoints,
                         ::testing::Values(PointsCase{"CVSIM-M0P", "tick_points.elf"},
                                           PointsCase{"CVSIM-M4F", "tick_points.elf"},
                                           PointsCase{"CVSIM-M33", "tick_points.elf"},
                                           PointsCase{"CVSIM-RV32", "tick_points_rv32.elf"}),
                         [](const ::testing::TestParamInfo<PointsCase>& info) {
                           std::string n = info.param.device;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
