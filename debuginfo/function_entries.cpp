#include "debuginfo/function_entries.h"

#include <QMutexLocker>
#include <algorithm>
#include <vector>

#include "debuginfo/dwarf_die.h"
#include "debuginfo/elf.h"
#include "debuginfo/functions.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"

namespace {

constexpr U16 kTagSubprogram = 0x2E;

// Whether a function comes from a unit written in assembly: the assembler's line rows (one per instruction)
// mark no prologue.
bool IsAssemblyFunction(ELF_SYM_HANDLE function) {
  if (function == 0 || ELF_IsElfSymbolHandle(function)) return true;
  Dwarf_Die unit = nullptr;
  if (!ELF_GetHandleDie(ELF_GetDieHandleUnit(function), nullptr, &unit) || !unit) return false;
  bool found = false;
  return ELF_GetOwnAttrInt(unit, DW_AT_language, &found) == DW_LANG_Mips_Assembler && found;
}

// [start, end) of a symbol's code; end saturates.
ELFW_ADDR_RANGE Bounds(ELF_SYM_HANDLE h) {
  const ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(h);
  return ELFW_ADDR_RANGE(r.first, r.second > ~0ull - r.first ? ~0ull : r.first + r.second);
}

bool HasCode(const ELFW_ADDR_RANGE& bounds) { return bounds.first != ~0ull && bounds.second > bounds.first; }

// Where a stop entering an out-of-line function lies.
U64 BodyStart(ELF_SYM_HANDLE function) {
  const ELFW_ADDR_RANGE b = Bounds(function);
  if (!HasCode(b)) return ~0ull;
  const U64 end = ELFW_GetPrologueEnd(function, b.first, b.second);
  return end != ~0ull ? end : b.first;
}

// An inlined copy's entry: its first code range that is not empty, in the order the debugging information
// lists them; the start of its whole range when the pieces are not known.
U64 InlinedEntry(ELF_SYM_HANDLE instance) {
  ELFW_ADDR_PIECES read;
  const U32 n = ELFW_ReadAllSymbolAddrRanges(instance, &read);
  const U64* pieces = read.Pairs();
  for (U32 i = 0; i < n; ++i)
    if (pieces[2 * i] < pieces[2 * i + 1]) return pieces[2 * i];
  const ELFW_ADDR_RANGE b = Bounds(instance);
  return HasCode(b) ? b.first : ~0ull;
}

// The declaration an out-of-line or inlined copy names as its origin, else the symbol itself.
ELF_SYM_HANDLE OriginOf(ELF_SYM_HANDLE h) {
  const ELF_SYM_HANDLE origin = ELFW_GetInlinedOrigin(h);
  return origin ? origin : h;
}

}  // namespace

U64 ELFW_GetPrologueEnd(ELF_SYM_HANDLE Function, U64 Entry, U64 FunctionEnd) {
  QMutexLocker lock(&ELFW_Lock);
  if (IsAssemblyFunction(Function)) return ~0ull;
  const QList<CSrcLoc> atEntry = ELFW_GetSrcLocsAt(Entry);
  if (atEntry.size() != 1 || !ELFW_HasOwnSrcLocAt(Entry) || ELFW_GetLineRowCountAt(Entry) > 1) return ~0ull;
  U64 end = ELFW_GetNextLineAddr(Entry);
  while (end < FunctionEnd && ELFW_GetSrcLocAt(end).Line < atEntry.first().Line)
    end = ELFW_GetNextLineAddr(end);
  return end < FunctionEnd ? end : ~0ull;
}

QList<U64> ELFW_GetFunctionBreakAddrs(ELF_SYM_HANDLE Function) {
  QMutexLocker lock(&ELFW_Lock);
  QList<U64> out;
  if (Function == 0) return out;
  const ELF_SYM_HANDLE origin = OriginOf(Function);
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) {
    if (f != origin && ELFW_GetInlinedOrigin(f) != origin) continue;
    const U64 a = BodyStart(f);
    if (a != ~0ull) out.append(a);
  }
  for (ELF_SYM_HANDLE instance : ELFW_GetInlineExpansions(origin)) {
    U64 a = InlinedEntry(instance);
    if (a == ~0ull) continue;
    // Code inlined into a prologue stops where the caller's body begins, as a stop entering the caller does.
    const ELF_SYM_HANDLE outer = ELFW_GetFunctionAt(a, true);
    const U64 body = outer ? BodyStart(outer) : ~0ull;
    if (body != ~0ull && body > a) a = body;
    out.append(a);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

QList<ELF_SYM_HANDLE> ELFW_GetFunctionsDeclaredAt(const CSrcLoc& Loc) {
  QList<ELF_SYM_HANDLE> out;
  if (!Loc.IsValid()) return out;
  QMutexLocker lock(&ELFW_Lock);
  for (ELF_SYM_HANDLE h : ELFW_GetSymbolsDeclaredAt(qMakePair(Loc.FileNo, Loc.Line))) {
    if (ELFW_GetSymbolTag(h) != kTagSubprogram) continue;
    const ELF_SYM_HANDLE origin = OriginOf(h);
    if (out.contains(origin) || ELFW_GetFunctionBreakAddrs(origin).isEmpty()) continue;
    out.append(origin);
  }
  return out;
}
