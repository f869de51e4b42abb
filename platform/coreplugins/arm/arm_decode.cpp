#include "platform/coreplugins/arm/arm_decode.h"

#include <capstone/capstone.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/coreplugins/arm/arm_regs.h"
#include "platform/coreplugins/arm/arm_text.h"

namespace ArmPlugin {

namespace {

// A decoder: Capstone handles are not to be shared between threads, so each thread that decodes keeps one
// of its own, taken from a pool and given back when the thread ends. The host calls the plug-in from the
// GUI thread, the probe thread and an export's worker threads; the pool's lock guards only the pool.
struct DECODER {
  csh Block = 0;
  // A second handle decodes single instructions into one record of its own, without cs_disasm's
  // allocations. Capstone keeps the state of an IT instruction in its handle and only cs_disasm clears it,
  // so this handle never sees an IT instruction or the instructions of a block.
  csh Single = 0;
  cs_insn* SingleInsn = nullptr;
};

std::mutex g_poolLock;
std::vector<DECODER*> g_decoders;  // every decoder opened
std::vector<DECODER*> g_idle;
// Counts the shutdowns: a thread's decoder from before the last one is gone.
std::atomic<unsigned> g_generation{0};
std::atomic<bool> g_numericRegs{false};
std::atomic<bool> g_pseudoInsts{false};

bool OpenHandle(csh* handle) {
  if (cs_open(CS_ARCH_ARM, static_cast<cs_mode>(CS_MODE_THUMB | CS_MODE_MCLASS), handle) != CS_ERR_OK)
    return false;
  cs_option(*handle, CS_OPT_DETAIL, CS_OPT_ON);
  return true;
}

void CloseDecoder(DECODER* d) {
  if (d->SingleInsn) {
    cs_free(d->SingleInsn, 1);
    cs_close(&d->Single);
  }
  cs_close(&d->Block);
  delete d;
}

DECODER* TakeDecoder() {
  {
    std::lock_guard<std::mutex> lock(g_poolLock);
    if (!g_idle.empty()) {
      DECODER* d = g_idle.back();
      g_idle.pop_back();
      return d;
    }
  }
  auto* d = new DECODER;
  if (!OpenHandle(&d->Block)) {
    delete d;
    return nullptr;
  }
  if (OpenHandle(&d->Single)) {
    d->SingleInsn = cs_malloc(d->Single);
    if (!d->SingleInsn) cs_close(&d->Single);
  }
  std::lock_guard<std::mutex> lock(g_poolLock);
  g_decoders.push_back(d);
  return d;
}

// The calling thread's decoder, kept for the thread's life.
class THREAD_DECODER {
 public:
  ~THREAD_DECODER() {
    if (!d_ || generation_ != g_generation.load()) return;
    std::lock_guard<std::mutex> lock(g_poolLock);
    g_idle.push_back(d_);
  }
  DECODER* Get() {
    const unsigned generation = g_generation.load(std::memory_order_acquire);
    if (!d_ || generation_ != generation) {
      d_ = TakeDecoder();
      generation_ = generation;
    }
    return d_;
  }

 private:
  DECODER* d_ = nullptr;
  unsigned generation_ = 0;
};
thread_local THREAD_DECODER t_decoder;
thread_local int t_decodeDepth = 0;

// The decoder of one decode: the thread's own, or a pool's where a host call inside a decode decodes again.
class DECODER_USE {
 public:
  DECODER_USE() : nested_(t_decodeDepth++ > 0) { d_ = nested_ ? TakeDecoder() : t_decoder.Get(); }
  ~DECODER_USE() {
    --t_decodeDepth;
    if (!nested_ || !d_) return;
    std::lock_guard<std::mutex> lock(g_poolLock);
    g_idle.push_back(d_);
  }
  DECODER_USE(const DECODER_USE&) = delete;
  DECODER_USE& operator=(const DECODER_USE&) = delete;
  DECODER* Get() const { return d_; }

 private:
  bool nested_;
  DECODER* d_ = nullptr;
};

bool Is32BitPrefix(uint16_t hw) { return (hw >> 11) >= 0x1D; }

// The bytes around an instruction, read at once: the look-back for an IT block asks for up to nine
// halfwords before it, and each read through the host costs more than the look-back itself. Empty when
// any byte of it could not be read; the reads then go one by one as before, so that a range that ends
// near the instruction answers as it always did.
struct BYTE_WINDOW {
  uint64_t From = 0;
  uint32_t Size = 0;
  uint8_t Bytes[32];

  bool Holds(uint64_t addr, uint32_t count) const {
    return Size != 0 && addr >= From && addr - From <= Size && count <= Size - (addr - From);
  }
};

bool ReadHalf(uint64_t addr, uint16_t* hw, const BYTE_WINDOW* window = nullptr) {
  uint8_t b[2];
  if (window && window->Holds(addr, 2)) {
    b[0] = window->Bytes[addr - window->From];
    b[1] = window->Bytes[addr - window->From + 1];
  } else if (!ReadBytes(addr, 2, b)) {
    return false;
  }
  *hw = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool IsItInst(uint16_t hw) { return (hw & 0xFF00) == 0xBF00 && (hw & 0xF) != 0; }

// Whether p is where an instruction starts, walking whole instructions from the start of the code region:
// the halfwords before p alone can look like the ends of 32-bit instructions that are not there (the second
// half of a BL that branches back is 0xBFxx, and the half before it a prefix). -1 when the region is too
// long to walk or its bytes cannot be read: the caller keeps its guess.
int StartsInstruction(uint64_t regionStart, uint64_t p) {
  constexpr uint64_t kMaxWalk = 1024;
  if (p < regionStart || p - regionStart > kMaxWalk) return -1;
  uint8_t bytes[kMaxWalk];
  const uint32_t n = static_cast<uint32_t>(p - regionStart);
  if (n && !ReadBytes(regionStart, n, bytes)) return -1;
  uint32_t q = 0;
  while (q < n)
    q += Is32BitPrefix(static_cast<uint16_t>(bytes[q] | (q + 1 < n ? bytes[q + 1] << 8 : 0))) ? 4 : 2;
  return q == n ? 1 : 0;
}

// The IT instruction whose block holds the address: its address and the condition that applies to
// the instruction at addr. Looking back is a heuristic (a 0xBFxx halfword may be the second half of
// a 32-bit instruction); a candidate must reach addr by walking whole instructions.
bool FindItBlock(uint64_t addr, uint64_t lowest, const BYTE_WINDOW* window, uint64_t* itAddr,
                 uint32_t* cond) {
  for (uint64_t back = 2; back <= 14; back += 2) {
    if (addr < back || addr - back < lowest) break;
    const uint64_t p = addr - back;
    uint16_t hw;
    if (!ReadHalf(p, &hw, window) || !IsItInst(hw)) continue;
    const int starts = lowest > 0 ? StartsInstruction(lowest, p) : -1;
    if (starts == 0) continue;
    uint16_t prev;
    if (starts < 0 && p >= lowest + 2 && ReadHalf(p - 2, &prev, window) && Is32BitPrefix(prev)) {
      uint16_t prev2;
      if (!(p >= lowest + 4 && ReadHalf(p - 4, &prev2, window) && Is32BitPrefix(prev2))) continue;
    }
    const uint32_t firstCond = (hw >> 4) & 0xF;
    const uint32_t mask = hw & 0xF;
    uint32_t blockLen = 4;
    while (blockLen > 0 && !(mask & (1u << (4 - blockLen)))) --blockLen;
    uint64_t q = p + 2;
    uint32_t k = 0;
    bool ok = true;
    while (q < addr && k < blockLen) {
      uint16_t w;
      if (!ReadHalf(q, &w, window)) {
        ok = false;
        break;
      }
      q += Is32BitPrefix(w) ? 4 : 2;
      ++k;
    }
    if (!ok || q != addr || k >= blockLen) continue;
    uint32_t c = firstCond;
    if (k > 0) c = (firstCond & 0xE) | ((mask >> (4 - k)) & 1);
    *itAddr = p;
    *cond = c;
    return true;
  }
  return false;
}

void SetBit(uint8_t* map, uint32_t reg) {
  if (reg < REG_COUNT) map[reg / 8] |= static_cast<uint8_t>(1u << (reg % 8));
}
bool HasBit(const uint8_t* map, uint32_t reg) {
  return reg < REG_COUNT && (map[reg / 8] & (1u << (reg % 8)));
}
void ClearBit(uint8_t* map, uint32_t reg) {
  if (reg < REG_COUNT) map[reg / 8] &= static_cast<uint8_t>(~(1u << (reg % 8)));
}
bool IsEmpty(const uint8_t* map) {
  for (uint32_t i = 0; i < CORE_REG_BITMAP_MAX; ++i)
    if (map[i]) return false;
  return true;
}

// Debugger register of a Capstone register; -1 when it has none. A d register covers two s registers.
int DwarfReg(unsigned r) {
  if (r >= ARM_REG_R0 && r <= ARM_REG_R12) return static_cast<int>(r - ARM_REG_R0);
  if (r == ARM_REG_SP) return REG_SP;
  if (r == ARM_REG_LR) return REG_LR;
  if (r == ARM_REG_PC) return REG_PC;
  if (r >= ARM_REG_S0 && r <= ARM_REG_S31) return static_cast<int>(REG_S0 + (r - ARM_REG_S0));
  if (r == ARM_REG_FPSCR || r == ARM_REG_FPSCR_NZCV) return REG_FPSCR;
  return -1;
}
void AddReg(uint8_t* map, unsigned r) {
  if (r >= ARM_REG_D0 && r <= ARM_REG_D15) {
    SetBit(map, REG_S0 + 2 * (r - ARM_REG_D0));
    SetBit(map, REG_S0 + 2 * (r - ARM_REG_D0) + 1);
    return;
  }
  const int d = DwarfReg(r);
  if (d >= 0) SetBit(map, static_cast<uint32_t>(d));
}
// Bytes a register occupies on the stack.
uint32_t RegBytes(unsigned r) { return (r >= ARM_REG_D0 && r <= ARM_REG_D31) ? 8 : 4; }

uint64_t Align4(uint64_t v) { return v & ~static_cast<uint64_t>(3); }

struct Classified {
  uint32_t flags = 0;
  uint32_t regFlags = CORE_INST_REGFX_DESCRIBED;
  uint64_t access = 0;
  int32_t stackAdjust = 0;
  int64_t operand = 0;
  uint8_t read[CORE_REG_BITMAP_MAX] = {};
  uint8_t written[CORE_REG_BITMAP_MAX] = {};
};

void Clear(uint8_t* map) { std::memset(map, 0, CORE_REG_BITMAP_MAX); }

// Register list of a push/pop/ldm/stm: the register operands from `first` on.
void ListRegs(const cs_arm& d, int first, uint8_t* map, uint32_t* bytes, bool* hasPc) {
  for (int i = first; i < d.op_count; ++i) {
    if (d.operands[i].type != ARM_OP_REG) continue;
    AddReg(map, d.operands[i].reg);
    if (bytes) *bytes += RegBytes(d.operands[i].reg);
    if (hasPc && d.operands[i].reg == ARM_REG_PC) *hasPc = true;
  }
}

const cs_arm_op* MemOp(const cs_arm& d) {
  for (int i = 0; i < d.op_count; ++i)
    if (d.operands[i].type == ARM_OP_MEM) return &d.operands[i];
  return nullptr;
}

// Post-indexed offset of a load/store (the immediate operand after the memory operand).
bool PostIndex(const cs_arm& d, int64_t* offset) {
  bool seenMem = false;
  for (int i = 0; i < d.op_count; ++i) {
    if (d.operands[i].type == ARM_OP_MEM) {
      seenMem = true;
      continue;
    }
    if (seenMem && d.operands[i].type == ARM_OP_IMM) {
      *offset = d.operands[i].subtracted ? -static_cast<int64_t>(d.operands[i].imm) : d.operands[i].imm;
      return true;
    }
  }
  return false;
}

bool IsStore(unsigned id) {
  switch (id) {
    case ARM_INS_STR:
    case ARM_INS_STRB:
    case ARM_INS_STRH:
    case ARM_INS_STRD:
    case ARM_INS_STRT:
    case ARM_INS_STRBT:
    case ARM_INS_STRHT:
    case ARM_INS_STREX:
    case ARM_INS_STREXB:
    case ARM_INS_STREXH:
    case ARM_INS_STL:
    case ARM_INS_STLB:
    case ARM_INS_STLH:
    case ARM_INS_VSTR:
      return true;
    default:
      return false;
  }
}
bool IsLoad(unsigned id) {
  switch (id) {
    case ARM_INS_LDR:
    case ARM_INS_LDRB:
    case ARM_INS_LDRH:
    case ARM_INS_LDRSB:
    case ARM_INS_LDRSH:
    case ARM_INS_LDRD:
    case ARM_INS_LDRT:
    case ARM_INS_LDRBT:
    case ARM_INS_LDRHT:
    case ARM_INS_LDRSBT:
    case ARM_INS_LDRSHT:
    case ARM_INS_LDREX:
    case ARM_INS_LDREXB:
    case ARM_INS_LDREXH:
    case ARM_INS_LDA:
    case ARM_INS_LDAB:
    case ARM_INS_LDAH:
    case ARM_INS_VLDR:
      return true;
    default:
      return false;
  }
}

// Flags and register effects of one decoded instruction. The forms the unwinder recognises (push,
// pop, SP adjustment, store relative to SP, call) get exactly the bitmaps it expects.
void Classify(csh handle, const cs_insn* insn, uint64_t addr, bool conditional, Classified* c) {
  const cs_arm& d = insn->detail->arm;
  const unsigned id = insn->id;

  // Generic effects from Capstone's access information.
  cs_regs rr, rw;
  uint8_t nr = 0, nw = 0;
  if (cs_regs_access(handle, insn, rr, &nr, rw, &nw) == CS_ERR_OK) {
    for (uint8_t i = 0; i < nr; ++i) AddReg(c->read, rr[i]);
    for (uint8_t i = 0; i < nw; ++i) AddReg(c->written, rw[i]);
  }
  for (int i = 0; i < d.op_count; ++i) {
    const cs_arm_op& op = d.operands[i];
    if (op.type == ARM_OP_MEM) {
      AddReg(c->read, op.mem.base);
      if (op.mem.index != ARM_REG_INVALID) AddReg(c->read, op.mem.index);
    }
  }
  const bool writesPc = HasBit(c->written, REG_PC);
  ClearBit(c->written, REG_PC);

  if (conditional) c->flags |= CORE_INST_FLAG_CONDITIONAL;
  // mov r8, r8: the NOP of Thumb before the hint space (disassembled as "nop").
  if (insn->size == 2 && insn->bytes[0] == 0xc0 && insn->bytes[1] == 0x46) c->flags |= CORE_INST_FLAG_NOP;

  const cs_arm_op* mem = MemOp(d);
  const bool spBase = mem && mem->mem.base == ARM_REG_SP;
  const bool pcBase = mem && mem->mem.base == ARM_REG_PC;

  switch (id) {
    case ARM_INS_NOP:
      c->flags |= CORE_INST_FLAG_NOP;
      break;
    case ARM_INS_B:
      c->flags |= CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_ADDR_KNOWN;
      if (d.op_count > 0 && d.operands[0].type == ARM_OP_IMM)
        c->access = static_cast<uint32_t>(d.operands[0].imm);
      if (d.cc != ARM_CC_AL && d.cc != ARM_CC_INVALID) c->flags |= CORE_INST_FLAG_CONDITIONAL;
      Clear(c->written);
      break;
    case ARM_INS_CBZ:
    case ARM_INS_CBNZ:
      // Capstone reports these as unconditional; they branch on a register test.
      c->flags |= CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_ADDR_KNOWN | CORE_INST_FLAG_CONDITIONAL;
      if (d.op_count > 1) c->access = static_cast<uint32_t>(d.operands[1].imm);
      Clear(c->written);
      break;
    case ARM_INS_BL:
    case ARM_INS_BLX:
      c->flags |= CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_CALL;
      if (d.op_count > 0 && d.operands[0].type == ARM_OP_IMM) {
        c->flags |= CORE_INST_FLAG_ADDR_KNOWN;
        c->access = static_cast<uint32_t>(d.operands[0].imm);
      }
      Clear(c->written);
      SetBit(c->written, REG_LR);
      ClearBit(c->read, REG_SP);
      break;
    case ARM_INS_BX:
      // Capstone does not mark `bx lr` as a return.
      c->flags |= CORE_INST_FLAG_BRANCH;
      if (d.op_count > 0 && d.operands[0].reg == ARM_REG_LR)
        c->flags |= CORE_INST_FLAG_RETURN;
      else
        c->flags |= CORE_INST_FLAG_JUMP;
      Clear(c->written);
      break;
    case ARM_INS_TBB:
    case ARM_INS_TBH:
      c->flags |= CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_JUMP;
      c->regFlags |= CORE_INST_REGFX_TABLE_BRANCH | (id == ARM_INS_TBH ? CORE_INST_REGFX_TABLE_HALF : 0);
      if (pcBase) {
        c->flags |= CORE_INST_FLAG_ADDR_KNOWN;
        c->access = addr + 4;
      }
      Clear(c->written);
      break;
    case ARM_INS_PUSH:
    case ARM_INS_POP:
    case ARM_INS_STMDB:
    case ARM_INS_LDM:
    case ARM_INS_VPUSH:
    case ARM_INS_VPOP:
    case ARM_INS_VSTMDB:
    case ARM_INS_VLDMIA: {
      const bool implicitSp =
          (id == ARM_INS_PUSH || id == ARM_INS_POP || id == ARM_INS_VPUSH || id == ARM_INS_VPOP);
      const bool spWriteback = implicitSp || (d.op_count > 0 && d.operands[0].type == ARM_OP_REG &&
                                              d.operands[0].reg == ARM_REG_SP && d.writeback);
      const bool isPush =
          (id == ARM_INS_PUSH || id == ARM_INS_STMDB || id == ARM_INS_VPUSH || id == ARM_INS_VSTMDB);
      const bool isFp =
          (id == ARM_INS_VPUSH || id == ARM_INS_VPOP || id == ARM_INS_VSTMDB || id == ARM_INS_VLDMIA);
      if (!spWriteback) {
        // ldm/stm on another base: an ordinary multiple transfer.
        bool hasPc = false;
        uint8_t list[CORE_REG_BITMAP_MAX] = {};
        ListRegs(d, 1, list, nullptr, &hasPc);
        if (hasPc) c->flags |= CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_JUMP;
        break;
      }
      uint8_t list[CORE_REG_BITMAP_MAX] = {};
      uint32_t bytes = 0;
      bool hasPc = false;
      ListRegs(d, implicitSp ? 0 : 1, list, &bytes, &hasPc);
      const int32_t delta = isPush ? -static_cast<int32_t>(bytes) : static_cast<int32_t>(bytes);
      c->stackAdjust = delta;
      c->operand = delta;
      c->regFlags |= CORE_INST_REGFX_WRITES_REGS | CORE_INST_REGFX_STACK_FORM;
      Clear(c->read);
      Clear(c->written);
      if (isFp) {
        // Saved FP registers lie outside the unwound set: describe the SP change only.
        SetBit(c->read, REG_SP);
        SetBit(c->written, REG_SP);
      } else if (isPush) {
        std::memcpy(c->read, list, sizeof(list));
        SetBit(c->written, REG_SP);
      } else {
        SetBit(c->read, REG_SP);
        std::memcpy(c->written, list, sizeof(list));
        SetBit(c->written, REG_SP);
        if (hasPc) c->flags |= CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_RETURN;
      }
      break;
    }
    case ARM_INS_ADD:
    case ARM_INS_SUB:
    case ARM_INS_ADDW:
    case ARM_INS_SUBW: {
      // add/sub sp, [sp,] #imm: a stack adjustment.
      const int n = d.op_count;
      const bool dstSp = n >= 2 && d.operands[0].type == ARM_OP_REG && d.operands[0].reg == ARM_REG_SP;
      const bool srcSp =
          n == 2 || (n == 3 && d.operands[1].type == ARM_OP_REG && d.operands[1].reg == ARM_REG_SP);
      if (dstSp && srcSp && d.operands[n - 1].type == ARM_OP_IMM) {
        int64_t imm = static_cast<uint32_t>(d.operands[n - 1].imm);
        if (id == ARM_INS_SUB || id == ARM_INS_SUBW) imm = -imm;
        c->stackAdjust = static_cast<int32_t>(imm);
        c->operand = imm;
        c->regFlags |= CORE_INST_REGFX_WRITES_REGS | CORE_INST_REGFX_STACK_FORM;
        Clear(c->read);
        Clear(c->written);
        SetBit(c->read, REG_SP);
        SetBit(c->written, REG_SP);
      } else if (n >= 2 && d.operands[0].type == ARM_OP_REG && d.operands[0].reg == ARM_REG_PC) {
        c->flags |= CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_JUMP;
      } else if (n == 3 && d.operands[1].type == ARM_OP_REG && d.operands[1].reg == ARM_REG_PC &&
                 d.operands[2].type == ARM_OP_IMM) {
        // addw/subw rX, pc, #imm: the long form of adr.
        int64_t imm = static_cast<uint32_t>(d.operands[2].imm);
        if (id == ARM_INS_SUB || id == ARM_INS_SUBW) imm = -imm;
        c->flags |= CORE_INST_FLAG_ADDR_KNOWN;
        c->access = static_cast<uint32_t>(Align4(addr + 4) + imm);
      }
      break;
    }
    case ARM_INS_MOV:
      if (d.op_count == 2 && d.operands[0].type == ARM_OP_REG && d.operands[0].reg == ARM_REG_PC) {
        c->flags |= CORE_INST_FLAG_BRANCH;
        if (d.operands[1].type == ARM_OP_REG && d.operands[1].reg == ARM_REG_LR)
          c->flags |= CORE_INST_FLAG_RETURN;
        else
          c->flags |= CORE_INST_FLAG_JUMP;
      }
      break;
    case ARM_INS_ADR:
      if (d.op_count == 2 && d.operands[1].type == ARM_OP_IMM) {
        c->flags |= CORE_INST_FLAG_ADDR_KNOWN;
        c->access = static_cast<uint32_t>(Align4(addr + 4) + static_cast<int64_t>(d.operands[1].imm));
      }
      break;
    case ARM_INS_SVC:
      // The handler returns to the next instruction with the registers the call convention of the
      // system keeps; the instruction itself changes none.
      c->flags |= CORE_INST_FLAG_EXC_ENTRY | CORE_INST_FLAG_ENDS_STEP;
      Clear(c->read);
      Clear(c->written);
      break;
    case ARM_INS_UDF:
      c->flags |= CORE_INST_FLAG_EXC_ENTRY | CORE_INST_FLAG_ENDS_STEP;
      break;
    case ARM_INS_BKPT:
      c->flags |= CORE_INST_FLAG_SKIP_ON_RESUME | CORE_INST_FLAG_ENDS_STEP;
      break;
    default:
      if (IsLoad(id) && mem) {
        int64_t post = 0;
        const bool isPost = PostIndex(d, &post);
        if (pcBase) {
          c->flags |= CORE_INST_FLAG_ADDR_KNOWN;
          c->access = static_cast<uint32_t>(Align4(addr + 4) + static_cast<int64_t>(mem->mem.disp));
        }
        if (spBase && d.writeback && isPost && post > 0 && d.op_count >= 2 &&
            d.operands[0].type == ARM_OP_REG && id == ARM_INS_LDR) {
          // ldr rX, [sp], #4: a pop of one register.
          c->stackAdjust = static_cast<int32_t>(post);
          c->operand = post;
          c->regFlags |= CORE_INST_REGFX_WRITES_REGS | CORE_INST_REGFX_STACK_FORM;
          Clear(c->read);
          Clear(c->written);
          SetBit(c->read, REG_SP);
          AddReg(c->written, d.operands[0].reg);
          SetBit(c->written, REG_SP);
          if (d.operands[0].reg == ARM_REG_PC) c->flags |= CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_RETURN;
          break;
        }
        if (writesPc) {
          c->flags |= CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_JUMP;
          if (pcBase) c->flags |= CORE_INST_FLAG_INDIRECT;
        }
      } else if (IsStore(id) && mem) {
        int64_t post = 0;
        const bool isPost = PostIndex(d, &post);
        if (pcBase) {
          c->flags |= CORE_INST_FLAG_ADDR_KNOWN;
          c->access = static_cast<uint32_t>(Align4(addr + 4) + static_cast<int64_t>(mem->mem.disp));
        }
        if (!spBase) break;
        // Stored registers: the first transfer register (and the second of strd when pushed).
        unsigned rt = ARM_REG_INVALID, rt2 = ARM_REG_INVALID;
        for (int i = 0; i < d.op_count; ++i) {
          if (d.operands[i].type != ARM_OP_REG) continue;
          if (rt == ARM_REG_INVALID)
            rt = d.operands[i].reg;
          else if (rt2 == ARM_REG_INVALID)
            rt2 = d.operands[i].reg;
        }
        const bool exclusive = (id == ARM_INS_STREX || id == ARM_INS_STREXB || id == ARM_INS_STREXH);
        if (exclusive || mem->mem.index != ARM_REG_INVALID || isPost) break;
        Clear(c->read);
        Clear(c->written);
        if (d.writeback && mem->mem.disp < 0) {
          // str rX, [sp, #-n]!: a push.
          AddReg(c->read, rt);
          if (id == ARM_INS_STRD) AddReg(c->read, rt2);
          SetBit(c->written, REG_SP);
          c->stackAdjust = mem->mem.disp;
          c->operand = mem->mem.disp;
          c->regFlags |= CORE_INST_REGFX_WRITES_REGS | CORE_INST_REGFX_STACK_FORM;
        } else if (!d.writeback) {
          // A save into the frame: the unwinder records one register per offset, so strd
          // describes its first register only.
          AddReg(c->read, rt);
          SetBit(c->read, REG_SP);
          c->operand = mem->mem.disp;
          c->regFlags |= CORE_INST_REGFX_STORE;
        }
      } else if (writesPc) {
        c->flags |= CORE_INST_FLAG_BRANCH | CORE_INST_FLAG_JUMP;
      }
      break;
  }
  // Control transfers read the PC only in the sense of their encoding; tables and literals keep it.
  if ((c->flags & CORE_INST_FLAG_BRANCH) && !(c->regFlags & CORE_INST_REGFX_TABLE_BRANCH) && !pcBase)
    ClearBit(c->read, REG_PC);
  if (!IsEmpty(c->written)) c->regFlags |= CORE_INST_REGFX_WRITES_REGS;
}

}  // namespace

void SetNumericRegNames(bool numeric) { g_numericRegs.store(numeric, std::memory_order_relaxed); }

void SetPseudoInsts(bool pseudo) { g_pseudoInsts.store(pseudo, std::memory_order_relaxed); }

void ShutdownDecoder() {
  // Runs while the library is unloaded, when no entry can be running.
  std::lock_guard<std::mutex> lock(g_poolLock);
  g_generation.fetch_add(1, std::memory_order_release);
  for (DECODER* d : g_decoders) CloseDecoder(d);
  g_decoders.clear();
  g_idle.clear();
}

int DecodeAt(uint64_t addr, CORE_INST_INFO* info, std::string* text) {
  if (!info) return -1;
  std::memset(info, 0, sizeof(*info));
  if (text) text->clear();
  if (addr & 1) return CORE_DECODE_NO_INST;

  // Mapping symbols: inside a $d region there is data, not code.
  uint64_t regionStart = 0;
  const CORE_PLUGIN_HOST_API& host = Host();
  if (host.pfGetMappingSymbolAt) {
    const char* name = nullptr;
    uint64_t start = 0, end = 0;
    if (host.pfGetMappingSymbolAt(addr, &name, &start, &end) == 0 && name && start <= addr) {
      regionStart = start;
      if (CorePluginBase::IsDataMappingSymbol(name)) {
        uint64_t size = 4 - (addr & 3);
        if (end > addr && end - addr < size) size = end - addr;
        info->Size = static_cast<uint32_t>(size);
        info->Flags = CORE_INST_FLAG_NOT_INST;
        if (text && !DataText(addr, info->Size, text)) text->clear();
        return CORE_DECODE_OK;
      }
    }
  }

  // From the lowest halfword the look-back reads (a candidate 14 bytes back and the two halfwords before
  // it, not below the region) to the end of a 32-bit instruction.
  BYTE_WINDOW window;
  window.From = std::max(regionStart, addr >= 18 ? addr - 18 : 0);
  const uint64_t windowSize = addr - window.From + 4;
  if (addr <= ~0ull - 4 && windowSize <= sizeof window.Bytes &&
      ReadBytes(window.From, static_cast<uint32_t>(windowSize), window.Bytes))
    window.Size = static_cast<uint32_t>(windowSize);
  uint16_t hw1;
  if (!ReadHalf(addr, &hw1, &window)) return -1;
  const uint32_t size = Is32BitPrefix(hw1) ? 4 : 2;
  info->Size = size;

  const DECODER_USE use;
  DECODER* const decoder = use.Get();
  if (!decoder) return -1;

  // Inside an IT block the text and the flags depend on the IT instruction: decode from there so
  // that Capstone carries the IT state.
  uint64_t itAddr = 0;
  uint32_t itCond = 0xE;
  const bool inIt = FindItBlock(addr, regionStart, &window, &itAddr, &itCond);
  const uint64_t from = inIt ? itAddr : addr;
  const uint64_t span = addr + size - from;
  uint8_t bytes[32];
  if (span == 2) {
    // A halfword instruction outside an IT block: its bytes are the halfword read above, the same range.
    bytes[0] = static_cast<uint8_t>(hw1);
    bytes[1] = static_cast<uint8_t>(hw1 >> 8);
  } else if (span <= sizeof(bytes) && window.Holds(from, static_cast<uint32_t>(span))) {
    std::memcpy(bytes, window.Bytes + (from - window.From), span);
  } else if (span > sizeof(bytes) || !ReadBytes(from, static_cast<uint32_t>(span), bytes)) {
    return -1;
  }

  cs_insn* insns = nullptr;
  size_t count = 0;
  const cs_insn* insn = nullptr;
  csh handle = decoder->Block;
  if (!inIt && !IsItInst(hw1) && decoder->SingleInsn) {
    const uint8_t* code = bytes;
    size_t left = span;
    uint64_t at = addr;
    if (cs_disasm_iter(decoder->Single, &code, &left, &at, decoder->SingleInsn) &&
        decoder->SingleInsn->size == size)
      insn = decoder->SingleInsn;
    handle = decoder->Single;
    if (!insn) return CORE_DECODE_NOT_DECODED;
  } else {
    count = cs_disasm(decoder->Block, bytes, span, from, 0, &insns);
    for (size_t i = 0; i < count; ++i)
      if (insns[i].address == addr && insns[i].size == size) insn = &insns[i];
  }
  if (!insn && inIt) {
    // The look-back guessed wrong: decode the instruction on its own.
    if (count) cs_free(insns, count);
    count = cs_disasm(decoder->Block, bytes + (addr - from), size, addr, 1, &insns);
    if (count == 1 && insns[0].size == size) insn = &insns[0];
  }
  if (!insn) {
    if (count) cs_free(insns, count);
    return CORE_DECODE_NOT_DECODED;
  }

  Classified c;
  const bool conditional = inIt && itCond != 0xE && itCond != 0xF;
  Classify(handle, insn, addr, conditional, &c);
  info->Mode = 0;
  info->AccessAddr = c.access;
  info->StackAdjust = c.stackAdjust;
  info->Flags = c.flags;
  info->RegFlags = c.regFlags;
  std::memcpy(info->abRegsRead, c.read, sizeof(c.read));
  std::memcpy(info->abRegsWritten, c.written, sizeof(c.written));
  info->Operand = c.operand;
  if (text) {
    *text = FormatInst(insn, addr, g_numericRegs.load(std::memory_order_relaxed));
    // A literal that cannot be read leaves the plain address form.
    const uint32_t literalSize = (c.flags & CORE_INST_FLAG_ADDR_KNOWN) ? LiteralSize(insn) : 0;
    uint8_t literal[8];
    if (literalSize && ReadBytes(c.access, literalSize, literal))
      *text = WithLiteralValue(*text, insn, c.access, literal, literalSize,
                               g_pseudoInsts.load(std::memory_order_relaxed));
  }
  if (count) cs_free(insns, count);
  return CORE_DECODE_OK;
}

}  // namespace ArmPlugin
