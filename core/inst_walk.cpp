/*
 * Walks address ranges instruction by instruction, counts the known instructions in them and finds
 * where the code around an address begins. Listing disassembles each item and steps by its size;
 * counting only queries the instruction store and steps by the alignment. Counts are cached under
 * a flat list of start and end addresses, which the single-range and multi-range functions share.
 */
#include "core/inst_walk.h"

#include <vector>

#include "core/core.h"
#include "core/dasm_cache.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/data_file.h"
#include "foundation/log.h"

namespace Core {

namespace {

constexpr U64 kAllOnes = ~0ull;
constexpr U64 kNearestStartDistance = 10000;

U64 AlignDown(U64 address) {
  const U64 alignment = GetInstAlignment();
  return address - address % alignment;
}

// Stops at the highest address instead of wrapping: start ~0 - 4 with size 0x10 gives ~0.
U64 SaturatedEnd(U64 start, U64 size) { return size > kAllOnes - start ? kAllOnes : start + size; }

void WarnLimit(U64 start, const char* what) {
  Log_Warning(QStringLiteral("Size of function @ 0x%1 exceeds limit for %2")
                  .arg(QString::number(start, 16).toUpper(), QLatin1String(what)));
}

}  // namespace

int ListInstAddrs(U64 start, U64 end, int maxCount, U64* addresses) {
  if (end <= start) return -1;
  if (end - start >= kInstWalkLimit) {
    WarnLimit(start, "disassembly analysis");
    return -1;
  }
  int stored = 0;
  for (U64 a = AlignDown(start); a < end;) {
    const U32 size = DisassembleInst(a);
    // The walk goes on after the array is full, because disassembling the rest is wanted for its
    // own sake.
    if (addresses && stored < maxCount) addresses[stored++] = a;
    if (a > kAllOnes - size) break;
    a += size;
  }
  return 0;
}

int DisassembleFunctionAt(U64 address) {
  const ELF_SYM_HANDLE function = ELFW_GetFunctionAt(address, false);
  if (!function) return -1;
  const ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(function);
  const U64 start = range.first, size = range.second;
  // The range is in relocated addresses, so its start is converted back before it is compared with
  // the lowest address of the image.
  if (start == kAllOnes || size == 0 || ELF_UnrelocateAddr(start, 1) < GetImageStats().LowestAddr) return -1;
  return ListInstAddrs(start, SaturatedEnd(start, size), 0, nullptr);
}

I64 CountFunctionInsts(U64 start, U64 end) {
  if (end <= start) return 0;
  if (end - start >= kInstWalkLimit) {
    WarnLimit(start, "instruction count analysis");
    return 0;
  }
  const std::vector<U64> key = {start, end};
  I64 count = 0;
  if (FindCachedInstCount(key, &count)) return count;
  const INST_STORE_OPS* store = GetInstStore();
  if (IsInitialized() && store && store->Lookup) {
    const U64 alignment = GetInstAlignment();
    CORE_INST_INFO info;
    // Steps by the alignment since no decode is made here. With alignment 2, a 4-byte instruction
    // at 0x100 counts once as long as the store has no record at 0x102.
    for (U64 a = AlignDown(start); a < end; a += alignment) {
      if (!IsDataAddr(a) && store->Lookup(&info, a) >= 0 && info.Size != 0) ++count;
      if (a > kAllOnes - alignment) break;
    }
  }
  CacheInstCount(key, count);
  return count;
}

I64 CountRangesInsts(const QList<QPair<U64, U64>>& ranges) {
  std::vector<U64> key;
  key.reserve(static_cast<size_t>(ranges.size()) * 2);
  for (const auto& r : ranges) {
    key.push_back(r.first);
    // Converted to start and end so that a list of one range has the same key as
    // CountFunctionInsts uses for it.
    key.push_back(SaturatedEnd(r.first, r.second));
  }
  I64 count = 0;
  if (FindCachedInstCount(key, &count)) return count;
  for (size_t i = 0; i < key.size(); i += 2) count += CountFunctionInsts(key[i], key[i + 1]);
  CacheInstCount(key, count);
  return count;
}

U64 GetNearestStartAt(U64 p) {
  const CORE_IMAGE_SEGMENT* segment = nullptr;
  for (U32 i = 0, n = GetImageSegmentCount(); i < n; ++i) {
    const CORE_IMAGE_SEGMENT* s = GetImageSegment(i);
    // Compares the offset into the segment, which avoids computing an end that could overflow.
    if (s && p >= s->VirtAddr && p - s->VirtAddr < s->MemSize) {
      segment = s;
      break;
    }
  }
  if (!segment) return p;
  // Candidates above p are not preceding starts and are ignored; one at p is p itself.
  bool found = false;
  U64 q = 0;
  // Keeps the highest candidate at or below p, whichever source it came from.
  const auto consider = [&](U64 candidate) {
    if (candidate > p) return;
    if (!found || candidate > q) q = candidate;
    found = true;
  };
  const I64 mapping = GetMappingSymbolIndex(p);
  U64 mappingStart = 0;
  if (mapping >= 0 && GetMappingSymbolInfo(mapping, nullptr, nullptr, &mappingStart, nullptr, nullptr) >= 0)
    consider(AlignDown(mappingStart));
  if (ELF_FILE* file = GetProgramFile()) {
    const I32 index = ELF_FindElfSymbolByAddr(file, ELF_UnrelocateAddr(p, 1), false);
    const ELF_SYMBOL* symbol = index >= 0 ? ELF_GetElfSymbol(file, static_cast<U32>(index)) : nullptr;
    if (symbol) consider(ELF_RelocateAddr(ELF_RoundSymbolValue(symbol), 1, 0));
  }
  // Neither a mapping symbol nor an ELF symbol precedes p, so the segment start is the candidate.
  if (!found) q = segment->VirtAddr;
  // For q = 0x1000, p = 0x3000 lies 8192 bytes above and answers q; p = 0x4000 lies 12288 above
  // and answers itself.
  return p - q <= kNearestStartDistance ? q : p;
}

}  // namespace Core
