#include "platform/mcu/mcu.h"

#include "platform/mcu/mcu_exc_state.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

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
  dropEngine(m_main);
  dropEngine(m_stepper);
  for (Engine* e : {&m_main, &m_stepper}) {
    e->budget = TRANSLATION_BUDGET;
    e->rebuilds = 0;
  }
  m_uc = nullptr;
  m_active = &m_main;
  m_exitsSet.clear();
  m_checkHooks.clear();
}

void CMcu::dropEngine(Engine& e) {
  if (e.uc) uc_close(e.uc);
  const Engine kept = std::move(e);
  e = Engine();
  e.stepper = kept.stepper;
  e.budget = kept.budget;
  e.rebuilds = kept.rebuilds;
}

// Before an instance is made again for its budget: a program that did not run long on what it translated
// gets a larger one.
void CMcu::noteRebuild(Engine& e) {
  ++e.rebuilds;
  if (e.translated <= e.budget) return;
  const uint64_t ran = m_instructions - e.madeAtInstructions;
  const uint64_t fromFlash = e.translated - std::min(e.translated, e.translatedRam);
  if (fromFlash > e.budget / 2 && ran / TRANSLATION_REUSE < e.translated) e.budget = TRANSLATION_BUDGET_MAX;
}

// A new instance with the memory map, the hooks, the exits and the instruction callbacks the model has
// now; the core's registers are left to the caller. 0, or -1 with the reason in m_error.
int CMcu::makeEngine(Engine& e) {
  dropEngine(e);
  const McuDeviceInfo& device = *m_device;
  uc_struct* uc = nullptr;
  uc_err err;
  auto failed = [&](const std::string& text) {
    m_error = text;
    if (uc) uc_close(uc);
    return -1;
  };
  if (m_arch == McuArch::CortexM) {
    // The CPU model must be chosen before anything else touches the engine; MCLASS mode would
    // always give a Cortex-M33.
    err = uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc);
    if (err != UC_ERR_OK) return failed(std::string("cannot open the Arm emulator: ") + uc_strerror(err));
    int model = UC_CPU_ARM_CORTEX_M4;
    if (device.core == McuCore::CortexM0Plus)
      model = UC_CPU_ARM_CORTEX_M0;
    else if (device.core == McuCore::CortexM33)
      model = UC_CPU_ARM_CORTEX_M33;
    err = uc_ctl_set_cpu_model(uc, model);
    if (err != UC_ERR_OK) return failed(std::string("cannot select the CPU model: ") + uc_strerror(err));
  } else {
    err = uc_open(UC_ARCH_RISCV, UC_MODE_RISCV32, &uc);
    if (err != UC_ERR_OK) return failed(std::string("cannot open the RISC-V emulator: ") + uc_strerror(err));
  }

  for (const auto& area : m_areas) {
    const McuMemArea& a = area->info;
    const uint32_t prot = a.kind == McuMemKind::Flash ? (UC_PROT_READ | UC_PROT_EXEC) : UC_PROT_ALL;
    err = uc_mem_map_ptr(uc, a.start, a.size, prot, area->bytes.data());
    if (err != UC_ERR_OK)
      return failed(std::string("cannot map memory area ") + a.name + ": " + uc_strerror(err));
  }

  if (m_arch == McuArch::CortexM) {
    // ITM, DWT, FPB, SCS (NVIC, SCB, SysTick) and the debug registers.
    err = uc_mmio_map(uc, 0xE0000000, 0x100000, reinterpret_cast<uc_cb_mmio_read_t>(&CMcu::cbPpbRead), this,
                      reinterpret_cast<uc_cb_mmio_write_t>(&CMcu::cbPpbWrite), this);
    if (err != UC_ERR_OK) return failed(std::string("cannot map the system region: ") + uc_strerror(err));
  } else {
    err = uc_mmio_map(uc, MCU_CLINT_BASE, 0x10000, reinterpret_cast<uc_cb_mmio_read_t>(&CMcu::cbClintRead),
                      this, reinterpret_cast<uc_cb_mmio_write_t>(&CMcu::cbClintWrite), this);
    if (err != UC_ERR_OK) return failed(std::string("cannot map the timer block: ") + uc_strerror(err));
  }

  {
    // CLREX; B . (Cortex-M only), stopped before the branch by a callback
    static const uint8_t clrex[6] = {0xBF, 0xF3, 0x2F, 0x8F, 0xFE, 0xE7};
    err = uc_mem_map(uc, MCU_SCRATCH_CODE, 0x1000, UC_PROT_EXEC);
    if (err == UC_ERR_OK && m_arch == McuArch::CortexM && !m_isV6m)
      err = uc_mem_write(uc, MCU_SCRATCH_CODE, clrex, sizeof(clrex));
    if (err != UC_ERR_OK) return failed(std::string("cannot map the host's code page: ") + uc_strerror(err));
  }
  size_t handle = 0;
  if (m_isV6m) {
    err = uc_mem_map(uc, MCU_EXC_RETURN_PAGE, 0x1000, UC_PROT_EXEC);
    if (err == UC_ERR_OK)
      err = uc_hook_add(uc, &handle, UC_HOOK_CODE, reinterpret_cast<void*>(&CMcu::cbExcReturnFetch), this,
                        MCU_EXC_RETURN_PAGE, 0xFFFFFFFFu);
    if (err != UC_ERR_OK)
      return failed(std::string("cannot map the exception return page: ") + uc_strerror(err));
  }
  err = uc_ctl_exits_enable(uc);
  if (err == UC_ERR_OK)
    err = uc_hook_add(uc, &handle, UC_HOOK_BLOCK, reinterpret_cast<void*>(&CMcu::cbBlock), this, 1, 0);
  if (err == UC_ERR_OK)
    err = uc_hook_add(uc, &handle, UC_HOOK_INTR, reinterpret_cast<void*>(&CMcu::cbIntr), this, 1, 0);
  if (err == UC_ERR_OK)
    err = uc_hook_add(uc, &handle, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&CMcu::cbMemInvalid), this, 1,
                      0);
  if (err == UC_ERR_OK)
    err = uc_hook_add(uc, &handle, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&CMcu::cbInsnInvalid), this,
                      1, 0);
  if (err == UC_ERR_OK && m_arch == McuArch::CortexM && !m_isV6m)
    err = uc_hook_add(uc, &handle, UC_HOOK_CODE, reinterpret_cast<void*>(&CMcu::cbStopHere), this,
                      MCU_SCRATCH_CLREX_END, MCU_SCRATCH_CLREX_END);
  if (err == UC_ERR_OK)
    err = uc_hook_add(uc, &handle, UC_HOOK_EDGE_GENERATED, reinterpret_cast<void*>(&CMcu::cbTranslated), this,
                      1, 0);
  if (err == UC_ERR_OK && e.stepper)
    err = uc_hook_add(uc, &handle, UC_HOOK_CODE, reinterpret_cast<void*>(&CMcu::cbStep), this, 1, 0);
  if (err != UC_ERR_OK) return failed(std::string("cannot install emulator hooks: ") + uc_strerror(err));

  // The stepper needs no exits but the one that keeps the emulator's list from being empty.
  std::vector<uint64_t> exits;
  if (e.stepper)
    exits.push_back(MCU_SCRATCH_STOP);
  else
    exits.assign(m_exitsSet.begin(), m_exitsSet.end());
  if (!exits.empty()) err = uc_ctl_set_exits(uc, exits.data(), exits.size());
  if (err != UC_ERR_OK) return failed(std::string("cannot set the emulator's exits: ") + uc_strerror(err));
  if (!e.stepper) {
    // Callbacks that lost their jobs stayed in place only so as not to drop translations.
    m_checkHooks.erase(std::remove_if(m_checkHooks.begin(), m_checkHooks.end(),
                                      [](const std::pair<uint32_t, uint8_t>& h) { return h.second == 0; }),
                       m_checkHooks.end());
    e.areaCallbacks = m_checkHooks.size() >= m_areaCallbacksFrom;
    if (e.areaCallbacks) {
      for (const auto& area : m_areas) {
        const McuMemArea& a = area->info;
        err = uc_hook_add(uc, &handle, UC_HOOK_CODE, reinterpret_cast<void*>(&CMcu::cbCheck), this, a.start,
                          static_cast<uint64_t>(a.start) + a.size - 1);
        if (err != UC_ERR_OK)
          return failed(std::string("cannot install emulator hooks: ") + uc_strerror(err));
        ++e.checkCallbacks;
      }
    }
    for (const auto& [address, check] : m_checkHooks) {
      if (e.areaCallbacks && areaAt(address)) continue;
      err = uc_hook_add(uc, &handle, UC_HOOK_CODE, reinterpret_cast<void*>(&CMcu::cbCheck), this, address,
                        address);
      if (err != UC_ERR_OK) return failed(std::string("cannot install emulator hooks: ") + uc_strerror(err));
      ++e.checkCallbacks;
    }
  }
  e.uc = uc;
  e.madeAtInstructions = m_instructions;
  applyWatchHook(e);
  return 0;
}

// The core goes on in `e`, with its registers: false (and the core where it was) when `e` cannot be made.
bool CMcu::useEngine(Engine& e) {
  if (m_active == &e && e.uc) return true;
  CpuState state;
  saveCpu(&state);
  if (!e.uc || e.translated > e.budget || e.rebuildDue) {
    if (e.uc) noteRebuild(e);
    const std::string error = m_error;
    if (makeEngine(e) != 0) {
      m_error = error;
      return false;
    }
  } else if (e.ranRamCode) {
    // Stores made on the other instance did not drop what this one translated of them.
    for (const auto& area : m_areas) {
      if (area->info.kind == McuMemKind::Ram)
        uc_ctl_remove_cache(e.uc, area->info.start,
                            static_cast<uint64_t>(area->info.start) + area->info.size);
    }
  }
  e.ranRamCode = false;
  m_active = &e;
  m_uc = e.uc;
  loadCpu(state);
  // The monitor this instance kept from its last turn may be stale.
  if (m_arch == McuArch::CortexM && !m_isV6m && m_exclusivesSeen) armClearExclusive();
  return true;
}

// A fresh instance for one that translated too much, from the model's registers and memory. What was
// decoded goes too, so that code rewritten over and over cannot make it grow either.
bool CMcu::rebuildEngine(Engine& e) {
  const bool active = m_active == &e;
  CpuState state;
  if (active) saveCpu(&state);
  noteRebuild(e);
  dropDecodedBlocks();
  if (makeEngine(e) != 0) {
    if (active) m_uc = nullptr;
    return false;
  }
  if (active) {
    m_uc = e.uc;
    loadCpu(state);
  }
  return true;
}

void CMcu::saveCpu(CpuState* s) {
  uint32_t* r = s->regs;
  if (m_arch == McuArch::CortexM) {
    for (int i = 0; i <= 12; ++i) r[i] = armReadReg(UC_ARM_REG_R0 + i);
    r[MCU_ARM_LR] = armReadReg(UC_ARM_REG_LR);
    s->pc = armReadReg(UC_ARM_REG_PC);
    r[MCU_ARM_XPSR] = armReadReg(UC_ARM_REG_XPSR);
    armReadStackPointers(&r[MCU_ARM_MSP], &r[MCU_ARM_PSP]);
    r[MCU_ARM_CONTROL] = armReadReg(UC_ARM_REG_CONTROL);
    r[MCU_ARM_PRIMASK] = armReadSys(UC_ARM_REG_PRIMASK);
    if (!m_isV6m) {
      r[MCU_ARM_BASEPRI] = armReadSys(UC_ARM_REG_BASEPRI);
      r[MCU_ARM_FAULTMASK] = armReadSys(UC_ARM_REG_FAULTMASK);
    }
    if (m_hasFpu) {
      r[MCU_ARM_FPSCR] = armReadReg(UC_ARM_REG_FPSCR);
      for (int i = 0; i < 32; ++i) r[MCU_ARM_S0 + i] = armReadReg(UC_ARM_REG_S0 + i);
    }
    return;
  }
  for (int i = 1; i < 32; ++i) r[i] = rvReadCsr(UC_RISCV_REG_X0 + i);
  s->pc = rvReadCsr(UC_RISCV_REG_PC);
  static const int csrs[] = {UC_RISCV_REG_MSTATUS,  UC_RISCV_REG_MIE,       UC_RISCV_REG_MTVEC,
                             UC_RISCV_REG_MSCRATCH, UC_RISCV_REG_MEPC,      UC_RISCV_REG_MCAUSE,
                             UC_RISCV_REG_MTVAL,    UC_RISCV_REG_MIP,       UC_RISCV_REG_MEDELEG,
                             UC_RISCV_REG_MIDELEG,  UC_RISCV_REG_MCOUNTEREN};
  for (size_t i = 0; i < std::size(csrs); ++i) r[32 + i] = rvReadCsr(csrs[i]);
}

// Writes the registers without the side effects of a PC write by the debugger: to the time model the core
// did not move.
void CMcu::loadCpu(const CpuState& s) {
  const uint32_t* r = s.regs;
  if (m_arch == McuArch::CortexM) {
    armSetCoreMode(m_exc->ipsr, r[MCU_ARM_XPSR], r[MCU_ARM_CONTROL], r[MCU_ARM_MSP], r[MCU_ARM_PSP]);
    armWriteSys(UC_ARM_REG_PRIMASK, r[MCU_ARM_PRIMASK]);
    if (!m_isV6m) {
      armWriteSys(UC_ARM_REG_BASEPRI, r[MCU_ARM_BASEPRI]);
      armWriteSys(UC_ARM_REG_FAULTMASK, r[MCU_ARM_FAULTMASK]);
    }
    if (m_hasFpu) {
      armWriteReg(UC_ARM_REG_FPSCR, r[MCU_ARM_FPSCR]);
      for (int i = 0; i < 32; ++i) armWriteReg(UC_ARM_REG_S0 + i, r[MCU_ARM_S0 + i]);
    }
    for (int i = 0; i <= 12; ++i) armWriteReg(UC_ARM_REG_R0 + i, r[i]);
    armWriteReg(UC_ARM_REG_LR, r[MCU_ARM_LR]);
    armWriteReg(UC_ARM_REG_PC, s.pc | 1u);
    // The flags, the IT state and EPSR.T as they were (the PC write sets T).
    armWriteReg(UC_ARM_REG_XPSR, r[MCU_ARM_XPSR]);
    return;
  }
  static const int csrs[] = {UC_RISCV_REG_MSTATUS,  UC_RISCV_REG_MIE,       UC_RISCV_REG_MTVEC,
                             UC_RISCV_REG_MSCRATCH, UC_RISCV_REG_MEPC,      UC_RISCV_REG_MCAUSE,
                             UC_RISCV_REG_MTVAL,    UC_RISCV_REG_MIP,       UC_RISCV_REG_MEDELEG,
                             UC_RISCV_REG_MIDELEG,  UC_RISCV_REG_MCOUNTEREN};
  for (size_t i = 0; i < std::size(csrs); ++i) rvWriteCsr(csrs[i], r[32 + i]);
  for (int i = 1; i < 32; ++i) rvWriteCsr(UC_RISCV_REG_X0 + i, r[i]);
  rvWriteCsr(UC_RISCV_REG_PC, s.pc);
}

int CMcu::open(const McuDeviceInfo& device) {
  closeEngine();
  m_error.clear();
  if (McuDevice_IsListedOnly(&device)) {
    m_error = "the device is listed in the database but not simulated";
    return -1;
  }
  m_codeArea = nullptr;
  m_device = &device;
  m_arch = McuDevice_ArchOf(device.core);
  discardCounts();  // the blocks counted refer to the areas
  m_areas.clear();
  m_bps.clear();
  m_wps.clear();
  m_watchLo = m_watchHi = 0;
  m_traceControls.clear();
  updateExtraAccounting();
  m_exitsSet.clear();
  m_specialExits.clear();
  m_itMembers.clear();
  m_resumeBpValid = false;
  m_tempExits.clear();
  m_dirtyCode.clear();
  m_pendingHooks.clear();
  m_checkHooks.clear();
  m_ramCode.clear();
  m_suppressExitValid = false;
  m_exclusivesSeen = false;
  clearBlocks();
  m_cycles = m_instructions = m_sleepCycles = 0;
  *m_exc = ExcState();
  m_pendingFlag = m_arch == McuArch::CortexM ? &m_exc->anyPending : &m_msip;
  m_hasFpu = m_arch == McuArch::CortexM && device.core != McuCore::CortexM0Plus;
  m_isV6m = device.core == McuCore::CortexM0Plus;

  for (uint32_t i = 0; i < device.numAreas && i < MCU_MAX_MEM_AREAS; ++i) {
    const McuMemArea& a = device.areas[i];
    auto area = std::make_unique<Area>();
    area->info = a;
    area->bytes.assign(a.size, a.kind == McuMemKind::Flash ? 0xFF : 0x00);
    m_areas.push_back(std::move(area));
  }
  if (m_arch == McuArch::CortexM) {
    m_exc->numExc = 16 + std::min<uint32_t>(device.numIrqs, MCU_EXC_MAX - 16);
    const uint32_t bits = std::clamp<uint32_t>(device.priorityBits, 2, 8);
    m_exc->priorityMask = (0xFFu << (8 - bits)) & 0xFF;
  }
  m_main.stepper = false;
  m_stepper.stepper = true;
  if (makeEngine(m_main) != 0) return fail(m_error);
  m_uc = m_main.uc;
  m_active = &m_main;

  if (m_traceRing.empty()) setTraceCapacity(TRACE_DEFAULT_ENTRIES);
  clearTrace();
  if (m_countersEnabled) setCountersEnabled(true);  // the new areas need their counter tables
  reset(true);
  return 0;
}

void CMcu::reset(bool system) {
  if (!m_uc) return;
  m_sleeping = false;
  m_semihostPending = false;
  m_attn.lockup = false;
  m_attn.resetRequest = false;
  m_attn.watchHit = false;
  m_attn.vectorCatchHit = false;
  m_prevBlockValid = false;
  m_pcWritten = true;
  m_atBoundary = true;
  m_clearMonitor = m_arch == McuArch::CortexM && !m_isV6m && m_exclusivesSeen;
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

bool CMcu::onMemInvalid(int type, uint32_t address, int size) {
  m_memFaultValid = true;
  m_memFaultType = type;
  m_memFaultAddress = address;
  return false;
}

void CMcu::flushCode(uint32_t address, uint32_t length) {
  if (!length) return;
  for (Engine* e : {&m_main, &m_stepper}) {
    if (!e->uc) continue;
    uc_ctl_remove_cache(e->uc, address, static_cast<uint64_t>(address) + length);
    e->translated += TRANSLATION_BLOCK_WEIGHT;
  }
}

// A new translation of `icount` instructions at `pc`. The emulator reports those that follow another
// block, which is nearly all of them; exits and dropped translations are counted where they are made.
void CMcu::onTranslated(uc_struct* uc, uint32_t pc, uint32_t icount) {
  Engine& e = uc == m_stepper.uc ? m_stepper : m_main;
  e.translated += icount + TRANSLATION_BLOCK_WEIGHT;
  if (const Area* a = areaFor(pc); a && a->info.kind == McuMemKind::Ram)
    e.translatedRam += icount + TRANSLATION_BLOCK_WEIGHT;
  // Code that keeps rewriting itself within one run: stop before the new block for the rebuild.
  if (e.translated > e.budget + TRANSLATION_HARD_LIMIT && &e == m_active && m_inEmu && !m_emuStopped &&
      pc - MCU_SCRATCH_CODE >= 0x1000)
    stopBeforeBlock(pc, INT_REBUILD);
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
      if (forgetDecoded(a, static_cast<uint64_t>(a) + n) || area->kind == McuMemKind::Flash)
        m_attn.blocksStale = true;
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
      m_attn.blocksStale = true;
      std::fill(area->bytes.begin(), area->bytes.end(), 0xFF);
      flushCode(area->info.start, area->info.size);
      forgetDecoded(area->info.start, static_cast<uint64_t>(area->info.start) + area->info.size);
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Registers

uint32_t CMcu::regCount() const {
  return m_arch == McuArch::CortexM ? static_cast<uint32_t>(MCU_ARM_REG_COUNT)
                                    : static_cast<uint32_t>(MCU_RV_REG_COUNT);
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
  if (m_arch == McuArch::CortexM && index == MCU_ARM_CONTROL) v &= ~m_fpcaHidden;
  if (m_arch == McuArch::Riscv32) {
    // The emulator's CPU is larger than the device: RV32IMAC, machine mode only, timer bits in mip.
    if (index == MCU_RV_MISA) v = MCU_RV_MISA_VALUE;
    if (index == MCU_RV_MIP) v = (v & ~0x88u) | rvMip();
    if (index == MCU_RV_MSTATUS) v |= 3u << 11;
  }
  *value = v;
  return 0;
}

int CMcu::writeReg(uint32_t index, uint32_t value) {
  if (!m_uc || index >= regCount()) return -1;
  if (m_arch == McuArch::Riscv32 && index == MCU_RV_X0) return -1;  // x0 is hard-wired to zero
  if (index ==
      (m_arch == McuArch::CortexM ? static_cast<uint32_t>(MCU_ARM_PC) : static_cast<uint32_t>(MCU_RV_PC))) {
    m_atBoundary = true;  // where the debugger puts the core, interrupts may come
    return setPc(value);
  }
  const int reg = m_arch == McuArch::CortexM ? armUcReg(index) : rvUcReg(index);
  if (reg < 0) return -1;
  if (m_arch == McuArch::Riscv32) {
    if (index == MCU_RV_MISA) return 0;  // WARL: the extensions are fixed
    if (index == MCU_RV_MSTATUS) value |= 3u << 11;
    if (index == MCU_RV_MIP) value &= ~0x88u;  // MTIP and MSIP follow the timer block
  }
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
  if (m_arch == McuArch::CortexM && index == MCU_ARM_CONTROL) m_fpcaHidden = 0;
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
  m_prevBlockValid = false;  // no refill is due for a branch the PC write replaced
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

void CMcu::cbMem(uc_struct*, int type, uint64_t address, int size, int64_t value, void* self) {
  static_cast<CMcu*>(self)->onMemAccess(type, static_cast<uint32_t>(address), size, value);
}

bool CMcu::cbMemInvalid(uc_struct*, int type, uint64_t address, int size, int64_t, void* self) {
  return static_cast<CMcu*>(self)->onMemInvalid(type, static_cast<uint32_t>(address), size);
}

void CMcu::cbIntr(uc_struct*, uint32_t intno, void* self) {
  CMcu* mcu = static_cast<CMcu*>(self);
  mcu->onIntr(intno);
  mcu->armPassMonitorClear();
}

bool CMcu::cbInsnInvalid(uc_struct*, void* self) { return static_cast<CMcu*>(self)->onInsnInvalid(); }

void CMcu::cbTranslated(uc_struct* uc, uc_tb* cur, uc_tb*, void* self) {
  static_cast<CMcu*>(self)->onTranslated(uc, static_cast<uint32_t>(cur->pc), cur->icount);
}

uint64_t CMcu::cbPpbRead(uc_struct*, uint64_t offset, unsigned size, void* self) {
  CMcu* m = static_cast<CMcu*>(self);
  if (m->armScsRefused(0xE0000000u + static_cast<uint32_t>(offset), false)) return 0;
  const uint64_t blockEnd = m->m_cycles;
  m->m_cycles = m->cyclesAtAccess(0xE0000000u + static_cast<uint32_t>(offset), false);
  const uint64_t v = m->ppbRead(static_cast<uint32_t>(offset), size);
  m->m_cycles = blockEnd;
  return v;
}

void CMcu::cbPpbWrite(uc_struct*, uint64_t offset, unsigned size, uint64_t value, void* self) {
  CMcu* m = static_cast<CMcu*>(self);
  if (m->armScsRefused(0xE0000000u + static_cast<uint32_t>(offset), true)) return;
  const uint64_t blockEnd = m->m_cycles;
  m->m_cycles = m->cyclesAtAccess(0xE0000000u + static_cast<uint32_t>(offset), true);
  const bool wasDue = m->armExceptionDue();
  const bool wasStale = m->m_attn.blocksStale;
  m->ppbWrite(static_cast<uint32_t>(offset), size, value);
  // A store that pends an exception or changes how the next instructions run (CCR, FPCCR, FPDSCR).
  const uint32_t address = 0xE0000000u + static_cast<uint32_t>(offset);
  const bool rulesChanged = !wasStale && m->m_attn.blocksStale;
  if ((!wasDue && m->armExceptionDue()) || rulesChanged) m->learnScsStore(address);
  if (rulesChanged) m->stopAfterScsStore(address);
  m->m_cycles = blockEnd;
}

uint64_t CMcu::cbClintRead(uc_struct*, uint64_t offset, unsigned size, void* self) {
  CMcu* m = static_cast<CMcu*>(self);
  const uint64_t blockEnd = m->m_cycles;
  m->m_cycles = m->cyclesAtAccess(MCU_CLINT_BASE + static_cast<uint32_t>(offset), false);
  const uint64_t v = m->clintRead(static_cast<uint32_t>(offset), size);
  m->m_cycles = blockEnd;
  return v;
}

void CMcu::cbClintWrite(uc_struct*, uint64_t offset, unsigned size, uint64_t value, void* self) {
  CMcu* m = static_cast<CMcu*>(self);
  const uint64_t blockEnd = m->m_cycles;
  m->m_cycles = m->cyclesAtAccess(MCU_CLINT_BASE + static_cast<uint32_t>(offset), true);
  m->clintWrite(static_cast<uint32_t>(offset), size, value);
  m->m_cycles = blockEnd;
}

// ---------------------------------------------------------------------------------------------------
// The emulator library's store path. Unicorn 2.0.1 treats every page of RAM as clean, so each store to RAM
// takes its not-dirty path: that looks for translated code on the page to invalidate (which keeps code
// written into RAM right), but first builds a page collection, a tree with an entry per page of code in
// the range, allocated and freed on every store. The collection serves page locks that are empty in this
// single-threaded library, and nothing reads it (the invalidation looks the pages up itself): on store-heavy
// code it cost four fifths of the time. The library calls both functions through its PLT, so these take
// their place: for the release they were checked against, they build nothing; any other release runs the
// library's own.
#include <dlfcn.h>

namespace {

// Decided once as the library is loaded: it is asked on every store.
const bool g_pageCollectionUnused = [] {
  unsigned major = 0, minor = 0;
  const unsigned version = uc_version(&major, &minor);
  return major == 2 && minor == 0 && ((version >> 8) & 0xFFu) == 1;
}();

using PageCollectionLock = void* (*)(void* uc, uintptr_t start, uintptr_t end);
using PageCollectionUnlock = void (*)(void* set);

template <typename Fn>
Fn libraryOwn(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void* page_collection_lock_arm(void* uc, uintptr_t start, uintptr_t end) {
  if (g_pageCollectionUnused) return nullptr;
  static const auto own = libraryOwn<PageCollectionLock>("page_collection_lock_arm");
  return own ? own(uc, start, end) : nullptr;
}

void page_collection_unlock_arm(void* set) {
  if (g_pageCollectionUnused) return;
  static const auto own = libraryOwn<PageCollectionUnlock>("page_collection_unlock_arm");
  if (own) own(set);
}

void* page_collection_lock_riscv32(void* uc, uintptr_t start, uintptr_t end) {
  if (g_pageCollectionUnused) return nullptr;
  static const auto own = libraryOwn<PageCollectionLock>("page_collection_lock_riscv32");
  return own ? own(uc, start, end) : nullptr;
}

void page_collection_unlock_riscv32(void* set) {
  if (g_pageCollectionUnused) return;
  static const auto own = libraryOwn<PageCollectionUnlock>("page_collection_unlock_riscv32");
  if (own) own(set);
}

}  // extern "C"
