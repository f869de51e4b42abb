// Execution of CMcu: the run loop, the block callback that accounts for translated blocks, emulator exits
// for breakpoints and host-handled instructions, instruction checks and watchpoints.
#include "platform/mcu/mcu.h"
#include "platform/mcu/mcu_bytes.h"

#include "platform/mcu/mcu_exc_state.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using mcu_bytes::ld16;
using mcu_bytes::ld32;
using mcu_bytes::thumbExpandImm;

constexpr uint32_t CCR_UNALIGN_TRP = 1u << 3;
constexpr uint32_t CCR_DIV_0_TRP = 1u << 4;
constexpr uint8_t CHECK_IT_FLAG = 0x80;  // with a CHECK_* kind: the instruction is an IT member

inline uint64_t blockKey(uint32_t start, uint32_t bytes) {
  return (static_cast<uint64_t>(start) << 32) | bytes;
}

bool thumbIs32(uint16_t hw) { return (hw >> 11) >= 0x1D; }

// Host-handled Thumb instructions: BKPT, WFI, WFE, YIELD (16- and 32-bit forms).
bool thumbSpecial(uint16_t hw, uint16_t hw1, bool wide) {
  if (!wide) return (hw & 0xFF00) == 0xBE00 || hw == 0xBF30 || hw == 0xBF20 || hw == 0xBF10;
  return hw == 0xF3AF && (hw1 == 0x8003 || hw1 == 0x8002 || hw1 == 0x8001);
}

bool rvSpecial(uint32_t insn, bool wide) {
  if (!wide) return (insn & 0xFFFF) == 0x9002;      // C.EBREAK
  return insn == 0x00100073 || insn == 0x10500073;  // EBREAK, WFI
}

// Instructions that end a block by their kind, where the emulator always ends its translated block too:
// they write the PC, trap, wait for an event, or change what the translation of the next one depends on
// (CPS, MSR to a special register, ISB). Interrupt points follow them (see m_atBoundary).
bool thumbEndsBlock(uint16_t hw, uint16_t hw1, bool wide) {
  if (!wide) {
    return (hw & 0xF000) == 0xD000 ||                             // B<c>, UDF, SVC
           (hw & 0xF800) == 0xE000 ||                             // B
           (hw & 0xFF00) == 0x4700 ||                             // BX, BLX
           (hw & 0xFF87) == 0x4687 || (hw & 0xFF87) == 0x4487 ||  // MOV pc, ADD pc
           (hw & 0xFF00) == 0xBD00 || (hw & 0xF500) == 0xB100 ||  // POP {..., pc}, CBZ, CBNZ
           (hw & 0xFF00) == 0xBE00 || (hw & 0xFFE8) == 0xB660 ||  // BKPT, CPS
           hw == 0xBF10 || hw == 0xBF20 || hw == 0xBF30;          // YIELD, WFE, WFI
  }
  if ((hw & 0xF800) == 0xF000 && (hw1 & 0x8000)) {                    // branches and miscellaneous control
    if ((hw1 & 0x5000) != 0 || (hw & 0x0380) != 0x0380) return true;  // B.W, BL, B<c>.W
    const uint32_t op = (hw >> 4) & 0x7Fu;
    return op == 0x38 || op == 0x39 || op == 0x7F ||                             // MSR, UDF
           (op == 0x3B && (hw1 & 0xF0) == 0x60) ||                               // ISB
           (hw == 0xF3AF && (hw1 == 0x8001 || hw1 == 0x8002 || hw1 == 0x8003));  // YIELD, WFE, WFI
  }
  if ((hw & 0xFE50) == 0xE810 && (hw1 & 0x8000)) return true;            // LDM with the PC
  if ((hw & 0xFFF0) == 0xE8D0 && (hw1 & 0xFFE0) == 0xF000) return true;  // TBB, TBH
  return (hw & 0xFF70) == 0xF850 && (hw1 >> 12) == 15;                   // LDR pc
}

// RV32: branches and jumps, the SYSTEM instructions (ECALL, EBREAK, MRET, WFI, the CSR instructions) and
// FENCE.I.
bool rvEndsBlock(uint32_t insn, bool wide) {
  if (!wide) {
    const uint32_t low = insn & 0xFFFF;
    const uint32_t q1 = low & 0xE003;
    if (q1 == 0x2001 || q1 == 0xA001 || q1 == 0xC001 || q1 == 0xE001)
      return true;  // C.JAL, C.J, C.BEQZ, C.BNEZ
    // C.JR, C.JALR, C.EBREAK
    return (low & 0xE07F) == 0x8002 && ((low & 0x1000) ? true : (low & 0x0F80) != 0);
  }
  const uint32_t opcode = insn & 0x7F;
  return opcode == 0x63 || opcode == 0x6F || opcode == 0x67 || opcode == 0x73 ||
         (opcode == 0x0F && ((insn >> 12) & 7) == 1);
}

// Base addresses from which a store with its immediate offset (at most 4095) can reach the SCS.
bool mayReachScs(uint32_t base) { return base >= 0xE000D000u && base < 0xE000F000u; }

constexpr int MAX_IDLE_RESTARTS = 16;

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Run loop

McuStopReason CMcu::run(uint64_t maxInstructions, bool exactBudget) {
  return runLoop(maxInstructions, false, exactBudget);
}

McuStopReason CMcu::step() { return runLoop(UINT64_MAX, true, true); }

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

McuStopReason CMcu::runLoop(uint64_t maxInstructions, bool stepping, bool exactBudget) {
  if (m_semihostPending) {
    // The debugger served the call and moved the PC past the trap: the trap instruction has executed,
    // and is traced and counted as the core ran it.
    m_semihostPending = false;
    const uint32_t size = m_arch == McuArch::CortexM ? 2 : 4;
    if (m_uc && (pc() & ~1u) == m_semihostAt + size) accountOne(m_semihostAt, size);
  }
  m_stop = McuStopInfo();
  m_exactBudget = exactBudget;
  if (!m_uc) {
    m_stop.reason = McuStopReason::Error;
    return m_stop.reason;
  }
  m_pendingStop = McuStopReason::None;
  m_stepping = stepping;
  m_singleException = false;
  m_budgetEnd = UINT64_MAX - m_instructions < maxInstructions ? UINT64_MAX : m_instructions + maxInstructions;
  const uint64_t startInstructions = m_instructions;
  m_runStartInstructions = startInstructions;
  int startBp = findBreakpoint(pc());
  bool first = true;  // a breakpoint at the start address is the one being resumed from

  auto finish = [this](McuStopReason reason) {
    m_stepping = false;
    m_attn.single = false;
    m_tempExits.clear();
    m_suppressExitValid = false;
    m_resumeBpValid = false;
    syncExits();
    m_stop.reason = reason;
    m_stop.pc = pc();
    m_semihostPending = reason == McuStopReason::Semihosting;
    m_semihostAt = m_stop.pc & ~1u;
    if (reason == McuStopReason::VectorCatch || reason == McuStopReason::Lockup)
      m_stop.exception = m_stopException;
    return reason;
  };

  int idle = 0;
  bool onStepper = false;
  bool restarting = false;  // run the emulator again at once, keeping the run's exits
  int restarts = 0;         // restarts since the last progress
  for (;;) {
    if (m_runRequests.fetch_and(~RUN_REQUEST_HALT, std::memory_order_acq_rel) & RUN_REQUEST_HALT)
      return finish(McuStopReason::HaltRequest);
    if (m_attn.lockup) return finish(McuStopReason::Lockup);
    if (stepping && m_instructions > startInstructions && !m_singleException) {
      // An exception the instruction made due (a store that pends one, CPSIE, a lower BASEPRI) is taken
      // before the next instruction: the step ends at the handler, where a run would go on. Timer events
      // wait for the next step, which knows whether a block starts there.
      if (takePendingAt(pc() & ~1u, false)) {
        m_singleException = true;
        if (m_clearMonitor) armClearExclusive();
        continue;
      }
    }
    if (stepping && (m_instructions > startInstructions || m_singleException))
      return finish(McuStopReason::Step);
    if (m_attn.resetRequest) {
      m_attn.resetRequest = false;
      reset(true);
    }
    if (m_attn.watchHit) {
      // Stopped in the middle of the accessing instruction, with the PC at it: it runs again on its own
      // (its accesses repeat as they were), and the core halts after it.
      m_attn.watchHit = false;
      const McuStopInfo hit = m_stop;
      m_watchQuiet = true;
      const McuStopReason r = runLoop(UINT64_MAX, true, true);
      m_watchQuiet = false;
      if (r != McuStopReason::Step) return r;
      m_stop = hit;
      return finish(McuStopReason::Watchpoint);
    }
    if (m_attn.vectorCatchHit) {
      m_attn.vectorCatchHit = false;
      return finish(McuStopReason::VectorCatch);
    }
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
    // Giving way ends the run where the end of its budget would: after what the last block left to do.
    if (m_instructions >= m_budgetEnd) return finish(McuStopReason::None);
    if (yieldDue() &&
        (m_runRequests.fetch_and(~RUN_REQUEST_YIELD, std::memory_order_acq_rel) & RUN_REQUEST_YIELD))
      return finish(McuStopReason::None);
    if (m_clearMonitor) armClearExclusive();

    const uint32_t at = pc() & ~1u;
    if (m_prevBlockValid && !m_pcWritten && !restarting) {
      // Stopped at an exit after a taken branch: the refill is paid here, as the next block would.
      if (at != m_prevBlockEnd) m_cycles += 2;
      m_prevBlockValid = false;
    }
    if (!restarting) {
      // Timer events come at interrupt points only, in a run as in steps.
      const bool timers = m_atBoundary;
      if (timers && m_cycles >= m_nextEvent) processTimers();
      if (takePendingAt(at, timers)) {
        first = false;
        if (stepping) m_singleException = true;
        continue;
      }
      const int bp = findBreakpoint(at);
      if (bp != 0 && !(first && bp == startBp)) {
        m_stop.breakpointHandle = bp;
        return finish(McuStopReason::Breakpoint);
      }
      if (m_arch == McuArch::CortexM && !(armReadReg(UC_ARM_REG_XPSR) & XPSR_T)) {
        // Reached with EPSR.T clear (an even branch target): the emulator is started in Thumb state,
        // so the fault is raised here.
        first = false;
        armRaiseFault(EXC_USAGEFAULT, CFSR_INVSTATE, 0, false, at);
        if (stepping) m_singleException = true;
        continue;
      }
      uint32_t specialSize = 0;
      if (isSpecialAt(at, &specialSize)) {
        first = false;
        m_pendingStop = McuStopReason::None;
        handleSpecial(at, specialSize);
        if (m_pendingStop != McuStopReason::None) return finish(m_pendingStop);
        continue;
      }

      // The breakpoint resumed from: its callback lets the instruction run once. A breakpoint inside an
      // IT block is an exit: the instruction runs on its own, the exit lifted, with an exit after it and
      // a stop before any second block (a branch); so does every step.
      const bool bpExit = bp != 0 && isItMember(at);
      m_resumeBpValid = first && bp != 0 && !bpExit;
      m_resumeBp = at;
      m_attn.single = stepping || (first && bpExit);
      first = false;
      m_tempExits.clear();
      m_suppressExitValid = false;
      onStepper = false;
      if (m_attn.single) {
        m_singleBlocks = 0;
        // A step on the stepper needs no exit, and so no new translation.
        onStepper = stepping && stepperCanStep(at) && useEngine(m_stepper);
        m_stepAt = at;
        m_stepInsnDue = onStepper;
        if (!onStepper) {
          m_tempExits.assign(1, at + insnSizeAt(at));
          if (bpExit) {
            m_suppressExitValid = true;
            m_suppressExit = at;
          }
        }
      }
      if (!onStepper && !useEngine(m_main)) {
        m_error = "the emulator could not be rebuilt: " + m_error;
        return finish(McuStopReason::Error);
      }
    }
    restarting = false;
    if ((m_active->translated > m_active->budget || m_active->rebuildDue) && !rebuildEngine(*m_active)) {
      m_error = "the emulator could not be rebuilt: " + m_error;
      m_stop = McuStopInfo();
      m_stop.reason = McuStopReason::Error;
      return m_stop.reason;
    }
    applyPendingHooks();
    syncExits();

    const uint64_t beforeInstructions = m_instructions;
    const uint64_t beforeCycles = m_cycles;
    m_internal = INT_NONE;
    m_memFaultValid = false;
    m_pendingStop = McuStopReason::None;
    m_curBlock = nullptr;
    m_inEmu = true;
    m_emuStopped = false;
    m_active->ran = true;
    const uint32_t begin = m_arch == McuArch::CortexM ? (at | 1u) : at;
    const uc_err err = uc_emu_start(m_uc, begin, 0xFFFFFFFFull, 0, 0);
    m_inEmu = false;
    if (m_parked) {
      m_parked = false;
      setPc(m_parkedPc);
      if (m_parkedIt || m_parkedNoThumb)
        armWriteReg(UC_ARM_REG_XPSR,
                    ((armReadReg(UC_ARM_REG_XPSR) | m_parkedIt) & ~(m_parkedNoThumb ? XPSR_T : 0u)));
      m_parkedIt = 0;
      m_parkedNoThumb = false;
    }
    // The same instruction again after new exits or callbacks; else the step, budget and timer exits
    // have served their run.
    if (m_internal == INT_RESTART && m_instructions == beforeInstructions && (pc() & ~1u) == at) {
      m_internal = INT_NONE;
      // Every restart changes exits or callbacks, so a few in a row are normal. More mean a restart that
      // repeats itself: end the slice, so that the caller can let a halt or a reset in instead of spinning
      // with its lock held.
      if (++restarts > MAX_IDLE_RESTARTS) {
        m_error = "the emulator made no progress";
        return finish(stepping ? McuStopReason::Error : McuStopReason::None);
      }
      restarting = true;
      continue;
    }
    if (m_instructions != beforeInstructions || m_cycles != beforeCycles) restarts = 0;
    m_attn.single = false;
    m_tempExits.clear();
    m_suppressExitValid = false;
    m_resumeBpValid = false;

    bool progress = m_instructions != beforeInstructions || m_cycles != beforeCycles;
    if (m_internal != INT_NONE) {
      const int what = m_internal;
      m_internal = INT_NONE;
      progress = true;
      switch (what) {
        case INT_RESET:
          reset(true);
          break;
        case INT_REBUILD:  // the rebuild comes before the next start
          break;
        case INT_FP_CONTEXT:
          // The instruction has not run: a breakpoint there has stopped already.
          first = true;
          startBp = findBreakpoint(pc());
          break;
        case INT_SCS_FAULT:
          armRaiseFault(EXC_BUSFAULT, CFSR_PRECISERR, m_scsFaultAddress, true, pc() & ~1u);
          break;
        case INT_INVALID: {
          const uint32_t where = curInsnAddress(pc());
          rollbackAfter(where);
          if (m_arch == McuArch::CortexM)
            armHandleInvalid(where);
          else
            rvHandleInvalid(where);
          break;
        }
        default:
          break;
      }
      if (m_pendingStop != McuStopReason::None) return finish(m_pendingStop);
      continue;
    }
    if (err != UC_ERR_OK) {
      progress = true;
      uint32_t where = curInsnAddress(pc());
      if (m_memFaultValid) {
        const int t = m_memFaultType;
        const bool fetch = t == UC_MEM_FETCH_UNMAPPED || t == UC_MEM_FETCH_PROT;
        // A failed fetch leaves the start of a translation behind in the emulator's buffer.
        if (fetch) m_active->translated += TRANSLATION_BLOCK_WEIGHT * 4;
        if (!fetch)
          where = faultingAccessInsn(m_memFaultAddress, t == UC_MEM_WRITE_UNMAPPED || t == UC_MEM_WRITE_PROT,
                                     where);
        else
          where = pc() & ~1u;
        setPc(where);
      }
      rollbackAfter(where);
      if (!m_memFaultValid) {
        if (err == UC_ERR_INSN_INVALID || err == UC_ERR_EXCEPTION) {
          if (m_arch == McuArch::CortexM)
            armHandleInvalid(where);
          else
            rvHandleInvalid(where);
          continue;
        }
        m_error = std::string("emulator error: ") + uc_strerror(err);
        return finish(McuStopReason::Error);
      }
      if (m_arch == McuArch::CortexM)
        armHandleMemFault(where);
      else
        rvHandleMemFault(where);
      continue;
    }
    if (m_pendingStop != McuStopReason::None) return finish(m_pendingStop);
    // A callback that stops before the same instruction, with nothing for the loop to carry out there, stops
    // there again on every try: end the slice as for restarts without progress.
    if (!progress && m_emuStopped && (pc() & ~1u) == at && ++restarts > MAX_IDLE_RESTARTS) {
      m_error = "the emulator made no progress";
      return finish(stepping ? McuStopReason::Error : McuStopReason::None);
    }
    // Guard against an engine that returns without running anything (would loop forever).
    if (progress || m_emuStopped || pc() != begin) {
      idle = 0;
    } else if (++idle > 3) {
      m_error = "the emulator made no progress";
      return finish(McuStopReason::Error);
    }
  }
}

// Exceptions due at `address`; without `timers` (away from an interrupt point) the RV32 interrupts wait
// (SysTick's pends only when processTimers() runs).
bool CMcu::takePendingAt(uint32_t address, bool timers) {
  if (m_arch == McuArch::CortexM) return m_exc->anyPending && armTakePendingException(address);
  if (timers && (m_nextEvent <= m_cycles || m_msip)) return rvTakePendingInterrupt(address, timers);
  return false;
}

// ---------------------------------------------------------------------------------------------------
// The block callback: stops, exceptions, accounting.

// Asked from the block callback or an instruction callback, a stop takes effect before the block or the
// instruction. The emulator may leave a stale PC behind (a block entered through a chained branch), so the
// run loop puts the PC back. (Parking the core at an exit instead would cost a translation each time: the
// emulator translates the block of an exit again whenever the core reaches it.)
void CMcu::stopBeforeBlock(uint32_t address, int internal) {
  if (internal != INT_NONE)
    requestInternalStop(internal);
  else
    stopEmu(McuStopReason::None);
  m_parked = true;
  m_parkedPc = address;
  if (m_arch == McuArch::CortexM) m_parkedNoThumb = !(armReadReg(UC_ARM_REG_XPSR) & XPSR_T);
}

// Trace and counters, a block at a time: one trace entry per block run, and the counters of its
// instructions added when they are read (foldCounts). `start` is the clock when the block starts
// (m_cycles, with the refill of a branch that led here). Inlined in the fast path: trace and counters
// must cost at most about what the block itself does.
[[gnu::always_inline]] inline void CMcu::accountBlock(Block& b, uint64_t start) {
  m_curBlockTraced = false;
  if (!m_traceControls.empty() || &b == &m_stepBlock || !b.count) [[unlikely]] {
    accountBlockSlow(b, start);
    return;
  }
  if (m_traceEnabled && m_traceRecording) {
    const uint32_t shape = b.traceShape != NO_SHAPE ? b.traceShape : traceShapeOf(b);
    m_traceRing[m_traceRuns++ & m_traceMask] = {shape, b.count, start};
    m_traceWritten += b.count;
    m_curBlockTraced = true;
  }
  // foldCounts() looks at the area; a block with runs to add is in the list already.
  if (m_countersEnabled && b.runs++ == 0 && !b.countPending) {
    b.countPending = true;
    m_countedBlocks.push_back(&b);
  }
  // Separate stores: read back as one 16-byte load they would stall the next block's accounting.
  m_instructions += b.count;
  m_cycles = start + b.cost;
}

// With trace control points, the stepper's one-instruction view of a block (counted at once) and empty
// blocks.
void CMcu::accountBlockSlow(Block& b, uint64_t start) {
  m_cycles = start;
  if (!m_traceControls.empty()) {
    traceControlled(b);
  } else if (m_traceEnabled && m_traceRecording && b.count) {
    const uint32_t shape = b.traceShape != NO_SHAPE ? b.traceShape : traceShapeOf(b);
    m_traceRing[m_traceRuns++ & m_traceMask] = {shape, b.count, start};
    m_traceWritten += b.count;
    m_curBlockTraced = true;
  }
  if (m_countersEnabled && b.count) {
    if (&b != &m_stepBlock) {
      if (b.runs++ == 0 && !b.countPending) {
        b.countPending = true;
        m_countedBlocks.push_back(&b);
      }
    } else if (b.area && !b.area->fetched.empty()) {
      const Insn& in = m_insns[b.first];
      const uint32_t pos = (in.pc - b.area->info.start) / 2;
      ++b.area->fetched[pos];
      if (!(in.flags & INSN_IT_MEMBER)) ++b.area->executed[pos];
    }
  }
  m_instructions += b.count;
  m_cycles = start + b.cost;
}

// The common case of onBlock(), kept small: a block decoded before, with no stop, exception, timer
// event, budget end or extra accounting due before its end. False leaves everything to onBlock(). Forced
// into the callback: it runs once per block, and its own call was a sixth of its cost.
[[gnu::always_inline]] inline bool CMcu::onBlockFast(uint32_t address, uint32_t size) {
  const BlockSlot& slot = m_blockSlots[(address >> 1) & (BLOCK_SLOTS - 1)];
  if (slot.start != address || slot.bytes != size) return false;
  Block* b = slot.block;
  if (b->fastGen != m_exitsGen || m_attn.any() || *m_pendingFlag ||
      m_runRequests.load(std::memory_order_relaxed) != 0)
    return false;
  uint64_t c = m_cycles;
  const bool taken = m_prevBlockValid && address != m_prevBlockEnd;
  if (taken) c += 2;  // taken branch: refill
  if (c + b->cost >= m_nextEvent || m_instructions + b->count > m_budgetEnd) return false;
  if (m_extraAccounting) {
    if (m_prevBlockValid && !taken && m_prevCondBranch) uncountFallThrough();
    accountBlock(*b, c);
  } else {
    m_cycles = c + b->cost;
    m_instructions += b->count;
  }
  m_curBlockBoundary = m_atBoundary;
  m_atBoundary = b->endsBoundary;
  m_curBlockCycles = c;
  m_curBlock = b;
  m_pcWritten = false;
  m_prevBlockValid = b->count != 0;
  m_prevBlockEnd = b->endPc;
  m_prevCondBranch = b->lastCondBranch;
  m_prevCondBranchPc = b->lastPc;
  m_prevCountBlock = b;
  return true;
}

void CMcu::onBlock(uint32_t address, uint32_t size) {
  if (address - MCU_SCRATCH_CODE < 0x1000 || address >= MCU_EXC_RETURN_PAGE) return;  // the host's own pages
  if (m_prevBlockValid && !m_pcWritten) {
    if (address != m_prevBlockEnd) {
      m_cycles += 2;  // taken branch: pipeline refill
    } else if (m_prevCondBranch) {
      uncountFallThrough();
    }
  }
  m_prevBlockValid = false;
  m_pcWritten = false;
  m_curBlock = nullptr;

  if (m_attn.single && m_singleBlocks++ > 0) {
    stopBeforeBlock(address, INT_NONE);
    return;
  }
  const uint8_t requests = m_runRequests.load(std::memory_order_relaxed);
  if ((requests & RUN_REQUEST_HALT) || ((requests & RUN_REQUEST_YIELD) && yieldDue()) || m_attn.watchHit ||
      m_attn.resetRequest || m_attn.vectorCatchHit || m_attn.lockup) {
    stopBeforeBlock(address, INT_NONE);  // the run loop reports it
    return;
  }
  // A step's block: the run loop has looked at timers and exceptions where it starts.
  if (!m_attn.single && m_atBoundary && m_cycles >= m_nextEvent) processTimers();
  const bool maybePending =
      !m_attn.single && (m_arch == McuArch::CortexM ? m_exc->anyPending
                                                    : (m_atBoundary && (m_nextEvent <= m_cycles || m_msip)));
  if (maybePending && takePendingAt(address, m_atBoundary)) {
    if (m_stepping) m_singleException = true;
    // The emulator goes on at the handler by itself after the PC write; the run loop takes over where it
    // has more to do there.
    if (m_attn.any() || m_clearMonitor ||
        (m_arch == McuArch::CortexM && !(armReadReg(UC_ARM_REG_XPSR) & XPSR_T)))
      stopEmu(McuStopReason::None);
    armPassMonitorClear();
    return;
  }
  if (m_attn.blocksStale) clearBlocks();
  // The direct-mapped slot first: a flash block found there is current.
  Block* b = nullptr;
  const BlockSlot& slot = m_blockSlots[(address >> 1) & (BLOCK_SLOTS - 1)];
  if (slot.start == address && slot.bytes == size && !slot.block->inRam)
    b = slot.block;
  else if (!(b = findBlock(address, size)))
    b = decodeBlock(address, size);
  if (b->exitsGen != m_exitsGen) refreshBlockExits(*b);
  if (b->inRam) m_active->ranRamCode = true;
  if (m_active->stepper) {
    // The stepper stops before the block's second instruction: only the first is accounted.
    const Insn* in = m_insns.data() + b->first;
    Block& v = m_stepBlock;
    v.start = b->start;
    v.bytes = b->bytes;
    v.first = b->first;
    v.count = v.fullCount = b->fullCount ? 1 : 0;
    v.cost = v.fullCost = v.count ? in[0].cost : 0;
    v.lastCondBranch = v.fullLastCondBranch = v.count && b->fullCount == 1 && b->fullLastCondBranch;
    v.lastPc = v.count ? in[0].pc : b->start;
    v.endPc = v.count ? in[0].pc + in[0].size : b->start;
    v.endsBoundary = v.count && (in[0].flags & INSN_ENDS_BLOCK);
    v.inRam = b->inRam;
    v.area = b->area;
    v.traceShape = m_traceEnabled && v.count ? traceShapeOf(*b) : NO_SHAPE;
    b = &v;
  }
  if (!m_pendingHooks.empty() || !m_dirtyCode.empty() || m_staleTranslationsForTest) {
    stopBeforeBlock(address, INT_RESTART);  // translate again with the new exits and callbacks
    return;
  }
  if (m_instructions + b->count > m_budgetEnd && (m_exactBudget || m_instructions >= m_budgetEnd)) {
    if (m_instructions < m_budgetEnd)
      m_tempExits.push_back(m_insns[b->first + static_cast<uint32_t>(m_budgetEnd - m_instructions)].pc);
    stopBeforeBlock(address, INT_RESTART);
    return;
  }
  m_curBlockCycles = m_cycles;
  if (m_extraAccounting) {
    accountBlock(*b, m_cycles);
  } else {
    m_instructions += b->count;
    m_cycles += b->cost;
  }
  m_curBlockBoundary = m_atBoundary;
  m_atBoundary = b->endsBoundary;
  m_curBlock = b;
  if (b->count) {
    m_prevBlockValid = true;
    m_prevBlockEnd = b->endPc;
    m_prevCondBranch = b->lastCondBranch;
    m_prevCondBranchPc = b->lastPc;
    m_prevCountBlock = b;
  }
}

// A conditional branch that fell through was fetched but its condition failed.
void CMcu::uncountFallThrough() {
  if (!m_countersEnabled) return;
  if (m_prevCountBlock) foldCounts(*m_prevCountBlock);
  if (Area* a = areaFor(m_prevCondBranchPc); a && !a->executed.empty()) {
    uint64_t& e = a->executed[(m_prevCondBranchPc - a->info.start) / 2];
    if (e) --e;
  }
}

// With trace control points: recording may start or stop at any instruction of the block.
void CMcu::traceControlled(Block& b) {
  const Insn* in = m_insns.data() + b.first;
  const uint32_t shape = m_traceEnabled && b.count ? traceShapeOf(b) : NO_SHAPE;
  const uint64_t mask = m_traceRing.size() - 1;
  uint64_t c = m_cycles;
  bool open = false;  // the last instruction was recorded: the run goes on
  for (uint32_t i = 0; i < b.count; ++i) {
    for (const TraceControl& tc : m_traceControls) {
      if (tc.address == in[i].pc) m_traceRecording = tc.start;
    }
    if (m_traceEnabled && m_traceRecording) {
      if (open)
        ++m_traceRing[(m_traceRuns - 1) & mask].count;
      else
        m_traceRing[m_traceRuns++ & mask] = {shape + i, 1, c};
      open = true;
      ++m_traceWritten;
    } else {
      open = false;
    }
    c += in[i].cost;
  }
}

// The block's instructions in m_traceShapes, copied there the first time the block is traced.
uint32_t CMcu::traceShapeOf(Block& b) {
  if (b.traceShape != NO_SHAPE) return b.traceShape;
  const Insn* in = m_insns.data() + b.first;
  std::vector<TraceInsn> insns(b.fullCount);
  for (uint32_t i = 0; i < b.fullCount; ++i) insns[i] = {in[i].pc, in[i].size, in[i].cost, i == 0};
  b.traceShape = appendShape(insns.data(), b.fullCount);
  return b.traceShape;
}

uint32_t CMcu::appendShape(const TraceInsn* insns, uint32_t count) {
  if (m_traceShapes.size() + count > m_traceShapeLimit) compactTraceShapes();
  const auto at = static_cast<uint32_t>(m_traceShapes.size());
  m_traceShapes.insert(m_traceShapes.end(), insns, insns + count);
  return at;
}

// Shapes outlive their blocks (the trace refers to them after the blocks are dropped and decoded again):
// when they have grown enough, only those the ring refers to are kept. Blocks copy theirs again when
// next traced.
void CMcu::compactTraceShapes() {
  std::vector<TraceInsn> kept;
  std::unordered_map<uint32_t, uint32_t> moved;  // old start of a shape -> new
  const uint64_t mask = m_traceRing.size() - 1;
  const uint64_t runs = std::min<uint64_t>(m_traceRuns, m_traceRing.size());
  for (uint64_t k = 0; k < runs; ++k) {
    TraceRun& r = m_traceRing[(m_traceRuns - 1 - k) & mask];
    uint32_t start = r.shape;
    while (!m_traceShapes[start].first) --start;
    auto [it, fresh] = moved.try_emplace(start, static_cast<uint32_t>(kept.size()));
    if (fresh) {
      uint32_t end = start + 1;
      while (end < m_traceShapes.size() && !m_traceShapes[end].first) ++end;
      kept.insert(kept.end(), m_traceShapes.begin() + start, m_traceShapes.begin() + end);
    }
    r.shape = it->second + (r.shape - start);
  }
  m_traceShapes = std::move(kept);
  m_traceShapeLimit = std::max<size_t>(2 * m_traceShapes.size() + 2 * m_traceRing.size(), size_t{1} << 16);
  for (Block& b : m_blocks) b.traceShape = NO_SHAPE;
  m_stepBlock.traceShape = NO_SHAPE;
  m_oneShapes.clear();
}

// Adds the block's runs to its area's counters: before its instructions counted change or it goes, and
// before the counters are read.
void CMcu::foldCounts(Block& b) const {
  if (!b.runs) return;
  const uint64_t n = b.runs;
  b.runs = 0;
  if (!b.area || b.area->fetched.empty()) return;
  const Insn* in = m_insns.data() + b.first;
  uint64_t* fetched = b.area->fetched.data();
  uint64_t* executed = b.area->executed.data();
  const uint32_t base = b.area->info.start;
  for (uint32_t i = 0; i < b.count; ++i) {
    const uint32_t pos = (in[i].pc - base) / 2;
    fetched[pos] += n;
    if (!(in[i].flags & INSN_IT_MEMBER)) executed[pos] += n;
  }
}

void CMcu::foldAllCounts() const {
  for (Block* b : m_countedBlocks) {
    foldCounts(*b);
    b->countPending = false;
  }
  m_countedBlocks.clear();
}

// Runs not yet added are dropped (the counters are cleared, or their areas go).
void CMcu::discardCounts() {
  for (Block* b : m_countedBlocks) {
    b->runs = 0;
    b->countPending = false;
  }
  m_countedBlocks.clear();
}

// An instruction the host carried out outside any block (WFI, WFE, YIELD, a trapping EBREAK).
void CMcu::accountOne(uint32_t address, uint32_t size, uint32_t cost, bool endsBlock) {
  for (const TraceControl& tc : m_traceControls) {
    if (tc.address == address) m_traceRecording = tc.start;
  }
  if (m_traceEnabled && m_traceRecording) {
    const uint64_t key = address | uint64_t{size} << 32 | uint64_t{cost} << 40;
    auto it = m_oneShapes.find(key);
    if (it == m_oneShapes.end()) {
      const TraceInsn one{address, static_cast<uint8_t>(size), static_cast<uint8_t>(cost), true};
      const uint32_t shape = appendShape(&one, 1);
      it = m_oneShapes.emplace(key, shape).first;
    }
    m_traceRing[m_traceRuns++ & (m_traceRing.size() - 1)] = {it->second, 1, m_cycles};
    ++m_traceWritten;
  }
  if (m_countersEnabled) {
    if (Area* a = areaFor(address); a && !a->fetched.empty()) {
      ++a->fetched[(address - a->info.start) / 2];
      ++a->executed[(address - a->info.start) / 2];
    }
  }
  ++m_instructions;
  m_cycles += cost;
  m_prevBlockValid = false;
  m_atBoundary = endsBlock;
}

// The block was accounted in full at its start; the instructions from `address` on did not run.
void CMcu::rollbackFrom(uint32_t address) {
  if (!m_curBlock) return;
  Block& b = *m_curBlock;
  const Insn* in = m_insns.data() + b.first;
  uint32_t k = 0;
  while (k < b.count && in[k].pc != address) ++k;
  if (k == b.count) return;
  const uint32_t n = b.count - k;
  for (uint32_t i = k; i < b.count; ++i) m_cycles -= in[i].cost;
  if (m_countersEnabled && b.area && !b.area->fetched.empty()) {
    if (&b == &m_stepBlock) {
      const uint32_t pos = (in[0].pc - b.area->info.start) / 2;  // k is 0: the one instruction
      if (b.area->fetched[pos]) --b.area->fetched[pos];
      if (!(in[0].flags & INSN_IT_MEMBER) && b.area->executed[pos]) --b.area->executed[pos];
    } else if (b.runs) {
      // This run counts the instructions before `address` only.
      --b.runs;
      for (uint32_t i = 0; i < k; ++i) {
        const uint32_t pos = (in[i].pc - b.area->info.start) / 2;
        ++b.area->fetched[pos];
        if (!(in[i].flags & INSN_IT_MEMBER)) ++b.area->executed[pos];
      }
    }
  }
  m_instructions -= n;
  if (m_curBlockTraced && m_traceWritten >= n) {
    TraceRun& r = m_traceRing[(m_traceRuns - 1) & (m_traceRing.size() - 1)];
    r.count -= n;
    if (!r.count) --m_traceRuns;
    m_traceWritten -= n;
  }
  m_atBoundary = k ? (in[k - 1].flags & INSN_ENDS_BLOCK) != 0 : m_curBlockBoundary;
  m_curBlock = nullptr;
  m_prevBlockValid = false;
}

void CMcu::rollbackAfter(uint32_t address) {
  if (!m_curBlock) return;
  const Insn* in = m_insns.data() + m_curBlock->first;
  for (uint32_t i = 0; i < m_curBlock->count; ++i) {
    if (in[i].pc == address) {
      if (i + 1 < m_curBlock->count)
        rollbackFrom(in[i + 1].pc);
      else
        m_curBlock = nullptr;
      return;
    }
  }
}

// The instruction of the current block that raised an exception. The emulator leaves the PC at the
// faulting instruction, past it (RV32 ECALL and illegal instructions) or, for a memory fault, at the
// block's start: a PC that is not one of the block's instructions means the block's last one.
uint32_t CMcu::curInsnAddress(uint32_t pcNow) const {
  pcNow &= ~1u;
  if (!m_curBlock) return pcNow;
  if (!m_curBlock->count) return m_curBlock->start;  // the block's first instruction faulted
  const Insn* in = m_insns.data() + m_curBlock->first;
  for (uint32_t i = 0; i < m_curBlock->count; ++i) {
    if (in[i].pc == pcNow) return pcNow;
  }
  return in[m_curBlock->count - 1].pc;
}

// The memory access an instruction makes, from the registers as they are now: [*lo, *lo + *len).
// False for an instruction that does not access memory (or a form not decoded here).
bool CMcu::accessRange(uint32_t address, uint32_t* lo, uint32_t* len, bool* write) {
  const uint8_t* p = hostPtr(address, 2);
  if (!p) return false;
  if (m_arch == McuArch::Riscv32) {
    auto reg = [this](uint32_t r) { return r == 0 ? 0u : rvReadCsr(UC_RISCV_REG_X0 + static_cast<int>(r)); };
    const uint16_t low = ld16(p);
    if ((low & 3) != 3) {
      const uint32_t q = low & 3, f3 = low >> 13;
      if (q == 0 && (f3 == 2 || f3 == 6)) {  // C.LW / C.SW
        *lo = reg(8 + ((low >> 7) & 7)) + (((low >> 10) & 7) << 3) + (((low >> 6) & 1) << 2) +
              (((low >> 5) & 1) << 6);
        *len = 4;
        *write = f3 == 6;
        return true;
      }
      if (q == 2 && f3 == 2) {  // C.LWSP
        *lo = reg(2) + (((low >> 4) & 7) << 2) + (((low >> 12) & 1) << 5) + (((low >> 2) & 3) << 6);
        *len = 4;
        *write = false;
        return true;
      }
      if (q == 2 && f3 == 6) {  // C.SWSP
        *lo = reg(2) + (((low >> 9) & 0xF) << 2) + (((low >> 7) & 3) << 6);
        *len = 4;
        *write = true;
        return true;
      }
      return false;
    }
    const uint8_t* p4 = hostPtr(address, 4);
    if (!p4) return false;
    const uint32_t insn = ld32(p4);
    const uint32_t opcode = insn & 0x7F, f3 = (insn >> 12) & 7;
    const uint32_t base = reg((insn >> 15) & 0x1F);
    const uint32_t sizes[4] = {1, 2, 4, 4};
    if (opcode == 0x03) {
      *lo = base + static_cast<uint32_t>(static_cast<int32_t>(insn) >> 20);
      *len = sizes[f3 & 3];
      *write = false;
      return true;
    }
    if (opcode == 0x23) {
      *lo = base + static_cast<uint32_t>(((static_cast<int32_t>(insn) >> 25) << 5) | ((insn >> 7) & 0x1F));
      *len = sizes[f3 & 3];
      *write = true;
      return true;
    }
    if (opcode == 0x2F) {
      *lo = base;
      *len = 4;
      *write = (insn >> 27) != 2;  // all but LR write
      return true;
    }
    return false;
  }
  auto reg = [this](uint32_t r) { return armGpr(r); };
  const uint16_t hw = ld16(p);
  if (!thumbIs32(hw)) {
    const uint32_t rn = (hw >> 3) & 7u, imm5 = (hw >> 6) & 0x1Fu;
    *write = !(hw & 0x800u);
    switch (hw >> 12) {
      case 0x5: {
        static const uint8_t sizes[8] = {4, 2, 1, 1, 4, 2, 1, 2};
        const uint32_t op = (hw >> 9) & 7u;
        *lo = reg(rn) + reg((hw >> 6) & 7u);
        *len = sizes[op];
        *write = op <= 2;
        return true;
      }
      case 0x6:
        *lo = reg(rn) + imm5 * 4;
        *len = 4;
        return true;
      case 0x7:
        *lo = reg(rn) + imm5;
        *len = 1;
        return true;
      case 0x8:
        *lo = reg(rn) + imm5 * 2;
        *len = 2;
        return true;
      case 0x9:
        *lo = reg(13) + (hw & 0xFFu) * 4;
        *len = 4;
        return true;
      case 0xC:
        *lo = reg((hw >> 8) & 7u);
        *len = 4u * static_cast<uint32_t>(std::popcount(static_cast<unsigned>(hw & 0xFF)));
        return true;
      default:
        break;
    }
    if ((hw & 0xF800) == 0x4800) {
      *lo = ((address + 4) & ~3u) + (hw & 0xFFu) * 4;
      *len = 4;
      *write = false;
      return true;
    }
    if ((hw & 0xFE00) == 0xB400 || (hw & 0xFE00) == 0xBC00) {
      const uint32_t n = static_cast<uint32_t>(std::popcount(static_cast<unsigned>(hw & 0x1FF)));
      *write = (hw & 0xFE00) == 0xB400;
      *lo = *write ? reg(13) - 4 * n : reg(13);
      *len = 4 * n;
      return true;
    }
    return false;
  }
  const uint8_t* p4 = hostPtr(address, 4);
  if (!p4) return false;
  const uint16_t hw1 = ld16(p4 + 2);
  const uint32_t rn = hw & 0xFu;
  const uint32_t base = rn == 15 ? ((address + 4) & ~3u) : reg(rn);
  *write = !(hw & 0x10u);
  if ((hw & 0xFE00) == 0xF800) {
    const uint32_t sizes[4] = {1, 2, 4, 4};
    *len = sizes[(hw >> 5) & 3u];
    if (rn == 15)
      *lo = (hw & 0x80u) ? base + (hw1 & 0xFFFu) : base - (hw1 & 0xFFFu);
    else if (hw & 0x80u)
      *lo = base + (hw1 & 0xFFFu);
    else if (hw1 & 0x800u)
      *lo = (hw1 & 0x400u) ? ((hw1 & 0x200u) ? base + (hw1 & 0xFFu) : base - (hw1 & 0xFFu)) : base;
    else
      *lo = base + (reg(hw1 & 0xFu) << ((hw1 >> 4) & 3u));
    return true;
  }
  if ((hw & 0xFE40) == 0xE840 && (hw & 0x0120) != 0) {  // LDRD / STRD
    const uint32_t imm = (hw1 & 0xFFu) * 4;
    *lo = (hw & 0x100u) ? ((hw & 0x80u) ? base + imm : base - imm) : base;
    *len = 8;
    return true;
  }
  if ((hw & 0xFFE0) == 0xE840) {  // LDREX / STREX
    *lo = base + (hw1 & 0xFFu) * 4;
    *len = 4;
    return true;
  }
  if ((hw & 0xFE40) == 0xE800) {  // LDM / STM
    const uint32_t n = static_cast<uint32_t>(std::popcount(static_cast<unsigned>(hw1 & 0xDFFF)));
    *lo = ((hw >> 7) & 3u) == 2 ? base - 4 * n : base;
    *len = 4 * n;
    return true;
  }
  if ((hw & 0xEE00) == 0xEC00 && (hw1 & 0x0E00) == 0x0A00) {  // VLDR / VSTR / VLDM / VSTM
    *lo = base >= 0x100 ? base - 0x100 : 0;
    *len = 0x200;
    return true;
  }
  return false;
}

// The instruction of the current block whose access hit `faultAddress`. The emulator leaves the PC at the
// block's start after a memory fault or in a memory callback, and the registers as the accessing
// instruction found them: every instruction whose access, computed from them, covers the address may be
// it, unless the block sets one of its address registers to a constant before it that the register does
// not hold. Of those left, an earlier one is taken only if it would have faulted first, that is unless
// one of its address registers was written between it and the later one (the base reloaded, or written
// back by the instruction itself).
uint32_t CMcu::faultingAccessInsn(uint32_t faultAddress, bool write, uint32_t fallback) {
  if (!m_curBlock) return fallback;
  const Insn* in = m_insns.data() + m_curBlock->first;
  std::vector<uint32_t> candidates;  // indexes into the block
  uint32_t constants[32];
  for (uint32_t i = 0; i < m_curBlock->count; ++i) {
    uint32_t lo = 0, len = 0;
    bool w = false;
    if (!accessRange(in[i].pc, &lo, &len, &w) || w != write || faultAddress - lo >= len) continue;
    const uint32_t known = constantRegsBefore(*m_curBlock, i, constants) & addressRegs(in[i].pc);
    bool consistent = true;
    for (uint32_t r = 0; r < 32 && consistent; ++r) {
      if (!(known & (1u << r))) continue;
      const uint32_t now =
          m_arch == McuArch::CortexM ? armGpr(r) : (r ? rvReadCsr(UC_RISCV_REG_X0 + static_cast<int>(r)) : 0);
      consistent = now == constants[r];
    }
    if (consistent) candidates.push_back(i);
  }
  if (candidates.empty()) return fallback;
  uint32_t chosen = candidates.front();
  for (size_t k = 1; k < candidates.size(); ++k) {
    bool passed = true;  // every earlier candidate had its address changed before candidate k
    for (size_t j = 0; j < k && passed; ++j) {
      uint32_t written = 0;
      for (uint32_t i = candidates[j]; i < candidates[k]; ++i) written |= regsWritten(in[i].pc);
      passed = (written & addressRegs(in[candidates[j]].pc)) != 0;
    }
    if (passed) chosen = candidates[k];
  }
  return in[chosen].pc;
}

// ---------------------------------------------------------------------------------------------------
// Decoded blocks

CMcu::Block* CMcu::findBlock(uint32_t address, uint32_t bytes) {
  BlockSlot& slot = m_blockSlots[(address >> 1) & (BLOCK_SLOTS - 1)];
  Block* b = nullptr;
  if (slot.start == address && slot.bytes == bytes) {
    b = slot.block;
  } else {
    auto it = m_blockMap.find(blockKey(address, bytes));
    if (it == m_blockMap.end()) return nullptr;
    b = it->second;
    slot = {address, bytes, b};
  }
  if (!b->code.empty()) {
    // Code in RAM may have been rewritten by the program since it was decoded.
    const uint8_t* p = hostPtr(address, static_cast<uint32_t>(b->code.size()));
    if (!p || std::memcmp(p, b->code.data(), b->code.size()) != 0) {
      m_blockMap.erase(blockKey(address, bytes));
      slot = BlockSlot();
      return nullptr;
    }
  }
  return b;
}

void CMcu::clearBlocks() {
  dropDecodedBlocks();
  m_prevBlockValid = false;
  m_attn.blocksStale = false;
  if (m_arch == McuArch::CortexM) {
    m_trapBits = m_exc->ccr & (CCR_UNALIGN_TRP | CCR_DIV_0_TRP);
    m_fpRules = armFpRulesActive();
  }
}

// The decoded copies only: the time model's view of the last block (a branch refill due) stays.
void CMcu::dropDecodedBlocks() {
  foldAllCounts();
  m_prevCountBlock = nullptr;
  m_insns.clear();
  m_blocks.clear();
  m_blockMap.clear();
  std::fill(m_blockSlots.begin(), m_blockSlots.end(), BlockSlot());
  m_curBlock = nullptr;
}

CMcu::Block* CMcu::decodeBlock(uint32_t address, uint32_t bytes) {
  Block& b = m_blocks.emplace_back();
  b.start = address;
  b.bytes = bytes;
  b.first = static_cast<uint32_t>(m_insns.size());
  b.area = areaFor(address);
  // RV32: the emulator reports the length of a block that ends in an instruction it refused to translate
  // 4 bytes short, below zero for the shortest; no block starts an instruction on the next page. Of a
  // length that cannot be, the first instruction is certain: the illegal instruction's trap settles the
  // rest (rvSettleIllegalBlock).
  uint32_t decodeBytes = bytes;
  if (m_arch == McuArch::Riscv32 &&
      (bytes == 0 || bytes > RV_PAGE_SIZE + 2 - (address & (RV_PAGE_SIZE - 1)))) {
    const uint8_t* p = hostPtr(address, 2);
    decodeBytes = p && (ld16(p) & 3u) == 3u ? 4 : 2;
  }
  const uint8_t* code = b.area ? hostPtr(address, decodeBytes) : nullptr;
  if (code) {
    if (b.area->info.kind != McuMemKind::Flash) b.code.assign(code, code + decodeBytes);
    b.inRam = !b.code.empty();
    if (b.inRam) noteRamCode(address, code, decodeBytes);
    uint8_t it = 0;
    m_decodeFpSeen = false;
    if (m_arch == McuArch::CortexM) {
      // A block may start inside an IT block (after a stop there): its state is in the xPSR.
      const uint32_t xpsr = armReadReg(UC_ARM_REG_XPSR);
      it = static_cast<uint8_t>(((xpsr >> 25) & 3u) | ((xpsr >> 8) & 0xFCu));
    }
    for (uint32_t pos = 0; pos < decodeBytes;) {
      Insn insn{};
      uint8_t next = 0;
      if (!decodeInsn(code + pos, decodeBytes - pos, address + pos, it, &insn, &next)) break;
      it = next;
      m_insns.push_back(insn);
      b.cost += insn.cost;
      ++b.count;
      pos += insn.size;
    }
    if (b.count) b.fullLastCondBranch = (m_insns.back().flags & INSN_COND_BRANCH) != 0;
  }
  b.fullCount = b.count;
  b.fullCost = b.cost;
  if (code && m_arch == McuArch::CortexM) hookAfterScsStores(b, code);
  refreshBlockExits(b);
  m_blockMap[blockKey(address, bytes)] = &b;
  m_blockSlots[(address >> 1) & (BLOCK_SLOTS - 1)] = {address, bytes, &b};
  return &b;
}

// One instruction: size, cost, flags; registers the exits and callbacks it needs.
bool CMcu::decodeInsn(const uint8_t* code, uint32_t avail, uint32_t address, uint8_t itState, Insn* out,
                      uint8_t* nextItState) {
  if (avail < 2) return false;
  uint32_t cost = 1;
  bool cond = false;
  bool special = false;
  bool endsBlock = false;
  uint8_t check = CHECK_NONE;
  out->pc = address;
  out->flags = 0;
  *nextItState = 0;
  if (m_arch == McuArch::CortexM) {
    const uint16_t hw = ld16(code);
    const bool wide = thumbIs32(hw);
    if (wide && avail < 4) return false;
    out->size = wide ? 4 : 2;
    const uint16_t hw1 = wide ? ld16(code + 2) : 0;
    const bool inIt = (itState & 0xF) != 0;
    if (inIt) {
      out->flags |= INSN_IT_MEMBER;
      *nextItState =
          (itState & 7) == 0 ? 0 : static_cast<uint8_t>((itState & 0xE0) | ((itState << 1) & 0x1F));
    }
    const bool unalignTrap = (m_trapBits & CCR_UNALIGN_TRP) != 0;
    if (!wide) {
      if ((hw >> 11) == 0x09 || (hw >> 12) == 0x5 || (hw >> 13) == 0x3 || (hw >> 12) == 0x8 ||
          (hw >> 12) == 0x9)
        cost = 2;
      else if ((hw & 0xFE00) == 0xB400 || (hw & 0xFE00) == 0xBC00)
        cost = 1 + static_cast<uint32_t>(std::popcount(static_cast<unsigned>(hw & 0x1FF)));
      else if ((hw >> 12) == 0xC)
        cost = 1 + static_cast<uint32_t>(std::popcount(static_cast<unsigned>(hw & 0xFF)));
      cond = ((hw & 0xF000) == 0xD000 && ((hw >> 8) & 0xF) < 0xE) || (hw & 0xF500) == 0xB100;
      if ((hw & 0xFF00) == 0xBF00 && (hw & 0xF) != 0 && !inIt) *nextItState = static_cast<uint8_t>(hw & 0xFF);
      if ((hw >> 12) == 0xC && !m_isV6m) check = CHECK_ALIGN_BASE4;  // LDM / STM
      if (unalignTrap && ((hw >> 12) == 0x6 || (hw >> 12) == 0x8 || (hw >> 12) == 0x5)) check = CHECK_LDST;
    } else {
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
      const uint32_t rn = hw & 0xF;
      if ((hw & 0xFE40) == 0xE840 && (hw & 0x0120) != 0 && rn != 13 && rn != 15)
        check = CHECK_ALIGN_BASE4;  // LDRD / STRD (immediate)
      else if ((hw & 0xFE40) == 0xE800 && (((hw >> 7) & 3) == 1 || ((hw >> 7) & 3) == 2) && rn != 13)
        check = CHECK_ALIGN_BASE4;  // LDM / STM
      else if ((hw & 0xEE00) == 0xEC00 && (hw & 0x0180) != 0 && (hw1 & 0x0E00) == 0x0A00 && rn != 13 &&
               rn != 15)
        check = CHECK_ALIGN_BASE4;  // VLDR, VSTR, VLDM, VSTM: word aligned whatever CCR.UNALIGN_TRP says
      else if ((hw & 0xFFD0) == 0xFB90 && (hw1 & 0x00F0) == 0x00F0 && (m_trapBits & CCR_DIV_0_TRP))
        check = CHECK_DIV;
      else if (unalignTrap && (hw & 0xFE00) == 0xF800 && rn != 15 && ((hw >> 5) & 3) != 0 &&
               ((hw >> 5) & 3) != 3 && !(((hw >> 5) & 3) == 1 && (hw & 0x10) && ((hw1 >> 12) == 0xF)))
        check = CHECK_LDST;
    }
    special = thumbSpecial(hw, hw1, wide);
    endsBlock = thumbEndsBlock(hw, hw1, wide);
    if (m_fpRules && wide) {
      const bool fp = (hw & 0xEC00) == 0xEC00 && (hw1 & 0x0E00) == 0x0A00;  // coprocessors 10 and 11
      const bool control = (hw == 0xF3EF && (hw1 & 0xF0FF) == 0x8014) ||
                           ((hw & 0xFFF0) == 0xF380 && (hw1 & 0xFFFF) == 0x8814);  // MRS, MSR CONTROL
      // Up to the first that surely runs: one inside an IT block may not.
      if (control || (fp && !m_decodeFpSeen)) check |= CHECK_FP_CONTEXT;
      if (fp && !inIt) m_decodeFpSeen = true;
    }
    // LDREX, LDREXB, LDREXH (and the Armv8-M acquire forms).
    if ((hw & 0xFFF0) == 0xE850 || ((hw & 0xFFF0) == 0xE8D0 && (hw1 & 0xF0) >= 0x40)) m_exclusivesSeen = true;
    if (inIt && (check & ~CHECK_FP_CONTEXT) == CHECK_NONE && m_countersEnabled) check |= CHECK_IT_EXECUTED;
    if (check != CHECK_NONE && inIt) check |= CHECK_IT_FLAG;
  } else {
    const uint16_t low = ld16(code);
    const bool wide = (low & 3) == 3;
    if (wide && avail < 4) return false;
    out->size = wide ? 4 : 2;
    const uint32_t insn = wide ? ld32(code) : low;
    if (!wide) {
      const uint32_t quadrant = low & 3;
      const uint32_t funct3 = low >> 13;
      if ((quadrant == 0 || quadrant == 2) && (funct3 == 2 || funct3 == 6)) cost = 2;
      cond = (low & 0xE003) == 0xC001 || (low & 0xE003) == 0xE001;
    } else {
      const uint32_t opcode = insn & 0x7F;
      if (opcode == 0x03 || opcode == 0x23 || opcode == 0x2F)
        cost = 2;
      else if (opcode == 0x33 && (insn >> 25) == 1 && ((insn >> 12) & 7) >= 4)
        cost = 31;  // DIV / DIVU / REM / REMU
      cond = opcode == 0x63;
      const uint32_t funct3 = (insn >> 12) & 7;
      if (insn == 0x30200073) {
        check = CHECK_RV_MRET;
      } else if (opcode == 0x73 && funct3 != 0 && funct3 != 4) {
        const uint32_t csr = insn >> 20;
        const uint32_t rs1 = (insn >> 15) & 0x1F;
        const bool writes = (funct3 & 3) == 1 || rs1 != 0;
        if (csr == 0x300) {
          check = CHECK_RV_MPP;  // the read sees MPP = M, even after an MRET
          if (writes) requestHook(address + 4, CHECK_RV_MPP);
        }
        const uint32_t counter = csr & ~0x80u;  // cycle, time, instret, the machine-mode twins, high halves
        if (csr == 0x301 || csr == 0x344 || counter == 0xB00 || counter == 0xB02 ||
            (counter >= 0xC00 && counter <= 0xC02))
          check = CHECK_RV_CSR;
      }
    }
    special = rvSpecial(insn, wide);
    endsBlock = rvEndsBlock(insn, wide);
  }
  out->cost = static_cast<uint8_t>(cost);
  out->check = check;
  if (cond) out->flags |= INSN_COND_BRANCH;
  if (endsBlock) out->flags |= INSN_ENDS_BLOCK;
  const bool itMember = (out->flags & INSN_IT_MEMBER) != 0;
  if (itMember && !isItMember(address)) {
    m_itMembers.insert(std::upper_bound(m_itMembers.begin(), m_itMembers.end(), address), address);
    if (findBreakpoint(address) != 0) m_dirtyCode.push_back(address);  // now an exit
  }
  if (special) {
    out->flags |= INSN_SPECIAL;
    if (!itMember) {
      check |= CHECK_SPECIAL;
    } else if (!std::binary_search(m_specialExits.begin(), m_specialExits.end(), address)) {
      m_specialExits.insert(std::upper_bound(m_specialExits.begin(), m_specialExits.end(), address), address);
      m_dirtyCode.push_back(address);
    }
  }
  if (check != CHECK_NONE) requestHook(address, check);
  return true;
}

// A store to the SCS can pend an exception (ICSR, ISPR, STIR) that the core takes right after the store,
// while the emulator would run the rest of the translated block first. The instruction after a store
// whose base register holds an SCS address gets a callback that stops there. The base is followed
// through the block from the registers at its first run (a base set up before a loop) and from
// constants (MOV, MOVW/MOVT, literal loads); any instruction not understood forgets every register. A
// store missed so (its base held something else at that first run) is learnt when it pends an exception.
void CMcu::hookAfterScsStores(const Block& b, const uint8_t* code) {
  uint32_t value[16] = {};
  uint16_t known = 0x1FFF;  // bit r: value[r] holds register r
  for (uint32_t r = 0; r < 13; ++r) value[r] = armReadReg(UC_ARM_REG_R0 + static_cast<int>(r));
  auto set = [&](uint32_t r, uint32_t v) {
    value[r] = v;
    known = static_cast<uint16_t>(known | (1u << r));
  };
  auto forget = [&](uint32_t r) { known = static_cast<uint16_t>(known & ~(1u << r)); };
  auto literal = [&](uint32_t address, uint32_t r) {
    const uint8_t* p = hostPtr(address, 4);
    if (p)
      set(r, ld32(p));
    else
      forget(r);
  };
  const Insn* in = m_insns.data() + b.first;
  for (uint32_t i = 0; i < b.fullCount; ++i) {
    const uint32_t pc = in[i].pc;
    const uint8_t* c = code + (pc - b.start);
    const uint16_t hw = ld16(c);
    bool hit = false;  // a store whose base may reach the SCS
    auto store = [&](uint32_t r) { hit = r != 13 && (known & (1u << r)) && mayReachScs(value[r]); };
    if (in[i].flags & INSN_IT_MEMBER) {
      known = 0;  // may or may not have run
    } else if (in[i].size == 2) {
      const uint32_t lowReg = hw & 7u, highReg = (hw >> 8) & 7u;
      if ((hw & 0xF800) == 0x2000) {
        set(highReg, hw & 0xFFu);  // MOVS #imm8
      } else if ((hw & 0xF800) == 0x4800) {
        literal(((pc + 4) & ~3u) + (hw & 0xFFu) * 4, highReg);  // LDR literal
      } else if ((hw & 0xF000) == 0x3000) {                     // ADDS / SUBS #imm8
        if (known & (1u << highReg))
          set(highReg, value[highReg] + ((hw & 0x800) ? -(hw & 0xFFu) : (hw & 0xFFu)));
      } else if ((hw & 0xF800) == 0x2800) {  // CMP #imm8
      } else if (hw < 0x2000 || (hw & 0xFC00) == 0x4000) {
        const uint32_t op = (hw >> 6) & 0xFu;
        if (hw >= 0x2000 && (op == 8 || op == 10 || op == 11)) {  // TST, CMP, CMN
        } else {
          forget(lowReg);
        }
      } else if ((hw & 0xFF00) == 0x4600) {  // MOV (register)
        const uint32_t rd = lowReg | ((hw >> 4) & 8u), rm = (hw >> 3) & 0xFu;
        if (known & (1u << rm))
          set(rd, value[rm]);
        else
          forget(rd);
      } else if ((hw & 0xF000) == 0x5000 || (hw & 0xE000) == 0x6000 || (hw & 0xF000) == 0x8000) {
        const bool load = (hw & 0xF000) == 0x5000 ? ((hw >> 9) & 7u) >= 3 : (hw & 0x800) != 0;
        if (load)
          forget(lowReg);
        else
          store((hw >> 3) & 7u);
      } else if ((hw & 0xF800) == 0x9000) {  // STR SP-relative
      } else if ((hw & 0xF800) == 0x9800) {
        forget(highReg);
      } else if ((hw & 0xF000) == 0xC000) {  // STM / LDM
        if (!(hw & 0x800)) store(highReg);
        known = static_cast<uint16_t>(known & ~(hw & 0xFFu));
        forget(highReg);
      } else if ((hw & 0xFE00) == 0xB400 || (hw & 0xFF00) == 0xB000) {  // PUSH, ADD/SUB SP
      } else if ((hw & 0xFE00) == 0xBC00) {
        known = static_cast<uint16_t>(known & ~(hw & 0xFFu));  // POP
      } else {
        known = 0;
      }
    } else {
      const uint16_t hw1 = ld16(c + 2);
      const uint32_t rd = (hw1 >> 8) & 0xFu, rn = hw & 0xFu, rt = hw1 >> 12;
      if ((hw & 0xFBEF) == 0xF04F && !(hw1 & 0x8000)) {  // MOV.W #const
        set(rd, thumbExpandImm(((hw >> 10) & 1u) << 11 | ((hw1 >> 12) & 7u) << 8 | (hw1 & 0xFFu)));
      } else if ((hw & 0xFBF0) == 0xF240 && !(hw1 & 0x8000)) {  // MOVW
        set(rd, (hw & 0xFu) << 12 | ((hw >> 10) & 1u) << 11 | ((hw1 >> 12) & 7u) << 8 | (hw1 & 0xFFu));
      } else if ((hw & 0xFBF0) == 0xF2C0 && !(hw1 & 0x8000)) {  // MOVT
        const uint32_t top =
            (hw & 0xFu) << 12 | ((hw >> 10) & 1u) << 11 | ((hw1 >> 12) & 7u) << 8 | (hw1 & 0xFFu);
        if (known & (1u << rd)) set(rd, (value[rd] & 0xFFFFu) | (top << 16));
      } else if ((hw & 0xFF7F) == 0xF85F) {  // LDR.W literal
        const uint32_t base = (pc + 4) & ~3u;
        literal((hw & 0x80) ? base + (hw1 & 0xFFFu) : base - (hw1 & 0xFFFu), rt);
      } else if ((hw & 0xF800) == 0xF000 && !(hw1 & 0x8000)) {  // data processing, immediate
        if (rd != 15) forget(rd);
      } else if ((hw & 0xFE00) == 0xEA00) {  // data processing, register
        if (rd != 15) forget(rd);
      } else if ((hw & 0xFE00) == 0xF800) {  // load / store single
        const bool writeBack = !(hw & 0x80) && (hw1 & 0x0900) == 0x0900;
        if (hw & 0x10)
          forget(rt);
        else
          store(rn);
        if (writeBack) forget(rn);
      } else if ((hw & 0xFE50) == 0xE800 || (hw & 0xFE50) == 0xE840) {  // STM, STRD, STREX
        store(rn);
        known = 0;
      } else {
        known = 0;
      }
    }
    if (!hit) continue;
    const uint32_t next = pc + in[i].size;
    if (i + 1 < b.fullCount && (in[i + 1].flags & INSN_IT_MEMBER)) continue;
    requestHook(next, CHECK_AFTER_SCS_STORE);
  }
}

// A store inside a block has pended an exception the core takes at once: this time the rest of the block
// runs first, but from now on the instruction after the store stops for it.
void CMcu::learnScsStore(uint32_t address) {
  if (!m_inEmu || !m_curBlock) return;
  // As for the clock at an access: of the stores that match, the last one.
  const Insn* in = m_insns.data() + m_curBlock->first;
  uint32_t found = m_curBlock->count;
  for (uint32_t i = 0; i < m_curBlock->count; ++i) {
    uint32_t lo = 0, len = 0;
    bool write = false;
    if (in[i].cost > 1 && accessRange(in[i].pc, &lo, &len, &write) && write && address - lo < len) found = i;
  }
  if (found + 1 < m_curBlock->count && !(in[found + 1].flags & INSN_IT_MEMBER))
    requestHook(in[found + 1].pc, CHECK_AFTER_SCS_STORE);
}

// A store inside a block changed the decoding rules (CCR's trap bits, the floating-point context's) through
// a base no decoding followed: the rest of the block must not run as decoded before. The emulator leaves
// right after the callback that asks it to stop, with the store done; a store that writes no register (no
// write-back) has then finished, and the core goes on at the next instruction, decoded anew. Any other
// store is only learnt (learnScsStore).
void CMcu::stopAfterScsStore(uint32_t address) {
  if (!m_inEmu || !m_curBlock) return;
  const Insn* in = m_insns.data() + m_curBlock->first;
  uint32_t found = m_curBlock->count;
  for (uint32_t i = 0; i < m_curBlock->count; ++i) {
    uint32_t lo = 0, len = 0;
    bool write = false;
    if (in[i].cost > 1 && accessRange(in[i].pc, &lo, &len, &write) && write && address - lo < len) found = i;
  }
  if (found + 1 >= m_curBlock->count || (in[found + 1].flags & INSN_IT_MEMBER) || regsWritten(in[found].pc))
    return;
  const uint32_t next = in[found + 1].pc;
  rollbackFrom(next);
  stopBeforeBlock(next, INT_NONE);
}

// A block translated while an exit lay inside it ends there; the emulator may report the block's old
// length for it.
void CMcu::refreshBlockExits(Block& b) {
  foldCounts(b);  // counted with the old length
  const Insn* in = m_insns.data() + b.first;
  b.count = b.fullCount;
  for (uint32_t i = 1; i < b.fullCount; ++i) {
    if (std::binary_search(m_exitsSet.begin(), m_exitsSet.end(), in[i].pc)) {
      b.count = i;
      break;
    }
  }
  b.cost = 0;
  for (uint32_t i = 0; i < b.count; ++i) b.cost += in[i].cost;
  b.lastCondBranch = b.count == b.fullCount && b.fullLastCondBranch;
  b.lastPc = b.count ? in[b.count - 1].pc : b.start;
  b.endPc = b.count ? in[b.count - 1].pc + in[b.count - 1].size : b.start;
  b.endsBoundary = b.count && (in[b.count - 1].flags & INSN_ENDS_BLOCK);
  b.fastGen = b.inRam ? ~0u : m_exitsGen;
  b.exitsGen = m_exitsGen;
}

uint32_t CMcu::insnSizeAt(uint32_t address) {
  uint16_t hw = 0;
  if (readMem(address, &hw, 2) != 2) return 2;
  if (m_arch == McuArch::CortexM) return thumbIs32(hw) ? 4 : 2;
  return (hw & 3) == 3 ? 4 : 2;
}

bool CMcu::isSpecialAt(uint32_t address, uint32_t* size) {
  const uint8_t* p = hostPtr(address, 2);
  if (!p) return false;
  const uint16_t hw = ld16(p);
  if (m_arch == McuArch::CortexM) {
    const bool wide = thumbIs32(hw);
    const uint8_t* p4 = wide ? hostPtr(address, 4) : nullptr;
    if (wide && !p4) return false;
    *size = wide ? 4 : 2;
    return thumbSpecial(hw, wide ? ld16(p4 + 2) : 0, wide);
  }
  const bool wide = (hw & 3) == 3;
  const uint8_t* p4 = wide ? hostPtr(address, 4) : nullptr;
  if (wide && !p4) return false;
  *size = wide ? 4 : 2;
  return rvSpecial(wide ? ld32(p4) : hw, wide);
}

// At an instruction the host handles itself; the run loop is outside the emulator.
bool CMcu::handleSpecial(uint32_t address, uint32_t size) {
  const uint8_t* code = hostPtr(address, size);
  if (!code) return false;
  if (m_arch == McuArch::CortexM) {
    const uint16_t hw = ld16(code);
    if (size == 2 && (hw & 0xFF00) == 0xBE00) {
      m_stop.semihostOp = armReadReg(UC_ARM_REG_R0);
      m_stop.semihostArg = armReadReg(UC_ARM_REG_R1);
      m_pendingStop = (hw & 0xFF) == 0xAB ? McuStopReason::Semihosting : McuStopReason::BkptInstruction;
      return true;
    }
    accountOne(address, size);
    const bool wfi = (size == 2 && hw == 0xBF30) || (size == 4 && ld16(code + 2) == 0x8003);
    setPc(address + size);
    // WFE and YIELD act as hints.
    if (wfi) m_sleeping = !wakeupPending();
    return true;
  }
  const uint32_t insn = size == 2 ? ld16(code) : ld32(code);
  if (insn == 0x10500073) {
    accountOne(address, size);
    setPc(address + size);
    m_sleeping = !wakeupPending();
    return true;
  }
  if (rvIsSemihostingEbreak(address)) {
    m_stop.semihostOp = rvReadCsr(UC_RISCV_REG_A0);
    m_stop.semihostArg = rvReadCsr(UC_RISCV_REG_A1);
    m_pendingStop = McuStopReason::Semihosting;
    return true;
  }
  if (m_ebreakTraps) {
    accountOne(address, size);
    rvTrap(3, address, 0);
    if (m_stepping) m_singleException = true;
    return true;
  }
  m_stop.semihostOp = rvReadCsr(UC_RISCV_REG_A0);
  m_stop.semihostArg = rvReadCsr(UC_RISCV_REG_A1);
  m_pendingStop = McuStopReason::BkptInstruction;
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Exits and instruction callbacks

void CMcu::syncExits() {
  if (!m_main.uc) return;
  std::vector<uint32_t> want;
  want.reserve(m_bps.size() + m_specialExits.size() + m_tempExits.size() + 2);
  for (const Bp& bp : m_bps) {
    if (isItMember(bp.address)) want.push_back(bp.address);
  }
  want.insert(want.end(), m_specialExits.begin(), m_specialExits.end());
  want.insert(want.end(), m_tempExits.begin(), m_tempExits.end());
  want.push_back(MCU_SCRATCH_STOP);
  std::sort(want.begin(), want.end());
  want.erase(std::unique(want.begin(), want.end()), want.end());
  if (m_suppressExitValid) {
    auto it = std::lower_bound(want.begin(), want.end(), m_suppressExit);
    if (it != want.end() && *it == m_suppressExit) want.erase(it);
  }
  if (want != m_exitsSet) {
    std::vector<uint32_t> changed;
    std::set_symmetric_difference(want.begin(), want.end(), m_exitsSet.begin(), m_exitsSet.end(),
                                  std::back_inserter(changed));
    m_dirtyCode.insert(m_dirtyCode.end(), changed.begin(), changed.end());
    std::vector<uint64_t> exits(want.begin(), want.end());
    uint64_t none = 0;
    uc_ctl_set_exits(m_main.uc, exits.empty() ? &none : exits.data(), exits.size());
    m_exitsSet = std::move(want);
    ++m_exitsGen;
  }
  // Translated blocks that contain a changed address, or end just before it, are made again.
  for (uint32_t a : m_dirtyCode)
    uc_ctl_remove_cache(m_main.uc, a >= 4 ? a - 4 : 0, static_cast<uint64_t>(a) + 4);
  m_main.translated += m_dirtyCode.size() * TRANSLATION_BLOCK_WEIGHT;
  m_dirtyCode.clear();
}

void CMcu::requestHook(uint32_t address, uint8_t check) {
  auto it = std::lower_bound(m_checkHooks.begin(), m_checkHooks.end(), std::make_pair(address, uint8_t{0}));
  // The flags add up; of the kinds, every RV32 check also does CHECK_RV_MPP's job: that one never
  // replaces another.
  auto merge = [check](uint8_t& cur) {
    const uint8_t kindNew = check & ~CHECK_FLAGS, kindOld = cur & ~CHECK_FLAGS;
    const bool replace =
        (kindNew & 7) != CHECK_NONE && ((kindOld & 7) == CHECK_NONE || kindNew != CHECK_RV_MPP);
    cur = static_cast<uint8_t>((replace ? kindNew : kindOld) | ((cur | check) & CHECK_FLAGS));
  };
  if (it != m_checkHooks.end() && it->first == address) {
    merge(it->second);  // the callback is in place; only its job changes
    return;
  }
  for (auto& p : m_pendingHooks) {
    if (p.first == address) {
      merge(p.second);
      return;
    }
  }
  m_pendingHooks.emplace_back(address, check);
}

// The callback stays in place (a new one would need the blocks translated again); it only stops doing
// that job.
void CMcu::dropHookFlag(uint32_t address, uint8_t flag) {
  auto it = std::lower_bound(m_checkHooks.begin(), m_checkHooks.end(), std::make_pair(address, uint8_t{0}));
  if (it != m_checkHooks.end() && it->first == address) it->second = static_cast<uint8_t>(it->second & ~flag);
  for (auto& p : m_pendingHooks) {
    if (p.first == address) p.second = static_cast<uint8_t>(p.second & ~flag);
  }
}

// The bytes at [start, end) changed: what their decoding left behind (the callbacks' jobs, IT members, the
// exits of host-handled instructions) described the old code, and would go on acting on the new one (a
// stop for a WFI that is now a call, a divide check on a load). The callbacks stay in place; breakpoints,
// set by address, keep theirs. True when anything was dropped: the blocks are then decoded again.
bool CMcu::forgetDecoded(uint32_t start, uint64_t end) {
  bool dropped = false;
  auto inRange = [&](uint32_t a) { return a >= start && a < end; };
  for (auto it =
           std::lower_bound(m_checkHooks.begin(), m_checkHooks.end(), std::make_pair(start, uint8_t{0}));
       it != m_checkHooks.end() && inRange(it->first); ++it) {
    const uint8_t kept = it->second & CHECK_BREAKPOINT;
    if (it->second != kept) dropped = true;
    it->second = kept;
  }
  for (auto it = m_pendingHooks.begin(); it != m_pendingHooks.end();) {
    if (!inRange(it->first)) {
      ++it;
      continue;
    }
    const uint8_t kept = it->second & CHECK_BREAKPOINT;
    if (it->second != kept) dropped = true;
    it->second = kept;
    it = kept ? it + 1 : m_pendingHooks.erase(it);
  }
  auto eraseRange = [&](std::vector<uint32_t>& sorted, bool members) {
    auto first = std::lower_bound(sorted.begin(), sorted.end(), start);
    auto last = first;
    while (last != sorted.end() && inRange(*last)) {
      // A breakpoint that stopped as an exit inside an IT block needs its callback again.
      if (members && findBreakpoint(*last) != 0) requestHook(*last, CHECK_BREAKPOINT);
      m_dirtyCode.push_back(*last);
      ++last;
    }
    if (first != last) dropped = true;
    sorted.erase(first, last);
  };
  eraseRange(m_itMembers, true);
  eraseRange(m_specialExits, false);
  return dropped;
}

// RAM code the program rewrote since a block over it was decoded: the blocks over the old bytes may never
// be looked up again (the new code's blocks can start and end elsewhere), so what they decoded goes here,
// before this block's decoding asks for its own callbacks.
void CMcu::noteRamCode(uint32_t address, const uint8_t* code, uint32_t bytes) {
  uint32_t lo = UINT32_MAX, hi = 0;
  for (uint32_t pos = 0; pos + 2 <= bytes; pos += 2) {
    const uint16_t hw = ld16(code + pos);
    auto [it, fresh] = m_ramCode.try_emplace(address + pos, hw);
    if (fresh || it->second == hw) continue;
    it->second = hw;
    lo = std::min(lo, address + pos);
    hi = address + pos + 2;
  }
  if (lo < hi && forgetDecoded(lo, hi)) m_attn.blocksStale = true;
}

// Instruction callbacks go to the main instance only: the stepper calls back at every instruction.
void CMcu::applyPendingHooks() {
  for (const auto& [address, check] : m_pendingHooks) {
    // Under an area's callback the address calls back already, translated as it is.
    const bool covered = m_main.areaCallbacks && areaAt(address);
    size_t handle = 0;
    if (!covered && uc_hook_add(m_main.uc, &handle, UC_HOOK_CODE, reinterpret_cast<void*>(&CMcu::cbCheck),
                                this, address, address) != UC_ERR_OK)
      continue;
    if (!covered) ++m_main.checkCallbacks;
    auto it = std::lower_bound(m_checkHooks.begin(), m_checkHooks.end(), std::make_pair(address, uint8_t{0}));
    m_checkHooks.insert(it, {address, check});
    if (!covered) m_dirtyCode.push_back(address);
  }
  m_pendingHooks.clear();
  if (m_main.uc && !m_main.areaCallbacks && m_checkHooks.size() >= m_areaCallbacksFrom)
    m_main.rebuildDue = true;
}

bool CMcu::onCheck(uint32_t address, uint32_t) {
  auto it = std::lower_bound(m_checkHooks.begin(), m_checkHooks.end(), std::make_pair(address, uint8_t{0}));
  if (it == m_checkHooks.end() || it->first != address) return false;
  const uint8_t check = it->second;
  // At a block's start the block callback has had its chance already.
  if ((check & CHECK_AFTER_SCS_STORE) && m_arch == McuArch::CortexM && m_curBlock &&
      m_curBlock->start != address && (armExceptionDue() || m_attn.blocksStale)) {
    // Taken before this instruction: the block is left here, and the run loop enters the exception. A
    // store that changed the decoding rules (CCR's trap bits, the floating-point context's) governs this
    // instruction already, as without a barrier on the core: it is decoded and translated again.
    rollbackFrom(address);
    stopBeforeBlock(address, INT_NONE);
    return true;
  }
  if (check & CHECK_BREAKPOINT) {
    if (m_resumeBpValid && address == m_resumeBp) {
      m_resumeBpValid = false;                                          // the one resumed from
    } else if (findBreakpoint(address) != 0 && !isItMember(address)) {  // else an exit stops there
      rollbackFrom(address);
      stopBeforeBlock(address, INT_NONE);  // the run loop reports it
      return true;
    }
  }
  if (check & CHECK_SPECIAL) {
    rollbackFrom(address);
    stopBeforeBlock(address, INT_NONE);  // the run loop carries it out
    return true;
  }
  if ((check & CHECK_FP_CONTEXT) && m_arch == McuArch::CortexM && armFpContext(address)) return true;
  // The callback runs only when the instruction's IT condition passed.
  if ((check & CHECK_IT_FLAG) && m_countersEnabled) {
    if (Area* a = areaFor(address); a && !a->executed.empty()) ++a->executed[(address - a->info.start) / 2];
  }
  const uint8_t kind = check & ~(CHECK_IT_FLAG | CHECK_FLAGS);
  const bool faulted = m_arch == McuArch::CortexM ? armCheckInsn(address, kind) : rvCheckInsn(address, kind);
  if (faulted) rollbackAfter(address);
  return true;
}

// The stepper's callback before every instruction: the step's own does the jobs of the main instance's
// instruction callbacks there; any other ends the step before it. (The step's own does not come when an
// IT condition fails: then the next one ends the step, which is why stepperCanStep keeps IT blocks away.)
void CMcu::onStepInsn(uint32_t address, uint32_t size) {
  if (address - MCU_SCRATCH_CODE < 0x1000 || address >= MCU_EXC_RETURN_PAGE || m_emuStopped) return;
  if (m_stepInsnDue && address == m_stepAt) {
    m_stepInsnDue = false;
    onCheck(address, size);
    return;
  }
  stopBeforeBlock(address, INT_NONE);
}

// Whether a step from `address` can run on the stepper: not in or at an IT block, where an instruction
// whose condition fails is passed over without a callback.
bool CMcu::stepperCanStep(uint32_t address) {
  if (m_arch != McuArch::CortexM) return true;
  if (armReadReg(UC_ARM_REG_XPSR) & XPSR_IT_MASK) return false;
  const uint8_t* p = hostPtr(address, 2);
  return !(p && (ld16(p) & 0xFF00) == 0xBF00 && (ld16(p) & 0xF) != 0);
}

// Thumb: alignment and divide-by-zero traps the emulator does not raise. True when a fault was entered.
bool CMcu::armCheckInsn(uint32_t address, uint8_t check) {
  if (check == CHECK_NONE || check == CHECK_IT_EXECUTED) return false;
  const uint8_t* code = hostPtr(address, 2);
  if (!code) return false;
  const uint16_t hw = ld16(code);
  const bool wide = thumbIs32(hw);
  const uint8_t* code4 = wide ? hostPtr(address, 4) : nullptr;
  if (wide && !code4) return false;
  const uint16_t hw1 = wide ? ld16(code4 + 2) : 0;
  auto reg = [this](uint32_t r) { return armGpr(r); };
  const uint32_t ccr = m_exc->ccr;
  if (check == CHECK_ALIGN_BASE4) {
    const uint32_t rn = wide ? (hw & 0xFu) : ((hw >> 8) & 7u);
    if ((reg(rn) & 3u) == 0) return false;
    armRaiseFault(EXC_USAGEFAULT, CFSR_UNALIGNED, 0, false, address);
    return true;
  }
  if (check == CHECK_DIV) {
    if (!(ccr & CCR_DIV_0_TRP) || reg(hw1 & 0xFu) != 0) return false;
    armRaiseFault(EXC_USAGEFAULT, CFSR_DIVBYZERO, 0, false, address);
    return true;
  }
  if (check != CHECK_LDST || !(ccr & CCR_UNALIGN_TRP)) return false;
  uint32_t ea = 0, size = 1;
  if (!wide) {
    const uint32_t rn = (hw >> 3) & 7u;
    if ((hw >> 12) == 0x6) {
      size = 4;
      ea = reg(rn) + ((hw >> 6) & 0x1Fu) * 4;
    } else if ((hw >> 12) == 0x8) {
      size = 2;
      ea = reg(rn) + ((hw >> 6) & 0x1Fu) * 2;
    } else {  // register offset: STR, STRH, STRB, LDRSB, LDR, LDRH, LDRB, LDRSH
      static const uint8_t sizes[8] = {4, 2, 1, 1, 4, 2, 1, 2};
      size = sizes[(hw >> 9) & 7u];
      ea = reg(rn) + reg((hw >> 6) & 7u);
    }
  } else {
    const uint32_t rn = hw & 0xFu;
    size = ((hw >> 5) & 3u) == 2 ? 4 : 2;
    const uint32_t base = reg(rn);
    if (hw & 0x80u) {
      ea = base + (hw1 & 0xFFFu);
    } else if (hw1 & 0x800u) {
      const uint32_t imm = hw1 & 0xFFu;
      const bool p = hw1 & 0x400u, u = hw1 & 0x200u;
      ea = p ? (u ? base + imm : base - imm) : base;
    } else {
      ea = base + (reg(hw1 & 0xFu) << ((hw1 >> 4) & 3u));
    }
  }
  if ((ea & (size - 1)) == 0) return false;
  armRaiseFault(EXC_USAGEFAULT, CFSR_UNALIGNED, 0, false, address);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Watchpoints: a memory callback over the watched range. A matching access stops the emulator right after
// it (the emulator leaves at once when a memory callback asks to stop), in the middle of the accessing
// instruction; the run loop then carries that instruction out again on its own, with the watchpoints
// quiet, and stops after it. No instruction callback: setting or clearing a watchpoint on writes costs
// the emulator nothing but the memory callback; the first one on reads, a rebuild (applyWatchHook).

void CMcu::updateWatchHook() {
  uint32_t lo = UINT32_MAX, hi = 0;
  for (const Wp& w : m_wps) {
    lo = std::min(lo, w.wp.address & ~w.wp.addressIgnoreMask);
    const uint64_t top = static_cast<uint64_t>(w.wp.address | w.wp.addressIgnoreMask) + 4;
    hi = static_cast<uint32_t>(std::max<uint64_t>(hi, std::min<uint64_t>(top, UINT32_MAX)));
  }
  // Accesses that start up to 3 bytes below a watched byte overlap it too.
  m_watchLo = lo >= 3 ? lo - 3 : 0;
  m_watchHi = hi;
  applyWatchHook(m_main);
  applyWatchHook(m_stepper);
}

// The emulator checks for read callbacks when it translates a load, so a read callback added later goes
// unseen by code it translated before: an instance that ran without one is rebuilt before it runs again.
// Stores always call back, so watching writes only costs no translation.
void CMcu::applyWatchHook(Engine& e) {
  if (!e.uc) return;
  const bool want = !m_wps.empty();
  const bool reads = std::any_of(m_wps.begin(), m_wps.end(),
                                 [](const Wp& w) { return (w.wp.access & MCU_ACCESS_READ) != 0; });
  if (e.watchHookActive &&
      (!want || e.watchLo != m_watchLo || e.watchHi != m_watchHi || e.watchReads != reads)) {
    uc_hook_del(e.uc, e.watchHook);
    e.watchHookActive = false;
  }
  e.watchLo = m_watchLo;
  e.watchHi = m_watchHi;
  if (want && !e.watchHookActive &&
      uc_hook_add(e.uc, &e.watchHook, reads ? UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE : UC_HOOK_MEM_WRITE,
                  reinterpret_cast<void*>(&CMcu::cbMem), this, m_watchLo, m_watchHi) == UC_ERR_OK) {
    e.watchHookActive = true;
    e.watchReads = reads;
    if (reads && e.ran) e.rebuildDue = true;
  }
}

void CMcu::onMemAccess(int type, uint32_t address, int size, int64_t value) {
  if (address > m_watchHi || address < m_watchLo || m_wps.empty() || m_watchQuiet || !m_inEmu) return;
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
    if (m_attn.watchHit) return;
    m_attn.watchHit = true;
    m_stop.watchpointHandle = w.handle;
    m_stop.dataAddress = address;
    m_stop.dataValue = data;
    m_stop.dataSize = static_cast<uint32_t>(size);
    m_stop.dataAccess = access;
    // The registers are as the accessing instruction found them; it runs again from its start.
    const uint32_t insn = faultingAccessInsn(address, access == MCU_ACCESS_WRITE, curInsnAddress(pc()));
    rollbackFrom(insn);
    stopBeforeBlock(insn, INT_NONE);
    return;
  }
}

// ---------------------------------------------------------------------------------------------------
// Exceptions reported by the emulator

bool CMcu::onInsnInvalid() {
  // The run loop turns it into a fault.
  requestInternalStop(INT_INVALID);
  return true;
}

// A peripheral access inside a block sees the clock as it is at the accessing instruction (the block was
// accounted in full at its start).
uint64_t CMcu::cyclesAtAccess(uint32_t address, bool write) {
  if (!m_inEmu || !m_curBlock) return m_cycles;
  // The registers are as the accessing instruction found them; of the instructions whose access matches,
  // the last one is taken (an earlier one may match only through a register loaded since).
  const Insn* in = m_insns.data() + m_curBlock->first;
  uint64_t c = m_curBlockCycles;
  uint64_t found = m_cycles;
  for (uint32_t i = 0; i < m_curBlock->count; ++i) {
    c += in[i].cost;
    // Every access costs its instruction a cycle more: the others need no decoding.
    uint32_t lo = 0, len = 0;
    bool w = false;
    if (in[i].cost > 1 && accessRange(in[i].pc, &lo, &len, &w) && w == write && address - lo < len) found = c;
  }
  return found;
}

void CMcu::onIntr(uint32_t intno) {
  if (m_arch != McuArch::CortexM) {
    rvHandleIntr(intno, pc());
    return;
  }
  const uint32_t pcNow = armReadReg(UC_ARM_REG_PC);
  const uint32_t at = pcNow >= 0xFF000000u ? pcNow : curInsnAddress(pcNow);
  const bool thumb = (armReadReg(UC_ARM_REG_XPSR) & (1u << 24)) != 0;
  uint32_t branchAddress = at;
  if (m_curBlock && m_curBlock->count) branchAddress = m_insns[m_curBlock->first + m_curBlock->count - 1].pc;
  switch (intno) {
    case 2: {  // SVC: the PC is already past the instruction
      const int prio = armExcPriority(EXC_SVCALL);
      if (armGroupPriority(prio) < armExecPriority()) {
        armEnterException(EXC_SVCALL, pcNow);
      } else {
        m_exc->hfsr |= HFSR_FORCED;
        armRaiseFault(EXC_HARDFAULT, 0, 0, false, pcNow);
      }
      return;
    }
    case 3:  // prefetch abort: an exception return address, or code in an execute-never region
    case 8:  // exception exit recognised by the emulator itself
      if (pcNow >= 0xFF000000u && m_exc->ipsr != 0) {
        armExceptionReturn(pcNow | 1, branchAddress);
      } else if (pcNow >= 0xFF000000u) {
        armRaiseFault(EXC_USAGEFAULT, CFSR_INVPC, 0, false, branchAddress);
      } else {
        // The fetch of a new block failed: the instructions before it, the branch there included, ran.
        // The default memory map makes the Peripheral, Device and System regions execute-never.
        const uint32_t target = pcNow & ~1u;
        rollbackFrom(target);
        const bool executeNever = (target >= 0x40000000u && target < 0x60000000u) || target >= 0xA0000000u;
        if (executeNever)
          armRaiseFault(EXC_MEMMANAGE, CFSR_IACCVIOL, 0, false, target);
        else
          armRaiseFault(EXC_BUSFAULT, CFSR_IBUSERR, 0, false, target);
      }
      return;
    case 7:  // BKPT reached the emulator (normally an exit stops before it)
      rollbackFrom(at);
      stopEmu(McuStopReason::BkptInstruction);
      return;
    default:
      break;
  }
  rollbackAfter(at);
  if (!thumb) {
    // A branch to an even address (BX/BLX, a loaded PC) clears EPSR.T: the next instruction faults.
    rollbackFrom(at);
    armRaiseFault(EXC_USAGEFAULT, CFSR_INVSTATE, 0, false, at);
    return;
  }
  switch (intno) {
    case 17:  // NOCP: coprocessor access with the FPU disabled
      armRaiseFault(EXC_USAGEFAULT, CFSR_NOCP, 0, false, at);
      break;
    case 18:  // INVSTATE
      armRaiseFault(EXC_USAGEFAULT, CFSR_INVSTATE, 0, false, at);
      break;
    case 22:  // unaligned
      armRaiseFault(EXC_USAGEFAULT, CFSR_UNALIGNED, 0, false, at);
      break;
    case 23:  // divide by zero trap
      armRaiseFault(EXC_USAGEFAULT, CFSR_DIVBYZERO, 0, false, at);
      break;
    case 4: {  // data abort: the emulator's alignment check of the exclusive accesses, else a bus error
      const uint8_t* p = hostPtr(at, 2);
      const uint16_t hw = p ? ld16(p) : 0;
      if ((hw & 0xFFE0) == 0xE840 || (hw & 0xFFE0) == 0xE8C0)
        armRaiseFault(EXC_USAGEFAULT, CFSR_UNALIGNED, 0, false, at);
      else
        armRaiseFault(EXC_BUSFAULT, CFSR_PRECISERR, 0, false, at);
      break;
    }
    default:
      armRaiseFault(EXC_USAGEFAULT, CFSR_UNDEFINSTR, 0, false, at);
      break;
  }
}

// ---------------------------------------------------------------------------------------------------
// Unicorn callbacks of this file

void CMcu::cbBlock(uc_struct*, uint64_t address, uint32_t size, void* self) {
  CMcu* mcu = static_cast<CMcu*>(self);
  if (mcu->m_staleTranslationsForTest || !mcu->onBlockFast(static_cast<uint32_t>(address), size))
    mcu->onBlock(static_cast<uint32_t>(address), size);
}

void CMcu::cbCheck(uc_struct*, uint64_t address, uint32_t size, void* self) {
  CMcu* mcu = static_cast<CMcu*>(self);
  // Under an area's callback most instructions have no job: they leave everything as it was.
  if (!mcu->onCheck(static_cast<uint32_t>(address), size)) return;
  mcu->armPassMonitorClear();
}

void CMcu::cbStopHere(uc_struct* uc, uint64_t, uint32_t, void*) { uc_emu_stop(uc); }

void CMcu::cbStep(uc_struct*, uint64_t address, uint32_t size, void* self) {
  CMcu* mcu = static_cast<CMcu*>(self);
  mcu->onStepInsn(static_cast<uint32_t>(address), size);
  mcu->armPassMonitorClear();
}
