// Assembler text of one RISC-V instruction in the GNU disassembler's spelling: with or without its
// pseudo-instruction aliases, with ABI or numeric register names; branch and jump targets as
// hexadecimal addresses followed by the symbol they fall in.
#pragma once

#include <cstdint>
#include <string>

#include "platform/coreplugins/riscv/riscv_isa.h"

namespace RiscvPlugin {

struct TextOptions {
  bool aliases = true;       // pseudo instructions (li, mv, ret, j, csrr, ...) where they apply
  bool numericRegs = false;  // x0..x31 instead of zero, ra, sp, ...
};

// Gives "<name>" or "<name+0x1c>" for an address; empty when no symbol is known.
typedef std::string (*SymbolFn)(uint64_t addr);

// The text of a decoded instruction at `addr`.
std::string FormatInst(const Inst& in, uint64_t addr, unsigned xlen, const TextOptions& options,
                       SymbolFn symbol);

// The text of an encoding that is no instruction here (".2byte\t0x4", ".4byte\t0x40001033").
std::string FormatUnknown(const Inst& in);

// Register name as the options choose; "" for a number above 31.
const char* RegName(unsigned reg, bool numeric);

// The name of a control and status register, null when it has none.
const char* CsrName(uint16_t csr);

}  // namespace RiscvPlugin
