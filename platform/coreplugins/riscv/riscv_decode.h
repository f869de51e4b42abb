// The RISC-V plug-in's instruction queries: reading code through the host, data regions named by mapping
// symbols, the record of one instruction and its text.
#pragma once

#include <cstdint>
#include <string>

#include "core/core_plugin_api.h"
#include "platform/coreplugins/common/plugin_base.h"
#include "platform/coreplugins/riscv/riscv_isa.h"
#include "platform/coreplugins/riscv/riscv_text.h"

namespace RiscvPlugin {

using CorePluginBase::DataText;
using CorePluginBase::Host;
using CorePluginBase::ReadBytes;
using CorePluginBase::SymbolSuffix;

// Text options (aliases, register names) and the register width of the code (32 or 64).
void SetTextOptions(const TextOptions& options);
TextOptions GetTextOptions();
void SetXlen(unsigned xlen);
unsigned Xlen();

// Decodes the instruction at the address. CORE_DECODE_OK with the record filled (data inside a $d region
// gives a record with CORE_INST_FLAG_NOT_INST), CORE_DECODE_NOT_DECODED for an encoding outside the
// supported set (the size is still set), CORE_DECODE_NO_INST at an odd address, -1 when the bytes cannot
// be read. `text` receives the assembler text when not null (the encoding as data when undecoded).
int DecodeAt(uint64_t addr, CORE_INST_INFO* info, std::string* text);

}  // namespace RiscvPlugin
