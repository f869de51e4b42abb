// Which registers an instruction writes, which ones form the address of its memory access, and which ones
// a block sets to constants: what the host needs to tell which instruction of a translated block a memory
// fault or a watched access came from.
#include "platform/mcu/mcu.h"
#include "platform/mcu/mcu_bytes.h"

#include <cstring>

namespace {

using mcu_bytes::ld16;
using mcu_bytes::ld32;
using mcu_bytes::thumbExpandImm;

constexpr uint32_t bit(uint32_t r) { return 1u << r; }
constexpr uint32_t SP = 13, LR = 14, PC = 15;

uint32_t thumb16Written(uint16_t hw) {
  const uint32_t low = hw & 7u, high = (hw >> 8) & 7u;
  if (hw < 0x2000) return bit(low);                                 // shifts, ADD/SUB register and imm3
  if (hw < 0x4000) return (hw & 0xF800) == 0x2800 ? 0 : bit(high);  // MOV/ADD/SUB imm8; CMP writes none
  if (hw < 0x4400) {  // data processing: TST, CMP, CMN write none
    const uint32_t op = (hw >> 6) & 0xFu;
    return op == 8 || op == 10 || op == 11 ? 0 : bit(low);
  }
  if (hw < 0x4800) {
    const uint32_t op = (hw >> 8) & 3u, rd = low | ((hw >> 4) & 8u);
    if (op == 1) return 0;                          // CMP (high registers)
    if (op == 3) return (hw & 0x80) ? bit(LR) : 0;  // BLX / BX
    return bit(rd);                                 // ADD / MOV (high registers)
  }
  if (hw < 0x5000) return bit(high);                             // LDR literal
  if (hw < 0x6000) return ((hw >> 9) & 7u) >= 3 ? bit(low) : 0;  // register offset: loads write rt
  if (hw < 0x9000) return (hw & 0x800) ? bit(low) : 0;           // immediate offset: loads write rt
  if (hw < 0xA000) return (hw & 0x800) ? bit(high) : 0;          // SP-relative
  if (hw < 0xB000) return bit(high);                             // ADR, ADD rd, SP
  if (hw < 0xC000) {
    if ((hw & 0xFF00) == 0xB000) return bit(SP);                              // ADD/SUB SP
    if ((hw & 0xFF00) == 0xB200 || (hw & 0xFF00) == 0xBA00) return bit(low);  // extends, REV
    if ((hw & 0xFE00) == 0xB400) return bit(SP);                              // PUSH
    if ((hw & 0xFE00) == 0xBC00) return (hw & 0xFFu) | bit(SP) | ((hw & 0x100) ? bit(PC) : 0);  // POP
    return 0;  // CBZ, CPS, IT, hints, BKPT
  }
  if (hw < 0xD000) {  // LDM / STM: the base is written back unless an LDM loads it
    const uint32_t list = hw & 0xFFu;
    if (!(hw & 0x800)) return bit(high);
    return list | ((list & bit(high)) ? 0 : bit(high));
  }
  return 0;  // branches, SVC, UDF
}

uint32_t thumb32Written(uint16_t hw, uint16_t hw1) {
  const uint32_t rn = hw & 0xFu, rt = hw1 >> 12, rd = (hw1 >> 8) & 0xFu;
  if ((hw & 0xF800) == 0xF000 && (hw1 & 0x8000)) {  // branches and miscellaneous control
    if ((hw1 & 0x5000) == 0x5000) return bit(LR);   // BL
    if ((hw & 0xFFE0) == 0xF3E0 && (hw1 & 0xD000) == 0x8000) return bit(rd);  // MRS
    return 0;
  }
  if ((hw & 0xF800) == 0xF000) return rd == PC ? 0 : bit(rd);  // data processing, immediate
  if ((hw & 0xFE00) == 0xEA00) return rd == PC ? 0 : bit(rd);  // data processing, shifted register
  if ((hw & 0xFF00) == 0xFA00 || (hw & 0xFF80) == 0xFB00) return bit(rd);  // register ops, multiply
  if ((hw & 0xFF80) == 0xFB80) return bit(rd) | bit(rt);                   // long multiply, divide
  if ((hw & 0xFE00) == 0xF800) {                                           // load / store single
    const bool load = (hw & 0x10) != 0;
    const bool writeBack = !(hw & 0x80) && (hw1 & 0x0900) == 0x0900 && rn != PC;
    return (load ? bit(rt) : 0) | (writeBack ? bit(rn) : 0);
  }
  if ((hw & 0xFFE0) == 0xE8C0) {  // TBB / TBH, exclusive byte, halfword and doubleword
    const uint32_t op = (hw1 >> 4) & 0xFu;
    if (hw & 0x10) return op <= 1 ? 0 : bit(rt) | (op == 7 ? bit(rd) : 0);
    return bit(hw1 & 0xFu);  // the store's status register
  }
  if ((hw & 0xFE40) == 0xE840 && (hw & 0x0120) != 0) {  // LDRD / STRD
    return ((hw & 0x10) ? bit(rt) | bit(rd) : 0) | ((hw & 0x20) ? bit(rn) : 0);
  }
  if ((hw & 0xFFE0) == 0xE840) return (hw & 0x10) ? bit(rt) : bit(rd);  // LDREX / STREX (status)
  if ((hw & 0xFE40) == 0xE800) {                                        // LDM / STM
    const uint32_t list = hw1 & 0xDFFFu;
    return ((hw & 0x10) ? list : 0) | ((hw & 0x20) ? bit(rn) : 0);
  }
  if ((hw & 0xEE00) == 0xEC00 && (hw1 & 0x0E00) == 0x0A00) {  // VLDR / VSTR / VLDM / VSTM / VPUSH / VPOP
    const bool writeBack = (hw & 0x0120) == 0x0020 || (hw & 0x01A0) == 0x0120;
    return writeBack ? bit(rn) : 0;
  }
  if ((hw & 0xEF00) == 0xEE00 && (hw & 0x10) && (hw1 & 0x0E10) == 0x0A10) return rt == PC ? 0 : bit(rt);
  return 0;
}

uint32_t rv16Written(uint16_t c) {
  const uint32_t q = c & 3u, f3 = c >> 13, rd = (c >> 7) & 0x1Fu, rdp = 8 + ((c >> 2) & 7u);
  if (q == 0) return f3 == 2 ? bit(rdp) : (f3 == 0 ? bit(rdp) : 0);  // C.LW, C.ADDI4SPN
  if (q == 1) {
    if (f3 == 1) return bit(1);                    // C.JAL
    if (f3 <= 3) return rd ? bit(rd) : 0;          // C.ADDI, C.LI, C.LUI / C.ADDI16SP
    if (f3 == 4) return bit(8 + ((c >> 7) & 7u));  // C.SRLI, C.SRAI, C.ANDI, C.SUB ... (rd')
    return 0;                                      // C.J, C.BEQZ, C.BNEZ
  }
  if (f3 == 0 || f3 == 2) return rd ? bit(rd) : 0;  // C.SLLI, C.LWSP
  if (f3 == 4) {
    const uint32_t rs2 = (c >> 2) & 0x1Fu;
    if (rs2 != 0) return rd ? bit(rd) : 0;   // C.MV, C.ADD
    return (c & 0x1000) && rd ? bit(1) : 0;  // C.JALR writes ra; C.JR, C.EBREAK none
  }
  return 0;  // C.SWSP
}

uint32_t rv32Written(uint32_t insn) {
  const uint32_t opcode = insn & 0x7Fu, rd = (insn >> 7) & 0x1Fu;
  switch (opcode) {
    case 0x37:
    case 0x17:
    case 0x6F:
    case 0x67:
    case 0x03:
    case 0x13:
    case 0x33:
    case 0x2F:
      return rd ? bit(rd) : 0;
    case 0x73:
      return ((insn >> 12) & 7u) != 0 && rd ? bit(rd) : 0;  // CSR accesses
    default:
      return 0;  // stores, branches, FENCE, ECALL / EBREAK / MRET / WFI
  }
}

}  // namespace

uint32_t CMcu::regsWritten(uint32_t address) const {
  const uint8_t* p = hostPtr(address, 2);
  if (!p) return 0;
  const uint16_t hw = ld16(p);
  if (m_arch == McuArch::Riscv32) {
    if ((hw & 3u) != 3u) return rv16Written(hw);
    const uint8_t* p4 = hostPtr(address, 4);
    return p4 ? rv32Written(ld32(p4)) : 0;
  }
  if ((hw >> 11) < 0x1D) return thumb16Written(hw);
  const uint8_t* p4 = hostPtr(address, 4);
  return p4 ? thumb32Written(hw, ld16(p4 + 2)) : 0;
}

uint32_t CMcu::addressRegs(uint32_t address) const {
  const uint8_t* p = hostPtr(address, 2);
  if (!p) return 0;
  const uint16_t hw = ld16(p);
  if (m_arch == McuArch::Riscv32) {
    if ((hw & 3u) != 3u) {
      const uint32_t q = hw & 3u;
      return q == 2 ? bit(2) : bit(8 + ((hw >> 7) & 7u));  // C.LWSP / C.SWSP: sp; C.LW / C.SW: rs1'
    }
    const uint8_t* p4 = hostPtr(address, 4);
    return p4 ? bit((ld32(p4) >> 15) & 0x1Fu) & ~1u : 0;
  }
  if ((hw >> 11) < 0x1D) {
    switch (hw >> 12) {
      case 0x5:
        return bit((hw >> 3) & 7u) | bit((hw >> 6) & 7u);
      case 0x6:
      case 0x7:
      case 0x8:
        return bit((hw >> 3) & 7u);
      case 0x9:
      case 0xB:  // PUSH / POP
        return bit(SP);
      case 0xC:
        return bit((hw >> 8) & 7u);
      default:
        return (hw & 0xF800) == 0x4800 ? bit(PC) : 0;
    }
  }
  const uint8_t* p4 = hostPtr(address, 4);
  if (!p4) return 0;
  const uint16_t hw1 = ld16(p4 + 2);
  uint32_t regs = bit(hw & 0xFu);
  // Register offset of a load / store single.
  if ((hw & 0xFE00) == 0xF800 && !(hw & 0x80) && (hw & 0xF) != PC && (hw1 & 0x0FC0) == 0)
    regs |= bit(hw1 & 0xFu);
  return regs;
}

uint32_t CMcu::constantRegsBefore(const Block& b, uint32_t index, uint32_t* values) {
  const bool rv = m_arch == McuArch::Riscv32;
  uint32_t known = rv ? 1u : 0u;  // x0
  values[0] = 0;
  auto has = [&](uint32_t r) { return (known >> r) & 1u; };
  auto word = [this](uint32_t address, uint32_t* v) {
    const uint8_t* p = hostPtr(address, 4);
    if (p) *v = ld32(p);
    return p != nullptr;
  };
  const Insn* in = m_insns.data() + b.first;
  for (uint32_t i = 0; i < index && i < b.count; ++i) {
    const uint32_t pc = in[i].pc;
    const uint8_t* p = hostPtr(pc, in[i].size);
    bool set = false;
    uint32_t rd = 0, v = 0;
    // An IT member may or may not have run: it only forgets what it writes.
    if (p && !(in[i].flags & INSN_IT_MEMBER)) {
      const uint16_t hw = ld16(p);
      if (rv && in[i].size == 4) {
        const uint32_t insn = ld32(p), opcode = insn & 0x7Fu, rs1 = (insn >> 15) & 0x1Fu;
        rd = (insn >> 7) & 0x1Fu;
        if (opcode == 0x37 || opcode == 0x17) {  // LUI, AUIPC
          v = (insn & 0xFFFFF000u) + (opcode == 0x17 ? pc : 0);
          set = true;
        } else if (opcode == 0x13 && ((insn >> 12) & 7u) == 0 && has(rs1)) {  // ADDI
          v = values[rs1] + static_cast<uint32_t>(static_cast<int32_t>(insn) >> 20);
          set = true;
        }
      } else if (rv) {
        const uint32_t q = hw & 3u, f3 = hw >> 13;
        const uint32_t imm6 = static_cast<uint32_t>(
            static_cast<int32_t>(((hw >> 12) & 1u) << 31 | ((hw >> 2) & 0x1Fu) << 26) >> 26);
        rd = (hw >> 7) & 0x1Fu;
        if (q == 1 && f3 == 2) {  // C.LI
          v = imm6;
          set = true;
        } else if (q == 1 && f3 == 3 && rd != 2) {  // C.LUI
          v = imm6 << 12;
          set = true;
        } else if (q == 1 && f3 == 0 && has(rd)) {  // C.ADDI
          v = values[rd] + imm6;
          set = true;
        } else if (q == 2 && f3 == 4 && !(hw & 0x1000) && ((hw >> 2) & 0x1Fu) && has((hw >> 2) & 0x1Fu)) {
          v = values[(hw >> 2) & 0x1Fu];  // C.MV
          set = true;
        }
      } else if (in[i].size == 2) {
        rd = (hw >> 8) & 7u;
        if ((hw & 0xF800) == 0x2000) {  // MOVS #imm8
          v = hw & 0xFFu;
          set = true;
        } else if ((hw & 0xF000) == 0x3000 && has(rd)) {  // ADDS / SUBS #imm8
          v = (hw & 0x800) ? values[rd] - (hw & 0xFFu) : values[rd] + (hw & 0xFFu);
          set = true;
        } else if ((hw & 0xF800) == 0x4800) {  // LDR literal
          set = word(((pc + 4) & ~3u) + (hw & 0xFFu) * 4, &v);
        } else if ((hw & 0xF800) == 0xA000) {  // ADR
          v = ((pc + 4) & ~3u) + (hw & 0xFFu) * 4;
          set = true;
        } else if ((hw & 0xFF00) == 0x4600) {  // MOV (register)
          rd = (hw & 7u) | ((hw >> 4) & 8u);
          const uint32_t rm = (hw >> 3) & 0xFu;
          set = rd != PC && rm != PC && has(rm);
          v = values[rm];
        }
      } else {
        const uint16_t hw1 = ld16(p + 2);
        const uint32_t imm16 =
            (hw & 0xFu) << 12 | ((hw >> 10) & 1u) << 11 | ((hw1 >> 12) & 7u) << 8 | (hw1 & 0xFFu);
        rd = (hw1 >> 8) & 0xFu;
        if ((hw & 0xFBEF) == 0xF04F && !(hw1 & 0x8000)) {  // MOV.W #const
          v = thumbExpandImm(((hw >> 10) & 1u) << 11 | ((hw1 >> 12) & 7u) << 8 | (hw1 & 0xFFu));
          set = true;
        } else if ((hw & 0xFBF0) == 0xF240 && !(hw1 & 0x8000)) {  // MOVW
          v = imm16;
          set = true;
        } else if ((hw & 0xFBF0) == 0xF2C0 && !(hw1 & 0x8000) && has(rd)) {  // MOVT
          v = (values[rd] & 0xFFFFu) | (imm16 << 16);
          set = true;
        } else if ((hw & 0xFF7F) == 0xF85F) {  // LDR.W literal
          rd = hw1 >> 12;
          const uint32_t base = (pc + 4) & ~3u;
          set = word((hw & 0x80) ? base + (hw1 & 0xFFFu) : base - (hw1 & 0xFFFu), &v);
        }
        set = set && rd < PC;
      }
    }
    known &= ~regsWritten(pc);
    if (set && !(rv && rd == 0)) {
      values[rd] = v;
      known |= bit(rd);
    }
  }
  return known;
}
