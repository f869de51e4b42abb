// Helpers shared by the assembler-source writer's files.
#pragma once

#include <string>

#include "core/core_plugin_api.h"
#include "foundation/types.h"

namespace DasmInternal {

// Errors of the writer go to the log as errors of the GUI source, on every output.
constexpr MSG_FLAGS kDasmErrorFlags = MSG_FLAG_ERROR | MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_SRC_GUI;

// A name can stand as a label unless it begins with "$", "." or "?" (mapping symbols, local labels).
bool UsableName(const char* name);
bool IsFunctionType(U16 type);
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The instruction-information store's record at an address of non-zero size.
bool StoreKnows(U64 address, CORE_INST_INFO* info);
// The store's record, else the decoder's with the image mode of the address.
bool InfoAt(U64 address, CORE_INST_INFO* info);
bool IsNopEncoding(U64 address);
// The writer's instruction flags from a decoded record; the NOP flag only when asked for (it reads bytes).
U32 WriterFlags(const CORE_INST_INFO& info, U64 address, bool withNop = false);

}  // namespace DasmInternal
