// Halt detection and halt handling: the probe thread polls the running target and, at a halt, decides
// what it means in four steps: a breakpoint hit to count (and, when asked, to have the GUI judge), the end
// of a run-to that belongs to a source step, a semihosting request of the target program, or a halt to
// report. Only the last step posts the completion the GUI sees. The GUI's answers arrive as single
// pending fields that the next pass consumes.
#include <QByteArray>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/quorix/quorix.h"
#include "target/device.h"
#include "target/device_clock.h"
#include "target/device_event.h"
#include "target/device_session.h"
#include "target/device_step.h"
#include "target/device_tracepoint.h"

namespace {

const DEVICE_STEP_HOOKS NoStepHooks = {};
std::atomic<const DEVICE_STEP_HOOKS*> StepHooks{&NoStepHooks};

bool IsSrcStepKind(I32 kind) { return kind >= I32(JT_STEP_INST) && kind <= I32(JT_STEP_OUT); }

}  // namespace

void Device_SetStepHooks(const DEVICE_STEP_HOOKS* hooks) {
  StepHooks.store(hooks ? hooks : &NoStepHooks, std::memory_order_release);
}

const DEVICE_STEP_HOOKS& Device_GetStepHooks() { return *StepHooks.load(std::memory_order_acquire); }

// ---- halt status ----------------------------------------------------------------------------------------

bool CDevice::IsTargetHalted() {
  if (!IsConnected()) return false;
  if (IsHaltedFlag()) return true;
  const U64 now = Device_Milliseconds();
  U64 last = m_lastLibraryAskMs.load();
  if (now - last <= 50) return false;
  m_lastLibraryAskMs.store(now);
  return QUORIXARM_IsHalted() >= 1;
}

bool CDevice::IsTargetHaltedNow() {
  if (!IsConnected() || IsConnectionLost()) return false;
  if (IsHaltedFlag()) return true;
  if (GetState() == DEVICE_STATE_RUNNING && QThread::currentThreadId() == ProbeThreadId()) {
    // A halt the poll has not seen yet (a Halt just asked for) is handled now, so that what follows acts
    // on a halt that was reported.
    CheckHandleHaltEvery(0);
    if (IsHaltedFlag()) return true;
    return false;
  }
  return QUORIXARM_IsHalted() >= 1;
}

namespace {

// A data breakpoint's halt says which one stopped the target: the PC alone does not, the access may be
// anywhere (the start-up's zeroing of .bss in the reset handler, say).
void ReportDataBreakpointHit(CDevice* device, U64 pc) {
  QUORIXARM_MOE_INFO moe;
  memset(&moe, 0, sizeof moe);
  if (QUORIXARM_GetMOEs(&moe, 1) < 1 || moe.HaltReason != QUORIX_HALT_REASON_DATA_BREAKPOINT) return;
  const WP* hit = nullptr;
  const std::vector<WP> list = device->WpListCopy();
  for (const WP& wp : list)
    if (wp.InUse && ((moe.Addr ^ wp.Address) & ~wp.AddressMask) == 0) {
      hit = &wp;
      break;
    }
  char line[WP_SYMBOL_SIZE + 96];
  const QByteArray name =
      hit ? QByteArray(hit->Symbol, static_cast<qsizetype>(strnlen(hit->Symbol, WP_SYMBOL_SIZE)))
          : QByteArray();
  snprintf(line, sizeof line, "Data breakpoint hit%s%s: access to 0x%llX at PC 0x%llX",
           name.isEmpty() ? "" : " on ", name.constData(), static_cast<unsigned long long>(moe.Addr),
           static_cast<unsigned long long>(pc));
  device->LogInfoMsg(line);
}

}  // namespace

int CDevice::PollTargetHaltStatus(U32 minIntervalMs) {
  if (!IsConnected()) return 0;
  const U64 now = Device_Milliseconds();
  if (now - m_lastLibraryAskMs.load() <= minIntervalMs && minIntervalMs != 0) return -2;
  m_lastLibraryAskMs.store(now);
  const int r = QUORIXARM_IsHalted();
  return r > 1 ? 1 : r;
}

// A source step that runs to its next stop is waited for by the user: its halt is looked for in every pass,
// as is a stop the library told of. Told of every stop, the thread asks only now and then in case; polling,
// it asks every kHaltQuestionMs, in each pass once the pace has grown to that.
void CDevice::CheckHandleHalt() {
  U32 interval = kHaltQuestionMs;
  if (m_stopNotified.exchange(false) || m_srcStepInProgress.load() || IsSemihostingBurst())
    interval = 0;
  else if (m_stopNotifyInstalled)
    interval = 1000;
  else if (m_runPollPace.Current() >= kHaltQuestionMs)
    interval = 0;
  CheckHandleHaltEvery(interval);
}

bool CDevice::IsSemihostingBurst() const { return Device_Milliseconds() < m_semihostingBurstUntilMs.load(); }
bool CDevice::IsSemihostingSpin() const {
  return Device_Milliseconds() + kSemihostingBurstMs - kSemihostingSpinMs < m_semihostingBurstUntilMs.load();
}

void CDevice::CheckHandleHaltEvery(U32 minIntervalMs) {
  if (GetState() != DEVICE_STATE_RUNNING) return;
  const int r = PollTargetHaltStatus(minIntervalMs);
  if (r < 0 && r != -2) {
    OnInvalidHaltStatus();
    return;
  }
  if (r != 1) return;
  if (!TransitionTo(DEVICE_STATE_HALT_HANDLING)) return;
  // Whatever return address was known belongs to the frame before the run; the call-stack service hands
  // the new one over.
  SetReturnAddress(~0ull);
  RefreshExecState();
  const U64 pc = GetCachedPC();
  char line[96];
  snprintf(line, sizeof line, "Target has halted at %llX. Evaluating halt conditions...",
           static_cast<unsigned long long>(pc));
  LogDebugMsg(line);
  ReportDataBreakpointHit(this, pc);
  if (m_userHalt.load())
    HandleHalt_Step3_SemihostingIRQ(pc, true);
  else
    HandleHalt_Step1_EvalBP(pc, GetCachedSP());
}

// ---- the four steps -----------------------------------------------------------------------------------

void CDevice::HandleHalt_Step1_EvalBP(U64 pc, U64 sp) {
  const BP entry = BpListGetByAddr(pc);
  // The return of the function a source step runs out of ends the run-to as its target does.
  const bool stepExit = pc == m_stepExitAddr && pc != ~0ull && pc != m_runToAddr;
  const bool runToHit = pc == m_runToAddr && pc != ~0ull;
  if (stepExit || runToHit) {
    const U64 frameSp = stepExit ? m_stepExitSp : m_runToSp;
    bool inFrame = frameSp == ~0ull || frameSp == sp;
    // A source step ends in the frame it ran in or in an outer one, whatever the setting: the stack grows
    // down, so the same address reached with a lower stack pointer lies in a deeper call (recursion).
    if (IsSrcStepKind(m_pendingSrcStepKind)) {
      inFrame = frameSp == ~0ull || (sp != ~0ull && sp >= frameSp);
      // Another task running the same code (after a context switch) reaches the address on a stack of its
      // own, which may lie above this one: only the frame's own CFA makes it the frame stepped (a frame
      // without a caller, a task's entry, keeps to its own stack pointer).
      if (inFrame && m_runToSpMax != ~0ull && sp != ~0ull) inFrame = sp <= m_runToSpMax;
      if (inFrame && runToHit && !stepExit && m_runToCfa != ~0ull) {
        LearnReturnAddress();
        const U64 cfa = GetReturnSp();
        if (cfa != ~0ull) inFrame = cfa == m_runToCfa;
      }
      // Its return leaves the stack pointer at the frame's CFA, the caller's.
      if (inFrame && stepExit && m_runToCfa != ~0ull && frameSp != ~0ull) inFrame = sp == frameSp;
    } else if (Device_GetSysVar(VAR_CONTEXT_AWARE_STEPPING) == 0)
      inFrame = true;
    if (!inFrame) {
      // Reached in another frame (recursion, another task): the same run-to goes on.
      m_nextRunToCfa = m_runToCfa;
      m_nextRunToSpMax = m_runToSpMax;
      if (RunTo(m_runToAddr, m_runToSp) == 1) return;
      HandleHalt_Step4_Halted();
      return;
    }
    HandleHalt_Step2_CompleteSrcStep(pc);
    return;
  }
  if (entry.InUse && entry.State == BP_STATE_ON) {
    BpListCountHit(pc);
    if (entry.EvaluateOnHit) {
      // Halt handling waits for the GUI's answer (CheckHandleNotifications).
      TargetToGUI_EvalBPCondition(pc);
      return;
    }
    HandleHalt_Step4_Halted();
    return;
  }
  HandleHalt_Step3_SemihostingIRQ(pc, true);
}

void CDevice::HandleHalt_Step2_CompleteSrcStep(U64 pc) {
  const bool target = pc == m_runToAddr || (pc == m_stepExitAddr && pc != ~0ull);
  if (GetState() == DEVICE_STATE_HALT_HANDLING && target && IsSrcStepKind(m_pendingSrcStepKind))
    CompleteSrcStepFollowingRunTo(pc);
  else
    HandleHalt_Step3_SemihostingIRQ(pc, true);
}

void CDevice::OnDeviceBPConditionEvaluated(U64 pc, bool conditionMet) {
  if (GetState() != DEVICE_STATE_HALT_HANDLING || !IsTargetHalted()) return;
  if (conditionMet) {
    HandleHalt_Step2_CompleteSrcStep(pc);
    return;
  }
  // Not met: the hit stays counted and the target runs on as it was running.
  if (Continue(m_savedResumeMode) != 0) HandleHalt_Step4_Halted();
}

void CDevice::HandleHalt_Step3_SemihostingIRQ(U64 pc, bool wasRunning) {
  const auto check = Device_GetStepHooks().CheckSemihostingHalt;
  if (!m_targetSemihostingActive.load() || pc == ~0ull || !check) {
    HandleHalt_Step4_Halted();
    return;
  }
  U64 operation = 0;
  U64 parameter = 0;
  const U64 trapAddr = GetQuorixSettings()->SemihostBPAddr;
  const I32 code = check(pc == trapAddr ? ~0ull : pc, &operation, &parameter);
  switch (code) {
    case 1:
      // The target stays halted without a halt report; the service's answer continues it.
      m_semihostingOutstanding.store(wasRunning ? 1 : 0);
      NoteSemihostStop(wasRunning ? ~0ull : pc);
      TargetToGUI_SemihostingRequest(operation, parameter);
      QThread::yieldCurrentThread();
      if (GetState() == DEVICE_STATE_HALT_HANDLING) TransitionTo(DEVICE_STATE_HALTED);
      return;
    case 3:
      if (wasRunning) {
        TargetToGUI_AboutToResume(m_savedResumeMode);
        DEVICE_JOB job;
        memset(&job, 0, sizeof job);
        job.type = JT_CONTINUE;
        job.input1 = static_cast<U64>(m_savedResumeMode);
        if (GetState() == DEVICE_STATE_HALT_HANDLING) TransitionTo(DEVICE_STATE_HALTED);
        if (ScheduleJob(&job, 3) == 0) return;
      }
      break;
    case 4:
      m_semihostingOutstanding.store(wasRunning ? 1 : 0);
      NoteSemihostStop(wasRunning ? ~0ull : pc);
      TargetToGUI_SemihostingRequest(~0ull, 0);
      QThread::yieldCurrentThread();
      if (wasRunning) {
        ReportSemihostingRequestHalt();
        return;
      }
      break;
    default:
      break;
  }
  HandleHalt_Step4_Halted();
}

void CDevice::RequestSemihostingAtStepStop(U64 pc) {
  const auto check = Device_GetStepHooks().CheckSemihostingHalt;
  if (!m_targetSemihostingActive.load() || pc == ~0ull || !check) return;
  U64 operation = 0;
  U64 parameter = 0;
  const U64 trapAddr = GetQuorixSettings()->SemihostBPAddr;
  const I32 code = check(pc == trapAddr ? ~0ull : pc, &operation, &parameter);
  if (code != 1 && code != 4) return;
  m_semihostingOutstanding.store(0);
  NoteSemihostStop(pc);
  if (code == 1)
    TargetToGUI_SemihostingRequest(operation, parameter);
  else
    TargetToGUI_SemihostingRequest(~0ull, 0);
}

void CDevice::ReportSemihostingRequestHalt() {
  const U64 pc = GetCachedPC();
  if (GetState() != DEVICE_STATE_HALTED) TransitionTo(DEVICE_STATE_HALTED);
  LogDebugMsg("Target has halted and all halt conditions were passed");
  // The target runs on after the service's answer, so the run-to, the step it belongs to and their hidden
  // breakpoints stay for the halt that ends the run. A user halt, even one that came while this halt was
  // being handled, is left for the answer to act on: consumed here, the answer would resume the target.
  m_execEventCode = HR_SEMIHOSTING;
  PostJobEvent(JT_HALT, JOB_STATUS_DONE, 0, static_cast<I64>(pc), HR_SEMIHOSTING);
  m_resetPending.store(0);
}

void CDevice::HandleHalt_Step4_Halted() {
  const U64 pc = GetCachedPC();
  const bool hidden = IsHiddenBPSet(pc);
  const BP entry = BpListGetByAddr(pc);
  if (GetState() != DEVICE_STATE_HALTED) TransitionTo(DEVICE_STATE_HALTED);
  LogDebugMsg("Target has halted and all halt conditions were passed");
  ClearAllBreakpoints(BP_STATE_ON_HIDDEN);
  const I32 kind = m_pendingSrcStepKind;
  m_pendingSrcStepKind = 0;
  const bool runToReached = pc != ~0ull && pc == m_runToAddr;
  m_runToAddr = ~0ull;
  m_runToSp = ~0ull;
  m_stepExitAddr = ~0ull;
  m_stepExitSp = ~0ull;
  // The step's completion is stale while a source step is in progress: that ends first.
  m_srcStepInProgress.store(0);
  if (m_semihostingOutstanding.load()) {
    m_execEventCode = HR_SEMIHOSTING;
    PostJobEvent(JT_HALT, JOB_STATUS_DONE, 0, static_cast<I64>(pc), HR_SEMIHOSTING);
  } else if (IsSrcStepKind(kind)) {
    m_execEventCode = kind - 1;
    PostJobEvent(static_cast<U32>(kind), JOB_STATUS_DONE, 0, static_cast<I64>(pc), 0);
  } else {
    HALT_REASONS reason = HR_HALT;
    if (runToReached)
      reason = HR_RUN_TO;
    else if (entry.InUse && entry.State == BP_STATE_ON && !hidden)
      reason = HR_BREAKPOINT;
    else if (hidden)
      reason = HR_HIDDEN_BREAKPOINT;
    else if (m_resetPending.load())
      reason = HR_RESET;
    m_execEventCode = reason;
    // A halt at the entry of inlined calls shows them as their call sites, as a step's stop there does; a
    // breakpoint or run-to target the user placed shows where it was placed, the innermost call, unless it
    // is the first instruction of a function: placed on the function, it shows the function itself (whose
    // parameters are then visible) and the first step into enters the calls without moving.
    const bool placed = reason == HR_BREAKPOINT || reason == HR_RUN_TO;
    NoteInlineStop(pc, placed && !IsFunctionEntry(pc) ? 0 : -1);
    PostJobEvent(JT_HALT, JOB_STATUS_DONE, 0, static_cast<I64>(pc), static_cast<U64>(reason));
  }
  m_resetPending.store(0);
  m_userHalt.store(0);
}

// ---- semihosting answers ----------------------------------------------------------------------------------

void CDevice::OnSemihostingOperationCompleted(U64 result) {
  const auto complete = Device_GetStepHooks().CompleteSemihostingOp;
  if (complete) complete(result);
  if (m_semihostStopPc != ~0ull) m_semihostStopAnswered = true;
  if (!m_semihostingOutstanding.load()) return;
  if (m_userHalt.load()) {
    HaltAtAnsweredSemihostingStop();
    return;
  }
  TargetToGUI_AboutToResume(GO_USER);
  m_semihostingBurstUntilMs.store(Device_Milliseconds() + kSemihostingBurstMs);
  // Queued behind the answer's memory writes. A user halt can still come before it runs: the job then
  // halts instead of resuming (see ExecuteJob).
  DEVICE_JOB job;
  memset(&job, 0, sizeof job);
  job.type = JT_CONTINUE;
  job.input1 = GO_USER;
  job.input2 = DEVICE_CONTINUE_ANSWERS_SEMIHOSTING;
  ScheduleJob(&job, 3);
}

void CDevice::HaltAtAnsweredSemihostingStop() {
  RefreshExecState();
  // The halted target stays on the trap it has been answered for: leaving it asks nothing again.
  m_semihostStopPc = GetCachedPC();
  m_semihostStopAnswered = true;
  HandleHalt_Step4_Halted();
  // The request is over: a late second answer (a cancel, say) must not resume the halted target.
  m_semihostingOutstanding.store(0);
}

// ---- the GUI's answers, connection loss and unexpected runs
// ----------------------------------------------------

void CDevice::CheckHandleNotifications() {
  const I64 connectMode = m_pendingConnectCompletion.exchange(-1);
  if (connectMode != -1) PostJobEvent(JT_CONNECT, JOB_STATUS_DONE, static_cast<U64>(connectMode), 0, 0);
  const I64 resetMode = m_pendingResetCompletion.exchange(-1);
  if (resetMode != -1)
    PostJobEvent(JT_RESET, JOB_STATUS_DONE, static_cast<U64>(resetMode), static_cast<I64>(GetCachedPC()), 0);
  const U64 answer = m_pendingBPCondition.exchange(~0ull);
  if (answer != ~0ull) OnDeviceBPConditionEvaluated(answer & ~1ull, (answer & 1) != 0);
  const U64 result = m_pendingSemihostingResult.exchange(SEMIHOSTING_RESULT_NONE);
  if (result != SEMIHOSTING_RESULT_NONE) OnSemihostingOperationCompleted(result);
}

void CDevice::OnInvalidHaltStatus() {
  if (!IsConnected()) return;
  LogWarnMsg("Invalid connection status received");
  // Marked once: the jobs are cancelled and the listeners told only when the connection is first lost.
  if (IsConnectionLost() || !TransitionTo(DEVICE_STATE_CONNECTION_LOST)) return;
  CancelAllJobs();
  TargetToGUI_ConnectionLost();
}
