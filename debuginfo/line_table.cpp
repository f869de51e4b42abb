// Line table of the symbol store: address -> locations (row order), (file, line) -> addresses
// (ascending), the sorted line addresses and each file's lowest and highest line address.

#include "debuginfo/line_table.h"

#include <QHash>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <cstring>

#include "debuginfo/dwarf_die.h"
#include "debuginfo/elfw.h"
#include "debuginfo/functions.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "foundation/data_file.h"

namespace {

constexpr U64 kAllOnes = ~0ull;

U64 LocKey(U32 file, U32 line) { return (static_cast<U64>(file) << 32) | line; }

struct LINE_TABLE {
  QHash<U64, QList<CSrcLoc>> AddrToLocs;  // row order
  QHash<U64, QList<U64>> LocToAddrs;      // key LocKey, ascending
  QList<U64> LineAddrs;                   // ascending, distinct
  QHash<U32, U64> FileLowest;
  QHash<U32, U64> FileHighest;
  QHash<U64, U32> RowCounts;  // rows of the line programs at each address, duplicates included
};

LINE_TABLE& Table() {
  static LINE_TABLE* table = new LINE_TABLE;  // lives to exit like the store state
  return *table;
}

U64 SatEnd(U64 start, U64 size) { return start + size < start ? kAllOnes : start + size; }

}  // namespace

void ELFW_ClearLineMapping() {
  QMutexLocker lock(&ELFW_Lock);
  Table() = LINE_TABLE();
}

void ELFW_BuildLineMapping() {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  LINE_TABLE& t = Table();
  t = LINE_TABLE();
  U64 n = ELF_GetSrcLineCount();
  if (n > 0xFFFFFFFFull) n = 0xFFFFFFFFull;
  t.LineAddrs.reserve(static_cast<qsizetype>(std::min<U64>(n, 0x7FFFFFFF)));

  bool statementFilter = false;
  for (U64 i = 0; i < n && !statementFilter; ++i) {
    ELF_SRC_LINE row = {};
    if (ELF_GetSrcLineRow(s.CurrentFile, static_cast<U32>(i), &row) >= 0 && (row.flags & 2))
      statementFilter = true;
  }
  bool relocated = ELF_GetRelocRangeCount() != 0;
  U32 prevFile = 0;
  U32 prevLine = 0;
  QList<U64> firstSeen;                 // distinct (file, line) keys in first-seen order
  QHash<QPair<U64, U32>, U32> fileNos;  // (unit, file number in its line table) -> source file number
  for (U64 i = 0; i < n; ++i) {
    ELF_SRC_LINE row = {};
    if (ELF_GetSrcLineRow(s.CurrentFile, static_cast<U32>(i), &row) < 0) continue;
    if (row.address == kAllOnes) continue;
    U64 a = relocated ? ELF_RelocateAddr(row.address, 1, 1) : row.address;
    if (a == kAllOnes || a < s.LowestFunctionSymbolAddr) continue;
    ++t.RowCounts[a];
    QPair<U64, U32> fileKey(row.unitOffset, static_cast<U32>(row.fileKey) - static_cast<U32>(row.unitOffset));
    auto known = fileNos.constFind(fileKey);
    U32 file = 0;
    if (known != fileNos.constEnd()) {
      file = known.value();
    } else {
      ELF_GetSrcLine(s.CurrentFile, static_cast<U32>(i), &row);
      file = ELFW_SrcPathToFileNo(row.file ? row.file : "");
      fileNos.insert(fileKey, file);
    }
    U32 line = row.line;
    if (line == 0 && file == prevFile) line = prevLine;
    prevFile = file;
    prevLine = line;
    auto at = t.AddrToLocs.find(a);
    bool knownAddr = at != t.AddrToLocs.end();
    if (knownAddr) {
      bool dup = false;
      for (const CSrcLoc& l : at.value())
        if (l.FileNo == file && l.Line == line) dup = true;
      if (dup) continue;
    }
    if (statementFilter && !(row.flags & 2)) continue;
    CSrcLoc loc;
    loc.FileNo = file;
    loc.Line = line;
    loc.Column = row.column;
    if (!knownAddr) {
      t.LineAddrs.append(a);
      at = t.AddrToLocs.insert(a, QList<CSrcLoc>());
    }
    at.value().append(loc);
    U64 key = LocKey(file, line);
    auto addrs = t.LocToAddrs.find(key);
    if (addrs == t.LocToAddrs.end()) {
      firstSeen.append(key);
      addrs = t.LocToAddrs.insert(key, QList<U64>());
    }
    addrs.value().append(a);
    auto low = t.FileLowest.find(file);
    if (low == t.FileLowest.end() || a < low.value()) t.FileLowest.insert(file, a);
    if (a > t.FileHighest.value(file, 0)) t.FileHighest.insert(file, a);
  }
  std::sort(t.LineAddrs.begin(), t.LineAddrs.end());
  for (U64 key : firstSeen) {
    QList<U64>& list = t.LocToAddrs[key];
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
}

U64 ELFW_GetLineAddrCount() {
  QMutexLocker lock(&ELFW_Lock);
  return static_cast<U64>(Table().LineAddrs.size());
}

const QList<U64>& ELFW_GetLineAddrs() { return Table().LineAddrs; }

bool ELFW_HasOwnSrcLocAt(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  return Table().AddrToLocs.contains(Addr);
}

QList<CSrcLoc> ELFW_GetSrcLocsAt(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  LINE_TABLE& t = Table();
  if (t.LineAddrs.isEmpty() || Addr == kAllOnes) return {};
  auto it = t.AddrToLocs.constFind(Addr);
  if (it != t.AddrToLocs.constEnd()) return it.value();
  return ELFW_GetNearSrcLocs(Addr);
}

CSrcLoc ELFW_GetSrcLocAt(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  QList<CSrcLoc> locs = ELFW_GetSrcLocsAt(Addr);
  return locs.isEmpty() ? CSrcLoc() : locs.last();
}

U32 ELFW_GetLineRowCountAt(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  return Table().RowCounts.value(Addr, 0);
}

bool ELFW_HasSrcLocAt(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  if (Table().AddrToLocs.contains(Addr)) return true;
  if (Table().LineAddrs.isEmpty() || Addr == kAllOnes) return false;
  return !ELFW_GetNearSrcLocs(Addr).isEmpty();
}

QList<U64> ELFW_GetSrcLocAddrs(const CSrcLoc& Loc) {
  QMutexLocker lock(&ELFW_Lock);
  return Table().LocToAddrs.value(LocKey(Loc.FileNo, Loc.Line));
}

U64 ELFW_GetSrcLocAddr(const CSrcLoc& Loc) {
  QMutexLocker lock(&ELFW_Lock);
  auto it = Table().LocToAddrs.constFind(LocKey(Loc.FileNo, Loc.Line));
  if (it == Table().LocToAddrs.constEnd() || it.value().isEmpty()) return kAllOnes;
  return it.value().first();
}

bool ELFW_SrcLocHasCode(const CSrcLoc& Loc) {
  QMutexLocker lock(&ELFW_Lock);
  return Table().LocToAddrs.contains(LocKey(Loc.FileNo, Loc.Line));
}

CSrcLoc ELFW_GetPrevCodeLine(const CSrcLoc& Loc) {
  QMutexLocker lock(&ELFW_Lock);
  const LINE_TABLE& t = Table();
  for (U32 line = Loc.Line; line-- > 0;) {
    if (t.LocToAddrs.contains(LocKey(Loc.FileNo, line))) {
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
  const QList<U64>& v = Table().LineAddrs;
  auto it = std::lower_bound(v.begin(), v.end(), Addr);
  if (it == v.begin()) return kAllOnes;
  return *(it - 1);
}

U64 ELFW_GetNextLineAddr(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  const QList<U64>& v = Table().LineAddrs;
  auto it = std::upper_bound(v.begin(), v.end(), Addr);
  return it == v.end() ? kAllOnes : *it;
}

QList<ELFW_ADDR_RANGE> ELFW_GetSrcLocAddrBlocks(const CSrcLoc& Loc, U64 Start, U64 Length) {
  QMutexLocker lock(&ELFW_Lock);
  QList<ELFW_ADDR_RANGE> out;
  const U64 end = Length > kAllOnes - Start ? kAllOnes : Start + Length;
  QList<U64> addrs = Table().LocToAddrs.value(LocKey(Loc.FileNo, Loc.Line));
  std::sort(addrs.begin(), addrs.end());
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
  auto it = t.AddrToLocs.constFind(Addr);
  if (it != t.AddrToLocs.constEnd() && !it.value().isEmpty()) {
    const QList<CSrcLoc>& here = it.value();
    if (here.size() == 1 && t.LocToAddrs.value(LocKey(here[0].FileNo, here[0].Line)).size() == 1) return true;
    U64 prev = ELFW_GetPrevLineAddr(Addr);
    CSrcLoc before;
    auto p = prev == kAllOnes ? t.AddrToLocs.constEnd() : t.AddrToLocs.constFind(prev);
    if (p != t.AddrToLocs.constEnd() && !p.value().isEmpty()) before = p.value().first();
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
  const LINE_TABLE& t = Table();
  U64 b = t.AddrToLocs.contains(Addr) ? Addr : ELFW_GetPrevLineAddr(Addr);
  if (b == kAllOnes) return 0xFFFFFFFFu;
  U32 file = ELFW_GetSrcLocAt(b).FileNo;
  if (Addr >= t.FileLowest.value(file, 0) && Addr <= t.FileHighest.value(file, 0)) return file;
  return 0xFFFFFFFFu;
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

ELF_SYM_HANDLE ELFW_GetSrcLocFunction(const CSrcLoc& Loc) {
  QMutexLocker lock(&ELFW_Lock);
  CSrcLoc l = ELFW_SrcLocHasCode(Loc) ? Loc : ELFW_GetPrevCodeLine(Loc);
  U64 a = ELFW_GetSrcLocAddr(l);
  if (a == kAllOnes) return 0;
  return ELFW_GetFunctionAt(a, false);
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
  const LINE_TABLE& t = Table();
  QSet<U64> lines;
  for (const ELFW_ADDR_RANGE& r : Ranges) {
    U64 end = SatEnd(r.first, r.second);
    auto it = std::lower_bound(t.LineAddrs.begin(), t.LineAddrs.end(), r.first);
    for (; it != t.LineAddrs.end() && *it < end; ++it)
      for (const CSrcLoc& l : t.AddrToLocs.value(*it)) lines.insert(LocKey(l.FileNo, l.Line));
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
