/*
 * Answers the host's calls for a core support plug-in, mixing answers common to all core families
 * with values and functions from one FAMILY record. GetAPI must run first: it stores the family
 * pointer that nearly all table entries use without a null check. SetAPI copies the host's table,
 * and memory, symbol and live register reads go through that copy. Instruction queries lead to the
 * family's DecodeAt, data queries to DataText. Configuration, the disassembly counter and the
 * semihosting state sit behind one mutex; the host table and family pointer do not.
 */
#include "platform/coreplugins/common/plugin_base.h"

#include <dlfcn.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace CorePluginBase {

namespace {

CORE_PLUGIN_HOST_API g_host = {};
// Null until GetAPI sets it. Only the pointer is kept, so the record must live as long as the
// table is in use.
const FAMILY* g_family = nullptr;

std::mutex g_stateLock;
// Keeps the last configuration so that ApplyConfig can tell whether the next one changes the
// disassembly flags.
CORE_CONFIG g_config = {};
// Goes up by one per change of DasmFlags, so a caller that remembers the value can tell when
// earlier disassembly texts are outdated.
int32_t g_disasmState = 0;
bool g_semihostingActive = false;
// What the last trap that was no semihosting call looked like; empty after a proper request.
char g_trapText[160] = {};

constexpr uint32_t kMaxMnemonicLen = 16;

// The family hook runs with the state lock held, and std::mutex is not recursive: an
// ApplyDasmFlags that took StateLock() itself would deadlock.
void ApplyConfig(const CORE_CONFIG* config) {
  std::lock_guard<std::mutex> lock(g_stateLock);
  // Compare before the copy below overwrites the old flags. The first configuration is compared
  // with the zeroed g_config, so DasmFlags of 0 leave the counter at 0.
  const bool changed = g_config.DasmFlags != config->DasmFlags;
  g_config = *config;
  // The path arrives as a fixed array that may be filled to its last byte; the forced terminator
  // keeps it a valid C string.
  g_config.acPluginPath[sizeof(g_config.acPluginPath) - 1] = 0;
  g_family->ApplyDasmFlags(config->DasmFlags);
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
  // A larger buffer is accepted, but only sizeof(CORE_STATIC_INFO) bytes are cleared and filled.
  if (!info || size < sizeof(CORE_STATIC_INFO)) return -1;
  // Asked anew on each call because the width may follow the loaded program; all the size fields
  // below take this one value.
  const uint32_t bytes = g_family->RegBytes();
  std::memset(info, 0, sizeof(*info));
  info->PointerSize = bytes;
  info->AddrSize = bytes;
  info->RegCount = g_family->RegCount;
  info->RegSize = bytes;
  info->PCRegSize = bytes;
  info->SPRegSize = bytes;
  // Instructions are 2 or 4 bytes long and may start at any even address.
  info->InstAlignment = 2;
  info->MinInstLen = 2;
  info->MaxInstLen = 4;
  info->MaxMnemonicLen = kMaxMnemonicLen;
  info->MaxProbeRegIndex = g_family->MaxProbeRegIndex;
  info->MaxUnwindRegIndex = g_family->PCRegIndex;
  info->RegBitmapLen = g_family->RegBitmapLen;
  info->SPRegIndex = g_family->SPRegIndex;
  info->LRRegIndex = g_family->LRRegIndex;
  info->PCRegIndex = g_family->PCRegIndex;
  return 0;
}

// There is a single register group, number 0, which is also the only one GetRegGroupName accepts.
int GetActiveRegGroup(uint32_t* group) {
  if (!group) return -1;
  *group = 0;
  return 0;
}

int GetRegGroupName(uint32_t group, char* text, uint32_t size) {
  if (group != 0) return -1;
  return CopyText(g_family->RegGroupName, text, size);
}

int GetDisasmState(int32_t* state) {
  if (!state) return -1;
  std::lock_guard<std::mutex> lock(g_stateLock);
  *state = g_disasmState;
  return 0;
}

// The absolute path of the family's CPU register description file, found in the plug-in's own folder.
int GetRegFileName(uint32_t coreId, char* text, uint32_t size) {
  // The family may leave this entry null, or return null for one core; both end in -1.
  const char* name = g_family->Entries->GetRegFileName ? g_family->Entries->GetRegFileName(coreId) : nullptr;
  if (!name || !text || size == 0) return -1;
  Dl_info info = {};
  // dladdr on a function of this module yields the path of the library that contains it, wherever
  // the plug-in was loaded from.
  if (!dladdr(reinterpret_cast<void*>(&GetRegFileName), &info) || !info.dli_fname) return -1;
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  // The slash stays in the folder part: /a/b/plug.so and core.xml give /a/b/core.xml. Without a
  // slash the bare name is used.
  path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
  // CopyText would cut a long path silently and name a wrong file, so a path that does not fit
  // with its terminator fails here.
  if (path.size() + 1 > size) return -1;
  return CopyText(path.c_str(), text, size);
}

// ---- script constants -------------------------------------------------------------------------

int GetScriptConst(int32_t index, CORE_SCRIPT_CONST* out) {
  const int32_t count = g_family->ScriptConstCount;
  // Index -1 with a null record asks for the number of constants; valid indexes then run from 0 to
  // that number minus 1.
  if (index == -1 && !out) return count;
  if (!out || index < 0 || index >= count) return -1;
  std::memset(out, 0, sizeof(*out));
  out->Value = g_family->ScriptConsts[index].Value;
  // Only the pointers are handed out, so the family's strings must outlive the host's use of them.
  out->sText = g_family->ScriptConsts[index].Text;
  out->sIdent = g_family->ScriptConsts[index].Ident;
  return 0;
}

// ---- mapping symbols --------------------------------------------------------------------------

int GetMappingSymbolPrefix(char* text, uint32_t size) {
  // The result is the prefix length, and 0 stands for none. Two bytes are the least that hold the
  // character and its terminator.
  if (!text || size < 2) return 0;
  CopyText("$", text, size);
  return 1;
}

// ---- instructions and data --------------------------------------------------------------------

int DecodeInst(uint32_t, uint64_t addr, CORE_INST_INFO* info) {
  return g_family->DecodeAt(addr, info, nullptr);
}

// The text entries' answer for a decode's result, record and text.
int TextAnswer(int rc, const CORE_INST_INFO& info, const std::string& s, uint8_t size, char* text,
               uint32_t textSize) {
  // Families with TextOfUndecoded also show encodings that were sized but not decoded; other
  // failures give no text.
  const bool hasText = rc == CORE_DECODE_OK || (g_family->TextOfUndecoded && rc == CORE_DECODE_NOT_DECODED);
  if (!hasText || info.Size == 0) return -1;
  // A nonzero size is the room the caller has for the item: 2 refuses a 4-byte instruction, while
  // 0 sets no limit.
  if (size != 0 && size < info.Size) return -1;
  CopyText(s.c_str(), text, textSize);
  return static_cast<int>(info.Size);
}

int InstText(uint64_t addr, uint8_t size, char* text, uint32_t textSize) {
  if (!text || textSize == 0) return -1;
  // Leaves an empty string behind when the decode fails and the function returns -1.
  text[0] = 0;
  CORE_INST_INFO info;
  std::string s;
  const int rc = g_family->DecodeAt(addr, &info, &s);
  return TextAnswer(rc, info, s, size, text, textSize);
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
  // Without a usable size the item runs up to the next word boundary: 4 bytes at 0x1000, 2 at
  // 0x1002, 1 at 0x1003.
  if (size == 0 || size > 4) size = 4 - (addr & 3);
  // There is no 3-byte directive. At 0x1001 the 3 bytes become 2 here and then 1, because the
  // address is odd; the caller goes on from the returned size.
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

// Completing an operation means writing the result register and stepping over the trap instruction; the
// host table offers no register write, so the host does both (the trap carries the skip-on-resume flag).
int CompleteSemihostingOp(uint64_t) { return -1; }
// The pointer leads into g_trapText itself, so the text holds only until the next
// SemihostingRequest rewrites it.
const char* DescribeSemihostingTrap() {
  std::lock_guard<std::mutex> lock(g_stateLock);
  return g_trapText[0] ? g_trapText : nullptr;
}

void FillCommonEntries(CORE_PLUGIN_API* api) {
  api->pfInit = Init;
  api->pfReconfigure = Reconfigure;
  api->pfGetStaticInfo = GetStaticInfo;
  api->pfGetActiveRegGroup = GetActiveRegGroup;
  api->pfGetDisasmState = GetDisasmState;
  api->pfDecodeInst = DecodeInst;
  api->pfGetScriptConst = GetScriptConst;
  api->pfGetRegGroupName = GetRegGroupName;
  api->pfGetRegFileName = GetRegFileName;
  api->pfGetInstText = GetInstText;
  api->pfGetInstAsmText = GetInstAsmText;
  // Data reads the same in both text styles, so one function serves both entries.
  api->pfGetDataText = DataTextEntry;
  api->pfGetDataAsmText = DataTextEntry;
  api->pfGetMappingSymbolPrefix = GetMappingSymbolPrefix;
  api->pfOnAfterTargetConnect = OnTargetEvent;
  api->pfOnBeforeTargetDisconnect = OnTargetEvent;
  api->pfOnAfterTargetResetOrDownload = OnTargetEvent;
  api->pfOnAfterTargetHalt = OnTargetEvent;
  api->pfOnBeforeTargetResume = OnTargetEvent;
  api->pfInitSemihosting = InitSemihosting;
  api->pfDeinitSemihosting = DeinitSemihosting;
  api->pfCompleteSemihostingOp = CompleteSemihostingOp;
  api->pfDescribeSemihostingTrap = DescribeSemihostingTrap;
  api->pfOnTimelineHalt = OnTimelineHalt;
}

// Null entries are copied as null. GetRegFileName is left out because the shared function of that
// name wraps it and adds the folder.
void FillFamilyEntries(CORE_PLUGIN_API* api, const FAMILY_ENTRIES& e) {
  api->pfGetVectorCatchInfo = e.GetVectorCatchInfo;
  api->pfSetVectorCatch = e.SetVectorCatch;
  api->pfGetBPTypeFlags = e.GetBPTypeFlags;
  api->pfUnwindFrame = e.UnwindFrame;
  api->pfGetExceptionText = e.GetExceptionText;
  api->pfGetProbeRegIndex = e.GetProbeRegIndex;
  api->pfGetCoreName = e.GetCoreName;
  api->pfGetFrameFunctionText = e.GetFrameFunctionText;
  api->pfGetEventHandlerBody = e.GetEventHandlerBody;
  api->pfTranslateMappingSymbol = e.TranslateMappingSymbol;
  api->pfClassifyCodeAddr = e.ClassifyCodeAddr;
  api->pfGetProgramInfo = e.GetProgramInfo;
  api->pfCheckProgramHeader = e.CheckProgramHeader;
  api->pfGetTypeInfo = e.GetTypeInfo;
  api->pfCheckSemihostingHalt = e.CheckSemihostingHalt;
  api->pfGetCoreDefaults = e.GetCoreDefaults;
}

}  // namespace

// ---- the host -------------------------------------------------------------------------------------

const CORE_PLUGIN_HOST_API& Host() { return g_host; }

// A null host resets every entry to null, after which the reads through it fail instead of calling
// into a gone table.
void SetHost(const CORE_PLUGIN_HOST_API* host) { g_host = host ? *host : CORE_PLUGIN_HOST_API{}; }

bool ReadBytes(uint64_t addr, uint32_t count, void* out) {
  if (count == 0) return true;
  // Refuses a range whose end wraps past the top of the 64-bit address space.
  if (addr + count < addr) return false;
  return g_host.pfReadMem && g_host.pfReadMem(addr, count, out) == 0;
}

uint32_t Le32(const uint8_t* b) {
  // The top byte is cast first because shifting it as an int could reach the sign bit. Bytes 78 56
  // 34 12 give 0x12345678.
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

std::string SymbolSuffix(uint64_t addr) {
  if (!g_host.pfGetSymbolByAddr) return std::string();
  const char* name = nullptr;
  uint64_t offset = 0;
  if (g_host.pfGetSymbolByAddr(addr, &name, &offset) < 0 || !name || !name[0]) return std::string();
  std::string s = "<";
  s += name;
  if (offset) {
    char b[24];
    s += "+0x";
    // to_chars writes no terminator, so the end pointer bounds the append. A 64-bit offset needs
    // at most 16 digits.
    s.append(b, std::to_chars(b, b + sizeof b, offset, 16).ptr);
  }
  s += '>';
  return s;
}

bool IsDataMappingSymbol(const char* name) {
  // The checks run left to right and stop at the terminator, so short names are not read past
  // their end. "$d.1" matches, "$data" does not.
  return name && name[0] == '$' && name[1] == 'd' && (name[2] == 0 || name[2] == '.');
}

bool DataText(uint64_t addr, uint32_t size, std::string* text) {
  uint8_t b[4] = {};
  // Bytes 34 12 with size 2 give .short 0x1234; sizes other than 1, 2 and 4 fail before any read.
  if (size == 0 || size > 4 || size == 3 || !ReadBytes(addr, size, b)) return false;
  char buf[32];
  if (size == 4)
    std::snprintf(buf, sizeof(buf), ".word\t0x%08x", static_cast<unsigned>(Le32(b)));
  else if (size == 2)
    std::snprintf(buf, sizeof(buf), ".short\t0x%04x", static_cast<unsigned>(b[0] | (b[1] << 8)));
  else
    std::snprintf(buf, sizeof(buf), ".byte\t0x%02x", static_cast<unsigned>(b[0]));
  *text = buf;
  return true;
}

int CopyText(const char* text, char* out, uint32_t size) {
  if (!out || size == 0) return -1;
  // Looks at no more than size - 1 characters, leaving room for the terminator: "abcdef" with size
  // 4 becomes "abc".
  const size_t n = strnlen(text, size - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
  return 0;
}

// ---- unwinding --------------------------------------------------------------------------------------

bool FrameReg(const CORE_FRAME_REGS* frame, uint32_t reg, uint64_t* value) {
  if (!frame || !frame->pValues || !frame->pStatus || reg >= frame->RegCount || frame->ValueWidth == 0 ||
      frame->ValueWidth > 8 || frame->pStatus[reg] != 0)
    return false;
  uint64_t v = 0;
  // Values are packed ValueWidth bytes apart: with width 4, register 2 starts at offset 8.
  // Starting from zero extends narrow values without a sign on a little-endian machine.
  std::memcpy(&v, frame->pValues + static_cast<size_t>(reg) * frame->ValueWidth, frame->ValueWidth);
  *value = v;
  return true;
}

bool LiveReg(uint32_t reg, uint32_t width, uint64_t* value) {
  if (!g_host.pfReadFrameReg || width == 0 || width > 8) return false;
  const int32_t level = 0;
  uint64_t v = 0;
  // The host fills v rather than *value, so the caller's variable stays untouched on failure.
  if (g_host.pfReadFrameReg(&level, static_cast<int32_t>(reg), static_cast<int32_t>(width), &v) != 0)
    return false;
  *value = v;
  return true;
}

void SetRule(CORE_UNWIND_RULE* rule, uint32_t kind, uint32_t reg, int64_t offset) {
  // Clears the remaining pieces too, so a reused rule keeps nothing of its earlier content.
  std::memset(rule, 0, sizeof(*rule));
  rule->Count = 1;
  rule->aPiece[0].Kind = kind;
  rule->aPiece[0].Reg = reg;
  rule->aPiece[0].Offset = offset;
}

int SemihostingRequest(uint32_t operationReg, uint32_t parameterReg, uint32_t width, uint64_t* operation,
                       uint64_t* parameter) {
  uint64_t op = 0, param = 0;
  // Both registers are read before the lock is taken, so the host is not called while the lock is
  // held.
  if (!LiveReg(operationReg, width, &op)) return 4;
  if (!LiveReg(parameterReg, width, &param)) param = 0;
  {
    std::lock_guard<std::mutex> lock(g_stateLock);
    // Drops the text of an earlier trap, so a proper request leaves nothing to describe.
    g_trapText[0] = 0;
    // Operation numbers end at 0x1FF (0x100 up are the vendors'): anything above is a trap instruction the
    // program uses for something else, which the host asks the user about.
    if (op > kMaxSemihostingOp) {
      // With 16 hex digits the message has 122 characters and fits the buffer. Operation 0x1FF is
      // still a request, 0x200 ends here.
      std::snprintf(g_trapText, sizeof g_trapText,
                    "The target halted at a semihosting trap instruction whose operation number 0x%llX is no "
                    "semihosting operation.",
                    static_cast<unsigned long long>(op));
      return 4;
    }
  }
  // Either output may be null, and both are written only for a request.
  if (operation) *operation = op;
  if (parameter) *parameter = param;
  return 1;
}

int DecodeInstText(uint32_t, uint64_t addr, uint8_t size, char* text, uint32_t textSize, CORE_INST_INFO* info,
                   int32_t* decodeResult) {
  // Checks g_family, unlike the table entries, because this function is an export of its own and
  // can be called before GetAPI.
  if (!info || !decodeResult || !g_family) return -1;
  const bool wantText = text && textSize != 0;
  if (wantText) text[0] = 0;
  std::string s;
  const int rc = g_family->DecodeAt(addr, info, wantText ? &s : nullptr);
  *decodeResult = rc;
  // Returns -1 when no text was asked for, even if the decode succeeded; the caller must judge the
  // decode by decodeResult.
  return wantText ? TextAnswer(rc, *info, s, size, text, textSize) : -1;
}

// ---- the function table ---------------------------------------------------------------------------

std::mutex& StateLock() { return g_stateLock; }

int GetAPI(CORE_PLUGIN_API* api, uint32_t size, const FAMILY* family) {
  // The size must match exactly, so a host built with another table layout is turned away before
  // anything is written.
  if (!api || size != CORE_PLUGIN_API_SIZE) return -1;
  // An entry that neither fill function sets stays null for the host to see.
  std::memset(api, 0, sizeof(*api));
  g_family = family;
  FillCommonEntries(api);
  FillFamilyEntries(api, *family->Entries);
  return 0;
}

int SetAPI(const CORE_PLUGIN_HOST_API* host, uint32_t size) {
  if (!host || size != CORE_PLUGIN_HOST_API_SIZE) return -1;
  SetHost(host);
  return 0;
}

}  // namespace CorePluginBase
