// RV32 system level of CMcu: machine-mode traps taken by the host and the machine timer block.
#include "platform/mcu/mcu.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t MSTATUS_MIE = 1u << 3;
constexpr uint32_t MSTATUS_MPIE = 1u << 7;
constexpr uint32_t MSTATUS_MPP = 3u << 11;
constexpr uint32_t MIE_MSIE = 1u << 3;
constexpr uint32_t MIE_MTIE = 1u << 7;
constexpr uint32_t CAUSE_INTERRUPT = 0x80000000u;
constexpr uint32_t MIP_MSIP = 1u << 3;
constexpr uint32_t MIP_MTIP = 1u << 7;

}  // namespace

uint32_t CMcu::rvReadCsr(int ucReg) {
  uint32_t v = 0;
  uc_reg_read(m_uc, ucReg, &v);
  return v;
}

void CMcu::rvWriteCsr(int ucReg, uint32_t value) { uc_reg_write(m_uc, ucReg, &value); }

void CMcu::rvReset() {
  for (int r = 1; r < 32; ++r) rvWriteCsr(UC_RISCV_REG_X0 + r, 0);
  rvWriteCsr(UC_RISCV_REG_MSTATUS, MSTATUS_MPP);
  rvWriteCsr(UC_RISCV_REG_MIE, 0);
  rvWriteCsr(UC_RISCV_REG_MTVEC, 0);
  rvWriteCsr(UC_RISCV_REG_MEPC, 0);
  rvWriteCsr(UC_RISCV_REG_MCAUSE, 0);
  rvWriteCsr(UC_RISCV_REG_MTVAL, 0);
  m_mtimecmp = UINT64_MAX;
  m_mtimeBase = m_cycles;
  m_cycleBase = m_cycles;
  m_instretBase = m_instructions;
  m_msip = false;
  // Execution starts at the beginning of the first flash area.
  uint32_t entry = 0;
  for (const auto& area : m_areas) {
    if (area->info.kind == McuMemKind::Flash) {
      entry = area->info.start;
      break;
    }
  }
  setPc(entry);
}

void CMcu::rvTrap(uint32_t cause, uint32_t epc, uint32_t tval) {
  const uint32_t mtvec = rvReadCsr(UC_RISCV_REG_MTVEC);
  const uint32_t base = mtvec & ~3u;
  // A fetch fault at the trap vector itself would trap forever.
  if (cause == 1 && epc == base) {
    m_attn.lockup = true;
    m_stopException = cause;
    stopEmu(McuStopReason::Lockup);
    return;
  }
  uint32_t mstatus = rvReadCsr(UC_RISCV_REG_MSTATUS);
  mstatus =
      (mstatus & ~(MSTATUS_MPIE | MSTATUS_MIE)) | ((mstatus & MSTATUS_MIE) ? MSTATUS_MPIE : 0) | MSTATUS_MPP;
  rvWriteCsr(UC_RISCV_REG_MSTATUS, mstatus);
  rvWriteCsr(UC_RISCV_REG_MEPC, epc & ~1u);
  rvWriteCsr(UC_RISCV_REG_MCAUSE, cause);
  rvWriteCsr(UC_RISCV_REG_MTVAL, tval);
  uint32_t target = base;
  if ((mtvec & 3u) == 1u && (cause & CAUSE_INTERRUPT)) target = base + 4 * (cause & 0x3Fu);
  setPc(target);
  m_atBoundary = true;
  m_cycles += 4;
}

bool CMcu::rvTakePendingInterrupt(uint32_t epc, bool timers) {
  const bool mtip = timers && m_cycles - m_mtimeBase >= m_mtimecmp;
  if (!mtip && !m_msip) {
    scheduleTimers();
    return false;
  }
  if (!(rvReadCsr(UC_RISCV_REG_MSTATUS) & MSTATUS_MIE)) return false;
  const uint32_t mie = rvReadCsr(UC_RISCV_REG_MIE);
  uint32_t cause = 0;
  if (m_msip && (mie & MIE_MSIE))
    cause = 3;
  else if (mtip && (mie & MIE_MTIE))
    cause = 7;
  else
    return false;
  rvTrap(CAUSE_INTERRUPT | cause, epc, 0);
  return true;
}

uint32_t CMcu::rvMip() const {
  const bool mtip = m_mtimecmp != UINT64_MAX && m_cycles - m_mtimeBase >= m_mtimecmp;
  return (mtip ? MIP_MTIP : 0u) | (m_msip ? MIP_MSIP : 0u);
}

// Traps the emulator reports. ECALL and illegal instructions leave the PC past the instruction, the
// others at it.
void CMcu::rvHandleIntr(uint32_t intno, uint32_t pcReported) {
  const uint32_t pcNow = curInsnAddress(pcReported);
  auto reg = [this](uint32_t r) { return r == 0 ? 0u : rvReadCsr(UC_RISCV_REG_X0 + static_cast<int>(r)); };
  switch (intno) {
    case 8:
    case 9:
    case 11:  // ECALL from any mode: this core runs in machine mode
      rvTrap(11, curInsnAddress(pcNow), 0);
      break;
    case 2: {
      // The emulator reports 4 bytes past an illegal instruction of either size. The instructions before
      // it ran, those after it did not; it was started all the same, and is traced and counted as a
      // faulting instruction inside a block is.
      const uint32_t at = pcReported - 4;
      rvSettleIllegalBlock(at);
      rvHandleInvalid(at);
      break;
    }
    case 3:
      rollbackAfter(pcNow);
      rvTrap(3, pcNow, 0);
      break;
    case 4:
    case 6: {
      // A misaligned LR, SC or AMO (the emulator performs other misaligned accesses). The emulator
      // reports the PC after it and calls an AMO a load; LR is a load, SC and AMOs are store/AMO
      // accesses. mtval is the address, from rs1 as the instruction found it.
      const uint32_t at = rvMisalignedAtomic(pcReported);
      rollbackAfter(at);
      uint32_t insn = 0;
      readMem(at, &insn, 4);
      const bool lr = (insn >> 27) == 2;
      rvTrap(lr ? 4 : 6, at, reg((insn >> 15) & 0x1F));
      break;
    }
    case 5:
    case 7: {  // access fault: mtval is the address
      rollbackAfter(pcNow);
      uint32_t lo = 0, len = 0;
      bool write = false;
      if (!accessRange(pcNow, &lo, &len, &write)) lo = 0;
      rvTrap(intno, pcNow, lo);
      break;
    }
    default:
      rollbackAfter(pcNow);
      rvTrap(intno, pcNow, 0);
      break;
  }
  // A step ends at the handler's first instruction: the emulator would run on into the handler when the
  // trapping block brought no block callback of its own.
  if (m_stepping && !m_attn.lockup) {
    m_singleException = true;
    stopEmu(McuStopReason::None);
  }
}

// The block an illegal instruction at `at` ended. The emulator reports the length of a block that ends in
// an instruction it refused to translate short by 4 bytes (or as nonsense, see decodeBlock), so that the
// block as decoded may stop before instructions that ran.
void CMcu::rvSettleIllegalBlock(uint32_t at) {
  if (!m_curBlock) return;
  const Block& b = *m_curBlock;
  const Insn* in = m_insns.data() + b.first;
  for (uint32_t i = 0; i < b.count; ++i) {
    if (in[i].pc == at) {
      rollbackAfter(at);
      return;
    }
  }
  if (at < b.endPc || at - b.endPc >= RV_PAGE_SIZE) return;
  m_curBlock = nullptr;
  for (uint32_t pc = b.endPc; pc <= at;) {
    const uint8_t* code = hostPtr(pc, 2);
    Insn insn{};
    uint8_t it = 0;
    if (!code || !decodeInsn(code, hostPtr(pc, 4) ? 4 : 2, pc, 0, &insn, &it)) break;
    accountOne(pc, insn.size, insn.cost, (insn.flags & INSN_ENDS_BLOCK) != 0);
    pc += insn.size;
  }
}

// Instruction callbacks: machine mode only, and the CSRs the model serves. True when the PC was moved.
bool CMcu::rvCheckInsn(uint32_t address, uint8_t check) {
  // The emulator implements U-mode: MRET leaves MPP at U and CSR writes may store it. Every check puts
  // MPP back to M first, so a later check of another kind at the same address loses nothing.
  const uint32_t mstatus = rvReadCsr(UC_RISCV_REG_MSTATUS);
  if ((mstatus & MSTATUS_MPP) != MSTATUS_MPP) rvWriteCsr(UC_RISCV_REG_MSTATUS, mstatus | MSTATUS_MPP);
  if (check != CHECK_RV_CSR) return false;
  uint32_t insn = 0;
  if (readMem(address, &insn, 4) != 4) return false;
  const uint32_t csr = insn >> 20;
  const uint32_t rd = (insn >> 7) & 0x1F;
  if (csr == 0x301 || csr == 0x344) {
    const uint32_t value =
        csr == 0x301 ? MCU_RV_MISA_VALUE : ((rvReadCsr(UC_RISCV_REG_MIP) & ~0x88u) | rvMip());
    // misa ignores writes; mip's timer bits are read-only and the others are not implemented.
    if (rd != 0) rvWriteCsr(UC_RISCV_REG_X0 + static_cast<int>(rd), value);
  } else if (!rvCounterInsn(address, insn)) {
    rvHandleInvalid(address);
    stopEmu(McuStopReason::None);
    return true;
  }
  setPc(address + 4);
  stopEmu(McuStopReason::None);
  return true;
}

// A CSR instruction on a counter (cycle, time, instret, their machine-mode twins and high halves), served
// from the model's own counts so that every run reads the same: a read sees the count before the
// instruction, and a write replaces the instruction's own increment, so the next instruction reads the value
// written. False for an instruction that must trap: a write to a read-only counter.
bool CMcu::rvCounterInsn(uint32_t address, uint32_t insn) {
  const uint32_t csr = insn >> 20;
  const uint32_t funct3 = (insn >> 12) & 7, rs1 = (insn >> 15) & 0x1F, rd = (insn >> 7) & 0x1F;
  const bool writes = (funct3 & 3) == 1 || rs1 != 0;
  const bool high = (csr & 0x80) != 0;
  const uint32_t which = csr & 0x7F;  // 0 cycle, 1 time, 2 instret
  if (writes && ((csr & 0xF00) == 0xC00 || which == 1)) return false;
  uint64_t insnsBefore = m_instructions, cyclesBefore = m_cycles;
  uint32_t cost = 1;
  if (m_curBlock) {
    const Insn* in = m_insns.data() + m_curBlock->first;
    uint64_t c = m_curBlockCycles;
    for (uint32_t i = 0; i < m_curBlock->count; ++i) {
      if (in[i].pc == address) {
        insnsBefore = m_instructions - (m_curBlock->count - i);
        cyclesBefore = c;
        cost = in[i].cost;
        break;
      }
      c += in[i].cost;
    }
  }
  const uint64_t now = which == 0   ? cyclesBefore - m_cycleBase
                       : which == 1 ? cyclesBefore - m_mtimeBase
                                    : insnsBefore - m_instretBase;
  const uint32_t old = static_cast<uint32_t>(high ? now >> 32 : now);
  if (writes) {
    const uint32_t src = (funct3 & 4) ? rs1 : (rs1 ? rvReadCsr(UC_RISCV_REG_X0 + static_cast<int>(rs1)) : 0u);
    const uint32_t op = funct3 & 3;
    const uint32_t v = op == 1 ? src : op == 2 ? (old | src) : (old & ~src);
    const uint64_t next =
        high ? (static_cast<uint64_t>(v) << 32) | (now & 0xFFFFFFFFu) : (now & 0xFFFFFFFF00000000ull) | v;
    if (which == 0)
      m_cycleBase = cyclesBefore + cost - next;
    else
      m_instretBase = insnsBefore + 1 - next;
  }
  if (rd != 0) rvWriteCsr(UC_RISCV_REG_X0 + static_cast<int>(rd), old);
  return true;
}

// The atomic instruction of the current block at or before `pcReported` whose address register is
// misaligned: the instructions after it did not run, so the registers are as it found them.
uint32_t CMcu::rvMisalignedAtomic(uint32_t pcReported) {
  uint32_t found = curInsnAddress(pcReported);
  if (!m_curBlock) return found;
  const Insn* in = m_insns.data() + m_curBlock->first;
  for (uint32_t i = 0; i < m_curBlock->count && in[i].pc <= pcReported; ++i) {
    uint32_t insn = 0;
    if (in[i].size != 4 || readMem(in[i].pc, &insn, 4) != 4 || (insn & 0x7F) != 0x2F) continue;
    const uint32_t rs1 = (insn >> 15) & 0x1F;
    if (rs1 != 0 && (rvReadCsr(UC_RISCV_REG_X0 + static_cast<int>(rs1)) & 3u) != 0) found = in[i].pc;
  }
  return found;
}

bool CMcu::rvIsSemihostingEbreak(uint32_t address) {
  uint32_t before = 0, after = 0;
  if (readMem(address - 4, &before, 4) != 4 || readMem(address + 4, &after, 4) != 4) return false;
  return before == 0x01F01013u && after == 0x40705013u;  // slli x0, x0, 0x1f / srai x0, x0, 7
}

void CMcu::rvHandleInvalid(uint32_t address) {
  uint32_t bits = 0;
  uint16_t low = 0;
  if (readMem(address, &low, 2) == 2) {
    bits = low;
    if ((low & 3u) == 3u) {
      uint32_t word = 0;
      if (readMem(address, &word, 4) == 4) bits = word;
    }
  }
  rvTrap(2, address, bits);
}

void CMcu::rvHandleMemFault(uint32_t pcNow) {
  const int t = m_memFaultType;
  if (t == UC_MEM_FETCH_UNMAPPED || t == UC_MEM_FETCH_PROT)
    rvTrap(1, pcNow, m_memFaultAddress);
  else if (t == UC_MEM_READ_UNMAPPED || t == UC_MEM_READ_PROT)
    rvTrap(5, pcNow, m_memFaultAddress);
  else
    rvTrap(7, pcNow, m_memFaultAddress);
}

uint64_t CMcu::clintRead(uint32_t offset, unsigned size) {
  const uint64_t mtime = m_cycles - m_mtimeBase;
  uint32_t word = 0;
  const uint32_t aligned = offset & ~3u;
  if (aligned == 0)
    word = m_msip ? 1u : 0u;
  else if (aligned == 0x4000)
    word = static_cast<uint32_t>(m_mtimecmp);
  else if (aligned == 0x4004)
    word = static_cast<uint32_t>(m_mtimecmp >> 32);
  else if (aligned == 0xBFF8)
    word = static_cast<uint32_t>(mtime);
  else if (aligned == 0xBFFC)
    word = static_cast<uint32_t>(mtime >> 32);
  if (size >= 8 && (aligned == 0x4000 || aligned == 0xBFF8)) return aligned == 0x4000 ? m_mtimecmp : mtime;
  const uint32_t shift = 8 * (offset & 3u);
  return size >= 4 ? word : (word >> shift) & ((1u << (8 * size)) - 1);
}

void CMcu::clintWrite(uint32_t offset, unsigned size, uint64_t value) {
  const uint32_t aligned = offset & ~3u;
  if (size < 4) return;  // the timer registers take whole words only
  if (aligned == 0) {
    m_msip = (value & 1u) != 0;
  } else if (aligned == 0x4000) {
    if (size >= 8)
      m_mtimecmp = value;
    else
      m_mtimecmp = (m_mtimecmp & 0xFFFFFFFF00000000ull) | static_cast<uint32_t>(value);
  } else if (aligned == 0x4004) {
    m_mtimecmp = (m_mtimecmp & 0xFFFFFFFFull) | (static_cast<uint64_t>(static_cast<uint32_t>(value)) << 32);
  } else if (aligned == 0xBFF8 || aligned == 0xBFFC) {
    uint64_t mtime = m_cycles - m_mtimeBase;
    if (size >= 8)
      mtime = value;
    else if (aligned == 0xBFF8)
      mtime = (mtime & 0xFFFFFFFF00000000ull) | static_cast<uint32_t>(value);
    else
      mtime = (mtime & 0xFFFFFFFFull) | (static_cast<uint64_t>(static_cast<uint32_t>(value)) << 32);
    m_mtimeBase = m_cycles - mtime;
  }
  scheduleTimers();
}
