// Breakpoints with a condition, a skip count and a task filter on the simulated board: the probe thread
// asks at every hit, the record judges it on the GUI side as the breakpoint window does, and the target
// resumes until a hit counts. The records come from their user-file lines, as a project opens them.
#include <algorithm>

#include "debuginfo/line_table.h"
#include "sim_session.h"
#include "target/breakpoint.h"

namespace {

// The breakpoint window as far as judging hits goes: the stored record of the address takes the
// device's hit count and answers.
class JudgingWindow : public SessionListener {
 public:
  CBreakpoint record;
  int asked = 0;
  void OnDeviceEvalBPCondition(U64 address) override {
    SessionListener::OnDeviceEvalBPCondition(address);
    ++asked;
    CDevice* dev = CDevice::GetInstance();
    record.HitCount = dev->BpListGetByAddr(address).HitCount;
    dev->SetPendingBPConditionAnswer(address | (record.PassesSkipAndTaskFilter() ? 1 : 0));
  }
};

// An RTOS task list whose running task changes after the fourth question.
struct TaskList {
  static int& Calls() {
    static int n = 0;
    return n;
  }
  static bool Get(U32* running, QList<QPair<QString, U32>>* rows) {
    *running = ++Calls() <= 4 ? 1 : 2;
    *rows = {{QStringLiteral("main"), 1}, {QStringLiteral("Idle"), 2}};
    return true;
  }
};

class BreakpointHits : public SimSession {
 protected:
  // Runs with a breakpoint on factorial judged by the record of the line; the argument n of the hit that
  // halted, or -1 when none did.
  I64 RunWith(const QString& line) {
    window.record = CBreakpoint::FromUserFileLine(line);
    window.record.Address = symbols["factorial"];
    window.asked = 0;
    {
      ProbePause pause;
      if (dev->SetBreakpoint(window.record.Address, BP_STATE_ON, BP_TYPE_ANY) != 0) return -1;
    }
    if (!dev->BpListSetEvaluateOnHit(window.record.Address, true)) return -1;
    window.Clear();
    DEVICE_JOB go = MakeJob(JT_CONTINUE);
    Run(go);
    if (!DrainUntil([&] { return window.Has("HaltDone 2"); }, 120000)) return -1;
    U64 r0 = 0;
    ProbePause pause;
    if (dev->ReadReg(0, &r0) != 0) return -1;
    return static_cast<I64>(r0);
  }
  JudgingWindow window;
};

TEST_F(BreakpointHits, ConditionSkipCountAndTaskFilterDecideWhereTheTargetHalts) {
  // factorial(10) recurses; at its k-th entry n is 11 - k and call_depth counts the earlier entries.
  const struct {
    const char* line;
    I64 n;
    int asked;
  } rows[] = {
      {"State=BP_STATE_ON, Condition=\"call_depth == 3\"", 7, 4},
      {"State=BP_STATE_ON, SkipCount=2", 8, 3},
      {"State=BP_STATE_ON, TaskName=Idle", 6, 5},
      {"State=BP_STATE_ON, Condition=\"call_depth > 4\", TriggerOnChange=1", 5, 6},
      {"State=BP_STATE_ON, Condition=\"call_depth >= 1\", SkipCount=3, ReloadSkip=1", 7, 4},
      // A condition that does not parse lets the first hit count.
      {"State=BP_STATE_ON, Condition=\"call_depth ==\"", 10, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    Open("cm4_o0");
    // The wired hooks with a task list in place of the RTOS window.
    BP_RECORD_HOOKS hooks = Breakpoint_GetHooks();
    hooks.GetTasks = &TaskList::Get;
    TaskList::Calls() = 0;
    Breakpoint_SetHooks(&hooks);
    const CBreakpoint written = CBreakpoint::FromUserFileLine(QString::fromLatin1(r.line));
    EXPECT_EQ(written.ToUserFileLine(), QString::fromLatin1(r.line));
    EXPECT_EQ(RunWith(QString::fromLatin1(r.line)), r.n);
    EXPECT_EQ(window.asked, r.asked);
    EXPECT_EQ(dev->BpListGetByAddr(symbols["factorial"]).HitCount, static_cast<U64>(r.asked));
    EXPECT_EQ(window.calls.end() - std::remove(window.calls.begin(), window.calls.end(), "HaltDone 2"), 1)
        << "a hit that does not count reports no halt";
    TearDown();
    dev = nullptr;
  }
}

// A breakpoint known by its source line writes the line's path form and reads back as that line, with no
// address; one known by address writes as many digits as an address has.
TEST_F(BreakpointHits, SourceLineBreakpointsReadBack) {
  Open("cm4_o0");
  CBreakpoint bp;
  bp.SrcLoc = ELFW_GetSrcLocAt(symbols["factorial"]);
  ASSERT_TRUE(bp.SrcLoc.IsValid());
  bp.State = BP_STATE_ON;
  bp.Condition = QStringLiteral("n == 3, or \"n\" = 4");
  bp.ConsoleMsg = QStringLiteral("factorial, again");
  const QString line = bp.ToUserFileLine();
  EXPECT_TRUE(
      line.startsWith(QStringLiteral("Breakpoint=") + bp.SrcLoc.ToPathString() + QStringLiteral(", ")))
      << line.toStdString();
  const CBreakpoint back = CBreakpoint::FromUserFileLine(line);
  EXPECT_EQ(back.SrcLoc.FileNo, bp.SrcLoc.FileNo);
  EXPECT_EQ(back.SrcLoc.Line, bp.SrcLoc.Line);
  EXPECT_EQ(back.Address, ~0ull);
  EXPECT_EQ(back.Condition, bp.Condition);
  EXPECT_EQ(back.ConsoleMsg, bp.ConsoleMsg);
  EXPECT_EQ(back.ToUserFileLine(), line);
  EXPECT_EQ(CBreakpoint(0x1A, BP_STATE_ON, BP_TYPE_ANY).GetLocationText(), QStringLiteral("0x0000001A"));
}

}  // namespace
