// The call-stack service on the simulated Cortex-M4 board against gdb: at each breakpoint of
// expected/backtraces.txt (gdb-multiarch on qemu, see make_backtraces.py) every frame's function, PC, SP and
// CFA must be what gdb printed. Also the stop texts of a run: no unwinding information, the depth limit, and
// stacks made bad on purpose (SP in unmapped memory, a return address of 0, a frame that repeats).
#include <gtest/gtest.h>

#include <QObject>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/call_stack.h"
#include "core/unwind_rules.h"
#include "foundation/sys_var_ids.h"
#include "target/device_data_manager.h"
#include "target/device_step.h"
#include "unwind_session.h"

namespace {

struct GdbFrame {
  U32 level;
  std::string function;
  U64 pc, sp, cfa;
};

std::vector<GdbFrame> GdbFrames(const std::string& name) {
  std::vector<GdbFrame> out;
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/tests/core/expected/backtraces.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string c, fixture, function, pc, sp, cfa;
    U32 level = 0;
    f >> c >> fixture >> level >> function >> pc >> sp >> cfa;
    if (c == name)
      out.push_back({level, function, std::stoull(pc, nullptr, 16), std::stoull(sp, nullptr, 16),
                     std::stoull(cfa, nullptr, 16)});
  }
  return out;
}

class CallStackSim : public UnwindSession {
 protected:
  void OpenUnwind(const std::string& fixture = "cm4_unwind", U32 levels = 100) {
    Open(fixture);
    HookUnwindSource();
    PrepareUnwinding(levels);
  }

  static const CCallFrame& Frame(int i) { return CCallStack::GetInstance()->GetFrame(i, 0); }
  static int Count() { return CCallStack::GetInstance()->GetFrameCount(); }
  static QString StopText() { return CCallStack::GetInstance()->GetTopOfStackText(); }

  // Every gdb frame of the case against ours; gdb stops at main, we may go on.
  void ExpectGdbFrames(const std::string& name, bool checkLastCfa = true) {
    const std::vector<GdbFrame> gdb = GdbFrames(name);
    ASSERT_FALSE(gdb.empty()) << name;
    ASSERT_GE(Count(), static_cast<int>(gdb.size())) << name << ": " << StopText().toStdString();
    for (size_t i = 0; i < gdb.size(); ++i) {
      const CCallFrame& f = Frame(static_cast<int>(i));
      const GdbFrame& g = gdb[i];
      SCOPED_TRACE(name + " frame " + std::to_string(i) + " " + g.function);
      EXPECT_EQ(f.PCStatus, FRAME_STATUS_VALID);
      EXPECT_EQ(f.SPStatus, FRAME_STATUS_VALID);
      if (g.function == "<exception>") {
        EXPECT_EQ(f.PluginFrame, 1);
        EXPECT_EQ(Frame(static_cast<int>(i) - 1).ReturnAddr, g.pc);
        EXPECT_TRUE(f.GetFunctionText().contains(QStringLiteral("Exception frame")))
            << f.GetFunctionText().toStdString();
      } else {
        EXPECT_EQ(f.GetFunctionText().toStdString(), g.function);
        if (i > 0 && gdb[i - 1].function == "<exception>") {
          // A frame an exception interrupted stops at the instruction itself. An exception pended by a
          // store is taken right behind the store, on the simulated board as on qemu.
          EXPECT_EQ(f.PC, g.pc);
        } else if (i == 0) {
          EXPECT_EQ(f.PC, g.pc);
        } else {
          // gdb shows a caller at its return address; the frame holds the call instruction before it.
          EXPECT_EQ(Frame(static_cast<int>(i) - 1).ReturnAddr, g.pc);
          EXPECT_EQ(f.PC + Core::GetInstSize(f.PC), g.pc);
        }
      }
      EXPECT_EQ(f.SP, g.sp);
      if (i + 1 < gdb.size() || checkLastCfa) {
        EXPECT_EQ(f.CFAStatus, FRAME_STATUS_VALID);
        EXPECT_EQ(f.CFA, g.cfa);
      }
    }
  }

  bool RunToHit(const char* symbol, int hit) {
    for (int i = 0; i < hit; ++i)
      if (!RunToAddr(symbols.at(symbol))) return false;
    return true;
  }

  void WriteReg(U32 probeIndex, U64 value) {
    {
      ProbePause pause;
      ASSERT_EQ(dev->WriteRegs(1, &probeIndex, &value), 0);
      dev->RefreshExecState();
    }
    CDeviceDataManager::GetInstance()->InvalidateAll();
  }
};

struct GdbCase {
  const char* name;
  const char* fixture;
  const char* symbol;
  int hit;
  I64 source;
};

class CallStackAgainstGdb : public CallStackSim, public ::testing::WithParamInterface<GdbCase> {};

TEST_P(CallStackAgainstGdb, FramesMatch) {
  const GdbCase& c = GetParam();
  OpenUnwind(c.fixture);
  unwindSource = c.source;
  ASSERT_TRUE(RunToHit(c.symbol, c.hit));
  Unwind();
  ExpectGdbFrames(c.name);
  // Beyond gdb's last frame (main) the service goes on to the reset handler and stops outside the program.
  EXPECT_EQ(Frame(Count() - 1).GetFunctionText(), QStringLiteral("Reset_Handler"));
  EXPECT_TRUE(StopText() == QStringLiteral("Top of stack - return address out of range: 0xFFFFFFFF"))
      << StopText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, CallStackAgainstGdb,
    ::testing::Values(GdbCase{"leaf_depth4", "cm4_unwind", "unwind_leaf", 1, UNWINDING_SRC_AUTO},
                      GdbCase{"leaf_depth4", "cm4_unwind", "unwind_leaf", 1, UNWINDING_SRC_INST_ANALYSIS},
                      GdbCase{"recursion", "cm4_unwind", "unwind_recursion_bottom", 1, UNWINDING_SRC_AUTO},
                      GdbCase{"recursion", "cm4_unwind", "unwind_recursion_bottom", 1,
                              UNWINDING_SRC_INST_ANALYSIS},
                      GdbCase{"systick", "cm4_unwind", "SysTick_Handler", 1, UNWINDING_SRC_AUTO},
                      GdbCase{"systick_fp", "cm4_unwind", "SysTick_Handler", 2, UNWINDING_SRC_AUTO},
                      GdbCase{"o0_recursion", "cm4_o0", "factorial", 4, UNWINDING_SRC_AUTO},
                      GdbCase{"o0_chain", "cm4_o0", "clamp", 1, UNWINDING_SRC_AUTO},
                      GdbCase{"o0_chain", "cm4_o0", "clamp", 1, UNWINDING_SRC_INST_ANALYSIS}),
    [](const ::testing::TestParamInfo<GdbCase>& info) {
      return std::string(info.param.name) +
             (info.param.source == UNWINDING_SRC_INST_ANALYSIS ? "_analysis" : "");
    });

// A function without call-frame information: a run on call-frame information reads its code from its entry
// there, as instruction analysis does throughout, and both find the frames gdb finds.
TEST_F(CallStackSim, FrameWithoutCallFrameInformation) {
  OpenUnwind();
  ASSERT_TRUE(RunToHit("unwind_after_nocfi", 1));
  for (const U32 source : {UNWINDING_SRC_AUTO, UNWINDING_SRC_INST_ANALYSIS}) {
    SCOPED_TRACE(source);
    unwindSource = source;
    Unwind();
    ExpectGdbFrames("no_cfi_caller");
    ASSERT_GT(Count(), 4);
    EXPECT_EQ(Frame(2).GetFunctionText(), QStringLiteral("unwind_run"));
    EXPECT_EQ(Frame(3).GetFunctionText(), QStringLiteral("main"));
  }
}

TEST_F(CallStackSim, DepthLimitStopsTheRecursion) {
  OpenUnwind("cm4_unwind", 3);
  ASSERT_TRUE(RunToHit("unwind_recursion_bottom", 1));
  Unwind();
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(StopText(), QStringLiteral("Top of stack - depth limit reached"));
  // A step out unwinds the innermost frame on the probe thread, whether or not the call stack was unwound:
  // it finds the call stack's return.
  const auto unwind = Device_GetStepHooks().UnwindInnermostFrame;
  ASSERT_NE(unwind, nullptr);
  U64 returnAddr = ~0ull, callerSp = ~0ull;
  U8 interrupted = 1;
  ASSERT_EQ(unwind(&returnAddr, &callerSp, &interrupted), 0);
  EXPECT_EQ(returnAddr & ~1ull, Frame(0).ReturnAddr & ~1ull);
  EXPECT_EQ(callerSp, Frame(0).CFA);
  EXPECT_EQ(interrupted, 0);
}

TEST_F(CallStackSim, FrameLoopStopsTheRun) {
  OpenUnwind("cm4_o0");
  ASSERT_TRUE(RunToHit("factorial", 4));
  // Frame 1 keeps its frame pointer r7 and finds its CFA at r7 + 16; its saved r7 (at r7 + 8) is made to
  // point at itself, so frame 2's CFA is frame 1's and every further caller is frame 2 again.
  U64 r7 = 0;
  {
    ProbePause pause;
    ASSERT_EQ(dev->ReadReg(7, &r7), 0);
    U32 word = static_cast<U32>(r7);
    ASSERT_EQ(dev->WriteMem(r7 + 8, 4, 0, -1, 0, nullptr, reinterpret_cast<U8*>(&word)), 4u);
  }
  CDeviceDataManager::GetInstance()->InvalidateAll();
  Unwind();
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(Frame(2).PC, Frame(1).PC);
  EXPECT_EQ(Frame(2).SP, Frame(1).CFA);
  EXPECT_EQ(StopText(),
            QStringLiteral("Top of stack - corrupt stack, the caller repeats the frame at SP 0x%1")
                .arg(QString::number(Frame(2).CFA, 16).toUpper()));
}

TEST_F(CallStackSim, BadRegistersStopWithTheirText) {
  OpenUnwind();
  ASSERT_TRUE(RunToHit("unwind_leaf", 1));

  // A return address of 0: the frame at 0 (the vector table) has no unwinding information.
  WriteReg(QUORIX_ARM_REG_LR, 0);
  Unwind();
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(Frame(1).PC, 0u);
  EXPECT_EQ(StopText(), QStringLiteral("Top of stack - no unwinding symbols at 0x0"));

  // SP in unmapped memory: the leaf's own frame is found, the caller's return address cannot be read.
  WriteReg(QUORIX_ARM_REG_LR, symbols.at("unwind_level3") + 9);
  WriteReg(QUORIX_ARM_REG_SP, 0x70000000);
  Unwind();
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(Frame(1).SP, 0x70000000u);
  EXPECT_EQ(Frame(1).CFA, 0x70000008u);
  EXPECT_EQ(Frame(1).ReturnAddrStatus, FRAME_STATUS_FAILED);
  EXPECT_EQ(StopText(), QStringLiteral("Top of stack - return address location out of range: [CFA-4]"));
}

// A run started while another is under way (a halt's run, then the user's refresh) replaces it: the old run's
// queued announcement must not step the new one again. On the process-stack thread the exception frame is
// where that showed: evaluated twice, its SP already moved to PSP, it lost the stack switch.
TEST_F(CallStackSim, NewRunReplacesOneUnderWay) {
  OpenUnwind("cm4_psp");
  ASSERT_TRUE(RunToHit("psp_handler_work", 1));
  struct Seen {
    U64 pc, sp, cfa;
    I32 size;
    int stackSwitch;
    bool operator==(const Seen&) const = default;
  };
  auto frames = [] {
    std::vector<Seen> out;
    for (int i = 0; i < Count(); ++i)
      out.push_back({Frame(i).PC, Frame(i).SP, Frame(i).CFA, Frame(i).FrameSize, Frame(i).StackSwitch});
    return out;
  };
  Unwind();
  const std::vector<Seen> alone = frames();
  const U32 reason = CCallStack::GetInstance()->GetTerminationReason();
  ASSERT_GT(alone.size(), 3u);
  EXPECT_EQ(alone[2].stackSwitch, 1);

  // The window's driving: each announcement, queued, steps on; a second run starts inside the announcement
  // of each frame count in turn, with the old run's announcement already queued.
  for (int at = 1; at < static_cast<int>(alone.size()); ++at) {
    SCOPED_TRACE("restarted at frame " + std::to_string(at));
    CCallStack* cs = CCallStack::GetInstance();
    bool complete = false, restarted = false;
    QObject context;
    QObject::connect(
        cs, &CCallStack::UnwindNextFrameDone, &context, [cs] { cs->UnwindNextFrame(); },
        Qt::QueuedConnection);
    QObject::connect(cs, &CCallStack::UnwindNextFrameDone, &context, [&] {
      if (restarted || cs->GetSecond()->GetFrameCount() != at + 1) return;
      restarted = true;
      cs->PrepareUnwind();
      cs->UnwindNextFrame();
    });
    QObject::connect(cs, &CCallStack::UnwindComplete, &context, [&] { complete = true; });
    // Reads from the target, not the cache: a frame waits for its answers while the old announcement comes.
    CDeviceDataManager::GetInstance()->InvalidateAll();
    cs->PrepareUnwind();
    cs->UnwindNextFrame();
    ASSERT_TRUE(DrainUntil([&] { return complete && restarted; }, 120000));
    DrainAll();
    EXPECT_TRUE(frames() == alone);
    EXPECT_EQ(cs->GetTerminationReason(), reason);
  }
}

// A new run while the target runs changes nothing; the frames of the last halt stay.
TEST_F(CallStackSim, NoRunWhileTheTargetRuns) {
  OpenUnwind();
  ASSERT_TRUE(RunToHit("unwind_leaf", 1));
  Unwind();
  const int frames = Count();
  ASSERT_GT(frames, 4);
  // The target runs on in end_loop, which never halts.
  WriteReg(QUORIX_ARM_REG_PC, symbols.at("end_loop"));
  DEVICE_JOB go = MakeJob(JT_CONTINUE);
  go.input1 = GO_USER;
  ASSERT_EQ(dev->ScheduleJob(&go, 3), 0);
  ASSERT_TRUE(DrainUntil([&] { return dev->IsRunningFlag(); }));
  CCallStack::GetInstance()->PrepareUnwind();
  EXPECT_EQ(Count(), frames);
  EXPECT_EQ(Frame(0).PC, symbols.at("unwind_leaf"));
}

}  // namespace
