// Call sites read from a function's debugging entries on demand, when an entry value or a tail call asks,
// and kept per function while the program file stays open. Under the symbol store's lock.
#include "debuginfo/call_sites.h"

#include <QMutexLocker>
#include <unordered_map>

#include "debuginfo/dwarf_die.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"

namespace {

constexpr U64 kAllOnes = ~0ull;
// Call sites lie in the function's own scopes, its lexical blocks and the calls inlined into it.
constexpr int kMaxNesting = 32;

bool IsCallSite(U32 tag) { return tag == DW_TAG_call_site || tag == DW_TAG_GNU_call_site; }
bool IsCallSiteParam(U32 tag) {
  return tag == DW_TAG_call_site_parameter || tag == DW_TAG_GNU_call_site_parameter;
}

// The entry of a function named by a call site: its own low address, or its definition's where the call
// site names a declaration (a function of another unit).
U64 EntryOf(Dwarf_Die function) {
  if (!function) return kAllOnes;
  bool found = false;
  U64 low = ELF_GetAttrInt(function, DW_AT_low_pc, &found);
  if (found) return low;
  Dwarf_Die definition = ELF_GetDefinitionDie(function);
  if (definition && definition != function) {
    low = ELF_GetAttrInt(definition, DW_AT_low_pc, &found);
    if (found) return low;
  }
  // A routine of its own without debugging entries (an assembler one): its symbol.
  const char* name = ELF_GetDieName(function, 1);
  if (!name) return kAllOnes;
  const QList<ELF_SYM_HANDLE> symbols =
      ELFW_FindSymbolsByName(QString::fromUtf8(name), true, false, false, true, false);
  for (ELF_SYM_HANDLE s : symbols)
    if (ELF_IsElfSymbolHandle(s)) return ELFW_GetSymbolAddrRange(s).first;
  return kAllOnes;
}

ELF_CALL_SITE ReadCallSite(ELF_FILE* file, Dwarf_Die die) {
  ELF_CALL_SITE site;
  const bool gnu = ELF_GetDieTag(die) == DW_TAG_GNU_call_site;
  bool found = false;
  const U64 returnPc = ELF_GetOwnAttrInt(die, gnu ? DW_AT_low_pc : DW_AT_call_return_pc, &found);
  if (found) site.ReturnPc = returnPc;
  site.TailCall = ELF_HasOwnAttr(die, gnu ? DW_AT_GNU_tail_call : DW_AT_call_tail_call);
  site.Target = EntryOf(ELF_GetAttrDie(die, gnu ? DW_AT_abstract_origin : DW_AT_call_origin));
  for (Dwarf_Die p = ELF_GetFirstChildDie(die); p; p = ELF_GetNextSiblingDie(p, ELF_IsInfoDie(die))) {
    if (!IsCallSiteParam(ELF_GetDieTag(p))) continue;
    const ELF_SYM_LOC where = ELF_GetDieLocForAttr(p, 0, DW_AT_location);
    if (where.count != 1 || where.pieces[0].kind != ELF_LOC_REG) continue;
    ELF_CALL_SITE_PARAM param;
    param.Reg = where.pieces[0].reg;
    const U16 valueAttr = ELF_HasOwnAttr(p, DW_AT_call_value) ? DW_AT_call_value : DW_AT_GNU_call_site_value;
    // The value's operations are read through a handle, which names a DIE the file keeps.
    Dwarf_Die kept = ELF_LoadDie(file, ELF_GetDieOffset(p), ELF_IsInfoDie(p));
    if (!kept || !ELF_GetLocExprOps(ELF_MakeDieHandle(file, kept), 0, valueAttr, 0, &param.Value)) continue;
    site.Params.push_back(std::move(param));
  }
  return site;
}

// Every call site under a function's entry, in the order of the entries.
void CollectCallSites(ELF_FILE* file, Dwarf_Die scope, int depth, std::vector<ELF_CALL_SITE>* out) {
  if (depth > kMaxNesting) return;
  const bool info = ELF_IsInfoDie(scope);
  for (Dwarf_Die d = ELF_GetFirstChildDie(scope); d; d = ELF_GetNextSiblingDie(d, info)) {
    const U32 tag = ELF_GetDieTag(d);
    if (IsCallSite(tag))
      out->push_back(ReadCallSite(file, d));
    else if (tag == DW_TAG_lexical_block || tag == DW_TAG_inlined_subroutine)
      CollectCallSites(file, d, depth + 1, out);
  }
}

// The call sites of the function holding an address, read once per function of the open file (every frame of
// every halt asks its caller's).
const std::vector<ELF_CALL_SITE>& CallSitesOf(U64 address) {
  static const std::vector<ELF_CALL_SITE> none;
  static U64 serial = 0;
  static std::unordered_map<ELF_SYM_HANDLE, std::vector<ELF_CALL_SITE>> cache;
  if (serial != ELF_GetCurrentOpenSerial()) {
    serial = ELF_GetCurrentOpenSerial();
    cache.clear();
  }
  const ELF_SYM_HANDLE function = ELFW_GetFunctionAt(address, true);
  if (function == 0 || ELF_IsElfSymbolHandle(function)) return none;
  auto it = cache.find(function);
  if (it != cache.end()) return it->second;
  std::vector<ELF_CALL_SITE>& sites = cache[function];
  ELF_FILE* file = nullptr;
  Dwarf_Die die = nullptr;
  if (ELF_GetHandleDie(function, &file, &die) && die) CollectCallSites(file, die, 0, &sites);
  return sites;
}

}  // namespace

bool ELF_GetCallSiteAt(U64 returnPc, ELF_CALL_SITE* site) {
  if (returnPc == 0 || returnPc == kAllOnes || !site) return false;
  QMutexLocker lock(&ELFW_Lock);
  for (const ELF_CALL_SITE& s : CallSitesOf(returnPc - 1)) {
    if (s.ReturnPc != returnPc) continue;
    *site = s;
    return true;
  }
  return false;
}

std::vector<ELF_CALL_SITE> ELF_GetTailCalls(U64 functionEntry) {
  std::vector<ELF_CALL_SITE> tails;
  if (functionEntry == kAllOnes) return tails;
  QMutexLocker lock(&ELFW_Lock);
  for (const ELF_CALL_SITE& s : CallSitesOf(functionEntry))
    if (s.TailCall) tails.push_back(s);
  return tails;
}
