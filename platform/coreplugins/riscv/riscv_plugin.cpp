// The RISC-V core support plug-in: exports and the entries of its function table that are its family's own.
#include <cstring>
#include <string>

#include "core/core_plugin_api.h"
#include "platform/coreplugins/common/plugin_base.h"
#include "platform/coreplugins/riscv/riscv_decode.h"
#include "platform/coreplugins/riscv/riscv_regs.h"
#include "platform/coreplugins/riscv/riscv_unwind.h"

#define RISCV_PLUGIN_EXPORT CORE_PLUGIN_EXTERN_C __attribute__((visibility("default")))

namespace RiscvPlugin {
namespace {

using namespace CorePluginBase;

constexpr uint32_t kVersion = 10000;  // 1.0.0
constexpr uint32_t kFamily = 19;
constexpr uint16_t kEmRiscv = 243;
constexpr uint32_t kEfRiscvRve = 0x8;

void ApplyDasmFlags(uint32_t dasmFlags) {
  TextOptions options;
  options.numericRegs = (dasmFlags & CORE_DASM_FLAG_STD_REG_NAMES) == 0;
  options.aliases = (dasmFlags & CORE_DASM_FLAG_PSEUDO_INSTS) != 0;
  SetTextOptions(options);
}

uint32_t RegBytes() { return Xlen() / 8; }

int32_t GetBPTypeFlags(uint32_t, uint64_t) { return -1; }

// ---- core names and defaults ------------------------------------------------------------------

int GetCoreName(uint32_t coreId, char* text, uint32_t size) {
  if ((coreId >> 24) != kFamily) return -1;
  return CopyText(Xlen() == 64 ? "RV64" : "RV32", text, size);
}

const char* RegFileName(uint32_t coreId) {
  return ((coreId >> 24) == kFamily && Xlen() == 32) ? "cpu_rv32.xml" : nullptr;
}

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

const SCRIPT_CONST kConsts[] = {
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

// The core has no vector catch of its own.
const FAMILY_ENTRIES kRiscvEntries = {
    nullptr,           nullptr,         &GetBPTypeFlags,       &UnwindFrame,         &GetExceptionText,
    &ProbeRegIndex,    &GetCoreName,    &GetFrameFunctionText, &GetEventHandlerBody, &TranslateMappingSymbol,
    &ClassifyCodeAddr, &GetProgramInfo, &CheckProgramHeader,   &GetTypeInfo,         &CheckSemihostingHalt,
    &GetCoreDefaults,  &RegFileName};

// Instruction text also for encodings the decoder only sized: yes.
const FAMILY kRiscv = {"RISC-V", &RegBytes, REG_COUNT,   REG_BITMAP_LEN,  PROBE_REG_MAX,
                       REG_SP,   REG_RA,    REG_PC,      &ApplyDasmFlags, &DecodeAt,
                       true,     kConsts,   kConstCount, &kRiscvEntries};

}  // namespace
}  // namespace RiscvPlugin

RISCV_PLUGIN_EXPORT int CORE_PLUGIN_GetAPI(CORE_PLUGIN_API* api, uint32_t size, uint32_t) {
  return CorePluginBase::GetAPI(api, size, &RiscvPlugin::kRiscv);
}

RISCV_PLUGIN_EXPORT int CORE_PLUGIN_SetAPI(const CORE_PLUGIN_HOST_API* host, uint32_t size) {
  return CorePluginBase::SetAPI(host, size);
}

RISCV_PLUGIN_EXPORT int CORE_PLUGIN_DecodeInstText(uint32_t mode, uint64_t addr, uint8_t size, char* text,
                                                   uint32_t textSize, CORE_INST_INFO* info,
                                                   int32_t* decodeResult) {
  return CorePluginBase::DecodeInstText(mode, addr, size, text, textSize, info, decodeResult);
}

RISCV_PLUGIN_EXPORT uint32_t CORE_PLUGIN_GetVersion(void) { return RiscvPlugin::kVersion; }

// The decoder keeps no state between calls; its options are atomic.
RISCV_PLUGIN_EXPORT int CORE_PLUGIN_DecodesConcurrently(void) { return 1; }

RISCV_PLUGIN_EXPORT const char* CORE_PLUGIN_GetName(void) { return "CorePluginRISCV"; }
