// Context-aware stepping on the simulated Cortex-M4 board. The stops of every step into, over and out against
// gdb (expected/step_stops.txt) are compared with the call stack at each stop, by the core layer's tests.
#include <fstream>
#include <sstream>

#include "sim_session.h"

namespace {

// Where gdb started a case of expected/step_stops.txt and where its first command stopped.
struct ORACLE_CASE {
  U64 start = 0, first = 0;
};

ORACLE_CASE OracleCase(const std::string& name) {
  ORACLE_CASE c;
  std::ifstream in(CORVANE_SOURCE_DIR "/tests/target/expected/step_stops.txt");
  bool inCase = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string first, second, pc;
    std::getline(f, first, '\t');
    std::getline(f, second, '\t');
    if (first == "case") {
      inCase = second == name;
      continue;
    }
    // A stop's line: index, command, pc (its frames and values follow on lines of their own).
    if (!inCase || !std::getline(f, pc, '\t')) continue;
    if (first == "start") c.start = std::stoull(pc, nullptr, 16);
    if (first == "0") c.first = std::stoull(pc, nullptr, 16);
  }
  return c;
}

class SourceSteps : public SimSession {};

// A step over a recursive call ends in the frame it started in, whether context-aware stepping is on or off:
// the first return to the call's return address is the innermost instance's, in a deeper frame. The
// setting still decides for a plain run-to.
TEST_F(SourceSteps, StepOverRecursionEndsInItsFrameWhateverTheSetting) {
  Open("cm4_o0");
  const ORACLE_CASE recursion = OracleCase("recursion_next");
  ASSERT_NE(recursion.start, 0u);
  struct RESTORE {
    ~RESTORE() { SIM_SYS_VARS::ContextAware() = 1; }
  } restore;
  for (const bool aware : {true, false}) {
    SCOPED_TRACE(aware ? "context-aware" : "not context-aware");
    SIM_SYS_VARS::ContextAware() = aware ? 1 : 0;
    Reset();
    ASSERT_TRUE(RunToAddr(recursion.start));
    const U64 sp = dev->GetCachedSP();
    EXPECT_EQ(Step(JT_STEP_OVER), recursion.first);
    EXPECT_EQ(dev->GetCachedSP(), sp);
  }
}

}  // namespace
