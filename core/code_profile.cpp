/*
 * Sums and classifies per-address execution counters over address ranges and caches the results. A
 * range statistic settles its bounds in PrepareRange, tries the cache of its kind, and on a miss
 * walks the aligned addresses and saves the result through Store, which also enters the range in a
 * tree. Whoever changes a counter has to call CodeProfile_InvalidateAt for its address, or drop
 * the caches, else the ranges around it keep their old values. Instruction look-ups share one
 * record, whose fields hold just until the next look-up.
 */
#include "core/code_profile.h"

#include <QHash>
#include <QSet>
#include <unordered_map>

#include "core/core.h"
#include "core/range_tree.h"
#include "debuginfo/line_table.h"
#include "foundation/app.h"
#include "foundation/log.h"

COUNTER_TABLE* CodeProfileFetchCounts = nullptr;
COUNTER_TABLE* CodeProfileAltExecCounts = nullptr;
COUNTER_TABLE* CodeProfileSnapshotFetchCounts = nullptr;
COUNTER_TABLE* CodeProfileSnapshotAltExecCounts = nullptr;

namespace {

// The highest address doubles as "no address" and as the clamp for range ends that would overflow.
// Ends are exclusive, so a walk clamped to it stops short of this address.
constexpr U64 kNone = ~0ull;

CODE_PROFILE_HOOKS g_hooks = {};

struct RANGE_KEY {
  U64 Start;
  U64 End;
  bool operator==(const RANGE_KEY& o) const { return Start == o.Start && End == o.End; }
};

struct RANGE_KEY_HASH {
  // Both bounds are cut to their low 32 bits and the sum wraps, so ranges that differ in the upper
  // halves alone collide; operator== compares the full values and keeps them apart. Start 0x10 and
  // End 0x20 give 22103 + 496 + 32 = 22631.
  size_t operator()(const RANGE_KEY& k) const {
    return static_cast<U32>(23u * 961u + static_cast<U32>(k.Start) * 31u + static_cast<U32>(k.End));
  }
};

// Index into g_caches. CACHE_PARTIAL_INSTS holds the results of CodeProfile_CountCoveredInsts,
// CACHE_ONE_WAY_CONDITIONALS those of CodeProfile_CountPartialInsts, CACHE_ALL_PARTIAL_LINES those
// of CodeProfile_CountCoveredLines and CACHE_REACHED_LINES those of CodeProfile_CountPartialLines.
// A new kind goes before CACHE_COUNT, which sizes the array.
enum CACHE_KIND {
  CACHE_FETCH_SUM,
  CACHE_EXEC_SUM,
  CACHE_PARTIAL_INSTS,
  CACHE_ONE_WAY_CONDITIONALS,
  CACHE_ALL_PARTIAL_LINES,
  CACHE_REACHED_LINES,
  CACHE_LINE_STATE,
  CACHE_COUNT
};

std::unordered_map<RANGE_KEY, U64, RANGE_KEY_HASH> g_caches[CACHE_COUNT];
// Finds the cached ranges around an address, which the hash maps cannot do. One tree serves the
// caches of every kind, so it must be cleared together with them.
RANGE_TREE_NODE* g_rangeTree = nullptr;
U64 g_rangeTreeCount = 0;
RANGE_TREE_LIST g_results = {};
CORE_INST_INFO g_instInfo = {};  // the shared record of instruction look-ups

void WarnTooLarge() {
  Log_Warning(QStringLiteral("code profile analysis aborted prematurely: byte size limit exceeded"));
}

bool HaveFetchTables() { return CodeProfileFetchCounts || CodeProfileSnapshotFetchCounts; }
bool HaveExecTables() { return CodeProfileAltExecCounts || CodeProfileSnapshotAltExecCounts; }

inline U64 Fetched(U64 a) {
  return CounterTable_Get(CodeProfileFetchCounts, a) + CounterTable_Get(CodeProfileSnapshotFetchCounts, a);
}
inline U64 NotExecuted(U64 a) {
  return CounterTable_Get(CodeProfileAltExecCounts, a) +
         CounterTable_Get(CodeProfileSnapshotAltExecCounts, a);
}

// The order of the tests matters: f == 0 is settled first, so e >= f cannot hold for an address
// without counts. With f = 10, e = 10 gives 1, e = 0 gives 2 and e = 4 gives 3.
int StateOf(U64 f, U64 e) {
  if (f == 0) return 0;
  if (e >= f) return 1;
  if (e == 0) return 2;
  return 3;
}

// Fills g_instInfo as a side effect, which IsConditional relies on when it reads the flags. A
// record of size 0 counts as not held.
bool StoreHolds(U64 a) {
  const INST_STORE_OPS* store = Core::GetInstStore();
  return store && store->Lookup && store->Lookup(&g_instInfo, a) >= 0 && g_instInfo.Size != 0;
}

bool IsConditional(U64 a) {
  // The store is asked first and the instruction is decoded when the store has no record of it.
  // Either way g_instInfo describes this address afterwards; if both fail the instruction passes
  // for unconditional.
  if (!(Core::IsInitialized() && StoreHolds(a)) &&
      Core::GetInstInfo(Core::GetImageModeAt(a), a, &g_instInfo) < 0)
    return false;
  return (g_instInfo.Flags & CORE_INST_FLAG_CONDITIONAL) != 0;
}

// An address counts as an instruction of the line statistics.
bool IsInstruction(U64 a) { return !Core::IsDataAddr(a) && Core::IsInitialized() && StoreHolds(a); }

// Returns 1 for a covered instruction, as a number so that callers can add it up. With f = 10, e =
// 3 both outcomes were seen and the answer is 1; with e = 0 it is 1 for an unconditional
// instruction only, because a conditional one has shown a single outcome.
U8 PartialAt(U64 a) {
  const U64 f = Fetched(a), e = NotExecuted(a);
  if (e > 0 && e < f) return 1;
  if (f > 0 && e == 0 && !IsConditional(a)) return 1;
  return 0;
}

U64 MinInstLen() {
  const U32 n = Core::GetStaticInfo().MinInstLen;
  return n ? n : 1;
}

// Must not be zero: ForEachAddr takes a remainder by it and steps by it.
U64 Alignment() {
  const U32 a = Core::GetInstAlignment();
  return a ? a : 1;
}

// Every aligned address from start rounded down to the alignment, below end.
template <typename Fn>
void ForEachAddr(U64 start, U64 end, Fn fn) {
  const U64 align = Alignment();
  // With an alignment of 2, a start of 0x1003 begins at 0x1002, so an instruction that the range
  // cuts into is included.
  for (U64 a = start - start % align; a < end; a += align) {
    fn(a);
    // Adding the step once more would wrap past the top of the address space and restart the walk
    // near zero.
    if (a > kNone - align) break;
  }
}

// The checks shared by the range statistics: false (answer 0) for an unusable range; widens an empty
// range to one instruction.
bool PrepareRange(U64 start, U64* end) {
  // The reversed range is refused before the subtraction below, which is unsigned and would wrap
  // to a huge length.
  if (start == kNone || *end < start) return false;
  if (*end - start > CODE_PROFILE_MAX_RANGE) {
    WarnTooLarge();
    return false;
  }
  // With a minimum length of 2, [0x100, 0x100) becomes [0x100, 0x102). The widening happens before
  // the cache look-up, so both spellings share one entry. Near the top of the address space the
  // end is clamped.
  if (*end == start) *end = start > kNone - MinInstLen() ? kNone : start + MinInstLen();
  return true;
}

bool Cached(int kind, U64 start, U64 end, U64* value) {
  auto it = g_caches[kind].find({start, end});
  if (it == g_caches[kind].end()) return false;
  *value = it->second;
  return true;
}

// Returns the value it was given, so callers can end with it. The range must be the one already
// settled by the caller, since it becomes the cache key.
U64 Store(int kind, U64 start, U64 end, U64 value) {
  // A walk over so few addresses costs about as much as a look-up, so such ranges enter neither
  // cache nor tree. CodeProfile_IsRangeAnalyzed uses the same limit and has to change with it.
  if (end - start <= 4) return value;
  g_caches[kind][{start, end}] = value;
  const RANGE_TREE_INTERVAL interval = {start, end, 1};
  U8 grew = 0, inserted = 0;
  // An insertion can hand back another root, which has to replace the old one. A range already
  // stored for another kind adds nothing to the count.
  if (RANGE_TREE_NODE* root = RangeTree_Insert(g_rangeTree, &interval, &grew, &inserted)) g_rangeTree = root;
  g_rangeTreeCount += inserted;
  return value;
}

// Common path of the statistics that add one number per address. The bounds are settled first,
// since they form the cache key, and perAddr runs on a cache miss only.
template <typename Fn>
U64 RangeStat(int kind, bool tablesExist, U64 start, U64 end, Fn perAddr) {
  if (!tablesExist || !PrepareRange(start, &end)) return 0;
  U64 value = 0;
  if (Cached(kind, start, end, &value)) return value;
  ForEachAddr(start, end, [&](U64 a) { value += perAddr(a); });
  return Store(kind, start, end, value);
}

// No fetch in the range: no instruction is covered or partial and no line reached. After a stop most of a
// large program's functions never ran, and their per-instruction look-ups are the costly part.
bool NothingFetched(U64 start, U64 end) { return CodeProfile_AnalyzeRange(start, end) == 0; }

// Visits the instructions of a range with their source line: an instruction without a valid location
// takes that of the previous instruction, and is skipped when there is none.
template <typename Fn>
void ForEachInstLine(U64 start, U64 end, Fn fn) {
  bool havePrevious = false;
  U32 previousLine = 0;
  ForEachAddr(start, end, [&](U64 a) {
    if (!IsInstruction(a)) return;
    const CSrcLoc loc = ELFW_GetSrcLocAt(a);
    if (loc.IsValid()) {
      previousLine = loc.Line;
      havePrevious = true;
    } else if (!havePrevious) {
      return;
    }
    fn(a, previousLine);
  });
}

template <typename Fn>
U64 LineStat(int kind, U64 start, U64 end, Fn count) {
  if (!HaveFetchTables() || !PrepareRange(start, &end)) return 0;
  // Without an initialized core IsInstruction rejects every address. Returning before Store keeps
  // that empty answer out of the cache, where it would outlive the initialization.
  if (!Core::IsInitialized()) return 0;
  U64 value = 0;
  if (Cached(kind, start, end, &value)) return value;
  return Store(kind, start, end, NothingFetched(start, end) ? 0 : count(start, end));
}

// The filter applies when the preference is on and the model has installed its hook; in the other
// cases nothing is excluded.
bool Excluded(U64 a) {
  return App_GetSysVarValue(PREF_EXEC_PROFILE_RESPECTS_FILTERS, 0) != 0 &&
         g_hooks.IsInstExcludedFromCoverage && g_hooks.IsInstExcludedFromCoverage(a) != 0;
}

// Walks the blocks of the source line at start and classifies the line. An instruction without a
// fetch inside a block that ran decides for 1 at once; otherwise the one-way conditionals choose
// between 2, 3 and 4.
int ComputeLineState(U64 start, U64 end) {
  const CSrcLoc loc = ELFW_GetSrcLocAt(start);
  U64 total = 0;
  bool oneWay = false, alwaysExecuted = false;
  for (const ELFW_ADDR_RANGE& block : ELFW_GetSrcLocAddrBlocks(loc, start, end - start)) {
    const U64 blockEnd = block.first + block.second;
    const U64 sum = CodeProfile_AnalyzeRange(block.first, blockEnd);
    total += sum;
    // A block without a fetch is passed over before its instructions are looked at, so it does not
    // turn the line into state 1 when another block of the line ran.
    if (sum == 0) continue;
    bool neverFetched = false;
    ForEachAddr(block.first, blockEnd, [&](U64 a) {
      // ForEachAddr cannot be left early from the callback, so the flag turns the remaining calls
      // into no-ops.
      if (neverFetched || !IsInstruction(a) || Excluded(a)) return;
      const U64 f = Fetched(a);
      if (f == 0) {
        neverFetched = true;
        return;
      }
      const int s = StateOf(f, NotExecuted(a));
      if (IsConditional(a)) {
        // A conditional in state 1 leads to result 4, while conditionals in state 2 alone lead to
        // 3. One in state 3 has shown both outcomes and sets neither flag.
        if (s == 1) alwaysExecuted = true;
        if (s == 1 || s == 2) oneWay = true;
      }
    });
    if (neverFetched) return 1;
  }
  if (total == 0) return 0;
  if (!oneWay) return 2;
  return alwaysExecuted ? 4 : 3;
}

bool HasValidLine(U64 a) { return ELFW_GetSrcLocAt(a).IsValid(); }

CODE_PROFILE_PIXMAP Pixmap(U8 kind, I32 first, I32 second, int width, int height) {
  return {kind, first, second, width, height};
}

}  // namespace

void CodeProfile_SetHooks(const CODE_PROFILE_HOOKS* hooks) {
  // The table is copied, so the caller's structure need not outlive the call.
  g_hooks = hooks ? *hooks : CODE_PROFILE_HOOKS{};
}
const CODE_PROFILE_HOOKS& CodeProfile_GetHooks() { return g_hooks; }

int CodeProfile_CreateTables(U32 addrSize) {
  // Existing tables are released first, so a repeated call starts from nothing instead of leaking
  // them.
  CodeProfile_DestroyTables();
  COUNTER_TABLE** tables[] = {&CodeProfileFetchCounts, &CodeProfileAltExecCounts,
                              &CodeProfileSnapshotFetchCounts, &CodeProfileSnapshotAltExecCounts};
  for (COUNTER_TABLE** t : tables) {
    *t = CounterTable_CreateTable(addrSize);
    if (!*t) {
      CodeProfile_DestroyTables();
      return -1;
    }
  }
  CodeProfile_ResetCounters();
  return 0;
}

void CodeProfile_DestroyTables() {
  COUNTER_TABLE** tables[] = {&CodeProfileFetchCounts, &CodeProfileAltExecCounts,
                              &CodeProfileSnapshotFetchCounts, &CodeProfileSnapshotAltExecCounts};
  for (COUNTER_TABLE** t : tables) {
    CounterTable_DestroyTable(*t);
    *t = nullptr;
  }
  // The cached sums were derived from the tables just destroyed.
  CodeProfile_ClearCaches();
}

U64 CodeProfile_GetTotalCount() {
  return CounterTable_GetTotal(CodeProfileFetchCounts) +
         CounterTable_GetTotal(CodeProfileSnapshotFetchCounts);
}

U64 CodeProfile_GetFetchCount(U64 address) {
  return address == kNone || !HaveFetchTables() ? 0 : Fetched(address);
}

U64 CodeProfile_GetAltExecCount(U64 address) {
  return address == kNone || !HaveExecTables() ? 0 : NotExecuted(address);
}

int CodeProfile_GetInstState(U64 address) {
  return StateOf(CodeProfile_GetFetchCount(address), CodeProfile_GetAltExecCount(address));
}

U8 CodeProfile_IsInstCovered(U64 address) {
  if (address == kNone || !HaveFetchTables()) return 0;
  return PartialAt(address);
}

U64 CodeProfile_AnalyzeRange(U64 start, U64 end) {
  return RangeStat(CACHE_FETCH_SUM, HaveFetchTables(), start, end, [](U64 a) { return Fetched(a); });
}

U64 CodeProfile_AnalyzeAltExecRange(U64 start, U64 end) {
  return RangeStat(CACHE_EXEC_SUM, HaveExecTables(), start, end, [](U64 a) { return NotExecuted(a); });
}

U64 CodeProfile_GetRangeExecCount(U64 start, U64 end) {
  // Settling the range here gives both sums the same bounds, and an oversized range is reported
  // once instead of twice.
  if (!PrepareRange(start, &end)) return 0;
  const U64 fetched = CodeProfile_AnalyzeRange(start, end);
  const U64 notExecuted = CodeProfile_AnalyzeAltExecRange(start, end);
  return fetched > notExecuted ? fetched - notExecuted : 0;
}

U64 CodeProfile_CountCoveredInsts(U64 start, U64 end) {
  // Also leaves for a refused range, whose sum is 0, so RangeStat does not issue the warning a
  // second time.
  if (NothingFetched(start, end)) return 0;
  return RangeStat(CACHE_PARTIAL_INSTS, HaveFetchTables(), start, end,
                   [](U64 a) { return U64(CodeProfile_IsInstCovered(a)); });
}

U64 CodeProfile_CountPartialInsts(U64 start, U64 end) {
  if (NothingFetched(start, end)) return 0;
  return RangeStat(CACHE_ONE_WAY_CONDITIONALS, HaveFetchTables(), start, end, [](U64 a) -> U64 {
    const U64 f = Fetched(a);
    if (f == 0) return 0;
    const U64 e = NotExecuted(a);
    // The counters are compared first because they are cheap; the instruction look-up runs for
    // one-way candidates only. With f = 5, e = 5 or e = 0 can count, e = 2 cannot.
    return (e >= f || e == 0) && IsConditional(a) ? 1 : 0;
  });
}

// Tallies per line how many instructions it has and how many are covered, and counts the lines
// where the two agree. A line with 3 instructions of which 2 are covered is left out here and
// counted by CodeProfile_CountPartialLines.
U64 CodeProfile_CountCoveredLines(U64 start, U64 end) {
  return LineStat(CACHE_ALL_PARTIAL_LINES, start, end, [](U64 s, U64 e) {
    QHash<U32, QPair<U64, U64>> lines;  // line: instructions, covered ones
    ForEachInstLine(s, e, [&](U64 a, U32 line) {
      QPair<U64, U64>& l = lines[line];
      ++l.first;
      l.second += PartialAt(a);
    });
    U64 n = 0;
    for (const QPair<U64, U64>& l : lines)
      if (l.first == l.second) ++n;
    return n;
  });
}

U64 CodeProfile_CountPartialLines(U64 start, U64 end) {
  return LineStat(CACHE_REACHED_LINES, start, end, [](U64 s, U64 e) {
    QHash<U32, QPair<bool, bool>> lines;  // line: something fetched, something not covered
    ForEachInstLine(s, e, [&](U64 a, U32 line) {
      QPair<bool, bool>& l = lines[line];
      if (Fetched(a) > 0) l.first = true;
      // A fetched one-way conditional sets both flags by itself, so a line can be partial although
      // all its instructions were fetched.
      if (!PartialAt(a)) l.second = true;
    });
    U64 n = 0;
    for (const QPair<bool, bool>& l : lines)
      if (l.first && l.second) ++n;
    return n;
  });
}

int CodeProfile_GetLineState(U64 start, U64 end) {
  // Unlike the range statistics, address 0 is refused and an empty range is not widened.
  if (!Core::IsInitialized() || start == 0 || start == kNone || end < start || !HaveFetchTables()) return 0;
  if (end - start > CODE_PROFILE_MAX_RANGE) {
    WarnTooLarge();
    return 0;
  }
  U64 value = 0;
  if (Cached(CACHE_LINE_STATE, start, end, &value)) return static_cast<int>(value);
  return static_cast<int>(
      Store(CACHE_LINE_STATE, start, end, static_cast<U64>(ComputeLineState(start, end))));
}

U64 CodeProfile_CountFetchedInsts(U64 start, U64 size) {
  if (start == kNone || (start == 0 && size == 0)) return 0;
  if (size > CODE_PROFILE_MAX_RANGE) {
    WarnTooLarge();
    return 0;
  }
  // An empty range asks about the address alone: it counts when it has a valid source location,
  // whatever its counters say.
  if (size == 0) return HasValidLine(start) ? 1 : 0;
  if (!HaveFetchTables()) return 0;
  // The comparison is made on the remaining distance because start + size itself could wrap.
  const U64 end = size > kNone - start ? kNone : start + size;
  U64 n = 0;
  ForEachAddr(start, end, [&](U64 a) { n += Fetched(a) > 0 ? 1 : 0; });
  return n;
}

U64 CodeProfile_CountFetchedLines(const QList<QPair<U64, U64>>& ranges) {
  // A set, so a line reached through several instructions or ranges counts once.
  QSet<U32> lines;
  for (const QPair<U64, U64>& r : ranges) {
    const U64 start = r.first, size = r.second;
    if (start == kNone || (start == 0 && size == 0)) return 0;
    if (size > CODE_PROFILE_MAX_RANGE) {
      WarnTooLarge();
      return 0;
    }
    if (size == 0) return HasValidLine(start) ? 1 : 0;
    if (!HaveFetchTables()) continue;
    const U64 end = size > kNone - start ? kNone : start + size;
    ForEachAddr(start, end, [&](U64 a) {
      if (Fetched(a) == 0) return;
      const CSrcLoc loc = ELFW_GetSrcLocAt(a);
      if (loc.IsValid()) lines.insert(loc.Line);
    });
  }
  return static_cast<U64>(lines.size());
}

CODE_PROFILE_PIXMAP CodeProfile_GetInstStatePixmap(U64 address, int width, int height) {
  const int s = CodeProfile_GetInstState(address);
  if (s == 0) return Pixmap(CODE_PROFILE_PIXMAP_NULL, -1, -1, width, height);
  // An unconditional instruction that was fetched, or a conditional one with both outcomes, gets
  // the plain good colour. What remains is a one-way conditional, and the order of the two swatch
  // colours tells which outcome was seen.
  if (!IsConditional(address) || s == 3)
    return Pixmap(CODE_PROFILE_PIXMAP_FILLED, CODE_PROFILE_COLOR_GOOD, -1, width, height);
  return s == 1 ? Pixmap(CODE_PROFILE_PIXMAP_SWATCH, CODE_PROFILE_COLOR_BAD, CODE_PROFILE_COLOR_GOOD, width,
                         height)
                : Pixmap(CODE_PROFILE_PIXMAP_SWATCH, CODE_PROFILE_COLOR_GOOD, CODE_PROFILE_COLOR_BAD, width,
                         height);
}

CODE_PROFILE_PIXMAP CodeProfile_GetLineStatePixmap(U64 start, U64 end, int width, int height) {
  switch (CodeProfile_GetLineState(start, end)) {
    case 1:
      return Pixmap(CODE_PROFILE_PIXMAP_FILLED, CODE_PROFILE_COLOR_BAD, -1, width, height);
    case 2:
      return Pixmap(CODE_PROFILE_PIXMAP_FILLED, CODE_PROFILE_COLOR_GOOD, -1, width, height);
    case 3:
      return Pixmap(CODE_PROFILE_PIXMAP_SWATCH, CODE_PROFILE_COLOR_GOOD, CODE_PROFILE_COLOR_BAD, width,
                    height);
    case 4:
      return Pixmap(CODE_PROFILE_PIXMAP_SWATCH, CODE_PROFILE_COLOR_BAD, CODE_PROFILE_COLOR_GOOD, width,
                    height);
    default:
      return Pixmap(CODE_PROFILE_PIXMAP_NULL, -1, -1, width, height);
  }
}

void CodeProfile_InvalidateAt(U64 address) {
  g_results.Count = 0;
  RangeTree_Collect(g_rangeTree, address, address, &g_results);
  for (U64 i = 0; i < g_results.Count; ++i) {
    const RANGE_TREE_INTERVAL& r = g_results.pItems[i];
    // The end of a range is exclusive: a change at 0x110 does not touch [0x100, 0x110), though the
    // tree may report it for that point.
    if (address >= r.High) continue;
    // Drops the values of all kinds but leaves the range in the tree, so
    // CodeProfile_GetCachedRangeCount does not fall and a recomputed range finds its node again.
    for (auto& cache : g_caches) cache.erase({r.Low, r.High});
  }
}

void CodeProfile_ClearCaches() {
  for (auto& cache : g_caches) cache.clear();
  RangeTree_Free(g_rangeTree);
  g_rangeTree = nullptr;
  g_rangeTreeCount = 0;
  RangeTree_FreeList(&g_results);
}

void CodeProfile_ResetCounters() {
  COUNTER_TABLE* tables[] = {CodeProfileAltExecCounts, CodeProfileFetchCounts,
                             CodeProfileSnapshotAltExecCounts, CodeProfileSnapshotFetchCounts};
  for (COUNTER_TABLE* t : tables) {
    if (!t) continue;
    for (U32 i = 0; i < CounterTable_GetRegistryCount(); ++i)
      CounterTable_SetTotal(CounterTable_GetRegistered(i), 0);
    CounterTable_Clear(t);
  }
  // Cached sums would otherwise still show the counts from before the reset.
  CodeProfile_ClearCaches();
}

U64 CodeProfile_GetCachedRangeCount() { return g_rangeTreeCount; }

bool CodeProfile_IsRangeAnalyzed(U64 start, U64 end) {
  // The statistics answer such ranges at once with 0, so there is nothing left to compute.
  if (!HaveFetchTables() || start == kNone || end < start || end - start > CODE_PROFILE_MAX_RANGE)
    return true;
  // Same widening as in PrepareRange, so the key matches the stored one; the size test above is
  // repeated without the warning, as this is just a question.
  if (end == start) end = start > kNone - MinInstLen() ? kNone : start + MinInstLen();
  // Short ranges are not cached and cost a few look-ups.
  if (end - start <= 4) return true;
  U64 value = 0;
  if (!Cached(CACHE_FETCH_SUM, start, end, &value)) return false;
  // With a fetch sum of 0, NothingFetched spares the instruction and line counts their walk, so
  // their entries need not exist.
  if (value == 0) return true;
  for (int kind : {CACHE_EXEC_SUM, CACHE_PARTIAL_INSTS, CACHE_ONE_WAY_CONDITIONALS, CACHE_ALL_PARTIAL_LINES,
                   CACHE_REACHED_LINES})
    if ((kind != CACHE_EXEC_SUM || HaveExecTables()) && !Cached(kind, start, end, &value)) return false;
  return true;
}
