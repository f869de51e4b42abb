// Line table of the symbol store: address -> locations (row order), (file, line) -> addresses
// (ascending), the sorted line addresses and each file's lowest and highest line address.

#include "debuginfo/line_table.h"

#include <QHash>
#include <QMutexLocker>
#include <QSet>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "debuginfo/addr_walks.h"
#include "debuginfo/dead_code.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/elfw.h"
#include "debuginfo/functions.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "foundation/data_file.h"

namespace {

constexpr U64 kAllOnes = ~0ull;

U64 LocKey(U32 file, U32 line) { return (static_cast<U64>(file) << 32) | line; }

// Flat sorted arrays: a program of a million rows would otherwise hold a list (and its allocation) per
// address and per source line.
struct LINE_TABLE {
  QList<U64> LineAddrs;                       // ascending, distinct
  std::vector<U32> LocStart;                  // per line address: first index into Locs (plus one end entry)
  std::vector<CSrcLoc> Locs;                  // by address, row order within one address
  std::vector<std::pair<U64, U64>> LocAddrs;  // (LocKey, address), ascending and distinct
  QHash<U32, U64> FileLowest;
  QHash<U32, U64> FileHighest;
  // Rows of the line programs at an address, duplicates and rows the statement filter dropped included:
  // per line address, and (address, rows) ascending for addresses that only such rows have.
  std::vector<U32> RowCounts;
  std::vector<std::pair<U64, U32>> OtherRowCounts;
  std::vector<std::pair<U32, U32>> OtherLocs;  // beside OtherRowCounts: (file, line) of the last such row
  // (line address, index into Locs) where the last statement row repeats a location given before it there.
  std::vector<std::pair<U64, U32>> LastRowLocs;
  // Addresses, ascending, whose rows all continue the line of the row before them (ELF_SRC_LINE bit 3).
  std::vector<U64> Continuations;

  // The first index of LineAddrs whose address is above Addr (Upper) or not below it: std::upper_bound or
  // std::lower_bound, searched with steps doubling outward from where this thread's last search ended.
  // Queries mostly come in address order (the open asks at every function start, the export's workers
  // each walk their own functions): searched outward from there, they touch a few neighbouring pages of the
  // array instead of a path through all of it, each step a cache and TLB miss on a large program. Kept per
  // thread, so that threads taking turns at the lock do not send each other's searches across the array;
  // any value is only a starting point.
  size_t Bound(U64 addr, bool upper) const {
    // Initial-exec: the library is loaded with the program, and the general model costs a call per search.
    static thread_local size_t Near __attribute__((tls_model("initial-exec"))) = 0;
    const U64* v = LineAddrs.constData();
    const size_t n = static_cast<size_t>(LineAddrs.size());
    if (n == 0) return 0;
    auto before = [addr, upper](U64 x) { return upper ? x <= addr : x < addr; };
    const size_t h = std::min(Near, n - 1);
    size_t lo = h;  // the bound lies in [lo, hi]
    size_t hi = h;
    if (before(v[h])) {
      lo = hi = h + 1;
      for (size_t step = 1; hi < n && before(v[hi]); step *= 2) {
        lo = hi + 1;
        hi = n - hi > step ? hi + step : n;
      }
    } else {
      for (size_t step = 1; lo > 0; step *= 2) {
        const size_t probe = lo > step ? lo - step : 0;
        if (before(v[probe])) {
          lo = probe + 1;
          break;
        }
        lo = hi = probe;
      }
    }
    const size_t r = static_cast<size_t>(std::partition_point(v + lo, v + hi, before) - v);
    Near = r < n ? r : n - 1;
    return r;
  }

  // Index of Addr in LineAddrs, or -1.
  qsizetype IndexOf(U64 addr) const {
    const size_t i = Bound(addr, false);
    return i < static_cast<size_t>(LineAddrs.size()) && LineAddrs[static_cast<qsizetype>(i)] == addr
               ? static_cast<qsizetype>(i)
               : -1;
  }
  bool Has(U64 addr) const { return IndexOf(addr) >= 0; }
  QList<CSrcLoc> LocsAt(U64 addr) const {
    qsizetype i = IndexOf(addr);
    if (i < 0) return {};
    return QList<CSrcLoc>(Locs.begin() + LocStart[i], Locs.begin() + LocStart[i + 1]);
  }
  std::pair<const std::pair<U64, U64>*, const std::pair<U64, U64>*> AddrsOf(U64 key) const {
    auto first = std::lower_bound(LocAddrs.begin(), LocAddrs.end(), std::make_pair(key, U64(0)));
    auto last = std::lower_bound(first, LocAddrs.end(), std::make_pair(key + 1, U64(0)));
    return {LocAddrs.data() + (first - LocAddrs.begin()), LocAddrs.data() + (last - LocAddrs.begin())};
  }
  QList<U64> AddrListOf(U64 key) const {
    auto [first, last] = AddrsOf(key);
    QList<U64> out;
    out.reserve(last - first);
    for (auto p = first; p != last; ++p) out.append(p->second);
    return out;
  }
  bool HasLoc(U64 key) const {
    auto [first, last] = AddrsOf(key);
    return first != last;
  }
  // The location of the last statement row at line address i: the location it repeats when it names
  // one given before it there, else the last one the address lists.
  const CSrcLoc& LastRowLoc(qsizetype i) const {
    const U64 a = LineAddrs[i];
    auto repeated = std::lower_bound(LastRowLocs.begin(), LastRowLocs.end(), std::make_pair(a, U32(0)));
    return Locs[repeated != LastRowLocs.end() && repeated->first == a
                    ? repeated->second
                    : LocStart[static_cast<size_t>(i) + 1] - 1];
  }
};

LINE_TABLE& Table() {
  static LINE_TABLE* table = new LINE_TABLE;  // lives to exit like the store state
  return *table;
}

// The arrays the table had before the last merge, emptied at the next: merged into again, a read between
// halts reuses their pages instead of faulting in a table's worth anew. Given back when the table is built.
LINE_TABLE& Spare() {
  static LINE_TABLE* spare = new LINE_TABLE;
  return *spare;
}

// Counts the table's rebuilds and clears (under ELFW_Lock): a walk holding indices into it sees it change.
U64 g_tableGeneration = 0;

U64 SatEnd(U64 start, U64 size) { return start + size < start ? kAllOnes : start + size; }

// Runs work(0) .. work(tasks - 1), each once, on this thread and, when `wide`, up to three helpers;
// returns when all are done. The tasks touch disjoint data; the caller holds whatever lock guards it.
template <class F>
void RunTasks(size_t tasks, bool wide, F&& work) {
  const unsigned cores = wide ? std::thread::hardware_concurrency() : 0;
  const size_t helpers = std::min<size_t>({tasks > 0 ? tasks - 1 : 0, cores > 1 ? cores - 1 : 0, 3});
  std::atomic<size_t> next{0};
  auto drain = [&] {
    for (size_t i = next.fetch_add(1); i < tasks; i = next.fetch_add(1)) work(i);
  };
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  for (size_t i = 0; i < helpers; ++i) {
    try {
      pool.emplace_back(drain);
    } catch (const std::system_error&) {
      break;  // the tasks left are drained here
    }
  }
  drain();
  for (std::thread& t : pool) t.join();
}

// The table's arrays of a large program are written once from end to end: in huge pages where the system
// gives them on request, a fault per 2 MB instead of one per 4 KB, which were most of a build's time on a
// 14 MB program (a refusal leaves small pages).
void AdviseHuge(const void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (data && to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

struct ROW {
  U64 addr;
  U32 file;
  U32 line;
  U32 column;
  U32 marks;  // kKept, kContinues; in one word the row is 24 bytes, not 32 (a million rows are sorted)
  static constexpr U32 kKept = 1;  // not dropped by the statement filter (it still counts at its address)
  static constexpr U32 kContinues = 2;
};

// The units' rows are read on the first question that needs them: an address's question reads the units
// whose rows span it (and those that hold the rows in force before and after it), a source file's question
// the units whose rows name the file. The table is built from the units read so far, in unit order, as the
// whole table is built from all of them: where every unit with rows at an address is read, the table's
// answers there are the whole table's.
struct LAZY_UNITS {
  ELF_FILE* file = nullptr;
  std::vector<U8> read;                         // per unit
  std::vector<std::vector<ELF_LINE_ROW>> rows;  // per unit read, until every unit is
  // Per unit read with a row the table takes: the (source file, line) of its last such row, a line 0 given
  // the line before it. A unit's first rows of line 0 take the line of the last unit read before it.
  std::vector<std::pair<U32, U32>> tails;
  std::vector<U8> hasTail;
  size_t unread = 0;  // units with rows not read yet
  // Two units read have rows at one address (code the linker folded into one copy): the table is built
  // again at such a read, and reads take more units at a time, as many rows as were read before.
  bool sharedAddrs = false;
  U64 unreadRows = 0;
  U64 totalRows = 0;
  bool statementFilter = false;
  bool relocated = false;
  U64 lowestCode = kAllOnes;
  std::vector<ELF_LINE_SPAN> spans;        // the units' sequences by lowest address
  std::vector<U64> highest;                // per span: the highest address of it and the spans before it
  std::vector<U32> fileNos;                // per line file: its source file number, kNoFile until asked
  QHash<U32, std::vector<U32>> fileUnits;  // source file number -> the units whose rows name it
  bool fileUnitsMade = false;
};

constexpr U32 kNoFile = 0xFFFFFFFFu;

LAZY_UNITS& Lazy() {
  static LAZY_UNITS* lazy = new LAZY_UNITS;  // lives to exit like the table
  return *lazy;
}

bool AllRead() { return Lazy().unread == 0; }

U32 LineFileNo(U32 i) {
  LAZY_UNITS& z = Lazy();
  if (i >= z.fileNos.size()) return ELFW_SrcPathToFileNo("");
  if (z.fileNos[i] == kNoFile) {
    const char* name = ELF_GetLineFileName(z.file, i);
    z.fileNos[i] = ELFW_SrcPathToFileNo(name ? name : "");
  }
  return z.fileNos[i];
}

void BuildTable();
bool MergeUnits(const std::vector<U32>& units);

// The row address as the table takes it, all ones for a row it leaves out.
U64 TableAddr(const ELF_LINE_ROW& row) {
  const LAZY_UNITS& z = Lazy();
  if (row.address == kAllOnes) return kAllOnes;
  const U64 a = z.relocated ? ELF_RelocateAddr(row.address, 1, 1) : row.address;
  return a == kAllOnes || a < z.lowestCode ? kAllOnes : a;
}

// The first row the table takes of a unit read: its line is 0 (-1), not (1), or it has none (0).
int FirstLineZero(U32 u) {
  for (const ELF_LINE_ROW& row : Lazy().rows[u])
    if (TableAddr(row) != kAllOnes) return row.line == 0 ? -1 : 1;
  return 0;
}

// The rows of a unit without the sequences of code the linker discarded (a function at 0 where the
// vector table lies, or below every section): their addresses are other code's.
void DropDeadSequences(std::vector<ELF_LINE_ROW>* rows) {
  bool dead = false, any = false;
  for (const ELF_LINE_ROW& row : *rows) {
    if (row.flags & 4) any = any || ELFW_IsDeadCodeStart(row.address);
    if (any) break;
  }
  if (!any) return;
  size_t kept = 0;
  for (const ELF_LINE_ROW& row : *rows) {
    if (row.flags & 4) dead = ELFW_IsDeadCodeStart(row.address);
    if (!dead) (*rows)[kept++] = row;
  }
  rows->resize(kept);
}

// Reads the units listed (and what their first rows need); adds their rows to the table when one was read.
bool ReadUnits(std::vector<U32> units) {
  LAZY_UNITS& z = Lazy();
  // Each read after the first adds rows at least an eighth of the table's size, taking the units after the
  // first one asked for: a read copies the table to merge its rows in, and questions that reach the units
  // one by one would otherwise copy it once per unit. (A C++ unit's rows are mostly inline functions the
  // linker kept of another unit, which the table leaves out: its size, not the rows read, is what a copy
  // costs.) Where the table is built again instead, at least as many rows as were read before.
  const auto rowsOf = [&z](U32 u) -> U64 {
    const ELF_LINE_UNIT* unit = u < z.read.size() && !z.read[u] ? ELF_GetLineUnit(z.file, u) : nullptr;
    return unit ? unit->rowCount : 0;
  };
  const U64 readRows = z.totalRows - z.unreadRows;
  U64 adding = 0;
  for (U32 u : units) adding += rowsOf(u);
  if (readRows != 0 && adding != 0) {
    const U32 count = static_cast<U32>(z.read.size());
    const U64 tableRows = static_cast<U64>(Table().LineAddrs.size()) + Table().OtherRowCounts.size();
    const U64 reach = z.sharedAddrs ? readRows / 2 : tableRows / 8;
    for (U32 k = 1, first = units.front(); k < count && adding < reach; ++k) {
      const U32 u = (first + k) % count;
      adding += rowsOf(u);
      if (!z.read[u]) units.push_back(u);
    }
  }
  std::vector<U32> added;
  while (!units.empty()) {
    for (U32 u : units) {
      if (u >= z.read.size() || z.read[u]) continue;
      z.read[u] = 1;
      const ELF_LINE_UNIT* unit = ELF_GetLineUnit(z.file, u);
      if (!unit || unit->rowCount == 0) continue;
      --z.unread;
      z.unreadRows -= std::min<U64>(z.unreadRows, unit->rowCount);
      ELF_ReadLineUnitRows(z.file, u, &z.rows[u]);
      DropDeadSequences(&z.rows[u]);
      added.push_back(u);
    }
    units.clear();
    // Once half the rows are read the rest follow: each read copies the table.
    if (z.unread != 0 && z.unreadRows * 2 < z.totalRows) {
      for (U32 u = 0; u < z.read.size(); ++u)
        if (!z.read[u]) units.push_back(u);
      continue;
    }
    // A line 0 takes the line of the row before it when that row has the same file: the row before a
    // unit's first row is the last one of the units before it, which are read up to one that has rows.
    for (U32 u = 0; u < z.read.size() && z.unread != 0; ++u) {
      if (!z.read[u] || FirstLineZero(u) >= 0) continue;
      for (U32 v = u; v-- > 0;) {
        if (!z.read[v]) {
          units.push_back(v);
          break;
        }
        if (FirstLineZero(v) != 0) break;
      }
    }
  }
  if (added.empty()) return false;
  // The first read and the last build the table whole; a read between merges the new units' rows into it.
  if (readRows == 0 || z.unread == 0 || !MergeUnits(added)) BuildTable();
  return true;
}

// Units not read with a sequence whose rows span meets [Low, High].
std::vector<U32> UnitsMeeting(U64 low, U64 high) {
  LAZY_UNITS& z = Lazy();
  std::vector<U32> out;
  auto end = std::upper_bound(z.spans.begin(), z.spans.end(), high,
                              [](U64 a, const ELF_LINE_SPAN& span) { return a < span.low; });
  for (size_t i = static_cast<size_t>(end - z.spans.begin()); i-- > 0 && z.highest[i] >= low;) {
    const ELF_LINE_SPAN& span = z.spans[i];
    if (span.high >= low && span.unit < z.read.size() && !z.read[span.unit]) out.push_back(span.unit);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool ReadRange(U64 low, U64 high) { return !AllRead() && ReadUnits(UnitsMeeting(low, high)); }

void ReadAll() {
  if (AllRead()) return;
  std::vector<U32> units;
  for (U32 u = 0; u < Lazy().read.size(); ++u)
    if (!Lazy().read[u]) units.push_back(u);
  ReadUnits(units);
}

// The table's last row address at or before Addr (before it: !Inclusive), over the line addresses and,
// with Any, the addresses only other rows have.
bool TablePrev(U64 addr, bool inclusive, bool any, U64* prev) {
  const LINE_TABLE& t = Table();
  const size_t i = t.Bound(addr, inclusive);
  bool found = i != 0;
  if (found) *prev = t.LineAddrs[static_cast<qsizetype>(i - 1)];
  if (any) {
    const auto& other = t.OtherRowCounts;
    auto it = inclusive ? std::upper_bound(other.begin(), other.end(), std::make_pair(addr, ~U32(0)))
                        : std::lower_bound(other.begin(), other.end(), std::make_pair(addr, U32(0)));
    if (it != other.begin() && (!found || (it - 1)->first > *prev)) {
      *prev = (it - 1)->first;
      found = true;
    }
  }
  return found;
}

bool TableNext(U64 addr, bool any, U64* next) {
  const LINE_TABLE& t = Table();
  const size_t i = t.Bound(addr, true);
  bool found = i < static_cast<size_t>(t.LineAddrs.size());
  if (found) *next = t.LineAddrs[static_cast<qsizetype>(i)];
  if (any) {
    const auto& other = t.OtherRowCounts;
    auto it = std::upper_bound(other.begin(), other.end(), std::make_pair(addr, ~U32(0)));
    if (it != other.end() && (!found || it->first < *next)) {
      *next = it->first;
      found = true;
    }
  }
  return found;
}

// Reads what the rows at Addr need: every unit whose rows span it.
void ReadAt(U64 addr) { ReadRange(addr, addr); }

// Reads what the row in force at or before Addr needs: the units spanning Addr, then any whose rows may lie
// between the table's last row before it and Addr (the unit with the highest rows below Addr first).
void ReadBack(U64 addr, bool inclusive, bool any) {
  if (AllRead()) return;
  ReadAt(addr);
  for (int pass = 0; pass < 64 && !AllRead(); ++pass) {
    U64 prev = 0;
    const bool found = TablePrev(addr, inclusive, any, &prev);
    if (!ReadRange(found ? prev : 0, addr)) return;
  }
  ReadAll();
}

// The same for the row after Addr.
void ReadForward(U64 addr, bool any) {
  if (AllRead()) return;
  ReadAt(addr);
  for (int pass = 0; pass < 64 && !AllRead(); ++pass) {
    U64 next = kAllOnes;
    TableNext(addr, any, &next);
    if (!ReadRange(addr, next)) return;
  }
  ReadAll();
}

// Reads the units whose rows name a source file.
void ReadFile(U32 fileNo) {
  if (AllRead()) return;
  LAZY_UNITS& z = Lazy();
  if (!z.fileUnitsMade) {
    z.fileUnitsMade = true;
    for (U32 u = 0; u < z.read.size(); ++u) {
      const ELF_LINE_UNIT* unit = ELF_GetLineUnit(z.file, u);
      if (!unit || unit->rowCount == 0) continue;
      for (U32 k = 0; k < unit->fileCount; ++k) {
        std::vector<U32>& units = z.fileUnits[LineFileNo(unit->firstFile + k)];
        if (units.empty() || units.back() != u) units.push_back(u);
      }
    }
  }
  auto it = z.fileUnits.constFind(fileNo);
  if (it != z.fileUnits.constEnd()) ReadUnits(it.value());
}

}  // namespace

void ELFW_ClearLineMapping() {
  QMutexLocker lock(&ELFW_Lock);
  Table() = LINE_TABLE();
  Spare() = LINE_TABLE();
  ++g_tableGeneration;
  Lazy() = LAZY_UNITS();
}

U64 ELFW_GetLineRowTotal() {
  QMutexLocker lock(&ELFW_Lock);
  return Lazy().totalRows;
}

U32 ELFW_GetUnreadLineUnitCount() {
  QMutexLocker lock(&ELFW_Lock);
  return static_cast<U32>(Lazy().unread);
}

void ELFW_BuildLineMapping() {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  Table() = LINE_TABLE();
  Spare() = LINE_TABLE();
  ++g_tableGeneration;
  LAZY_UNITS& z = Lazy();
  z = LAZY_UNITS();
  z.file = s.CurrentFile;
  const U32 units = ELF_GetLineUnitCount(z.file);
  z.read.assign(units, 0);
  z.rows.resize(units);
  z.tails.assign(units, {0, 0});
  z.hasTail.assign(units, 0);
  for (U32 u = 0; u < units; ++u) {
    const ELF_LINE_UNIT* unit = ELF_GetLineUnit(z.file, u);
    z.totalRows += unit->rowCount;
    if (unit->rowCount != 0) ++z.unread;
    // The statement filter holds for all rows when any row anywhere is a statement.
    z.statementFilter = z.statementFilter || unit->hasStatement;
  }
  z.unreadRows = z.totalRows;
  U32 spanCount = 0;
  const ELF_LINE_SPAN* spans = ELF_GetLineSpans(z.file, &spanCount);
  z.spans.assign(spans, spans + spanCount);
  std::sort(z.spans.begin(), z.spans.end(),
            [](const ELF_LINE_SPAN& a, const ELF_LINE_SPAN& b) { return a.low < b.low; });
  z.highest.resize(z.spans.size());
  for (size_t i = 0; i < z.spans.size(); ++i)
    z.highest[i] = std::max(z.spans[i].high, i == 0 ? 0 : z.highest[i - 1]);
  U32 files = 0;
  while (ELF_GetLineFileName(z.file, files)) ++files;
  z.fileNos.assign(files, kNoFile);
  z.relocated = ELF_GetRelocRangeCount() != 0;
  // Rows below the lowest function are left out. That function's symbol keeps the Thumb bit when the open
  // did not know the core's instruction alignment yet (the plug-in loading beside it): its first byte is
  // below the symbol's value, and its first row must stay in.
  z.lowestCode = s.LowestFunctionSymbolAddr == kAllOnes ? kAllOnes : s.LowestFunctionSymbolAddr & ~U64(1);
  // Relocated rows move by range, not by unit span: such a program's units are all read now.
  if (z.relocated) ReadAll();
}

namespace {

// The (source file, line) of the last row the table takes before unit U's rows: the tail of the last unit
// read before it that has one.
std::pair<U32, U32> ContextBefore(U32 u) {
  const LAZY_UNITS& z = Lazy();
  for (U32 v = u; v-- > 0;)
    if (z.hasTail[v]) return z.tails[v];
  return {0, 0};
}

// Builds T from the rows of the units listed (ascending), or of every unit read when none are: each unit's
// rows as the whole table takes them, the line before its first rows that of the units read before it.
void BuildRows(LINE_TABLE& t, const std::vector<U32>* units) {
  t = LINE_TABLE();
  LAZY_UNITS& z = Lazy();
  const size_t unitCount = units ? units->size() : z.rows.size();
  auto unitAt = [&](size_t k) { return units ? (*units)[k] : static_cast<U32>(k); };
  U64 n = 0;
  for (size_t k = 0; k < unitCount; ++k) n += z.rows[unitAt(k)].size();
  if (n > 0xFFFFFFFFull) n = 0xFFFFFFFFull;
  const bool statementFilter = z.statementFilter;
  // The last build, from every unit: the rows go once the table has taken them.
  const bool finalBuild = !units && z.unread == 0;

  // Per source file, in first-seen order: its lowest and highest address and its number of locations.
  // Consecutive rows mostly share their file: the index is looked up only when the file changes.
  struct FILE_ROWS {
    U32 file;
    U64 lowest;
    U64 highest;
    size_t count;
  };
  std::vector<FILE_ROWS> files;
  QHash<U32, size_t> fileIndex;
  auto indexOf = [&](U32 file, size_t last) {
    if (last < files.size() && files[last].file == file) return last;
    auto known = fileIndex.constFind(file);
    if (known != fileIndex.constEnd()) return known.value();
    files.push_back(FILE_ROWS{file, kAllOnes, 0, 0});
    fileIndex.insert(file, files.size() - 1);
    return files.size() - 1;
  };
  size_t lastIndex = ~size_t(0);
  // The rows of one address into the table: the kept rows, a (file, line) already given at the address not
  // repeated; the address's row count, and where the last kept row repeats an earlier location, that one.
  auto addAddress = [&](const ROW* rows, size_t count) {
    const U64 a = rows[0].addr;
    if (std::all_of(rows, rows + count, [](const ROW& r) { return (r.marks & ROW::kContinues) != 0; }))
      t.Continuations.push_back(a);
    const size_t first = t.Locs.size();
    size_t lastRow = 0;  // index of the last kept row's location
    for (size_t j = 0; j < count; ++j) {
      const ROW& r = rows[j];
      if (!(r.marks & ROW::kKept)) continue;
      size_t k = first;
      while (k < t.Locs.size() && !(t.Locs[k].FileNo == r.file && t.Locs[k].Line == r.line)) ++k;
      if (k == t.Locs.size()) {
        CSrcLoc loc;
        loc.FileNo = r.file;
        loc.Line = r.line;
        loc.Column = r.column;
        t.Locs.push_back(loc);
        lastIndex = indexOf(r.file, lastIndex);
        FILE_ROWS& f = files[lastIndex];
        f.lowest = std::min(f.lowest, a);
        f.highest = std::max(f.highest, a);
        ++f.count;
      }
      lastRow = k;
    }
    const U32 rowCount = static_cast<U32>(std::min<size_t>(count, 0xFFFFFFFFu));
    if (t.Locs.size() == first) {
      t.OtherRowCounts.emplace_back(a, rowCount);
      t.OtherLocs.emplace_back(rows[count - 1].file, rows[count - 1].line);
      return;
    }
    if (lastRow + 1 != t.Locs.size()) t.LastRowLocs.emplace_back(a, static_cast<U32>(lastRow));
    t.LineAddrs.append(a);
    t.LocStart.push_back(static_cast<U32>(first));
    t.RowCounts.push_back(rowCount);
  };

  // Every row in line-program order, as the table takes it; false when Take refuses one.
  auto readRows = [&](auto&& Take) {
    U32 prevFile = 0;
    U32 prevLine = 0;
    U32 lastLineFile = kNoFile;  // consecutive rows mostly share their file
    U32 lastFile = 0;
    U64 taken = 0;
    for (size_t k = 0; k < unitCount; ++k) {
      const U32 u = unitAt(k);
      if (units) std::tie(prevFile, prevLine) = ContextBefore(u);
      bool took = false;
      for (const ELF_LINE_ROW& row : z.rows[u]) {
        if (taken++ == n) return true;
        const U64 a = TableAddr(row);
        if (a == kAllOnes) continue;
        if (row.file != lastLineFile) {
          lastLineFile = row.file;
          lastFile = LineFileNo(row.file);
        }
        const U32 file = lastFile;
        U32 line = row.line;
        if (line == 0 && file == prevFile) line = prevLine;
        prevFile = file;
        prevLine = line;
        const bool kept = !statementFilter || (row.flags & 2);
        const U32 marks = (kept ? ROW::kKept : 0u) | ((row.flags & 8) ? ROW::kContinues : 0u);
        took = true;
        if (!Take(ROW{a, file, line, row.column, marks})) return false;
      }
      if (took) {
        z.tails[u] = {prevFile, prevLine};
        z.hasTail[u] = 1;
      }
    }
    return true;
  };
  auto releaseRows = [&] {
    if (!finalBuild) return;
    z.rows.clear();
    z.rows.shrink_to_fit();
  };

  // The line programs mostly give addresses in order: the rows then go into the table as they are read,
  // an address's rows gathered apart. A row below the one before it starts over with all rows taken
  // first and sorted by address (stably: row order is kept within one address).
  t.LineAddrs.reserve(static_cast<qsizetype>(n));
  t.LocStart.reserve(static_cast<size_t>(n) + 1);
  t.Locs.reserve(static_cast<size_t>(n));
  t.RowCounts.reserve(static_cast<size_t>(n));
  AdviseHuge(t.LineAddrs.constData(), static_cast<size_t>(t.LineAddrs.capacity()) * sizeof(U64));
  AdviseHuge(t.LocStart.data(), t.LocStart.capacity() * sizeof(U32));
  AdviseHuge(t.Locs.data(), t.Locs.capacity() * sizeof(CSrcLoc));
  AdviseHuge(t.RowCounts.data(), t.RowCounts.capacity() * sizeof(U32));
  std::vector<ROW> group;
  const bool inOrder = readRows([&](const ROW& r) {
    if (!group.empty() && r.addr != group.front().addr) {
      if (r.addr < group.front().addr) return false;
      addAddress(group.data(), group.size());
      group.clear();
    }
    group.push_back(r);
    return true;
  });
  if (inOrder && !group.empty()) addAddress(group.data(), group.size());
  if (!inOrder) {
    t = LINE_TABLE();
    files.clear();
    fileIndex.clear();
    lastIndex = ~size_t(0);
    std::vector<ROW> rows;
    rows.reserve(static_cast<size_t>(n));
    AdviseHuge(rows.data(), rows.capacity() * sizeof(ROW));
    readRows([&](const ROW& r) {
      rows.push_back(r);
      return true;
    });
    // The table is built from the rows taken here: the units' rows go before the table grows.
    releaseRows();
    auto byAddr = [](const ROW& x, const ROW& y) { return x.addr < y.addr; };
    std::stable_sort(rows.begin(), rows.end(), byAddr);
    for (size_t i = 0; i < rows.size();) {
      size_t j = i;
      while (j < rows.size() && rows[j].addr == rows[i].addr) ++j;
      addAddress(rows.data() + i, j - i);
      i = j;
    }
  } else {
    releaseRows();
  }
  t.LocStart.push_back(static_cast<U32>(t.Locs.size()));
  // Reserved for every row: given back when many rows were dropped.
  if (static_cast<size_t>(t.LineAddrs.capacity()) > static_cast<size_t>(t.LineAddrs.size()) * 9 / 8 + 64) {
    t.LineAddrs.squeeze();
    t.LocStart.shrink_to_fit();
    t.RowCounts.shrink_to_fit();
  }
  if (t.Locs.capacity() > t.Locs.size() * 9 / 8 + 64) t.Locs.shrink_to_fit();
  t.FileLowest.reserve(static_cast<qsizetype>(files.size()));
  t.FileHighest.reserve(static_cast<qsizetype>(files.size()));
  for (const FILE_ROWS& f : files) {
    t.FileLowest.insert(f.file, f.lowest);
    if (f.highest > 0) t.FileHighest.insert(f.file, f.highest);
  }

  // (location, address) sorted: the locations go straight into their file's part of the array, each
  // file's part in address order, and each part is sorted on its own (the pairs are distinct: a (file,
  // line) is given once per address). Made after the rows are gone, with no buffer beside it.
  std::vector<size_t> byFile(files.size());
  for (size_t i = 0; i < byFile.size(); ++i) byFile[i] = i;
  std::sort(byFile.begin(), byFile.end(), [&](size_t a, size_t b) { return files[a].file < files[b].file; });
  std::vector<size_t> next(files.size());
  size_t offset = 0;
  for (size_t i : byFile) {
    next[i] = offset;
    offset += files[i].count;
  }
  t.LocAddrs.reserve(t.Locs.size());
  AdviseHuge(t.LocAddrs.data(), t.LocAddrs.capacity() * sizeof(t.LocAddrs[0]));
  t.LocAddrs.resize(t.Locs.size());
  size_t last = ~size_t(0);
  for (size_t i = 0; i + 1 < t.LocStart.size(); ++i) {
    const U64 a = t.LineAddrs[static_cast<qsizetype>(i)];
    for (U32 k = t.LocStart[i]; k < t.LocStart[i + 1]; ++k) {
      const CSrcLoc& loc = t.Locs[k];
      last = indexOf(loc.FileNo, last);
      t.LocAddrs[next[last]++] = std::make_pair(LocKey(loc.FileNo, loc.Line), a);
    }
  }

  // The parts are sorted on helper threads when there are many locations, the largest parts first so that
  // one large header's part does not finish last alone (program's own binary: 36 ms on this thread alone).
  std::vector<std::pair<size_t, size_t>> parts;  // (first, end) in LocAddrs
  parts.reserve(byFile.size());
  offset = 0;
  for (size_t i : byFile) {
    parts.emplace_back(offset, offset + files[i].count);
    offset += files[i].count;
  }
  std::sort(parts.begin(), parts.end(),
            [](const auto& x, const auto& y) { return x.second - x.first > y.second - y.first; });
  RunTasks(parts.size(), t.LocAddrs.size() >= 65536, [&](size_t i) {
    auto first = t.LocAddrs.begin() + static_cast<std::ptrdiff_t>(parts[i].first);
    auto end = t.LocAddrs.begin() + static_cast<std::ptrdiff_t>(parts[i].second);
    if (!std::is_sorted(first, end)) std::sort(first, end);
  });
}

void BuildTable() {
  Spare() = LINE_TABLE();
  BuildRows(Table(), nullptr);
  ++g_tableGeneration;
}

// An address the table has rows at, kept or not.
bool HasRowsAt(const LINE_TABLE& t, U64 a) {
  if (std::binary_search(t.LineAddrs.begin(), t.LineAddrs.end(), a)) return true;
  auto other = std::lower_bound(t.OtherRowCounts.begin(), t.OtherRowCounts.end(), std::make_pair(a, U32(0)));
  return other != t.OtherRowCounts.end() && other->first == a;
}

// Merges the rows of units just read into the table, as a build from every unit read makes it: the units'
// rows give their addresses whole, unless another unit read before has rows at one of them (false: the
// table is built again).
bool MergeUnits(const std::vector<U32>& units) {
  std::vector<U32> sorted = units;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  LINE_TABLE p;
  BuildRows(p, &sorted);
  LINE_TABLE& t = Table();
  if (t.LocStart.empty()) t.LocStart.push_back(0);
  const bool shared =
      std::any_of(p.LineAddrs.begin(), p.LineAddrs.end(), [&t](U64 a) { return HasRowsAt(t, a); }) ||
      std::any_of(p.OtherRowCounts.begin(), p.OtherRowCounts.end(),
                  [&t](const std::pair<U64, U32>& other) { return HasRowsAt(t, other.first); });
  if (shared) {
    Lazy().sharedAddrs = true;
    return false;
  }

  LINE_TABLE& m = Spare();
  m.LineAddrs.clear();
  m.LocStart.clear();
  m.Locs.clear();
  m.LocAddrs.clear();
  m.FileLowest.clear();
  m.FileHighest.clear();
  m.RowCounts.clear();
  m.OtherRowCounts.clear();
  m.OtherLocs.clear();
  m.LastRowLocs.clear();
  m.Continuations.clear();
  // Room for a few more merges: the table grows a little at each read.
  auto room = [](auto& v, size_t need) {
    if (static_cast<size_t>(v.capacity()) < need) v.reserve(static_cast<decltype(v.size())>(need + need / 2));
  };
  const size_t na = static_cast<size_t>(t.LineAddrs.size());
  const size_t nb = static_cast<size_t>(p.LineAddrs.size());
  room(m.LineAddrs, na + nb);
  room(m.LocStart, na + nb + 1);
  room(m.Locs, t.Locs.size() + p.Locs.size());
  room(m.RowCounts, na + nb);
  AdviseHuge(m.LineAddrs.constData(), static_cast<size_t>(m.LineAddrs.capacity()) * sizeof(U64));
  AdviseHuge(m.LocStart.data(), m.LocStart.capacity() * sizeof(U32));
  AdviseHuge(m.Locs.data(), m.Locs.capacity() * sizeof(CSrcLoc));
  AdviseHuge(m.RowCounts.data(), m.RowCounts.capacity() * sizeof(U32));
  // One line address of a table with its locations; its repeated last location, which indexes the
  // locations, moves with them.
  // The line addresses [From, To) of a table with their locations, in one copy: the new units' code lies
  // in a few places, and the table's runs between them are long. A repeated last location, which indexes
  // the locations, moves with them.
  auto take = [&m](const LINE_TABLE& x, size_t from, size_t to, size_t& repeated) {
    if (from == to) return;
    const U32 first = x.LocStart[from];
    const U32 last = x.LocStart[to];
    const U32 base = static_cast<U32>(m.Locs.size());
    const qsizetype at = m.LineAddrs.size();
    m.LineAddrs.resize(at + static_cast<qsizetype>(to - from));
    std::copy(x.LineAddrs.constData() + from, x.LineAddrs.constData() + to, m.LineAddrs.data() + at);
    for (size_t k = from; k < to; ++k) m.LocStart.push_back(base + (x.LocStart[k] - first));
    m.Locs.insert(m.Locs.end(), x.Locs.begin() + first, x.Locs.begin() + last);
    m.RowCounts.insert(m.RowCounts.end(), x.RowCounts.begin() + static_cast<std::ptrdiff_t>(from),
                       x.RowCounts.begin() + static_cast<std::ptrdiff_t>(to));
    const U64 high = x.LineAddrs[static_cast<qsizetype>(to - 1)];
    for (; repeated < x.LastRowLocs.size() && x.LastRowLocs[repeated].first <= high; ++repeated)
      m.LastRowLocs.emplace_back(x.LastRowLocs[repeated].first,
                                 base + (x.LastRowLocs[repeated].second - first));
  };
  const U64* ta = t.LineAddrs.constData();
  const U64* pa = p.LineAddrs.constData();
  size_t repeatedT = 0, repeatedP = 0;
  for (size_t i = 0, j = 0; i < na || j < nb;) {
    if (j < nb && (i == na || pa[j] < ta[i])) {
      const size_t end = i == na ? nb : static_cast<size_t>(std::lower_bound(pa + j, pa + nb, ta[i]) - pa);
      take(p, j, end, repeatedP);
      j = end;
    } else {
      const size_t end = j == nb ? na : static_cast<size_t>(std::lower_bound(ta + i, ta + na, pa[j]) - ta);
      take(t, i, end, repeatedT);
      i = end;
    }
  }
  m.LocStart.push_back(static_cast<U32>(m.Locs.size()));

  room(m.OtherRowCounts, t.OtherRowCounts.size() + p.OtherRowCounts.size());
  room(m.OtherLocs, t.OtherRowCounts.size() + p.OtherRowCounts.size());
  for (size_t i = 0, j = 0; i < t.OtherRowCounts.size() || j < p.OtherRowCounts.size();) {
    const bool fromT = j == p.OtherRowCounts.size() ||
                       (i < t.OtherRowCounts.size() && t.OtherRowCounts[i].first < p.OtherRowCounts[j].first);
    const LINE_TABLE& x = fromT ? t : p;
    const size_t k = fromT ? i++ : j++;
    m.OtherRowCounts.push_back(x.OtherRowCounts[k]);
    m.OtherLocs.push_back(x.OtherLocs[k]);
  }
  m.Continuations.resize(t.Continuations.size() + p.Continuations.size());
  std::merge(t.Continuations.begin(), t.Continuations.end(), p.Continuations.begin(), p.Continuations.end(),
             m.Continuations.begin());
  room(m.LocAddrs, t.LocAddrs.size() + p.LocAddrs.size());
  m.LocAddrs.resize(t.LocAddrs.size() + p.LocAddrs.size());
  AdviseHuge(m.LocAddrs.data(), m.LocAddrs.capacity() * sizeof(m.LocAddrs[0]));
  std::merge(t.LocAddrs.begin(), t.LocAddrs.end(), p.LocAddrs.begin(), p.LocAddrs.end(), m.LocAddrs.begin());
  m.FileLowest = std::move(t.FileLowest);
  m.FileHighest = std::move(t.FileHighest);
  for (auto it = p.FileLowest.constBegin(); it != p.FileLowest.constEnd(); ++it) {
    auto known = m.FileLowest.find(it.key());
    if (known == m.FileLowest.end())
      m.FileLowest.insert(it.key(), it.value());
    else
      known.value() = std::min(known.value(), it.value());
  }
  for (auto it = p.FileHighest.constBegin(); it != p.FileHighest.constEnd(); ++it) {
    auto known = m.FileHighest.find(it.key());
    if (known == m.FileHighest.end())
      m.FileHighest.insert(it.key(), it.value());
    else
      known.value() = std::max(known.value(), it.value());
  }
  std::swap(t, m);
  ++g_tableGeneration;
  return true;
}

}  // namespace

U64 ELFW_GetLineAddrCount() {
  QMutexLocker lock(&ELFW_Lock);
  ReadAll();
  return static_cast<U64>(Table().LineAddrs.size());
}

const QList<U64>& ELFW_GetLineAddrs() {
  QMutexLocker lock(&ELFW_Lock);
  ReadAll();
  return Table().LineAddrs;
}

bool ELFW_HasOwnSrcLocAt(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  ReadAt(Addr);
  return Table().Has(Addr);
}

QList<CSrcLoc> ELFW_GetSrcLocsAt(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  LINE_TABLE& t = Table();
  if (Addr == kAllOnes) return {};
  ReadAt(Addr);
  // Without line addresses at all the near rule finds none either.
  if (t.Has(Addr)) return t.LocsAt(Addr);
  return ELFW_GetNearSrcLocs(Addr);
}

CSrcLoc ELFW_GetSrcLocAt(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  const LINE_TABLE& t = Table();
  if (Addr == kAllOnes) return CSrcLoc();
  ReadAt(Addr);
  // Where several rows share the address, the last statement row gives its line, as gdb and addr2line
  // take it (the list of locations there keeps the first-seen order of its distinct lines).
  qsizetype i = t.IndexOf(Addr);
  if (i < 0) {
    if (ELFW_GetNearSrcLocs(Addr).isEmpty()) return CSrcLoc();
    i = t.IndexOf(ELFW_GetPrevLineAddr(Addr));
    if (i < 0) return CSrcLoc();
  }
  return t.LastRowLoc(i);
}

CLineWalk::CLineWalk(U64 Low, U64 High) {
  // The near rule looks up to 256 bytes back from each address.
  if (!AllRead() && Low <= High) ReadRange(Low > 256 ? Low - 256 : 0, High);
}

void CLineWalk::Step(U64 Addr, CSrcLoc* Current) {
  if (ELFW_IsDataAddr(Addr)) {
    *Current = CSrcLoc();
    return;
  }
  if (Addr == kAllOnes) return;
  const LINE_TABLE& t = Table();
  const U64* v = t.LineAddrs.constData();
  const size_t n = static_cast<size_t>(t.LineAddrs.size());
  if (!m_started || m_generation != g_tableGeneration || Addr < m_last) {
    m_started = true;
    m_generation = g_tableGeneration;
    m_above = t.Bound(Addr, true);
    m_locIndex = m_outerIndex = ~size_t(0);
  } else {
    while (m_above < n && v[m_above] <= Addr) ++m_above;
  }
  m_last = Addr;
  if (m_above == 0) return;
  const size_t i = m_above - 1;
  if (i != m_locIndex) {
    m_locIndex = i;
    m_loc = t.LastRowLoc(static_cast<qsizetype>(i));
  }
  if (!m_loc.IsValid()) return;
  const CSrcLoc line{m_loc.FileNo, m_loc.Line, 0, 0};
  const U64 prev = v[i];
  // Between line addresses ELFW_GetSrcLocAt takes the row in force within 256 bytes in the same outermost
  // function; the function tree is asked only when that answer would change the walk's line.
  if (prev != Addr && !(line == *Current)) {
    if (Addr - prev > 256) return;
    const ELF_SYM_HANDLE f = ELFW_GetOutermostFunctionAt(Addr);
    if (f == 0) return;
    if (i != m_outerIndex) {
      m_outer = ELFW_GetOutermostFunctionAt(prev);
      m_outerIndex = i;
    }
    // Should the tree's questions have read more units, the answer stands (the units of the range were
    // read) but the indices are searched again at the next step.
    if (m_generation != g_tableGeneration) m_started = false;
    if (m_outer != f) return;
  }
  *Current = line;
}

ELF_SYM_HANDLE CSrcLocWalk::OutermostAt(U64 Addr) {
  if (Addr < m_spanFirst || Addr > m_spanLast) {
    m_function = ELFW_GetFunctionAtSpan(Addr, true, &m_spanLast);
    m_spanFirst = Addr;
  }
  return m_function;
}

CSrcLoc CSrcLocWalk::At(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  if (Addr == kAllOnes) return CSrcLoc();
  // What ELFW_GetSrcLocAt reads for the address and for the near rule's look back.
  if (!AllRead()) ReadRange(Addr > 256 ? Addr - 256 : 0, Addr);
  const LINE_TABLE& t = Table();
  const U64* v = t.LineAddrs.constData();
  const size_t n = static_cast<size_t>(t.LineAddrs.size());
  if (!m_started || m_generation != g_tableGeneration || Addr < m_last) {
    m_started = true;
    m_generation = g_tableGeneration;
    m_above = t.Bound(Addr, true);
    m_prevIndex = ~size_t(0);
  } else {
    while (m_above < n && v[m_above] <= Addr) ++m_above;
  }
  m_last = Addr;
  if (m_above == 0) return CSrcLoc();
  const size_t i = m_above - 1;
  const CSrcLoc loc = t.LastRowLoc(static_cast<qsizetype>(i));
  if (v[i] == Addr) return loc;
  // The near rule (ELFW_GetNearSrcLocs): the row in force within 256 bytes, in the same outermost function.
  const U64 prev = v[i];
  if (Addr - prev > 256 || t.LocStart[i] == t.LocStart[i + 1]) return CSrcLoc();
  const ELF_SYM_HANDLE f = OutermostAt(Addr);
  if (f == 0) return CSrcLoc();
  if (i != m_prevIndex) {
    m_prevFunction =
        prev >= m_spanFirst && prev <= m_spanLast ? m_function : ELFW_GetOutermostFunctionAt(prev);
    m_prevIndex = i;
  }
  const bool same = m_prevFunction == f;
  // Should the tree's questions have read more units, the answer stands (the units it needs were read) but
  // the table is searched again at the next question.
  if (m_generation != g_tableGeneration) m_started = false;
  return same ? loc : CSrcLoc();
}

U32 ELFW_GetLineRowCountAt(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  ReadAt(Addr);
  const LINE_TABLE& t = Table();
  const qsizetype i = t.IndexOf(Addr);
  if (i >= 0) return t.RowCounts[static_cast<size_t>(i)];
  const auto& other = t.OtherRowCounts;
  auto it = std::lower_bound(other.begin(), other.end(), std::make_pair(Addr, U32(0)));
  return it != other.end() && it->first == Addr ? it->second : 0;
}

bool ELFW_GetLineRowAt(U64 Addr, ELFW_LINE_ROW* Row) {
  QMutexLocker lock(&ELFW_Lock);
  const LINE_TABLE& t = Table();
  if (Addr == kAllOnes || !Row) return false;
  ReadBack(Addr, true, true);
  ReadForward(Addr, true);
  // The last address at or before Addr in either array, and the first one after it.
  auto line = t.LineAddrs.begin() + static_cast<qsizetype>(t.Bound(Addr, true));
  const auto& other = t.OtherRowCounts;
  auto otherIt = std::upper_bound(other.begin(), other.end(), std::make_pair(Addr, ~U32(0)));
  const bool hasLine = line != t.LineAddrs.begin();
  const bool hasOther = otherIt != other.begin();
  if (!hasLine && !hasOther) return false;
  const U64 lineStart = hasLine ? *(line - 1) : 0;
  const U64 otherStart = hasOther ? (otherIt - 1)->first : 0;
  U64 end = line != t.LineAddrs.end() ? *line : kAllOnes;
  if (otherIt != other.end()) end = std::min(end, otherIt->first);
  *Row = ELFW_LINE_ROW{};
  Row->End = end;
  if (hasLine && (!hasOther || lineStart > otherStart)) {
    const qsizetype i = line - 1 - t.LineAddrs.begin();
    Row->Start = lineStart;
    Row->Loc = t.LastRowLoc(i);
    Row->IsStmt = true;
  } else {
    const size_t i = static_cast<size_t>(otherIt - 1 - other.begin());
    Row->Start = otherStart;
    Row->Loc.FileNo = t.OtherLocs[i].first;
    Row->Loc.Line = t.OtherLocs[i].second;
    Row->IsStmt = false;
  }
  return true;
}

bool ELFW_IsLineContinuationAt(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  ReadAt(Addr);
  const std::vector<U64>& c = Table().Continuations;
  return std::binary_search(c.begin(), c.end(), Addr);
}

bool ELFW_HasSrcLocAt(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  if (Addr == kAllOnes) return false;
  ReadAt(Addr);
  if (Table().Has(Addr)) return true;
  return !ELFW_GetNearSrcLocs(Addr).isEmpty();
}

QList<U64> ELFW_GetSrcLocAddrs(const CSrcLoc& Loc) {
  QMutexLocker lock(&ELFW_Lock);
  ReadFile(Loc.FileNo);
  return Table().AddrListOf(LocKey(Loc.FileNo, Loc.Line));
}

U64 ELFW_GetSrcLocAddr(const CSrcLoc& Loc) {
  QMutexLocker lock(&ELFW_Lock);
  ReadFile(Loc.FileNo);
  auto [first, last] = Table().AddrsOf(LocKey(Loc.FileNo, Loc.Line));
  return first == last ? kAllOnes : first->second;
}

bool ELFW_SrcLocHasCode(const CSrcLoc& Loc) {
  QMutexLocker lock(&ELFW_Lock);
  ReadFile(Loc.FileNo);
  return Table().HasLoc(LocKey(Loc.FileNo, Loc.Line));
}

CSrcLoc ELFW_GetPrevCodeLine(const CSrcLoc& Loc) {
  QMutexLocker lock(&ELFW_Lock);
  ReadFile(Loc.FileNo);
  const LINE_TABLE& t = Table();
  for (U32 line = Loc.Line; line-- > 0;) {
    if (t.HasLoc(LocKey(Loc.FileNo, line))) {
      CSrcLoc out;
      out.FileNo = Loc.FileNo;
      out.Line = line;
      return out;
    }
  }
  return CSrcLoc();
}

U64 ELFW_GetPrevLineAddr(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  ReadBack(Addr, false, false);
  const LINE_TABLE& t = Table();
  const size_t i = t.Bound(Addr, false);
  return i == 0 ? kAllOnes : t.LineAddrs[static_cast<qsizetype>(i - 1)];
}

U64 ELFW_GetPrevLineAddrWithin(U64 Addr, U64 Distance) {
  QMutexLocker lock(&ELFW_Lock);
  if (!AllRead()) ReadRange(Addr > Distance ? Addr - Distance : 0, Addr);
  const LINE_TABLE& t = Table();
  const size_t i = t.Bound(Addr, false);
  const U64 prev = i == 0 ? kAllOnes : t.LineAddrs[static_cast<qsizetype>(i - 1)];
  return prev == kAllOnes || Addr - prev > Distance ? kAllOnes : prev;
}

U64 ELFW_GetNextLineAddr(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  ReadForward(Addr, false);
  const LINE_TABLE& t = Table();
  const size_t i = t.Bound(Addr, true);
  return i == static_cast<size_t>(t.LineAddrs.size()) ? kAllOnes : t.LineAddrs[static_cast<qsizetype>(i)];
}

QList<ELFW_ADDR_RANGE> ELFW_GetSrcLocAddrBlocks(const CSrcLoc& Loc, U64 Start, U64 Length) {
  QMutexLocker lock(&ELFW_Lock);
  QList<ELFW_ADDR_RANGE> out;
  const U64 end = Length > kAllOnes - Start ? kAllOnes : Start + Length;
  ReadFile(Loc.FileNo);
  const QList<U64> addrs = Table().AddrListOf(LocKey(Loc.FileNo, Loc.Line));  // ascending
  for (U64 a : addrs) {
    if (a < Start || a >= end) continue;
    const U64 blockEnd = std::min(ELFW_GetNextLineAddr(a), end);
    if (!out.isEmpty() && out.last().first + out.last().second >= a) {
      const U64 joinedEnd = std::max(out.last().first + out.last().second, blockEnd);
      out.last().second = joinedEnd - out.last().first;
    } else {
      out.append(ELFW_ADDR_RANGE(a, blockEnd - a));
    }
  }
  return out;
}

bool ELFW_IsLineStartAddr(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  const LINE_TABLE& t = Table();
  ReadAt(Addr);
  QList<CSrcLoc> here = t.LocsAt(Addr);
  if (!here.isEmpty()) {
    ReadFile(here[0].FileNo);
    auto [first, last] = t.AddrsOf(LocKey(here[0].FileNo, here[0].Line));
    if (here.size() == 1 && last - first == 1) return true;
    U64 prev = ELFW_GetPrevLineAddr(Addr);
    CSrcLoc before;
    QList<CSrcLoc> p = prev == kAllOnes ? QList<CSrcLoc>() : t.LocsAt(prev);
    if (!p.isEmpty()) before = p.first();
    return before.FileNo != here[0].FileNo || before.Line != here[0].Line;
  }
  ELF_SYM_HANDLE f = ELFW_GetFunctionAt(Addr, false);
  if (f == 0) return false;
  return ELFW_GetSymbolAddr(f, false) == Addr;
}

bool ELFW_SrcLocHasLineStartAddr(const CSrcLoc& Loc) {
  QMutexLocker lock(&ELFW_Lock);
  if (!Loc.IsValid()) return false;
  for (U64 a : ELFW_GetSrcLocAddrs(Loc)) {
    CSrcLoc at = ELFW_GetSrcLocAt(a);
    if (at.FileNo == Loc.FileNo && at.Line == Loc.Line && ELFW_IsLineStartAddr(a)) return true;
  }
  return false;
}

U32 ELFW_GetSrcFileNoAt(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  ReadBack(Addr, true, false);
  const LINE_TABLE& t = Table();
  if (!AllRead()) {
    // The file's lowest and highest address need every unit whose rows name it.
    const size_t at = t.Bound(Addr, true);
    if (at != 0 && t.LocStart[at - 1] != t.LocStart[at]) ReadFile(t.Locs[t.LocStart[at] - 1].FileNo);
  }
  // The line address at or before Addr, and the file of its last location, in one search.
  const size_t at = t.Bound(Addr, true);
  if (at == 0) return 0xFFFFFFFFu;
  const size_t i = at - 1;
  const bool none = t.LocStart[i] == t.LocStart[i + 1];
  U32 file = none ? 0 : t.Locs[t.LocStart[i + 1] - 1].FileNo;
  if (Addr >= t.FileLowest.value(file, 0) && Addr <= t.FileHighest.value(file, 0)) return file;
  return 0xFFFFFFFFu;
}

void ELFW_GetCodeFileNos(const std::vector<ELFW_CODE_RANGE>& Ranges, std::vector<U32>* FileNos) {
  QMutexLocker lock(&ELFW_Lock);
  ReadAll();
  const LINE_TABLE& t = Table();
  const U64* v = t.LineAddrs.constData();
  const size_t n = static_cast<size_t>(t.LineAddrs.size());
  FileNos->assign(Ranges.size(), 0xFFFFFFFFu);
  size_t at = 0;  // the first line address above the current start
  // Answers that depend on the start alone, kept for the next range: functions and their inlined copies
  // often start together, and many starts share the row in force.
  U64 lastStart = kAllOnes;
  bool hasKnown = false;
  bool lastHas = false;
  U32 lastFile = 0xFFFFFFFFu;
  U64 prevAsked = kAllOnes;
  ELF_SYM_HANDLE prevOutermost = 0;
  U32 boundsFile = 0xFFFFFFFFu;
  U64 lowest = 0, highest = 0;
  for (size_t k = 0; k < Ranges.size(); ++k) {
    const U32 item = Ranges[k].Item;
    const U64 start = Ranges[k].Start;
    const U64 end = SatEnd(start, Ranges[k].Size);
    while (at < n && v[at] <= start) ++at;
    if (k == 0 || start != lastStart) {
      lastStart = start;
      // ELFW_GetSrcFileNoAt: the file of the last location at the line address in force.
      lastFile = 0xFFFFFFFFu;
      if (at > 0) {
        const size_t i = at - 1;
        const U32 file = t.LocStart[i] == t.LocStart[i + 1] ? 0 : t.Locs[t.LocStart[i + 1] - 1].FileNo;
        if (file != boundsFile) {
          boundsFile = file;
          lowest = t.FileLowest.value(file, 0);
          highest = t.FileHighest.value(file, 0);
        }
        if (start >= lowest && start <= highest) lastFile = file;
      }
      hasKnown = false;
    }
    if (at < n && v[at] < end) {  // a line row after the start, inside the range
      (*FileNos)[item] = lastFile;
      continue;
    }
    if (!hasKnown) {
      // ELFW_HasSrcLocAt: a line address of its own, else the near rule of ELFW_GetNearSrcLocs (the row in
      // force within 256 bytes, in the same outermost function, with a location). Asked only here: the
      // tree questions are the costly part.
      hasKnown = true;
      lastHas = false;
      if (at > 0 && v[at - 1] == start) {
        lastHas = true;
      } else if (at > 0 && start != kAllOnes && start - v[at - 1] <= 256 &&
                 t.LocStart[at - 1] != t.LocStart[at]) {
        const U64 prev = v[at - 1];
        const ELF_SYM_HANDLE f = ELFW_GetOutermostFunctionAt(start);
        if (f != 0) {
          if (prev != prevAsked) {
            prevAsked = prev;
            prevOutermost = ELFW_GetOutermostFunctionAt(prev);
          }
          lastHas = prevOutermost == f;
        }
      }
    }
    if (lastHas) (*FileNos)[item] = lastFile;
  }
}

QList<ELF_SYM_HANDLE> ELFW_GetFunctionsAtSrcLoc(const CSrcLoc& Loc) {
  QMutexLocker lock(&ELFW_Lock);
  QList<ELF_SYM_HANDLE> out;
  U32 stop = ELFW_GetPrevCodeLine(Loc).Line;
  for (U32 i = Loc.Line;; --i) {
    QList<ELF_SYM_HANDLE> declared = ELFW_GetSymbolsDeclaredAt(qMakePair(Loc.FileNo, i));
    if (!declared.isEmpty()) {
      out = declared;
      break;
    }
    CSrcLoc l;
    l.FileNo = Loc.FileNo;
    l.Line = i;
    U64 a = ELFW_GetSrcLocAddr(l);
    if (a != kAllOnes) {
      ELF_SYM_HANDLE f = ELFW_GetFunctionAt(a, false);
      if (f != 0 && !ELF_IsElfSymbolHandle(f)) {
        out.append(f);
        break;
      }
    }
    if (i <= stop || i == 0) break;
  }
  if (!out.isEmpty()) out += ELFW_GetScopeAncestors(out.first());
  return out;
}

QPair<CSrcLoc, CSrcLoc> ELFW_GetFunctionLineRange(ELF_SYM_HANDLE Function) {
  QMutexLocker lock(&ELFW_Lock);
  if (!ELFW_IsFunction(Function)) return {};
  ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(Function);
  U64 end = SatEnd(r.first, r.second);
  CSrcLoc first = ELFW_GetSymbolDeclLoc(Function);
  if (!first.IsValid()) {
    U64 a = ELFW_HasSrcLocAt(r.first) ? r.first : ELFW_GetNextLineAddr(r.first);
    first = ELFW_GetSrcLocAt(a);
    if (!first.IsValid()) return {};
  }
  U64 g = ELFW_GetPrevLineAddr(end);
  U64 h = ELFW_GetPrevLineAddr(g);
  U64 lastAddr = ELFW_GetSrcLocAt(g).Line < ELFW_GetSrcLocAt(h).Line ? h : g;
  CSrcLoc last = first;
  if (lastAddr != kAllOnes) {
    last = ELFW_GetSrcLocAt(lastAddr);
    last.FileNo = first.FileNo;
  }
  return qMakePair(first, last);
}

ELF_SYM_HANDLE ELFW_GetMainFunction() {
  QMutexLocker lock(&ELFW_Lock);
  if (!ELFW_State().CurrentFile) return 0;
  ELF_SYM_HANDLE entry = ELF_GetEntryFunction();
  if (entry) {
    const char* name = ELF_GetSymbolRawName(entry);
    if (name && qstrcmp(name, "main") == 0) return entry;
  }
  for (ELF_SYM_HANDLE h : ELFW_FindSymbolsByName(QStringLiteral("main"), true, false, false, true, true)) {
    if (!ELFW_IsFunction(h)) continue;
    QList<ELF_SYM_HANDLE> scopes = ELFW_GetScopeAncestors(h);
    if (scopes.isEmpty() || (scopes.size() == 1 && ELFW_GetSymbolTag(scopes.first()) == 17)) return h;
  }
  return 0;
}

U64 ELFW_GetEntryPoint() {
  QMutexLocker lock(&ELFW_Lock);
  U64 e = ELF_GetEntryPoint(ELFW_State().CurrentFile);
  if (ELF_GetRelocRangeCount() != 0) e = ELF_RelocateAddr(e, 1, 0);
  return e;
}

U32 ELFW_GetLineCountOfRanges(const QList<ELFW_ADDR_RANGE>& Ranges) {
  QMutexLocker lock(&ELFW_Lock);
  for (const ELFW_ADDR_RANGE& r : Ranges)
    if (r.second != 0) ReadRange(r.first, SatEnd(r.first, r.second) - 1);
  const LINE_TABLE& t = Table();
  QSet<U64> lines;
  for (const ELFW_ADDR_RANGE& r : Ranges) {
    U64 end = SatEnd(r.first, r.second);
    auto it = std::lower_bound(t.LineAddrs.begin(), t.LineAddrs.end(), r.first);
    for (; it != t.LineAddrs.end() && *it < end; ++it) {
      qsizetype i = it - t.LineAddrs.begin();
      for (U32 k = t.LocStart[i]; k < t.LocStart[i + 1]; ++k)
        lines.insert(LocKey(t.Locs[k].FileNo, t.Locs[k].Line));
    }
  }
  return static_cast<U32>(lines.size());
}

namespace {
ELFW_INST_SIZE_FUNC g_instSize = nullptr;

// Data by the mapping symbols, or an ELF object symbol placed there.
bool IsDataCodeAddr(U64 a) {
  if (ELFW_IsDataAddr(a)) return true;
  for (U64 h : ELFW_State().ElfSymbolsByAddr.values(a))
    if (ELF_GetSymbolTag(h) == 1) return true;
  return false;
}
}  // namespace

ELFW_INST_SIZE_FUNC ELFW_GetInstSizeQuery() {
  QMutexLocker lock(&ELFW_Lock);
  return g_instSize;
}

void ELFW_SetInstSizeQuery(ELFW_INST_SIZE_FUNC Query) {
  QMutexLocker lock(&ELFW_Lock);
  g_instSize = Query;
}

QList<U64> ELFW_GetLineBlockAddrs(U64 Start) {
  QMutexLocker lock(&ELFW_Lock);
  QList<U64> out;
  if (Start == kAllOnes || !g_instSize || !ELFW_IsCoreInitialized()) return out;
  const U64 align = std::max<U32>(ELFW_GetInstAlignment(), 1);
  U64 p = Start - Start % align;
  ELF_SYM_HANDLE f = ELFW_GetFunctionAt(p, false);
  bool tookInst = false;
  while (p >= Start ? p - Start < 256 : true) {
    if (ELFW_GetFunctionAt(p, false) != f) break;
    if (tookInst && ELFW_IsLineStartAddr(p)) break;
    U64 step;
    if (ELFW_IsDataAddr(p)) {
      step = ELFW_GetAddrSizeAt(p);
      tookInst = false;
    } else {
      out.append(p);
      tookInst = true;
      step = std::max<U64>(align, g_instSize(p));
    }
    if (p + step < p) break;
    p += step;
  }
  return out;
}

QList<U64> ELFW_GetSrcLocCodeAddrs(const CSrcLoc& Loc) {
  QMutexLocker lock(&ELFW_Lock);
  QList<U64> out;
  QSet<U64> seen;
  for (U64 a : ELFW_GetSrcLocAddrs(Loc)) {
    if (seen.contains(a)) continue;
    QList<U64> block = ELFW_GetLineBlockAddrs(a);
    if (block.size() >= 2 && IsDataCodeAddr(block.last())) block.removeLast();
    for (U64 b : block) {
      seen.insert(b);
      out.append(b);
    }
  }
  return out;
}

QList<U64> ELFW_GetSrcLocInstAddrs(const CSrcLoc& Loc) {
  QMutexLocker lock(&ELFW_Lock);
  QList<U64> out;
  if (!g_instSize || !ELFW_IsCoreInitialized()) return out;
  const U64 align = std::max<U32>(ELFW_GetInstAlignment(), 1);
  for (const ELFW_ADDR_RANGE& block : ELFW_GetSrcLocAddrBlocks(Loc, 0, kAllOnes)) {
    const U64 end = block.first + block.second;
    for (U64 p = block.first; p < end;) {
      U64 step;
      if (ELFW_IsDataAddr(p)) {
        step = std::max<U64>(ELFW_GetAddrSizeAt(p), 1);
      } else {
        out.append(p);
        step = std::max<U64>(align, g_instSize(p));
      }
      if (p + step < p) break;
      p += step;
    }
  }
  return out;
}

QList<U64> ELFW_GetSrcLocFirstBlockAddrs(const CSrcLoc& Loc) {
  QMutexLocker lock(&ELFW_Lock);
  U64 a = ELFW_GetSrcLocAddr(Loc);
  return a == kAllOnes ? QList<U64>() : ELFW_GetLineBlockAddrs(a);
}

QString ELFW_GetMappingSymbolAt(U64 Addr, bool Exact) {
  QMutexLocker lock(&ELFW_Lock);
  const char* name = nullptr;
  const char* text = nullptr;
  U64 start = 0;
  const auto lookup = ELFW_Services().GetMappingSymbolAt;
  if (!lookup || !lookup(Addr, &name, &text, &start) || !name || !*name) return QString();
  if (Exact && start != Addr) return QString();
  return QString::fromUtf8(text ? text : "", text ? static_cast<int>(strnlen(text, 63)) : 0);
}

U64 ELFW_GetLowestSegmentAddr() {
  // No store lock: the program image has its own owner.
  U64 lowest = kAllOnes;
  const ELFW_SERVICE_HOOKS& image = ELFW_Services();
  if (!image.GetImageSegmentCount || !image.GetImageSegment) return lowest;
  for (U32 i = 0, n = image.GetImageSegmentCount(); i < n; ++i) {
    const LOAD_SEGMENT* seg = image.GetImageSegment(i);
    if (seg && seg->FileSize != 0) lowest = std::min(lowest, seg->PhysAddr);
  }
  return lowest;
}
