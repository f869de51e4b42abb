// Instruction counts of code ranges and the decoded size of one instruction, for the symbol store's
// per-function and per-file figures and its line blocks.
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "core/core.h"

namespace Core {

namespace {

constexpr U64 COUNT_SIZE_LIMIT = 100000000;

typedef std::pair<U64, U64> RANGE_KEY;  // start, end

// Keyed by the ranges themselves, so that no two ranges share a count.
std::map<RANGE_KEY, U64> g_rangeCounts;
std::map<std::vector<RANGE_KEY>, U64> g_listCounts;

U64 SatEnd(U64 start, U64 size) { return size > ~0ull - start ? ~0ull : start + size; }

// The record from the instruction-information store, else decoded by the plug-in.
bool InstAt(U64 address, CORE_INST_INFO* info) {
  const INST_STORE_OPS* store = GetInstStore();
  if (store && store->Lookup && store->Lookup(info, address) >= 0 && info->Size != 0) return true;
  return GetInstInfo(GetImageModeAt(address), address, info) >= 0 && info->Size != 0;
}

}  // namespace

void ClearInstCounts() {
  g_rangeCounts.clear();
  g_listCounts.clear();
}

U32 GetDecodedInstSize(U64 address) {
  if (address == ~0ull || !IsInitialized()) return 0;
  CORE_INST_INFO info;
  return InstAt(address, &info) ? info.Size : 0;
}

I64 CountFunctionInsts(U64 start, U64 end) {
  if (end <= start) return 0;
  if (end - start >= COUNT_SIZE_LIMIT) {
    char text[96];
    std::snprintf(text, sizeof text, "Size of function @ 0x%llX exceeds limit for instruction count analysis",
                  static_cast<unsigned long long>(start));
    LogMsg(text, CORE_LOG_WARNING);
    return 0;
  }
  if (!IsInitialized()) return 0;
  const RANGE_KEY key(start, end);
  const auto cached = g_rangeCounts.find(key);
  if (cached != g_rangeCounts.end()) return static_cast<I64>(cached->second);
  // Walks instruction by instruction, as a disassembler lists them: a data word never starts an
  // instruction, and the bytes of a longer instruction are not counted again.
  const U64 alignment = GetInstAlignment();
  U64 count = 0;
  U64 a = start - start % alignment;
  while (a < end) {
    U64 step = alignment;
    CORE_INST_INFO info;
    if (!IsDataAddr(a) && InstAt(a, &info)) {
      ++count;
      if (info.Size > step) step = info.Size;
    }
    if (a > ~0ull - step) break;
    a += step;
  }
  g_rangeCounts.emplace(key, count);
  return static_cast<I64>(count);
}

I64 CountRangesInsts(const ADDR_RANGE* ranges, U32 count) {
  if (!ranges || count == 0) return 0;
  std::vector<RANGE_KEY> key;
  key.reserve(count);
  for (U32 i = 0; i < count; ++i) key.emplace_back(ranges[i].Start, SatEnd(ranges[i].Start, ranges[i].Size));
  const auto cached = g_listCounts.find(key);
  if (cached != g_listCounts.end()) return static_cast<I64>(cached->second);
  U64 sum = 0;
  bool refused = false;
  for (const RANGE_KEY& r : key) {
    sum += static_cast<U64>(CountFunctionInsts(r.first, r.second));
    refused |= r.second > r.first && r.second - r.first >= COUNT_SIZE_LIMIT;
  }
  // A refused range is not remembered, so its warning comes again with the next request.
  if (IsInitialized() && !refused) g_listCounts.emplace(std::move(key), sum);
  return static_cast<I64>(sum);
}

}  // namespace Core
