// Cortex-M system level of CMcu: the system region (NVIC, SCB, SysTick, ITM, DWT, FPB, debug registers)
// and exception entry and return, which the emulator leaves to the host for M-profile cores.
#include "platform/mcu/mcu.h"

#include "platform/mcu/mcu_bytes.h"
#include "platform/mcu/mcu_exc_state.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t SWO_PORT_LIMIT = 1u << 20;  // bytes kept per stimulus port before dropping

// DEMCR vector-catch bits.
constexpr uint32_t VC_CORERESET = 1u << 0;
constexpr uint32_t VC_MMERR = 1u << 4;
constexpr uint32_t VC_NOCPERR = 1u << 5;
constexpr uint32_t VC_CHKERR = 1u << 6;
constexpr uint32_t VC_STATERR = 1u << 7;
constexpr uint32_t VC_BUSERR = 1u << 8;
constexpr uint32_t VC_INTERR = 1u << 9;
constexpr uint32_t VC_HARDERR = 1u << 10;

}  // namespace

uint32_t CMcu::armReadReg(int ucReg) {
  uint32_t v = 0;
  uc_reg_read(m_uc, ucReg, &v);
  return v;
}

void CMcu::armWriteReg(int ucReg, uint32_t value) { uc_reg_write(m_uc, ucReg, &value); }

uint32_t CMcu::armGpr(uint32_t r) {
  if (r <= 12) return armReadReg(UC_ARM_REG_R0 + static_cast<int>(r));
  return armReadReg(r == 13 ? UC_ARM_REG_SP : r == 14 ? UC_ARM_REG_LR : UC_ARM_REG_PC);
}

bool CMcu::armUnprivileged() { return m_exc->ipsr == 0 && (armReadReg(UC_ARM_REG_CONTROL) & 1u) != 0; }

// The emulator reads the special registers as zero and ignores their writes in unprivileged Thread
// mode; the debugger and the exception model look at them from Handler mode for a moment (the
// emulator re-banks the stack pointers on the mode change and back).
uint32_t CMcu::armReadSys(int ucReg) {
  if (!armUnprivileged()) return armReadReg(ucReg);
  const uint32_t xpsr = armReadReg(UC_ARM_REG_XPSR);
  armWriteReg(UC_ARM_REG_XPSR, (xpsr & ~0x1FFu) | EXC_HARDFAULT);
  const uint32_t value = armReadReg(ucReg);
  armWriteReg(UC_ARM_REG_XPSR, xpsr & ~0x1FFu);
  return value;
}

void CMcu::armWriteSys(int ucReg, uint32_t value) {
  if (!armUnprivileged()) {
    armWriteReg(ucReg, value);
    return;
  }
  const uint32_t xpsr = armReadReg(UC_ARM_REG_XPSR);
  armWriteReg(UC_ARM_REG_XPSR, (xpsr & ~0x1FFu) | EXC_HARDFAULT);
  armWriteReg(ucReg, value);
  armWriteReg(UC_ARM_REG_XPSR, xpsr & ~0x1FFu);
}

void CMcu::armReadStackPointers(uint32_t* msp, uint32_t* psp) {
  if (!armUnprivileged()) {
    *msp = armReadReg(UC_ARM_REG_MSP);
    *psp = armReadReg(UC_ARM_REG_PSP);
    return;
  }
  const uint32_t xpsr = armReadReg(UC_ARM_REG_XPSR);
  armWriteReg(UC_ARM_REG_XPSR, (xpsr & ~0x1FFu) | EXC_HARDFAULT);
  *msp = armReadReg(UC_ARM_REG_MSP);
  *psp = armReadReg(UC_ARM_REG_PSP);
  armWriteReg(UC_ARM_REG_XPSR, xpsr & ~0x1FFu);
}

// Brings the emulated core into a mode: the exception number in IPSR, CONTROL, and both stack pointers.
// The emulator banks SP by mode and refuses privileged writes in unprivileged Thread mode, so the order
// matters: pass through privileged Handler and Thread mode first, then settle both stack pointers.
void CMcu::armSetCoreMode(uint32_t ipsr, uint32_t xpsr, uint32_t control, uint32_t msp, uint32_t psp) {
  const uint32_t base = (xpsr & ~0x1FFu) | 0x01000000u;
  // FPCA, and SFPA on the Armv8-M core.
  const bool v8m = m_device && m_device->core == McuCore::CortexM33;
  const uint32_t fpca = m_hasFpu ? (control & (v8m ? 0xCu : 4u)) : 0u;
  armWriteReg(UC_ARM_REG_XPSR, base | EXC_HARDFAULT);
  armWriteReg(UC_ARM_REG_CONTROL, fpca);
  armWriteReg(UC_ARM_REG_XPSR, base);
  armWriteReg(UC_ARM_REG_CONTROL, (ipsr == 0 ? (control & 2u) : 0u) | fpca);
  armWriteReg(UC_ARM_REG_XPSR, base | ipsr);
  armWriteReg(UC_ARM_REG_MSP, msp);
  armWriteReg(UC_ARM_REG_PSP, psp);
  if (control & 1u) armWriteReg(UC_ARM_REG_CONTROL, (control & (ipsr == 0 ? 7u : 5u)) | fpca);
  m_exc->ipsr = ipsr;
}

void CMcu::armReset(bool system) {
  ExcState& x = *m_exc;
  if (system) {
    const uint32_t numExc = x.numExc;
    const uint32_t mask = x.priorityMask;
    const uint32_t demcr = x.demcr;
    x = ExcState();
    x.numExc = numExc;
    x.priorityMask = mask;
    x.demcr = demcr;  // the debug domain survives a system reset
    x.dwtCtrl = (m_device ? m_device->numWatchpoints : 0) << 28;
    if (m_device && m_device->core == McuCore::CortexM33) x.ccr = CCR_V8M_RES1;
    for (auto& q : m_swo) q.clear();
  } else {
    std::fill(std::begin(x.pending), std::end(x.pending), 0);
    std::fill(std::begin(x.active), std::end(x.active), 0);
    x.anyPending = false;
  }
  x.ipsr = 0;

  uint32_t msp = 0, entry = 0;
  readU32(x.vtor, &msp);
  readU32(x.vtor + 4, &entry);
  for (int r = 0; r <= 12; ++r) armWriteReg(UC_ARM_REG_R0 + r, 0);
  armWriteReg(UC_ARM_REG_PRIMASK, 0);
  if (!m_isV6m) {
    armWriteReg(UC_ARM_REG_BASEPRI, 0);
    armWriteReg(UC_ARM_REG_FAULTMASK, 0);
  }
  if (m_hasFpu) {
    armWriteReg(UC_ARM_REG_FPSCR, 0);
    for (int r = 0; r < 32; ++r) armWriteReg(UC_ARM_REG_S0 + r, 0);
  }
  armSetCoreMode(0, 0, 0, msp & ~3u, 0);
  m_fpcaHidden = 0;
  armWriteReg(UC_ARM_REG_LR, 0xFFFFFFFFu);
  setPc(entry);
  if (x.demcr & VC_CORERESET) {
    m_attn.vectorCatchHit = true;
    m_stopException = EXC_RESET;
  }
}

// ---------------------------------------------------------------------------------------------------
// Priorities and pending exceptions

int CMcu::armExcPriority(uint32_t exc) const {
  if (exc == EXC_RESET) return -3;
  if (exc == EXC_NMI) return -2;
  if (exc == EXC_HARDFAULT) return -1;
  return exc < m_exc->numExc ? (m_exc->priority[exc] & m_exc->priorityMask) : 256;
}

int CMcu::armGroupPriority(int priority) const {
  if (priority < 0 || priority >= 256) return priority;
  const uint32_t subBits = m_isV6m ? 0 : m_exc->prigroup + 1;
  return priority & ~((1 << subBits) - 1);
}

int CMcu::armExecPriority() {
  const ExcState& x = *m_exc;
  int p = 256;
  for (uint32_t e = 1; e < x.numExc; ++e) {
    if (x.active[e]) p = std::min(p, armGroupPriority(armExcPriority(e)));
  }
  if (armReadSys(UC_ARM_REG_PRIMASK) & 1) p = std::min(p, 0);
  if (!m_isV6m) {
    const uint32_t basepri = armReadSys(UC_ARM_REG_BASEPRI) & x.priorityMask;
    if (basepri) p = std::min(p, armGroupPriority(static_cast<int>(basepri)));
    if (armReadSys(UC_ARM_REG_FAULTMASK) & 1) p = std::min(p, -1);
  }
  return p;
}

int CMcu::armHighestPending(int* priority) const {
  const ExcState& x = *m_exc;
  int best = 0;
  int bestPrio = 1000;
  for (uint32_t e = 2; e < x.numExc; ++e) {
    if (!x.pending[e] || (e >= EXC_IRQ0 && !x.enabled[e])) continue;
    const int p = armExcPriority(e);
    if (p < bestPrio) {
      bestPrio = p;
      best = static_cast<int>(e);
    }
  }
  if (priority) *priority = bestPrio;
  return best;
}

void CMcu::armUpdatePending() {
  ExcState& x = *m_exc;
  x.anyPending = false;
  for (uint32_t e = 2; e < x.numExc; ++e) {
    if (x.pending[e] && (e < EXC_IRQ0 || x.enabled[e])) {
      x.anyPending = true;
      break;
    }
  }
}

void CMcu::armSetPending(uint32_t exc) {
  if (exc < 2 || exc >= m_exc->numExc) return;
  m_exc->pending[exc] = 1;
  armUpdatePending();
}

bool CMcu::armExceptionDue() {
  if (!m_exc->anyPending) return false;
  int prio = 0;
  return armHighestPending(&prio) != 0 && armGroupPriority(prio) < armExecPriority();
}

bool CMcu::armTakePendingException(uint32_t returnAddress) {
  int prio = 0;
  const int exc = armHighestPending(&prio);
  if (exc == 0) {
    armUpdatePending();
    return false;
  }
  if (armGroupPriority(prio) >= armExecPriority()) return false;
  return armEnterException(static_cast<uint32_t>(exc), returnAddress);
}

// ---------------------------------------------------------------------------------------------------
// Exception entry and return

bool CMcu::armEnterException(uint32_t exc, uint32_t returnAddress) {
  ExcState& x = *m_exc;
  uint32_t regs[5];
  for (int r = 0; r < 4; ++r) regs[r] = armReadReg(UC_ARM_REG_R0 + r);
  regs[4] = armReadReg(UC_ARM_REG_R12);
  const uint32_t lr = armReadReg(UC_ARM_REG_LR);
  const uint32_t xpsr = armReadReg(UC_ARM_REG_XPSR);
  const uint32_t control = armControl();
  uint32_t msp = 0, psp = 0;
  armReadStackPointers(&msp, &psp);

  const bool fromThread = x.ipsr == 0;
  const bool usePsp = fromThread && (control & 2u);
  const bool fpFrame = m_hasFpu && (control & 4u);
  const uint32_t sp = usePsp ? psp : msp;
  const uint32_t frameSize = fpFrame ? 0x68 : 0x20;
  uint32_t frame = sp - frameSize;
  // Without STKALIGN (Armv7-M only) the frame goes where SP is, word aligned.
  const bool realign = (frame & 4u) != 0 && (x.ccr & CCR_STKALIGN) != 0;
  if (realign) frame &= ~7u;
  const bool v8m = m_device && m_device->core == McuCore::CortexM33;
  const uint32_t stackedXpsr = (xpsr & ~0x3FFu & ~XPSR_SFPA) | (realign ? (1u << 9) : 0u) | x.ipsr |
                               (v8m && (control & CONTROL_SFPA) ? XPSR_SFPA : 0u);

  bool ok = true;
  const uint32_t basic[8] = {regs[0],    regs[1], regs[2], regs[3], regs[4], lr, returnAddress & ~1u,
                             stackedXpsr};
  for (int i = 0; i < 8 && ok; ++i) ok = writeU32(frame + 4u * i, basic[i]);
  if (ok && fpFrame) {
    for (int i = 0; i < 16 && ok; ++i) ok = writeU32(frame + 0x20 + 4u * i, armReadReg(UC_ARM_REG_S0 + i));
    if (ok) ok = writeU32(frame + 0x60, armReadReg(UC_ARM_REG_FPSCR));
    if (ok) ok = writeU32(frame + 0x64, 0);
  }
  uint32_t target = exc;
  uint32_t newSp = frame;
  if (!ok) {
    // A stacking error: the frame is lost and HardFault is entered from where the core was.
    if (exc == EXC_HARDFAULT || exc == EXC_NMI || armExecPriority() < 0) {
      m_attn.lockup = true;
      m_stopException = exc;
      stopEmu(McuStopReason::Lockup);
      return false;
    }
    x.cfsr |= CFSR_STKERR;
    x.hfsr |= HFSR_FORCED;
    target = EXC_HARDFAULT;
    newSp = sp;
    if (x.demcr & (VC_INTERR | VC_HARDERR)) {
      m_attn.vectorCatchHit = true;
      m_stopException = target;
    }
  }
  if (usePsp)
    psp = newSp;
  else
    msp = newSp;
  const uint32_t excReturn =
      0xFFFFFFE1u | (fpFrame ? 0u : 0x10u) | (fromThread ? 8u : 0u) | (usePsp ? 4u : 0u);

  x.active[target] = 1;
  x.pending[target] = 0;
  armUpdatePending();
  // Entry clears SPSEL and the floating-point context: FPCA, and SFPA on the Armv8-M core.
  armSetCoreMode(target, xpsr & 0xF80F0000u, control & ~(2u | CONTROL_FPCA | CONTROL_SFPA), msp, psp);
  m_fpcaHidden = 0;
  armWriteReg(UC_ARM_REG_LR, excReturn);
  uint32_t vector = 0;
  if (!readU32(x.vtor + 4 * target, &vector)) {
    m_attn.lockup = true;
    m_stopException = target;
    stopEmu(McuStopReason::Lockup);
    return false;
  }
  setPc(vector);
  m_atBoundary = true;
  armScheduleMonitorClear();  // exception entry clears the local exclusive monitor
  m_cycles += 12;
  if (!(vector & 1u)) armVectorWithoutThumb();
  return true;
}

// A vector without the Thumb bit clears EPSR.T: the core stops at the handler's first instruction, which
// faults (INVSTATE) when it would execute, with the handler's address as return address and T clear in
// the frame; in HardFault or NMI that fault locks the core up.
void CMcu::armVectorWithoutThumb() { armWriteReg(UC_ARM_REG_XPSR, armReadReg(UC_ARM_REG_XPSR) & ~XPSR_T); }

void CMcu::armExceptionReturn(uint32_t excReturn, uint32_t branchAddress) {
  ExcState& x = *m_exc;
  const uint32_t exc = x.ipsr;
  const uint32_t low = excReturn & 0xFu;
  const bool validForm = (excReturn & 0xFFFFFF00u) == 0xFFFFFF00u &&
                         (low == 0x1 || low == 0x9 || low == 0xD) && ((excReturn & 0xE0u) == 0xE0u) &&
                         (m_hasFpu || (excReturn & 0x10u));
  if (!validForm || exc == 0 || !x.active[exc]) {
    armRaiseFault(EXC_USAGEFAULT, CFSR_INVPC, 0, false, branchAddress);
    return;
  }
  x.active[exc] = 0;
  armScheduleMonitorClear();  // so does exception return
  if (exc != EXC_NMI && !m_isV6m) armWriteReg(UC_ARM_REG_FAULTMASK, 0);

  const bool toThread = (excReturn & 8u) != 0;
  const bool usePsp = (excReturn & 4u) != 0;
  const bool fpFrame = (excReturn & 0x10u) == 0;
  uint32_t control = armControl();
  uint32_t msp = armReadReg(UC_ARM_REG_MSP);
  uint32_t psp = armReadReg(UC_ARM_REG_PSP);

  // Tail-chaining: a pending exception that would preempt the context being returned to is entered
  // at once, on the frame already stacked.
  int prio = 0;
  const int next = armHighestPending(&prio);
  if (next != 0 && armGroupPriority(prio) < armExecPriority()) {
    x.active[next] = 1;
    x.pending[next] = 0;
    armUpdatePending();
    armSetCoreMode(static_cast<uint32_t>(next), armReadReg(UC_ARM_REG_XPSR) & 0xF80F0000u,
                   control & ~(2u | CONTROL_FPCA | CONTROL_SFPA), msp, psp);
    m_fpcaHidden = 0;
    armWriteReg(UC_ARM_REG_LR, excReturn);
    uint32_t vector = 0;
    if (!readU32(x.vtor + 4 * static_cast<uint32_t>(next), &vector)) {
      m_attn.lockup = true;
      stopEmu(McuStopReason::Lockup);
      return;
    }
    setPc(vector);
    m_atBoundary = true;
    m_cycles += 6;
    if (!(vector & 1u)) armVectorWithoutThumb();
    return;
  }

  const uint32_t sp = usePsp ? psp : msp;
  uint32_t frame[26] = {};
  const uint32_t words = fpFrame ? 26 : 8;
  bool ok = true;
  for (uint32_t i = 0; i < words && ok; ++i) ok = readU32(sp + 4 * i, &frame[i]);
  if (!ok) {
    x.cfsr |= CFSR_UNSTKERR;
    x.hfsr |= HFSR_FORCED;
    m_attn.lockup = true;
    m_stopException = EXC_HARDFAULT;
    stopEmu(McuStopReason::Lockup);
    return;
  }
  for (int r = 0; r < 4; ++r) armWriteReg(UC_ARM_REG_R0 + r, frame[r]);
  armWriteReg(UC_ARM_REG_R12, frame[4]);
  armWriteReg(UC_ARM_REG_LR, frame[5]);
  if (fpFrame) {
    for (int i = 0; i < 16; ++i) armWriteReg(UC_ARM_REG_S0 + i, frame[8 + i]);
    armWriteReg(UC_ARM_REG_FPSCR, frame[24]);
  }
  const uint32_t stackedXpsr = frame[7];
  const uint32_t newSp = sp + (fpFrame ? 0x68u : 0x20u) + ((stackedXpsr & (1u << 9)) ? 4u : 0u);
  if (usePsp)
    psp = newSp;
  else
    msp = newSp;
  const uint32_t newIpsr = toThread ? 0u : (stackedXpsr & 0x1FFu);
  // FPCA follows the frame type; on the Armv8-M core SFPA (returning to Secure state) comes from the
  // stacked xPSR.
  const bool v8m = m_device && m_device->core == McuCore::CortexM33;
  control = (control & 1u) | (fpFrame ? CONTROL_FPCA : 0u) |
            (v8m && (stackedXpsr & XPSR_SFPA) ? CONTROL_SFPA : 0u) | (toThread && usePsp ? 2u : 0u);
  // The flags and the IT state come back from the frame.
  armSetCoreMode(newIpsr, stackedXpsr & 0xFE0FFC00u, control, msp, psp);
  m_fpcaHidden = 0;
  setPc(frame[6]);
  m_atBoundary = true;
  m_cycles += 10;
}

void CMcu::armRaiseFault(uint32_t exc, uint32_t cfsrBits, uint32_t faultAddress, bool addressValid,
                         uint32_t returnAddress) {
  ExcState& x = *m_exc;
  x.cfsr |= cfsrBits;
  if (addressValid) {
    if (exc == EXC_MEMMANAGE) {
      x.mmfar = faultAddress;
      x.cfsr |= CFSR_MMARVALID;
    } else if (exc == EXC_BUSFAULT) {
      x.bfar = faultAddress;
      x.cfsr |= CFSR_BFARVALID;
    }
  }
  uint32_t target = exc;
  const int execPrio = armExecPriority();
  if (exc != EXC_HARDFAULT) {
    uint32_t enableBit = 0;
    if (exc == EXC_MEMMANAGE)
      enableBit = 1u << 16;
    else if (exc == EXC_BUSFAULT)
      enableBit = 1u << 17;
    else if (exc == EXC_USAGEFAULT)
      enableBit = 1u << 18;
    const bool enabled = !m_isV6m && (x.shcsr & enableBit);
    if (!enabled || armGroupPriority(armExcPriority(exc)) >= execPrio) {
      target = EXC_HARDFAULT;
      if (!m_isV6m) x.hfsr |= HFSR_FORCED;
    }
  }
  if (target == EXC_HARDFAULT && execPrio < 0) {
    m_attn.lockup = true;
    m_stopException = exc;
    stopEmu(McuStopReason::Lockup);
    return;
  }
  uint32_t vc = 0;
  if (target == EXC_HARDFAULT)
    vc = VC_HARDERR;
  else if (target == EXC_BUSFAULT)
    vc = VC_BUSERR;
  else if (target == EXC_MEMMANAGE)
    vc = VC_MMERR;
  else if (cfsrBits & CFSR_NOCP)
    vc = VC_NOCPERR;
  else if (cfsrBits & (CFSR_UNALIGNED | CFSR_DIVBYZERO))
    vc = VC_CHKERR;
  else
    vc = VC_STATERR;
  if (x.demcr & vc) {
    m_attn.vectorCatchHit = true;
    m_stopException = target;
  }
  armEnterException(target, returnAddress);
}

void CMcu::armHandleInvalid(uint32_t address) {
  // The emulator decodes code reached with EPSR.T clear (an even branch target) as invalid.
  const bool thumb = (armReadReg(UC_ARM_REG_XPSR) & XPSR_T) != 0;
  armRaiseFault(EXC_USAGEFAULT, thumb ? CFSR_UNDEFINSTR : CFSR_INVSTATE, 0, false, address);
}

void CMcu::armHandleMemFault(uint32_t returnAddress) {
  const int t = m_memFaultType;
  const bool fetch = t == UC_MEM_FETCH_UNMAPPED || t == UC_MEM_FETCH_PROT;
  // Cores without an execute-never system region fetch the exception return value itself.
  if (fetch && m_memFaultAddress >= 0xFF000000u && m_exc->ipsr != 0)
    armExceptionReturn(m_memFaultAddress | 1u, returnAddress);
  else if (fetch)
    armRaiseFault(EXC_BUSFAULT, CFSR_IBUSERR, 0, false, returnAddress);
  else
    armRaiseFault(EXC_BUSFAULT, CFSR_PRECISERR, m_memFaultAddress, true, returnAddress);
}

// A fetch from the exception return page: the return, or the fault a fetch from there raises in Thread
// mode (as for the failed fetch of armHandleMemFault).
void CMcu::cbExcReturnFetch(uc_struct*, uint64_t address, uint32_t, void* self) {
  CMcu* m = static_cast<CMcu*>(self);
  const uint32_t at = static_cast<uint32_t>(address);
  if (m->m_exc->ipsr != 0)
    m->armExceptionReturn(at | 1u, at);
  else
    m->armRaiseFault(EXC_BUSFAULT, CFSR_IBUSERR, 0, false, at);
}

// The emulator keeps its exclusive monitor across the exception entries and returns the host carries
// out: a CLREX on the host's code page clears it, with the core's PC and IT state kept. Outside the
// emulator the run loop runs it before the next instruction; inside, the hook that entered or left the
// exception sends the core through it (armPassMonitorClear), since a stop asked from a hook may let
// further instructions run first.
void CMcu::armScheduleMonitorClear() {
  if (!m_isV6m && m_exclusivesSeen) m_clearMonitor = true;
}

void CMcu::armPassMonitorClear() {
  if (!m_clearMonitor || !m_inEmu || m_attn.lockup || m_arch != McuArch::CortexM) return;
  m_clearMonitor = false;
  const uint32_t xpsr = armReadReg(UC_ARM_REG_XPSR);
  m_parkedIt = xpsr & XPSR_IT_MASK;  // the CLREX must not run as a member of an IT block
  m_parkedNoThumb = !(xpsr & XPSR_T);
  if (m_parkedIt) armWriteReg(UC_ARM_REG_XPSR, xpsr & ~XPSR_IT_MASK);
  m_parked = true;
  m_parkedPc = pc();
  const uint32_t v = MCU_SCRATCH_CODE | 1u;
  uc_reg_write(m_uc, UC_ARM_REG_PC, &v);
}

void CMcu::armClearExclusive() {
  m_clearMonitor = false;
  if (m_arch != McuArch::CortexM || m_isV6m || m_inEmu) return;
  // The detour is invisible to the time model: a pending branch refill stays due.
  const bool prevBlockValid = m_prevBlockValid;
  const bool pcWritten = m_pcWritten;
  const uint32_t savedPc = pc();
  const uint32_t xpsr = armReadReg(UC_ARM_REG_XPSR);
  if (xpsr & XPSR_IT_MASK) armWriteReg(UC_ARM_REG_XPSR, xpsr & ~XPSR_IT_MASK);
  m_inEmu = true;
  uc_emu_start(m_uc, MCU_SCRATCH_CODE | 1u, 0xFFFFFFFFull, 0, 0);
  m_inEmu = false;
  setPc(savedPc);
  if ((xpsr & XPSR_IT_MASK) || !(xpsr & XPSR_T)) armWriteReg(UC_ARM_REG_XPSR, xpsr);
  m_prevBlockValid = prevBlockValid;
  m_pcWritten = pcWritten;
}

// ---------------------------------------------------------------------------------------------------
// Floating-point context. The emulator makes a new context before the first floating-point instruction
// that finds CONTROL.FPCA clear (and SFPA on the Armv8-M core), from settings of its own that the host cannot
// reach: FPSCR from a default of 0 and automatic preservation always on. Where FPDSCR or FPCCR.ASPEN ask
// for something else, the first floating-point instruction of every block calls back: the context is
// made as the architecture says (or, with ASPEN = 0, the emulator is kept from making one by a FPCA of its
// own, m_fpcaHidden, that MRS and MSR of CONTROL and exception entries and returns take away), and the
// instruction runs again from a translation for the new state.

uint32_t CMcu::armControl() { return armReadReg(UC_ARM_REG_CONTROL) & ~m_fpcaHidden; }

bool CMcu::armFpRulesActive() const {
  return m_hasFpu && ((m_exc->fpdscr & FPDSCR_MASK) != 0 || !(m_exc->fpccr & FPCCR_ASPEN));
}

// True when the emulator was stopped before the instruction at `address`.
bool CMcu::armFpContext(uint32_t address) {
  const uint8_t* code = hostPtr(address, 4);
  if (!code || (!armFpRulesActive() && !m_fpcaHidden)) return false;
  const uint16_t hw = mcu_bytes::ld16(code);
  if (hw == 0xF3EF) {  // MRS Rd, CONTROL: reads the architecture's bits
    if (!m_fpcaHidden) return false;
    armWriteSys(UC_ARM_REG_CONTROL, armControl());
    m_fpcaHidden = 0;
    rollbackFrom(address);
    stopBeforeBlock(address, INT_FP_CONTEXT);
    return true;
  }
  if ((hw & 0xFFF0) == 0xF380) {  // MSR CONTROL, Rn: sets them, unless unprivileged (ignored)
    if (!armUnprivileged()) m_fpcaHidden = 0;
    return false;
  }
  if (!armFpRulesActive()) return false;
  const bool v8m = m_device && m_device->core == McuCore::CortexM33;
  const uint32_t raw = armReadReg(UC_ARM_REG_CONTROL);
  const uint32_t active = CONTROL_FPCA | (v8m ? CONTROL_SFPA : 0u);
  const uint32_t missing = active & ~raw;
  if (!missing) return false;
  if (m_exc->fpccr & FPCCR_ASPEN) {
    armWriteReg(UC_ARM_REG_FPSCR, m_exc->fpdscr);
    m_fpcaHidden &= ~active;
  } else {
    m_fpcaHidden |= missing;
  }
  armWriteSys(UC_ARM_REG_CONTROL, raw | active);
  rollbackFrom(address);
  stopBeforeBlock(address, INT_FP_CONTEXT);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// SysTick

uint32_t CMcu::armSystickValue() const {
  const ExcState& x = *m_exc;
  if (!(x.stCsr & 1)) return static_cast<uint32_t>(x.stStoppedValue);
  if (x.stNextZero == UINT64_MAX || m_cycles >= x.stNextZero) return 0;
  const uint64_t divider = (x.stCsr & 4) ? 1 : 8;
  const uint64_t remaining = (x.stNextZero - m_cycles + divider - 1) / divider;
  return static_cast<uint32_t>(std::min<uint64_t>(remaining, x.stRvr));
}

void CMcu::armSystickReschedule() {
  ExcState& x = *m_exc;
  const uint64_t divider = (x.stCsr & 4) ? 1 : 8;
  const uint64_t value = x.stStoppedValue;
  if (value == 0)
    x.stNextZero = x.stRvr ? m_cycles + (static_cast<uint64_t>(x.stRvr) + 1) * divider : UINT64_MAX;
  else
    x.stNextZero = m_cycles + value * divider;
  scheduleTimers();
}

// ---------------------------------------------------------------------------------------------------
// System region registers

void CMcu::itmWrite(uint32_t port, unsigned size, uint32_t value) {
  const ExcState& x = *m_exc;
  if (port >= 32 || !(x.itmTcr & 1u) || !(x.itmTer & (1u << port))) return;
  std::deque<uint8_t>& q = m_swo[port];
  for (unsigned i = 0; i < size && i < 4; ++i) {
    if (q.size() >= SWO_PORT_LIMIT) {
      ++m_swoDropped;
      continue;
    }
    q.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
}

// Unprivileged code reaches no register of the SCS but STIR, and that one for stores with
// CCR.USERSETMPEND only. The access is refused before it takes effect: the emulator leaves right after the
// callback, with the instruction's registers untouched, and the run loop raises a precise BusFault there.
bool CMcu::armScsRefused(uint32_t address, bool write) {
  if (!m_inEmu || address - 0xE000E000u >= 0x1000u || !armUnprivileged()) return false;
  if (write && (address & ~3u) == 0xE000EF00u && (m_exc->ccr & CCR_USERSETMPEND)) return false;
  if (m_internal == INT_SCS_FAULT) return true;  // a later access of the same instruction
  const uint32_t insn = faultingAccessInsn(address, write, curInsnAddress(pc()));
  rollbackAfter(insn);
  m_scsFaultAddress = address;
  stopBeforeBlock(insn, INT_SCS_FAULT);
  return true;
}

uint64_t CMcu::ppbRead(uint32_t offset, unsigned size) {
  const uint32_t address = 0xE0000000u + offset;
  const uint32_t word = ppbReadWord(address & ~3u);
  const uint32_t shift = 8 * (address & 3u);
  if (size >= 4) return word;
  return (word >> shift) & ((1u << (8 * size)) - 1);
}

uint32_t CMcu::ppbReadWord(uint32_t a) {
  ExcState& x = *m_exc;
  if (a < 0xE0000080u) return (x.itmTcr & 1u) ? 1u : 0u;  // stimulus port FIFO ready
  switch (a) {
    case 0xE0000E00u:
      return x.itmTer;
    case 0xE0000E40u:
      return x.itmTpr;
    case 0xE0000E80u:
      return x.itmTcr;
    case 0xE0001000u:
      return x.dwtCtrl;
    case 0xE0001004u:
      return x.cycEnabled ? static_cast<uint32_t>(x.cyccntWritten + (m_cycles - x.cycBase)) : x.cycFrozen;
    case 0xE0002000u: {
      const uint32_t n = m_device ? m_device->numHwBreakpoints : 0;
      return ((n & 0xF) << 4) | (((n >> 4) & 0x7) << 12) | 0x10000000u;
    }
    case 0xE000E004u:
      return (x.numExc - 16 + 31) / 32 - 1;
    case 0xE000E010u: {
      const uint32_t v = x.stCsr;
      x.stCsr &= ~(1u << 16);  // COUNTFLAG clears on read
      return v;
    }
    case 0xE000E014u:
      return x.stRvr;
    case 0xE000E018u:
      return armSystickValue();
    case 0xE000E01Cu:
      return 0x40000000u | ((m_device ? m_device->clockHz / 100 : 0) & 0xFFFFFFu);
    case 0xE000ED00u:
      if (m_device && m_device->core == McuCore::CortexM0Plus) return 0x410CC601u;
      if (m_device && m_device->core == McuCore::CortexM33) return 0x410FD214u;
      return 0x410FC241u;
    case 0xE000ED04u: {
      uint32_t v = x.ipsr & 0x1FFu;
      int prio = 0;
      const int pend = armHighestPending(&prio);
      v |= static_cast<uint32_t>(pend & 0x1FF) << 12;
      for (uint32_t e = EXC_IRQ0; e < x.numExc; ++e) {
        if (x.pending[e]) {
          v |= 1u << 22;
          break;
        }
      }
      if (x.pending[EXC_SYSTICK]) v |= 1u << 26;
      if (x.pending[EXC_PENDSV]) v |= 1u << 28;
      if (x.pending[EXC_NMI]) v |= 1u << 31;
      uint32_t activeCount = 0;
      for (uint32_t e = 1; e < x.numExc; ++e) activeCount += x.active[e];
      if (activeCount <= 1) v |= 1u << 11;  // RETTOBASE
      return v;
    }
    case 0xE000ED08u:
      return x.vtor;
    case 0xE000ED0Cu:
      return 0xFA050000u | (x.prigroup << 8);
    case 0xE000ED10u:
      return x.scr;
    case 0xE000ED14u:
      return x.ccr;
    case 0xE000ED24u: {
      uint32_t v = x.shcsr & (7u << 16);
      v |= x.active[EXC_MEMMANAGE] ? 1u << 0 : 0u;
      v |= x.active[EXC_BUSFAULT] ? 1u << 1 : 0u;
      v |= x.active[EXC_USAGEFAULT] ? 1u << 3 : 0u;
      v |= x.active[EXC_SVCALL] ? 1u << 7 : 0u;
      v |= x.active[EXC_DEBUGMON] ? 1u << 8 : 0u;
      v |= x.active[EXC_PENDSV] ? 1u << 10 : 0u;
      v |= x.active[EXC_SYSTICK] ? 1u << 11 : 0u;
      v |= x.pending[EXC_USAGEFAULT] ? 1u << 12 : 0u;
      v |= x.pending[EXC_MEMMANAGE] ? 1u << 13 : 0u;
      v |= x.pending[EXC_BUSFAULT] ? 1u << 14 : 0u;
      v |= x.pending[EXC_SVCALL] ? 1u << 15 : 0u;
      return v;
    }
    case 0xE000ED28u:
      return x.cfsr;
    case 0xE000ED2Cu:
      return x.hfsr;
    case 0xE000ED30u:
      return x.dfsr;
    case 0xE000ED34u:
      return x.mmfar;
    case 0xE000ED38u:
      return x.bfar;
    case 0xE000ED88u:
      return x.cpacr;
    case 0xE000EDF0u:
      return x.dhcsr | (1u << 16);  // S_REGRDY
    case 0xE000EDFCu:
      return x.demcr;
    case 0xE000EF34u:
      return x.fpccr;
    case 0xE000EF38u:
      return x.fpcar;
    case 0xE000EF3Cu:
      return x.fpdscr;
    case 0xE000EF40u:
      return m_hasFpu ? 0x10110021u : 0u;  // MVFR0: single precision
    case 0xE000EF44u:
      return m_hasFpu ? 0x11000011u : 0u;
    default:
      break;
  }
  if (a >= 0xE000ED18u && a < 0xE000ED24u) {  // SHPR1-3
    const uint32_t first = 4 + (a - 0xE000ED18u);
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i)
      v |= static_cast<uint32_t>(x.priority[first + i] & x.priorityMask) << (8 * i);
    return v;
  }
  if (a >= 0xE000E100u && a < 0xE000E400u) {  // ISER, ICER, ISPR, ICPR, IABR
    const uint32_t group = (a - 0xE000E100u) / 0x80u;
    const uint32_t index = ((a - 0xE000E100u) % 0x80u) / 4u;
    uint32_t v = 0;
    for (uint32_t bit = 0; bit < 32; ++bit) {
      const uint32_t e = EXC_IRQ0 + index * 32 + bit;
      if (e >= x.numExc) break;
      bool set = false;
      if (group <= 1)
        set = x.enabled[e];
      else if (group <= 3)
        set = x.pending[e];
      else if (group == 4)
        set = x.active[e];
      v |= set ? 1u << bit : 0u;
    }
    return v;
  }
  if (a >= 0xE000E400u && a < 0xE000E400u + (x.numExc - 16)) {  // IPR
    const uint32_t first = EXC_IRQ0 + (a - 0xE000E400u);
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4 && first + i < x.numExc; ++i)
      v |= static_cast<uint32_t>(x.priority[first + i] & x.priorityMask) << (8 * i);
    return v;
  }
  return 0;
}

void CMcu::ppbWrite(uint32_t offset, unsigned size, uint64_t value) {
  const uint32_t address = 0xE0000000u + offset;
  if (address < 0xE0000080u) {
    itmWrite((address - 0xE0000000u) / 4, size, static_cast<uint32_t>(value));
    return;
  }
  const uint32_t shift = 8 * (address & 3u);
  const uint32_t width = size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1);
  const uint32_t byteMask = (size >= 4 ? 0xFu : ((1u << size) - 1)) << (address & 3u);
  ppbWriteWord(address & ~3u, static_cast<uint32_t>((value & width) << shift), byteMask);
}

void CMcu::ppbWriteWord(uint32_t a, uint32_t v, uint32_t byteMask) {
  ExcState& x = *m_exc;
  uint32_t bits = 0;  // mask of the bits written
  for (uint32_t i = 0; i < 4; ++i) {
    if (byteMask & (1u << i)) bits |= 0xFFu << (8 * i);
  }
  auto merge = [bits, v](uint32_t old) { return (old & ~bits) | (v & bits); };

  if (a >= 0xE000ED18u && a < 0xE000ED24u) {  // SHPR1-3, byte accessible
    const uint32_t first = 4 + (a - 0xE000ED18u);
    for (uint32_t i = 0; i < 4; ++i) {
      if (byteMask & (1u << i)) x.priority[first + i] = static_cast<uint8_t>((v >> (8 * i)) & x.priorityMask);
    }
    armUpdatePending();
    return;
  }
  if (a >= 0xE000E400u && a < 0xE000E400u + (x.numExc - 16)) {  // IPR, byte accessible
    const uint32_t first = EXC_IRQ0 + (a - 0xE000E400u);
    for (uint32_t i = 0; i < 4 && first + i < x.numExc; ++i) {
      if (byteMask & (1u << i)) x.priority[first + i] = static_cast<uint8_t>((v >> (8 * i)) & x.priorityMask);
    }
    armUpdatePending();
    return;
  }
  if (a >= 0xE000E100u && a < 0xE000E300u) {  // ISER, ICER, ISPR, ICPR: write 1 to act
    const uint32_t group = (a - 0xE000E100u) / 0x80u;
    const uint32_t index = ((a - 0xE000E100u) % 0x80u) / 4u;
    const uint32_t set = v & bits;
    for (uint32_t bit = 0; bit < 32; ++bit) {
      const uint32_t e = EXC_IRQ0 + index * 32 + bit;
      if (e >= x.numExc) break;
      if (!(set & (1u << bit))) continue;
      if (group == 0)
        x.enabled[e] = 1;
      else if (group == 1)
        x.enabled[e] = 0;
      else if (group == 2)
        x.pending[e] = 1;
      else
        x.pending[e] = 0;
    }
    armUpdatePending();
    return;
  }
  switch (a) {
    case 0xE0000E00u:
      x.itmTer = merge(x.itmTer);
      return;
    case 0xE0000E40u:
      x.itmTpr = merge(x.itmTpr);
      return;
    case 0xE0000E80u:
      x.itmTcr = merge(x.itmTcr);
      return;
    case 0xE0001000u: {
      const bool was = x.cycEnabled;
      const uint32_t cyc = static_cast<uint32_t>(ppbReadWord(0xE0001004u));
      x.dwtCtrl = (x.dwtCtrl & 0xF0000000u) | (merge(x.dwtCtrl) & 0x0FFFFFFFu);
      x.cycEnabled = (x.dwtCtrl & 1u) != 0;
      if (was != x.cycEnabled) {
        x.cyccntWritten = cyc;
        x.cycFrozen = cyc;
        x.cycBase = m_cycles;
      }
      return;
    }
    case 0xE0001004u:
      x.cyccntWritten = merge(static_cast<uint32_t>(ppbReadWord(0xE0001004u)));
      x.cycFrozen = x.cyccntWritten;
      x.cycBase = m_cycles;
      return;
    case 0xE000E010u: {
      const uint32_t old = x.stCsr;
      const uint32_t value = merge(old) & 0x7u;
      if ((old & 1u) && !(value & 1u)) x.stStoppedValue = armSystickValue();
      x.stCsr = (old & (1u << 16)) | value;
      if (!(old & 1u) && (value & 1u)) armSystickReschedule();
      scheduleTimers();
      return;
    }
    case 0xE000E014u:
      x.stRvr = merge(x.stRvr) & 0xFFFFFFu;
      return;
    case 0xE000E018u:
      // Any write clears the counter and COUNTFLAG; it reloads on the next clock.
      x.stCsr &= ~(1u << 16);
      x.stStoppedValue = 0;
      if (x.stCsr & 1u) armSystickReschedule();
      return;
    case 0xE000ED04u:
      if (v & (1u << 31)) x.pending[EXC_NMI] = 1;
      if (v & (1u << 28)) x.pending[EXC_PENDSV] = 1;
      if (v & (1u << 27)) x.pending[EXC_PENDSV] = 0;
      if (v & (1u << 26)) x.pending[EXC_SYSTICK] = 1;
      if (v & (1u << 25)) x.pending[EXC_SYSTICK] = 0;
      armUpdatePending();
      return;
    case 0xE000ED08u:
      x.vtor = merge(x.vtor) & 0xFFFFFF80u;
      return;
    case 0xE000ED0Cu:
      if ((v >> 16) != 0x05FAu || byteMask != 0xFu) return;
      x.prigroup = (v >> 8) & 7u;
      if (v & (1u << 2)) {
        if (m_inEmu)
          m_attn.resetRequest = true;
        else
          reset(true);
      }
      return;
    case 0xE000ED10u:
      x.scr = merge(x.scr) & 0x16u;
      return;
    case 0xE000ED14u:
      if (m_isV6m) return;  // read-only
      if (m_device && m_device->core == McuCore::CortexM33)
        x.ccr = CCR_V8M_RES1 | (merge(x.ccr) & CCR_V8M_WRITABLE);
      else
        x.ccr = merge(x.ccr) & CCR_V7M_WRITABLE;
      // The trap bits decide which instructions the host checks.
      if ((x.ccr & 0x18u) != m_trapBits) m_attn.blocksStale = true;
      return;
    case 0xE000ED24u:
      x.shcsr = (x.shcsr & ~(7u << 16)) | (merge(x.shcsr) & (7u << 16));
      return;
    case 0xE000ED28u:
      x.cfsr &= ~(v & bits);  // write one to clear
      return;
    case 0xE000ED2Cu:
      x.hfsr &= ~(v & bits);
      return;
    case 0xE000ED30u:
      x.dfsr &= ~(v & bits);
      return;
    case 0xE000ED34u:
      x.mmfar = merge(x.mmfar);
      return;
    case 0xE000ED38u:
      x.bfar = merge(x.bfar);
      return;
    case 0xE000ED88u:
      x.cpacr = merge(x.cpacr);
      return;
    case 0xE000EDF0u:
      if ((v >> 16) == 0xA05Fu) x.dhcsr = v & 0xFFFFu;
      return;
    case 0xE000EDFCu:
      x.demcr = merge(x.demcr);
      return;
    case 0xE000EF00u:  // STIR
      if (EXC_IRQ0 + (v & 0x1FFu) < x.numExc) {
        x.pending[EXC_IRQ0 + (v & 0x1FFu)] = 1;
        armUpdatePending();
      }
      return;
    case 0xE000EF34u:
    case 0xE000EF3Cu:
      if (!m_hasFpu) return;
      if (a == 0xE000EF34u)
        x.fpccr = merge(x.fpccr);
      else
        x.fpdscr = merge(x.fpdscr) & FPDSCR_MASK;
      // Which instructions the host checks for the floating-point context depends on both.
      if (armFpRulesActive() != m_fpRules) m_attn.blocksStale = true;
      return;
    case 0xE000EF38u:
      x.fpcar = merge(x.fpcar);
      return;
    default:
      return;
  }
}
