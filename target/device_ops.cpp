// The connection, run-control, register and memory operations in the plain form the jobs of this layer
// need: one library call each, with the device's state kept in step. Halt detection here polls the running
// target and reports each halt as a made-up JT_HALT completion.
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/quorix/quorix.h"
#include "target/device.h"
#include "target/device_clock.h"
#include "target/device_event.h"

int CDevice::Halt()
{
  if (!m_connected.load()) {
    LogDebugMsg("Halt: not connected");
    return -1;
  }
  if (QUORIXARM_Halt() != 0) {
    TestConnectionLost();
    return -1;
  }
  m_userHalt.store(1);
  return 0;
}

int CDevice::Continue(RESUME_MODES mode)
{
  if (!m_connected.load()) {
    LogDebugMsg("Continue: not connected");
    return -1;
  }
  if (m_connectionLost.load()) {
    LogDebugMsg("Continue: connection lost");
    return -1;
  }
  QUORIXARM_GoEx(0xFFFFFFFFu, QUORIXARM_GO_FLAG_OVERSTEP_BP);
  m_savedResumeMode = mode;
  m_resetPending.store(0);
  MarkRunning();
  ResetExecState();
  return 0;
}

int CDevice::Reset(RESET_MODES mode)
{
  if (!m_connected.load()) {
    LogDebugMsg("Reset: not connected");
    return -1;
  }
  if (QUORIXARM_Reset() != 0)
    return -1;
  m_running.store(0);
  m_halted.store(1);
  m_haltKnown.store(1);
  RefreshExecState();
  if (mode == RM_RESET_AND_RUN) {
    QUORIXARM_GoEx(0xFFFFFFFFu, QUORIXARM_GO_FLAG_OVERSTEP_BP);
    MarkRunning();
  }
  return 0;
}

int CDevice::StepInstBasic()
{
  return QUORIXARM_Step() == 0 ? 0 : -1;
}

bool CDevice::IsReadyToStep()
{
  return m_connected.load() && !m_connectionLost.load() && IsTargetHalted();
}

int CDevice::ReadRegs(U32 count, U32* indices, U64* values, U8* statuses)
{
  if (!m_connected.load())
    return -1;
  return QUORIXARM_ReadRegs(indices, values, statuses, count) < 0 ? -1 : 0;
}

int CDevice::WriteRegs(U32 count, U32* indices, U64* values)
{
  if (!m_connected.load())
    return -1;
  std::vector<U8> statuses(count);
  return QUORIXARM_WriteRegs(indices, values, statuses.data(), count) < 0 ? -1 : 0;
}

int CDevice::ReadMem(U64 addr, U32 size, U32, I8 width, U32, const char* zone, U8* data, U8* status)
{
  if (!m_connected.load())
    return 0;
  const U32 accessWidth = width > 0 ? static_cast<U32>(width) : 0;
  int r = zone && zone[0] ? QUORIX_ReadMemZonedEx_64(addr, size, data, accessWidth, zone)
                          : QUORIX_ReadMemEx_64(addr, size, data, accessWidth);
  if (r < 0)
    r = 0;
  if (r > static_cast<int>(size))
    r = static_cast<int>(size);
  if (status) {
    memset(status, 0, static_cast<size_t>(r));
    memset(status + r, 1, size - static_cast<U32>(r));
  }
  return r;
}

int CDevice::WriteMem(U64 addr, U32 size, U32, I8 width, U32, const char* zone, U8* data)
{
  if (!m_connected.load())
    return -1;
  const U32 accessWidth = width > 0 ? static_cast<U32>(width) : 0;
  const int r = zone && zone[0] ? QUORIX_WriteMemZonedEx_64(addr, size, data, accessWidth, zone)
                                : QUORIX_WriteMemEx_64(addr, size, data, accessWidth);
  return r == static_cast<int>(size) ? r : -1;
}

int CDevice::EraseChip()
{
  if (!m_connected.load())
    return -1;
  return QUORIX_EraseChip() < 0 ? -1 : 0;
}

int CDevice::ResetExecState()
{
  m_pc.store(0);
  m_pcStatus.store(EXEC_STATE_UNKNOWN);
  m_sp.store(0);
  m_spStatus.store(EXEC_STATE_UNKNOWN);
  return 0;
}

int CDevice::RefreshExecState()
{
  if (!m_connected.load()) {
    ResetExecState();
    return -1;
  }
  const int pcIndex = QUORIXARM_GetRegisterIndex("PC");
  const int spIndex = QUORIXARM_GetRegisterIndex("SP");
  if (pcIndex < 0 || spIndex < 0) {
    ResetExecState();
    return -1;
  }
  const U32 indices[2] = {static_cast<U32>(pcIndex), static_cast<U32>(spIndex)};
  U64 values[2] = {};
  U8 statuses[2] = {1, 1};
  const bool ok = QUORIXARM_ReadRegs(indices, values, statuses, 2) >= 0;
  m_pc.store(values[0]);
  m_pcStatus.store(ok && statuses[0] == 0 ? EXEC_STATE_VALID : EXEC_STATE_FAILED);
  m_sp.store(values[1]);
  m_spStatus.store(ok && statuses[1] == 0 ? EXEC_STATE_VALID : EXEC_STATE_FAILED);
  return ok ? 0 : -1;
}

int CDevice::BeginDownload()
{
  if (!m_connected.load())
    return -1;
  return QUORIXARM_BeginDownload(0) < 0 ? -1 : 0;
}

// Programs what was written since BeginDownload; the library's negative code on failure.
int CDevice::EndDownload(bool)
{
  if (!m_connected.load())
    return -1;
  return QUORIXARM_EndDownload();
}

// The device breakpoint table comes with the breakpoint list; until then there are no hit counts to clear.
int CDevice::ResetBreakpoints()
{
  return 0;
}

bool CDevice::IsTargetHalted()
{
  if (!m_connected.load())
    return false;
  if (m_haltKnown.load())
    return true;
  return QUORIXARM_IsHalted() > 0;
}

int CDevice::PollTargetHaltStatus(U32 minIntervalMs)
{
  const U64 now = Device_Milliseconds();
  if (now - m_lastLibraryAskMs < minIntervalMs)
    return 1;
  m_lastLibraryAskMs = now;
  const int r = QUORIXARM_IsHalted();
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void CDevice::CheckHandleHalt()
{
  if (!m_connected.load() || !m_running.load() || m_connectionLost.load())
    return;
  const U64 now = Device_Milliseconds();
  if (now - m_lastLibraryAskMs < 50)
    return;
  m_lastLibraryAskMs = now;
  const int r = QUORIXARM_IsHalted();
  if (r < 0) {
    OnInvalidHaltStatus();
    return;
  }
  if (r == 0)
    return;
  m_haltHandling.store(1);
  HALT_REASONS reason = HR_HALT;
  QUORIXARM_MOE_INFO moe = {};
  if (m_resetPending.load())
    reason = HR_RESET;
  else if (QUORIXARM_GetMOEs(&moe, 1) == 1 && moe.HaltReason == QUORIX_HALT_REASON_CODE_BREAKPOINT)
    reason = HR_BREAKPOINT;
  m_running.store(0);
  m_halted.store(1);
  m_haltKnown.store(1);
  m_resetPending.store(0);
  m_userHalt.store(0);
  RefreshExecState();
  m_execEventCode = reason;
  m_haltHandling.store(0);
  PostJobEvent(JT_HALT, JOB_STATUS_DONE, 0, static_cast<I64>(GetCachedPC()), static_cast<U64>(reason));
}

void CDevice::CheckHandleNotifications()
{
  const I64 connectMode = m_pendingConnectCompletion.exchange(-1);
  if (connectMode != -1)
    PostJobEvent(JT_CONNECT, JOB_STATUS_DONE, static_cast<U64>(connectMode), 0, 0);
  const I64 resetMode = m_pendingResetCompletion.exchange(-1);
  if (resetMode != -1)
    PostJobEvent(JT_RESET, JOB_STATUS_DONE, static_cast<U64>(resetMode), static_cast<I64>(GetCachedPC()), 0);
}

void CDevice::OnInvalidHaltStatus()
{
  m_connectionLost.store(1);
  m_running.store(0);
  m_haltKnown.store(0);
  m_halted.store(0);
  CancelAllJobs();
  TargetToGUI_ConnectionLost();
}
