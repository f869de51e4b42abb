// Stepping by one instruction, chip erase and halt detection: halt detection here polls the running target
// and reports each halt as a made-up JT_HALT completion.
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/quorix/quorix.h"
#include "target/device.h"
#include "target/device_clock.h"
#include "target/device_event.h"
#include "target/device_session.h"

int CDevice::StepInstBasic() { return QUORIXARM_Step() == 0 ? 0 : -1; }

bool CDevice::IsReadyToStep() { return IsConnected() && !IsConnectionLost() && IsTargetHalted(); }

int CDevice::EraseChip() {
  if (!IsConnected()) return -1;
  return QUORIX_EraseChip() < 0 ? -1 : 0;
}

// The device breakpoint table comes with the breakpoint list; until then there are no hit counts to clear.
int CDevice::ResetBreakpoints() { return 0; }

bool CDevice::IsTargetHalted() {
  if (!IsConnected()) return false;
  if (IsHaltedFlag()) return true;
  return QUORIXARM_IsHalted() > 0;
}

int CDevice::PollTargetHaltStatus(U32 minIntervalMs) {
  const U64 now = Device_Milliseconds();
  if (now - m_lastLibraryAskMs < minIntervalMs) return 1;
  m_lastLibraryAskMs = now;
  const int r = QUORIXARM_IsHalted();
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void CDevice::CheckHandleHalt() {
  if (GetState() != DEVICE_STATE_RUNNING) return;
  const U64 now = Device_Milliseconds();
  if (now - m_lastLibraryAskMs < 50) return;
  m_lastLibraryAskMs = now;
  const int r = QUORIXARM_IsHalted();
  if (r < 0) {
    OnInvalidHaltStatus();
    return;
  }
  if (r == 0) return;
  if (!TransitionTo(DEVICE_STATE_HALT_HANDLING)) return;
  HALT_REASONS reason = HR_HALT;
  QUORIXARM_MOE_INFO moe = {};
  if (m_resetPending.load())
    reason = HR_RESET;
  else if (QUORIXARM_GetMOEs(&moe, 1) == 1 && moe.HaltReason == QUORIX_HALT_REASON_CODE_BREAKPOINT)
    reason = HR_BREAKPOINT;
  m_resetPending.store(0);
  const bool userHalt = m_userHalt.exchange(0) != 0;
  RefreshExecState();
  // A run-to bound to a stack frame passes over its address in other frames of the same code (recursion):
  // with context-aware stepping it runs on instead of reporting the halt.
  if (!userHalt && reason != HR_RESET && m_runToAddr != ~0ull && GetCachedPC() == m_runToAddr &&
      m_runToSp != ~0ull) {
    const U64 sp = GetCachedSP();
    if (sp != ~0ull && sp != m_runToSp && Device_GetSysVar(VAR_CONTEXT_AWARE_STEPPING) != 0) {
      ClearTempBreakpoints();
      if (RunTo(m_runToAddr, m_runToSp) == 1) return;
    }
  }
  // A run-to ends at its address; every reported halt drops the temporary breakpoints.
  if (m_runToAddr != ~0ull && GetCachedPC() == m_runToAddr) {
    reason = HR_RUN_TO;
    m_runToAddr = ~0ull;
    m_runToSp = ~0ull;
    if (m_pendingSrcStepKind == JT_RUN_TO) m_pendingSrcStepKind = 0;
  }
  ClearTempBreakpoints();
  m_execEventCode = reason;
  TransitionTo(DEVICE_STATE_HALTED);
  PostJobEvent(JT_HALT, JOB_STATUS_DONE, 0, static_cast<I64>(GetCachedPC()), static_cast<U64>(reason));
}

void CDevice::CheckHandleNotifications() {
  const I64 connectMode = m_pendingConnectCompletion.exchange(-1);
  if (connectMode != -1) PostJobEvent(JT_CONNECT, JOB_STATUS_DONE, static_cast<U64>(connectMode), 0, 0);
  const I64 resetMode = m_pendingResetCompletion.exchange(-1);
  if (resetMode != -1)
    PostJobEvent(JT_RESET, JOB_STATUS_DONE, static_cast<U64>(resetMode), static_cast<I64>(GetCachedPC()), 0);
}

void CDevice::OnInvalidHaltStatus() {
  if (!IsConnected()) return;
  LogWarnMsg("Invalid connection status received");
  // Marked once: the jobs are cancelled and the listeners told only when the connection is first lost.
  if (IsConnectionLost() || !TransitionTo(DEVICE_STATE_CONNECTION_LOST)) return;
  CancelAllJobs();
  TargetToGUI_ConnectionLost();
}
