// Thumb instruction decoding of the Arm plug-in: size, classification, register effects and
// assembler text of one instruction, read through the host's memory access.
#pragma once

#include <cstdint>
#include <string>

#include "core/core_plugin_api.h"
#include "platform/coreplugins/common/plugin_base.h"

namespace ArmPlugin {

using CorePluginBase::DataText;
using CorePluginBase::Host;
using CorePluginBase::ReadBytes;

// Options of the text: numeric names for r13-r15 instead of sp, lr, pc.
void SetNumericRegNames(bool numeric);
// Literal loads as "ldr rX, =value" instead of the PC-relative form with the value in a comment.
void SetPseudoInsts(bool pseudo);

// Decodes the instruction at the address. Result: CORE_DECODE_OK with the record filled (data
// inside a $d region gives a record with CORE_INST_FLAG_NOT_INST), CORE_DECODE_NOT_DECODED when the
// bytes are no instruction Capstone knows (the size is still set), CORE_DECODE_NO_INST at an odd
// address, -1 when the bytes cannot be read. `text` receives the assembler text when not null.
int DecodeAt(uint64_t addr, CORE_INST_INFO* info, std::string* text);

// Closes the disassembler at unload; the next decode would open it again.
void ShutdownDecoder();

}  // namespace ArmPlugin
