// Halt handling on the simulated boards running the fixtures: what each kind of halt reports, breakpoint
// conditions answered by the breakpoint window, semihosting requests answered by the semihosting service,
// a resume right after a halt request, and steps refused while running or disconnected.
#include <atomic>
#include <map>

#include "device_lists.h"
#include "sim_session.h"
#include "target/device_step.h"

namespace {

// The breakpoint window as far as halt handling needs it: answers each condition request from a table of
// answers per address, in order (the last one repeats).
class ConditionWindow : public SessionListener {
 public:
  std::map<U64, std::vector<bool>> answers;
  std::map<U64, size_t> asked;
  void OnDeviceEvalBPCondition(U64 address) override {
    SessionListener::OnDeviceEvalBPCondition(address);
    const std::vector<bool>& a = answers[address];
    const size_t n = asked[address]++;
    const bool met = a.empty() ? true : a[std::min(n, a.size() - 1)];
    CDevice::GetInstance()->SetPendingBPConditionAnswer(address | (met ? 1 : 0));
  }
};

class HaltHandling : public SimSession {
 protected:
  void Go() {
    DEVICE_JOB go = MakeJob(JT_CONTINUE);
    Run(go);
  }
  void SetBp(U64 address, BP_STATES state) {
    ProbePause pause;
    ASSERT_EQ(dev->SetBreakpoint(address, state, BP_TYPE_ANY), 0);
  }
  size_t Count(const std::string& what) const {
    return static_cast<size_t>(std::count(window.calls.begin(), window.calls.end(), what));
  }
  ConditionWindow window;
};

TEST_F(HaltHandling, EachKindOfHaltIsReportedWithItsReason) {
  Open("cm4_o0");
  const U64 factorial = symbols["factorial"];
  const U64 fibonacci = symbols["fibonacci"];
  SetBp(factorial, BP_STATE_ON);
  window.Clear();
  Go();
  ASSERT_TRUE(DrainUntil([&] { return window.Has("HaltDone 2"); }));
  EXPECT_EQ(window.lastPc, factorial);
  EXPECT_EQ(dev->BpListGetByAddr(factorial).HitCount, 1u);
  // The recursion comes back to it: the counter goes on.
  window.Clear();
  Go();
  ASSERT_TRUE(DrainUntil([&] { return window.Has("HaltDone 2"); }));
  EXPECT_EQ(dev->BpListGetByAddr(factorial).HitCount, 2u);

  // A hidden breakpoint (a start-up address of the session, say) is gone after its halt.
  SetBp(fibonacci, BP_STATE_ON_HIDDEN);
  {
    ProbePause pause;
    ASSERT_EQ(dev->ClearBreakpoint(factorial), 0);
  }
  window.Clear();
  Go();
  ASSERT_TRUE(DrainUntil([&] { return window.Has("HaltDone 3"); }, 120000))
      << ::testing::PrintToString(window.calls);
  EXPECT_EQ(window.lastPc, fibonacci);
  EXPECT_EQ(BpSlotOf(dev, fibonacci), -1);
  EXPECT_EQ(QUORIXARM_FindBP(static_cast<U32>(fibonacci)), 0);

  // Run-to, and a halt found by polling after a halt request (in the program's final loop, where no
  // semihosting request comes first).
  EXPECT_TRUE(RunToAddr(symbols["fw_mix"]));
  {
    ProbePause pause;
    const U32 pc = QUORIX_ARM_REG_PC;
    const U64 loop = symbols["end_loop"];
    ASSERT_EQ(dev->WriteRegs(1, &pc, &loop), 0);
  }
  window.Clear();
  Go();
  dev->SetUserHaltRequested();
  DEVICE_JOB halt = MakeJob(JT_HALT);
  ASSERT_EQ(dev->ScheduleJob(&halt, 3), 0);
  ASSERT_TRUE(DrainUntil([&] { return window.Has("HaltDone 0"); }));
  EXPECT_EQ(dev->GetExecEventCode(), HR_HALT);
}

TEST_F(HaltHandling, ConditionAnsweredFalseResumesWithoutAHalt) {
  Open("cm4_o0");
  const U64 factorial = symbols["factorial"];
  SetBp(factorial, BP_STATE_ON);
  ASSERT_TRUE(dev->BpListSetEvaluateOnHit(factorial, true));
  // Not met for n = 10 and n = 9, met for n = 8.
  window.answers[factorial] = {false, false, true};
  window.Clear();
  Go();
  ASSERT_TRUE(DrainUntil([&] { return window.Has("HaltDone 2"); }));
  EXPECT_EQ(Count("EvalBPCondition " + std::to_string(factorial)), 3u);
  EXPECT_EQ(Count("HaltDone 2"), 1u) << "a condition not met reports no halt";
  EXPECT_EQ(dev->BpListGetByAddr(factorial).HitCount, 3u) << "every hit is counted";
  U64 r0 = 0;
  {
    ProbePause pause;
    ASSERT_EQ(dev->ReadReg(0, &r0), 0);
  }
  EXPECT_EQ(r0, 8u);
}

TEST_F(HaltHandling, SemihostingRequestIsRaisedAndTheAnswerResumes) {
  Open("cm4_o0");
  window.serveSemihosting = false;
  listener.serveSemihosting = false;
  window.Clear();
  Go();
  ASSERT_TRUE(DrainUntil([&] {
    for (const std::string& c : window.calls)
      if (c.rfind("Semihosting ", 0) == 0) return true;
    return false;
  }));
  EXPECT_TRUE(dev->IsHaltedFlag()) << "the target waits for the service";
  const U64 trap = dev->GetCachedPC();
  EXPECT_EQ(QUORIXARM_IsHalted(), 1);
  // The service's answer resumes the program, which reaches its next request.
  window.Clear();
  dev->SetPendingSemihostingResult(0);
  ASSERT_TRUE(DrainUntil([&] { return window.Has("ResumeDone"); }));
  // No halt was reported for the request: the answer's resume says so (a window shows nothing new), and a
  // listener that does not tell the two apart still hears of a resume.
  EXPECT_TRUE(window.Has("SemihostingResumeDone"));
  ASSERT_TRUE(DrainUntil([&] {
    for (const std::string& c : window.calls)
      if (c.rfind("Semihosting ", 0) == 0) return true;
    return false;
  }));
  EXPECT_TRUE(window.Has("AboutToResume 0"));
  EXPECT_EQ(dev->GetCachedPC(), trap) << "every request traps in the same routine";
}

// The semihosting check of the wired core support layer, which can also have the user halt the moment the
// probe thread evaluates a trap: the halt command landing while the request's halt is being handled.
struct HaltInSemihostingCheck {
  static inline std::atomic<bool> armed{false};
  static inline const DEVICE_STEP_HOOKS* wired = nullptr;
  DEVICE_STEP_HOOKS hooks;
  HaltInSemihostingCheck() {
    wired = &Device_GetStepHooks();
    hooks = *wired;
    hooks.CheckSemihostingHalt = [](U64 pc, U64* operation, U64* parameter) -> I32 {
      const I32 code = wired->CheckSemihostingHalt(pc, operation, parameter);
      if (armed.exchange(false)) CDevice::GetInstance()->SetUserHaltRequested();
      return code;
    };
    Device_SetStepHooks(&hooks);
  }
  ~HaltInSemihostingCheck() {
    armed = false;
    Device_SetStepHooks(wired);
  }
};

// The user halts while the semihosting service works on a request, once the request's halt was reported or
// while the probe thread still handles it: either way the service's answer reports the halt as the end of
// the request, and the target stays halted.
TEST_F(HaltHandling, HaltDuringASemihostingRequestIsReportedWhenItsAnswerComes) {
  Open("cm4_o0");
  window.serveSemihosting = false;
  listener.serveSemihosting = false;
  HaltInSemihostingCheck check;
  auto requested = [&] {
    for (const std::string& c : window.calls)
      if (c.rfind("Semihosting ", 0) == 0) return true;
    return false;
  };
  // No job queued and every report dispatched. A halt job has no completion of its own and stays the
  // current job, so DrainAll would wait for its deadline.
  auto settled = [&] { return dev->FindQueuedJob(JT_ANY, 4, 0) < 0 && TargetToGUI_PendingCount() == 0; };
  for (const bool whileHandled : {false, true}) {
    SCOPED_TRACE(whileHandled ? "halt while the request's halt is handled" : "halt after the request's halt");
    HaltInSemihostingCheck::armed = whileHandled;
    window.Clear();
    Go();
    ASSERT_TRUE(DrainUntil(requested));
    ASSERT_TRUE(DrainUntil([&] { return dev->GetState() == DEVICE_STATE_HALTED; }));
    if (!whileHandled) {
      ASSERT_TRUE(DrainUntil(settled));
      dev->SetUserHaltRequested();
    }
    // As the halt command does: the flag, then the job, which a halted target does not need. The probe
    // thread takes it only after the request's halt was handled and reported.
    DEVICE_JOB halt = MakeJob(JT_HALT);
    ASSERT_EQ(dev->ScheduleJob(&halt, 3), 0);
    ASSERT_TRUE(DrainUntil(settled));
    window.Clear();
    dev->SetPendingSemihostingResult(0);
    ASSERT_TRUE(DrainUntil([&] { return window.Has("HaltDone 5"); }))
        << ::testing::PrintToString(window.calls);
    ASSERT_TRUE(DrainUntil(settled));
    EXPECT_FALSE(window.Has("ResumeDone")) << ::testing::PrintToString(window.calls);
    EXPECT_FALSE(requested()) << "the program ran on to its next request";
    EXPECT_EQ(dev->GetExecEventCode(), HR_SEMIHOSTING);
    EXPECT_EQ(dev->GetState(), DEVICE_STATE_HALTED);
    EXPECT_EQ(QUORIXARM_IsHalted(), 1);
  }
}

// The user halts right after the service answered, as the halt command does (the flag, then the job): the
// halt stops the program whether the probe thread took the answer before or after it, or whether it finds
// the program at its next request (whose answer then reports it). It is never dropped as the halt of a
// halted target while the program is to run on. The order of the threads differs from round to round.
TEST_F(HaltHandling, HaltRightAfterASemihostingAnswerStopsTheProgram) {
  Open("cm4_o0");
  window.serveSemihosting = false;
  listener.serveSemihosting = false;
  auto has = [&](const char* prefix) {
    for (const std::string& c : window.calls)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  };
  auto settled = [&] { return dev->FindQueuedJob(JT_ANY, 4, 0) < 0 && TargetToGUI_PendingCount() == 0; };
  auto halted = [&] { return has("HaltDone") && settled() && dev->GetState() == DEVICE_STATE_HALTED; };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Reset();
    window.Clear();
    Go();
    ASSERT_TRUE(DrainUntil([&] { return has("Semihosting "); }));
    ASSERT_TRUE(DrainUntil(settled));
    window.Clear();
    dev->SetPendingSemihostingResult(0);
    dev->SetUserHaltRequested();
    DEVICE_JOB halt = MakeJob(JT_HALT);
    ASSERT_EQ(dev->ScheduleJob(&halt, 3), 0);
    ASSERT_TRUE(DrainUntil([&] { return has("Semihosting ") || halted(); }));
    if (!halted()) {
      window.Clear();
      dev->SetPendingSemihostingResult(0);
      ASSERT_TRUE(DrainUntil([&] { return has("Semihosting ") || halted(); }));
    }
    ASSERT_FALSE(has("Semihosting ")) << "the halt was lost: the program ran on through another request "
                                      << ::testing::PrintToString(window.calls);
    EXPECT_EQ(QUORIXARM_IsHalted(), 1);
  }
}

// The library tells the probe thread of each stop of the core, or (a probe that can only be polled) the
// thread asks: either way the program's semihosting requests come in order, each answer resumes it, a
// breakpoint behind them halts it with its reason, and a halt request while it runs is reported.
class StopNotice : public HaltHandling, public ::testing::WithParamInterface<bool> {};

TEST_P(StopNotice, HaltsAndSemihostingRequestsAreReportedInOrder) {
  if (!GetParam()) beforeConnect = {"SimStopNotify=0"};
  Open("cm4_o0");
  EXPECT_EQ(dev->GetQuorixFuncPtr(DEVICE_LIB_FUNC_STOP_NOTIFY) != nullptr, GetParam());
  const U64 end = symbols["end_loop"];
  SetBp(end, BP_STATE_ON);
  window.Clear();
  Go();
  ASSERT_TRUE(DrainUntil([&] { return window.Has("HaltDone 2"); }, 120000))
      << ::testing::PrintToString(window.calls);
  EXPECT_EQ(window.lastPc, end);
  // The banner and its new line, "result ", the hexadecimal result, the new line and the exit: each served
  // before the next.
  std::vector<U64> ops;
  for (const std::string& c : window.calls)
    if (c.rfind("Semihosting ", 0) == 0) ops.push_back(std::stoull(c.substr(12)));
  EXPECT_EQ(ops, (std::vector<U64>{4, 3, 4, 4, 3, 0x18})) << ::testing::PrintToString(window.calls);

  {
    ProbePause pause;
    ASSERT_EQ(dev->ClearBreakpoint(end), 0);
  }
  window.Clear();
  Go();
  EXPECT_EQ(dev->GetState(), DEVICE_STATE_RUNNING);
  dev->SetUserHaltRequested();
  DEVICE_JOB halt = MakeJob(JT_HALT);
  ASSERT_EQ(dev->ScheduleJob(&halt, 3), 0);
  ASSERT_TRUE(DrainUntil([&] { return window.Has("HaltDone 0"); }));
  EXPECT_EQ(dev->GetExecEventCode(), HR_HALT);
}

INSTANTIATE_TEST_SUITE_P(Probe, StopNotice, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("ToldOfStops") : std::string("Polled");
                         });

// A resume right after a halt request, before a poll has seen the halt, resumes; a step steps.
TEST_F(HaltHandling, ResumeAndStepRightAfterAHaltRequest) {
  Open("cm4_o0");
  {
    ProbePause pause;
    const U32 pc = QUORIX_ARM_REG_PC;
    const U64 loop = symbols["end_loop"];
    ASSERT_EQ(dev->WriteRegs(1, &pc, &loop), 0);
  }
  Go();
  {
    ProbePause pause;
    ASSERT_EQ(dev->PollTargetHaltStatus(0), 0);  // the last question to the library is fresh
    ASSERT_EQ(dev->Halt(), 0);
    ASSERT_EQ(QUORIXARM_IsHalted(), 1);
    EXPECT_EQ(dev->Continue(GO_USER), 0);
    EXPECT_EQ(QUORIXARM_IsHalted(), 0) << "the resume resumed";
    EXPECT_EQ(dev->GetState(), DEVICE_STATE_RUNNING);
    ASSERT_EQ(dev->PollTargetHaltStatus(0), 0);
    ASSERT_EQ(dev->Halt(), 0);
    EXPECT_EQ(dev->StepInst(), 0) << "the step stepped";
    EXPECT_EQ(dev->GetState(), DEVICE_STATE_HALTED);
  }
  DrainAll();
}

TEST_F(HaltHandling, StepsAreRefusedWhileRunningOrDisconnected) {
  Open("cm4_o0");
  {
    // The program's final loop branches to itself: the target runs until halted.
    ProbePause pause;
    const U32 pc = QUORIX_ARM_REG_PC;
    const U64 loop = symbols["end_loop"];
    ASSERT_EQ(dev->WriteRegs(1, &pc, &loop), 0);
  }
  Go();
  const U32 steps[] = {JT_STEP_INST, JT_STEP_INTO, JT_STEP_OVER, JT_STEP_OUT};
  for (bool connected : {true, false}) {
    if (!connected) {
      DEVICE_JOB job = MakeJob(JT_DISCONNECT);
      Run(job);
    }
    for (const U32 type : steps) {
      SCOPED_TRACE(std::to_string(type) + (connected ? " running" : " disconnected"));
      window.Clear();
      DEVICE_JOB job = MakeJob(type);
      Run(job);
      // While the target runs a failed step's completion is stale and dropped; disconnected it fails.
      bool seen = false;
      for (const DEVICE_JOB& j : window.jobs) {
        if (j.type != type) continue;
        seen = true;
        EXPECT_EQ(j.status, JOB_STATUS_FAILED);
      }
      EXPECT_EQ(seen, !connected);
      if (connected) {
        EXPECT_EQ(dev->GetState(), DEVICE_STATE_RUNNING);
      }
    }
    EXPECT_TRUE(
        window.HasLog(connected ? "cannot step. target not halted" : "cannot step. target not connected"));
  }
  // Still usable: connect again and run to a function.
  DEVICE_JOB connect = MakeJob(JT_CONNECT);
  connect.input1 = CM_ATTACH;
  Run(connect);
  ASSERT_TRUE(dev->IsConnected());
  Reset();
  EXPECT_TRUE(RunToAddr(symbols["main"]));
}

// The RISC-V board without a core support plug-in: nothing serves the program's semihosting traps, which
// halt as plain halts; the test does what the service would: it moves the PC past the trap and resumes.
class RiscVHalts : public HaltHandling {
 protected:
  void SetUp() override { Open("rv32imac", "CVSIM-RV32", 0); }
  // The reason of the last halt completion, -1 when none came.
  int LastReason() const {
    int reason = -1;
    for (const std::string& c : window.calls)
      if (c.rfind("HaltDone ", 0) == 0) reason = std::stoi(c.substr(9));
    return reason;
  }
  // Resumes until a halt other than a trap's is reported; its reason, -1 when none came.
  int GoToHalt() {
    for (int trap = 0; trap < 16; ++trap) {
      window.Clear();
      Go();
      if (!DrainUntil([&] { return LastReason() >= 0; })) return -1;
      if (LastReason() != HR_HALT) return LastReason();
      ProbePause pause;
      const U32 pc = QUORIX_RV_REG_PC;
      const U64 next = window.lastPc + 4;
      if (dev->WriteRegs(1, &pc, &next) != 0 || dev->RefreshExecState() != 0) return -1;
    }
    return -1;
  }
  U64 A0() {
    ProbePause pause;
    U64 value = 0;
    return dev->ReadReg(QUORIX_RV_REG_X0 + 10, &value) == 0 ? value : ~0ull;
  }
};

TEST_F(RiscVHalts, EachKindOfHaltIsReportedWithItsReason) {
  const U64 factorial = symbols["factorial"];
  const U64 fibonacci = symbols["fibonacci"];
  ASSERT_NE(factorial, 0u);
  // A breakpoint whose condition is not met for n = 10 and met for n = 9.
  SetBp(factorial, BP_STATE_ON);
  ASSERT_TRUE(dev->BpListSetEvaluateOnHit(factorial, true));
  window.answers[factorial] = {false, true};
  ASSERT_EQ(GoToHalt(), HR_BREAKPOINT);
  EXPECT_EQ(window.lastPc, factorial);
  EXPECT_EQ(Count("EvalBPCondition " + std::to_string(factorial)), 2u);
  EXPECT_EQ(Count("HaltDone 2"), 1u) << "a condition not met reports no halt";
  EXPECT_EQ(dev->BpListGetByAddr(factorial).HitCount, 2u);
  EXPECT_EQ(A0(), 9u);

  // A hidden breakpoint is gone after its halt.
  {
    ProbePause pause;
    ASSERT_EQ(dev->ClearBreakpoint(factorial), 0);
  }
  SetBp(fibonacci, BP_STATE_ON_HIDDEN);
  ASSERT_EQ(GoToHalt(), HR_HIDDEN_BREAKPOINT);
  EXPECT_EQ(window.lastPc, fibonacci);
  EXPECT_EQ(BpSlotOf(dev, fibonacci), -1);
  EXPECT_EQ(QUORIXARM_FindBP(static_cast<U32>(fibonacci)), 0);

  // Run-to, then a halt found by polling in the program's final loop.
  EXPECT_TRUE(RunToAddr(symbols["fw_mix"]));
  {
    ProbePause pause;
    const U32 pc = QUORIX_RV_REG_PC;
    const U64 loop = symbols["end_loop"];
    ASSERT_EQ(dev->WriteRegs(1, &pc, &loop), 0);
  }
  window.Clear();
  Go();
  dev->SetUserHaltRequested();
  DEVICE_JOB halt = MakeJob(JT_HALT);
  ASSERT_EQ(dev->ScheduleJob(&halt, 3), 0);
  ASSERT_TRUE(DrainUntil([&] { return window.Has("HaltDone 0"); }));
  EXPECT_EQ(dev->GetExecEventCode(), HR_HALT);
  EXPECT_EQ(window.lastPc, symbols["end_loop"]);
}

}  // namespace
