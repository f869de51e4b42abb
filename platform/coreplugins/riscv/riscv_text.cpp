/*
 * Turns a decoded instruction into one line of assembler text. FormatInst sends an encoding
 * without an operation to FormatUnknown; otherwise it tries FormatAlias if aliases are enabled,
 * and falls back to FormatNoAlias when that returns false. FormatAlias passes compressed
 * instructions on to FormatCompressedAlias. These formatters append to one Writer, which must
 * receive the mnemonic before any operand, because the separators depend on what has been written
 * so far. Nothing is kept between calls.
 */
#include "platform/coreplugins/riscv/riscv_text.h"

#include <cstdio>

namespace RiscvPlugin {

namespace {

// Indexed by register number, so the order is fixed. The s registers are split: s0 and s1 sit at 8
// and 9, s2 to s11 at 18 to 27.
const char* const kAbiNames[32] = {"zero", "ra", "sp", "gp", "tp",  "t0",  "t1", "t2", "s0", "s1", "a0",
                                   "a1",   "a2", "a3", "a4", "a5",  "a6",  "a7", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
const char* const kNumNames[32] = {"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",
                                   "x8",  "x9",  "x10", "x11", "x12", "x13", "x14", "x15",
                                   "x16", "x17", "x18", "x19", "x20", "x21", "x22", "x23",
                                   "x24", "x25", "x26", "x27", "x28", "x29", "x30", "x31"};

// Collects the text of one instruction in s. The options are held by reference and must outlive
// the writer.
struct Writer {
  const TextOptions& opt;
  std::string s;

  // Assigns rather than appends, so a second mnemonic discards whatever was written before it.
  void Mnemonic(const char* m) { s = m; }
  void Mnemonic(const char* m, const char* suffix) {
    s = m;
    s += suffix;
  }
  // The first operand follows a tab and later ones a comma, told apart by whether s already holds
  // a tab. A mnemonic containing a tab would therefore break the layout. "add" with three
  // registers becomes "add", a tab, then "a0,a1,a2".
  void Sep() { s += s.find('\t') == std::string::npos ? '\t' : ','; }
  void Reg(unsigned r) {
    Sep();
    s += RegName(r, opt.numericRegs);
  }
  void Dec(int64_t v) {
    Sep();
    char b[24];
    std::snprintf(b, sizeof(b), "%lld", static_cast<long long>(v));
    s += b;
  }
  void Hex(uint64_t v) {
    Sep();
    char b[24];
    std::snprintf(b, sizeof(b), "0x%llx", static_cast<unsigned long long>(v));
    s += b;
  }
  // Offset and base form one operand, such as 8(sp), so the separator is written once and the base
  // name is appended directly instead of through Reg. The buffer holds the longest 64-bit decimal,
  // 20 characters, plus the parenthesis and terminator.
  void Mem(int64_t off, unsigned base) {
    Sep();
    char b[24];
    std::snprintf(b, sizeof(b), "%lld(", static_cast<long long>(off));
    s += b;
    s += RegName(base, opt.numericRegs);
    s += ')';
  }
  // Address operand of the atomic instructions, which have no offset to print.
  void Paren(unsigned base) {
    Sep();
    s += '(';
    s += RegName(base, opt.numericRegs);
    s += ')';
  }
  // Hex writes its own separator, so Sep is called just for a named register; calling it before
  // the test would leave a stray separator in front of an unnamed CSR's number.
  void Csr(uint16_t csr) {
    const char* name = CsrName(csr);
    if (name) {
      Sep();
      s += name;
    } else {
      Hex(csr);
    }
  }
  void Target(uint64_t target, SymbolFn symbol) {
    Sep();
    // Without a symbol the address reads as a number: "0x1c"; with one, "1c <name>".
    const std::string sym = symbol ? symbol(target) : std::string();
    char b[24];
    std::snprintf(b, sizeof(b), sym.empty() ? "0x%llx" : "%llx", static_cast<unsigned long long>(target));
    s += b;
    if (!sym.empty()) {
      s += ' ';
      s += sym;
    }
  }
  // Letters come out in the order i, o, r, w from bit 3 down to bit 0, so 3 prints "rw" and 15
  // prints "iorw". An empty set still needs an operand, otherwise the other set would be read in
  // its place.
  void FenceSet(uint8_t set) {
    Sep();
    if (set == 0) {
      s += "unknown";
      return;
    }
    if (set & 8) s += 'i';
    if (set & 4) s += 'o';
    if (set & 2) s += 'r';
    if (set & 1) s += 'w';
  }
};

// Bit 1 is acquire and bit 0 is release, so 2 gives ".aq". The mask keeps the index inside the
// four entries.
const char* AqRl(uint8_t aqrl) {
  static const char* const k[] = {"", ".rl", ".aq", ".aqrl"};
  return k[aqrl & 3];
}

// Wraps a branch target to the register width. On RV32 a jump of -0x20 from address 0x10 gives
// 0xfffffff0 instead of a 64-bit value with its upper half set.
uint64_t Mask(uint64_t v, unsigned xlen) { return xlen == 32 ? (v & 0xffffffffull) : v; }

// Shift amounts and upper immediates print in hexadecimal, the rest in decimal.
void FormatNoAlias(Writer& w, const Inst& in, uint64_t addr, unsigned xlen, SymbolFn symbol) {
  const uint16_t op = in.op;
  // A compressed instruction is spelled from cop and returns within this block, so the code after
  // it sees 32-bit forms alone.
  if (in.cop != COP_NONE) {
    w.Mnemonic(COpName(in.cop));
    switch (in.cop) {
      case COP_UNIMP:
      case COP_EBREAK:
        return;
      case COP_ADDI4SPN:
        w.Reg(in.rd);
        w.Reg(X_SP);
        w.Dec(in.imm);
        return;
      case COP_LW:
      case COP_LD:
      case COP_LWSP:
      case COP_LDSP:
        w.Reg(in.rd);
        w.Mem(in.imm, in.rs1);
        return;
      case COP_SW:
      case COP_SD:
      case COP_SWSP:
      case COP_SDSP:
        w.Reg(in.rs2);
        w.Mem(in.imm, in.rs1);
        return;
      case COP_ADDI:
      case COP_ADDIW:
      case COP_LI:
      case COP_ANDI:
        w.Reg(in.rd);
        w.Dec(in.imm);
        return;
      case COP_ADDI16SP:
        w.Reg(X_SP);
        w.Dec(in.imm);
        return;
      case COP_LUI:
        w.Reg(in.rd);
        // The immediate holds the value already shifted left by 12. Shifting back and masking to
        // 20 bits recovers the operand as written and removes the sign extension: -4096 prints as
        // 0xfffff.
        w.Hex((static_cast<uint64_t>(in.imm) >> 12) & 0xfffff);
        return;
      case COP_SRLI:
      case COP_SRAI:
      case COP_SLLI:
        w.Reg(in.rd);
        w.Hex(static_cast<uint64_t>(in.imm));
        return;
      // These forms print just the register; no shift amount is written.
      case COP_SRLI64:
      case COP_SRAI64:
      case COP_SLLI64:
        w.Reg(in.rd);
        return;
      case COP_SUB:
      // In the arithmetic forms the destination is also the first source, so it is printed once.
      // c.mv has a single source, held in rs2.
      case COP_XOR:
      case COP_OR:
      case COP_AND:
      case COP_SUBW:
      case COP_ADDW:
      case COP_MV:
      case COP_ADD:
        w.Reg(in.rd);
        w.Reg(in.rs2);
        return;
      case COP_JAL:
      case COP_J:
        // Offsets count from the address of the jump itself, not from the instruction after it.
        w.Target(Mask(addr + in.imm, xlen), symbol);
        return;
      case COP_BEQZ:
      case COP_BNEZ:
        w.Reg(in.rs1);
        w.Target(Mask(addr + in.imm, xlen), symbol);
        return;
      case COP_JR:
      case COP_JALR:
        w.Reg(in.rs1);
        return;
      default:
        return;
    }
  }
  if (IsAmo(op)) {
    w.Mnemonic(OpName(op), AqRl(in.aqrl));
    w.Reg(in.rd);
    // A load-reserved instruction stores nothing and so has no rs2 operand; the other atomics
    // print it between rd and the address.
    if (op != OP_LR_W && op != OP_LR_D) w.Reg(in.rs2);
    w.Paren(in.rs1);
    return;
  }
  w.Mnemonic(OpName(op));
  switch (op) {
    case OP_LUI:
    case OP_AUIPC:
      w.Reg(in.rd);
      w.Hex((static_cast<uint64_t>(in.imm) >> 12) & 0xfffff);
      return;
    case OP_JAL:
      w.Reg(in.rd);
      w.Target(Mask(addr + in.imm, xlen), symbol);
      return;
    case OP_JALR:
      w.Reg(in.rd);
      w.Mem(in.imm, in.rs1);
      return;
    case OP_BEQ:
    case OP_BNE:
    case OP_BLT:
    case OP_BGE:
    case OP_BLTU:
    case OP_BGEU:
      w.Reg(in.rs1);
      w.Reg(in.rs2);
      w.Target(Mask(addr + in.imm, xlen), symbol);
      return;
    case OP_SLLI:
    case OP_SRLI:
    case OP_SRAI:
    case OP_SLLIW:
    case OP_SRLIW:
    case OP_SRAIW:
      w.Reg(in.rd);
      w.Reg(in.rs1);
      w.Hex(static_cast<uint64_t>(in.imm));
      return;
    case OP_ADDI:
    case OP_SLTI:
    case OP_SLTIU:
    case OP_XORI:
    case OP_ORI:
    case OP_ANDI:
    case OP_ADDIW:
      w.Reg(in.rd);
      w.Reg(in.rs1);
      w.Dec(in.imm);
      return;
    case OP_FENCE:
      w.FenceSet(in.pred);
      w.FenceSet(in.succ);
      return;
    case OP_SFENCE_VMA:
      w.Reg(in.rs1);
      w.Reg(in.rs2);
      return;
    case OP_CSRRW:
    case OP_CSRRS:
    case OP_CSRRC:
      w.Reg(in.rd);
      w.Csr(in.csr);
      w.Reg(in.rs1);
      return;
    case OP_CSRRWI:
    case OP_CSRRSI:
    case OP_CSRRCI:
      w.Reg(in.rd);
      w.Csr(in.csr);
      w.Dec(in.imm);
      return;
    case OP_FENCE_TSO:
    case OP_FENCE_I:
    case OP_ECALL:
    case OP_EBREAK:
    case OP_URET:
    case OP_SRET:
    case OP_MRET:
    case OP_DRET:
    case OP_WFI:
    case OP_UNIMP:
      return;
    // Loads and stores are recognised by class. Whatever remains is printed as a three-register
    // instruction, so a new operation with another operand layout needs its own case above.
    default:
      if (IsLoad(op)) {
        w.Reg(in.rd);
        w.Mem(in.imm, in.rs1);
      } else if (IsStore(op)) {
        w.Reg(in.rs2);
        w.Mem(in.imm, in.rs1);
      } else {
        w.Reg(in.rd);
        w.Reg(in.rs1);
        w.Reg(in.rs2);
      }
      return;
  }
}

// The alias spellings of compressed forms: the expanded instruction, with a few pseudo names.
bool FormatCompressedAlias(Writer& w, const Inst& in, uint64_t addr, unsigned xlen, SymbolFn symbol) {
  // Hints that write x0, and the 64-bit shift forms, keep their compressed spelling.
  if (in.rd == X_ZERO &&
      (in.cop == COP_SLLI || in.cop == COP_LI || in.cop == COP_LUI || in.cop == COP_MV || in.cop == COP_ADD))
    return false;
  switch (in.cop) {
    case COP_UNIMP:
      w.Mnemonic("unimp");
      return true;
    case COP_ADDI:
      // With x0 as destination the addition has no effect. A zero immediate is the plain nop,
      // while a nonzero one is a hint whose value would be lost under that name, so it stays c.nop
      // with its operand.
      if (in.rd == X_ZERO) {
        if (in.imm == 0) {
          w.Mnemonic("nop");
        } else {
          w.Mnemonic("c.nop");
          w.Dec(in.imm);
        }
        return true;
      }
      [[fallthrough]];
    // The expanded spelling prints rs1 too, so the decoder must fill in the source that the short
    // encoding merely implies, such as sp for the stack forms.
    case COP_ADDI4SPN:
    case COP_ADDI16SP:
    case COP_ANDI:
      w.Mnemonic(in.cop == COP_ANDI ? "and" : "add");
      w.Reg(in.rd);
      w.Reg(in.rs1);
      w.Dec(in.imm);
      return true;
    case COP_ADDIW:
      // Adding zero in 32 bits leaves just the sign extension of the low word, hence the pseudo
      // name.
      if (in.imm == 0) {
        w.Mnemonic("sext.w");
        w.Reg(in.rd);
        w.Reg(in.rs1);
        return true;
      }
      w.Mnemonic("addw");
      w.Reg(in.rd);
      w.Reg(in.rs1);
      w.Dec(in.imm);
      return true;
    case COP_LI:
      w.Mnemonic("li");
      w.Reg(in.rd);
      w.Dec(in.imm);
      return true;
    case COP_LUI:
      w.Mnemonic("lui");
      w.Reg(in.rd);
      w.Hex((static_cast<uint64_t>(in.imm) >> 12) & 0xfffff);
      return true;
    case COP_SRLI:
    case COP_SRAI:
    case COP_SLLI:
      // The name comes from the expanded operation in op, so op and cop must agree. The immediate
      // forms drop their final i, as elsewhere in the alias spelling.
      w.Mnemonic(in.op == OP_SLLI ? "sll" : in.op == OP_SRLI ? "srl" : "sra");
      w.Reg(in.rd);
      w.Reg(in.rs1);
      w.Hex(static_cast<uint64_t>(in.imm));
      return true;
    case COP_SUB:
    case COP_XOR:
    case COP_OR:
    case COP_AND:
    case COP_SUBW:
    case COP_ADDW:
    case COP_ADD:
      w.Mnemonic(OpName(in.op));
      w.Reg(in.rd);
      w.Reg(in.rs1);
      w.Reg(in.rs2);
      return true;
    case COP_MV:
      w.Mnemonic("mv");
      w.Reg(in.rd);
      w.Reg(in.rs2);
      return true;
    case COP_J:
      w.Mnemonic("j");
      w.Target(Mask(addr + in.imm, xlen), symbol);
      return true;
    case COP_JAL:
      w.Mnemonic("jal");
      w.Target(Mask(addr + in.imm, xlen), symbol);
      return true;
    case COP_BEQZ:
    case COP_BNEZ:
      w.Mnemonic(in.cop == COP_BEQZ ? "beqz" : "bnez");
      w.Reg(in.rs1);
      w.Target(Mask(addr + in.imm, xlen), symbol);
      return true;
    case COP_JR:
      // A jump through ra without linking is the usual function return; another register gives jr.
      if (in.rs1 == X_RA) {
        w.Mnemonic("ret");
        return true;
      }
      w.Mnemonic("jr");
      w.Reg(in.rs1);
      return true;
    case COP_JALR:
      w.Mnemonic("jalr");
      w.Reg(in.rs1);
      return true;
    case COP_EBREAK:
      w.Mnemonic("ebreak");
      return true;
    case COP_LW:
    case COP_LD:
    case COP_LWSP:
    case COP_LDSP:
      w.Mnemonic(OpName(in.op));
      w.Reg(in.rd);
      w.Mem(in.imm, in.rs1);
      return true;
    case COP_SW:
    case COP_SD:
    case COP_SWSP:
    case COP_SDSP:
      w.Mnemonic(OpName(in.op));
      w.Reg(in.rs2);
      w.Mem(in.imm, in.rs1);
      return true;
    // Forms without an alias, among them the 64-bit shift forms, return false and get their
    // compressed spelling from FormatNoAlias.
    default:
      return false;
  }
}

// The high-half counters exist for 32-bit registers, where one read cannot hold a 64-bit count.
// For other widths, as for CSRs that are not counters, null makes the caller print csrr.
const char* CounterAlias(uint16_t csr, unsigned xlen) {
  switch (csr) {
    case 0xc00:
      return "rdcycle";
    case 0xc01:
      return "rdtime";
    case 0xc02:
      return "rdinstret";
    case 0xc80:
      return xlen == 32 ? "rdcycleh" : nullptr;
    case 0xc81:
      return xlen == 32 ? "rdtimeh" : nullptr;
    case 0xc82:
      return xlen == 32 ? "rdinstreth" : nullptr;
    default:
      return nullptr;
  }
}

// The pseudo-instruction spellings of 32-bit forms; false when the instruction has none.
bool FormatAlias(Writer& w, const Inst& in, uint64_t addr, unsigned xlen, SymbolFn symbol) {
  if (in.cop != COP_NONE) return FormatCompressedAlias(w, in, addr, xlen, symbol);
  switch (in.op) {
    case OP_ADDI:
      // The order of these tests matters. nop also has x0 as source and would otherwise read as
      // li, and li comes before mv so that addi a0,zero,0 reads "li a0,0" rather than a move from
      // zero.
      if (in.rd == X_ZERO && in.rs1 == X_ZERO && in.imm == 0) {
        w.Mnemonic("nop");
      } else if (in.rs1 == X_ZERO) {
        w.Mnemonic("li");
        w.Reg(in.rd);
        w.Dec(in.imm);
      } else if (in.imm == 0) {
        w.Mnemonic("mv");
        w.Reg(in.rd);
        w.Reg(in.rs1);
      } else {
        w.Mnemonic("add");
        w.Reg(in.rd);
        w.Reg(in.rs1);
        w.Dec(in.imm);
      }
      return true;
    case OP_ADDIW:
      if (in.imm == 0) {
        w.Mnemonic("sext.w");
        w.Reg(in.rd);
        w.Reg(in.rs1);
        return true;
      }
      w.Mnemonic("addw");
      w.Reg(in.rd);
      w.Reg(in.rs1);
      w.Dec(in.imm);
      return true;
    case OP_XORI:
    case OP_ORI:
    case OP_ANDI:
      // Exclusive or with -1, which is all ones after sign extension, inverts each bit.
      if (in.op == OP_XORI && in.imm == -1) {
        w.Mnemonic("not");
        w.Reg(in.rd);
        w.Reg(in.rs1);
        return true;
      }
      // Masking with 255 keeps the low byte, which is a zero extension from 8 bits.
      if (in.op == OP_ANDI && in.imm == 255) {
        w.Mnemonic("zext.b");
        w.Reg(in.rd);
        w.Reg(in.rs1);
        return true;
      }
      w.Mnemonic(in.op == OP_XORI ? "xor" : in.op == OP_ORI ? "or" : "and");
      w.Reg(in.rd);
      w.Reg(in.rs1);
      w.Dec(in.imm);
      return true;
    case OP_SLTIU:
      // Zero is the one unsigned value below 1, so this comparison tests for zero. Other
      // immediates keep the full spelling.
      if (in.imm != 1) return false;
      w.Mnemonic("seqz");
      w.Reg(in.rd);
      w.Reg(in.rs1);
      return true;
    case OP_SLLI:
    case OP_SRLI:
    case OP_SRAI:
    case OP_SLLIW:
    case OP_SRLIW:
    case OP_SRAIW: {
      static const char* const kNames[] = {"sll", "srl", "sra", "sllw", "srlw", "sraw"};
      // The index relies on consecutive operation constants in each group of three, with the word
      // forms numbered after the others. OP_SRAIW gives 3 + 2 = 5, "sraw". Reordering the
      // constants would print wrong names.
      const int i = in.op >= OP_SLLIW ? 3 + (in.op - OP_SLLIW) : in.op - OP_SLLI;
      w.Mnemonic(kNames[i]);
      w.Reg(in.rd);
      w.Reg(in.rs1);
      w.Hex(static_cast<uint64_t>(in.imm));
      return true;
    }
    case OP_SUB:
    case OP_SUBW:
      // Subtracting from x0 negates rs2.
      if (in.rs1 != X_ZERO) return false;
      w.Mnemonic(in.op == OP_SUB ? "neg" : "negw");
      w.Reg(in.rd);
      w.Reg(in.rs2);
      return true;
    case OP_SLT:
      // rs2 is tested first, so a comparison of x0 with x0 reads as sltz. With x0 on the left, 0 <
      // rs2 means that rs2 is positive.
      if (in.rs2 == X_ZERO) {
        w.Mnemonic("sltz");
        w.Reg(in.rd);
        w.Reg(in.rs1);
        return true;
      }
      if (in.rs1 == X_ZERO) {
        w.Mnemonic("sgtz");
        w.Reg(in.rd);
        w.Reg(in.rs2);
        return true;
      }
      return false;
    case OP_SLTU:
      // As an unsigned comparison, 0 < rs2 holds for any nonzero value.
      if (in.rs1 != X_ZERO) return false;
      w.Mnemonic("snez");
      w.Reg(in.rd);
      w.Reg(in.rs2);
      return true;
    case OP_BEQ:
    case OP_BNE:
    case OP_BLT:
    case OP_BGE: {
      // With both registers x0, blt reads as bltz and bge as blez, as the disassembler has it.
      const char* name = nullptr;
      unsigned reg = in.rs1;
      // Zero on the left reverses the sense: bge zero,a0 branches when 0 >= a0, which is blez a0.
      // In that case, and for bgtz below, the register to print is rs2 instead of rs1.
      if (in.op == OP_BGE && in.rs1 == X_ZERO) {
        name = "blez";
        reg = in.rs2;
      } else if (in.rs2 == X_ZERO) {
        static const char* const k[] = {"beqz", "bnez", "bltz", "bgez"};
        name = k[in.op == OP_BEQ ? 0 : in.op == OP_BNE ? 1 : in.op == OP_BLT ? 2 : 3];
      } else if (in.rs1 == X_ZERO && in.op == OP_BLT) {
        name = "bgtz";
        reg = in.rs2;
      }
      // No name was found if neither register is x0, or if x0 is the left operand of beq or bne
      // alone; these keep both registers.
      if (!name) return false;
      w.Mnemonic(name);
      w.Reg(reg);
      w.Target(Mask(addr + in.imm, xlen), symbol);
      return true;
    }
    case OP_JAL:
      // The short spellings imply the link register: j links nothing and jal links ra. Any other
      // rd has to be shown, so the full form is used.
      if (in.rd != X_ZERO && in.rd != X_RA) return false;
      w.Mnemonic(in.rd == X_ZERO ? "j" : "jal");
      w.Target(Mask(addr + in.imm, xlen), symbol);
      return true;
    case OP_JALR:
      // ret requires a zero offset. The same jump with offset 4 is printed as "jr 4(ra)", so the
      // offset stays visible.
      if (in.rd == X_ZERO && in.rs1 == X_RA && in.imm == 0) {
        w.Mnemonic("ret");
        return true;
      }
      if (in.rd != X_ZERO && in.rd != X_RA) return false;
      w.Mnemonic(in.rd == X_ZERO ? "jr" : "jalr");
      if (in.imm == 0)
        w.Reg(in.rs1);
      else
        w.Mem(in.imm, in.rs1);
      return true;
    case OP_FENCE:
      // Both sets must be complete, 15 being iorw, before the operands can be dropped; a narrower
      // fence prints its sets.
      if (in.pred != 15 || in.succ != 15) return false;
      w.Mnemonic("fence");
      return true;
    case OP_SFENCE_VMA:
      w.Mnemonic("sfence.vma");
      // Operands are dropped from the right. When rs2 is present, rs1 is printed even if it is
      // zero, since a lone register would be read as rs1.
      if (in.rs2 == X_ZERO) {
        if (in.rs1 != X_ZERO) w.Reg(in.rs1);
      } else {
        w.Reg(in.rs1);
        w.Reg(in.rs2);
      }
      return true;
    case OP_CSRRS:
      // Setting no bits makes this a pure read. It is tested before the rd check below, so a read
      // into x0 is still csrr and not a csrs with a zero source.
      if (in.rs1 == X_ZERO) {
        const char* counter = CounterAlias(in.csr, xlen);
        if (counter) {
          w.Mnemonic(counter);
          w.Reg(in.rd);
          return true;
        }
        w.Mnemonic("csrr");
        w.Reg(in.rd);
        w.Csr(in.csr);
        return true;
      }
      [[fallthrough]];
    // With the old value discarded into x0, rd can be left out; otherwise the full three-operand
    // spelling is needed.
    case OP_CSRRW:
    case OP_CSRRC:
      if (in.rd != X_ZERO) return false;
      w.Mnemonic(in.op == OP_CSRRW ? "csrw" : in.op == OP_CSRRS ? "csrs" : "csrc");
      w.Csr(in.csr);
      w.Reg(in.rs1);
      return true;
    case OP_CSRRWI:
    case OP_CSRRSI:
    case OP_CSRRCI: {
      // Relies on the three immediate operations being consecutive and in the order of both name
      // tables. The names lose their final i, the numeric operand showing the immediate form:
      // csrrsi with rd x0 and value 8 prints as csrs, the CSR and 8.
      const int k = in.op - OP_CSRRWI;
      if (in.rd == X_ZERO) {
        static const char* const kShort[] = {"csrw", "csrs", "csrc"};
        w.Mnemonic(kShort[k]);
        w.Csr(in.csr);
      } else {
        static const char* const kLong[] = {"csrrw", "csrrs", "csrrc"};
        w.Mnemonic(kLong[k]);
        w.Reg(in.rd);
        w.Csr(in.csr);
      }
      w.Dec(in.imm);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

const char* RegName(unsigned reg, bool numeric) {
  if (reg >= 32) return "";
  return numeric ? kNumNames[reg] : kAbiNames[reg];
}

std::string FormatInst(const Inst& in, uint64_t addr, unsigned xlen, const TextOptions& options,
                       SymbolFn symbol) {
  Writer w{options, std::string()};
  if (in.op == OP_NONE) return FormatUnknown(in);
  // An alias formatter returns false before writing anything, and FormatNoAlias starts with a
  // mnemonic that replaces the string, so the fallback begins clean.
  if (!options.aliases || !FormatAlias(w, in, addr, xlen, symbol)) FormatNoAlias(w, in, addr, xlen, symbol);
  return w.s;
}

std::string FormatUnknown(const Inst& in) {
  char b[32];
  // A size other than 2 prints the whole raw word; for size 2 the mask removes anything above the
  // halfword.
  if (in.size == 2)
    std::snprintf(b, sizeof(b), ".2byte\t0x%x", static_cast<unsigned>(in.raw & 0xffff));
  else
    std::snprintf(b, sizeof(b), ".4byte\t0x%x", static_cast<unsigned>(in.raw));
  return b;
}

}  // namespace RiscvPlugin
