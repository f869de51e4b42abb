// The call-stack service on the simulated RV32 board against gdb: at each breakpoint of
// expected/rv32_backtraces.txt (gdb-multiarch on qemu's virt board, see make_rv32_backtraces.py) every
// frame's function, PC, SP and CFA must be what gdb printed, through inlined functions and through a
// machine trap, on call-frame information and on instruction analysis.
#include <gtest/gtest.h>

#include <QObject>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "core/call_stack.h"
#include "core/unwind_rules.h"
#include "foundation/sys_var_ids.h"
#include "target/device_data_manager.h"
#include "unwind_session.h"

namespace {

constexpr U32 kRiscvCoreId = 0x13000001;
// Probe register numbers of the simulated core: x0-x31, then pc, then mstatus .. mip.
constexpr U32 kProbeA1 = 11;
constexpr U32 kProbeSp = 2;
constexpr U32 kProbeMepc = 38;

struct GdbFrame {
  U32 level;
  std::string function;
  U64 pc, sp, cfa;
  std::string kind;  // normal, inline, trap
};

// gdb ran the build linked for qemu's virt board: code at 0x80000000 and RAM at 0x80020000. The simulated
// board's build has the same code at 0x20000000 and RAM at 0x80000000.
U64 ToSim(U64 virt) { return virt >= 0x80020000 ? virt - 0x20000 : virt - 0x60000000; }

std::vector<GdbFrame> GdbFrames(const std::string& name) {
  std::vector<GdbFrame> out;
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/tests/core/expected/rv32_backtraces.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string c, fixture, function, pc, sp, cfa, kind;
    U32 level = 0;
    f >> c >> fixture >> level >> function >> pc >> sp >> cfa >> kind;
    if (c == name)
      out.push_back({level, function, ToSim(std::stoull(pc, nullptr, 16)),
                     ToSim(std::stoull(sp, nullptr, 16)), ToSim(std::stoull(cfa, nullptr, 16)), kind});
  }
  return out;
}

// A symbol of the fixture's nm listing, also the labels that carry no size (the trap sites).
U64 FixtureLabel(const std::string& name) {
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/rv32_trapmodel.nm.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string addr, field, last;
    fields >> addr;
    while (fields >> field) last = field;
    if (last == name) return std::stoull(addr, nullptr, 16);
  }
  ADD_FAILURE() << "no symbol " << name;
  return ~0ull;
}

class CallStackRv32 : public UnwindSession {
 protected:
  void OpenTrapModel() {
    Open("rv32_trapmodel", "CVSIM-RV32", kRiscvCoreId);
    HookUnwindSource();
    PrepareUnwinding();
  }

  static const CCallFrame& Frame(int i) { return CCallStack::GetInstance()->GetFrame(i, 0); }
  static int Count() { return CCallStack::GetInstance()->GetFrameCount(); }
  static QString StopText() { return CCallStack::GetInstance()->GetTopOfStackText(); }

  U64 ReadReg(U32 probeIndex) {
    ProbePause pause;
    U64 value = ~0ull;
    EXPECT_EQ(dev->ReadReg(probeIndex, &value), 0);
    return value;
  }

  void WriteReg(U32 probeIndex, U64 value) {
    {
      ProbePause pause;
      ASSERT_EQ(dev->WriteRegs(1, &probeIndex, &value), 0);
      dev->RefreshExecState();
    }
    CDeviceDataManager::GetInstance()->InvalidateAll();
  }

  // Runs to `address` until `condition` holds there (at most `limit` halts).
  bool RunUntil(U64 address, const std::function<bool()>& condition, int limit = 64) {
    for (int i = 0; i < limit; ++i) {
      if (!RunToAddr(address)) return false;
      if (condition()) return true;
    }
    return false;
  }

  // Our frames, for a failure's message.
  static std::string Listing() {
    std::ostringstream out;
    for (int i = 0; i < Count(); ++i) {
      const CCallFrame& f = Frame(i);
      out << "\n  " << i << " " << f.GetFunctionText().toStdString() << std::hex << " pc=" << f.PC
          << " sp=" << f.SP << " cfa=" << f.CFA << std::dec << " inline=" << int(f.InlineFlag)
          << " plugin=" << int(f.PluginFrame);
    }
    out << "\n  " << StopText().toStdString();
    return out.str();
  }

  // gdb shows every function inlined at a PC as a frame with that PC and its caller's CFA. The service
  // shows an inlined instance without a frame size, its caller at the instruction before the instance. So
  // the frames compared are those with a stack frame of their own, the innermost and the code a trap
  // interrupted: function, SP and (where it has its own) CFA always; the PC unless gdb shows the frame before
  // it at the same PC (an inlined instance).
  void ExpectGdbFrames(const std::string& name) {
    SCOPED_TRACE(Listing());
    const std::vector<GdbFrame> all = GdbFrames(name);
    ASSERT_FALSE(all.empty()) << name;
    struct Kept {
      GdbFrame g;
      bool exact, afterInline;
    };
    std::vector<Kept> gdb;
    for (size_t i = 0; i < all.size(); ++i)
      if (i == 0 || all[i].kind != "inline")
        gdb.push_back({all[i], i == 0 || all[i].kind == "trap", i > 0 && all[i - 1].pc == all[i].pc});
    std::vector<int> ours;
    for (int i = 0; i < Count(); ++i)
      if (i == 0 || !Frame(i).InlineFlag || Frame(i - 1).PluginFrame) ours.push_back(i);
    ASSERT_GE(ours.size(), gdb.size()) << name;
    for (size_t k = 0; k < gdb.size(); ++k) {
      const CCallFrame& f = Frame(ours[k]);
      const GdbFrame& g = gdb[k].g;
      SCOPED_TRACE(name + " frame " + std::to_string(g.level) + " " + g.function);
      EXPECT_EQ(f.PCStatus, FRAME_STATUS_VALID);
      EXPECT_EQ(f.SPStatus, FRAME_STATUS_VALID);
      const std::string text = f.GetFunctionText().toStdString();
      if (f.PluginFrame) {
        // The handler's frame is the plug-in's: gdb's name, with the cause where mcause is known.
        EXPECT_TRUE(text == g.function || text.rfind(g.function + " (", 0) == 0) << text;
      } else {
        EXPECT_EQ(text, g.function);
      }
      if (gdb[k].exact) {
        EXPECT_EQ(f.PC, g.pc);
      } else if (!gdb[k].afterInline) {
        EXPECT_EQ(f.PC + Core::GetInstSize(f.PC), g.pc);
      }
      EXPECT_EQ(f.SP, g.sp);
      if (!f.InlineFlag) {
        EXPECT_EQ(f.CFAStatus, FRAME_STATUS_VALID);
        EXPECT_EQ(f.CFA, g.cfa);
      }
    }
  }
};

struct Rv32Case {
  const char* name;
  const char* symbol;
  U64 offset;
  int hit;            // which halt there, when `until` is empty
  const char* until;  // "ecall": a1 (the trapping PC handed to the recorder) is site_ecall; "illegal":
                      // mepc is site_illegal
  I64 source;
};

class CallStackRv32AgainstGdb : public CallStackRv32, public ::testing::WithParamInterface<Rv32Case> {};

TEST_P(CallStackRv32AgainstGdb, FramesMatch) {
  const Rv32Case& c = GetParam();
  OpenTrapModel();
  unwindSource = c.source;
  const U64 at = symbols.at(c.symbol) + c.offset;
  if (std::string(c.until) == "ecall") {
    ASSERT_TRUE(RunUntil(at, [&] { return ReadReg(kProbeA1) == FixtureLabel("site_ecall"); }));
  } else if (std::string(c.until) == "illegal") {
    ASSERT_TRUE(RunUntil(at, [&] { return ReadReg(kProbeMepc) == FixtureLabel("site_illegal"); }));
  } else {
    for (int i = 0; i < c.hit; ++i) ASSERT_TRUE(RunToAddr(at));
  }
  Unwind();
  ExpectGdbFrames(c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, CallStackRv32AgainstGdb,
    ::testing::Values(Rv32Case{"rv_depth5", "sh_call", 0, 4, "", UNWINDING_SRC_AUTO},
                      Rv32Case{"rv_depth5", "sh_call", 0, 4, "", UNWINDING_SRC_INST_ANALYSIS},
                      Rv32Case{"rv_body", "report", 16, 1, "", UNWINDING_SRC_AUTO},
                      Rv32Case{"rv_body", "report", 16, 1, "", UNWINDING_SRC_INST_ANALYSIS},
                      Rv32Case{"rv_trap_ecall", "trap_record", 0, 0, "ecall", UNWINDING_SRC_AUTO},
                      Rv32Case{"rv_trap_ecall", "trap_record", 0, 0, "ecall", UNWINDING_SRC_INST_ANALYSIS},
                      Rv32Case{"rv_trap_entry", "trap_entry", 0, 0, "illegal", UNWINDING_SRC_AUTO},
                      Rv32Case{"rv_trap_saving", "trap_entry", 4, 0, "illegal", UNWINDING_SRC_AUTO},
                      Rv32Case{"rv_trap_saving", "trap_entry", 4, 0, "illegal", UNWINDING_SRC_INST_ANALYSIS}),
    [](const ::testing::TestParamInfo<Rv32Case>& info) {
      return std::string(info.param.name) +
             (info.param.source == UNWINDING_SRC_INST_ANALYSIS ? "_analysis" : "");
    });

// A session on this core after one on the Cortex-M board in the same process: the frames are this core's,
// every one gdb found, not the innermost alone as a frame kept with the other core's register count gave.
TEST_F(CallStackRv32, AfterCortexMSessionUnwindsEveryFrame) {
  Open("cm4_unwind");
  ASSERT_NO_FATAL_FAILURE(PrepareUnwinding());
  ASSERT_TRUE(RunToAddr(symbols.at("unwind_leaf")));
  Unwind();
  ASSERT_GT(Count(), 2);
  UnwindSession::TearDown();

  OpenTrapModel();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(RunToAddr(symbols.at("sh_call")));
  Unwind();
  ExpectGdbFrames("rv_depth5");
}

// A trap frame that leads nowhere: the unwind stops behind the handler with the text of what failed.
TEST_F(CallStackRv32, BadTrapFramesStopWithTheirText) {
  OpenTrapModel();
  ASSERT_TRUE(
      RunUntil(symbols.at("trap_record"), [&] { return ReadReg(kProbeA1) == FixtureLabel("site_ecall"); }));
  const U64 sp = ReadReg(kProbeSp);

  // mepc of 0: the interrupted code would lie outside the program.
  WriteReg(kProbeMepc, 0);
  Unwind();
  EXPECT_EQ(Count(), 2) << Listing();
  EXPECT_EQ(Frame(1).PluginFrame, 1);
  // (The text names the return address past the interrupted instruction, as for any plug-in frame.)
  EXPECT_TRUE(StopText().startsWith(QStringLiteral("Top of stack - return address out of range: ")))
      << StopText().toStdString();

  // The handler's stack in unmapped memory: the interrupted frame is found from mepc, but its caller's
  // return address cannot be read.
  WriteReg(kProbeMepc, FixtureLabel("site_ecall"));
  WriteReg(kProbeSp, 0x70000000);
  Unwind();
  ASSERT_GT(Count(), 3) << Listing();
  EXPECT_EQ(Frame(2).PC, FixtureLabel("site_ecall"));
  EXPECT_EQ(Frame(2).SP, 0x70000040u);
  EXPECT_EQ(Frame(Count() - 1).GetFunctionText(), QStringLiteral("main"));
  EXPECT_TRUE(StopText().startsWith(QStringLiteral("Top of stack - return address location out of range: ")))
      << StopText().toStdString();
  WriteReg(kProbeSp, sp);
}

}  // namespace
