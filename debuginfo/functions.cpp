// Functions list, inline expansions, function interval tree, file function map, file address
// ranges and the declaration-line index.

#include "debuginfo/functions.h"

#include <QHash>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "debuginfo/dead_code.h"
#include "debuginfo/die_code.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/dwarf_load.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "foundation/address_range.h"

namespace {

constexpr U64 kAllOnes = ~0ull;

// What the questions at an address build before the program's function tree is: the functions and
// instances of the units whose code lies around the address, which answer for the addresses of a window
// as the program's tree will (every interval that meets it, and every function start that cuts one).
struct NEAR_TABLES {
  bool Known = false;
  std::vector<CAddrInterval> UnitPieces;  // the units' code ranges, Payload the unit's index in Units
  std::vector<U64> Units;                 // every unit's start, sorted
  std::vector<U32> EverywhereUnits;       // units with no code range of their own: asked at every address
  // Per unit, and last for entries of no unit Units names (a partial unit, or a key not known), the
  // indices of its entries in the DWARF functions list and in the inlined list, ascending.
  std::vector<std::vector<U32>> FunctionsOf;
  std::vector<std::vector<U32>> InlinedOf;
  size_t InlinedCount = 0;
  size_t Taken = 0;                         // the entries the windows built so far took
  std::vector<CAddrInterval> ElfFunctions;  // the function symbols in list order, Payload the handle
  U64 Low = 1, High = 0;                    // the window the intervals answer for
  std::vector<CAddrInterval> Intervals;     // sorted by first address
  int Builds = 0;
};

struct FUNCTION_TABLES {
  QMultiHash<U64, U64> InlineExpansions;  // origin -> instances (0 without origin)
  std::vector<CAddrInterval> FunctionIntervals;
  CIntervalTree FunctionTree;
  QMultiHash<U64, U64> DeclLineIndex;
  // The instances' origins in the order of their first instance: the functions list takes the origins
  // the DWARF function list lacks in this order (the map's own order changes from run to run).
  std::vector<U64> OriginOrder;
  NEAR_TABLES Near;
};

// The data pieces of function ranges. Every function's are asked for each time a profile tree or export
// is built, and each answer walks the symbols inside the range: kept for the program they were computed
// for, under the instruction alignment they were computed with, and only once the core decodes (before,
// the data addresses are not known).
struct DATA_RANGE_CACHE {
  const ELF_FILE* File = nullptr;
  QString Path;
  U32 Alignment = 0;
  QHash<ELFW_ADDR_RANGE, QList<ELFW_ADDR_RANGE>> Ranges;
};

DATA_RANGE_CACHE& DataRangeCache() {
  static DATA_RANGE_CACHE* c = new DATA_RANGE_CACHE;
  return *c;
}

FUNCTION_TABLES& Tables() {
  static FUNCTION_TABLES* t = new FUNCTION_TABLES;
  return *t;
}

U64 SatEnd(U64 start, U64 size) { return start + size < start ? kAllOnes : start + size; }

bool IsValidCodeStart(U64 start, U64 size) {
  if (size == 0 || start == kAllOnes) return false;
  return ELF_UnrelocateAddr(start, 0) >= ELFW_State().ImageLowestVirtAddr;
}

bool IsValidCodeStart(const ELFW_ADDR_RANGE& r) { return IsValidCodeStart(r.first, r.second); }

// Where two intervals cover the same addresses, the outer one: a symbol of the symbol table before any
// debugging entry, and of two entries the one met first in the section (an inlined call whose whole code is
// one call inlined into it has a child of the same range, which is its inner frame).
U64 NestOrder(ELF_SYM_HANDLE h) { return ELF_IsElfSymbolHandle(h) ? 0 : (h & ((1ull << 49) - 1)) + 1; }

// By first address; among equal starts the longer first, so that nested instances follow the
// ones that contain them.
bool SortByFirst(const CAddrInterval& a, const CAddrInterval& b) {
  if (a.First != b.First) return a.First < b.First;
  if (a.Last != b.Last) return a.Last > b.Last;
  return NestOrder(a.Payload) < NestOrder(b.Payload);
}

// The same as an object, so that the sorts inline the comparison rather than call through a pointer: the
// root sorts every interval of the program.
struct ByFirst {
  bool operator()(const CAddrInterval& a, const CAddrInterval& b) const { return SortByFirst(a, b); }
};

// The children get their intervals in the order of the parent's sorted list: they are mostly sorted
// already, and a stable sort of a sorted list leaves it as it is.
void SortIntervals(std::vector<CAddrInterval>& v) {
  if (!std::is_sorted(v.begin(), v.end(), ByFirst())) std::stable_sort(v.begin(), v.end(), ByFirst());
}

U32 Djb2(const char* raw) {
  if (!raw) return 0;
  U32 h = 5381;
  for (const char* p = raw; *p; ++p)
    h = h * 33 + static_cast<U32>(static_cast<I32>(static_cast<signed char>(*p)));
  return h;
}

// Every code piece of a symbol (relocated), so that a function or inlined instance split into
// several ranges is found in each of them and not in the gaps between. Written into Out (the count
// returned): the tree asks this of every function and instance, so the pieces are read into a fixed
// list first and asked again with room for all only where they do not fit (an instance of an -O2
// program can lie in hundreds).
U32 CodePieces(ELF_SYM_HANDLE h, std::vector<ELFW_ADDR_RANGE>& Out) {
  Out.clear();
  // A symbol of one piece (or none) whose range the open has computed: that piece, or the range
  // the store gives a symbol without code.
  const QHash<U64, ELFW_ADDR_RANGE>& onePiece = ELFW_State().OnePieceCache;
  auto known = onePiece.constFind(h);
  if (known != onePiece.constEnd()) {
    Out.push_back(known.value().second != 0 ? known.value() : ELFW_GetSymbolAddrRange(h));
    return 1;
  }
  ELFW_ADDR_PIECES read;
  const U32 count = ELFW_ReadAllSymbolAddrRanges(h, &read);
  const U64* pairs = read.Pairs();
  for (U32 i = 0; i < count; ++i)
    if (pairs[2 * i] < pairs[2 * i + 1])
      Out.push_back(ELFW_ADDR_RANGE(pairs[2 * i], pairs[2 * i + 1] - pairs[2 * i]));
  if (Out.empty()) {
    // Unknown pieces: the store's own range of the symbol.
    Out.push_back(ELFW_GetSymbolAddrRange(h));
  }
  return static_cast<U32>(Out.size());
}

// Leaves one of the instances of a function whose copies in several units describe the same code, the
// first inserted: instances with one code range in different units (in one unit, two instances with one
// range are nested calls, both frames).
void DropDuplicateInstances(QMultiHash<U64, U64>& expansions, ELF_SYM_HANDLE f) {
  QList<U64> instances = expansions.values(f);  // newest first
  if (instances.size() < 2) return;
  ELF_FILE* file = ELFW_State().CurrentFile;
  constexpr U64 kKeyMask = (1ull << 49) - 1;                // the DIE key in a handle
  std::map<std::pair<U64, U64>, std::vector<U64>> byRange;  // range -> units of the instances kept with it
  QList<U64> kept;
  for (qsizetype i = instances.size() - 1; i >= 0; --i) {
    const U64 h = instances[i];
    const ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(h);
    std::vector<U64>& units = byRange[std::make_pair(r.first, r.second)];
    const U64 unit = ELF_GetUnitStartOf(file, h & kKeyMask);
    bool duplicate = false;
    for (U64 other : units) duplicate = duplicate || other != unit;
    if (duplicate) continue;
    units.push_back(unit);
    kept.append(h);
  }
  if (kept.size() == instances.size()) return;
  expansions.remove(f);
  for (U64 h : kept) expansions.insert(f, h);
}

void AppendIntervals(ELF_SYM_HANDLE h, std::vector<CAddrInterval>& out) {
  // Function starts may carry the Thumb mode bit (ELF symbol values, and the DWARF of assembly
  // sources); the code starts at the aligned address, where the line table's addresses lie.
  const U64 alignMask = ~static_cast<U64>(ELFW_GetInstAlignment() - 1);
  thread_local std::vector<ELFW_ADDR_RANGE> pieces;
  CodePieces(h, pieces);
  for (ELFW_ADDR_RANGE r : pieces) {
    // The mode bit moved start and end alike: the code ends at the aligned address below the end.
    U64 end = SatEnd(r.first, r.second);
    if (end != kAllOnes) end &= alignMask;
    r.first &= alignMask;
    if (!IsValidCodeStart(r)) continue;
    U64 last = end - 2 < r.first ? r.first : end - 2;
    out.push_back(CAddrInterval{r.first, last, h});
  }
}

// A function's code ends where the next function's starts. Two functions never share code, yet the
// debugging information can say they do: an assembler routine that falls through into the next one has a
// subprogram over both (libgcc's __subdf3 into __adddf3), and an assembler unit gives the sizes it wrote
// before the linker relaxed its code (the RV32 start-up's _start over the C function linked after it). The
// next function's own start wins: its subprogram, and the symbol table with it. A function whose one range
// was cut keeps the cut range as its own.
void EndAtNextFunction(std::vector<CAddrInterval>& intervals, const std::vector<size_t>& functions) {
  std::vector<U64> starts;
  starts.reserve(functions.size());
  for (size_t i : functions) starts.push_back(intervals[i].First);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  QHash<U64, ELFW_ADDR_RANGE>& ranges = ELFW_State().RangeCache;
  const U64 alignMask = ~static_cast<U64>(ELFW_GetInstAlignment() - 1);
  for (size_t i : functions) {
    CAddrInterval& interval = intervals[i];
    const auto next = std::upper_bound(starts.begin(), starts.end(), interval.First);
    if (next == starts.end() || *next > interval.Last) continue;
    interval.Last = *next - 1;
    auto known = ranges.find(interval.Payload);
    if (known != ranges.end() && (known.value().first & alignMask) == interval.First &&
        SatEnd(known.value().first, known.value().second) > *next)
      known.value().second = *next - known.value().first;
  }
}

}  // namespace

CIntervalTree::CIntervalTree(std::vector<CAddrInterval>& In, int Depth, size_t MinBucket, U64 LeftExtent,
                             U64 RightExtent, size_t MaxBucket) {
  // The root sorts the caller's list itself (callers read it sorted afterwards); the nodes are built
  // from a copy.
  const size_t n = In.size();
  if (Depth - 1 <= 0 || (n < MinBucket && n < MaxBucket) || (LeftExtent == 0 && RightExtent == 0))
    SortIntervals(In);
  std::vector<CAddrInterval> work(In);
  std::vector<CAddrInterval> scratch(n);
  Build(work.data(), work.data() + n, Depth, MinBucket, LeftExtent, RightExtent, MaxBucket, scratch.data());
}

CIntervalTree CIntervalTree::FromScratch(std::vector<CAddrInterval>&& In, int Depth, size_t MinBucket,
                                         size_t MaxBucket) {
  CIntervalTree tree;
  std::vector<CAddrInterval> scratch(In.size());
  tree.Build(In.data(), In.data() + In.size(), Depth, MinBucket, 0, 0, MaxBucket, scratch.data());
  return tree;
}

void CIntervalTree::Build(CAddrInterval* Begin, CAddrInterval* End, int Depth, size_t MinBucket,
                          U64 LeftExtent, U64 RightExtent, size_t MaxBucket, CAddrInterval* Scratch) {
  auto sortRange = [](CAddrInterval* b, CAddrInterval* e) {
    if (!std::is_sorted(b, e, ByFirst())) std::stable_sort(b, e, ByFirst());
  };
  --Depth;
  const size_t n = static_cast<size_t>(End - Begin);
  if (Depth <= 0 || (n < MinBucket && n < MaxBucket)) {
    sortRange(Begin, End);
    Intervals.assign(Begin, End);
    return;
  }
  U64 leftBound = LeftExtent;
  U64 rightBound = RightExtent;
  if (LeftExtent == 0 && RightExtent == 0) {
    sortRange(Begin, End);
    leftBound = Begin->First;
    rightBound = 0;
    for (const CAddrInterval* i = Begin; i != End; ++i) rightBound = std::max(rightBound, i->Last);
  }
  Centre = Begin[n / 2].First;
  size_t below = 0, above = 0;
  for (const CAddrInterval* i = Begin; i != End; ++i) {
    if (i->Last < Centre)
      ++below;
    else if (i->First > Centre)
      ++above;
  }
  Intervals.reserve(n - below - above);
  CAddrInterval* left = Scratch;
  CAddrInterval* right = Scratch + below;
  for (const CAddrInterval* i = Begin; i != End; ++i) {
    if (i->Last < Centre)
      *left++ = *i;
    else if (i->First > Centre)
      *right++ = *i;
    else
      Intervals.push_back(*i);
  }
  SortIntervals(Intervals);
  // The halves now lie in the scratch room, and this node's range serves them as theirs.
  if (below != 0) {
    Left = std::make_unique<CIntervalTree>();
    Left->Build(Scratch, Scratch + below, Depth, 64, leftBound, Centre, 512, Begin);
  }
  if (above != 0) {
    Right = std::make_unique<CIntervalTree>();
    Right->Build(Scratch + below, Scratch + below + above, Depth, 64, Centre, rightBound, 512, Begin + below);
  }
}

CIntervalTree::CIntervalTree(const CIntervalTree& Other)
    : Intervals(Other.Intervals),
      Left(Other.Left ? std::make_unique<CIntervalTree>(*Other.Left) : nullptr),
      Right(Other.Right ? std::make_unique<CIntervalTree>(*Other.Right) : nullptr),
      Centre(Other.Centre) {}

CIntervalTree& CIntervalTree::operator=(const CIntervalTree& Other) {
  if (this == &Other) return *this;
  Intervals = Other.Intervals;
  Left = Other.Left ? std::make_unique<CIntervalTree>(*Other.Left) : nullptr;
  Right = Other.Right ? std::make_unique<CIntervalTree>(*Other.Right) : nullptr;
  Centre = Other.Centre;
  return *this;
}

void CIntervalTree::CollectOverlaps(U64 Low, U64 High, std::vector<CAddrInterval>& Out) const {
  if (!Intervals.empty() && High >= Intervals.front().First) {
    for (const CAddrInterval& i : Intervals)
      if (i.Last >= Low && i.First <= High) Out.push_back(i);
  }
  if (Left && Centre >= Low) Left->CollectOverlaps(Low, High, Out);
  if (Right && High >= Centre) Right->CollectOverlaps(Low, High, Out);
}

void ELFW_SetFunctionIntervalTree(CIntervalTree&& Tree) {
  QMutexLocker lock(&ELFW_Lock);
  Tables().FunctionTree = std::move(Tree);
}

const CIntervalTree& ELFW_GetFunctionTree() {
  ELFW_EnsureTables(ELFW_TABLE_FUNCTION_TREE);
  return Tables().FunctionTree;
}

const QMultiHash<U64, U64>& ELFW_GetInlineExpansionMap() {
  ELFW_EnsureTables(ELFW_TABLE_FUNCTIONS);
  return Tables().InlineExpansions;
}

const std::vector<CAddrInterval>& ELFW_GetFunctionIntervals() {
  ELFW_EnsureTables(ELFW_TABLE_FUNCTION_TREE);
  return Tables().FunctionIntervals;
}

void ELFW_ClearFunctionTables() {
  QMutexLocker lock(&ELFW_Lock);
  Tables() = FUNCTION_TABLES();
  DataRangeCache() = DATA_RANGE_CACHE();
}

QList<ELFW_ADDR_RANGE> ELFW_GetFunctionDataRanges(U64 Start, U64 Size) {
  QMutexLocker lock(&ELFW_Lock);
  const ELFW_ADDR_RANGE range(Start, Size);
  if (!ELFW_IsCoreInitialized()) return ELFW_GetDataPieces(range);
  DATA_RANGE_CACHE& c = DataRangeCache();
  const ELFW_STATE& s = ELFW_State();
  const U32 alignment = ELFW_GetInstAlignment();
  if (c.File != s.CurrentFile || c.Path != s.ProgramFilePath || c.Alignment != alignment) {
    c = DATA_RANGE_CACHE();
    c.File = s.CurrentFile;
    c.Path = s.ProgramFilePath;
    c.Alignment = alignment;
  }
  auto it = c.Ranges.constFind(range);
  if (it != c.Ranges.constEnd()) return *it;
  QList<ELFW_ADDR_RANGE> pieces = ELFW_GetDataPieces(range);
  c.Ranges.insert(range, pieces);
  return pieces;
}

ELF_SYM_HANDLE ELFW_GetInlinedOrigin(ELF_SYM_HANDLE Instance) {
  QMutexLocker lock(&ELFW_Lock);
  ELF_FILE* file = nullptr;
  Dwarf_Die die = nullptr;
  const ELF_DIE_CODE* loaded = ELF_FindDieCode(Instance, &file);
  // ELF_GetAttrDie's answer from the offset the loader read: only the origin's DIE is made here.
  if (loaded && loaded->originKind != ELF_ORIGIN_UNKNOWN) return ELF_GetDieCodeOrigin(file, *loaded, nullptr);
  if (Instance != 0 && ELF_GetHandleDie(Instance, &file, &die) && ELF_IsFileReady(file)) {
    Dwarf_Die o = ELF_GetAttrDie(die, 49);
    if (o) return ELF_MakeDieHandle(file, o);
  }
  return 0;
}

namespace {

// The origin -> instances map of some inlined instances (the program's, or those of the units around an
// address), leaving out those of discarded functions (Dead; the program's own set without it).
void MakeInlineExpansions(const QList<U64>& Inlined, const ELFW_DEAD_FUNCTIONS* Dead, FUNCTION_TABLES& t) {
  t.InlineExpansions.clear();
  t.OriginOrder.clear();
  for (U64 b : Inlined) {
    U64 origin = ELFW_GetInlinedOrigin(b);
    const ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(b);
    if (!IsValidCodeStart(r)) continue;
    if (Dead ? ELFW_IsInDeadFunctionOf(*Dead, b, r.first) : ELFW_IsInDeadFunction(b, r.first)) continue;
    if (!t.InlineExpansions.contains(origin)) t.OriginOrder.push_back(origin);
    t.InlineExpansions.insert(origin, b);
  }
}

}  // namespace

void ELFW_BuildInlineExpansions() {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  FUNCTION_TABLES& t = Tables();
  // Every instance's range goes into the caches here, and every function's and function symbol's in the
  // functions list next: room for them at once, not rehashed as they grow.
  const qsizetype ranges =
      s.InlinedSubroutineList.size() + s.DwarfFunctionList.size() + s.ElfFunctionSymbolList.size();
  s.RangeCache.reserve(s.RangeCache.size() + ranges);
  if (s.CollectOnePieces) s.OnePieceCache.reserve(s.OnePieceCache.size() + ranges);
  // The instances inside functions the linker discarded describe code that is not there.
  ELFW_NoteDeadFunctions(s.DwarfFunctionList);
  MakeInlineExpansions(s.InlinedSubroutineList, nullptr, t);
  s.InlinedSubroutineList.clear();
}

namespace {

// The functions list of some DWARF functions and function symbols (the program's, or those around an
// address) into Out, the instances of t's map taken over by the origin listed for their name.
void MakeFunctionList(const QList<U64>& DwarfFunctions, const QList<U64>& ElfFunctions, FUNCTION_TABLES& t,
                      QList<U64>& Out) {
  Out.clear();
  // Start addresses and name hashes keep separate key spaces: a function must never be lost to
  // an inline-only function whose name hash equals the low half of its start.
  // Per start address, in first-insertion order (the same list on every run): the largest size seen and
  // the function that brought it; one hash look-up each.
  struct START {
    U64 size;
    ELF_SYM_HANDLE handle;
  };
  std::vector<START> starts;
  QHash<U64, size_t> startIndex;  // start -> index into starts plus one
  starts.reserve(static_cast<size_t>(DwarfFunctions.size() + ElfFunctions.size()));
  startIndex.reserve(DwarfFunctions.size() + ElfFunctions.size());
  auto putStart = [&](const ELFW_ADDR_RANGE& r, ELF_SYM_HANDLE h) {
    size_t& slot = startIndex[r.first];
    if (slot == 0) {
      starts.push_back(START{r.second, h});
      slot = starts.size();
    } else if (starts[slot - 1].size < r.second) {
      starts[slot - 1] = START{r.second, h};
    }
  };
  QHash<U32, ELF_SYM_HANDLE> byName;
  QList<U32> nameOrder;
  // An origin with inlined instances is listed once per name.
  auto putInlineOnly = [&](ELF_SYM_HANDLE f) {
    bool any = false;
    for (auto i = t.InlineExpansions.constFind(f); i != t.InlineExpansions.constEnd() && i.key() == f; ++i) {
      ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(i.value());
      if (r.first != 0 && IsValidCodeStart(r)) {
        any = true;
        break;
      }
    }
    if (!any) return;
    U32 key = Djb2(ELF_GetSymbolRawName(f));
    auto known = byName.constFind(key);
    if (known == byName.constEnd()) {
      nameOrder.append(key);
      byName.insert(key, f);
      return;
    }
    // Every unit that expands a header inline has its own abstract instance: the list names the
    // function once, and its entry takes over the inlined copies of the others, so that none is
    // lost to address lookups or stepping.
    ELF_SYM_HANDLE kept = known.value();
    if (kept == f) return;
    QList<U64> copies = t.InlineExpansions.values(f);
    t.InlineExpansions.remove(f);
    for (qsizetype c = copies.size() - 1; c >= 0; --c) t.InlineExpansions.insert(kept, copies[c]);
  };
  const U64 alignMask = ~static_cast<U64>(ELFW_GetInstAlignment() - 1);
  QSet<U64> dwarfListed;
  dwarfListed.reserve(DwarfFunctions.size());
  for (U64 f : DwarfFunctions) {
    dwarfListed.insert(f);
    if (!t.InlineExpansions.contains(f)) {
      ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(f);
      if (r.first != kAllOnes) r.first &= alignMask;
      if (r.first == 0 || !IsValidCodeStart(r)) continue;
      putStart(r, f);
    } else {
      putInlineOnly(f);
    }
  }
  // Origins the DWARF function list does not hold (the artificial static initialisation gcc inlines into
  // a unit's initialiser, a lambda's operator() known only by its declaration in the closure type): their
  // instances are frames addr2line and gdb show, so the origin is listed as any inline-only function.
  for (U64 origin : t.OriginOrder)
    if (origin != 0 && !dwarfListed.contains(origin) && ELFW_IsFunction(origin)) putInlineOnly(origin);
  t.OriginOrder.clear();
  // Copies of one function in several units that the linker merged into one (COMDAT) all describe the
  // kept code: each inlined instance inside it appears once per unit, at the same code. One frame per
  // instance of the kept code: the first unit's.
  for (U32 key : nameOrder) DropDuplicateInstances(t.InlineExpansions, byName.value(key));
  for (U64 g : ElfFunctions) {
    ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(g);
    if (r.first != kAllOnes) r.first &= alignMask;
    if (r.first != 0 && r.first != kAllOnes && r.second != 0 && IsValidCodeStart(r)) putStart(r, g);
  }
  Out.reserve(static_cast<qsizetype>(starts.size()) + nameOrder.size());
  for (const START& f : starts) Out.append(f.handle);
  for (U32 key : nameOrder) Out.append(byName.value(key));
}

}  // namespace

void ELFW_BuildFunctionList() {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  ELFW_ClearNoSourceFunctions();
  MakeFunctionList(s.DwarfFunctionList, s.ElfFunctionSymbolList, Tables(), s.FunctionList);
  s.DwarfFunctionList.clear();
  s.ElfFunctionSymbolList.clear();
}

namespace {

// The intervals of a functions list and of t's instances into t.FunctionIntervals, each function's code
// ended where the next one's starts.
void MakeFunctionIntervals(const QList<U64>& FunctionList, FUNCTION_TABLES& t) {
  t.FunctionIntervals.clear();
  std::vector<size_t> functionIntervals;  // the intervals of the functions themselves, not their instances
  for (U64 f : FunctionList) {
    if (!ELFW_IsFunction(f)) continue;
    const size_t before = t.FunctionIntervals.size();
    AppendIntervals(f, t.FunctionIntervals);
    for (size_t i = before; i < t.FunctionIntervals.size(); ++i) functionIntervals.push_back(i);
    // The instances newest first, as values() gives them, without a list per function.
    for (auto i = t.InlineExpansions.constFind(f); i != t.InlineExpansions.constEnd() && i.key() == f; ++i)
      AppendIntervals(i.value(), t.FunctionIntervals);
  }
  // Instances of a function that is not listed (a lambda's call operator: artificial, no code of its own)
  // are found by their own ranges as well.
  std::vector<U64> listed(FunctionList.begin(), FunctionList.end());
  std::sort(listed.begin(), listed.end());
  for (auto i = t.InlineExpansions.constBegin(); i != t.InlineExpansions.constEnd(); ++i)
    if (!std::binary_search(listed.begin(), listed.end(), i.key()))
      AppendIntervals(i.value(), t.FunctionIntervals);
  EndAtNextFunction(t.FunctionIntervals, functionIntervals);
}

}  // namespace

void ELFW_BuildFunctionIntervalTree() {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  FUNCTION_TABLES& t = Tables();
  // Each function's tag goes into the tag cache: room for them at once.
  s.TagCache.reserve(s.TagCache.size() + s.FunctionList.size());
  MakeFunctionIntervals(s.FunctionList, t);
  t.Near = NEAR_TABLES();
  // The later steps ask the range cache: what the loader read is no longer needed (and is freed before
  // the tree takes its room).
  ELF_DropDieCode(s.CurrentFile);
  ELFW_SetFunctionIntervalTree(
      CIntervalTree::FromScratch(std::vector<CAddrInterval>(t.FunctionIntervals), 16, 64, 512));
}

void ELFW_BuildFileFunctionMap() {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  s.FileFunctions.clear();
  s.FileFunctions.reserve(s.PathTable.size());
  const QMultiHash<U64, U64>& inl = Tables().InlineExpansions;
  // The functions, then the inlined instances, in the map's insertion order; their files are asked in one
  // walk over the starts in address order, and the map filled in the first order after. The store is at
  // its largest here: only the file numbers stay beside the map as it grows.
  std::vector<U32> files;
  {
    std::vector<ELFW_CODE_RANGE> ranges;
    ranges.reserve(static_cast<size_t>(s.FunctionList.size() + inl.size()));
    auto add = [&ranges](U64 h) {
      const ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(h);
      ranges.push_back(ELFW_CODE_RANGE{r.first, r.second, static_cast<U32>(ranges.size())});
    };
    for (U64 f : s.FunctionList) add(f);
    for (auto it = inl.constBegin(); it != inl.constEnd(); ++it) add(it.value());
    std::sort(ranges.begin(), ranges.end(), [](const ELFW_CODE_RANGE& a, const ELFW_CODE_RANGE& b) {
      return a.Start < b.Start || (a.Start == b.Start && a.Item < b.Item);
    });
    ELFW_GetCodeFileNos(ranges, &files);
  }
  size_t k = 0;
  for (U64 f : s.FunctionList) {
    if (files[k] != 0xFFFFFFFFu) s.FileFunctions.insert(files[k], f);
    ++k;
  }
  for (auto it = inl.constBegin(); it != inl.constEnd(); ++it, ++k)
    if (files[k] != 0xFFFFFFFFu) s.FileFunctions.insert(files[k], it.value());
}

void ELFW_BuildFileAddrRanges() {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  s.FileAddrRange.reserve(s.PathTable.size());
  s.FileAddrRanges.reserve(s.PathTable.size());
  for (auto p = s.PathTable.constBegin(); p != s.PathTable.constEnd(); ++p) {
    s.FileAddrRange.insert(p.key(), ELFW_ADDR_RANGE(0, 0));
    s.FileAddrRanges.insert(p.key(), QList<ELFW_ADDR_RANGE>());
  }
  // One pass over the map, whose iteration gives each file's functions together; a file's merged ranges do
  // not depend on the order its functions are listed in.
  std::vector<ADDR_RANGE> list;
  for (auto it = s.FileFunctions.constBegin(); it != s.FileFunctions.constEnd();) {
    const U32 n = it.key();
    const bool known = s.PathTable.contains(n);
    list.clear();
    for (; it != s.FileFunctions.constEnd() && it.key() == n; ++it) {
      if (!known || ELF_GetSymbolTag(it.value()) == 29) continue;
      ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(it.value());
      list.push_back(ADDR_RANGE{r.first, r.second});
    }
    if (list.empty()) continue;
    QList<ELFW_ADDR_RANGE> ranges;
    if (list.size() == 1) {
      // A file's one range stays as it is.
      ranges.append(ELFW_ADDR_RANGE(list[0].Start, list[0].Size));
    } else {
      // Joined as Util_MergeAddrRanges joins them (touching ranges too), in address order. The functions
      // mostly come in address order, or in the reverse of it.
      auto byStart = [](const ADDR_RANGE& a, const ADDR_RANGE& b) { return a.Start < b.Start; };
      if (std::is_sorted(list.rbegin(), list.rend(), byStart))
        std::reverse(list.begin(), list.end());
      else if (!std::is_sorted(list.begin(), list.end(), byStart))
        std::sort(list.begin(), list.end(), byStart);
      U64 runStart = list[0].Start;
      U64 runEnd = Util_AddrRangeEnd(list[0]);
      for (size_t k = 1; k < list.size(); ++k) {
        const ADDR_RANGE& r = list[k];
        if (r.Start > runEnd) {
          ranges.append(ELFW_ADDR_RANGE(runStart, runEnd - runStart));
          runStart = r.Start;
          runEnd = Util_AddrRangeEnd(r);
        } else {
          runEnd = std::max(runEnd, Util_AddrRangeEnd(r));
        }
      }
      ranges.append(ELFW_ADDR_RANGE(runStart, runEnd - runStart));
    }
    const U64 first = ranges.first().first;
    const U64 end = SatEnd(ranges.last().first, ranges.last().second);
    s.FileAddrRange.insert(n, ELFW_ADDR_RANGE(first, end - first));
    s.FileAddrRanges.insert(n, ranges);
  }
}

void ELFW_BuildDeclLineIndex(QList<U64> List) {
  QMutexLocker lock(&ELFW_Lock);
  FUNCTION_TABLES& t = Tables();
  for (qsizetype i = List.size() - 1; i >= 0; --i) {
    U64 h = List[i];
    ELF_FILE* file = nullptr;
    Dwarf_Die die = nullptr;
    if ((h & (0xFFFull << 52)) != ELF_HANDLE_MARKER || (h & (ELF_HANDLE_ELF_BIT | ELF_HANDLE_RESERVED_BIT)))
      continue;
    if (!ELF_GetHandleDie(h, &file, &die) || !ELF_IsFileReady(file)) continue;
    bool found = false;
    U64 line = ELF_GetAttrInt(die, 59, &found);
    if (!found || line == 0 || line > 0xFFFFFFFFull) continue;
    const char* path = ELF_GetDieFileName(die, 58);
    U32 n = ELFW_SrcPathToFileNo(path ? path : "");
    t.DeclLineIndex.insert((static_cast<U64>(n) << 32) | line, h);
  }
}

QList<ELF_SYM_HANDLE> ELFW_GetSymbolsDeclaredAt(QPair<U32, U32> FileLine) {
  QMutexLocker lock(&ELFW_Lock);
  FUNCTION_TABLES& t = Tables();
  ELFW_EnsureTables(ELFW_TABLE_FUNCTIONS);
  if (t.DeclLineIndex.isEmpty() && !ELFW_State().GlobalSymbolList.isEmpty())
    ELFW_BuildDeclLineIndex(ELFW_State().GlobalSymbolList);
  return t.DeclLineIndex.values((static_cast<U64>(FileLine.first) << 32) | FileLine.second);
}

namespace {

constexpr U64 kKeyMask = (1ull << 49) - 1;  // the DIE key in a handle
// How far either side of an address a window reaches at first, and how many windows are built before the
// program's tree is (a user who asks at many places soon asks whole-program questions too; halts in a few
// dozen units are answered from windows, which together may take no more than a quarter of the program).
constexpr U64 kNearReach = 512;
constexpr int kMaxNearBuilds = 64;
// Functions and instances of a program small enough that a window over all of it costs nothing to speak of.
constexpr size_t kSmallProgram = 4096;

// The index in Units of the unit that holds a DIE, Units.size() for none it names.
U32 UnitIndex(const NEAR_TABLES& n, ELF_FILE* file, U64 key) {
  const U64 unit = key != 0 ? ELF_GetUnitStartOf(file, key & kKeyMask) : kAllOnes;
  const auto at = std::lower_bound(n.Units.begin(), n.Units.end(), unit);
  return static_cast<U32>(at != n.Units.end() && *at == unit ? at - n.Units.begin() : n.Units.size());
}

void LearnUnits(NEAR_TABLES& n) {
  n.Known = true;
  ELFW_STATE& s = ELFW_State();
  ELF_FILE* file = s.CurrentFile;
  for (U64 cu : s.CompileUnitList) n.Units.push_back(ELF_GetUnitStartOf(file, cu & kKeyMask));
  std::sort(n.Units.begin(), n.Units.end());
  n.Units.erase(std::unique(n.Units.begin(), n.Units.end()), n.Units.end());
  std::vector<bool> ranged(n.Units.size(), false);
  ELFW_ADDR_PIECES read;
  for (U64 cu : s.CompileUnitList) {
    const U32 unit = UnitIndex(n, file, cu);
    if (unit == n.Units.size()) continue;
    // A C++ unit's inline functions each have a section of their own, and so a piece of the unit's ranges:
    // such a unit is asked again with room for all of them (taken as everywhere, it joined every window).
    const U32 count = ELFW_ReadAllSymbolAddrRanges(cu, &read);
    const U64* pieces = read.Pairs();
    for (U32 i = 0; i < count; ++i) {
      // A piece the linker discarded (a COMDAT copy at 0) holds no function of the tree.
      if (pieces[2 * i] >= pieces[2 * i + 1] || ELFW_IsDeadCodeStart(pieces[2 * i] & ~3ull)) continue;
      // A start may carry the Thumb bit, as a function's does.
      n.UnitPieces.push_back(CAddrInterval{pieces[2 * i] & ~3ull, pieces[2 * i + 1] - 1, unit});
      ranged[unit] = true;
    }
  }
  for (U32 u = 0; u < n.Units.size(); ++u)
    if (!ranged[u]) n.EverywhereUnits.push_back(u);
  n.FunctionsOf.assign(n.Units.size() + 1, {});
  n.InlinedOf.assign(n.Units.size() + 1, {});
  for (qsizetype i = 0; i < s.DwarfFunctionList.size(); ++i)
    n.FunctionsOf[UnitIndex(n, file, s.DwarfFunctionList[i])].push_back(static_cast<U32>(i));
  const U64 count = ELF_IsFileReady(file) ? ELF_GetDieListCount(file, ELF_DIE_LIST_INLINED) : 0;
  n.InlinedCount = static_cast<size_t>(std::min<U64>(count, 0x7FFFFFFFull));
  for (U64 i = 0; i < n.InlinedCount; ++i)
    n.InlinedOf[UnitIndex(n, file, ELF_GetDieListKey(file, ELF_DIE_LIST_INLINED, i))].push_back(
        static_cast<U32>(i));
  for (U64 g : s.ElfFunctionSymbolList) {
    const ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(g);
    n.ElfFunctions.push_back(
        CAddrInterval{r.first, r.second != 0 ? SatEnd(r.first, r.second) - 1 : r.first, g});
  }
}

// Builds the tables of the window around Addr: false when it would take most of a large program (or too
// many windows were built already), for the program's tables to be built instead.
bool BuildNear(U64 Addr) {
  ELFW_STATE& s = ELFW_State();
  NEAR_TABLES& n = Tables().Near;
  if (n.Builds >= kMaxNearBuilds || !ELF_IsFileReady(s.CurrentFile)) return false;
  ++n.Builds;
  if (!n.Known) LearnUnits(n);
  ELF_FILE* file = s.CurrentFile;
  U64 low = Addr > kNearReach ? Addr - kNearReach : 0;
  const U64 high = Addr + kNearReach < Addr ? kAllOnes : Addr + kNearReach;
  const U32 none = static_cast<U32>(n.Units.size());
  // What the last pass built its tables of: a pass that grew the window down to a function's start and
  // takes no other unit or symbol builds the same tables again, and takes the last pass's instead.
  std::vector<bool> builtTaken;
  QList<U64> builtSymbols;
  FUNCTION_TABLES local;
  for (int pass = 0; pass < 8; ++pass) {
    std::vector<bool> taken(n.Units.size() + 1, false);
    taken[none] = true;  // entries of no unit named are taken wherever it is asked
    for (U32 u : n.EverywhereUnits) taken[u] = true;
    for (const CAddrInterval& p : n.UnitPieces)
      if (p.First <= high && p.Last >= low) taken[p.Payload] = true;
    // The entries of the units taken, in their lists' order.
    std::vector<U32> functionIndices, inlinedIndices;
    for (U32 u = 0; u <= none; ++u) {
      if (!taken[u]) continue;
      functionIndices.insert(functionIndices.end(), n.FunctionsOf[u].begin(), n.FunctionsOf[u].end());
      inlinedIndices.insert(inlinedIndices.end(), n.InlinedOf[u].begin(), n.InlinedOf[u].end());
    }
    // Windows that together take a quarter of a large program's entries cost what its tables would: those
    // are built instead, so that questions all over the program pay for little more than the tables.
    const size_t share = functionIndices.size() + inlinedIndices.size();
    const size_t all = static_cast<size_t>(s.DwarfFunctionList.size()) + n.InlinedCount;
    if (all > kSmallProgram && (n.Taken + share) * 4 > all) return false;
    QList<U64> symbols;
    for (const CAddrInterval& e : n.ElfFunctions)
      if (e.First <= high && e.Last >= low) symbols.append(e.Payload);
    if (pass == 0 || taken != builtTaken || symbols != builtSymbols) {
      std::sort(functionIndices.begin(), functionIndices.end());
      std::sort(inlinedIndices.begin(), inlinedIndices.end());
      QList<U64> functions, inlined;
      for (U32 i : functionIndices) functions.append(s.DwarfFunctionList[static_cast<qsizetype>(i)]);
      for (U32 i : inlinedIndices) {
        ELF_SYM_HANDLE h = 0;
        if (ELF_GetListHandles(file, ELF_DIE_LIST_INLINED, i, 1, &h) != 1 || h == 0) continue;
        // An entry whose key was not known is taken by its handle's unit.
        if (!std::binary_search(n.InlinedOf[none].begin(), n.InlinedOf[none].end(), i) ||
            taken[UnitIndex(n, file, h)])
          inlined.append(h);
      }
      local = FUNCTION_TABLES();
      const ELFW_DEAD_FUNCTIONS dead = ELFW_FindDeadFunctions(functions);
      MakeInlineExpansions(inlined, &dead, local);
      QList<U64> list;
      MakeFunctionList(functions, symbols, local, list);
      MakeFunctionIntervals(list, local);
      builtTaken = taken;
      builtSymbols = symbols;
    }
    // An interval that meets the window from below may be cut by a function that starts below the window:
    // the window grows down to its start, and the units there are asked too.
    U64 lowest = low;
    for (const CAddrInterval& i : local.FunctionIntervals)
      if (i.First <= high && i.Last >= low) lowest = std::min(lowest, i.First);
    if (lowest < low) {
      low = lowest;
      continue;
    }
    n.Taken += share;
    n.Low = low;
    n.High = high;
    n.Intervals = std::move(local.FunctionIntervals);
    std::stable_sort(n.Intervals.begin(), n.Intervals.end(), ByFirst());
    return true;
  }
  return false;
}

}  // namespace

bool ELFW_CollectFunctionsNear(U64 Addr, std::vector<CAddrInterval>& Out, U64* NextStart) {
  QMutexLocker lock(&ELFW_Lock);
  const U32 pending = ELFW_State().PendingTables;
  NEAR_TABLES& n = Tables().Near;
  // The window stands in for the store's own builders only: other (or no) installed builders decide alone.
  const ELFW_PART_HOOKS& parts = ELFW_Parts();
  if (parts.BuildFunctionList != &ELFW_BuildFunctionList ||
      parts.BuildFunctionIntervalTree != &ELFW_BuildFunctionIntervalTree ||
      parts.BuildInlineExpansions != &ELFW_BuildInlineExpansions)
    return false;
  if (!(pending & ELFW_TABLE_FUNCTIONS) || !(pending & ELFW_TABLE_FUNCTION_TREE) ||
      !((Addr >= n.Low && Addr <= n.High) || BuildNear(Addr)))
    return false;
  // The window's end stands for the starts past it, which it does not know.
  U64 next = n.High == kAllOnes ? kAllOnes : n.High + 1;
  for (const CAddrInterval& i : n.Intervals) {
    if (i.First > Addr) {
      next = std::min(next, i.First);
      break;
    }
    if (i.Last >= Addr) Out.push_back(i);
  }
  if (NextStart) *NextStart = next;
  return true;
}

void ELFW_CollectFunctionsAt(U64 Addr, std::vector<CAddrInterval>& Out) {
  QMutexLocker lock(&ELFW_Lock);
  if (!ELFW_CollectFunctionsNear(Addr, Out, nullptr)) ELFW_GetFunctionTree().CollectOverlaps(Addr, Addr, Out);
}
