// Thumb instruction decoding of the Arm plug-in: size, classification, register effects and
// assembler text of one instruction, read through the host's memory access.
#pragma once

#include <cstdint>
#include <string>

#include "core/core_plugin_api.h"

namespace ArmPlugin {

// The host table handed to CORE_PLUGIN_SetAPI; all entries null until then.
const CORE_PLUGIN_HOST_API& Host();
void SetHost(const CORE_PLUGIN_HOST_API* host);

// Options of the text: numeric names for r13-r15 instead of sp, lr, pc.
void SetNumericRegNames(bool numeric);

// Reads code or data bytes through the host (program file first, then target). True when all came.
bool ReadBytes(uint64_t addr, uint32_t count, void* out);

// Decodes the instruction at the address. Result: CORE_DECODE_OK with the record filled (data
// inside a $d region gives a record with CORE_INST_FLAG_NOT_INST), CORE_DECODE_NOT_DECODED when the
// bytes are no instruction Capstone knows (the size is still set), CORE_DECODE_NO_INST at an odd
// address, -1 when the bytes cannot be read. `text` receives the assembler text when not null.
int DecodeAt(uint64_t addr, CORE_INST_INFO* info, std::string* text);

// Text of a data item of 1, 2 or 4 bytes (".word\t0x...."); false when unreadable.
bool DataText(uint64_t addr, uint32_t size, std::string* text);

// Closes the disassembler at unload; the next decode would open it again.
void ShutdownDecoder();

}  // namespace ArmPlugin
