// Source-level stepping on the simulated Cortex-M4 and RV32 boards against gdb: every case runs to the place
// where gdb-multiarch started on qemu (expected/step_stops.txt, written by expected/make_step_stops.py) and
// compares the stop of every step into, over and out with gdb's step, next and finish.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "debuginfo/symbol_lookup.h"
#include "sim_session.h"

namespace {

struct ORACLE_STOP {
  std::string command;  // step, next, finish
  U64 pc;
};

struct ORACLE_CASE {
  std::string name, fixture;
  U64 start = 0;
  std::vector<ORACLE_STOP> stops;
};

std::vector<ORACLE_CASE> OracleCases() {
  std::vector<ORACLE_CASE> cases;
  std::ifstream in(CORVANE_SOURCE_DIR "/tests/target/expected/step_stops.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string name, fixture, index, what, pc;
    if (!(f >> name >> fixture >> index >> what >> pc)) continue;
    if (cases.empty() || cases.back().name != name) cases.push_back({name, fixture, 0, {}});
    if (index == "start")
      cases.back().start = std::stoull(pc, nullptr, 16);
    else
      cases.back().stops.push_back({what, std::stoull(pc, nullptr, 16)});
  }
  return cases;
}

// The return address of the function a case stopped at the entry of, while later stops stay in that
// instance's frame: at or above the stack pointer of its body (a deeper recursive instance lies below).
struct ENTRY_NOTE {
  ELF_SYM_HANDLE function = 0;
  U64 returnAddr = ~0ull, entrySp = 0, bodySp = 0;

  void Update(CDevice* dev, U64 lr = ~0ull) {
    const U64 pc = dev->GetCachedPC(), sp = dev->GetCachedSP();
    const ELF_SYM_HANDLE f = ELFW_GetFunctionAt(pc, true);
    if (f && ELFW_GetSymbolAddrRange(f).first == pc) {
      *this = ENTRY_NOTE{f, lr, sp, 0};
    } else if (f != function || sp > entrySp || (bodySp != 0 && sp < bodySp)) {
      *this = ENTRY_NOTE{};
    } else if (bodySp == 0) {
      bodySp = sp;
    }
  }
  U64 ReturnAddress(CDevice* dev, U64 lr) const {
    const bool noted = function != 0 && ELFW_GetFunctionAt(dev->GetCachedPC(), true) == function;
    return noted && returnAddr != ~0ull ? returnAddr : lr;
  }
};

U32 JobOf(const std::string& command) {
  if (command == "step") return JT_STEP_INTO;
  if (command == "next") return JT_STEP_OVER;
  return JT_STEP_OUT;
}

class SourceSteps : public SimSession {
 protected:
  void RunCases(const std::string& fixture, const char* device = "CVSIM-M4F", U32 coreId = 0x0E000001) {
    const std::vector<ORACLE_CASE> cases = OracleCases();
    ASSERT_FALSE(cases.empty());
    Open(fixture, device, coreId);
    int ran = 0;
    for (const ORACLE_CASE& c : cases) {
      if (c.fixture != fixture) continue;
      SCOPED_TRACE(c.name);
      ++ran;
      Reset();
      ASSERT_TRUE(RunToAddr(c.start));
      ENTRY_NOTE note;
      note.Update(dev, LeafReturnAddress());
      for (size_t i = 0; i < c.stops.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + " " + c.stops[i].command);
        // The call-stack service hands over the return address after every halt; finish needs it. The
        // link register holds it while the function made no call since its entry; else the one noted
        // at the entry serves while the steps stay in that function's frame.
        if (c.stops[i].command == "finish") {
          const U64 ra = note.ReturnAddress(dev, LeafReturnAddress());
          ASSERT_NE(ra, ~0ull);
          ProbePause pause;
          dev->SetReturnAddress(ra);
        }
        const U64 pc = Step(JobOf(c.stops[i].command));
        EXPECT_EQ(pc, c.stops[i].pc) << std::hex << "stopped at 0x" << pc << ", gdb at 0x" << c.stops[i].pc;
        EXPECT_EQ(dev->GetCachedPC(), pc);
        EXPECT_FALSE(dev->IsSrcStepInProgress());
        if (pc != c.stops[i].pc) break;  // the following stops start elsewhere than gdb's
        note.Update(dev, LeafReturnAddress());
      }
    }
    EXPECT_GT(ran, 0);
  }
};

TEST_F(SourceSteps, UnoptimisedProgramStopsWhereGdbStops) { RunCases("cm4_o0"); }

TEST_F(SourceSteps, OptimisedProgramStopsWhereGdbStops) { RunCases("cm4_o2"); }

TEST_F(SourceSteps, CallGraphProgramStopsWhereGdbStops) { RunCases("cm4_callgraph"); }

// The same source on the simulated RV32 board with the RISC-V core support plug-in, against gdb on qemu's
// virt board.
TEST_F(SourceSteps, Rv32ProgramStopsWhereGdbStops) { RunCases("rv32imac", "CVSIM-RV32", 0x13000001); }

// A step over a recursive call ends in the frame it started in while context-aware stepping is on; without
// it the first return to the call's return address, the innermost instance's, ends it.
TEST_F(SourceSteps, ContextAwareSteppingKeepsAStepOverRecursionInItsFrame) {
  Open("cm4_o0");
  const std::vector<ORACLE_CASE> cases = OracleCases();
  const auto recursion = std::find_if(cases.begin(), cases.end(),
                                      [](const ORACLE_CASE& c) { return c.name == "recursion_next"; });
  ASSERT_NE(recursion, cases.end());
  struct RESTORE {
    ~RESTORE() { SIM_SYS_VARS::ContextAware() = 1; }
  } restore;
  for (const bool aware : {true, false}) {
    SCOPED_TRACE(aware ? "context-aware" : "not context-aware");
    SIM_SYS_VARS::ContextAware() = aware ? 1 : 0;
    Reset();
    ASSERT_TRUE(RunToAddr(recursion->start));
    const U64 sp = dev->GetCachedSP();
    EXPECT_EQ(Step(JT_STEP_OVER), recursion->stops[0].pc);
    if (aware)
      EXPECT_EQ(dev->GetCachedSP(), sp);
    else
      EXPECT_LT(dev->GetCachedSP(), sp) << "stopped in a deeper instance";
  }
}

}  // namespace
