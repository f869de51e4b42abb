// What lies at a code address: decoded instruction, size, texts, the next instruction start and the class
// of a core. The instruction-information store answers first, the plug-in second.
#include <algorithm>
#include <cstring>
#include <utility>

#include "core/core.h"
#include "core/core_plugin_host.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"

namespace Core {

namespace {

bool AskStartupPending() {
  return App_GetSysVarValue(VAR_CONNECTED, 0) != 0 && App_GetSysVarValue(VAR_STARTUP_COMPLETE, 0) == 0;
}

// The answer a live CodeQueryBatch holds for its thread.
thread_local bool g_batchActive = false;
thread_local bool g_batchPending = false;
thread_local bool g_batchScripts = true;
thread_local bool g_worker = false;
thread_local bool g_workerMissed = false;

bool StartupPending() { return g_batchActive ? g_batchPending : AskStartupPending(); }

// Hooks other than the host's own may answer whenever; the host's tell whether a script is loaded.
bool AskScriptsMayAnswer() {
  const CORE_PLUGIN_DASM_HOOKS* hooks = GetDasmHooks();
  return hooks && (hooks != CorePlugin_GetDasmHooks() || CorePlugin_DasmScriptsMayAnswer());
}

// The text hook, or null where no script can answer: asking the hooks walks the loaded scripts per call.
auto PrintViaScript() -> decltype(CORE_PLUGIN_DASM_HOOKS::pfPrintInstViaScript) {
  if (g_batchActive && !g_batchScripts) return nullptr;
  const CORE_PLUGIN_DASM_HOOKS* hooks = GetDasmHooks();
  return hooks ? hooks->pfPrintInstViaScript : nullptr;
}

// Between connecting and reaching the start-up point, target memory may be uninitialised: code bytes then
// come from the program image only.
bool ImageGate(U64 address, U64 size) { return !StartupPending() || MapImageAddr(address, size) != nullptr; }

U64 AlignDown(U64 address) {
  if (address == ~0ull) return address;
  const U64 alignment = GetInstAlignment();
  return address - address % alignment;
}

// The store's record at the address when it holds one of non-zero size.
bool StoreLookup(U64 address, CORE_INST_INFO* info) {
  const INST_STORE_OPS* store = GetInstStore();
  if (!store || !store->Lookup) return false;
  return store->Lookup(info, address) >= 0 && info->Size != 0;
}

void PutText(char* text, U32 size, const char* s) {
  if (!text || size == 0) return;
  const size_t n = std::min<size_t>(strlen(s), size - 1);
  memcpy(text, s, n);
  text[n] = 0;
}

// What GetInstInfo(GetImageModeAt(address), address) answers, kept from a text query's own decode so that
// its caller need not decode again. The record goes straight to the caller's.
struct DECODE_SLOT {
  CORE_INST_INFO* Info;
  bool Filled = false;
  int Result = -1;
};

void Fill(DECODE_SLOT* slot, int result, const CORE_INST_INFO& info) {
  if (!slot || slot->Filled) return;
  slot->Filled = true;
  slot->Result = result;
  *slot->Info = info;
}

// GetInstInfo's record for the plug-in's DecodeInst result.
int FinishDecode(int r, CORE_INST_INFO* info) {
  if (r < 0) {
    memset(info, 0, sizeof *info);
    return r;
  }
  if (r == CORE_DECODE_OK)
    info->Flags |= CORE_INST_FLAG_DECODED;
  else if (r == CORE_DECODE_NOT_DECODED)
    info->Flags &= ~CORE_INST_FLAG_DECODED;
  return r;
}

// The record from the store, else decoded; false when neither gives an instruction of non-zero size.
bool RecordAt(U64 address, CORE_INST_INFO* info, DECODE_SLOT* slot = nullptr) {
  if (StoreLookup(address, info)) return true;
  const int r = GetInstInfo(GetImageModeAt(address), address, info);
  Fill(slot, r, *info);
  return r >= 0 && info->Size != 0;
}

// The plug-in's assembler text; where a slot waits and the plug-in offers it, one decode also gives
// the record.
int PluginAsmText(U32 mode, U64 address, U32 instSize, char* text, U32 size, DECODE_SLOT* slot) {
  const CORE_PLUGIN_API& api = GetPluginAPI();
  const auto both = GetDecodeInstText();
  // The caller passed the image gate for the instruction's bytes, which passes it for the address alone as
  // GetInstInfo asks.
  if (slot && !slot->Filled && both && api.pfDecodeInst) {
    int32_t decoded = -1;
    const int r = both(mode, address, static_cast<U8>(instSize), text, size, slot->Info, &decoded);
    slot->Result = FinishDecode(decoded, slot->Info);
    slot->Filled = true;
    return r;
  }
  return api.pfGetInstAsmText(mode, address, static_cast<U8>(instSize), text, size);
}

int InstAsmText(U64 address, char* text, U32 size, DECODE_SLOT* slot) {
  if (text && size) text[0] = 0;
  CORE_INST_INFO info;
  if (!RecordAt(address, &info, slot)) return -1;
  auto viaScript = PrintViaScript();
  if (viaScript && text && size) {
    const int r = viaScript(address, info.Size, info.Mode, 1, text, size);
    const int result = r == 0 ? static_cast<int>(info.Size) : r;
    if (result >= 0) return result;
  }
  const CORE_PLUGIN_API& api = GetPluginAPI();
  if (ImageGate(address, info.Size) && api.pfGetInstAsmText && text && size) {
    const int r = PluginAsmText(GetImageModeAt(address), address, info.Size, text, size, slot);
    if (r >= 0) return r;
  }
  if (viaScript && text && size) {
    const int r = viaScript(address, info.Size, info.Mode, 0, text, size);
    const int result = r == 0 ? static_cast<int>(info.Size) : r;
    if (result >= 0) return result;
  }
  PutText(text, size, "?");
  return static_cast<int>(info.Size);
}

int AsmText(U64 address, char* text, U32 size, DECODE_SLOT* slot) {
  U32 n = 0;
  if (IsDataAddr(address)) {
    n = ClampItemLength(address, GetDataItemSize(address));
  } else {
    const int r = slot ? InstAsmText(address, text, size, slot) : GetInstAsmText(address, text, size);
    n = ClampItemLength(address, static_cast<U32>(r));
    if (n >= static_cast<U32>(r)) return r;
  }
  const CORE_PLUGIN_API& api = GetPluginAPI();
  if (ImageGate(address, n) && api.pfGetDataAsmText && text && size)
    return api.pfGetDataAsmText(address, n, text, size);
  return -1;
}

}  // namespace

CodeQueryBatch::CodeQueryBatch()
    : outerActive_(g_batchActive), outerPending_(g_batchPending), outerScripts_(g_batchScripts) {
  Refresh();
  g_batchActive = true;
}

CodeQueryBatch::~CodeQueryBatch() {
  g_batchActive = outerActive_;
  g_batchPending = outerPending_;
  g_batchScripts = outerScripts_;
}

void CodeQueryBatch::Refresh() {
  g_batchPending = AskStartupPending();
  g_batchScripts = AskScriptsMayAnswer();
}

CODE_QUERY_STATE CodeQueryBatch::State() {
  CODE_QUERY_STATE s;
  s.StartupPending = g_batchActive ? g_batchPending : AskStartupPending();
  s.ScriptsMayAnswer = g_batchActive ? g_batchScripts : AskScriptsMayAnswer();
  return s;
}

CodeQueryWorker::CodeQueryWorker(const CODE_QUERY_STATE& state) {
  g_batchActive = true;
  g_batchPending = state.StartupPending;
  // A script runs on its owner's thread only: a worker's queries never ask one.
  g_batchScripts = false;
  g_worker = true;
  g_workerMissed = false;
}

CodeQueryWorker::~CodeQueryWorker() {
  g_batchActive = false;
  g_worker = false;
  g_workerMissed = false;
}

bool CodeQueryWorker::TakeMissed() { return std::exchange(g_workerMissed, false); }
bool CodeQueryWorker::IsWorker() { return g_worker; }
void CodeQueryWorker::NoteMissed() {
  if (g_worker) g_workerMissed = true;
}

int GetInstInfo(U32 mode, U64 address, CORE_INST_INFO* info) {
  if (!info) return -1;
  const CORE_PLUGIN_API& api = GetPluginAPI();
  if (!ImageGate(address, 0) || !api.pfDecodeInst) {
    memset(info, 0, sizeof *info);
    return -1;
  }
  return FinishDecode(api.pfDecodeInst(mode, address, info), info);
}

U64 AnalyzeAdd(U64 start, U64 end) {
  if (!IsInitialized()) {
    LogMsg("Failed to analyze instruction byte stream: module not initialized", CORE_LOG_WARNING);
    return 0;
  }
  if (start >= end) {
    LogMsg("Invalid address range input to function Core::AnalyzeAdd", CORE_LOG_WARNING);
    return 0;
  }
  SetAnalyzing(true);
  const CORE_PLUGIN_API& api = GetPluginAPI();
  const INST_STORE_OPS* store = GetInstStore();
  const CORE_PLUGIN_DASM_HOOKS* hooks = GetDasmHooks();
  auto viaScript = hooks ? hooks->pfGetInstInfoViaScript : nullptr;
  const U64 alignment = GetInstAlignment();
  const U32 mode = GetImageModeAt(start);
  const bool gated = StartupPending();
  U64 total = 0;
  U64 a = AlignDown(start);
  while (a < end) {
    CORE_INST_INFO info;
    CORE_INST_INFO second;
    memset(&info, 0, sizeof info);
    int r = -1;
    if (gated && !MapImageAddr(a, 0)) {
      r = -1;
    } else if (api.pfDecodeInst) {
      r = api.pfDecodeInst(mode, a, &info);
      if (r < 0) memset(&info, 0, sizeof info);
    }
    U64 step = 0;
    if (r == CORE_DECODE_OK) {
      info.Flags |= CORE_INST_FLAG_DECODED;
      step = info.Size;
      memset(&second, 0, sizeof second);
      if (viaScript && viaScript(a, info.Size, info.Mode, 1, &second) == 0) {
        info = second;
        step = info.Size;
      }
      if (store && store->Insert) store->Insert(a, &info);
      total += info.Size;
    } else if (r == CORE_DECODE_NOT_DECODED) {
      info.Flags &= ~CORE_INST_FLAG_DECODED;
      step = info.Size;
      memset(&second, 0, sizeof second);
      if (viaScript && viaScript(a, info.Size, mode, 0, &second) == 0) {
        if (store && store->Insert) store->Insert(a, &second);
        total += second.Size;
        step = second.Size;
      }
    }
    const U64 advance = step > alignment ? step : alignment;
    if (a > ~0ull - advance)  // the top of the address space ends the pass
      break;
    a += advance;
  }
  SetAnalyzing(false);
  AnalyzedBytes() += total;
  return total;
}

int GetInstAsmText(U64 address, char* text, U32 size) { return InstAsmText(address, text, size, nullptr); }

int GetAsmText(U64 address, char* text, U32 size) { return AsmText(address, text, size, nullptr); }

int GetAsmTextAndInfo(U64 address, char* text, U32 size, CORE_INST_INFO* info, int* infoResult) {
  CORE_INST_INFO own;
  DECODE_SLOT slot{info ? info : &own};
  const int r = AsmText(address, text, size, &slot);
  if (!slot.Filled) slot.Result = GetInstInfo(GetImageModeAt(address), address, slot.Info);
  if (infoResult) *infoResult = slot.Result;
  return r;
}

U32 GetInstSize(U64 address) {
  if (IsDataAddr(address)) return GetDataItemSize(address);
  if (address == ~0ull) return 0;
  CORE_INST_INFO info;
  if (StoreLookup(address, &info)) return info.Size;
  U64 next = 0;
  const CORE_STATIC_INFO& s = GetStaticInfo();
  if (FindNextInstStart(address, &next) == 0 && next - address <= s.MaxInstLen)
    return static_cast<U32>(next - address);
  return s.MinInstLen;
}

int FindNextInstStart(U64 address, U64* out) {
  const U64 alignment = GetInstAlignment();
  const U64 maxLen = GetStaticInfo().MaxInstLen;
  U64 c = AlignDown(address);
  if (c > ~0ull - alignment) return -1;
  c += alignment;
  CORE_INST_INFO info;
  while (c - address <= maxLen) {
    if (!IsDataAddr(c) && IsInitialized() && StoreLookup(c, &info)) {
      if (out) *out = c;
      return 0;
    }
    if (c > ~0ull - alignment) break;
    c += alignment;
  }
  return -1;
}

int IsKnownInstStart(U64 address) {
  CORE_INST_INFO info;
  return !IsDataAddr(address) && StoreLookup(address, &info) ? 1 : 0;
}

int GetCoreClass(U32 coreId) {
  const U32 family = coreId >> 24;
  if (family < 3 || family > 20) return 0;
  switch (family) {
    case 4:
    case 5:
    case 13:
    case 16:
    case 17:
    case 18:
      return 0;
    case 19:
      return 2;
    default:
      return 1;
  }
}

}  // namespace Core
