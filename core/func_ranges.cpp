#include "core/func_ranges.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/trace_call_levels.h"
#include "debuginfo/elf.h"

namespace {

std::vector<ITraceFunctionRange> g_ranges;

// The instruction at an address: the store's record, else the decoder's; false when neither has one.
bool InstInfoAt(U64 address, CORE_INST_INFO* info) {
  const INST_STORE_OPS* store = Core::GetInstStore();
  if (Core::IsInitialized() && store && store->Lookup && store->Lookup(info, address) >= 0 && info->Size != 0)
    return true;
  return Core::GetInstInfo(Core::GetImageModeAt(address), address, info) >= 0;
}

}  // namespace

// Shared with the call-level analysis: a branch target, read through memory for an indirect branch.
bool ITrace_GetBranchTarget(const CORE_INST_INFO& info, U64* target) {
  U64 t = info.AccessAddr;
  if ((info.Flags & CORE_INST_FLAG_BRANCH) && (info.Flags & CORE_INST_FLAG_INDIRECT)) {
    const U32 size = Core::GetAddrSizeAt(info.AccessAddr);
    U64 value = 0;
    if (size == 0 || size > 8 || CorePluginHost_ReadMem(info.AccessAddr, size, &value) != 0) return false;
    t = value;  // little-endian host: the low bytes hold the value
  }
  if (t == 0) return false;
  *target = t;
  return true;
}

int ITrace_ResetFunctionRanges(ELF_FILE* file) {
  ITrace_FreeFunctionRanges();
  const U32 n = file ? ELF_GetSortedElfSymbolCount(file) : 0;
  const bool relocated = ELF_GetRelocRangeCount() > 0;
  g_ranges.reserve(n);
  for (U32 i = 0; i < n; ++i) {
    const I32 index = ELF_GetSortedElfSymbolIndex(file, i);
    if (index < 0) continue;
    const ELF_SYM_HANDLE handle = ELF_GetElfSymbolHandle(file, static_cast<U32>(index));
    ITraceFunctionRange r;
    r.SymbolIndex = static_cast<U32>(index);
    r.Start = ELF_GetElfSymbolValue(handle);
    if (relocated) r.Start = ELF_RelocateAddr(r.Start, 1, 0);
    const U64 size = ELF_GetSymbolSize(handle);
    r.End = size > ~0ull - r.Start ? ~0ull : r.Start + size;
    r.Handler = 0;
    g_ranges.push_back(r);
  }
  // Relocation keeps the order in practice; the floor search needs it in any case.
  std::stable_sort(
      g_ranges.begin(), g_ranges.end(),
      [](const ITraceFunctionRange& a, const ITraceFunctionRange& b) { return a.Start < b.Start; });
  ITrace_UpdateFunctionFlags();
  return 0;
}

void ITrace_UpdateFunctionFlags() {
  U64 vectorTable = 0;
  if (Core::GetVectorTableAddr(&vectorTable) != 0) vectorTable = 0;
  const auto classify = Core::GetPluginAPI().pfClassifyCodeAddr;
  for (ITraceFunctionRange& r : g_ranges) {
    // Without the plug-in's answer a function counts as no handler.
    if (!classify) {
      r.Handler = 0;
      continue;
    }
    int32_t kind = 0;
    if (classify(r.Start, vectorTable, &kind) == 0) r.Handler = kind == 1 ? 1 : 0;
  }
  // A vectored trap table in code (RISC-V): each slot jumps to its handler, and an exception enters at
  // the slot of its cause, not at the table's start.
  const U32 table = ITrace_FindFunctionIndex(vectorTable);
  if (table >= g_ranges.size() || g_ranges[table].Handler) return;
  CORE_INST_INFO info;
  std::memset(&info, 0, sizeof info);
  U64 target = 0;
  const U32 transfer = CORE_INST_FLAG_CALL | CORE_INST_FLAG_RETURN | CORE_INST_FLAG_CONDITIONAL;
  if (InstInfoAt(g_ranges[table].Start, &info) && (info.Flags & CORE_INST_FLAG_BRANCH) &&
      !(info.Flags & transfer) && ITrace_GetBranchTarget(info, &target)) {
    const ITraceFunctionRange* handler = ITrace_GetFunctionRange(ITrace_FindFunctionIndex(target));
    if (handler && handler->Handler == 1 && handler->Start == target) g_ranges[table].Handler = 2;
  }
}

U32 ITrace_FindFunctionIndex(U64 address) {
  if (g_ranges.empty()) return ITRACE_NO_FUNCTION;
  const U32 current = ITrace_GetWalkFunction();
  if (current < g_ranges.size() && g_ranges[current].Start <= address && address < g_ranges[current].End)
    return current;
  const auto it = std::upper_bound(g_ranges.begin(), g_ranges.end(), address,
                                   [](U64 a, const ITraceFunctionRange& r) { return a < r.Start; });
  if (it == g_ranges.begin()) return ITRACE_NO_FUNCTION;
  const size_t index = static_cast<size_t>(it - g_ranges.begin()) - 1;
  return address < g_ranges[index].End ? static_cast<U32>(index) : ITRACE_NO_FUNCTION;
}

U32 ITrace_GetFunctionRangeCount() { return static_cast<U32>(g_ranges.size()); }

const ITraceFunctionRange* ITrace_GetFunctionRange(U32 index) {
  return index < g_ranges.size() ? &g_ranges[index] : nullptr;
}

void ITrace_FreeFunctionRanges() {
  g_ranges.clear();
  g_ranges.shrink_to_fit();
}
