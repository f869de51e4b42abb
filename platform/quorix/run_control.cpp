// Run control, registers, vector catch and the emulation thread that runs the core in slices.
#include "platform/quorix/probe_state.h"

#include <pthread.h>
#include <strings.h>
#include <cstring>

const char* const g_qxArmRegNames[QUORIX_ARM_REG_COUNT] = {
    "R0",  "R1",  "R2",  "R3",  "R4",   "R5",  "R6",  "R7",      "R8",      "R9",        "R10",     "R11",
    "R12", "SP",  "LR",  "PC",  "XPSR", "MSP", "PSP", "PRIMASK", "BASEPRI", "FAULTMASK", "CONTROL", "FPSCR",
    "S0",  "S1",  "S2",  "S3",  "S4",   "S5",  "S6",  "S7",      "S8",      "S9",        "S10",     "S11",
    "S12", "S13", "S14", "S15", "S16",  "S17", "S18", "S19",     "S20",     "S21",       "S22",     "S23",
    "S24", "S25", "S26", "S27", "S28",  "S29", "S30", "S31"};

const char* const g_qxRvRegNames[QUORIX_RV_REG_COUNT] = {
    "x0",      "x1",   "x2",  "x3",    "x4",       "x5",   "x6",     "x7",    "x8",  "x9",  "x10",
    "x11",     "x12",  "x13", "x14",   "x15",      "x16",  "x17",    "x18",   "x19", "x20", "x21",
    "x22",     "x23",  "x24", "x25",   "x26",      "x27",  "x28",    "x29",   "x30", "x31", "pc",
    "mstatus", "misa", "mie", "mtvec", "mscratch", "mepc", "mcause", "mtval", "mip"};

namespace {

const char* const g_rvAbiNames[32] = {"zero", "ra", "sp", "gp", "tp",  "t0",  "t1", "t2", "s0", "s1", "a0",
                                      "a1",   "a2", "a3", "a4", "a5",  "a6",  "a7", "s2", "s3", "s4", "s5",
                                      "s6",   "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};

constexpr uint32_t DEMCR = 0xE000EDFC;

uint32_t PcIndex() { return Qx_IsRiscV() ? QUORIX_RV_REG_PC : QUORIX_ARM_REG_PC; }

uint32_t ReadPc() {
  uint32_t pc = 0;
  Qx().target->ReadReg(PcIndex(), &pc);
  return pc;
}

void RecordStop(QxStop reason) {
  QxState& s = Qx();
  const QxStopInfo info = s.target->LastStop();
  QUORIXARM_MOE_INFO moe{};
  moe.Addr = info.pc;
  switch (reason) {
    case QxStop::Breakpoint:
      moe.HaltReason = QUORIX_HALT_REASON_CODE_BREAKPOINT;
      moe.Index = Qx_CountBreakpointHit(info.breakpointHandle);
      break;
    case QxStop::Watchpoint:
      moe.HaltReason = QUORIX_HALT_REASON_DATA_BREAKPOINT;
      moe.Addr = info.dataAddress;
      for (const QxDataEvent& e : s.dataEvents) {
        if (e.targetHandle == info.watchpointHandle) moe.Index = e.handle;
      }
      break;
    case QxStop::BkptInstruction:
      moe.HaltReason = QUORIX_HALT_REASON_BKPT_INSTRUCTION;
      break;
    case QxStop::Semihosting:
      moe.HaltReason = QUORIX_HALT_REASON_SEMIHOSTING;
      moe.SemihostOp = info.semihostOp;
      moe.SemihostArg = info.semihostArg;
      break;
    case QxStop::VectorCatch:
      moe.HaltReason = QUORIX_HALT_REASON_VECTOR_CATCH;
      moe.Index = info.exception;
      break;
    case QxStop::Lockup:
    case QxStop::Error:
      moe.HaltReason = QUORIX_HALT_REASON_LOCKUP;
      moe.Index = info.exception;
      break;
    case QxStop::Step:
      moe.HaltReason = QUORIX_HALT_REASON_STEP;
      break;
    default:
      moe.HaltReason = QUORIX_HALT_REASON_HALT_REQUEST;
      break;
  }
  s.moe = moe;
}

// The board passes over a breakpoint at the PC where a run starts; a slice that starts on one of ours
// (the previous slice ended just before it) stops there instead.
bool StopAtBreakpointUnderPc() {
  QxState& s = Qx();
  if (s.bps.empty()) return false;
  const uint32_t pc = ReadPc();
  for (const QxBreakpoint& bp : s.bps) {
    if (bp.address == pc) {
      s.running = false;
      s.idle = false;
      s.moe = QUORIXARM_MOE_INFO{};
      s.moe.HaltReason = QUORIX_HALT_REASON_CODE_BREAKPOINT;
      s.moe.Addr = pc;
      s.moe.Index = Qx_CountBreakpointHit(bp.targetHandle);
      return true;
    }
  }
  return false;
}

// One slice of emulation; called by the emulation thread with the lock held, which the board's run itself
// goes without.
void RunSlice(std::unique_lock<std::recursive_mutex>& lock) {
  QxState& s = Qx();
  CQuorixTarget* t = s.target;
  // A run that oversteps the breakpoint under the PC passes it in its first slice (the board passes a
  // breakpoint at the PC a run starts from).
  const bool overstep = s.overstepBp;
  s.overstepBp = false;
  if (!overstep && StopAtBreakpointUnderPc()) return;
  uint64_t budget = s.sliceInstructions;
  if (s.emuLimitSet) budget = std::min(budget, s.emuLimit);
  // Samples are due at emulated times: end the slice there (one cycle per instruction at least).
  const uint64_t now = t->Cycles();
  const uint64_t executedBefore = t->Instructions();
  if (s.hssActive && s.hssNextCycle > now)
    budget = std::min<uint64_t>(budget, std::max<uint64_t>(s.hssNextCycle - now, 64));
  if (s.powerActive && s.powerNextCycle > now)
    budget = std::min<uint64_t>(budget, std::max<uint64_t>(s.powerNextCycle - now, 64));
  // A slice is a time slice: only an instruction limit of the run needs the exact count.
  const bool exact = s.emuLimitSet && s.emuLimit <= budget;
  s.emulating = true;
  lock.unlock();
  const QxStop reason = exact ? t->Run(budget) : t->RunSlice(budget);
  lock.lock();
  s.emulating = false;
  t->ClearHaltRequest();
  s.sliceDone.notify_all();
  if (s.emuLimitSet) s.emuLimit -= std::min<uint64_t>(s.emuLimit, t->Instructions() - executedBefore);
  Qx_SampleStreams();
  Qx_PullTargetStreams();
  if (reason == QxStop::None) {
    s.idle = false;
    return;
  }
  if (reason == QxStop::Sleeping) {
    s.idle = true;
    return;
  }
  s.running = false;
  s.idle = false;
  RecordStop(reason);
}

void EmuThreadMain() {
  // Named, so that a profile or a measurement tells the board's own cost from the debugger's.
  pthread_setname_np(pthread_self(), "qx-emu");
  QxState& s = Qx();
  std::unique_lock<std::recursive_mutex> lock(s.mutex);
  while (!s.emuStop) {
    if (!(s.running && Qx_TargetReady())) {
      s.wake.wait(lock);
      continue;
    }
    if (s.idle) {
      // Nothing can wake the core by itself; look again when the debugger changed something.
      s.wake.wait_for(lock, std::chrono::milliseconds(10));
      s.idle = false;
      if (!(s.running && Qx_TargetReady())) continue;
    }
    RunSlice(lock);
    bool stopped = !s.running;
    const bool limitReached = s.running && s.emuLimitSet && s.emuLimit == 0;
    if (limitReached) {
      s.running = false;
      s.moe = QUORIXARM_MOE_INFO{};
      s.moe.HaltReason = QUORIX_HALT_REASON_EMU_LIMIT;
      s.moe.Addr = ReadPc();
      stopped = true;
    }
    uint64_t sleepUs = 0;
    if (s.running && s.pacing) {
      // Emulated time never runs ahead of the wall clock (firmware that sleeps a lot would race).
      const double emulatedUs =
          double(s.target->Cycles() - s.runCycleStart) * 1e6 / double(s.target->ClockHz());
      const double wallUs = double(std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::steady_clock::now() - s.runWallStart)
                                       .count());
      if (emulatedUs > wallUs + 1000.0)
        sleepUs = static_cast<uint64_t>(std::min(emulatedUs - wallUs, 20000.0));
    }
    lock.unlock();
    // Whoever waits for the run's end learns of it now instead of at its next poll.
    if (stopped) Qx_NotifyStop();
    if (sleepUs) std::this_thread::sleep_for(std::chrono::microseconds(sleepUs));
    // Give callers waiting for the lock their turn before the next slice.
    for (int i = 0; i < 10000 && s.waiting.load() > 0; ++i) std::this_thread::yield();
    lock.lock();
  }
}

bool HaltedAndReady() { return Qx_TargetReady() && !Qx().running; }

}  // namespace

void Qx_StartEmuThread() {
  QxState& s = Qx();
  if (s.emuThread.joinable()) return;
  s.emuStop = false;
  s.emuThread = std::thread(EmuThreadMain);
}

void Qx_StopEmuThread() {
  QxState& s = Qx();
  std::thread thread;
  {
    QxLock lock;
    if (!s.emuThread.joinable() || s.emuThread.get_id() == std::this_thread::get_id()) return;
    s.emuStop = true;
    s.wake.notify_all();
    thread = std::move(s.emuThread);
  }
  thread.join();
}

void Qx_ResetRunState() {
  QxState& s = Qx();
  s.running = false;
  s.overstepBp = false;
  s.idle = false;
  s.emuLimit = 0;
  s.emuLimitSet = false;
}

char QUORIXARM_Halt(void) {
  // The request reaches a slice that runs now; the rest waits for its end, which the request brings soon.
  QxLock lock(QxLock::StateOnly);
  QxState& s = Qx();
  if (!Qx_TargetReady()) return 1;
  if (s.emulating && s.running) s.target->RequestHalt();
  lock.WaitForBoard();
  if (!Qx_TargetReady()) return 1;
  if (s.running) {
    s.running = false;
    s.idle = false;
    s.moe = QUORIXARM_MOE_INFO{};
    s.moe.HaltReason = QUORIX_HALT_REASON_HALT_REQUEST;
    s.moe.Addr = ReadPc();
    Qx_NotifyStop();
  }
  return 0;
}

void QUORIXARM_GoEx(uint32_t MaxEmulInsts, uint32_t Flags) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady() || s.running) return;
  // No single step over the breakpoint: a step moves the board's core to its stepping emulator and back,
  // a run passes it at no cost.
  s.overstepBp = (Flags & QUORIXARM_GO_FLAG_OVERSTEP_BP) != 0;
  s.running = true;
  s.idle = false;
  s.emuLimitSet = MaxEmulInsts != 0xFFFFFFFFu && MaxEmulInsts != 0;
  s.emuLimit = s.emuLimitSet ? MaxEmulInsts : 0;
  s.runWallStart = std::chrono::steady_clock::now();
  s.runCycleStart = s.target->Cycles();
  s.wake.notify_all();
}

char QUORIXARM_Step(void) {
  QxLock lock;
  QxState& s = Qx();
  if (!HaltedAndReady()) return 1;
  if (s.failStep > 0) {
    --s.failStep;
    Qx_LogError("Could not step the CPU core: target did not respond.");
    return 1;
  }
  const QxStop r = s.target->Step();
  Qx_PullTargetStreams();
  RecordStop(r == QxStop::None ? QxStop::Step : r);
  return r == QxStop::Error ? 1 : 0;
}

int QUORIXARM_Reset(void) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady()) return -1;
  s.target->Reset();
  Qx_ResetRunState();
  Qx_PullTargetStreams();
  s.moe = QUORIXARM_MOE_INFO{};
  s.moe.HaltReason = QUORIX_HALT_REASON_RESET;
  s.moe.Addr = ReadPc();
  Qx_LogInfo("Reset: Halt core after reset via the reset vector.");
  return 0;
}

int QUORIXARM_GetMOEs(QUORIXARM_MOE_INFO* pInfo, int MaxNumMOEs) {
  QxLock lock;
  QxState& s = Qx();
  if (!Qx_TargetReady()) return -1;
  if (s.running) return 0;
  if (pInfo && MaxNumMOEs > 0) pInfo[0] = s.moe;
  return 1;
}

int QUORIXARM_IsHalted(void) {
  QxLock lock;
  QxState& s = Qx();
  if (s.lost) {
    Qx_LogError("Communication timed out: Requested 4 bytes, received 0 bytes !");
    return -1;
  }
  if (!Qx_TargetReady()) return -1;
  return s.running ? 0 : 1;
}

// ---- registers ----

int QUORIXARM_GetRegisterIndex(const char* sName) {
  QxLock lock;
  if (!sName) return -1;
  if (Qx_IsRiscV()) {
    for (uint32_t i = 0; i < QUORIX_RV_REG_COUNT; ++i) {
      if (strcasecmp(sName, g_qxRvRegNames[i]) == 0) return static_cast<int>(i);
    }
    for (uint32_t i = 0; i < 32; ++i) {
      if (strcasecmp(sName, g_rvAbiNames[i]) == 0) return static_cast<int>(i);
    }
    return strcasecmp(sName, "fp") == 0 ? 8 : -1;
  }
  for (uint32_t i = 0; i < QUORIX_ARM_REG_COUNT; ++i) {
    if (strcasecmp(sName, g_qxArmRegNames[i]) == 0) return static_cast<int>(i);
  }
  if (strcasecmp(sName, "R13") == 0) return QUORIX_ARM_REG_SP;
  if (strcasecmp(sName, "R14") == 0) return QUORIX_ARM_REG_LR;
  if (strcasecmp(sName, "R15") == 0) return QUORIX_ARM_REG_PC;
  return -1;
}

int QUORIXARM_ReadRegs(const uint32_t* paRegIndex, uint64_t* paData, uint8_t* paStatus, uint32_t NumRegs) {
  QxLock lock;
  if (!paRegIndex || !paData || NumRegs == 0) return -1;
  if (paStatus) memset(paStatus, 1, NumRegs);
  if (!HaltedAndReady()) return -1;
  int failed = 0;
  for (uint32_t i = 0; i < NumRegs; ++i) {
    uint32_t v = 0;
    const int r = Qx().target->ReadReg(paRegIndex[i], &v);
    paData[i] = r == 0 ? v : 0;
    if (paStatus) paStatus[i] = r == 0 ? 0 : 1;
    failed += r != 0;
  }
  return failed == static_cast<int>(NumRegs) ? -1 : 0;
}

int QUORIXARM_WriteRegs(const uint32_t* paRegIndex, const uint64_t* paData, uint8_t* paStatus,
                        uint32_t NumRegs) {
  QxLock lock;
  if (!paRegIndex || !paData || NumRegs == 0) return -1;
  if (paStatus) memset(paStatus, 1, NumRegs);
  if (!HaltedAndReady()) return -1;
  int failed = 0;
  for (uint32_t i = 0; i < NumRegs; ++i) {
    const int r = paData[i] > 0xFFFFFFFFull
                      ? -1
                      : Qx().target->WriteReg(paRegIndex[i], static_cast<uint32_t>(paData[i]));
    if (paStatus) paStatus[i] = r == 0 ? 0 : 1;
    failed += r != 0;
  }
  return failed ? -1 : 0;
}

int QUORIXARM_WriteVectorCatch(uint32_t Mask) {
  QxLock lock;
  if (!Qx_TargetReady() || Qx_IsRiscV() || (Mask & ~QUORIX_VC_ALL)) return -1;
  uint32_t demcr = 0;
  if (Qx().target->ReadMem(DEMCR, &demcr, 4) != 4) return -1;
  demcr = (demcr & ~QUORIX_VC_ALL) | Mask;
  return Qx().target->WriteMem(DEMCR, &demcr, 4) == 4 ? 0 : -1;
}
