// Code and data pieces of address ranges, and the address blocks of source lines inside them.

#include <QHash>
#include <QMutexLocker>
#include <algorithm>

#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "foundation/conversions.h"
#include "foundation/log.h"

namespace {

// Splits address ranges into code and data by walking the ELF symbols, and into source-line blocks
// by stepping through the addresses one instruction alignment at a time. The Compute functions do
// the walking, and most of the Get functions around them answer from one shared set of caches tied
// to the open program. Line units build on both kinds of block: the span of a line first, then the
// separate runs of that line inside the span. Public functions call each other while holding
// ELFW_Lock, so it has to stay a recursive lock.
constexpr U64 kAllOnes = ~0ull;
// Bounds the address-by-address walks: a range of exactly this size is still walked, a larger one
// is logged and given up.
constexpr U64 kSizeLimit = 10000000;

// An end that wraps past the top of the address space becomes all ones, so comparisons with it
// still hold.
U64 SatEnd(const ELFW_ADDR_RANGE& r) { return r.first + r.second < r.first ? kAllOnes : r.first + r.second; }

U64 Alignment() { return ELFW_GetInstAlignment(); }

// With an alignment of 4, 0x107 becomes 0x104. All ones is kept as it is because it marks an
// invalid address.
U64 AlignDown(U64 a) { return a == kAllOnes ? a : a - a % Alignment(); }

QString Hex(U64 v) { return QStringLiteral("0x") + QString::number(v, 16).toUpper(); }

// Ranges -> blocks and counts; emptied whenever another program is open. Keyed by the ranges themselves: a
// hash of them as the key let two ranges that hash alike answer with each other's blocks.
using RANGE_LIST = QList<ELFW_ADDR_RANGE>;
struct BLOCK_CACHES {
  const ELF_FILE* File = nullptr;
  QString Path;
  QHash<RANGE_LIST, RANGE_LIST> Blocks;
  QHash<RANGE_LIST, U32> Counts;
  // (start, size, file, line) of ELFW_GetSrcLocAddrBlocks
  QHash<QPair<ELFW_ADDR_RANGE, QPair<U32, U32>>, QList<ELFW_ADDR_RANGE>> LocBlocks;
  QHash<RANGE_LIST, QList<ELFW_SRC_LINE_UNIT>> Units;
};

// Call with ELFW_Lock held. Both pointer and path are compared, since a newly opened file can get
// the address of a closed one. The reference stays good across nested calls because the object is
// static.
BLOCK_CACHES& Caches() {
  static BLOCK_CACHES c;
  const ELFW_STATE& s = ELFW_State();
  if (c.File != s.CurrentFile || c.Path != s.ProgramFilePath) {
    c = BLOCK_CACHES();
    c.File = s.CurrentFile;
    c.Path = s.ProgramFilePath;
  }
  return c;
}

}  // namespace

// Needed when the answers go stale while file and path stay the same, which the check in Caches()
// cannot notice.
void ELFW_ClearCodePieceCaches() {
  QMutexLocker lock(&ELFW_Lock);
  Caches() = BLOCK_CACHES();
}

namespace {

bool SameLine(const CSrcLoc& a, const CSrcLoc& b) { return a.FileNo == b.FileNo && a.Line == b.Line; }

}  // namespace

// Returns 1 for data, 0 for an address that is exactly where its source line starts, and -1 when
// neither is shown. If a line starts at 0x100, asking for 0x102 gives -1. The piece walk tests
// only for 1, so undecided addresses count as code.
int ELFW_ClassifyCodeAddr(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  if (ELFW_IsDataAddr(Addr)) return 1;
  ELF_SYM_HANDLE e = ELFW_GetElfSymbolAt(Addr);
  if (e != 0 && ELF_GetSymbolTag(e) == 1) return 1;
  CSrcLoc loc = ELFW_GetSrcLocAt(Addr);
  if (loc.IsValid() && ELFW_GetSrcLocAddr(loc) == Addr) return 0;
  return -1;
}

// Each symbol's kind holds until the next symbol, and neighbours of one kind merge. For 0x100 with
// size 0x40 and symbols at 0x100 (code), 0x120 (data), 0x130 (code) and 0x140, the result is 0x100
// size 0x20 and 0x130 size 0x10. An empty list means that everything is data, while the whole
// range is also the answer when the symbols cannot decide.
QList<ELFW_ADDR_RANGE> ELFW_GetCodePieces(ELFW_ADDR_RANGE Range) {
  QMutexLocker lock(&ELFW_Lock);
  const ELFW_STATE& s = ELFW_State();
  const QList<ELFW_ADDR_RANGE> whole{Range};
  if (s.ElfSymbolList.isEmpty()) return whole;
  if (Range.second > kSizeLimit) {
    Log_Warning(QStringLiteral("Size of symbol @ ") + Hex(Range.first) +
                QStringLiteral(" exceeds limit for source line count analysis"));
    return whole;
  }
  const QList<U64>& addrs = s.ElfSymbolAddrList;
  auto it = std::lower_bound(addrs.begin(), addrs.end(), Range.first);
  if (it == addrs.end()) return whole;
  // The range starts between two symbols, so the earlier one decides the kind of its first bytes.
  if (*it != Range.first) {
    if (it == addrs.begin()) return whole;
    --it;
  }
  const U64 end = SatEnd(Range);
  QList<ELFW_ADDR_RANGE> out;
  bool inData = ELFW_ClassifyCodeAddr(*it) == 1;
  U64 pieceStart = Range.first;
  // Ends the last piece at the range end, not at the symbol that stopped the walk, which may lie
  // well beyond it.
  auto close = [&]() {
    if (!inData) out.append({pieceStart, pieceStart < end ? end - pieceStart : 0});
  };
  for (++it; it != addrs.end(); ++it) {
    U64 a = AlignDown(*it);
    bool isData = ELFW_ClassifyCodeAddr(a) == 1;
    if (a >= end) {
      close();
      return out;
    }
    if (inData) {
      if (!isData) pieceStart = a;
    } else if (isData) {
      out.append({pieceStart, a > pieceStart ? a - pieceStart : 0});
    }
    inData = isData;
  }
  close();
  return out;
}

// The complement of the code pieces: in the example of ELFW_GetCodePieces, the gap 0x120 size 0x10
// remains.
QList<ELFW_ADDR_RANGE> ELFW_GetDataPieces(ELFW_ADDR_RANGE Range) {
  QMutexLocker lock(&ELFW_Lock);
  QList<ELFW_ADDR_RANGE> code = ELFW_GetCodePieces(Range);
  if (code.isEmpty()) return {Range};
  // Also taken when the code walk gave up, for instance on an oversized range, so such a range
  // reports no data.
  if (code.size() == 1 && code.first() == Range) return {};
  const U64 end = SatEnd(Range);
  QList<ELFW_ADDR_RANGE> out;
  U64 at = Range.first;
  for (const ELFW_ADDR_RANGE& piece : code) {
    if (piece.first > at) out.append({at, piece.first - at});
    at = std::max(at, SatEnd(piece));
  }
  if (end > at) out.append({at, end - at});
  return out;
}

QList<ELFW_ADDR_RANGE> ELFW_ComputeLineBlocks(ELFW_ADDR_RANGE Range) {
  QMutexLocker lock(&ELFW_Lock);
  QList<ELFW_ADDR_RANGE> out;
  if (Range.first == kAllOnes || Range.second == 0 || !ELFW_IsCoreInitialized()) return out;
  if (Range.second > kSizeLimit) {
    Log_Warning(QStringLiteral("Size of function @ ") + Hex(Range.first) +
                QStringLiteral(" exceeds limit for source line count analysis"));
    return out;
  }
  const U64 end = SatEnd(Range);
  const U64 step = Alignment();
  QHash<QPair<U32, U32>, int> index;  // (file, line) -> position in out
  CSrcLoc current;
  // Data has no line; an address without a location keeps the current one.
  CLineWalk walk(AlignDown(Range.first), end);
  for (U64 a = AlignDown(Range.first);; a += step) {
    CSrcLoc line = current;
    walk.Step(a, &line);
    // Work is due only where the line changes, and at the end, where the last run must still be
    // closed.
    if (!(SameLine(line, current) && a != end)) {
      auto it = index.constFind({current.FileNo, current.Line});
      // The size is measured from the line's first address, so a later run stretches the existing
      // block over whatever lies between.
      if (it != index.constEnd() && a > out[*it].first) out[*it].second = a - out[*it].first;
      if (line.IsValid() && a < end && !index.contains({line.FileNo, line.Line})) {
        index.insert({line.FileNo, line.Line}, int(out.size()));
        out.append({a, 0});
      }
      current = line;
    }
    if (a >= end) break;
    // The range end itself is always visited, also when it is not aligned.
    a = end - a < step ? end - step : a;
  }
  return out;
}

// Shares its cache entries with ELFW_GetLineBlocksOfRanges called on a one-range list; the two
// agree because blocks are found in ascending order.
QList<ELFW_ADDR_RANGE> ELFW_GetLineBlocks(ELFW_ADDR_RANGE Range) {
  QMutexLocker lock(&ELFW_Lock);
  BLOCK_CACHES& c = Caches();
  const RANGE_LIST key{Range};
  auto it = c.Blocks.constFind(key);
  if (it != c.Blocks.constEnd()) return *it;
  QList<ELFW_ADDR_RANGE> blocks = ELFW_ComputeLineBlocks(Range);
  // Without a core the answer is empty for now, not for good: kept, it would leave the range without
  // lines once the plug-in has loaded.
  if (ELFW_IsCoreInitialized()) {
    c.Blocks.insert(key, blocks);
    c.Counts.insert(key, U32(blocks.size()));
  }
  return blocks;
}

// Counts is filled together with Blocks, so a hit needs no copy of the block list.
U32 ELFW_GetLineCount(ELFW_ADDR_RANGE Range) {
  QMutexLocker lock(&ELFW_Lock);
  BLOCK_CACHES& c = Caches();
  auto it = c.Counts.constFind(RANGE_LIST{Range});
  if (it != c.Counts.constEnd()) return *it;
  return U32(ELFW_GetLineBlocks(Range).size());
}

// Each range is walked on its own, so a line present in two ranges gets a block in each. The key
// keeps the order of the ranges: the same ranges in another order are computed again.
QList<ELFW_ADDR_RANGE> ELFW_GetLineBlocksOfRanges(const QList<ELFW_ADDR_RANGE>& Ranges) {
  QMutexLocker lock(&ELFW_Lock);
  BLOCK_CACHES& c = Caches();
  const RANGE_LIST& key = Ranges;
  auto it = c.Blocks.constFind(key);
  if (it != c.Blocks.constEnd()) return *it;
  QList<ELFW_ADDR_RANGE> out;
  for (const ELFW_ADDR_RANGE& r : Ranges) out += ELFW_ComputeLineBlocks(r);
  std::sort(out.begin(), out.end(),
            [](const ELFW_ADDR_RANGE& a, const ELFW_ADDR_RANGE& b) { return a.first < b.first; });
  if (ELFW_IsCoreInitialized()) {
    c.Blocks.insert(key, out);
    c.Counts.insert(key, U32(out.size()));
  }
  return out;
}

QList<ELFW_ADDR_RANGE> ELFW_GetSrcLineSpans(const QList<ELFW_ADDR_RANGE>& Ranges) {
  return ELFW_GetLineBlocksOfRanges(Ranges);
}

QList<ELFW_ADDR_RANGE> ELFW_ComputeSrcLocBlocks(const CSrcLoc& Loc, ELFW_ADDR_RANGE Range) {
  QMutexLocker lock(&ELFW_Lock);
  QList<ELFW_ADDR_RANGE> out;
  if (Range.first == kAllOnes || Range.second == 0 || !ELFW_IsCoreInitialized()) return out;
  if (Range.second > kSizeLimit) {
    Log_Warning(QStringLiteral("Size of function @ ") + Hex(Range.first) +
                QStringLiteral(" exceeds limit for instruction count analysis"));
    return out;
  }
  const U64 end = SatEnd(Range);
  const U64 step = Alignment();
  CSrcLoc current;
  bool open = false;
  bool first = true;
  // Data has no line; an address without a location keeps the current one.
  CLineWalk walk(AlignDown(Range.first), end);
  for (U64 a = AlignDown(Range.first);; a += step) {
    CSrcLoc line = current;
    walk.Step(a, &line);
    if (first || !SameLine(line, current) || a == end) {
      // The open flag ensures that out.last() exists and is the run still waiting for its size.
      if (!first && SameLine(current, Loc) && open) {
        out.last().second = a - out.last().first;
        open = false;
      }
      if ((SameLine(line, Loc) || !Loc.IsValid()) && a < end && (first || !SameLine(line, current))) {
        out.append({a, 0});
        open = true;
      }
      current = line;
      first = false;
    }
    if (a >= end) break;
    // The range end itself is always visited, also when it is not aligned.
    a = end - a < step ? end - step : a;
  }
  return out;
}

QList<ELFW_ADDR_RANGE> ELFW_GetSrcLocAddrBlocks(const CSrcLoc& Loc, ELFW_ADDR_RANGE Range) {
  QMutexLocker lock(&ELFW_Lock);
  BLOCK_CACHES& c = Caches();
  // File and line are enough as the key, because SameLine compares nothing else of a location.
  const QPair<ELFW_ADDR_RANGE, QPair<U32, U32>> key(Range, QPair<U32, U32>(Loc.FileNo, Loc.Line));
  auto it = c.LocBlocks.constFind(key);
  if (it != c.LocBlocks.constEnd()) return *it;
  QList<ELFW_ADDR_RANGE> blocks = ELFW_ComputeSrcLocBlocks(Loc, Range);
  // Without a core the answer is empty for now, not for good: a plug-in may be loaded later.
  if (ELFW_IsCoreInitialized()) c.LocBlocks.insert(key, blocks);
  return blocks;
}

U64 ELFW_ComputeSrcFileCodeSize(U32 FileNo) {
  QMutexLocker lock(&ELFW_Lock);
  // The file ranges must be built before they are read. A file number without ranges then sums to
  // 0.
  ELFW_EnsureTables(ELFW_TABLE_FILE_RANGES);
  U64 sum = 0;
  for (const ELFW_ADDR_RANGE& r : ELFW_State().FileAddrRanges.value(FileNo)) sum += r.second;
  return sum;
}

QList<ELFW_SRC_LINE_UNIT> ELFW_GetSrcLineUnits(const QList<ELFW_ADDR_RANGE>& Ranges) {
  QMutexLocker lock(&ELFW_Lock);
  BLOCK_CACHES& c = Caches();
  auto it = c.Units.constFind(Ranges);
  if (it != c.Units.constEnd()) return *it;
  QList<ELFW_SRC_LINE_UNIT> out;
  for (const ELFW_ADDR_RANGE& span : ELFW_GetLineBlocksOfRanges(Ranges)) {
    ELFW_SRC_LINE_UNIT& unit = out.emplaceBack();
    unit.Span = span;
    // The unit stays in the list with just its span, so units and spans still match one to one.
    if (span.second == 0 || span.first == kAllOnes || span.second > kSizeLimit) continue;
    // A span begins where its line was first met, so its first address names the line.
    unit.Loc = ELFW_GetSrcLocAt(span.first);
    unit.Blocks = ELFW_GetSrcLocAddrBlocks(unit.Loc, span);
  }
  if (ELFW_IsCoreInitialized()) c.Units.insert(Ranges, out);
  return out;
}
