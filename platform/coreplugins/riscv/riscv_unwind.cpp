#include "platform/coreplugins/riscv/riscv_unwind.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/core_plugin_api.h"
#include "platform/coreplugins/riscv/riscv_decode.h"
#include "platform/coreplugins/riscv/riscv_isa.h"
#include "platform/coreplugins/riscv/riscv_regs.h"

namespace RiscvPlugin {

namespace {

constexpr uint32_t kMret = 0x30200073;
constexpr unsigned kMaxVectorSlots = 64;
constexpr unsigned kMaxPrologueBytes = 1024;
constexpr unsigned kMaxScanBytes = 4096;

uint64_t XMask(uint64_t v) { return Xlen() == 32 ? (v & 0xffffffffull) : v; }

using CorePluginBase::SetRule;

// Register values are as wide as the code's registers.
bool FrameReg(const CORE_FRAME_REGS* frame, uint32_t reg, uint64_t* value) {
  if (!CorePluginBase::FrameReg(frame, reg, value)) return false;
  *value = XMask(*value);
  return true;
}

bool LiveReg(uint32_t reg, uint64_t* value) {
  if (!CorePluginBase::LiveReg(reg, Xlen() / 8, value)) return false;
  *value = XMask(*value);
  return true;
}

// A CSR as the frame holds it (machine CSRs keep their value down the stack), else the live value.
bool CsrValue(const CORE_FRAME_REGS* frame, uint32_t reg, uint64_t* value) {
  return FrameReg(frame, reg, value) || LiveReg(reg, value);
}

bool DecodeInstAt(uint64_t addr, Inst* in) {
  uint8_t b[4];
  if (!ReadBytes(addr, 2, b)) return false;
  if ((b[0] & 3) != 3) return DecodeWord(static_cast<uint16_t>(b[0] | (b[1] << 8)), Xlen(), in);
  if (!ReadBytes(addr + 2, 2, b + 2)) return false;
  return DecodeWord(CorePluginBase::Le32(b), Xlen(), in);
}

// The jump target of a vector-table slot (a `j handler`), or false.
bool SlotTarget(uint64_t slot, uint64_t* target) {
  Inst in;
  if (!DecodeInstAt(slot, &in) || in.op != OP_JAL || in.rd != X_ZERO) return false;
  *target = XMask(slot + static_cast<uint64_t>(in.imm));
  return true;
}

// Whether a function returns through mret. With its end known, its last instruction must be that mret: a
// function that passes through an mret of its own (to drop to a lower mode, or to test one) ends in an
// ordinary return. Without it, an mret has to come before any plain return.
bool EndsWithMret(uint64_t start, uint64_t end) {
  if (end > start && end - start <= kMaxScanBytes) {
    bool lastIsMret = false;
    for (uint64_t a = start; a < end;) {
      Inst in;
      if (!DecodeInstAt(a, &in) || in.size == 0) break;
      if (in.raw != 0) lastIsMret = in.raw == kMret;  // zero halfwords only pad the function
      a += in.size;
    }
    return lastIsMret;
  }
  end = start + kMaxScanBytes;
  for (uint64_t a = start; a < end;) {
    Inst in;
    if (!DecodeInstAt(a, &in) || in.size == 0) return false;
    if (in.raw == kMret) return true;
    if (in.op == OP_JALR && in.rd == X_ZERO && in.rs1 == X_RA) return false;
    a += in.size;
  }
  return false;
}

enum class TrapKind { None, VectorSlot, Handler };

// Whether the code at `pc` (in the function starting at `funcStart`, all ones when unknown) is entered
// through mtvec, and where that entry is.
TrapKind FindTrapEntry(uint64_t mtvec, bool haveMtvec, uint64_t pc, uint64_t funcStart, uint64_t funcEnd,
                       uint64_t* entry) {
  if (haveMtvec) {
    const uint64_t base = mtvec & ~3ull;
    if ((mtvec & 3) == 1) {
      if (pc >= base && pc < base + 4 * kMaxVectorSlots && (pc & 3) == 0 &&
          (funcStart == base || pc == base)) {
        *entry = pc;
        return TrapKind::VectorSlot;
      }
      for (unsigned i = 0; i < kMaxVectorSlots && funcStart != ~0ull; ++i) {
        uint64_t target = 0;
        if (!SlotTarget(base + 4 * i, &target)) break;
        if (target == funcStart) {
          *entry = funcStart;
          return TrapKind::Handler;
        }
      }
    } else if ((mtvec & 3) == 0 && (funcStart == base || pc == base)) {
      *entry = base;
      return TrapKind::Handler;
    }
  }
  // Only without mtvec is a handler told by its code: with it, a function that executes an mret of its
  // own (to drop to a lower mode, or to test one) is still an ordinary function.
  if (!haveMtvec && funcStart != ~0ull && funcStart <= pc && EndsWithMret(funcStart, funcEnd)) {
    *entry = funcStart;
    return TrapKind::Handler;
  }
  return TrapKind::None;
}

bool FrameFunction(const CORE_FRAME_REGS* frame, uint64_t pc, uint64_t* start, uint64_t* end) {
  if (frame && frame->FuncStart != 0 && frame->FuncStart != ~0ull && frame->FuncStart <= pc) {
    *start = frame->FuncStart;
    *end = frame->FuncEnd;
    return true;
  }
  // Without the host's function range, the symbol that covers the PC.
  const CORE_PLUGIN_HOST_API& host = Host();
  const char* name = nullptr;
  uint64_t offset = 0;
  if (host.pfGetSymbolByAddr && host.pfGetSymbolByAddr(pc, &name, &offset) >= 0 && offset <= pc) {
    *start = pc - offset;
    *end = ~0ull;
    return true;
  }
  *start = ~0ull;
  *end = ~0ull;
  return false;
}

struct Prologue {
  int64_t adjust = 0;  // SP change since the entry (negative: the frame grew)
  bool switched = false;
  bool saved[32] = {};
  int64_t slot[32] = {};  // save address relative to the SP at the entry
};

// Simulates the straight-line code from the handler's entry up to the PC: stack adjustments, register
// saves relative to SP and a stack switch through mscratch.
void ScanPrologue(uint64_t entry, uint64_t pc, Prologue* p) {
  const unsigned xbytes = Xlen() / 8;
  for (uint64_t a = entry; a < pc && a - entry < kMaxPrologueBytes;) {
    Inst in;
    if (!DecodeInstAt(a, &in) || in.size == 0) return;
    a += in.size;
    if (in.op == OP_CSRRW && in.rd == X_SP && in.rs1 == X_SP && in.csr == 0x340) {
      *p = Prologue();
      p->switched = true;
      continue;
    }
    if (in.op == OP_ADDI && in.rd == X_SP && in.rs1 == X_SP) {
      p->adjust += in.imm;
      continue;
    }
    if (IsStore(in.op) && in.rs1 == X_SP && AccessWidth(in.op) == xbytes) {
      if (in.rs2 != X_ZERO && !p->saved[in.rs2]) {
        p->saved[in.rs2] = true;
        p->slot[in.rs2] = p->adjust + in.imm;
      }
      continue;
    }
    // Anything that moves SP otherwise or leaves the straight line ends the prologue.
    if (in.op == OP_NONE || in.op == OP_JAL || in.op == OP_JALR || (in.op >= OP_BEQ && in.op <= OP_BGEU) ||
        in.op == OP_MRET || in.rd == X_SP)
      return;
  }
}

bool TrapFrameOf(const CORE_FRAME_REGS* frame, uint64_t* pc, uint64_t* entry, TrapKind* kind) {
  if (!FrameReg(frame, REG_PC, pc)) return false;
  uint64_t mtvec = 0;
  const bool haveMtvec = CsrValue(frame, REG_MTVEC, &mtvec);
  uint64_t start = ~0ull, end = ~0ull;
  FrameFunction(frame, *pc, &start, &end);
  *kind = FindTrapEntry(mtvec, haveMtvec, *pc, start, end, entry);
  return *kind != TrapKind::None;
}

}  // namespace

const char* CauseText(uint64_t mcause, unsigned xlen, char* buffer, uint32_t size) {
  const bool interrupt = (mcause >> (xlen - 1)) & 1;
  const uint64_t code = mcause & ((1ull << (xlen - 1)) - 1);
  static const char* const kExceptions[] = {"Instruction address misaligned",
                                            "Instruction access fault",
                                            "Illegal instruction",
                                            "Breakpoint",
                                            "Load address misaligned",
                                            "Load access fault",
                                            "Store/AMO address misaligned",
                                            "Store/AMO access fault",
                                            "Environment call from U-mode",
                                            "Environment call from S-mode",
                                            nullptr,
                                            "Environment call from M-mode",
                                            "Instruction page fault",
                                            "Load page fault",
                                            nullptr,
                                            "Store/AMO page fault"};
  static const char* const kInterrupts[] = {
      nullptr, "Supervisor software interrupt", nullptr, "Machine software interrupt",
      nullptr, "Supervisor timer interrupt",    nullptr, "Machine timer interrupt",
      nullptr, "Supervisor external interrupt", nullptr, "Machine external interrupt"};
  const char* text = nullptr;
  if (interrupt && code < sizeof(kInterrupts) / sizeof(kInterrupts[0])) text = kInterrupts[code];
  if (!interrupt && code < sizeof(kExceptions) / sizeof(kExceptions[0])) text = kExceptions[code];
  if (text) return text;
  std::snprintf(buffer, size, "%s %llu", interrupt ? "Interrupt" : "Exception",
                static_cast<unsigned long long>(code));
  return buffer;
}

int UnwindFrame(CORE_FRAME_REGS* frame, CORE_UNWIND_RESULT* result) {
  if (!frame || !result || !result->paRules) return 1;
  uint64_t pc = 0, entry = 0;
  TrapKind kind = TrapKind::None;
  if (!TrapFrameOf(frame, &pc, &entry, &kind)) return 1;
  Prologue p;
  if (kind == TrapKind::Handler) ScanPrologue(entry, pc, &p);

  const uint32_t count = result->RuleCount < frame->RegCount ? result->RuleCount : frame->RegCount;
  for (uint32_t r = 0; r < count; ++r) {
    CORE_UNWIND_RULE* rule = &result->paRules[r];
    if (r == REG_SP) {
      if (p.switched)
        SetRule(rule, CORE_UNWIND_KIND_REG, REG_MSCRATCH, 0);  // the interrupted SP waits in mscratch
      else
        SetRule(rule, CORE_UNWIND_KIND_REG_OFFSET, REG_SP, -p.adjust);
    } else if (r == REG_PC) {
      SetRule(rule, CORE_UNWIND_KIND_REG, REG_MEPC, 0);  // the interrupted instruction
    } else if (r < 32 && p.saved[r]) {
      SetRule(rule, CORE_UNWIND_KIND_MEM_SP_OFFSET, 0, p.slot[r] - p.adjust);
    } else {
      SetRule(rule, CORE_UNWIND_KIND_REG, CORE_UNWIND_REG_SAME_VALUE, 0);
    }
  }
  result->RulesObtained = count;
  result->StackSwitch = p.switched ? 1 : 0;
  // mepc holds the interrupted instruction itself, not a return address behind a call: the host looks for
  // the instruction that ends at the return address, so it is moved past that instruction.
  result->AdjustReturnAddr = 1;
  return 0;
}

int GetFrameFunctionText(const CORE_FRAME_REGS* frame, char* text, uint32_t size) {
  if (!text || size == 0) return -1;
  uint64_t pc = 0, entry = 0;
  TrapKind kind = TrapKind::None;
  if (!TrapFrameOf(frame, &pc, &entry, &kind)) return -1;
  std::string label = SymbolSuffix(entry);
  if (label.size() >= 2) label = label.substr(1, label.size() - 2);
  if (label.empty()) label = "Trap handler";
  uint64_t mcause = 0;
  if (CsrValue(frame, REG_MCAUSE, &mcause)) {
    char buffer[32];
    label += " (";
    label += CauseText(mcause, Xlen(), buffer, sizeof(buffer));
    label += ")";
  }
  std::snprintf(text, size, "%s", label.c_str());
  return 0;
}

int GetExceptionText(char* text, uint32_t size) {
  if (!text || size < sizeof(TARGET_EXCEPTION_INFO)) return -1;
  auto* info = reinterpret_cast<TARGET_EXCEPTION_INFO*>(text);
  std::memset(info, 0, sizeof(*info));
  uint64_t pc = 0, mcause = 0, mepc = 0, mtval = 0, mtvec = 0;
  if (!LiveReg(REG_PC, &pc) || !LiveReg(REG_MCAUSE, &mcause)) return -1;
  const unsigned xlen = Xlen();
  const bool interrupt = (mcause >> (xlen - 1)) & 1;
  const uint64_t code = mcause & ((1ull << (xlen - 1)) - 1);
  if (interrupt || code == 3 || code == 8 || code == 9 || code == 11) return 0;
  uint64_t start = ~0ull, end = ~0ull, entry = 0;
  FrameFunction(nullptr, pc, &start, &end);
  const bool haveMtvec = LiveReg(REG_MTVEC, &mtvec);
  if (FindTrapEntry(mtvec, haveMtvec, pc, start, end, &entry) == TrapKind::None) return 0;
  char buffer[32];
  const char* cause = CauseText(mcause, xlen, buffer, sizeof(buffer));
  std::string s = "The target stopped in a trap handler: ";
  s += cause;
  s += ".";
  char line[96];
  if (LiveReg(REG_MEPC, &mepc)) {
    std::snprintf(line, sizeof(line), "\nTrapping instruction (mepc): 0x%0*llX", xlen / 4,
                  static_cast<unsigned long long>(mepc));
    s += line;
  }
  if (LiveReg(REG_MTVAL, &mtval)) {
    std::snprintf(line, sizeof(line), "\nTrap value (mtval): 0x%0*llX", xlen / 4,
                  static_cast<unsigned long long>(mtval));
    s += line;
  }
  info->Present = 1;
  std::snprintf(info->acTitle, sizeof(info->acTitle), "%s", cause);
  std::snprintf(info->acDescription, sizeof(info->acDescription), "%s", s.c_str());
  // The register tree's paths of the trap registers.
  std::snprintf(info->acRegisterNames, sizeof(info->acRegisterNames), "%s",
                "CPU.CSR.mcause,CPU.CSR.mtval,CPU.CSR.mepc");
  return 0;
}

int CheckSemihostingHalt(uint64_t pc, uint64_t* operation, uint64_t* parameter) {
  if (pc != ~0ull) {
    uint8_t b[12];
    if ((pc & 3) || pc < 4 || !ReadBytes(pc - 4, 12, b)) return 0;
    using CorePluginBase::Le32;
    if (Le32(b) != 0x01f01013 || Le32(b + 4) != 0x00100073 || Le32(b + 8) != 0x40705013) return 0;
  }
  return CorePluginBase::SemihostingRequest(REG_A0, REG_A1, Xlen() / 8, operation, parameter);
}

int ClassifyCodeAddr(uint64_t addr, uint64_t vectorTable, int32_t* kind) {
  if (!kind) return -1;
  *kind = 0;
  uint64_t mtvec = vectorTable;
  bool haveMtvec = vectorTable != 0;
  if (!haveMtvec) haveMtvec = LiveReg(REG_MTVEC, &mtvec);
  uint64_t entry = 0;
  // A table address given without mode bits: vectored when its first slot is a jump.
  uint64_t target = 0;
  if (vectorTable != 0 && (vectorTable & 3) == 0 && SlotTarget(vectorTable, &target)) mtvec = vectorTable | 1;
  if (FindTrapEntry(mtvec, haveMtvec, addr, addr, ~0ull, &entry) == TrapKind::Handler) *kind = 1;
  return 0;
}

}  // namespace RiscvPlugin
