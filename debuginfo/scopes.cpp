// Scopes: ancestors and enclosing scopes, the functions that contain an address, the current scope
// with its locals, near source locations, the functions lists; and the store's registration of
// the line table, function and scope modules.

#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <vector>

#include "debuginfo/dead_code.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/functions.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "foundation/app.h"

namespace {

// Answers which function, scope or aggregate holds an address or a handle, and keeps the current
// scope with its locals. Address questions collect intervals from the function tables, filter and
// pick among them, and mostly leave the result in the lookup state, a single object that the store
// close and the next line mapping build both empty. Entry points take ELFW_Lock and call one
// another while holding it, so that lock has to be recursive. Handles and tags are DWARF ones, and
// 0 means nothing was found. The hook table hands these functions to the store and has to be
// installed through ELFW_InstallStoreParts.
constexpr U64 kAllOnes = ~0ull;
// DWARF tags: 46 is a subprogram, 29 an inlined subroutine. The callers pass the length of these
// arrays as a literal, so a tag added here needs its count changed there too.
constexpr I32 kFunctionTags[] = {46, 29};
// Structure, class, enumeration and union types.
constexpr I32 kAggregateTags[] = {19, 2, 4, 23};
// Lexical block, subprogram, class, structure, namespace and compile unit.
constexpr I32 kScopeTags[] = {11, 46, 2, 19, 57, 17};

// End of a range, held at the top of the address space when the sum wraps: start
// 0xFFFFFFFFFFFFFFF0 with size 0x20 would give 0x10, which is below start, so the result is
// kAllOnes.
U64 SatEnd(U64 start, U64 size) { return start + size < start ? kAllOnes : start + size; }

// Takes the first ancestor whose tag is in the list. The cache key is the handle alone, without
// the tags, so each tag list needs a cache of its own. A result of 0 is cached as well, which
// spares a second walk for handles that have no such scope.
ELF_SYM_HANDLE FindEnclosingScope(ELF_SYM_HANDLE h, int count, const I32* tags, QHash<U64, U64>& cache) {
  auto it = cache.constFind(h);
  if (it != cache.constEnd()) return it.value();
  QList<ELF_SYM_HANDLE> found = ELFW_FilterSymbolsByTag(ELFW_GetAncestors(h), count, tags);
  ELF_SYM_HANDLE r = found.isEmpty() ? 0 : found.first();
  if (h != 0) cache.insert(h, r);
  return r;
}

ELF_SYM_HANDLE FindEnclosingFunctionHook(ELF_SYM_HANDLE h) { return ELFW_GetEnclosingFunction(h); }

}  // namespace

// Leaves the containing-functions cache alone: the near-location query asks this twice for every address
// without a line row of its own, and the cache entries cost an allocation each. An address already cached
// answers from the cache, as the full query does.
ELF_SYM_HANDLE ELFW_GetOutermostFunctionAt(U64 addr) {
  QMutexLocker lock(&ELFW_Lock);
  // The flag true asks for the outermost function, so both paths choose by the same rule.
  if (ELFW_Lookup().ContainingCache.contains(addr)) return ELFW_GetFunctionAt(addr, true);
  // One buffer for every question: asked only under ELFW_Lock, and nothing below asks again.
  static std::vector<CAddrInterval> found;
  found.clear();
  ELFW_CollectFunctionsAt(addr, found);
  bool haveFirst = false;
  ELF_SYM_HANDLE first = 0;
  // The same choice as PickFunction makes for the outermost case: the first subprogram that is not
  // a bare ELF symbol wins at once, otherwise the first function of any kind is the answer.
  for (const CAddrInterval& i : found) {
    const ELF_SYM_HANDLE h = i.Payload;
    if (!ELFW_IsFunction(h)) continue;
    if (h != 0 && !ELF_IsElfSymbolHandle(h) && ELFW_GetSymbolTag(h) == 46) return h;
    if (!haveFirst) {
      haveFirst = true;
      first = h;
    }
  }
  return first;
}

namespace {

void OnStoreClose() {
  ELFW_ClearLineMapping();
  ELFW_ClearDeadCode();
  ELFW_ClearFunctionTables();
  ELFW_ClearLookupState();
  ELFW_ClearCodePieceCaches();
}

void BuildLineMappingHook() {
  // A new program starts with empty lookup state even when a previous close ran without us.
  ELFW_ClearDeadCode();
  ELFW_ClearFunctionTables();
  ELFW_ClearLookupState();
  ELFW_ClearCodePieceCaches();
  ELFW_BuildLineMapping();
}

// The entries are matched to the hook structure by position. Neighbours with the same signature,
// such as the two enclosing-function entries, can be swapped without a compile error.
const ELFW_PART_HOOKS kStoreParts = {
    &BuildLineMappingHook,
    &ELFW_GetLineRowTotal,
    &ELFW_BuildInlineExpansions,
    &ELFW_BuildFunctionList,
    &ELFW_BuildFunctionIntervalTree,
    &ELFW_BuildFileFunctionMap,
    &ELFW_BuildFileAddrRanges,
    &OnStoreClose,
    &ELFW_GetSrcLocAt,
    &ELFW_GetSrcLocsAt,
    &ELFW_HasSrcLocAt,
    &ELFW_GetPrevLineAddr,
    &FindEnclosingFunctionHook,
    &ELFW_GetEnclosingFunction,
    &ELFW_GetScopeAncestors,
    &ELFW_GetLineCountOfRanges,
};

}  // namespace

ELFW_LOOKUP_STATE& ELFW_Lookup() {
  // Allocated once and never deleted, so the state stays usable while other static objects are
  // destroyed at exit.
  static ELFW_LOOKUP_STATE* state = new ELFW_LOOKUP_STATE;
  return *state;
}

void ELFW_ClearLookupState() {
  QMutexLocker lock(&ELFW_Lock);
  // Assigns over the object in place: references to the state stay valid, but iterators and
  // references into its containers do not.
  ELFW_Lookup() = ELFW_LOOKUP_STATE();
}

void ELFW_InstallStoreParts() { ELFW_SetPartHooks(&kStoreParts); }

QList<ELF_SYM_HANDLE> ELFW_GetAncestors(ELF_SYM_HANDLE Handle) {
  QMutexLocker lock(&ELFW_Lock);
  if (Handle == 0) return {};
  ELF_SYM_HANDLE buffer[256] = {};
  U8 n = ELF_GetAncestors(Handle, 0, buffer);
  QList<ELF_SYM_HANDLE> out;
  // At most 64 ancestors are passed on, whatever the count returned.
  for (U32 i = 0; i < n && i < 64; ++i) out.append(buffer[i]);
  return out;
}

QList<ELF_SYM_HANDLE> ELFW_GetScopeAncestors(ELF_SYM_HANDLE Handle) {
  QMutexLocker lock(&ELFW_Lock);
  return ELFW_FilterSymbolsByTag(ELFW_GetAncestors(Handle), 6, kScopeTags);
}

ELF_SYM_HANDLE ELFW_GetEnclosingFunction(ELF_SYM_HANDLE Handle) {
  QMutexLocker lock(&ELFW_Lock);
  return FindEnclosingScope(Handle, 2, kFunctionTags, ELFW_Lookup().EnclosingFunctionCache);
}

ELF_SYM_HANDLE ELFW_GetEnclosingAggregate(ELF_SYM_HANDLE Handle) {
  QMutexLocker lock(&ELFW_Lock);
  return FindEnclosingScope(Handle, 4, kAggregateTags, ELFW_Lookup().EnclosingAggregateCache);
}

// Fills the cache that ELFW_GetFunctionAt and ELFW_GetOutermostFunctionAt read. The result can be
// a list holding just 0, so callers have to skip zero handles.
QList<ELF_SYM_HANDLE> ELFW_GetFunctionsContaining(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_LOOKUP_STATE& l = ELFW_Lookup();
  if (l.ContainingCache.contains(Addr)) return l.ContainingCache.values(Addr);
  std::vector<CAddrInterval> found;
  ELFW_CollectFunctionsAt(Addr, found);
  if (found.empty()) {
    // A single 0 marks an address known to have no function, so that contains() answers for it
    // next time without a new collection.
    l.ContainingCache.insert(Addr, 0);
    return l.ContainingCache.values(Addr);
  }
  QList<ELF_SYM_HANDLE> out;
  for (const CAddrInterval& i : found)
    if (ELFW_IsFunction(i.Payload) && !out.contains(i.Payload)) out.append(i.Payload);
  // The multi-map yields newest first: insert backwards to keep the collection order.
  for (qsizetype i = out.size() - 1; i >= 0; --i) l.ContainingCache.insert(Addr, out[i]);
  return out;
}

namespace {

// For the list {A subprogram, B inlined, C inlined}, the outermost choice is A and the other is C,
// the last inlined instance. Without an inlined instance both choices come to the first
// subprogram, and without that to the first entry, which may be an ELF symbol or 0.
ELF_SYM_HANDLE PickFunction(const QList<ELF_SYM_HANDLE>& list, bool Outermost) {
  if (!Outermost) {
    for (qsizetype i = list.size() - 1; i >= 0; --i)
      if (list[i] != 0 && ELFW_GetSymbolTag(list[i]) == 29 && !ELF_IsElfSymbolHandle(list[i])) return list[i];
  }
  for (ELF_SYM_HANDLE h : list)
    if (h != 0 && !ELF_IsElfSymbolHandle(h) && ELFW_GetSymbolTag(h) == 46) return h;
  return list.isEmpty() ? 0 : list.first();
}

}  // namespace

ELF_SYM_HANDLE ELFW_GetFunctionAt(U64 Addr, bool Outermost) {
  QMutexLocker lock(&ELFW_Lock);
  return PickFunction(ELFW_GetFunctionsContaining(Addr), Outermost);
}

// Also reports in Last the last address, inclusive, up to which the same answer holds, so a caller
// walking forward need not ask again before it. The containing-functions cache is neither read nor
// filled.
ELF_SYM_HANDLE ELFW_GetFunctionAtSpan(U64 Addr, bool Outermost, U64* Last) {
  QMutexLocker lock(&ELFW_Lock);
  // One buffer for every question: asked only under ELFW_Lock.
  static std::vector<CAddrInterval> found;
  found.clear();
  U64 nearNext = 0;
  const bool near = ELFW_CollectFunctionsNear(Addr, found, &nearNext);
  // The tree is asked only when the near query could not answer; the two cases also differ below
  // in where the next start comes from.
  if (!near) ELFW_GetFunctionTree().CollectOverlaps(Addr, Addr, found);
  U64 last = kAllOnes;
  QList<ELF_SYM_HANDLE> list;
  for (const CAddrInterval& i : found) {
    // Taken over every interval, before the function filter and the duplicate check: any interval
    // that ends changes the set the answer was picked from.
    last = std::min(last, i.Last);
    if (ELFW_IsFunction(i.Payload) && !list.contains(i.Payload)) list.append(i.Payload);
  }
  // The same intervals hold Addr up to the first of them to end and the next one to start.
  if (near) {
    // With intervals ending at 0x1FF and 0x15F and the next one starting at 0x150, last goes from
    // 0x15F to 0x14F.
    last = std::min(last, nearNext - 1);
    if (Last) *Last = last;
    return PickFunction(list, Outermost);
  }
  // Built on first use and kept until the lookup state is cleared; an empty vector means not built
  // yet.
  std::vector<U64>& starts = ELFW_Lookup().FunctionStarts;
  if (starts.empty()) {
    for (const CAddrInterval& i : ELFW_GetFunctionIntervals()) starts.push_back(i.First);
    std::sort(starts.begin(), starts.end());
    // unique removes only neighbouring duplicates, so the sort has to come first.
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  }
  // The first start strictly above Addr, so the subtraction below cannot wrap or give an address
  // before Addr.
  const auto next = std::upper_bound(starts.begin(), starts.end(), Addr);
  if (next != starts.end()) last = std::min(last, *next - 1);
  if (Last) *Last = last;
  return PickFunction(list, Outermost);
}

void ELFW_SetScopePC(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  // Picks the innermost inlined instance where there is one, so the locals are those of the
  // inlined function.
  ELFW_SetScopeFunction(ELFW_GetFunctionAt(Addr, false));
}

void ELFW_SetScopeFunction(ELF_SYM_HANDLE f) {
  QMutexLocker lock(&ELFW_Lock);
  if (!ELFW_State().CurrentFile) return;
  ELFW_LOOKUP_STATE& l = ELFW_Lookup();
  // For the same function the list and the names still hold, but the addresses of its locals may
  // differ at another PC, so only those are dropped.
  if (f == l.ScopeFunction) {
    l.LocalAddrs.clear();
    return;
  }
  // Names and addresses kept for the old function go together with its list; none may outlive it.
  ELFW_BuildLocalsList(ELFW_State().LocalsList, f);
  l.LocalNames.clear();
  l.LocalAddrs.clear();
  l.ScopeFunction = f;
}

ELF_SYM_HANDLE ELFW_GetScopeFunction() {
  QMutexLocker lock(&ELFW_Lock);
  return ELFW_Lookup().ScopeFunction;
}

QList<ELF_SYM_HANDLE> ELFW_GetScopeLocals(bool All) {
  QMutexLocker lock(&ELFW_Lock);
  const QList<U64>& locals = ELFW_State().LocalsList;
  if (All) return locals;
  // Keeps the locals that have an address; kAllOnes stands for none.
  QList<ELF_SYM_HANDLE> out;
  for (U64 h : locals)
    if (ELFW_GetSymbolAddr(h, false) != kAllOnes) out.append(h);
  return out;
}

QList<CSrcLoc> ELFW_GetNearSrcLocs(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  if (ELFW_HasOwnSrcLocAt(Addr)) return ELFW_GetSrcLocsAt(Addr);
  // kAllOnes is also the answer for no previous row, so it cannot be looked up as an address.
  if (Addr == kAllOnes) return {};
  // The row in force may belong to an inlined instance that ends before the address (the code just
  // after an inlined call): rows count within the same outermost function. The distance is checked
  // before the function tree is asked.
  U64 prev = ELFW_GetPrevLineAddrWithin(Addr, 256);
  if (prev == kAllOnes) return {};
  // An address outside every function gets no borrowed row, even with one close before it.
  ELF_SYM_HANDLE f = ELFW_GetOutermostFunctionAt(Addr);
  if (f == 0 || ELFW_GetOutermostFunctionAt(prev) != f) return {};
  return ELFW_GetSrcLocsAt(prev);
}

QList<ELF_SYM_HANDLE> ELFW_GetFunctions() {
  QMutexLocker lock(&ELFW_Lock);
  // The list is built on demand; reading it without this call could find it empty.
  ELFW_EnsureTables(ELFW_TABLE_FUNCTIONS);
  return ELFW_State().FunctionList;
}

void ELFW_ClearNoSourceFunctions() {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_Lookup().NoSourceFunctions.clear();
  ELFW_Lookup().NoSourceFunctionsKnown = false;
}

QList<ELF_SYM_HANDLE> ELFW_GetNoSourceFunctions() {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_LOOKUP_STATE& l = ELFW_Lookup();
  ELFW_EnsureTables(ELFW_TABLE_FUNCTIONS);
  if (l.NoSourceFunctionsKnown) return l.NoSourceFunctions;
  // A flag of its own, because an empty list is a valid answer and would otherwise be computed on
  // every call.
  l.NoSourceFunctionsKnown = true;
  for (U64 f : ELFW_State().FunctionList) {
    ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(f);
    U64 end = SatEnd(r.first, r.second);
    // For a function at 0x400 of size 0x20, a next row at 0x420 is past its end, so it has no
    // rows; one at 0x410 gives it some. It is then still listed if its start has no file number.
    bool noRows = !ELFW_HasSrcLocAt(r.first) && !(ELFW_GetNextLineAddr(r.first) < end);
    if (noRows || ELFW_GetSrcFileNoAt(r.first) == 0xFFFFFFFFu) l.NoSourceFunctions.append(f);
  }
  return l.NoSourceFunctions;
}

QList<ELF_SYM_HANDLE> ELFW_GetFunctionsWithoutSource() { return ELFW_GetNoSourceFunctions(); }

QList<ELF_SYM_HANDLE> ELFW_GetInlineExpansions(ELF_SYM_HANDLE Function) {
  QMutexLocker lock(&ELFW_Lock);
  return ELFW_GetInlineExpansionMap().values(Function);
}

U64 ELFW_GetFunctionInstCount(ELF_SYM_HANDLE Function) {
  QMutexLocker lock(&ELFW_Lock);
  // Answers only on the GUI thread; elsewhere the result is 0, which is not a real count.
  if (!ELFW_IsFunction(Function) || QThread::currentThreadId() != App_GuiThreadId) return 0;
  if (!ELFW_Services().CountInstsInRanges) return 0;
  ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(Function);
  U64 end = SatEnd(r.first, r.second);
  // Passes a size cut to the clamped end, so the range handed over cannot wrap.
  return ELFW_Services().CountInstsInRanges({ELFW_ADDR_RANGE(r.first, end - r.first)});
}

// Follows a pointer's type to the function or function type it points to; 0 for anything else,
// such as a pointer to int or to another pointer.
ELF_SYM_HANDLE ELFW_GetPointedFunction(ELF_SYM_HANDLE Handle) {
  QMutexLocker lock(&ELFW_Lock);
  ELF_FILE* file = nullptr;
  Dwarf_Die die = nullptr;
  if (Handle == 0 || !ELF_GetHandleDie(Handle, &file, &die) || !ELF_IsFileReady(file)) return 0;
  Dwarf_Die t = ELF_ResolveTypeDie(die, true);
  if (!t) return 0;
  U32 tag = ELF_GetDieTag(t);
  // Only a pointer (15) or a pointer to member (31) qualifies.
  if (tag != 15 && tag != 31) return 0;
  // Tags that end the walk. Typedefs and qualifiers are not among them and are passed through.
  static const U32 kStop[] = {1, 2, 4, 15, 16, 19, 21, 23, 31, 36, 46, 59};
  Dwarf_Die e = t;
  // The bound ends a type chain that loops back on itself.
  for (int guard = 0; guard < 256; ++guard) {
    // Attribute 73 is DW_AT_type; a void pointer has none and gives 0.
    e = ELF_GetAttrDie(e, 73);
    if (!e) return 0;
    tag = ELF_GetDieTag(e);
    if (std::find(std::begin(kStop), std::end(kStop), tag) != std::end(kStop)) break;
    if (guard == 255) return 0;
  }
  if (ELF_IsDeclaration(e)) {
    Dwarf_Die d = ELF_GetDefinitionDie(e);
    if (d) e = d;
    // Still without a size, the entry may be defined elsewhere, so the name index is tried.
    if (ELF_GetTypeByteSize(e) == 0) {
      Dwarf_Die byName = ELF_FindDefinitionByName(file, e);
      if (byName) e = byName;
    }
  }
  tag = ELF_GetDieTag(e);
  return tag == 21 || tag == 46 || tag == 29 ? ELF_MakeDieHandle(file, e) : 0;
}
