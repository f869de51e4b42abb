// The RISC-V plug-in's instruction queries: reading code through the host, data regions named by mapping
// symbols, the record of one instruction and its text.
#pragma once

#include <cstdint>
#include <string>

#include "core/core_plugin_api.h"
#include "platform/coreplugins/riscv/riscv_isa.h"
#include "platform/coreplugins/riscv/riscv_text.h"

namespace RiscvPlugin {

// The host table handed to CORE_PLUGIN_SetAPI; all entries null until then.
const CORE_PLUGIN_HOST_API& Host();
void SetHost(const CORE_PLUGIN_HOST_API* host);

// Text options (aliases, register names) and the register width of the code (32 or 64).
void SetTextOptions(const TextOptions& options);
TextOptions GetTextOptions();
void SetXlen(unsigned xlen);
unsigned Xlen();

// Reads code or data bytes through the host (program file first, then target). True when all came.
bool ReadBytes(uint64_t addr, uint32_t count, void* out);

// Decodes the instruction at the address. CORE_DECODE_OK with the record filled (data inside a $d region
// gives a record with CORE_INST_FLAG_NOT_INST), CORE_DECODE_NOT_DECODED for an encoding outside the
// supported set (the size is still set), CORE_DECODE_NO_INST at an odd address, -1 when the bytes cannot
// be read. `text` receives the assembler text when not null (the encoding as data when undecoded).
int DecodeAt(uint64_t addr, CORE_INST_INFO* info, std::string* text);

// Text of a data item of 1, 2 or 4 bytes (".word\t0x...."); false when unreadable.
bool DataText(uint64_t addr, uint32_t size, std::string* text);

// "<name>" or "<name+0x1c>" for an address, empty when the host knows no symbol there.
std::string SymbolSuffix(uint64_t addr);

}  // namespace RiscvPlugin
