// The Arm Cortex-M core support plug-in: exports and the entries of its function table that are its
// family's own.
#include <cstring>
#include <mutex>
#include <string>

#include "core/core_plugin_api.h"
#include "platform/coreplugins/arm/arm_decode.h"
#include "platform/coreplugins/arm/arm_regs.h"
#include "platform/coreplugins/arm/arm_unwind.h"
#include "platform/coreplugins/common/plugin_base.h"

// C linkage keeps the exported names unmangled so that they can be looked up by plain name, and
// default visibility exports them even when the library is built with hidden symbols.
#define ARM_PLUGIN_EXPORT CORE_PLUGIN_EXTERN_C __attribute__((visibility("default")))

namespace ArmPlugin {
namespace {

using namespace CorePluginBase;

constexpr uint32_t kVersion = 10000;  // 1.0.0

// One bit per index into kCatches, not per DEMCR bit. Both functions that touch it hold StateLock
// while they do.
uint32_t g_vectorCatchMask = 0;

// The two flags act in opposite directions: a set CORE_DASM_FLAG_STD_REG_NAMES turns numeric names
// off, while a set CORE_DASM_FLAG_PSEUDO_INSTS turns the "=value" form on. With flags 0 the text
// uses numeric names and PC-relative loads.
void ApplyDasmFlags(uint32_t dasmFlags) {
  SetNumericRegNames((dasmFlags & CORE_DASM_FLAG_STD_REG_NAMES) == 0);
  SetPseudoInsts((dasmFlags & CORE_DASM_FLAG_PSEUDO_INSTS) != 0);
}

uint32_t RegBytes() { return 4; }

// M-profile cores execute Thumb code only, wherever it lies; the execute-never regions of the
// architecture's memory map (peripherals, devices, the system region) hold no code to break on.
int32_t GetBPTypeFlags(uint32_t, uint64_t addr) {
  // Leaves 0 to 0x3FFFFFFF and 0x60000000 to 0x9FFFFFFF usable: 0x20000000 gets the Thumb flag,
  // 0x40000000 gets -1. Addresses beyond 32 bits are refused first, since the core cannot reach
  // them.
  const bool executeNever =
      addr > 0xFFFFFFFFull || (addr >= 0x40000000u && addr < 0x60000000u) || addr >= 0xA0000000u;
  return executeNever ? -1 : static_cast<int32_t>(CORE_BP_FLAG_THUMB);
}

// ---- core names and defaults ------------------------------------------------------------------

const char* CoreName(uint32_t coreId) {
  // The top byte selects the family. Family 14 covers two cores, told apart by the next byte:
  // 0x0E020000 gives Cortex-M33, and any other value there, such as 0x0E010000, gives Cortex-M4.
  // Unknown families give null, which GetCoreName and GetCoreDefaults turn into -1.
  switch (coreId >> 24) {
    case 3:
      return "Cortex-M3";
    case 6:
      return "Cortex-M0";
    case 7:
      return "Cortex-M1";
    case 8:
      return "Cortex-M0+";
    case 9:
      return "Cortex-M7";
    case 10:
      return "Cortex-M23";
    case 11:
      return "Cortex-M55";
    case 12:
      return "Cortex-M85";
    case 14:
      return ((coreId >> 16) & 0xFF) == 2 ? "Cortex-M33" : "Cortex-M4";
    case 15:
      return "Cortex-M35P";
    case 20:
      return "Cortex-M52";
    default:
      return nullptr;
  }
}

int GetCoreName(uint32_t coreId, char* text, uint32_t size) {
  const char* name = CoreName(coreId);
  return name ? CopyText(name, text, size) : -1;
}

// Uses the same family byte and the same split of family 14 as CoreName, but covers fewer cores. A
// core known by name may therefore still get null here.
const char* RegFileName(uint32_t coreId) {
  switch (coreId >> 24) {
    case 6:
    case 7:
    case 8:
      return "cpu_cortex_m0plus.xml";
    case 14:
      return ((coreId >> 16) & 0xFF) == 2 ? "cpu_cortex_m33.xml" : "cpu_cortex_m4f.xml";
    default:
      return nullptr;
  }
}

int GetCoreDefaults(uint32_t family, CORE_DEFAULTS* defaults) {
  // The shift moves the family number to the byte CoreName switches on. The byte below it is 0, so
  // 14 resolves to Cortex-M4; that does not matter here, because the name just proves that the
  // family is known.
  if (!defaults || !CoreName(family << 24)) return -1;
  // Clearing the whole record leaves both location texts empty, which suits choice 2: StartupBody
  // uses no location text for it.
  std::memset(defaults, 0, sizeof(*defaults));
  defaults->PCChoice = 2;  // read from the vector table at the base address
  defaults->SPChoice = 2;
  return 0;
}

// ---- project event handlers -------------------------------------------------------------------

constexpr uint32_t kEventAfterTargetReset = 4;
constexpr uint32_t kEventAfterTargetDownload = 11;

// A location text of the wizard as it goes into the script: one line, no characters that could end the
// expression or the statement it stands in. Empty when it cannot be used.
std::string ScriptExpression(const char* text, size_t size) {
  // strnlen stops at the end of the field, so a text that fills it without a terminator is still
  // read within bounds.
  std::string s(text, strnlen(text, size));
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  // Trims blanks at both ends, so "  __stack " becomes "__stack". The last search always finds
  // something, because the check above proved that a non-blank character exists.
  s = s.substr(first, s.find_last_not_of(" \t") - first + 1);
  // One forbidden character discards the whole text instead of being cut out, since a shortened
  // expression could mean something else. Refusing '/' keeps out comments and also division, so
  // "a/2" gives an empty result. A tab inside the text is refused as well.
  for (const char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == ';' || c == '{' || c == '}' || c == '"' || c == '/')
      return std::string();
  return s;
}

// The body that sets the stack pointer and the program counter after a reset and after a download, as
// the new project's choices ask (the initial-register record's modes 1 to 4).
std::string StartupBody(const CORE_DEFAULTS& d) {
  const std::string pcLoc = ScriptExpression(d.acPCLocation, sizeof d.acPCLocation);
  const std::string spLoc = ScriptExpression(d.acSPLocation, sizeof d.acSPLocation);
  // Choices 3 and 4 count only with a usable location, so a rejected text drops the stack pointer
  // part and never yields a half-written statement. Other values, including 0 and 1, set no stack
  // pointer.
  const bool sp = d.SPChoice == 2 || ((d.SPChoice == 3 || d.SPChoice == 4) && !spLoc.empty());
  const bool pc =
      (d.PCChoice >= 1 && d.PCChoice <= 2) || ((d.PCChoice == 3 || d.PCChoice == 4) && !pcLoc.empty());
  if (!sp && !pc) return std::string();
  // One table address serves both registers: the first word holds the initial SP and the word at
  // offset 4 the reset PC. It is declared and fetched once, ahead of both blocks that may use it.
  const bool table = d.SPChoice == 2 || d.PCChoice == 2;
  std::string b;
  if (sp) b += "  unsigned int SP;\n";
  if (pc) b += "  unsigned int PC;\n";
  if (table) b += "  unsigned int VectorTableAddr;\n";
  b += "\n";
  if (table) b += "  VectorTableAddr = Elf.GetBaseAddr();\n";
  // Choice 3 treats the location as an address and reads the value from target memory; choice 4
  // uses the expression itself as the value. With "0x20001000", 3 emits SP =
  // Target.ReadU32(0x20001000) and 4 emits SP = 0x20001000. The last branch can assume choice 4
  // because sp is true for no others.
  if (sp) {
    b += "  //\n  // Set up initial stack pointer\n  //\n";
    if (d.SPChoice == 2)
      b += "  if (VectorTableAddr != 0xFFFFFFFF) {\n    SP = Target.ReadU32(VectorTableAddr);\n"
           "    Target.SetReg(\"SP\", SP);\n  }\n";
    else if (d.SPChoice == 3)
      b += "  SP = Target.ReadU32(" + spLoc + ");\n  Target.SetReg(\"SP\", SP);\n";
    else
      b += "  SP = " + spLoc + ";\n  Target.SetReg(\"SP\", SP);\n";
  }
  // Follows the same scheme as the stack pointer, plus choice 1, which takes the entry point from
  // the program file. Results from Elf are compared with 0xFFFFFFFF in the script, so the register
  // is left alone when no address is available.
  if (pc) {
    b += "  //\n  // Set up initial PC\n  //\n";
    if (d.PCChoice == 1)
      b += "  PC = Elf.GetEntryPointPC();\n  if (PC != 0xFFFFFFFF) {\n    Target.SetReg(\"PC\", PC);\n  }\n";
    else if (d.PCChoice == 2)
      b += "  if (VectorTableAddr != 0xFFFFFFFF) {\n    PC = Target.ReadU32(VectorTableAddr + 4);\n"
           "    Target.SetReg(\"PC\", PC);\n  }\n";
    else if (d.PCChoice == 3)
      b += "  PC = Target.ReadU32(" + pcLoc + ");\n  Target.SetReg(\"PC\", PC);\n";
    else
      b += "  PC = " + pcLoc + ";\n  Target.SetReg(\"PC\", PC);\n";
  }
  // The project writer adds the line break before the closing brace.
  b.pop_back();
  return b;
}

// Returns 0 with the complete body, or -1 with an empty string once the buffer is known to be
// usable. A null context leaves all choices at 0, for which StartupBody produces nothing, so that
// case ends in -1 too. A non-null context must point to a full CORE_DEFAULTS record.
int GetEventHandlerBody(uint32_t eventId, void* context, char* text, uint32_t size) {
  if (!text || size == 0) return -1;
  text[0] = 0;
  if (eventId != kEventAfterTargetReset && eventId != kEventAfterTargetDownload) return -1;
  CORE_DEFAULTS choices = {};
  if (context) std::memcpy(&choices, context, sizeof choices);
  const std::string body = StartupBody(choices);
  // Nothing to set: the host keeps its own example text.
  if (body.empty() || body.size() >= size) return -1;
  // The extra byte is the terminator. The size check above leaves room for it: a body of 100
  // characters needs a buffer of at least 101 bytes. A text that does not fit is refused, not
  // truncated, as a cut script would not parse.
  std::memcpy(text, body.c_str(), body.size() + 1);
  return 0;
}

// ---- vector catch -----------------------------------------------------------------------------

struct VectorCatch {
  // Differs from the entry's index in kCatches: HardFault is entry 7 but bit 10. Masks exchanged
  // through SetVectorCatch and CatchMask use the index.
  uint32_t bit;  // bit in DEMCR
  const char* name;
  const char* description;
};
const VectorCatch kCatches[] = {
    {0, "Reset", "Halt on core reset"},
    {4, "MemManage", "Halt on memory management fault"},
    {5, "NoCoprocessor", "Halt on usage fault: coprocessor access"},
    {6, "CheckError", "Halt on usage fault: checking error (alignment, division by zero)"},
    {7, "StateError", "Halt on usage fault: invalid state"},
    {8, "BusError", "Halt on bus fault"},
    {9, "InterruptError", "Halt on fault during exception entry or return"},
    {10, "HardFault", "Halt on hard fault"},
};
constexpr uint32_t kCatchCount = sizeof(kCatches) / sizeof(kCatches[0]);
// A hard fault is armed from the start: it is where a broken program ends up.
constexpr uint32_t kHardFaultEntry = 7;
// Checks the range only. If kCatches is reordered, kHardFaultEntry has to be moved along with the
// HardFault row by hand.
static_assert(kHardFaultEntry < kCatchCount, "HardFault entry");

// A null record asks for the number of entries, so a caller can get the count first and then query
// each index from 0 up. CatchMask and InitialMask describe all entries and are the same for every
// index; the other fields belong to the one asked for.
int GetVectorCatchInfo(uint32_t index, CORE_VECTOR_CATCH_INFO* info) {
  if (!info) return static_cast<int>(kCatchCount);
  if (index >= kCatchCount) return -1;
  std::memset(info, 0, sizeof(*info));
  info->Index = index;
  {
    // The inner block limits the lock to the read of the shared mask; the table itself is constant
    // and needs none.
    std::lock_guard<std::mutex> lock(StateLock());
    info->CatchMask = g_vectorCatchMask;
  }
  // Bit 7, or 0x80, in the index-based form that SetVectorCatch accepts.
  info->InitialMask = 1u << kHardFaultEntry;
  info->Bit = kCatches[index].bit;
  info->sName = kCatches[index].name;
  info->sDescription = kCatches[index].description;
  return 0;
}

int SetVectorCatch(uint32_t mask) {
  // Refuses bits beyond the table and keeps the previous mask: with 8 entries 0xFF passes and
  // 0x100 gives -1. A zero mask is valid and disables every catch.
  if (mask >> kCatchCount) return -1;
  std::lock_guard<std::mutex> lock(StateLock());
  g_vectorCatchMask = mask;
  return 0;
}

// ---- script constants -------------------------------------------------------------------------

const SCRIPT_CONST kConsts[] = {
    {REG_R0, "ARM_REG_R0", "R0"},
    {1, "ARM_REG_R1", "R1"},
    {2, "ARM_REG_R2", "R2"},
    {3, "ARM_REG_R3", "R3"},
    {4, "ARM_REG_R4", "R4"},
    {5, "ARM_REG_R5", "R5"},
    {6, "ARM_REG_R6", "R6"},
    {7, "ARM_REG_R7", "R7"},
    {8, "ARM_REG_R8", "R8"},
    {9, "ARM_REG_R9", "R9"},
    {10, "ARM_REG_R10", "R10"},
    {11, "ARM_REG_R11", "R11"},
    {REG_R12, "ARM_REG_R12", "R12"},
    {REG_SP, "ARM_REG_SP", "SP"},
    {REG_LR, "ARM_REG_LR", "LR"},
    {REG_PC, "ARM_REG_PC", "PC"},
    {REG_XPSR, "ARM_REG_XPSR", "xPSR"},
    {REG_MSP, "ARM_REG_MSP", "MSP"},
    {REG_PSP, "ARM_REG_PSP", "PSP"},
    {REG_PRIMASK, "ARM_REG_PRIMASK", "PRIMASK"},
    {REG_BASEPRI, "ARM_REG_BASEPRI", "BASEPRI"},
    {REG_FAULTMASK, "ARM_REG_FAULTMASK", "FAULTMASK"},
    {REG_CONTROL, "ARM_REG_CONTROL", "CONTROL"},
    {REG_FPSCR, "ARM_REG_FPSCR", "FPSCR"},
    {1u << 0, "ARM_VC_CORERESET", "Vector catch: reset"},
    {1u << 4, "ARM_VC_MMERR", "Vector catch: MemManage"},
    {1u << 5, "ARM_VC_NOCPERR", "Vector catch: NoCoprocessor"},
    {1u << 6, "ARM_VC_CHKERR", "Vector catch: CheckError"},
    {1u << 7, "ARM_VC_STATERR", "Vector catch: StateError"},
    {1u << 8, "ARM_VC_BUSERR", "Vector catch: BusError"},
    {1u << 9, "ARM_VC_INTERR", "Vector catch: InterruptError"},
    {1u << 10, "ARM_VC_HARDERR", "Vector catch: HardFault"},
};
// Derived from the table, so a new row needs no other change. The ARM_VC rows hold DEMCR bit
// values, such as 0x400 for HardFault, unlike the index-based mask of SetVectorCatch, where
// HardFault is 0x80.
constexpr int32_t kConstCount = static_cast<int32_t>(sizeof(kConsts) / sizeof(kConsts[0]));

// ---- types and program files ------------------------------------------------------------------

int GetTypeInfo(uint32_t elfClass, uint32_t baseType, CORE_TYPE_INFO* info) {
  if (!info) return -1;
  // ILP32 with the Arm procedure call standard: plain char is unsigned, long double is double.
  const bool lp64 = elfClass == 2;
  uint32_t size = 0;
  uint8_t isSigned = 0;
  switch (baseType) {
    case 0:
      size = 0;
      break;  // void
    case 1:
      size = 1;
      isSigned = 0;
      break;  // char
    case 2:
      size = 1;
      break;  // unsigned char
    case 3:
      size = 2;
      isSigned = 1;
      break;  // short
    case 4:
      size = 2;
      break;
    case 5:
      size = 4;
      isSigned = 1;
      break;  // int
    case 6:
      size = 4;
      break;
    case 7:
      size = lp64 ? 8 : 4;
      isSigned = 1;
      break;  // long
    case 8:
      size = lp64 ? 8 : 4;
      break;
    case 9:
      size = 8;
      isSigned = 1;
      break;  // long long
    case 10:
      size = 8;
      break;
    case 11:
      size = 4;
      isSigned = 1;
      break;  // float
    case 12:
      size = 8;
      isSigned = 1;
      break;  // double
    case 13:
      size = 8;
      isSigned = 1;
      break;  // long double
    case 14:
      size = 1;
      break;  // bool
    case 15:
      size = lp64 ? 8 : 4;
      break;  // pointer
    case 16:
      size = 4;
      isSigned = 1;
      break;  // enum
    default:
      return -1;
  }
  info->ByteSize = size;
  info->IsSigned = isSigned;
  return 0;
}

constexpr uint16_t kEmArm = 40;
constexpr uint32_t kEfArmBe8 = 0x00800000;

// Accepts 32-bit ELF headers only: 52 bytes is the full size of that header, and byte 4 must be 1
// for the 32-bit class. The outputs are written only on success, so callers must test the result
// before using them. The magic is split into two literals because the E of "ELF" would otherwise
// be read as a further hex digit of the escape.
bool ReadElfHeader(uint32_t size, const uint8_t* h, uint16_t* machine, uint32_t* flags, bool* big) {
  if (!h || size < 52 ||
      std::memcmp(h,
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      h[4] != 1)
    return false;
  *big = h[5] == 2;
  // The machine bytes 28 00 in a little-endian file and 00 28 in a big-endian one both give 40,
  // the value of kEmArm.
  auto u16 = [&](int o) {
    return static_cast<uint16_t>(*big ? (h[o] << 8) | h[o + 1] : h[o] | (h[o + 1] << 8));
  };
  // The top byte is cast to unsigned before the shift by 24, because a value of 0x80 or more would
  // otherwise move into the sign bit of an int.
  auto u32 = [&](int o) {
    return *big ? (static_cast<uint32_t>(h[o]) << 24) | (h[o + 1] << 16) | (h[o + 2] << 8) | h[o + 3]
                : h[o] | (h[o + 1] << 8) | (h[o + 2] << 16) | (static_cast<uint32_t>(h[o + 3]) << 24);
  };
  *machine = u16(18);
  *flags = u32(36);
  return true;
}

int GetProgramInfo(uint32_t size, const uint8_t* header, uint32_t* dataEndian, int32_t* codeEndian) {
  uint16_t machine;
  uint32_t flags;
  bool big;
  // The header is parsed first, so machine is compared only after it has been filled in. Either
  // output pointer may be null.
  if (!ReadElfHeader(size, header, &machine, &flags, &big) || machine != kEmArm) return -1;
  if (dataEndian) *dataEndian = big ? 1 : 0;
  // BE8 images keep their code little-endian.
  if (codeEndian) *codeEndian = (big && !(flags & kEfArmBe8)) ? 1 : 0;
  return 0;
}

// Answers yes or no as 1 or 0, so an unsuitable header gives 0 here where GetProgramInfo gives -1.
int CheckProgramHeader(uint32_t size, const uint8_t* header) {
  uint16_t machine;
  uint32_t flags;
  bool big;
  return ReadElfHeader(size, header, &machine, &flags, &big) && machine == kEmArm ? 1 : 0;
}

// ---- mapping symbols --------------------------------------------------------------------------

int TranslateMappingSymbol(const char* name, uint8_t* isData, char* text, uint32_t size) {
  // Accepts the bare form and the one with a dotted suffix: "$t" and "$t.12" pass, "$tx" does not.
  // The order of the tests matters, as each character is read only once the one before it is known
  // not to end the string.
  if (!name || name[0] != '$' || name[1] == 0 || (name[2] != 0 && name[2] != '.')) return -1;
  const char* display = nullptr;
  uint8_t data = 0;
  switch (name[1]) {
    case 't':
      display = "Thumb code";
      break;
    case 'a':
      display = "Arm code";
      break;
    case 'd':
      display = "Data";
      data = 1;
      break;
    default:
      return -1;
  }
  // Reached for known symbols only, so a refused name leaves both outputs untouched. Either may be
  // null when the caller does not need it.
  if (isData) *isData = data;
  if (text) CopyText(display, text, size);
  return 0;
}

// ---- code addresses ------------------------------------------------------------------------

int ClassifyCodeAddr(uint64_t addr, uint64_t vectorTable, int32_t* kind) {
  if (!kind) return -1;
  *kind = 0;
  // 0 (unknown) means the reset value of VTOR, which is 0 on every Cortex-M. Handlers are the
  // vector entries from NMI on; entries hold the Thumb bit.
  uint8_t table[256 * 4];
  uint32_t entries = 256;
  // Tries the largest table first, 256 entries or 1024 bytes. If that read fails, for instance
  // because the table lies near the end of readable memory, the 16 system entries, 64 bytes, are
  // tried alone.
  if (!ReadBytes(vectorTable, sizeof(table), table)) {
    entries = 16;
    if (!ReadBytes(vectorTable, entries * 4, table)) return -1;
  }
  // Starts at 2 because entry 0 is the initial stack pointer and entry 1 the reset vector.
  for (uint32_t i = 2; i < entries; ++i) {
    const uint32_t v = Le32(table + 4 * i);
    // Bit 0 is cleared on both sides, so an entry of 0x08000125 matches address 0x08000124. Zero
    // entries are skipped, or an unused vector would mark address 0 as a handler. The address
    // keeps its upper 32 bits, so one above 4 GB cannot match a 32-bit entry.
    if (v != 0 && (v & ~1u) == (addr & ~static_cast<uint64_t>(1))) {
      *kind = 1;
      break;
    }
  }
  return 0;
}

// The initialisers are positional, so their order must follow the members of FAMILY_ENTRIES.
const FAMILY_ENTRIES kArmEntries = {&GetVectorCatchInfo,   &SetVectorCatch,
                                    &GetBPTypeFlags,       &UnwindFrame,
                                    &GetExceptionText,     &ProbeRegIndex,
                                    &GetCoreName,          &GetFrameFunctionText,
                                    &GetEventHandlerBody,  &TranslateMappingSymbol,
                                    &ClassifyCodeAddr,     &GetProgramInfo,
                                    &CheckProgramHeader,   &GetTypeInfo,
                                    &CheckSemihostingHalt, &GetCoreDefaults,
                                    &RegFileName};

// Instruction text also for encodings the decoder only sized: no.
const FAMILY kArm = {"Cortex-M", &RegBytes, REG_COUNT,   REG_BITMAP_LEN,  PROBE_REG_MAX,
                     REG_SP,     REG_LR,    REG_PC,      &ApplyDasmFlags, &DecodeAt,
                     false,      kConsts,   kConstCount, &kArmEntries};

// Releases the disassembler when the library is unloaded.
struct Shutdown {
  // Runs with the destructors of static objects, which also covers a normal end of the process.
  ~Shutdown() { ShutdownDecoder(); }
} g_shutdown;

}  // namespace
}  // namespace ArmPlugin

// Hands over the address of kArm, which has static storage and stays valid while the library is
// loaded. This is the one export that passes the family table; SetAPI and DecodeInstText forward
// their arguments without it.
ARM_PLUGIN_EXPORT int CORE_PLUGIN_GetAPI(CORE_PLUGIN_API* api, uint32_t size, uint32_t) {
  return CorePluginBase::GetAPI(api, size, &ArmPlugin::kArm);
}

ARM_PLUGIN_EXPORT int CORE_PLUGIN_SetAPI(const CORE_PLUGIN_HOST_API* host, uint32_t size) {
  return CorePluginBase::SetAPI(host, size);
}

ARM_PLUGIN_EXPORT int CORE_PLUGIN_DecodeInstText(uint32_t mode, uint64_t addr, uint8_t size, char* text,
                                                 uint32_t textSize, CORE_INST_INFO* info,
                                                 int32_t* decodeResult) {
  return CorePluginBase::DecodeInstText(mode, addr, size, text, textSize, info, decodeResult);
}

// Each decode leases a disassembler of its own.
ARM_PLUGIN_EXPORT int CORE_PLUGIN_DecodesConcurrently(void) { return 1; }

ARM_PLUGIN_EXPORT uint32_t CORE_PLUGIN_GetVersion(void) { return ArmPlugin::kVersion; }

// The string is a literal with static storage, so the caller must not free or change it.
ARM_PLUGIN_EXPORT const char* CORE_PLUGIN_GetName(void) { return "CorePluginARM"; }
