/*
 * Turns instruction words into Inst records by matching them against mask and match tables, then
 * pulling the operands out of the bit fields. Decode measures the encoding and assembles its
 * bytes; DecodeWord picks a bucket for the word, takes the first entry that matches and hands the
 * word to Extract32, or to ExpandCompressed for a 16-bit form. Compressed forms are rewritten into
 * the fields of their 32-bit equivalents, so callers handle one set of operations. The bucket
 * index is shared by all calls, built on first use and constant afterwards. The name tables and
 * range tests at the end depend on the order of the Op and COp enumerators.
 */
#include "platform/coreplugins/riscv/riscv_isa.h"

#include <cstring>

namespace RiscvPlugin {

namespace {

// Operand layouts of the 32-bit encodings.
enum Fmt : uint8_t {
  F_NONE,
  F_U,       // rd, imm[31:12]
  F_J,       // rd, jump offset
  F_I,       // rd, rs1, imm[11:0]
  F_SHIFT,   // rd, rs1, shamt (6 bits)
  F_S,       // rs1, rs2, store offset
  F_B,       // rs1, rs2, branch offset
  F_R,       // rd, rs1, rs2
  F_CSR,     // rd, csr, rs1
  F_CSRI,    // rd, csr, uimm in the rs1 field
  F_FENCE,   // pred, succ
  F_AMO,     // rd, rs2, (rs1), aq/rl
  F_SFENCE,  // rs1, rs2
};

// Bit flags, so that one entry can serve both widths: BuildBuckets tests them with & and lists an
// XLALL entry under RV32 and RV64 alike.
enum : uint8_t { XL32 = 1, XL64 = 2, XLALL = 3 };

// An entry matches when (word & mask) == match, so a bit set in match but not in mask would make
// it unmatchable. The 16-bit table leaves fmt at 0, because ExpandCompressed selects the layout by
// op instead.
struct Entry {
  uint32_t mask;
  uint32_t match;
  uint16_t op;  // Op for 32-bit entries, COp for 16-bit ones
  uint8_t fmt;
  uint8_t xlen;
};

// 32-bit encodings. Listed in any order: they are sorted into buckets by bits 6:2 at first use, and
// within a bucket the first entry that matches wins, so exact words precede the looser forms.
const Entry k32[] = {
    {0x0000007f, 0x00000037, OP_LUI, F_U, XLALL},
    {0x0000007f, 0x00000017, OP_AUIPC, F_U, XLALL},
    {0x0000007f, 0x0000006f, OP_JAL, F_J, XLALL},
    {0x0000707f, 0x00000067, OP_JALR, F_I, XLALL},
    {0x0000707f, 0x00000063, OP_BEQ, F_B, XLALL},
    {0x0000707f, 0x00001063, OP_BNE, F_B, XLALL},
    {0x0000707f, 0x00004063, OP_BLT, F_B, XLALL},
    {0x0000707f, 0x00005063, OP_BGE, F_B, XLALL},
    {0x0000707f, 0x00006063, OP_BLTU, F_B, XLALL},
    {0x0000707f, 0x00007063, OP_BGEU, F_B, XLALL},
    {0x0000707f, 0x00000003, OP_LB, F_I, XLALL},
    {0x0000707f, 0x00001003, OP_LH, F_I, XLALL},
    {0x0000707f, 0x00002003, OP_LW, F_I, XLALL},
    {0x0000707f, 0x00003003, OP_LD, F_I, XL64},
    {0x0000707f, 0x00004003, OP_LBU, F_I, XLALL},
    {0x0000707f, 0x00005003, OP_LHU, F_I, XLALL},
    {0x0000707f, 0x00006003, OP_LWU, F_I, XL64},
    {0x0000707f, 0x00000023, OP_SB, F_S, XLALL},
    {0x0000707f, 0x00001023, OP_SH, F_S, XLALL},
    {0x0000707f, 0x00002023, OP_SW, F_S, XLALL},
    {0x0000707f, 0x00003023, OP_SD, F_S, XL64},
    {0x0000707f, 0x00000013, OP_ADDI, F_I, XLALL},
    {0x0000707f, 0x00002013, OP_SLTI, F_I, XLALL},
    {0x0000707f, 0x00003013, OP_SLTIU, F_I, XLALL},
    {0x0000707f, 0x00004013, OP_XORI, F_I, XLALL},
    {0x0000707f, 0x00006013, OP_ORI, F_I, XLALL},
    {0x0000707f, 0x00007013, OP_ANDI, F_I, XLALL},
    // Shift amounts of 32 to 63 are reserved on RV32; they decode as the GNU disassembler shows them.
    {0xfc00707f, 0x00001013, OP_SLLI, F_SHIFT, XLALL},
    {0xfc00707f, 0x00005013, OP_SRLI, F_SHIFT, XLALL},
    {0xfc00707f, 0x40005013, OP_SRAI, F_SHIFT, XLALL},
    {0xfe00707f, 0x00000033, OP_ADD, F_R, XLALL},
    {0xfe00707f, 0x40000033, OP_SUB, F_R, XLALL},
    {0xfe00707f, 0x00001033, OP_SLL, F_R, XLALL},
    {0xfe00707f, 0x00002033, OP_SLT, F_R, XLALL},
    {0xfe00707f, 0x00003033, OP_SLTU, F_R, XLALL},
    {0xfe00707f, 0x00004033, OP_XOR, F_R, XLALL},
    {0xfe00707f, 0x00005033, OP_SRL, F_R, XLALL},
    {0xfe00707f, 0x40005033, OP_SRA, F_R, XLALL},
    {0xfe00707f, 0x00006033, OP_OR, F_R, XLALL},
    {0xfe00707f, 0x00007033, OP_AND, F_R, XLALL},
    {0xfe00707f, 0x02000033, OP_MUL, F_R, XLALL},
    {0xfe00707f, 0x02001033, OP_MULH, F_R, XLALL},
    {0xfe00707f, 0x02002033, OP_MULHSU, F_R, XLALL},
    {0xfe00707f, 0x02003033, OP_MULHU, F_R, XLALL},
    {0xfe00707f, 0x02004033, OP_DIV, F_R, XLALL},
    {0xfe00707f, 0x02005033, OP_DIVU, F_R, XLALL},
    {0xfe00707f, 0x02006033, OP_REM, F_R, XLALL},
    {0xfe00707f, 0x02007033, OP_REMU, F_R, XLALL},
    {0x0000707f, 0x0000001b, OP_ADDIW, F_I, XL64},
    {0xfe00707f, 0x0000101b, OP_SLLIW, F_SHIFT, XL64},
    {0xfe00707f, 0x0000501b, OP_SRLIW, F_SHIFT, XL64},
    {0xfe00707f, 0x4000501b, OP_SRAIW, F_SHIFT, XL64},
    {0xfe00707f, 0x0000003b, OP_ADDW, F_R, XL64},
    {0xfe00707f, 0x4000003b, OP_SUBW, F_R, XL64},
    {0xfe00707f, 0x0000103b, OP_SLLW, F_R, XL64},
    {0xfe00707f, 0x0000503b, OP_SRLW, F_R, XL64},
    {0xfe00707f, 0x4000503b, OP_SRAW, F_R, XL64},
    {0xfe00707f, 0x0200003b, OP_MULW, F_R, XL64},
    {0xfe00707f, 0x0200403b, OP_DIVW, F_R, XL64},
    {0xfe00707f, 0x0200503b, OP_DIVUW, F_R, XL64},
    {0xfe00707f, 0x0200603b, OP_REMW, F_R, XL64},
    {0xfe00707f, 0x0200703b, OP_REMUW, F_R, XL64},
    {0xffffffff, 0x8330000f, OP_FENCE_TSO, F_NONE, XLALL},
    {0xf00fffff, 0x0000000f, OP_FENCE, F_FENCE, XLALL},
    {0xffffffff, 0x0000100f, OP_FENCE_I, F_NONE, XLALL},
    {0xffffffff, 0x00000073, OP_ECALL, F_NONE, XLALL},
    {0xffffffff, 0x00100073, OP_EBREAK, F_NONE, XLALL},
    {0xffffffff, 0x00200073, OP_URET, F_NONE, XLALL},
    {0xffffffff, 0x10200073, OP_SRET, F_NONE, XLALL},
    {0xffffffff, 0x30200073, OP_MRET, F_NONE, XLALL},
    {0xffffffff, 0x7b200073, OP_DRET, F_NONE, XLALL},
    {0xffffffff, 0x10500073, OP_WFI, F_NONE, XLALL},
    {0xfe007fff, 0x12000073, OP_SFENCE_VMA, F_SFENCE, XLALL},
    {0xffffffff, 0xc0001073, OP_UNIMP, F_NONE, XLALL},
    {0x0000707f, 0x00001073, OP_CSRRW, F_CSR, XLALL},
    {0x0000707f, 0x00002073, OP_CSRRS, F_CSR, XLALL},
    {0x0000707f, 0x00003073, OP_CSRRC, F_CSR, XLALL},
    {0x0000707f, 0x00005073, OP_CSRRWI, F_CSRI, XLALL},
    {0x0000707f, 0x00006073, OP_CSRRSI, F_CSRI, XLALL},
    {0x0000707f, 0x00007073, OP_CSRRCI, F_CSRI, XLALL},
    {0xf9f0707f, 0x1000202f, OP_LR_W, F_AMO, XLALL},
    {0xf800707f, 0x1800202f, OP_SC_W, F_AMO, XLALL},
    {0xf800707f, 0x0800202f, OP_AMOSWAP_W, F_AMO, XLALL},
    {0xf800707f, 0x0000202f, OP_AMOADD_W, F_AMO, XLALL},
    {0xf800707f, 0x2000202f, OP_AMOXOR_W, F_AMO, XLALL},
    {0xf800707f, 0x6000202f, OP_AMOAND_W, F_AMO, XLALL},
    {0xf800707f, 0x4000202f, OP_AMOOR_W, F_AMO, XLALL},
    {0xf800707f, 0x8000202f, OP_AMOMIN_W, F_AMO, XLALL},
    {0xf800707f, 0xa000202f, OP_AMOMAX_W, F_AMO, XLALL},
    {0xf800707f, 0xc000202f, OP_AMOMINU_W, F_AMO, XLALL},
    {0xf800707f, 0xe000202f, OP_AMOMAXU_W, F_AMO, XLALL},
    {0xf9f0707f, 0x1000302f, OP_LR_D, F_AMO, XL64},
    {0xf800707f, 0x1800302f, OP_SC_D, F_AMO, XL64},
    {0xf800707f, 0x0800302f, OP_AMOSWAP_D, F_AMO, XL64},
    {0xf800707f, 0x0000302f, OP_AMOADD_D, F_AMO, XL64},
    {0xf800707f, 0x2000302f, OP_AMOXOR_D, F_AMO, XL64},
    {0xf800707f, 0x6000302f, OP_AMOAND_D, F_AMO, XL64},
    {0xf800707f, 0x4000302f, OP_AMOOR_D, F_AMO, XL64},
    {0xf800707f, 0x8000302f, OP_AMOMIN_D, F_AMO, XL64},
    {0xf800707f, 0xa000302f, OP_AMOMAX_D, F_AMO, XL64},
    {0xf800707f, 0xc000302f, OP_AMOMINU_D, F_AMO, XL64},
    {0xf800707f, 0xe000302f, OP_AMOMAXU_D, F_AMO, XL64},
};

// 16-bit encodings, bucketed by quadrant and funct3. Register and immediate conditions that a mask
// cannot say (rd not zero, immediate not zero) are checked in ExpandCompressed.
const Entry k16[] = {
    {0xffff, 0x0000, COP_UNIMP, 0, XLALL},    {0xe003, 0x0000, COP_ADDI4SPN, 0, XLALL},
    {0xe003, 0x4000, COP_LW, 0, XLALL},       {0xe003, 0x6000, COP_LD, 0, XL64},
    {0xe003, 0xc000, COP_SW, 0, XLALL},       {0xe003, 0xe000, COP_SD, 0, XL64},
    {0xe003, 0x0001, COP_ADDI, 0, XLALL},     {0xe003, 0x2001, COP_JAL, 0, XL32},
    {0xe003, 0x2001, COP_ADDIW, 0, XL64},     {0xe003, 0x4001, COP_LI, 0, XLALL},
    {0xef83, 0x6101, COP_ADDI16SP, 0, XLALL}, {0xe003, 0x6001, COP_LUI, 0, XLALL},
    {0xfc7f, 0x8001, COP_SRLI64, 0, XLALL},   {0xec03, 0x8001, COP_SRLI, 0, XLALL},
    {0xfc7f, 0x8401, COP_SRAI64, 0, XLALL},   {0xec03, 0x8401, COP_SRAI, 0, XLALL},
    {0xec03, 0x8801, COP_ANDI, 0, XLALL},     {0xfc63, 0x8c01, COP_SUB, 0, XLALL},
    {0xfc63, 0x8c21, COP_XOR, 0, XLALL},      {0xfc63, 0x8c41, COP_OR, 0, XLALL},
    {0xfc63, 0x8c61, COP_AND, 0, XLALL},      {0xfc63, 0x9c01, COP_SUBW, 0, XL64},
    {0xfc63, 0x9c21, COP_ADDW, 0, XL64},      {0xe003, 0xa001, COP_J, 0, XLALL},
    {0xe003, 0xc001, COP_BEQZ, 0, XLALL},     {0xe003, 0xe001, COP_BNEZ, 0, XLALL},
    {0xf07f, 0x0002, COP_SLLI64, 0, XLALL},   {0xe003, 0x0002, COP_SLLI, 0, XLALL},
    {0xe003, 0x4002, COP_LWSP, 0, XLALL},     {0xe003, 0x6002, COP_LDSP, 0, XL64},
    {0xf07f, 0x8002, COP_JR, 0, XLALL},       {0xf003, 0x8002, COP_MV, 0, XLALL},
    {0xffff, 0x9002, COP_EBREAK, 0, XLALL},   {0xf07f, 0x9002, COP_JALR, 0, XLALL},
    {0xf003, 0x9002, COP_ADD, 0, XLALL},      {0xe003, 0xc002, COP_SWSP, 0, XLALL},
    {0xe003, 0xe002, COP_SDSP, 0, XL64},
};

constexpr size_t kCount32 = sizeof(k32) / sizeof(k32[0]);
constexpr size_t kCount16 = sizeof(k16) / sizeof(k16[0]);

// Bucket tables: per bucket the entries of that bucket in table order, for each XLEN.
struct Buckets {
  // 32-bit: bits 6:2 (32 buckets); 16-bit: quadrant * 8 + funct3 (24 buckets).
  uint8_t start32[2][33];
  // Entries are table indexes held in one byte, as are the running counts in the start arrays, so
  // neither table may grow past 255 entries without widening these types.
  uint8_t list32[2][kCount32];
  uint8_t start16[2][25];
  uint8_t list16[2][kCount16];
};

// Bucket k of a width occupies list[start[k]] up to, but not including, list[start[k + 1]]. The
// key is computed from match alone, which works because every mask covers the key bits; an entry
// whose mask left one open would be found in one bucket and missed in the others. Example: addi
// has match 0x13, and (0x13 >> 2) & 31 puts it in bucket 4.
Buckets BuildBuckets() {
  Buckets b = {};
  for (int x = 0; x < 2; ++x) {
    const uint8_t bit = x == 0 ? XL32 : XL64;
    size_t n = 0;
    for (unsigned k = 0; k < 32; ++k) {
      b.start32[x][k] = static_cast<uint8_t>(n);
      // Scanning the table in order for each bucket keeps table order inside it, which the
      // first-match rule needs: unimp (0xc0001073) also fits the csrrw mask and must be tried
      // before it.
      for (size_t i = 0; i < kCount32; ++i)
        if ((k32[i].xlen & bit) && ((k32[i].match >> 2) & 31) == k)
          b.list32[x][n++] = static_cast<uint8_t>(i);
    }
    // The closing entry gives the last bucket an end, so that lookups can read start[key + 1]
    // without a special case.
    b.start32[x][32] = static_cast<uint8_t>(n);
    n = 0;
    for (unsigned k = 0; k < 24; ++k) {
      b.start16[x][k] = static_cast<uint8_t>(n);
      for (size_t i = 0; i < kCount16; ++i) {
        // Quadrant 3 marks 32-bit and longer encodings, so the keys run from 0 to 23. c.jal and
        // c.addiw share mask and match and land in the same bucket; the width flag decides which
        // of them is listed.
        const unsigned key = (k16[i].match & 3) * 8 + ((k16[i].match >> 13) & 7);
        if ((k16[i].xlen & bit) && key == k) b.list16[x][n++] = static_cast<uint8_t>(i);
      }
    }
    b.start16[x][24] = static_cast<uint8_t>(n);
  }
  return b;
}

const Buckets& GetBuckets() {
  // A function-local static is initialised once even when two threads decode their first
  // instruction at the same time.
  static const Buckets buckets = BuildBuckets();
  return buckets;
}

// The field must be narrower than 32 bits, since a shift by 32 would be undefined.
inline uint32_t Bits(uint32_t v, unsigned hi, unsigned lo) { return (v >> lo) & ((1u << (hi - lo + 1)) - 1); }
// Flipping the sign bit and subtracting it again extends the sign without a branch; v must have no
// bits set above the given width. Example with 12 bits: 0xfff ^ 0x800 = 0x7ff, minus 0x800 gives
// -1.
inline int64_t SignExtend(uint64_t v, unsigned bits) {
  const uint64_t m = 1ull << (bits - 1);
  return static_cast<int64_t>((v ^ m) - m);
}

// Writes just the fields that the layout has; the others keep the zeros that DecodeWord put there,
// which read as register x0 or an immediate of 0.
void Extract32(uint32_t w, uint8_t fmt, Inst* in) {
  switch (fmt) {
    case F_U:
      in->rd = Bits(w, 11, 7);
      // The immediate is stored already shifted into place, not as the 20-bit field. Sign
      // extension matches what RV64 loads into the register: 0x800000b7 gives rd = 1 and imm =
      // -0x80000000.
      in->imm = SignExtend(w & 0xfffff000u, 32);
      break;
    case F_J:
      in->rd = Bits(w, 11, 7);
      // The offset bits are scattered over the word and bit 0 is implied zero. Example: 0xffdff06f
      // yields 0x100000 | 0xff000 | 0x800 | 0x7fc = 0x1ffffc, which is -4 in 21 bits.
      in->imm = SignExtend((Bits(w, 31, 31) << 20) | (Bits(w, 19, 12) << 12) | (Bits(w, 20, 20) << 11) |
                               (Bits(w, 30, 21) << 1),
                           21);
      break;
    case F_I:
      in->rd = Bits(w, 11, 7);
      in->rs1 = Bits(w, 19, 15);
      in->imm = SignExtend(w >> 20, 12);
      break;
    case F_SHIFT:
      in->rd = Bits(w, 11, 7);
      in->rs1 = Bits(w, 19, 15);
      // Bit 30, which tells srai from srli, lies outside this field and cannot leak into the
      // amount. For the W shifts the mask requires bit 25 to be zero, which limits the amount to
      // 31.
      in->imm = Bits(w, 25, 20);
      break;
    case F_S:
      in->rs1 = Bits(w, 19, 15);
      in->rs2 = Bits(w, 24, 20);
      // The immediate is split so that rs1 and rs2 stay where the other layouts have them.
      // Example: 0x00112623 has 0 in the upper part and 12 in bits 11:7, giving sw x1, 12(x2).
      in->imm = SignExtend((Bits(w, 31, 25) << 5) | Bits(w, 11, 7), 12);
      break;
    case F_B:
      in->rs1 = Bits(w, 19, 15);
      in->rs2 = Bits(w, 24, 20);
      // Bit 7 of the word carries offset bit 11, unlike in the store layout. Example: 0xfe000ee3
      // gives 0x1000 | 0x800 | 0x7e0 | 0x1c = 0x1ffc, which is -4 in 13 bits.
      in->imm = SignExtend(
          (Bits(w, 31, 31) << 12) | (Bits(w, 7, 7) << 11) | (Bits(w, 30, 25) << 5) | (Bits(w, 11, 8) << 1),
          13);
      break;
    case F_R:
      in->rd = Bits(w, 11, 7);
      in->rs1 = Bits(w, 19, 15);
      in->rs2 = Bits(w, 24, 20);
      break;
    case F_CSR:
      in->rd = Bits(w, 11, 7);
      in->rs1 = Bits(w, 19, 15);
      in->csr = static_cast<uint16_t>(w >> 20);
      break;
    case F_CSRI:
      in->rd = Bits(w, 11, 7);
      // The five bits are a zero-extended value here, not a register number, so rs1 stays 0 and
      // the record names no source register.
      in->imm = Bits(w, 19, 15);
      in->csr = static_cast<uint16_t>(w >> 20);
      break;
    case F_FENCE:
      in->pred = static_cast<uint8_t>(Bits(w, 27, 24));
      in->succ = static_cast<uint8_t>(Bits(w, 23, 20));
      break;
    case F_AMO:
      in->rd = Bits(w, 11, 7);
      in->rs1 = Bits(w, 19, 15);
      in->rs2 = Bits(w, 24, 20);
      // The masks of the AMO entries leave these two bits open, so one entry covers all four
      // ordering variants.
      in->aqrl = static_cast<uint8_t>(Bits(w, 26, 25));
      break;
    case F_SFENCE:
      in->rs1 = Bits(w, 19, 15);
      in->rs2 = Bits(w, 24, 20);
      break;
    default:
      break;
  }
}

// Compressed register fields rd', rs1', rs2' name x8..x15.
inline uint8_t CReg(uint32_t v) { return static_cast<uint8_t>(8 + (v & 7)); }

// Offset of c.j and c.jal, an even number from -2048 to 2046. Example: 0xbffd sets every offset
// bit, giving 0xffe, which is -2 in 12 bits.
int64_t CJOffset(uint32_t h) {
  return SignExtend((Bits(h, 12, 12) << 11) | (Bits(h, 8, 8) << 10) | (Bits(h, 10, 9) << 8) |
                        (Bits(h, 6, 6) << 7) | (Bits(h, 7, 7) << 6) | (Bits(h, 2, 2) << 5) |
                        (Bits(h, 11, 11) << 4) | (Bits(h, 5, 3) << 1),
                    12);
}

// Offset of c.beqz and c.bnez, an even number from -256 to 254. Example: 0xfc7d gives 0x100 | 0xc0
// | 0x20 | 0x18 | 6 = 0x1fe, which is -2 in 9 bits.
int64_t CBOffset(uint32_t h) {
  return SignExtend((Bits(h, 12, 12) << 8) | (Bits(h, 6, 5) << 6) | (Bits(h, 2, 2) << 5) |
                        (Bits(h, 11, 10) << 3) | (Bits(h, 4, 3) << 1),
                    9);
}

// Signed immediate from -32 to 31. Example: 0x157d has bit 12 and bits 6:2 all set, so 63 becomes
// -1. The shifts read the same bits unsigned and therefore do not use this function.
int64_t CImm6(uint32_t h) { return SignExtend((Bits(h, 12, 12) << 5) | Bits(h, 6, 2), 6); }

// Fills the expanded form; false for the reserved register or immediate values of a form.
bool ExpandCompressed(uint32_t h, uint8_t cop, Inst* in) {
  // In quadrants 1 and 2 this field is the destination, the first source or both, and it reaches
  // all 32 registers, unlike the three-bit fields that CReg maps.
  const uint8_t rdFull = static_cast<uint8_t>(Bits(h, 11, 7));
  const uint8_t rs2Full = static_cast<uint8_t>(Bits(h, 6, 2));
  switch (cop) {
    // The all-zero halfword shares its operation with the 32-bit unimp; cop tells them apart.
    case COP_UNIMP:
      in->op = OP_UNIMP;
      return true;
    case COP_ADDI4SPN: {
      // Zero-extended multiple of 4, at most 1020. Example: 0x0048 has bit 6 set and register
      // field 2, giving addi x10, x2, 4.
      const uint32_t imm =
          (Bits(h, 12, 11) << 4) | (Bits(h, 10, 7) << 6) | (Bits(h, 6, 6) << 2) | (Bits(h, 5, 5) << 3);
      // The all-zero halfword has already matched c.unimp, so this rejects values such as 0x0004,
      // which have a zero immediate and a nonzero register field.
      if (imm == 0) return false;
      in->op = OP_ADDI;
      in->rd = CReg(Bits(h, 4, 2));
      in->rs1 = X_SP;
      in->imm = imm;
      return true;
    }
    case COP_LW:
    case COP_SW: {
      // Zero-extended multiple of 4 up to 124. Word bit 6 supplies offset bit 2 and word bit 5
      // supplies offset bit 6, so the two cannot be read as one field.
      const uint32_t imm = (Bits(h, 12, 10) << 3) | (Bits(h, 6, 6) << 2) | (Bits(h, 5, 5) << 6);
      in->rs1 = CReg(Bits(h, 9, 7));
      in->imm = imm;
      if (cop == COP_LW) {
        in->op = OP_LW;
        in->rd = CReg(Bits(h, 4, 2));
      } else {
        in->op = OP_SW;
        in->rs2 = CReg(Bits(h, 4, 2));
      }
      return true;
    }
    case COP_LD:
    case COP_SD: {
      // Doubleword offsets are multiples of 8 up to 248, so word bits 6:5 both hold high offset
      // bits here, unlike in c.lw.
      const uint32_t imm = (Bits(h, 12, 10) << 3) | (Bits(h, 6, 5) << 6);
      in->rs1 = CReg(Bits(h, 9, 7));
      in->imm = imm;
      if (cop == COP_LD) {
        in->op = OP_LD;
        in->rd = CReg(Bits(h, 4, 2));
      } else {
        in->op = OP_SD;
        in->rs2 = CReg(Bits(h, 4, 2));
      }
      return true;
    }
    // Register x0 and a zero immediate are accepted, which is how c.nop (0x0001) decodes, as addi
    // x0, x0, 0.
    case COP_ADDI:
      in->op = OP_ADDI;
      in->rd = in->rs1 = rdFull;
      in->imm = CImm6(h);
      return true;
    case COP_ADDIW:
      if (rdFull == 0) return false;
      in->op = OP_ADDIW;
      in->rd = in->rs1 = rdFull;
      in->imm = CImm6(h);
      return true;
    // c.jal and c.j expand to the same operation and differ in rd alone: x1 receives the return
    // address here, while x0 discards it below.
    case COP_JAL:
      in->op = OP_JAL;
      in->rd = X_RA;
      in->imm = CJOffset(h);
      return true;
    case COP_J:
      in->op = OP_JAL;
      in->rd = X_ZERO;
      in->imm = CJOffset(h);
      return true;
    case COP_LI:
      in->op = OP_ADDI;
      in->rd = rdFull;
      in->rs1 = X_ZERO;
      in->imm = CImm6(h);
      return true;
    case COP_ADDI16SP:
      in->op = OP_ADDI;
      in->rd = in->rs1 = X_SP;
      // A signed multiple of 16 from -512 to 496. Example: 0x7179 gives 512 + 384 + 64 + 16 = 976,
      // which is -48 in 10 bits.
      in->imm = SignExtend((Bits(h, 12, 12) << 9) | (Bits(h, 4, 3) << 7) | (Bits(h, 5, 5) << 6) |
                               (Bits(h, 2, 2) << 5) | (Bits(h, 6, 6) << 4),
                           10);
      return true;
    case COP_LUI: {
      const int64_t imm = CImm6(h);
      // Words with rd = x2 match c.addi16sp earlier in the table; the test here keeps the rule
      // independent of that order.
      if (imm == 0 || rdFull == X_SP) return false;
      in->op = OP_LUI;
      in->rd = rdFull;
      // Scaled to the same convention as the 32-bit lui, so users of imm need not know the form.
      // Example: 0x67c1 holds 16, giving 0x10000. Multiplying also works for negative values,
      // where a left shift may be undefined.
      in->imm = imm * 4096;
      return true;
    }
    case COP_SRLI:
    case COP_SRAI:
    case COP_SRLI64:
    case COP_SRAI64:
      // The 64-suffixed forms are those with a shift amount of zero; they expand the same way and
      // remain distinct through cop alone.
      in->op = (cop == COP_SRLI || cop == COP_SRLI64) ? OP_SRLI : OP_SRAI;
      in->rd = in->rs1 = CReg(Bits(h, 9, 7));
      in->imm = (Bits(h, 12, 12) << 5) | Bits(h, 6, 2);
      return true;
    case COP_ANDI:
      in->op = OP_ANDI;
      in->rd = in->rs1 = CReg(Bits(h, 9, 7));
      in->imm = CImm6(h);
      return true;
    case COP_SUB:
    case COP_XOR:
    case COP_OR:
    case COP_AND:
    case COP_SUBW:
    case COP_ADDW: {
      // Indexed by distance from COP_SUB, so the order must follow the enumerators COP_SUB to
      // COP_ADDW exactly.
      static const uint16_t kOps[] = {OP_SUB, OP_XOR, OP_OR, OP_AND, OP_SUBW, OP_ADDW};
      in->op = kOps[cop - COP_SUB];
      in->rd = in->rs1 = CReg(Bits(h, 9, 7));
      in->rs2 = CReg(Bits(h, 4, 2));
      return true;
    }
    case COP_BEQZ:
    case COP_BNEZ:
      in->op = cop == COP_BEQZ ? OP_BEQ : OP_BNE;
      in->rs1 = CReg(Bits(h, 9, 7));
      // Comparing with x0 turns the one-register test into an ordinary beq or bne.
      in->rs2 = X_ZERO;
      in->imm = CBOffset(h);
      return true;
    case COP_SLLI:
    case COP_SLLI64:
      in->op = OP_SLLI;
      in->rd = in->rs1 = rdFull;
      in->imm = (Bits(h, 12, 12) << 5) | Bits(h, 6, 2);
      return true;
    case COP_LWSP:
      if (rdFull == 0) return false;
      in->op = OP_LW;
      in->rd = rdFull;
      in->rs1 = X_SP;
      // Zero-extended multiple of 4 up to 252. Example: 0x40b2 has 3 in bits 6:4 and 0 in bits
      // 3:2, giving lw x1, 12(x2).
      in->imm = (Bits(h, 12, 12) << 5) | (Bits(h, 6, 4) << 2) | (Bits(h, 3, 2) << 6);
      return true;
    case COP_LDSP:
      if (rdFull == 0) return false;
      in->op = OP_LD;
      in->rd = rdFull;
      in->rs1 = X_SP;
      // Zero-extended multiple of 8 up to 504. Example: 0x60a2 has 1 in bits 6:5, giving ld x1,
      // 8(x2).
      in->imm = (Bits(h, 12, 12) << 5) | (Bits(h, 6, 5) << 3) | (Bits(h, 4, 2) << 6);
      return true;
    case COP_JR:
      // Example: 0x8082 passes with register 1 and becomes jalr x0, 0(x1), the usual return;
      // 0x8002 names x0 and is reserved.
      if (rdFull == 0) return false;
      in->op = OP_JALR;
      in->rd = X_ZERO;
      in->rs1 = rdFull;
      in->imm = 0;
      return true;
    // Register x0 cannot occur here, because 0x9002 matches the c.ebreak entry placed before this
    // one.
    case COP_JALR:
      in->op = OP_JALR;
      in->rd = X_RA;
      in->rs1 = rdFull;
      in->imm = 0;
      return true;
    // The copy is expressed as add rd, x0, rs2. A zero rs2 does not arrive here, since c.jr
    // matches those words first; c.jalr and c.ebreak do the same for c.add.
    case COP_MV:
      in->op = OP_ADD;
      in->rd = rdFull;
      in->rs1 = X_ZERO;
      in->rs2 = rs2Full;
      return true;
    case COP_ADD:
      in->op = OP_ADD;
      in->rd = in->rs1 = rdFull;
      in->rs2 = rs2Full;
      return true;
    case COP_EBREAK:
      in->op = OP_EBREAK;
      return true;
    case COP_SWSP:
      in->op = OP_SW;
      in->rs1 = X_SP;
      in->rs2 = rs2Full;
      // A store has no rd, so its offset takes bits 12:7 and is arranged differently from c.lwsp.
      // Example: 0xc606 has 3 in bits 12:9, giving sw x1, 12(x2).
      in->imm = (Bits(h, 12, 9) << 2) | (Bits(h, 8, 7) << 6);
      return true;
    case COP_SDSP:
      in->op = OP_SD;
      in->rs1 = X_SP;
      in->rs2 = rs2Full;
      in->imm = (Bits(h, 12, 10) << 3) | (Bits(h, 9, 7) << 6);
      return true;
    default:
      return false;
  }
}

// Indexed by Op, so a new operation needs its name at the same position. A misplaced name
// mislabels everything after it without a compile error, and a missing one leaves a null pointer
// at the end.
const char* const kOpNames[OP_COUNT] = {
    "",         "lui",      "auipc",     "jal",       "jalr",       "beq",       "bne",       "blt",
    "bge",      "bltu",     "bgeu",      "lb",        "lh",         "lw",        "ld",        "lbu",
    "lhu",      "lwu",      "sb",        "sh",        "sw",         "sd",        "addi",      "slti",
    "sltiu",    "xori",     "ori",       "andi",      "slli",       "srli",      "srai",      "add",
    "sub",      "sll",      "slt",       "sltu",      "xor",        "srl",       "sra",       "or",
    "and",      "addiw",    "slliw",     "srliw",     "sraiw",      "addw",      "subw",      "sllw",
    "srlw",     "sraw",     "fence",     "fence.tso", "fence.i",    "ecall",     "ebreak",    "uret",
    "sret",     "mret",     "dret",      "wfi",       "sfence.vma", "csrrw",     "csrrs",     "csrrc",
    "csrrwi",   "csrrsi",   "csrrci",    "unimp",     "mul",        "mulh",      "mulhsu",    "mulhu",
    "div",      "divu",     "rem",       "remu",      "mulw",       "divw",      "divuw",     "remw",
    "remuw",    "lr.w",     "sc.w",      "amoswap.w", "amoadd.w",   "amoxor.w",  "amoand.w",  "amoor.w",
    "amomin.w", "amomax.w", "amominu.w", "amomaxu.w", "lr.d",       "sc.d",      "amoswap.d", "amoadd.d",
    "amoxor.d", "amoand.d", "amoor.d",   "amomin.d",  "amomax.d",   "amominu.d", "amomaxu.d",
};

// Indexed by COp under the same rule as kOpNames.
const char* const kCOpNames[COP_COUNT] = {
    "",         "c.unimp",  "c.addi4spn", "c.lw",       "c.ld",     "c.sw",   "c.sd",   "c.addi",
    "c.jal",    "c.addiw",  "c.li",       "c.addi16sp", "c.lui",    "c.srli", "c.srai", "c.srli64",
    "c.srai64", "c.andi",   "c.sub",      "c.xor",      "c.or",     "c.and",  "c.subw", "c.addw",
    "c.j",      "c.beqz",   "c.bnez",     "c.slli",     "c.slli64", "c.lwsp", "c.ldsp", "c.jr",
    "c.mv",     "c.ebreak", "c.jalr",     "c.add",      "c.swsp",   "c.sdsp",
};

}  // namespace

// Each test relies on the ones before it having failed: low bits other than 11 mean 16 bits, then
// bits 4:2 other than 111 mean 32 bits, and what remains is longer.
unsigned InstLength(uint16_t h) {
  if ((h & 3) != 3) return 2;
  if ((h & 0x1c) != 0x1c) return 4;
  if ((h & 0x3f) == 0x1f) return 6;
  if ((h & 0x7f) == 0x3f) return 8;
  // 80 to 176 bits: nnn = bits 14:12, length 10 + 2 * nnn bytes; nnn = 7 is reserved.
  const unsigned n = (h >> 12) & 7;
  // Example: n = 0 gives 10 bytes and n = 6 gives 22.
  return n == 7 ? 0 : 10 + 2 * n;
}

bool DecodeWord(uint32_t w, unsigned xlen, Inst* in) {
  // Clearing first makes op OP_NONE and cop COP_NONE, so the failing paths need to set just raw
  // and size.
  std::memset(in, 0, sizeof(*in));
  const Buckets& b = GetBuckets();
  // Any width other than 64 selects the RV32 lists.
  const int x = xlen == 64 ? 1 : 0;
  if ((w & 3) != 3) {
    const uint32_t h = w & 0xffff;
    in->raw = h;
    in->size = 2;
    // Example: 0x8082 is in quadrant 2 with funct3 4, so its key is 2 * 8 + 4 = 20.
    const unsigned key = (h & 3) * 8 + (h >> 13);
    for (unsigned i = b.start16[x][key]; i < b.start16[x][key + 1]; ++i) {
      const Entry& e = k16[b.list16[x][i]];
      if ((h & e.mask) != e.match) continue;
      // A reserved value ends the search, because a looser entry later in the bucket could still
      // match. Example: 0x8002 is rejected as c.jr, but going on would accept it as c.mv with x0
      // as both registers.
      if (!ExpandCompressed(h, static_cast<uint8_t>(e.op), in)) break;
      in->cop = static_cast<uint8_t>(e.op);
      return true;
    }
    // raw and size survive the rejection, so the caller can still print the halfword and step over
    // it.
    in->op = OP_NONE;
    in->rd = in->rs1 = in->rs2 = 0;
    in->imm = 0;
    return false;
  }
  in->raw = w;
  in->size = static_cast<uint8_t>(InstLength(static_cast<uint16_t>(w)));
  // The word may be the start of a longer encoding; op then stays OP_NONE while size reports the
  // full length.
  if (in->size != 4) return false;
  const unsigned key = (w >> 2) & 31;
  for (unsigned i = b.start32[x][key]; i < b.start32[x][key + 1]; ++i) {
    const Entry& e = k32[b.list32[x][i]];
    if ((w & e.mask) != e.match) continue;
    in->op = e.op;
    Extract32(w, e.fmt, in);
    return true;
  }
  return false;
}

// Reads no byte beyond avail and needs no alignment, as the word is put together byte by byte.
bool Decode(const uint8_t* bytes, size_t avail, unsigned xlen, Inst* out) {
  if (avail < 2) {
    std::memset(out, 0, sizeof(*out));
    return false;
  }
  const uint16_t h = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  const unsigned len = InstLength(h);
  if (len == 2) return DecodeWord(h, xlen, out);
  if (len != 4 || avail < 4) {
    std::memset(out, 0, sizeof(*out));
    out->raw = h;
    // A size of 0 means that the encoding is cut off or its length is reserved. Example: a 6-byte
    // encoding reports 6 when 8 bytes are available and 0 when 4 are.
    out->size = static_cast<uint8_t>(avail >= len ? len : 0);
    return false;
  }
  // The casts come before the shifts because a byte promotes to signed int, where a shift by 24
  // could reach the sign bit.
  const uint32_t w = h | (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  return DecodeWord(w, xlen, out);
}

// An out-of-range number gives an empty string rather than a read past the table.
const char* OpName(uint16_t op) { return op < OP_COUNT ? kOpNames[op] : ""; }
const char* COpName(uint8_t cop) { return cop < COP_COUNT ? kCOpNames[cop] : ""; }

// These are range tests over the Op enumerators, so a new load, store or AMO must be inserted
// inside its run. lr and sc count as AMOs, and each operation belongs to at most one of the three
// groups.
bool IsLoad(uint16_t op) { return op >= OP_LB && op <= OP_LWU; }
bool IsStore(uint16_t op) { return op >= OP_SB && op <= OP_SD; }
bool IsAmo(uint16_t op) { return op >= OP_LR_W && op <= OP_AMOMAXU_D; }

// The default of 4 is also returned for operations that do not touch memory, so the result means
// something only after IsLoad, IsStore or IsAmo has said yes.
unsigned AccessWidth(uint16_t op) {
  switch (op) {
    case OP_LB:
    case OP_LBU:
    case OP_SB:
      return 1;
    case OP_LH:
    case OP_LHU:
    case OP_SH:
      return 2;
    case OP_LD:
    case OP_SD:
      return 8;
    default:
      // The doubleword atomics form one unbroken run at the end of Op; the word-sized ones fall
      // through to 4.
      if (op >= OP_LR_D && op <= OP_AMOMAXU_D) return 8;
      return 4;
  }
}

}  // namespace RiscvPlugin
