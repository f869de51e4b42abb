// Assembler text of one Thumb instruction in the style of the GNU disassembler: mnemonic, a tab,
// operands; branch and literal targets as hexadecimal addresses with the symbol they fall in.
#pragma once

#include <capstone/capstone.h>

#include <cstdint>
#include <string>

#include "platform/coreplugins/common/plugin_base.h"

namespace ArmPlugin {

using CorePluginBase::SymbolSuffix;

std::string FormatInst(const cs_insn* insn, uint64_t addr, bool numericRegs);

// Bytes a PC-relative load takes from its literal (1, 2, 4 or 8), 0 for an instruction that is none.
uint32_t LiteralSize(const cs_insn* insn);

// The text of a literal load with the literal's value shown: "ldr\tr3, =0x20000400" in pseudo syntax
// (single-register word loads only, as the assembler reads them back), otherwise the PC-relative form
// followed by "\t; [0x08000124] = 0x20000400". `bytes` holds the literal (little-endian, `size` bytes).
std::string WithLiteralValue(const std::string& text, const cs_insn* insn, uint64_t literal,
                             const uint8_t* bytes, uint32_t size, bool pseudo);

}  // namespace ArmPlugin
