// Assembler text of one Thumb instruction in the style of the GNU disassembler: mnemonic, a tab,
// operands; branch and literal targets as hexadecimal addresses with the symbol they fall in.
#pragma once

#include <capstone/capstone.h>

#include <cstdint>
#include <string>

namespace ArmPlugin {

std::string FormatInst(const cs_insn* insn, uint64_t addr, bool numericRegs);

// "<name>" or "<name+0x1c>" for an address, empty when the host knows no symbol there.
std::string SymbolSuffix(uint64_t addr);

}  // namespace ArmPlugin
