// Execution control: reset, halt, resume and run-to. None of these waits for the target; the halt that
// follows a resume is found by polling.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/quorix/quorix.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_session.h"

int CDevice::ResetHardware() {
  if (!IsConnected()) {
    LogDebugMsg("Reset: not connected");
    return -1;
  }
  QUORIXARM_Halt();
  // The next plain halt report is the reset's.
  m_resetPending.store(1);
  if (QUORIXARM_Reset() != 0) {
    LogWarnMsg("Reset: QUORIX API call failed");
    return -1;
  }
  if (QUORIXARM_IsHalted() >= 1) return 0;
  LogWarnMsg("Reset: target did not halt following reset");
  QUORIXARM_Halt();
  return 0;
}

int CDevice::Reset(RESET_MODES mode) {
  if (!IsConnected()) {
    LogDebugMsg("Reset: not connected");
    return -1;
  }
  if (mode == RM_HARDWARE_ONLY) return ResetHardware();
  m_savedResetMode = mode;
  LogDebugMsg("Resetting target...");
  if (ResetHardware() != 0) return -1;
  FinishReset(mode);
  return 0;
}

int CDevice::FinishReset(RESET_MODES) {
  if (ClearTempBreakpoints() != 0) LogWarnMsg("Reset: could not clear hidden breakpoints");
  // A step or run-to under way loses its breakpoint with the reset: it can no longer end.
  m_runToAddr = ~0ull;
  m_runToSp = ~0ull;
  m_pendingSrcStepKind = 0;
  m_srcStepInProgress.store(0);
  TransitionTo(DEVICE_STATE_HALTED);
  m_semihostingOutstanding.store(0);
  m_semihostStopPc = ~0ull;
  return RefreshExecState();
}

int CDevice::SkipUnresumableInst(U64 pc) {
  // An instruction the core cannot resume on (a semihosting trap, say) is stepped over by moving the PC.
  const auto resumeSkip = Device_GetSessionHooks().GetResumeSkip;
  const U32 skip = pc != ~0ull && resumeSkip ? resumeSkip(pc) : 0;
  const U32 pcIndex = GetPCProbeIndex();
  if (skip == 0 || pcIndex == ~0u) return 0;
  const U64 next = pc + skip;
  return WriteRegs(1, &pcIndex, &next) == 0 ? 1 : -1;
}

int CDevice::Continue(RESUME_MODES mode) {
  if (!IsConnected()) {
    LogDebugMsg("Continue: not connected");
    return -1;
  }
  if (IsConnectionLost()) {
    LogDebugMsg("Continue: connection lost");
    return -1;
  }
  // Asked without the 50 ms throttle: a halt just requested and not yet polled must not make the resume a
  // silent no-op.
  if (!IsTargetHaltedNow()) {
    LogDebugMsg("Continue: not halted");
    return 0;
  }
  LogDebugMsg("Resuming target...");
  const U64 pc = GetCachedPC();
  // Outstanding: the resume that answers a trap met while running.
  const bool asked = (pc != ~0ull && pc == m_semihostStopPc) || m_semihostingOutstanding.load();
  m_semihostStopPc = ~0ull;
  // A trap the target stopped on before it ran (a breakpoint on it) would be stepped over unasked, losing
  // the call: it is asked now, and the answer resumes the target as for a trap met while running.
  if (!asked) {
    RequestSemihostingAtStepStop(pc);
    if (pc != ~0ull && m_semihostStopPc == pc) {
      m_savedResumeMode = mode;
      m_userHalt.store(0);
      m_semihostingOutstanding.store(1);
      return 0;
    }
  }
  SkipUnresumableInst(pc);
  const U64 semihostBP = GetQuorixSettings()->SemihostBPAddr;
  if (semihostBP != ~0ull) SetTempBreakpoint(semihostBP);
  m_resetPending.store(0);
  m_userHalt.store(0);
  QUORIXARM_GoEx(0xFFFFFFFFu, QUORIXARM_GO_FLAG_OVERSTEP_BP);
  MarkRunning();
  m_savedResumeMode = mode;
  m_semihostingOutstanding.store(0);
  ResetExecState();
  return 0;
}

int CDevice::Halt() {
  if (!IsConnected()) {
    LogDebugMsg("Halt: not connected");
    return -1;
  }
  if (QUORIXARM_Halt() == 0) {
    m_userHalt.store(1);
    return 0;
  }
  LogWarnMsg("Halt: QUORIX API call failed");
  TestConnectionLost();
  return -1;
}

int CDevice::RunTo(U64 address, U64 sp) {
  if (!IsReadyToStep()) {
    LogDebugMsg("run to: target not ready");
    return -1;
  }
  if (SetTempBreakpoint(address) != 0) {
    const auto coreAddrSize = Device_GetSessionHooks().GetAddrSize;
    const U32 addrSize = std::min<U32>(coreAddrSize ? coreAddrSize() : 0, 8);
    char line[96];
    if (addrSize == 0)
      snprintf(line, sizeof line, "RunTo: could not set breakpoint on address 0x%llX",
               static_cast<unsigned long long>(address));
    else
      snprintf(line, sizeof line, "RunTo: could not set breakpoint on address 0x%0*llX",
               static_cast<int>(addrSize * 2), static_cast<unsigned long long>(address));
    LogWarnMsg(line);
    return -1;
  }
  m_runToAddr = address;
  m_runToSp = sp;
  m_runToCfa = m_nextRunToCfa;
  m_runToSpMax = m_nextRunToSpMax;
  m_nextRunToCfa = ~0ull;
  m_nextRunToSpMax = ~0ull;
  if (m_pendingSrcStepKind == 0) m_pendingSrcStepKind = JT_RUN_TO;
  TargetToGUI_AboutToResume(GO_RUN_TO);
  DEVICE_JOB job;
  memset(&job, 0, sizeof job);
  job.type = JT_CONTINUE;
  job.input1 = GO_RUN_TO;
  if (ScheduleJob(&job, 3) != 0) return -1;
  return 1;
}
