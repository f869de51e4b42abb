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

}  // namespace ArmPlugin
