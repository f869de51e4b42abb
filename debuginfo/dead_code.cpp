// The program's discarded code: its dead starts, its discarded functions and the entries inside them.

#include "debuginfo/dead_code.h"

#include <QMutexLocker>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "debuginfo/dwarf_die.h"
#include "debuginfo/dwarf_load.h"
#include "debuginfo/symbol_store.h"

namespace {

constexpr U64 kAllOnes = ~0ull;
constexpr U64 kKeyMask = (1ull << 49) - 1;  // the DIE key in a handle
constexpr U32 kTagSubprogram = 46;
constexpr U32 kTagCompileUnit = 17;

struct DEAD_CODE {
  bool Known = false;
  U64 LowestSection = 0;        // lowest address of a loaded section with bytes, all ones without one
  std::vector<U64> CodeStarts;  // code symbols' addresses below LowestSection (or at 0), ascending
  std::vector<std::pair<U64, U64>> Loaded;  // the loaded sections' (start, end), ascending
  ELFW_DEAD_FUNCTIONS Discarded;            // the discarded functions
};

DEAD_CODE& Dead() {
  static DEAD_CODE* d = new DEAD_CODE;  // lives to exit like the store state
  return *d;
}

void Learn() {
  DEAD_CODE& d = Dead();
  if (d.Known) return;
  d.Known = true;
  const ELFW_STATE& s = ELFW_State();
  ELF_FILE* file = s.CurrentFile;
  d.LowestSection = kAllOnes;
  const U32 sections = file ? ELF_GetSectionCount(file) : 0;
  for (U32 i = 0; i < sections; ++i) {
    constexpr U32 kAlloc = 2;
    const U64 size = ELF_GetSectionSize(file, i);
    if (!(ELF_GetSectionFlags(file, i) & kAlloc) || size == 0) continue;
    const U64 start = ELF_GetSectionAddr(file, i);
    d.LowestSection = std::min(d.LowestSection, start);
    d.Loaded.emplace_back(start, start + size < start ? kAllOnes : start + size);
  }
  std::sort(d.Loaded.begin(), d.Loaded.end());
  // A function symbol, or a label of executable code (assembler start-up files often type none), starts
  // live code: mapping symbols ($t, $d, $x) and data do not.
  for (U64 h : s.ElfSymbolList) {
    const U16 type = ELF_GetSymbolTag(h);
    const U64 value = ELFW_GetSymbolAddr(h, true) & ~1ull;
    if (value != 0 && value >= d.LowestSection) continue;
    const char* name = ELF_GetSymbolRawName(h);
    if (!name || name[0] == '$' || name[0] == 0) continue;
    if (type == 2 || (type == 0 && ELFW_GetSymbolSize(h) != 0)) d.CodeStarts.push_back(value);
  }
  std::sort(d.CodeStarts.begin(), d.CodeStarts.end());
}

}  // namespace

bool ELFW_IsDeadCodeStart(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  if (!ELFW_State().CurrentFile) return false;
  Learn();
  const DEAD_CODE& d = Dead();
  if (Addr != 0 && (d.LowestSection == kAllOnes || Addr >= d.LowestSection)) return false;
  return !std::binary_search(d.CodeStarts.begin(), d.CodeStarts.end(), Addr & ~1ull);
}

ELFW_DEAD_FUNCTIONS ELFW_FindDeadFunctions(const QList<U64>& Functions) {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_DEAD_FUNCTIONS d;
  const U64 alignMask = ~static_cast<U64>(ELFW_GetInstAlignment() - 1);
  for (U64 f : Functions) {
    const ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(f);
    if (r.second == 0 || r.first == kAllOnes || !ELFW_IsDeadCodeStart(r.first & alignMask)) continue;
    d.Functions.insert(f & kKeyMask);
    const U64 end = r.first + r.second < r.first ? kAllOnes : r.first + r.second;
    d.FunctionsEnd = std::max(d.FunctionsEnd, end);
  }
  return d;
}

void ELFW_NoteDeadFunctions(const QList<U64>& Functions) {
  QMutexLocker lock(&ELFW_Lock);
  Dead().Discarded = ELFW_FindDeadFunctions(Functions);
}

bool ELFW_IsInDeadFunctionOf(const ELFW_DEAD_FUNCTIONS& d, ELF_SYM_HANDLE Handle, U64 Start) {
  QMutexLocker lock(&ELFW_Lock);
  if (d.Functions.empty() || (Start != kAllOnes && Start >= d.FunctionsEnd) || Handle == 0 ||
      ELF_IsElfSymbolHandle(Handle))
    return false;
  ELF_FILE* file = ELFW_State().CurrentFile;
  U64 key = Handle & kKeyMask;
  const bool isInfo = (key & ELF_DIE_KEY_INFO_BIT) != 0;
  // Up the parents the load recorded, to the function the entry lies in.
  for (int depth = 0; depth < 256; ++depth) {
    const U32 parent = ELF_GetDieParent(file, key);
    if (parent == 0) return false;
    key = (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | parent;
    const U32 tag = ELF_GetTagOfKey(file, parent, isInfo);
    if (tag == kTagSubprogram && d.Functions.count(key) != 0) return true;
    // A lexical block the load entered without registering it has no tag: the walk goes on past it.
    if (tag == kTagCompileUnit) return false;
  }
  return false;
}

bool ELFW_IsInDeadFunction(ELF_SYM_HANDLE Handle, U64 Start) {
  QMutexLocker lock(&ELFW_Lock);
  return ELFW_IsInDeadFunctionOf(Dead().Discarded, Handle, Start);
}

bool ELFW_IsOutsideLoadedSections(U64 Addr) {
  QMutexLocker lock(&ELFW_Lock);
  if (!ELFW_State().CurrentFile) return false;
  Learn();
  const DEAD_CODE& d = Dead();
  if (d.LowestSection == 0 || d.LowestSection == kAllOnes || Addr == kAllOnes) return false;
  auto it = std::upper_bound(d.Loaded.begin(), d.Loaded.end(), std::make_pair(Addr, kAllOnes));
  return it == d.Loaded.begin() || Addr >= (it - 1)->second;
}

void ELFW_ClearDeadCode() {
  QMutexLocker lock(&ELFW_Lock);
  Dead() = DEAD_CODE();
}
