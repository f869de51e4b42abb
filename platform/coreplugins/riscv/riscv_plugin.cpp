// The RISC-V core support plug-in: exports, function table and the entries that are not instruction
// decoding.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/core_plugin_api.h"
#include "platform/coreplugins/riscv/riscv_decode.h"
#include "platform/coreplugins/riscv/riscv_regs.h"
#include "platform/coreplugins/riscv/riscv_unwind.h"

#define RISCV_PLUGIN_EXPORT CORE_PLUGIN_EXTERN_C __attribute__((visibility("default")))

namespace RiscvPlugin {
namespace {

constexpr uint32_t kVersion = 10000;  // 1.0.0
constexpr uint32_t kMaxMnemonicLen = 16;
constexpr uint32_t kFamily = 19;
constexpr uint16_t kEmRiscv = 243;
constexpr uint32_t kEfRiscvRve = 0x8;

std::mutex g_stateLock;
CORE_CONFIG g_config = {};
int32_t g_disasmState = 0;
bool g_semihostingActive = false;

// Copies a text into a caller's buffer, cut to fit. 0, or -1 when there is no room at all.
int CopyText(const char* text, char* out, uint32_t size) {
  if (!out || size == 0) return -1;
  std::snprintf(out, size, "%s", text);
  return 0;
}

void ApplyConfig(const CORE_CONFIG* config) {
  std::lock_guard<std::mutex> lock(g_stateLock);
  const bool changed = g_config.DasmFlags != config->DasmFlags;
  g_config = *config;
  g_config.acPluginPath[sizeof(g_config.acPluginPath) - 1] = 0;
  TextOptions options;
  options.numericRegs = (config->DasmFlags & CORE_DASM_FLAG_STD_REG_NAMES) == 0;
  options.aliases = (config->DasmFlags & CORE_DASM_FLAG_PSEUDO_INSTS) != 0;
  SetTextOptions(options);
  if (changed) ++g_disasmState;
}

// ---- life cycle -------------------------------------------------------------------------------

int Init(const CORE_CONFIG* config) {
  if (!config) return 1;
  ApplyConfig(config);
  return 0;
}

int Reconfigure(const CORE_CONFIG* config) {
  if (!config) return 1;
  ApplyConfig(config);
  return 0;
}

// ---- static description and registers ---------------------------------------------------------

int GetStaticInfo(CORE_STATIC_INFO* info, uint32_t size) {
  if (!info || size < sizeof(CORE_STATIC_INFO)) return -1;
  const uint32_t bytes = Xlen() / 8;
  std::memset(info, 0, sizeof(*info));
  info->PointerSize = bytes;
  info->AddrSize = bytes;
  info->RegCount = REG_COUNT;
  info->RegSize = bytes;
  info->PCRegSize = bytes;
  info->SPRegSize = bytes;
  info->InstAlignment = 2;
  info->MinInstLen = 2;
  info->MaxInstLen = 4;
  info->MaxMnemonicLen = kMaxMnemonicLen;
  info->MaxProbeRegIndex = PROBE_REG_MAX;
  info->MaxUnwindRegIndex = REG_PC;
  info->RegBitmapLen = REG_BITMAP_LEN;
  info->SPRegIndex = REG_SP;
  info->LRRegIndex = REG_RA;
  info->PCRegIndex = REG_PC;
  return 0;
}

int32_t GetProbeRegIndex(uint32_t reg) { return ProbeRegIndex(reg); }

int GetActiveRegGroup(uint32_t* group) {
  if (!group) return -1;
  *group = 0;
  return 0;
}

int GetRegGroupName(uint32_t group, char* text, uint32_t size) {
  if (group != 0) return -1;
  return CopyText("RISC-V", text, size);
}

int GetDisasmState(int32_t* state) {
  if (!state) return -1;
  std::lock_guard<std::mutex> lock(g_stateLock);
  *state = g_disasmState;
  return 0;
}

int32_t GetBPTypeFlags(uint32_t, uint64_t) { return -1; }

// ---- core names and defaults ------------------------------------------------------------------

int GetCoreName(uint32_t coreId, char* text, uint32_t size) {
  if ((coreId >> 24) != kFamily) return -1;
  return CopyText(Xlen() == 64 ? "RV64" : "RV32", text, size);
}

int GetRegFileName(uint32_t, char*, uint32_t) { return -1; }  // no register description file

int GetCoreDefaults(uint32_t family, CORE_DEFAULTS* defaults) {
  if (!defaults || family != kFamily) return -1;
  std::memset(defaults, 0, sizeof(*defaults));
  // No vector table holds the reset values: start at the ELF entry, whose start-up code sets SP.
  defaults->PCChoice = 1;
  defaults->SPChoice = 0;
  return 0;
}

int GetEventHandlerBody(uint32_t, void*, char*, uint32_t) { return -1; }

// ---- script constants -------------------------------------------------------------------------

struct ScriptConst {
  uint32_t value;
  const char* ident;
  const char* text;
};
const ScriptConst kConsts[] = {
    {REG_X0, "RV_REG_ZERO", "zero (x0)"},
    {REG_RA, "RV_REG_RA", "ra (x1)"},
    {REG_SP, "RV_REG_SP", "sp (x2)"},
    {REG_GP, "RV_REG_GP", "gp (x3)"},
    {REG_TP, "RV_REG_TP", "tp (x4)"},
    {REG_T0, "RV_REG_T0", "t0 (x5)"},
    {REG_S0, "RV_REG_S0", "s0/fp (x8)"},
    {REG_A0, "RV_REG_A0", "a0 (x10)"},
    {REG_A1, "RV_REG_A1", "a1 (x11)"},
    {REG_PC, "RV_REG_PC", "pc"},
    {REG_MSTATUS, "RV_REG_MSTATUS", "mstatus"},
    {REG_MISA, "RV_REG_MISA", "misa"},
    {REG_MIE, "RV_REG_MIE", "mie"},
    {REG_MTVEC, "RV_REG_MTVEC", "mtvec"},
    {REG_MSCRATCH, "RV_REG_MSCRATCH", "mscratch"},
    {REG_MEPC, "RV_REG_MEPC", "mepc"},
    {REG_MCAUSE, "RV_REG_MCAUSE", "mcause"},
    {REG_MTVAL, "RV_REG_MTVAL", "mtval"},
    {REG_MIP, "RV_REG_MIP", "mip"},
};
constexpr int32_t kConstCount = static_cast<int32_t>(sizeof(kConsts) / sizeof(kConsts[0]));

int GetScriptConst(int32_t index, CORE_SCRIPT_CONST* out) {
  if (index == -1 && !out) return kConstCount;
  if (!out || index < 0 || index >= kConstCount) return -1;
  std::memset(out, 0, sizeof(*out));
  out->Value = kConsts[index].value;
  out->sText = kConsts[index].text;
  out->sIdent = kConsts[index].ident;
  return 0;
}

// ---- types and program files ------------------------------------------------------------------

int GetTypeInfo(uint32_t elfClass, uint32_t baseType, CORE_TYPE_INFO* info) {
  if (!info) return -1;
  // ILP32 and LP64 of the RISC-V calling convention: plain char unsigned, long double 128 bits.
  const bool lp64 = elfClass == 2 || (elfClass == 0 && Xlen() == 64);
  struct Type {
    uint8_t size32, size64, isSigned;
  };
  static const Type kTypes[] = {
      {0, 0, 0},    // void
      {1, 1, 0},    // char
      {1, 1, 0},    // unsigned char
      {2, 2, 1},    // short
      {2, 2, 0},    // unsigned short
      {4, 4, 1},    // int
      {4, 4, 0},    // unsigned int
      {4, 8, 1},    // long
      {4, 8, 0},    // unsigned long
      {8, 8, 1},    // long long
      {8, 8, 0},    // unsigned long long
      {4, 4, 1},    // float
      {8, 8, 1},    // double
      {16, 16, 1},  // long double
      {1, 1, 0},    // bool
      {4, 8, 0},    // pointer
      {4, 4, 1},    // enum
  };
  if (baseType >= sizeof(kTypes) / sizeof(kTypes[0])) return -1;
  info->ByteSize = lp64 ? kTypes[baseType].size64 : kTypes[baseType].size32;
  info->IsSigned = kTypes[baseType].isSigned;
  return 0;
}

// Machine, flags and class of a RISC-V ELF header (always little-endian); false for anything else.
bool ReadElfHeader(uint32_t size, const uint8_t* h, uint32_t* flags, unsigned* xlen) {
  if (!h || size < 52 ||
      std::memcmp(h,
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      (h[4] != 1 && h[4] != 2) || h[5] != 1)
    return false;
  const uint16_t machine = static_cast<uint16_t>(h[18] | (h[19] << 8));
  if (machine != kEmRiscv) return false;
  const unsigned flagsAt = h[4] == 1 ? 36 : 48;
  if (size < flagsAt + 4) return false;
  *flags = h[flagsAt] | (h[flagsAt + 1] << 8) | (h[flagsAt + 2] << 16) |
           (static_cast<uint32_t>(h[flagsAt + 3]) << 24);
  *xlen = h[4] == 1 ? 32 : 64;
  return true;
}

int GetProgramInfo(uint32_t size, const uint8_t* header, uint32_t* dataEndian, int32_t* codeEndian) {
  uint32_t flags;
  unsigned xlen;
  if (!ReadElfHeader(size, header, &flags, &xlen)) return -1;
  // The program tells the register width its code was built for.
  SetXlen(xlen);
  if (dataEndian) *dataEndian = 0;
  if (codeEndian) *codeEndian = 0;
  return 0;
}

int CheckProgramHeader(uint32_t size, const uint8_t* header) {
  uint32_t flags;
  unsigned xlen;
  if (!ReadElfHeader(size, header, &flags, &xlen)) return 0;
  if (flags & kEfRiscvRve) return 0;  // RV32E: 16 registers, another calling convention
  SetXlen(xlen);
  return 1;
}

// ---- mapping symbols --------------------------------------------------------------------------

int GetMappingSymbolPrefix(char* text, uint32_t size) {
  if (!text || size < 2) return 0;
  CopyText("$", text, size);
  return 1;
}

// "$x" (code, possibly followed by the ISA string of the region) and "$d" (data).
int TranslateMappingSymbol(const char* name, uint8_t* isData, char* text, uint32_t size) {
  if (!name || name[0] != '$' || name[1] == 0) return -1;
  const char* display = nullptr;
  uint8_t data = 0;
  if (name[1] == 'x') {
    display = "Code";
  } else if (name[1] == 'd' && (name[2] == 0 || name[2] == '.')) {
    display = "Data";
    data = 1;
  } else {
    return -1;
  }
  if (isData) *isData = data;
  if (text) CopyText(display, text, size);
  return 0;
}

// ---- instructions and data --------------------------------------------------------------------

int DecodeInst(uint32_t, uint64_t addr, CORE_INST_INFO* info) { return DecodeAt(addr, info, nullptr); }

int InstText(uint64_t addr, uint8_t size, char* text, uint32_t textSize) {
  if (!text || textSize == 0) return -1;
  text[0] = 0;
  CORE_INST_INFO info;
  std::string s;
  const int rc = DecodeAt(addr, &info, &s);
  if ((rc != CORE_DECODE_OK && rc != CORE_DECODE_NOT_DECODED) || info.Size == 0) return -1;
  if (size != 0 && size < info.Size) return -1;
  CopyText(s.c_str(), text, textSize);
  return static_cast<int>(info.Size);
}

int GetInstText(uint32_t, uint64_t addr, uint8_t size, char* text, uint32_t textSize) {
  return InstText(addr, size, text, textSize);
}
int GetInstAsmText(uint32_t, uint64_t addr, uint8_t size, char* text, uint32_t textSize) {
  return InstText(addr, size, text, textSize);
}

int DataTextEntry(uint64_t addr, uint32_t size, char* text, uint32_t textSize) {
  if (!text || textSize == 0) return -1;
  text[0] = 0;
  if (size == 0 || size > 4) size = 4 - (addr & 3);
  if (size == 3) size = 2;
  if (size == 2 && (addr & 1)) size = 1;
  std::string s;
  if (!DataText(addr, size, &s)) return -1;
  CopyText(s.c_str(), text, textSize);
  return static_cast<int>(size);
}

// ---- target events ----------------------------------------------------------------------------

int OnTargetEvent(uint8_t) { return 0; }
int OnTimelineHalt(void*) { return 0; }

// ---- semihosting ------------------------------------------------------------------------------

int InitSemihosting(const char*) {
  std::lock_guard<std::mutex> lock(g_stateLock);
  g_semihostingActive = true;
  return 0;
}
int DeinitSemihosting() {
  std::lock_guard<std::mutex> lock(g_stateLock);
  g_semihostingActive = false;
  return 0;
}
// Completing an operation means writing a0 and stepping over the ebreak; the host table offers no
// register write, so the host does both (the ebreak carries the skip-on-resume flag).
int CompleteSemihostingOp(uint64_t) { return -1; }
const char* DescribeSemihostingTrap() { return nullptr; }

void FillTable(CORE_PLUGIN_API* api) {
  api->pfInit = Init;
  api->pfReconfigure = Reconfigure;
  // Register access goes through the probe library, which the host drives itself; the core has no
  // vector catch of its own.
  api->pfGetStaticInfo = GetStaticInfo;
  api->pfGetActiveRegGroup = GetActiveRegGroup;
  api->pfGetDisasmState = GetDisasmState;
  api->pfGetBPTypeFlags = GetBPTypeFlags;
  api->pfUnwindFrame = UnwindFrame;
  api->pfDecodeInst = DecodeInst;
  api->pfGetExceptionText = GetExceptionText;
  api->pfGetScriptConst = GetScriptConst;
  api->pfGetProbeRegIndex = GetProbeRegIndex;
  api->pfGetRegGroupName = GetRegGroupName;
  api->pfGetCoreName = GetCoreName;
  api->pfGetRegFileName = GetRegFileName;
  api->pfGetFrameFunctionText = GetFrameFunctionText;
  api->pfGetInstText = GetInstText;
  api->pfGetInstAsmText = GetInstAsmText;
  api->pfGetDataText = DataTextEntry;
  api->pfGetDataAsmText = DataTextEntry;
  api->pfGetEventHandlerBody = GetEventHandlerBody;
  api->pfGetMappingSymbolPrefix = GetMappingSymbolPrefix;
  api->pfTranslateMappingSymbol = TranslateMappingSymbol;
  api->pfClassifyCodeAddr = ClassifyCodeAddr;
  api->pfGetProgramInfo = GetProgramInfo;
  api->pfCheckProgramHeader = CheckProgramHeader;
  api->pfGetTypeInfo = GetTypeInfo;
  api->pfOnAfterTargetConnect = OnTargetEvent;
  api->pfOnBeforeTargetDisconnect = OnTargetEvent;
  api->pfOnAfterTargetResetOrDownload = OnTargetEvent;
  api->pfOnAfterTargetHalt = OnTargetEvent;
  api->pfOnBeforeTargetResume = OnTargetEvent;
  api->pfInitSemihosting = InitSemihosting;
  api->pfDeinitSemihosting = DeinitSemihosting;
  api->pfCheckSemihostingHalt = CheckSemihostingHalt;
  api->pfCompleteSemihostingOp = CompleteSemihostingOp;
  api->pfDescribeSemihostingTrap = DescribeSemihostingTrap;
  api->pfOnTimelineHalt = OnTimelineHalt;
  api->pfGetCoreDefaults = GetCoreDefaults;
}

}  // namespace
}  // namespace RiscvPlugin

RISCV_PLUGIN_EXPORT int CORE_PLUGIN_GetAPI(CORE_PLUGIN_API* api, uint32_t size, uint32_t coreId) {
  if (!api || size != CORE_PLUGIN_API_SIZE) return -1;
  std::memset(api, 0, sizeof(*api));
  RiscvPlugin::FillTable(api);
  return 0;
}

RISCV_PLUGIN_EXPORT int CORE_PLUGIN_SetAPI(const CORE_PLUGIN_HOST_API* host, uint32_t size) {
  if (!host || size != CORE_PLUGIN_HOST_API_SIZE) return -1;
  RiscvPlugin::SetHost(host);
  return 0;
}

RISCV_PLUGIN_EXPORT uint32_t CORE_PLUGIN_GetVersion(void) { return RiscvPlugin::kVersion; }

RISCV_PLUGIN_EXPORT const char* CORE_PLUGIN_GetName(void) { return "CorePluginRISCV"; }
