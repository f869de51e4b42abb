// The simulated probe's harness for tests and benchmarks: the boards put behind the probe and the reset
// between cases, the probe library's calls that the debugger never makes (register names,
// the vector-catch mask, the hardware status) and the records of what the debugger handed the probe. The
// program does not link this library.
#include <cstdio>
#include <cstring>

#include "platform/quorix/probe_state.h"

namespace {

// Address of the Cortex-M Debug Exception and Monitor Control Register, whose low bits enable the
// vector catches.
constexpr uint32_t DEMCR = 0xE000EDFC;

void CopyText(char* out, int size, const char* text) {
  if (!out || size <= 0) return;
  snprintf(out, static_cast<size_t>(size), "%s", text);
}

}  // namespace

// Ignored while the probe is open, because s.target may then point into s.targets. Dropping the
// boards already built makes the next connect build its board with the new factory; an empty
// factory makes QUORIXARM_Connect fall back to the simulated microcontroller.
void QuorixSim_SetTargetFactory(QuorixTargetFactory factory) {
  QxLock lock;
  QxState& s = Qx();
  if (s.open) return;
  s.factory = std::move(factory);
  s.target = nullptr;
  s.targets.clear();
}

// Close comes first and without the lock held here, since it has to let go of its own lock before
// it stops the emulation thread. The factory and the command and config records keep their
// contents.
void QuorixSim_ResetAll() {
  QUORIXARM_Close();
  QxLock lock;
  QxState& s = Qx();
  s.selected = -1;
  s.deviceIndex = -1;
  s.tif = QUORIXARM_TIF_JTAG;
  s.speedKHz = 4000;
  s.coreIndex = 0;
  s.endian = 0;
  s.softBPs = true;
  s.supplyPower = false;
  s.hideDeviceSelection = false;
  s.ebreakTraps = false;
  s.logHandler = s.warnHandler = s.errorHandler = nullptr;
  if (s.logFile) fclose(s.logFile);
  s.logFile = nullptr;
  s.failConnect = s.failEndDownloadCode = s.failSetBP = s.failStep = s.failMemRead = 0;
  s.bmaCapability = 1;
  s.libVersion = QUORIX_DLL_VERSION;
  s.pacing = true;
  s.sliceInstructions = 20000;
  s.stopNotifyOffered.store(true);
  // The raw pointer goes before the boards that own the object, so nothing can follow it to a
  // destroyed board.
  s.target = nullptr;
  s.targets.clear();
  s.kvxAddr = UINT64_MAX;
  s.kvxRanges.clear();
  s.tracePortWidth = 4;
}

// The record is filled even when the probe is closed; only the return value and a VTarget of 0
// tell the two cases apart.
int QUORIXARM_GetHWStatus(QUORIXARM_HW_STATUS* pStat) {
  QxLock lock;
  if (!pStat) return -1;
  memset(pStat, 0, sizeof(*pStat));
  const QxState& s = Qx();
  pStat->VTarget = s.open ? 3300 : 0;
  pStat->tck = pStat->tdi = pStat->tdo = pStat->tms = pStat->tres = pStat->trst = 1;
  return s.open ? 0 : -1;
}

// Returns the full length of the record, not the number of characters copied. A 10-character
// record read into a 4-byte buffer gives 3 characters and a NUL but returns 10, so a caller can
// notice the cut, or pass null just to learn the size.
int QUORIXARM_SimGetCommandRecord(char* sBuffer, int BufferSize) {
  QxLock lock;
  const std::string& record = Qx().commandRecord;
  CopyText(sBuffer, BufferSize, record.c_str());
  return static_cast<int>(record.size());
}

void QUORIXARM_SimClearCommandRecord(void) {
  QxLock lock;
  Qx().commandRecord.clear();
}

int QUORIX_SimGetConfigRecord(char* sBuffer, int BufferSize) {
  QxLock lock;
  const std::string& record = Qx().configRecord;
  CopyText(sBuffer, BufferSize, record.c_str());
  return static_cast<int>(record.size());
}

void QUORIX_SimClearConfigRecord(void) {
  QxLock lock;
  Qx().configRecord.clear();
}

uint32_t QUORIXARM_GetNumRegs(void) {
  QxLock lock;
  if (!Qx().target && Qx().deviceIndex < 0) return 0;
  return Qx_IsRiscV() ? QUORIX_RV_REG_COUNT : QUORIX_ARM_REG_COUNT;
}

// With neither a board nor a device selected this answers from the Arm table, whereas
// QUORIXARM_GetNumRegs then reports 0.
const char* QUORIXARM_GetRegisterName(uint32_t RegIndex) {
  QxLock lock;
  if (Qx_IsRiscV()) return RegIndex < QUORIX_RV_REG_COUNT ? g_qxRvRegNames[RegIndex] : nullptr;
  return RegIndex < QUORIX_ARM_REG_COUNT ? g_qxArmRegNames[RegIndex] : nullptr;
}

// On failure *pMask is left as it was. RISC-V boards are refused because DEMCR is an Arm register.
int QUORIXARM_ReadVectorCatch(uint32_t* pMask) {
  QxLock lock;
  if (!pMask || !Qx_TargetReady() || Qx_IsRiscV()) return -1;
  uint32_t demcr = 0;
  if (Qx().target->ReadMem(DEMCR, &demcr, 4) != 4) return -1;
  *pMask = demcr & QUORIX_VC_ALL;
  return 0;
}

uint64_t QuorixSim_GetMemReadCount() { return Qx().memReadCalls.load(std::memory_order_relaxed); }
