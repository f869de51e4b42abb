#include "platform/mcu/mcu.h"

#include "platform/mcu/mcu_exc_state.h"
#include "platform/mcu/program_image.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

const char* const g_armRegNames[MCU_ARM_REG_COUNT] = {
    "R0",  "R1",  "R2",  "R3",  "R4",   "R5",  "R6",  "R7",      "R8",      "R9",        "R10",     "R11",
    "R12", "SP",  "LR",  "PC",  "XPSR", "MSP", "PSP", "PRIMASK", "BASEPRI", "FAULTMASK", "CONTROL", "FPSCR",
    "S0",  "S1",  "S2",  "S3",  "S4",   "S5",  "S6",  "S7",      "S8",      "S9",        "S10",     "S11",
    "S12", "S13", "S14", "S15", "S16",  "S17", "S18", "S19",     "S20",     "S21",       "S22",     "S23",
    "S24", "S25", "S26", "S27", "S28",  "S29", "S30", "S31",
};

const char* const g_rvRegNames[MCU_RV_REG_COUNT] = {
    "zero",    "ra",   "sp",  "gp",    "tp",       "t0",   "t1",     "t2",    "s0",  "s1", "a0",
    "a1",      "a2",   "a3",  "a4",    "a5",       "a6",   "a7",     "s2",    "s3",  "s4", "s5",
    "s6",      "s7",   "s8",  "s9",    "s10",      "s11",  "t3",     "t4",    "t5",  "t6", "pc",
    "mstatus", "misa", "mie", "mtvec", "mscratch", "mepc", "mcause", "mtval", "mip",
};

int armUcReg(uint32_t index) {
  if (index <= 12) return UC_ARM_REG_R0 + static_cast<int>(index);
  if (index >= MCU_ARM_S0 && index < MCU_ARM_S0 + 32)
    return UC_ARM_REG_S0 + static_cast<int>(index - MCU_ARM_S0);
  switch (index) {
    case MCU_ARM_SP:
      return UC_ARM_REG_SP;
    case MCU_ARM_LR:
      return UC_ARM_REG_LR;
    case MCU_ARM_PC:
      return UC_ARM_REG_PC;
    case MCU_ARM_XPSR:
      return UC_ARM_REG_XPSR;
    case MCU_ARM_MSP:
      return UC_ARM_REG_MSP;
    case MCU_ARM_PSP:
      return UC_ARM_REG_PSP;
    case MCU_ARM_PRIMASK:
      return UC_ARM_REG_PRIMASK;
    case MCU_ARM_BASEPRI:
      return UC_ARM_REG_BASEPRI;
    case MCU_ARM_FAULTMASK:
      return UC_ARM_REG_FAULTMASK;
    case MCU_ARM_CONTROL:
      return UC_ARM_REG_CONTROL;
    case MCU_ARM_FPSCR:
      return UC_ARM_REG_FPSCR;
    default:
      return -1;
  }
}

int rvUcReg(uint32_t index) {
  if (index <= 31) return UC_RISCV_REG_X0 + static_cast<int>(index);
  switch (index) {
    case MCU_RV_PC:
      return UC_RISCV_REG_PC;
    case MCU_RV_MSTATUS:
      return UC_RISCV_REG_MSTATUS;
    case MCU_RV_MISA:
      return UC_RISCV_REG_MISA;
    case MCU_RV_MIE:
      return UC_RISCV_REG_MIE;
    case MCU_RV_MTVEC:
      return UC_RISCV_REG_MTVEC;
    case MCU_RV_MSCRATCH:
      return UC_RISCV_REG_MSCRATCH;
    case MCU_RV_MEPC:
      return UC_RISCV_REG_MEPC;
    case MCU_RV_MCAUSE:
      return UC_RISCV_REG_MCAUSE;
    case MCU_RV_MTVAL:
      return UC_RISCV_REG_MTVAL;
    case MCU_RV_MIP:
      return UC_RISCV_REG_MIP;
    default:
      return -1;
  }
}

inline uint16_t ld16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

constexpr uint64_t TRACE_DEFAULT_ENTRIES = 1u << 20;

}  // namespace

const char* Mcu_StopReasonName(McuStopReason reason) {
  switch (reason) {
    case McuStopReason::None:
      return "none";
    case McuStopReason::HaltRequest:
      return "halt request";
    case McuStopReason::Breakpoint:
      return "breakpoint";
    case McuStopReason::Watchpoint:
      return "watchpoint";
    case McuStopReason::Step:
      return "step";
    case McuStopReason::BkptInstruction:
      return "breakpoint instruction";
    case McuStopReason::Semihosting:
      return "semihosting";
    case McuStopReason::VectorCatch:
      return "vector catch";
    case McuStopReason::Lockup:
      return "lockup";
    case McuStopReason::Sleeping:
      return "sleeping";
    case McuStopReason::Error:
      return "error";
  }
  return "unknown";
}

CMcu::CMcu() : m_exc(std::make_unique<ExcState>()) {}

CMcu::~CMcu() { closeEngine(); }

int CMcu::fail(const std::string& text) {
  m_error = text;
  closeEngine();
  return -1;
}

void CMcu::closeEngine() {
  if (m_uc) {
    uc_close(m_uc);
    m_uc = nullptr;
  }
  m_watchHookActive = false;
}

int CMcu::openByName(const char* deviceName) {
  const McuDeviceInfo* info = McuDevice_GetInfo(McuDevice_FindByName(deviceName));
  if (!info) {
    m_error = "unknown device";
    return -1;
  }
  return open(*info);
}

int CMcu::open(const McuDeviceInfo& device) {
  closeEngine();
  m_error.clear();
  m_codeArea = nullptr;
  m_device = &device;
  m_arch = McuDevice_ArchOf(device.core);
  m_areas.clear();
  m_bps.clear();
  m_wps.clear();
  m_traceControls.clear();
  m_cycles = m_instructions = m_sleepCycles = 0;
  *m_exc = ExcState();

  uc_err err;
  if (m_arch == McuArch::CortexM) {
    // The CPU model must be chosen before anything else touches the engine; MCLASS mode would
    // always give a Cortex-M33.
    err = uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &m_uc);
    if (err != UC_ERR_OK) return fail(std::string("cannot open the Arm emulator: ") + uc_strerror(err));
    int model = UC_CPU_ARM_CORTEX_M4;
    if (device.core == McuCore::CortexM0Plus)
      model = UC_CPU_ARM_CORTEX_M0;
    else if (device.core == McuCore::CortexM33)
      model = UC_CPU_ARM_CORTEX_M33;
    err = uc_ctl_set_cpu_model(m_uc, model);
    if (err != UC_ERR_OK) return fail(std::string("cannot select the CPU model: ") + uc_strerror(err));
    m_hasFpu = device.core != McuCore::CortexM0Plus;
    m_isV6m = device.core == McuCore::CortexM0Plus;
  } else {
    err = uc_open(UC_ARCH_RISCV, UC_MODE_RISCV32, &m_uc);
    if (err != UC_ERR_OK) return fail(std::string("cannot open the RISC-V emulator: ") + uc_strerror(err));
    m_hasFpu = false;
    m_isV6m = false;
  }

  for (uint32_t i = 0; i < device.numAreas && i < MCU_MAX_MEM_AREAS; ++i) {
    const McuMemArea& a = device.areas[i];
    auto area = std::make_unique<Area>();
    area->info = a;
    area->bytes.assign(a.size, a.kind == McuMemKind::Flash ? 0xFF : 0x00);
    area->decode.assign(a.size / 2, 0);
    const uint32_t prot = a.kind == McuMemKind::Flash ? (UC_PROT_READ | UC_PROT_EXEC) : UC_PROT_ALL;
    err = uc_mem_map_ptr(m_uc, a.start, a.size, prot, area->bytes.data());
    if (err != UC_ERR_OK)
      return fail(std::string("cannot map memory area ") + a.name + ": " + uc_strerror(err));
    m_areas.push_back(std::move(area));
  }

  if (m_arch == McuArch::CortexM) {
    // ITM, DWT, FPB, SCS (NVIC, SCB, SysTick) and the debug registers.
    err = uc_mmio_map(m_uc, 0xE0000000, 0x100000, reinterpret_cast<uc_cb_mmio_read_t>(&CMcu::cbPpbRead), this,
                      reinterpret_cast<uc_cb_mmio_write_t>(&CMcu::cbPpbWrite), this);
    if (err != UC_ERR_OK) return fail(std::string("cannot map the system region: ") + uc_strerror(err));
    m_exc->numExc = 16 + std::min<uint32_t>(device.numIrqs, MCU_EXC_MAX - 16);
    const uint32_t bits = std::clamp<uint32_t>(device.priorityBits, 2, 8);
    m_exc->priorityMask = (0xFFu << (8 - bits)) & 0xFF;
  } else {
    err = uc_mmio_map(m_uc, MCU_CLINT_BASE, 0x10000, reinterpret_cast<uc_cb_mmio_read_t>(&CMcu::cbClintRead),
                      this, reinterpret_cast<uc_cb_mmio_write_t>(&CMcu::cbClintWrite), this);
    if (err != UC_ERR_OK) return fail(std::string("cannot map the timer block: ") + uc_strerror(err));
  }

  err = uc_hook_add(m_uc, &m_hookCode, UC_HOOK_CODE, reinterpret_cast<void*>(&CMcu::cbCode), this, 1, 0);
  if (err == UC_ERR_OK)
    err = uc_hook_add(m_uc, &m_hookIntr, UC_HOOK_INTR, reinterpret_cast<void*>(&CMcu::cbIntr), this, 1, 0);
  if (err == UC_ERR_OK)
    err = uc_hook_add(m_uc, &m_hookInvalidMem, UC_HOOK_MEM_INVALID,
                      reinterpret_cast<void*>(&CMcu::cbMemInvalid), this, 1, 0);
  if (err == UC_ERR_OK)
    err = uc_hook_add(m_uc, &m_hookInsnInvalid, UC_HOOK_INSN_INVALID,
                      reinterpret_cast<void*>(&CMcu::cbInsnInvalid), this, 1, 0);
  if (err != UC_ERR_OK) return fail(std::string("cannot install emulator hooks: ") + uc_strerror(err));

  if (m_traceRing.empty()) m_traceRing.resize(TRACE_DEFAULT_ENTRIES);
  clearTrace();
  if (m_countersEnabled) setCountersEnabled(true);  // the new areas need their counter tables
  reset(true);
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// Run control

McuStopReason CMcu::run(uint64_t maxInstructions) { return runLoop(maxInstructions, false); }

McuStopReason CMcu::step() { return runLoop(UINT64_MAX, true); }

McuStopReason CMcu::runLoop(uint64_t maxInstructions, bool stepping) {
  m_stop = McuStopInfo();
  if (!m_uc) {
    m_stop.reason = McuStopReason::Error;
    return m_stop.reason;
  }
  m_pendingStop = McuStopReason::None;
  m_stepping = stepping;
  m_stepExecuted = 0;
  m_budgetEnd = UINT64_MAX - m_instructions < maxInstructions ? UINT64_MAX : m_instructions + maxInstructions;
  m_skipBpValid = true;
  m_skipBpAddress = pc();

  auto finish = [this](McuStopReason reason) {
    m_stepping = false;
    m_stop.reason = reason;
    m_stop.pc = pc();
    if (reason == McuStopReason::VectorCatch || reason == McuStopReason::Lockup)
      m_stop.exception = m_stopException;
    return reason;
  };

  uint64_t lastInstructions = UINT64_MAX;
  uint64_t lastCycles = UINT64_MAX;
  for (;;) {
    if (m_haltRequest.exchange(false, std::memory_order_acq_rel)) return finish(McuStopReason::HaltRequest);
    if (m_lockup) return finish(McuStopReason::Lockup);
    if (stepping && m_stepExecuted >= 1) return finish(McuStopReason::Step);
    if (m_sleeping) {
      if (wakeupPending()) {
        m_sleeping = false;
      } else {
        // Sleep through to the next timer event that can wake the core.
        const uint64_t event = nextTimerEvent();
        if (event == UINT64_MAX || !timerCanWake()) return finish(McuStopReason::Sleeping);
        if (event > m_cycles) {
          m_sleepCycles += event - m_cycles;
          m_cycles = event;
        }
        processTimers();
        if (!wakeupPending() && nextTimerEvent() <= m_cycles)
          return finish(McuStopReason::Sleeping);  // the event did not wake it: nothing will
        continue;
      }
    }
    if (m_instructions >= m_budgetEnd) return finish(McuStopReason::None);

    // Guard against an engine that returns without running anything (would loop forever).
    if (m_instructions == lastInstructions && m_cycles == lastCycles && m_internal == INT_NONE &&
        !m_memFaultValid) {
      m_error = "the emulator made no progress";
      return finish(McuStopReason::Error);
    }
    lastInstructions = m_instructions;
    lastCycles = m_cycles;

    uint32_t begin = pc();
    if (m_arch == McuArch::CortexM) begin |= 1;
    m_internal = INT_NONE;
    m_memFaultValid = false;
    m_pendingStop = McuStopReason::None;
    m_inEmu = true;
    m_emuStopped = false;
    const uc_err err = uc_emu_start(m_uc, begin, 0xFFFFFFFFull, 0, 0);
    m_inEmu = false;
    const bool stopped = m_emuStopped;

    if (m_internal != INT_NONE) {
      const int what = m_internal;
      m_internal = INT_NONE;
      lastInstructions = UINT64_MAX;  // handled: progress by definition
      switch (what) {
        case INT_SLEEP:
          setPc(m_lastHookAddress + m_lastHookSize);
          m_sleeping = !wakeupPending();
          break;
        case INT_RESET:
          reset(true);
          break;
        case INT_INVALID:
          if (m_arch == McuArch::CortexM)
            armHandleInvalid(m_lastHookAddress);
          else
            rvHandleInvalid(m_lastHookAddress);
          break;
        default:
          break;
      }
      if (m_emuStopped && m_pendingStop != McuStopReason::None) return finish(m_pendingStop);
      continue;
    }
    if (err != UC_ERR_OK) {
      lastInstructions = UINT64_MAX;
      if (!m_memFaultValid) {
        // An error without a recorded access: treat as an instruction the model cannot run.
        if (err == UC_ERR_INSN_INVALID || err == UC_ERR_EXCEPTION) {
          if (m_arch == McuArch::CortexM)
            armHandleInvalid(m_lastHookAddress);
          else
            rvHandleInvalid(m_lastHookAddress);
          continue;
        }
        m_error = std::string("emulator error: ") + uc_strerror(err);
        return finish(McuStopReason::Error);
      }
      if (m_arch == McuArch::CortexM)
        armHandleMemFault(pc());
      else
        rvHandleMemFault(pc());
      continue;
    }
    if (stopped) {
      if (m_pendingStop == McuStopReason::None && m_instructions < m_budgetEnd && !m_haltRequest.load())
        continue;  // a stop that only served to change state (budget reached is handled above)
      return finish(m_pendingStop);
    }
  }
}

void CMcu::stopEmu(McuStopReason reason) {
  m_pendingStop = reason;
  m_emuStopped = true;
  uc_emu_stop(m_uc);
}

void CMcu::requestInternalStop(int what) {
  m_internal = what;
  m_emuStopped = true;
  uc_emu_stop(m_uc);
}

int CMcu::completeSemihosting(uint32_t result) {
  if (!m_uc || m_stop.reason != McuStopReason::Semihosting) return -1;
  if (m_arch == McuArch::CortexM) {
    writeReg(MCU_ARM_R0, result);
    setPc(m_stop.pc + 2);
  } else {
    writeReg(MCU_RV_A0, result);
    setPc(m_stop.pc + 4);
  }
  m_stop.reason = McuStopReason::None;
  return 0;
}

void CMcu::reset(bool system) {
  if (!m_uc) return;
  m_sleeping = false;
  m_lockup = false;
  m_resetRequest = false;
  m_watchHit = false;
  m_vectorCatchHit = false;
  m_prevValid = false;
  m_pcWritten = true;
  m_itRemaining = 0;
  if (m_arch == McuArch::CortexM)
    armReset(system);
  else
    rvReset();
  scheduleTimers();
}

bool CMcu::timerCanWake() {
  if (m_arch == McuArch::CortexM) return (m_exc->stCsr & 3u) == 3u;  // enabled with TICKINT
  return (rvReadCsr(UC_RISCV_REG_MIE) & (1u << 7)) != 0;
}

bool CMcu::wakeupPending() {
  if (m_arch == McuArch::CortexM) {
    // WFI wakes on any pending exception that would preempt ignoring PRIMASK.
    int prio = 0;
    if (armHighestPending(&prio) == 0) return false;
    return true;
  }
  const uint32_t mie = rvReadCsr(UC_RISCV_REG_MIE);
  const bool mtip = m_cycles - m_mtimeBase >= m_mtimecmp;
  return (mtip && (mie & (1u << 7))) || (m_msip && (mie & (1u << 3)));
}

// ---------------------------------------------------------------------------------------------------
// The per-instruction hook: stops, exceptions, accounting.

void CMcu::finishPrevious(uint32_t address) {
  if (m_prevValid && !m_pcWritten) {
    if (address != m_prevPc + m_prevSize) {
      m_cycles += 2;
    } else if (m_prevCondBranch && m_countersEnabled) {
      // A conditional branch that fell through was fetched but its condition failed.
      for (auto& area : m_areas) {
        const McuMemArea& a = area->info;
        if (m_prevPc - a.start < a.size && !area->executed.empty()) {
          uint64_t& e = area->executed[(m_prevPc - a.start) / 2];
          if (e) --e;
          break;
        }
      }
    }
  }
  m_prevValid = false;  // accounted once, even when this instruction is stopped at and fetched again
  m_pcWritten = false;
}

CMcu::Area* CMcu::areaFor(uint32_t address) {
  if (m_codeArea && address - m_codeArea->info.start < m_codeArea->info.size) return m_codeArea;
  for (auto& area : m_areas) {
    if (address - area->info.start < area->info.size) {
      m_codeArea = area.get();
      return m_codeArea;
    }
  }
  return nullptr;
}

// Per 2-byte position: cost, conditional-branch flag and whether the host handles the instruction.
// Kept for flash, which only the debugger writes (and then drops the entries); code in RAM can be
// rewritten by the program itself, so it is decoded every time.
uint8_t CMcu::decodeInfo(Area* area, uint32_t address, uint32_t size) {
  if (!area || size > area->info.start + area->info.size - address) return DEC_VALID | 1;
  uint8_t scratch = 0;
  uint8_t& cached =
      area->info.kind == McuMemKind::Flash ? area->decode[(address - area->info.start) / 2] : scratch;
  if (cached) return cached;
  const uint8_t* code = area->bytes.data() + (address - area->info.start);
  uint32_t cost = 1;
  bool cond = false;
  bool special = false;
  if (m_arch == McuArch::CortexM) {
    const uint16_t hw = ld16(code);
    if (size == 2) {
      if ((hw >> 11) == 0x09 || (hw >> 12) == 0x5 || (hw >> 13) == 0x3 || (hw >> 12) == 0x8 ||
          (hw >> 12) == 0x9)
        cost = 2;
      else if ((hw & 0xFE00) == 0xB400 || (hw & 0xFE00) == 0xBC00)
        cost = 1 + static_cast<uint32_t>(std::popcount(static_cast<unsigned>(hw & 0x1FF)));
      else if ((hw >> 12) == 0xC)
        cost = 1 + static_cast<uint32_t>(std::popcount(static_cast<unsigned>(hw & 0xFF)));
      cond = ((hw & 0xF000) == 0xD000 && ((hw >> 8) & 0xF) < 0xE) || (hw & 0xF500) == 0xB100;
      special = (hw & 0xFF00) == 0xBE00 || (hw & 0xFF00) == 0xBF00;  // BKPT, IT and the hints
    } else {
      const uint16_t hw1 = ld16(code + 2);
      if ((hw & 0xFE00) == 0xF800)
        cost = 2;  // load / store single
      else if ((hw & 0xFE40) == 0xE800)
        cost = 1 + static_cast<uint32_t>(std::popcount(static_cast<unsigned>(hw1 & 0xDFFF)));  // LDM / STM
      else if ((hw & 0xFE40) == 0xE840)
        cost = 2;  // LDRD / STRD / exclusive
      else if ((hw & 0xEE00) == 0xEC00 && (hw1 & 0x0E00) == 0x0A00)
        cost = 2;  // VLDR / VSTR / VPUSH / VPOP
      else if ((hw & 0xFFD0) == 0xFB90 && (hw1 & 0x00F0) == 0x00F0)
        cost = 3;  // SDIV / UDIV
      cond = (hw & 0xF800) == 0xF000 && (hw1 & 0xD000) == 0x8000 && ((hw >> 6) & 0xF) < 0xE;
      special = hw == 0xF3AF && hw1 == 0x8003;  // WFI.W
    }
  } else if (size == 2) {
    const uint16_t hw = ld16(code);
    const uint32_t quadrant = hw & 3;
    const uint32_t funct3 = hw >> 13;
    if ((quadrant == 0 || quadrant == 2) && (funct3 == 2 || funct3 == 6)) cost = 2;
    cond = (hw & 0xE003) == 0xC001 || (hw & 0xE003) == 0xE001;
    special = hw == 0x9002;  // C.EBREAK
  } else {
    const uint32_t insn = ld32(code);
    const uint32_t opcode = insn & 0x7F;
    if (opcode == 0x03 || opcode == 0x23 || opcode == 0x2F)
      cost = 2;
    else if (opcode == 0x33 && (insn >> 25) == 1 && ((insn >> 12) & 7) >= 4)
      cost = 31;  // DIV / DIVU / REM / REMU
    cond = opcode == 0x63;
    special = insn == 0x00100073 || insn == 0x10500073;  // EBREAK, WFI
  }
  cached = static_cast<uint8_t>(DEC_VALID | (cond ? DEC_COND : 0) | (special ? DEC_SPECIAL : 0) |
                                (cost & DEC_COST));
  return cached;
}

void CMcu::invalidateDecode(uint32_t address, uint32_t length) {
  for (auto& area : m_areas) {
    const McuMemArea& a = area->info;
    const uint64_t lo = std::max<uint64_t>(a.start, address >= 2 ? address - 2 : 0);
    const uint64_t hi =
        std::min<uint64_t>(static_cast<uint64_t>(a.start) + a.size, static_cast<uint64_t>(address) + length);
    if (lo >= hi || area->decode.empty()) continue;
    std::fill(area->decode.begin() + static_cast<std::ptrdiff_t>((lo - a.start) / 2),
              area->decode.begin() + static_cast<std::ptrdiff_t>((hi - a.start + 1) / 2), 0);
  }
}

void CMcu::onCode(uint32_t address, uint32_t size) {
  finishPrevious(address);
  m_lastHookAddress = address;
  m_lastHookSize = size;
  Area* area = areaFor(address);
  const uint8_t info = decodeInfo(area, address, size);

  // Stops and exception entry happen only where the emulator can stop: not inside an IT block.
  if (m_itRemaining == 0) {
    if (m_haltRequest.load(std::memory_order_relaxed)) {
      m_haltRequest.store(false, std::memory_order_relaxed);
      stopEmu(McuStopReason::HaltRequest);
      return;
    }
    if (checkStops(address)) return;
    if (m_arch == McuArch::CortexM) {
      if (m_exc->anyPending && armTakePendingException()) {
        if (m_stepping) m_stepExecuted = 1;
        return;
      }
    } else if (m_nextEvent <= m_cycles || m_msip) {
      if (rvTakePendingInterrupt()) {
        if (m_stepping) m_stepExecuted = 1;
        return;
      }
    }
    if ((info & DEC_SPECIAL) && handleSpecial(address, size, info)) return;
  } else {
    m_skipBpValid = false;
  }
  accountInstruction(address, size, info, area);
}

// The other reasons to stop before an instruction; true when the emulator is being stopped.
bool CMcu::checkStops(uint32_t address) {
  if (m_instructions >= m_budgetEnd) {
    stopEmu(McuStopReason::None);
    return true;
  }
  if (!(m_resetRequest || m_watchHit || m_vectorCatchHit || m_stepping || !m_bps.empty())) {
    m_skipBpValid = false;
    return false;
  }
  if (m_resetRequest) {
    m_resetRequest = false;
    requestInternalStop(INT_RESET);
    return true;
  }
  if (m_watchHit) {
    m_watchHit = false;
    stopEmu(McuStopReason::Watchpoint);
    return true;
  }
  if (m_vectorCatchHit) {
    m_vectorCatchHit = false;
    stopEmu(McuStopReason::VectorCatch);
    return true;
  }
  if (m_stepping && m_stepExecuted >= 1) {
    stopEmu(McuStopReason::Step);
    return true;
  }
  if (!m_bps.empty() && !(m_skipBpValid && address == m_skipBpAddress)) {
    for (const Bp& bp : m_bps) {
      if (bp.address == address) {
        m_stop.breakpointHandle = bp.handle;
        stopEmu(McuStopReason::Breakpoint);
        return true;
      }
    }
  }
  m_skipBpValid = false;
  return false;
}

// Instructions the host handles itself; true when the instruction is done with (or stopped at).
bool CMcu::handleSpecial(uint32_t address, uint32_t size, uint8_t info) {
  const uint8_t* code = hostPtr(address, size == 2 ? 2 : 4);
  if (!code) return false;
  if (m_arch == McuArch::CortexM) {
    const uint16_t hw = ld16(code);
    if (size == 2 && (hw & 0xFF00) == 0xBE00) {
      uint32_t r0 = 0, r1 = 0;
      uc_reg_read(m_uc, UC_ARM_REG_R0, &r0);
      uc_reg_read(m_uc, UC_ARM_REG_R1, &r1);
      m_stop.semihostOp = r0;
      m_stop.semihostArg = r1;
      stopEmu((hw & 0xFF) == 0xAB ? McuStopReason::Semihosting : McuStopReason::BkptInstruction);
      return true;
    }
    if ((size == 2 && hw == 0xBF30) || size == 4) {
      accountInstruction(address, size, info, areaFor(address));
      requestInternalStop(INT_SLEEP);
      return true;
    }
    if (hw == 0xBF20 || hw == 0xBF10) {
      // WFE and YIELD: the emulator would leave with an exception; they act as hints here.
      accountInstruction(address, size, info, areaFor(address));
      const uint32_t next = (address + 2) | 1;
      uc_reg_write(m_uc, UC_ARM_REG_PC, &next);
      m_pcWritten = true;
      return true;
    }
    return false;  // IT and the other hints run normally
  }
  const uint32_t insn = size == 2 ? ld16(code) : ld32(code);
  if (insn == 0x10500073) {
    accountInstruction(address, size, info, areaFor(address));
    requestInternalStop(INT_SLEEP);
    return true;
  }
  uint32_t a0 = 0, a1 = 0;
  uc_reg_read(m_uc, UC_RISCV_REG_A0, &a0);
  uc_reg_read(m_uc, UC_RISCV_REG_A1, &a1);
  m_stop.semihostOp = a0;
  m_stop.semihostArg = a1;
  stopEmu(rvIsSemihostingEbreak(address) ? McuStopReason::Semihosting : McuStopReason::BkptInstruction);
  return true;
}

void CMcu::accountInstruction(uint32_t address, uint32_t size, uint8_t info, Area* area) {
  ++m_instructions;
  if (m_stepping) ++m_stepExecuted;
  const uint64_t startCycle = m_cycles;
  m_cycles += info & DEC_COST;

  bool conditionPassed = true;
  if (m_itRemaining > 0) {
    if (m_countersEnabled) conditionPassed = armItConditionPassed();
    --m_itRemaining;
    m_itState = (m_itState & 0xE0) | ((m_itState << 1) & 0x1F);
  } else if ((info & DEC_SPECIAL) && m_arch == McuArch::CortexM && size == 2) {
    const uint8_t* code = hostPtr(address, 2);
    const uint16_t hw = code ? ld16(code) : 0;
    if ((hw & 0xFF00) == 0xBF00 && (hw & 0xF) != 0) {
      m_itState = hw & 0xFF;
      m_itRemaining = 4 - static_cast<uint32_t>(std::countr_zero(static_cast<unsigned>(hw & 0xF)));
    }
  }
  m_prevValid = true;
  m_prevPc = address;
  m_prevSize = size;
  m_prevCondBranch = (info & DEC_COND) != 0;

  if (!m_traceControls.empty()) {
    for (const TraceControl& tc : m_traceControls) {
      if (tc.address == address) m_traceRecording = tc.start;
    }
  }
  if (m_traceEnabled && m_traceRecording) {
    McuTraceEntry& e = m_traceRing[m_traceWritten & (m_traceRing.size() - 1)];
    e.pc = address;
    e.size = size;
    e.cycle = startCycle;
    ++m_traceWritten;
  }
  if (m_countersEnabled && area && !area->fetched.empty()) {
    const uint32_t pos = (address - area->info.start) / 2;
    ++area->fetched[pos];
    if (conditionPassed) ++area->executed[pos];
  }
  if (m_cycles >= m_nextEvent) processTimers();
}

// ---------------------------------------------------------------------------------------------------
// Memory, watchpoints and faults recorded by hooks

void CMcu::onMemAccess(int type, uint32_t address, int size, int64_t value) {
  const uint32_t access = type == UC_MEM_WRITE ? MCU_ACCESS_WRITE : MCU_ACCESS_READ;
  for (const Wp& w : m_wps) {
    const McuWatchpoint& wp = w.wp;
    if (!(wp.access & access)) continue;
    if (wp.size != 0 && wp.size != static_cast<uint32_t>(size)) continue;
    const uint32_t lo = wp.address & ~wp.addressIgnoreMask;
    const uint32_t hi = (wp.address | wp.addressIgnoreMask) + (wp.size ? wp.size : 1) - 1;
    const uint32_t accessHi = address + static_cast<uint32_t>(size) - 1;
    if (accessHi < lo || address > hi) continue;
    uint32_t data = static_cast<uint32_t>(value);
    if (access == MCU_ACCESS_READ) {
      data = 0;
      if (const uint8_t* p = hostPtr(address, static_cast<uint32_t>(size)))
        std::memcpy(&data, p, std::min<int>(size, 4));
    }
    if (size < 4) data &= (1u << (8 * size)) - 1;
    if (((data ^ wp.value) & ~wp.valueIgnoreMask) != 0) continue;
    // Stopping inside the access would make the emulator repeat a store on resume: the hook of the
    // next instruction stops instead, so the core halts once, after the access.
    if (!m_watchHit) {
      m_watchHit = true;
      m_stop.watchpointHandle = w.handle;
      m_stop.dataAddress = address;
      m_stop.dataValue = data;
      m_stop.dataSize = static_cast<uint32_t>(size);
      m_stop.dataAccess = access;
    }
    return;
  }
}

bool CMcu::onMemInvalid(int type, uint32_t address, int size) {
  m_memFaultValid = true;
  m_memFaultType = type;
  m_memFaultAddress = address;
  return false;
}

void CMcu::updateWatchHook() {
  if (!m_uc) return;
  if (m_watchHookActive) {
    uc_hook_del(m_uc, m_hookWatch);
    m_watchHookActive = false;
  }
  if (!m_wps.empty()) {
    uint32_t lo = UINT32_MAX, hi = 0;
    for (const Wp& w : m_wps) {
      lo = std::min(lo, w.wp.address & ~w.wp.addressIgnoreMask);
      const uint64_t top = static_cast<uint64_t>(w.wp.address | w.wp.addressIgnoreMask) + 4;
      hi = static_cast<uint32_t>(std::max<uint64_t>(hi, std::min<uint64_t>(top, UINT32_MAX)));
    }
    // Accesses that start up to 3 bytes below a watched byte overlap it too.
    lo = lo >= 3 ? lo - 3 : 0;
    if (uc_hook_add(m_uc, &m_hookWatch, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                    reinterpret_cast<void*>(&CMcu::cbMem), this, lo, hi) == UC_ERR_OK)
      m_watchHookActive = true;
  }
  // Blocks translated before the hook changed would not see it.
  uc_ctl_flush_tlb(m_uc);
}

void CMcu::flushCode(uint32_t address, uint32_t length) {
  if (m_uc && length) uc_ctl_remove_cache(m_uc, address, static_cast<uint64_t>(address) + length);
}

uint8_t* CMcu::hostPtr(uint32_t address, uint32_t length) const {
  for (const auto& area : m_areas) {
    const McuMemArea& a = area->info;
    if (address - a.start < a.size && length <= a.size - (address - a.start))
      return const_cast<uint8_t*>(area->bytes.data()) + (address - a.start);
  }
  return nullptr;
}

const McuMemArea* CMcu::areaAt(uint32_t address) const {
  for (const auto& area : m_areas) {
    if (address - area->info.start < area->info.size) return &area->info;
  }
  return nullptr;
}

bool CMcu::readU32(uint32_t address, uint32_t* value) { return readMem(address, value, 4) == 4; }

bool CMcu::writeU32(uint32_t address, uint32_t value) {
  // Exception stacking writes RAM directly; flash and unmapped addresses fail like a bus error.
  uint8_t* p = hostPtr(address, 4);
  const McuMemArea* area = areaAt(address);
  if (!p || !area || area->kind != McuMemKind::Ram) return false;
  std::memcpy(p, &value, 4);
  return true;
}

int CMcu::readMem(uint32_t address, void* buffer, uint32_t length) {
  if (!m_uc || (!buffer && length)) return -1;
  if (length == 0) return 0;
  if (static_cast<uint64_t>(address) + length > 0x100000000ull) return -1;
  if (const uint8_t* p = hostPtr(address, length)) {
    std::memcpy(buffer, p, length);
    return static_cast<int>(length);
  }
  // Peripheral registers and reads spanning areas: item by item.
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < length) {
    const uint32_t a = address + done;
    if (const uint8_t* p = hostPtr(a, 1)) {
      out[done++] = *p;
      continue;
    }
    uint32_t word;
    const uint32_t aligned = a & ~3u;
    if (m_arch == McuArch::CortexM && aligned >= 0xE0000000u && aligned < 0xE0100000u)
      word = static_cast<uint32_t>(ppbRead(aligned - 0xE0000000u, 4));
    else if (m_arch == McuArch::Riscv32 && aligned - MCU_CLINT_BASE < 0x10000u)
      word = static_cast<uint32_t>(clintRead(aligned - MCU_CLINT_BASE, 4));
    else
      return -1;
    out[done++] = static_cast<uint8_t>(word >> (8 * (a & 3)));
  }
  return static_cast<int>(length);
}

int CMcu::writeMem(uint32_t address, const void* buffer, uint32_t length) {
  if (!m_uc || (!buffer && length)) return -1;
  if (length == 0) return 0;
  if (static_cast<uint64_t>(address) + length > 0x100000000ull) return -1;
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  // Check the whole range first so that a refused write changes nothing.
  for (uint32_t done = 0; done < length;) {
    const uint32_t a = address + done;
    const McuMemArea* area = areaAt(a);
    if (area) {
      if (area->kind == McuMemKind::Flash && !m_flashWritable) return -1;
      const uint32_t inArea = area->start + area->size - a;
      done += std::min(inArea, length - done);
      continue;
    }
    const bool ppb = m_arch == McuArch::CortexM && a >= 0xE0000000u && a < 0xE0100000u;
    const bool clint = m_arch == McuArch::Riscv32 && a - MCU_CLINT_BASE < 0x10000u;
    if (!ppb && !clint) return -1;
    ++done;
  }
  for (uint32_t done = 0; done < length;) {
    const uint32_t a = address + done;
    if (uint8_t* p = hostPtr(a, 1)) {
      const McuMemArea* area = areaAt(a);
      const uint32_t n = std::min(area->start + area->size - a, length - done);
      std::memcpy(p, in + done, n);
      flushCode(a, n);
      invalidateDecode(a, n);
      done += n;
      continue;
    }
    // Peripheral registers: whole aligned words where possible, else bytes.
    const uint32_t remaining = length - done;
    if ((a & 3) == 0 && remaining >= 4) {
      uint32_t v;
      std::memcpy(&v, in + done, 4);
      if (m_arch == McuArch::CortexM)
        ppbWrite(a - 0xE0000000u, 4, v);
      else
        clintWrite(a - MCU_CLINT_BASE, 4, v);
      done += 4;
    } else {
      if (m_arch == McuArch::CortexM)
        ppbWrite(a - 0xE0000000u, 1, in[done]);
      else
        clintWrite(a - MCU_CLINT_BASE, 1, in[done]);
      ++done;
    }
  }
  return static_cast<int>(length);
}

void CMcu::eraseFlash() {
  for (auto& area : m_areas) {
    if (area->info.kind == McuMemKind::Flash) {
      std::fill(area->bytes.begin(), area->bytes.end(), 0xFF);
      std::fill(area->decode.begin(), area->decode.end(), 0);
      flushCode(area->info.start, area->info.size);
    }
  }
}

int CMcu::loadImage(const CProgramImage& image) {
  if (!m_uc) return -1;
  const bool wasWritable = m_flashWritable;
  m_flashWritable = true;
  int result = 0;
  for (const McuSegment& seg : image.segments()) {
    if (seg.data.empty()) continue;
    if (writeMem(seg.address, seg.data.data(), static_cast<uint32_t>(seg.data.size())) < 0) {
      m_error = "segment outside the device's memory";
      result = -1;
      break;
    }
  }
  m_flashWritable = wasWritable;
  return result;
}

// ---------------------------------------------------------------------------------------------------
// Registers

uint32_t CMcu::regCount() const {
  return m_arch == McuArch::CortexM ? static_cast<uint32_t>(MCU_ARM_REG_COUNT)
                                    : static_cast<uint32_t>(MCU_RV_REG_COUNT);
}

const char* CMcu::regName(uint32_t index) const {
  if (index >= regCount()) return nullptr;
  return m_arch == McuArch::CortexM ? g_armRegNames[index] : g_rvRegNames[index];
}

int CMcu::readReg(uint32_t index, uint32_t* value) {
  if (!m_uc || !value || index >= regCount()) return -1;
  const int reg = m_arch == McuArch::CortexM ? armUcReg(index) : rvUcReg(index);
  if (reg < 0) return -1;
  if (m_arch == McuArch::CortexM && !m_hasFpu && (index == MCU_ARM_FPSCR || index >= MCU_ARM_S0)) {
    *value = 0;
    return -1;
  }
  uint32_t v = 0;
  if (m_arch == McuArch::CortexM && index == MCU_ARM_MSP) {
    uint32_t other = 0;
    armReadStackPointers(&v, &other);
  } else if (m_arch == McuArch::CortexM && index == MCU_ARM_PSP) {
    uint32_t other = 0;
    armReadStackPointers(&other, &v);
  } else if (m_arch == McuArch::CortexM && index >= MCU_ARM_PRIMASK && index <= MCU_ARM_FAULTMASK) {
    v = armReadSys(reg);
  } else if (uc_reg_read(m_uc, reg, &v) != UC_ERR_OK) {
    return -1;
  }
  if (m_arch == McuArch::CortexM && index == MCU_ARM_XPSR) v = (v & ~0x1FFu) | m_exc->ipsr;
  *value = v;
  return 0;
}

int CMcu::writeReg(uint32_t index, uint32_t value) {
  if (!m_uc || index >= regCount()) return -1;
  if (m_arch == McuArch::Riscv32 && index == MCU_RV_X0) return -1;  // x0 is hard-wired to zero
  if (index ==
      (m_arch == McuArch::CortexM ? static_cast<uint32_t>(MCU_ARM_PC) : static_cast<uint32_t>(MCU_RV_PC)))
    return setPc(value);
  const int reg = m_arch == McuArch::CortexM ? armUcReg(index) : rvUcReg(index);
  if (reg < 0) return -1;
  if (m_arch == McuArch::CortexM) {
    if (!m_hasFpu && (index == MCU_ARM_FPSCR || index >= MCU_ARM_S0)) return -1;
    if (index == MCU_ARM_XPSR) {
      // The exception number belongs to the exception model; the debugger may change flags only.
      uint32_t cur = 0;
      uc_reg_read(m_uc, UC_ARM_REG_XPSR, &cur);
      value =
          (value & 0xFFFFFE00u & ~0x06000000u & ~0xFC00u) | (cur & 0x0600FC00u) | m_exc->ipsr | 0x01000000u;
    }
  }
  if (m_arch == McuArch::CortexM && (index == MCU_ARM_MSP || index == MCU_ARM_PSP ||
                                     (index >= MCU_ARM_PRIMASK && index <= MCU_ARM_FAULTMASK))) {
    armWriteSys(reg, value);
    return 0;
  }
  if (uc_reg_write(m_uc, reg, &value) != UC_ERR_OK) return -1;
  return 0;
}

uint32_t CMcu::pc() {
  uint32_t v = 0;
  if (m_uc)
    uc_reg_read(
        m_uc,
        m_arch == McuArch::CortexM ? static_cast<int>(UC_ARM_REG_PC) : static_cast<int>(UC_RISCV_REG_PC), &v);
  return v;
}

int CMcu::setPc(uint32_t value) {
  if (!m_uc) return -1;
  if (m_arch == McuArch::CortexM)
    value |= 1;  // M-profile executes Thumb only
  else
    value &= ~1u;
  if (uc_reg_write(
          m_uc,
          m_arch == McuArch::CortexM ? static_cast<int>(UC_ARM_REG_PC) : static_cast<int>(UC_RISCV_REG_PC),
          &value) != UC_ERR_OK)
    return -1;
  m_pcWritten = true;
  if (!m_inEmu) {
    m_itRemaining = 0;
    m_prevValid = false;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// Time

uint64_t CMcu::nextTimerEvent() const { return m_nextEvent; }

void CMcu::scheduleTimers() {
  if (m_arch == McuArch::CortexM) {
    m_nextEvent = (m_exc->stCsr & 1) ? m_exc->stNextZero : UINT64_MAX;
  } else {
    m_nextEvent = m_mtimecmp == UINT64_MAX
                      ? UINT64_MAX
                      : (m_mtimeBase + m_mtimecmp < m_mtimeBase ? UINT64_MAX : m_mtimeBase + m_mtimecmp);
  }
}

void CMcu::processTimers() {
  if (m_arch == McuArch::CortexM) {
    ExcState& x = *m_exc;
    if ((x.stCsr & 1) && m_cycles >= x.stNextZero) {
      x.stCsr |= 1u << 16;  // COUNTFLAG
      if (x.stCsr & 2) armSetPending(EXC_SYSTICK);
      const uint64_t divider = (x.stCsr & 4) ? 1 : 8;
      if (x.stRvr == 0) {
        x.stNextZero = UINT64_MAX;  // a zero reload stops the counter at 0
      } else {
        const uint64_t period = (static_cast<uint64_t>(x.stRvr) + 1) * divider;
        const uint64_t late = m_cycles - x.stNextZero;
        x.stNextZero += period * (late / period + 1);
      }
    }
  }
  scheduleTimers();
}

// ---------------------------------------------------------------------------------------------------
// Unicorn callbacks

void CMcu::cbCode(uc_struct*, uint64_t address, uint32_t size, void* self) {
  static_cast<CMcu*>(self)->onCode(static_cast<uint32_t>(address), size);
}

void CMcu::cbMem(uc_struct*, int type, uint64_t address, int size, int64_t value, void* self) {
  static_cast<CMcu*>(self)->onMemAccess(type, static_cast<uint32_t>(address), size, value);
}

bool CMcu::cbMemInvalid(uc_struct*, int type, uint64_t address, int size, int64_t, void* self) {
  return static_cast<CMcu*>(self)->onMemInvalid(type, static_cast<uint32_t>(address), size);
}

void CMcu::cbIntr(uc_struct*, uint32_t intno, void* self) { static_cast<CMcu*>(self)->onIntr(intno); }

bool CMcu::cbInsnInvalid(uc_struct*, void* self) { return static_cast<CMcu*>(self)->onInsnInvalid(); }

uint64_t CMcu::cbPpbRead(uc_struct*, uint64_t offset, unsigned size, void* self) {
  return static_cast<CMcu*>(self)->ppbRead(static_cast<uint32_t>(offset), size);
}

void CMcu::cbPpbWrite(uc_struct*, uint64_t offset, unsigned size, uint64_t value, void* self) {
  static_cast<CMcu*>(self)->ppbWrite(static_cast<uint32_t>(offset), size, value);
}

uint64_t CMcu::cbClintRead(uc_struct*, uint64_t offset, unsigned size, void* self) {
  return static_cast<CMcu*>(self)->clintRead(static_cast<uint32_t>(offset), size);
}

void CMcu::cbClintWrite(uc_struct*, uint64_t offset, unsigned size, uint64_t value, void* self) {
  static_cast<CMcu*>(self)->clintWrite(static_cast<uint32_t>(offset), size, value);
}

bool CMcu::onInsnInvalid() {
  // The emulator stops after this callback either way; let the run loop turn it into a fault.
  m_internal = INT_INVALID;
  return true;
}

void CMcu::onIntr(uint32_t intno) {
  if (m_arch == McuArch::CortexM) {
    uint32_t pcNow = 0;
    uc_reg_read(m_uc, UC_ARM_REG_PC, &pcNow);
    switch (intno) {
      case 2: {  // SVC: the PC is already past the instruction
        const int prio = armExcPriority(EXC_SVCALL);
        if (armGroupPriority(prio) < armExecPriority()) {
          armEnterException(EXC_SVCALL, pcNow);
        } else {
          m_exc->hfsr |= HFSR_FORCED;
          armRaiseFault(EXC_HARDFAULT, 0, 0, false, pcNow);
        }
        break;
      }
      case 3:  // prefetch abort: an exception return address, or code in an execute-never region
      case 8:  // exception exit recognised by the emulator itself
        if (pcNow >= 0xFF000000u && m_exc->ipsr != 0) {
          armExceptionReturn(pcNow | 1);
        } else if (pcNow >= 0xFF000000u) {
          armRaiseFault(EXC_USAGEFAULT, CFSR_INVPC, 0, false, m_lastHookAddress);
        } else {
          armRaiseFault(EXC_BUSFAULT, CFSR_IBUSERR, 0, false, pcNow);
        }
        break;
      case 7:  // BKPT reached the emulator (normally caught by the code hook)
        stopEmu(McuStopReason::BkptInstruction);
        break;
      case 17:  // NOCP: coprocessor access with the FPU disabled
        armRaiseFault(EXC_USAGEFAULT, CFSR_NOCP, 0, false, m_lastHookAddress);
        break;
      case 18:  // INVSTATE
        armRaiseFault(EXC_USAGEFAULT, CFSR_INVSTATE, 0, false, m_lastHookAddress);
        break;
      case 22:  // unaligned
        armRaiseFault(EXC_USAGEFAULT, CFSR_UNALIGNED, 0, false, m_lastHookAddress);
        break;
      case 23:  // divide by zero trap
        armRaiseFault(EXC_USAGEFAULT, CFSR_DIVBYZERO, 0, false, m_lastHookAddress);
        break;
      case 4:  // data abort
        armRaiseFault(EXC_BUSFAULT, CFSR_PRECISERR, 0, false, m_lastHookAddress);
        break;
      default:
        armRaiseFault(EXC_USAGEFAULT, CFSR_UNDEFINSTR, 0, false, m_lastHookAddress);
        break;
    }
    return;
  }
  // RV32: the emulator reports the PC past the instruction; the hook saw where it started.
  const uint32_t at = m_lastHookAddress;
  switch (intno) {
    case 8:
    case 9:
    case 11:  // ECALL from any mode: this core runs in machine mode
      rvTrap(11, at, 0);
      break;
    case 2: {  // illegal instruction: mtval holds its encoding (2 or 4 bytes)
      uint32_t bits = 0;
      if (const uint8_t* p = hostPtr(at, 2)) {
        bits = ld16(p);
        if ((bits & 3) == 3) {
          const uint8_t* p4 = hostPtr(at, 4);
          bits = p4 ? ld32(p4) : bits;
        }
      }
      rvTrap(2, at, bits);
      break;
    }
    case 3:
      rvTrap(3, at, at);
      break;
    default:
      rvTrap(intno, at, 0);
      break;
  }
}
