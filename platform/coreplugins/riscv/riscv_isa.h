// RV32IMAC and RV64IMAC instruction decoding: a pure function of the instruction bytes, with no state
// and no host access, so that it can be benchmarked and fuzzed on its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace RiscvPlugin {

// Operations. A compressed instruction decodes to the operation it expands to; `cop` keeps which
// compressed form it was.
enum Op : uint16_t {
  OP_NONE = 0,
  OP_LUI,
  OP_AUIPC,
  OP_JAL,
  OP_JALR,
  OP_BEQ,
  OP_BNE,
  OP_BLT,
  OP_BGE,
  OP_BLTU,
  OP_BGEU,
  OP_LB,
  OP_LH,
  OP_LW,
  OP_LD,
  OP_LBU,
  OP_LHU,
  OP_LWU,
  OP_SB,
  OP_SH,
  OP_SW,
  OP_SD,
  OP_ADDI,
  OP_SLTI,
  OP_SLTIU,
  OP_XORI,
  OP_ORI,
  OP_ANDI,
  OP_SLLI,
  OP_SRLI,
  OP_SRAI,
  OP_ADD,
  OP_SUB,
  OP_SLL,
  OP_SLT,
  OP_SLTU,
  OP_XOR,
  OP_SRL,
  OP_SRA,
  OP_OR,
  OP_AND,
  OP_ADDIW,
  OP_SLLIW,
  OP_SRLIW,
  OP_SRAIW,
  OP_ADDW,
  OP_SUBW,
  OP_SLLW,
  OP_SRLW,
  OP_SRAW,
  OP_FENCE,
  OP_FENCE_TSO,
  OP_FENCE_I,
  OP_ECALL,
  OP_EBREAK,
  OP_URET,
  OP_SRET,
  OP_MRET,
  OP_DRET,
  OP_WFI,
  OP_SFENCE_VMA,
  OP_CSRRW,
  OP_CSRRS,
  OP_CSRRC,
  OP_CSRRWI,
  OP_CSRRSI,
  OP_CSRRCI,
  OP_UNIMP,  // csrrw zero, cycle, zero: the canonical illegal instruction
  OP_MUL,
  OP_MULH,
  OP_MULHSU,
  OP_MULHU,
  OP_DIV,
  OP_DIVU,
  OP_REM,
  OP_REMU,
  OP_MULW,
  OP_DIVW,
  OP_DIVUW,
  OP_REMW,
  OP_REMUW,
  OP_LR_W,
  OP_SC_W,
  OP_AMOSWAP_W,
  OP_AMOADD_W,
  OP_AMOXOR_W,
  OP_AMOAND_W,
  OP_AMOOR_W,
  OP_AMOMIN_W,
  OP_AMOMAX_W,
  OP_AMOMINU_W,
  OP_AMOMAXU_W,
  OP_LR_D,
  OP_SC_D,
  OP_AMOSWAP_D,
  OP_AMOADD_D,
  OP_AMOXOR_D,
  OP_AMOAND_D,
  OP_AMOOR_D,
  OP_AMOMIN_D,
  OP_AMOMAX_D,
  OP_AMOMINU_D,
  OP_AMOMAXU_D,
  OP_COUNT
};

// Compressed forms.
enum COp : uint8_t {
  COP_NONE = 0,
  COP_UNIMP,
  COP_ADDI4SPN,
  COP_LW,
  COP_LD,
  COP_SW,
  COP_SD,
  COP_ADDI,
  COP_JAL,
  COP_ADDIW,
  COP_LI,
  COP_ADDI16SP,
  COP_LUI,
  COP_SRLI,
  COP_SRAI,
  COP_SRLI64,
  COP_SRAI64,
  COP_ANDI,
  COP_SUB,
  COP_XOR,
  COP_OR,
  COP_AND,
  COP_SUBW,
  COP_ADDW,
  COP_J,
  COP_BEQZ,
  COP_BNEZ,
  COP_SLLI,
  COP_SLLI64,
  COP_LWSP,
  COP_LDSP,
  COP_JR,
  COP_MV,
  COP_EBREAK,
  COP_JALR,
  COP_ADD,
  COP_SWSP,
  COP_SDSP,
  COP_COUNT
};

// Register numbers of the integer registers that the decoder and the register effects name.
enum : uint8_t { X_ZERO = 0, X_RA = 1, X_SP = 2, X_GP = 3, X_T0 = 5, X_S0 = 8, X_A0 = 10, X_A1 = 11 };

struct Inst {
  uint32_t raw;  // the instruction word (16-bit forms in the low half)
  uint16_t op;   // Op, OP_NONE when the bytes are no RV32/RV64 IMAC instruction
  uint8_t cop;   // COp, COP_NONE for a 32-bit instruction
  uint8_t size;  // 2 or 4; also set for an undecoded encoding (its length from the low bits)
  uint8_t rd;    // registers of the expanded form
  uint8_t rs1;
  uint8_t rs2;
  uint8_t aqrl;  // AMO ordering bits: 2 aq, 1 rl
  uint8_t pred;  // fence predecessor and successor sets (i=8, o=4, r=2, w=1)
  uint8_t succ;
  uint16_t csr;
  int64_t imm;  // immediate of the expanded form; branch and jump offsets relative to the instruction
};

// Length of the instruction that starts with this halfword: 2 or 4, or the declared length of a longer
// encoding (6, 8, ...; 0 when the encoding reserves a length above 22 bytes).
unsigned InstLength(uint16_t firstHalf);

// Decodes the instruction at `bytes` (little-endian; `avail` bytes readable) for XLEN 32 or 64.
// True when it is an instruction of the base set with the M, A and C extensions, Zicsr, Zifencei and
// the privileged instructions; false otherwise, with `out->size` still telling its length (0 when fewer
// bytes are available than the length needs).
bool Decode(const uint8_t* bytes, size_t avail, unsigned xlen, Inst* out);

// Decodes from an already assembled word (the low 16 bits for a compressed form).
bool DecodeWord(uint32_t word, unsigned xlen, Inst* out);

// Mnemonics without aliases.
const char* OpName(uint16_t op);
const char* COpName(uint8_t cop);

// True for loads, stores and AMOs (their width in bytes via AccessWidth).
bool IsLoad(uint16_t op);
bool IsStore(uint16_t op);
bool IsAmo(uint16_t op);
unsigned AccessWidth(uint16_t op);

}  // namespace RiscvPlugin
