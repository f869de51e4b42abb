#include "platform/coreplugins/riscv/riscv_classify.h"

#include <cstring>

#include "platform/coreplugins/riscv/riscv_regs.h"

namespace RiscvPlugin {

namespace {

void SetBit(uint8_t* map, uint32_t reg) {
  if (reg < REG_COUNT) map[reg / 8] |= static_cast<uint8_t>(1u << (reg % 8));
}
// x0 is a constant, not a register whose value the unwinder could track.
void SetX(uint8_t* map, unsigned x) {
  if (x != X_ZERO) SetBit(map, x);
}
bool IsEmpty(const uint8_t* map) {
  for (uint32_t i = 0; i < REG_BITMAP_LEN; ++i)
    if (map[i]) return false;
  return true;
}

uint64_t Mask(uint64_t v, unsigned xlen) { return xlen == 32 ? (v & 0xffffffffull) : v; }

}  // namespace

bool UpperValue(const Inst* prev, uint64_t prevAddr, unsigned xlen, unsigned reg, uint64_t* value) {
  if (!prev || reg == X_ZERO || prev->rd != reg) return false;
  if (prev->op == OP_AUIPC) {
    *value = Mask(prevAddr + static_cast<uint64_t>(prev->imm), xlen);
    return true;
  }
  if (prev->op == OP_LUI) {
    *value = Mask(static_cast<uint64_t>(prev->imm), xlen);
    return true;
  }
  return false;
}

void Classify(const Inst& in, uint64_t addr, unsigned xlen, const Inst* prev, uint64_t prevAddr,
              CORE_INST_INFO* info) {
  uint32_t flags = 0;
  uint32_t regFlags = CORE_INST_REGFX_DESCRIBED;
  uint8_t* read = info->abRegsRead;
  uint8_t* written = info->abRegsWritten;
  std::memset(read, 0, CORE_REG_BITMAP_MAX);
  std::memset(written, 0, CORE_REG_BITMAP_MAX);
  info->AccessAddr = 0;
  info->StackAdjust = 0;
  info->Operand = 0;
  const uint16_t op = in.op;
  uint64_t base = 0;
  const bool baseKnown = UpperValue(prev, prevAddr, xlen, in.rs1, &base);

  switch (op) {
    case OP_JAL:
      flags = CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_ADDR_KNOWN;
      if (IsLinkReg(in.rd)) flags |= CORE_INST_FLAG_CALL;
      info->AccessAddr = Mask(addr + static_cast<uint64_t>(in.imm), xlen);
      SetX(written, in.rd);
      break;
    case OP_JALR:
      flags = CORE_INST_FLAG_BRANCH;
      if (in.rd == X_ZERO && IsLinkReg(in.rs1))
        flags |= CORE_INST_FLAG_RETURN;
      else if (IsLinkReg(in.rd))
        flags |= CORE_INST_FLAG_CALL;
      else
        flags |= CORE_INST_FLAG_JUMP;
      if (baseKnown) {
        // auipc + jalr: a call or tail call with a static target.
        flags |= CORE_INST_FLAG_ADDR_KNOWN;
        info->AccessAddr = Mask(base + static_cast<uint64_t>(in.imm), xlen) & ~1ull;
      }
      SetX(read, in.rs1);
      SetX(written, in.rd);
      break;
    case OP_BEQ:
    case OP_BNE:
    case OP_BLT:
    case OP_BGE:
    case OP_BLTU:
    case OP_BGEU:
      flags = CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_ADDR_KNOWN | CORE_INST_FLAG_CONDITIONAL;
      info->AccessAddr = Mask(addr + static_cast<uint64_t>(in.imm), xlen);
      SetX(read, in.rs1);
      SetX(read, in.rs2);
      break;
    case OP_MRET:
    case OP_SRET:
    case OP_URET:
    case OP_DRET:
      // Back to the interrupted code at the exception PC.
      flags = CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_RETURN;
      break;
    case OP_ECALL:
      // The handler returns to the instruction after it; the call itself changes no register.
      flags = CORE_INST_FLAG_EXC_ENTRY | CORE_INST_FLAG_ENDS_STEP;
      break;
    case OP_UNIMP:
      flags = CORE_INST_FLAG_EXC_ENTRY | CORE_INST_FLAG_ENDS_STEP;
      break;
    case OP_EBREAK:
      flags = CORE_INST_FLAG_SKIP_ON_RESUME | CORE_INST_FLAG_ENDS_STEP;
      break;
    case OP_LUI:
      SetX(written, in.rd);
      break;
    case OP_AUIPC:
      SetBit(read, REG_PC);
      SetX(written, in.rd);
      flags = CORE_INST_FLAG_ADDR_KNOWN;
      info->AccessAddr = Mask(addr + static_cast<uint64_t>(in.imm), xlen);
      break;
    case OP_ADDI:
      // addi x0, x0, 0 and its compressed form c.nop.
      if (in.rd == X_ZERO && in.rs1 == X_ZERO && in.imm == 0) {
        flags = CORE_INST_FLAG_NOP;
        break;
      }
      if (in.rd == X_SP && in.rs1 == X_SP && !baseKnown) {
        // addi sp, sp, n (also c.addi16sp and c.addi sp): a stack adjustment by n. Behind an auipc or lui
        // of sp it is the second half of a new stack's address (la sp, _estack), which moves nothing.
        info->StackAdjust = static_cast<int32_t>(in.imm);
        info->Operand = in.imm;
        regFlags |= CORE_INST_REGFX_STACK_FORM;
        SetBit(read, REG_SP);
        SetBit(written, REG_SP);
        break;
      }
      if (baseKnown) {
        // auipc/lui + addi: an address formed in two steps (la, lla).
        flags = CORE_INST_FLAG_ADDR_KNOWN;
        info->AccessAddr = Mask(base + static_cast<uint64_t>(in.imm), xlen);
      }
      SetX(read, in.rs1);
      SetX(written, in.rd);
      break;
    case OP_CSRRW:
    case OP_CSRRS:
    case OP_CSRRC:
    case OP_CSRRWI:
    case OP_CSRRSI:
    case OP_CSRRCI: {
      const bool immediate = op >= OP_CSRRWI;
      const bool writesCsr =
          op == OP_CSRRW || op == OP_CSRRWI || (immediate ? in.imm != 0 : in.rs1 != X_ZERO);
      const bool readsCsr = in.rd != X_ZERO || !(op == OP_CSRRW || op == OP_CSRRWI);
      const int32_t csr = CsrReg(in.csr);
      if (!immediate) SetX(read, in.rs1);
      if (csr >= 0 && readsCsr) SetBit(read, static_cast<uint32_t>(csr));
      if (csr >= 0 && writesCsr) SetBit(written, static_cast<uint32_t>(csr));
      SetX(written, in.rd);
      break;
    }
    default:
      if (IsStore(op)) {
        SetX(read, in.rs2);
        SetX(read, in.rs1);
        if (baseKnown) {
          flags = CORE_INST_FLAG_ADDR_KNOWN;
          info->AccessAddr = Mask(base + static_cast<uint64_t>(in.imm), xlen);
        }
        // A register-wide store relative to SP saves a register in the frame.
        if (in.rs1 == X_SP && AccessWidth(op) == xlen / 8) {
          regFlags |= CORE_INST_REGFX_STORE;
          info->Operand = in.imm;
        }
      } else if (IsLoad(op)) {
        SetX(read, in.rs1);
        SetX(written, in.rd);
        if (baseKnown) {
          flags = CORE_INST_FLAG_ADDR_KNOWN;
          info->AccessAddr = Mask(base + static_cast<uint64_t>(in.imm), xlen);
        }
      } else if (IsAmo(op)) {
        SetX(read, in.rs1);
        SetX(read, in.rs2);
        SetX(written, in.rd);
      } else {
        // Register-register and register-immediate arithmetic, fences and the remaining system
        // instructions (which name no registers).
        SetX(read, in.rs1);
        SetX(read, in.rs2);
        SetX(written, in.rd);
      }
      break;
  }
  if (!IsEmpty(written)) regFlags |= CORE_INST_REGFX_WRITES_REGS;
  info->Flags = flags;
  info->RegFlags = regFlags;
}

}  // namespace RiscvPlugin
