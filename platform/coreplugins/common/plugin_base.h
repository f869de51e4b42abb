// What the core support plug-ins share: the host table and the reads through it, the entries of the
// function table that every core family answers alike, and the helpers of their unwinders. A plug-in
// links its own copy, so the state kept here is that plug-in's alone; like the rest of a plug-in it uses
// nothing of the program but the boundary header.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "core/core_plugin_api.h"

namespace CorePluginBase {

// ---- the host -------------------------------------------------------------------------------------

// The host table handed to CORE_PLUGIN_SetAPI; all entries null until then. The host replaces it only
// while no query runs (it loads and configures the plug-in under its device lock).
const CORE_PLUGIN_HOST_API& Host();
void SetHost(const CORE_PLUGIN_HOST_API* host);

// Reads code or data bytes through the host (program file first, then target). True when all came.
bool ReadBytes(uint64_t addr, uint32_t count, void* out);
// The little-endian word at b.
uint32_t Le32(const uint8_t* b);
// "<name>" or "<name+0x1c>" for an address, empty when the host knows no symbol there.
std::string SymbolSuffix(uint64_t addr);
// "$d" or "$d.<anything>": a data region begins.
bool IsDataMappingSymbol(const char* name);
// Text of a data item of 1, 2 or 4 bytes (".word\t0x...."); false when unreadable.
bool DataText(uint64_t addr, uint32_t size, std::string* text);
// Copies a text into a caller's buffer, cut to fit. 0, or -1 when there is no room at all.
int CopyText(const char* text, char* out, uint32_t size);

// ---- unwinding --------------------------------------------------------------------------------------

// A register of the frame the host hands over, as stored (valid status, width 1 to 8); false otherwise.
bool FrameReg(const CORE_FRAME_REGS* frame, uint32_t reg, uint64_t* value);
// A register of the innermost frame, width bytes, read through the host.
bool LiveReg(uint32_t reg, uint32_t width, uint64_t* value);
// One piece of one kind: the register's value in the caller is found there.
void SetRule(CORE_UNWIND_RULE* rule, uint32_t kind, uint32_t reg, int64_t offset);
// The request of a semihosting halt: the operation from one register (4 when it cannot be read, or when it
// is above kMaxSemihostingOp: then DescribeSemihostingTrap tells about it), its parameter from the other (0
// when unreadable). 1 for a request.
constexpr uint64_t kMaxSemihostingOp = 0x1FF;
int SemihostingRequest(uint32_t operationReg, uint32_t parameterReg, uint32_t width, uint64_t* operation,
                       uint64_t* parameter);

// ---- the function table ---------------------------------------------------------------------------

struct SCRIPT_CONST {
  uint32_t Value;
  const char* Ident;
  const char* Text;
};

// The entries a family answers its own way, in the table's order; a family without a vector catch leaves
// its two entries null.
struct FAMILY_ENTRIES {
  int (*GetVectorCatchInfo)(uint32_t index, CORE_VECTOR_CATCH_INFO* info);
  int (*SetVectorCatch)(uint32_t mask);
  int32_t (*GetBPTypeFlags)(uint32_t mode, uint64_t addr);
  int (*UnwindFrame)(CORE_FRAME_REGS* frame, CORE_UNWIND_RESULT* result);
  int (*GetExceptionText)(char* text, uint32_t size);
  int32_t (*GetProbeRegIndex)(uint32_t reg);
  int (*GetCoreName)(uint32_t coreId, char* text, uint32_t size);
  int (*GetFrameFunctionText)(const CORE_FRAME_REGS* frame, char* text, uint32_t size);
  int (*GetEventHandlerBody)(uint32_t eventId, void* context, char* text, uint32_t size);
  int (*TranslateMappingSymbol)(const char* name, uint8_t* isData, char* text, uint32_t size);
  int (*ClassifyCodeAddr)(uint64_t addr, uint64_t vectorTable, int32_t* kind);
  int (*GetProgramInfo)(uint32_t size, const uint8_t* header, uint32_t* dataEndian, int32_t* codeEndian);
  int (*CheckProgramHeader)(uint32_t size, const uint8_t* header);
  int (*GetTypeInfo)(uint32_t elfClass, uint32_t baseType, CORE_TYPE_INFO* info);
  int (*CheckSemihostingHalt)(uint64_t pc, uint64_t* operation, uint64_t* parameter);
  int (*GetCoreDefaults)(uint32_t family, CORE_DEFAULTS* defaults);
  // The file name of the core's CPU register description file, which lies beside the plug-in; null for a
  // core that has none.
  const char* (*GetRegFileName)(uint32_t coreId);
};

// What sets a core family apart: the values and helpers of the shared entries, and its own entries.
struct FAMILY {
  const char* RegGroupName;
  // Register width in bytes (it may follow the program).
  uint32_t (*RegBytes)();
  uint32_t RegCount;
  uint32_t RegBitmapLen;
  uint32_t MaxProbeRegIndex;
  uint32_t SPRegIndex;
  uint32_t LRRegIndex;
  uint32_t PCRegIndex;  // the highest unwound register too
  // Takes the disassembly flags of a new configuration (register names, pseudo instructions).
  void (*ApplyDasmFlags)(uint32_t dasmFlags);
  // The instruction at an address: a CORE_DECODE_ code, the record, and the text when asked for.
  int (*DecodeAt)(uint64_t addr, CORE_INST_INFO* info, std::string* text);
  // An encoding the decoder only sized still shows its text (the encoding as data).
  bool TextOfUndecoded;
  const SCRIPT_CONST* ScriptConsts;
  int32_t ScriptConstCount;
  const FAMILY_ENTRIES* Entries;
};

// The lock of the state the entries keep; a plug-in guards its own state entries with it as well.
std::mutex& StateLock();

// Fills the table: the entries every family answers alike, and the family's own. Register access is left
// to the host, which drives the probe library itself. -1 for a null table or a size the boundary does not
// know.
int GetAPI(CORE_PLUGIN_API* api, uint32_t size, const FAMILY* family);
// Keeps the host's table; -1 for a null table or a size the boundary does not know.
int SetAPI(const CORE_PLUGIN_HOST_API* host, uint32_t size);
// The optional export CORE_PLUGIN_DecodeInstText: GetInstAsmText's answer and DecodeInst's record and
// result from one decode.
int DecodeInstText(uint32_t mode, uint64_t addr, uint8_t size, char* text, uint32_t textSize,
                   CORE_INST_INFO* info, int32_t* decodeResult);

}  // namespace CorePluginBase
