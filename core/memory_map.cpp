/*
 * Holds the memory layout of a target as three lists of regions: segments from an XML file or a
 * caller, and sections and symbols from an ELF program file. Adding only appends to a list;
 * sorting by start, dropping duplicates and renumbering follow as separate steps, in that order,
 * and give each region its lane, folded display position and list index. Lookups and bounds
 * describe the layout as of the last renumbering. Everything works on one shared module state,
 * including a text buffer that the next parsed attribute overwrites.
 */
#include "core/memory_map.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debuginfo/elf.h"
#include "foundation/file.h"
#include "foundation/xml_reader.h"

namespace {

constexpr U64 kAllOnes = ~0ull;
constexpr U32 kSHF_ALLOC = 0x2, kSHF_EXECINSTR = 0x4;
constexpr int kListCount = 3;

struct MEMMAP_STATE {
  std::vector<MEMMAP_REGION> lists[kListCount];
  // Names of list 0 by source index; an empty entry for a segment without name keeps the indices aligned.
  std::vector<std::string> names;
  // Tells a segment added with a null name from one whose name is an empty string, as both store
  // an empty entry in names.
  std::vector<bool> hasName;
  // Borrowed: nothing here closes or frees the file, so it has to outlive its use for sections,
  // symbols and names.
  ELF_FILE* file = nullptr;
  MEMMAP_LOG_FUNC log = nullptr;
  char buffer[128] = {};
  // Result of the last MemMap_ComputeBounds; adding or clearing regions leaves it as it was until
  // the next renumbering.
  MEMMAP_BOUNDS bounds = {};
  U8 maxLane[kListCount] = {};
};

MEMMAP_STATE& S() {
  static MEMMAP_STATE s;
  return s;
}

// Without a log function the message is dropped.
void Log(const char* text) {
  if (S().log) S().log(text, MEMMAP_LOG_FLAGS);
}

// Exclusive end, held at the top of the address space instead of wrapping: start
// 0xFFFFFFFFFFFFFFF0 with size 0x20 ends at 0xFFFFFFFFFFFFFFFF.
U64 EndOf(const MEMMAP_REGION& r) { return r.Size > kAllOnes - r.Start ? kAllOnes : r.Start + r.Size; }

// Orders: ascending key, then the larger region first.
bool LessByStart(const MEMMAP_REGION& a, const MEMMAP_REGION& b) {
  // With equal starts the enclosing region comes before the one it contains, so it is opened first
  // and gets the lower lane.
  return a.Start != b.Start ? a.Start < b.Start : a.Size > b.Size;
}
bool LessByEnd(const MEMMAP_REGION& a, const MEMMAP_REGION& b) {
  return EndOf(a) != EndOf(b) ? EndOf(a) < EndOf(b) : a.Size > b.Size;
}
bool LessByDisplay(const MEMMAP_REGION& a, const MEMMAP_REGION& b) {
  return a.DisplayPos != b.DisplayPos ? a.DisplayPos < b.DisplayPos : a.Size > b.Size;
}

// Null for REGION_TYPE_ALL as well as for unknown types, so callers test the result or handle the
// combined type beforehand.
std::vector<MEMMAP_REGION>* List(U32 type) { return type < kListCount ? &S().lists[type] : nullptr; }

// The region at an index of the type-4 index space (lists 2, 1, 0).
MEMMAP_REGION* RegionAt(U32 type, U32 index) {
  if (type == REGION_TYPE_ALL) {
    // Each list passed over takes its size off the index: with 3 regions in list 2, index 4
    // becomes index 1 of list 1.
    for (int t : {2, 1, 0}) {
      std::vector<MEMMAP_REGION>& l = S().lists[t];
      if (index < l.size()) return &l[index];
      index -= static_cast<U32>(l.size());
    }
    return nullptr;
  }
  std::vector<MEMMAP_REGION>* l = List(type);
  return l && index < l->size() ? &(*l)[index] : nullptr;
}

const XML_ATTR* FindAttr(const XML_NODE* node, const char* name) {
  for (const XML_ATTR* a = node->pFirstAttr; a; a = a->pNext)
    if (a->pName && QByteArray(a->pName).compare(name, Qt::CaseInsensitive) == 0) return a;
  return nullptr;
}

// "0x" and hexadecimal digits, or decimal digits, within 32 bits.
bool ParseNumber(const char* text, U64* value) {
  if (!text || !*text) return false;
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  // A bare "0x" has no digits left here and is refused.
  if (!*text) return false;
  U64 v = 0;
  for (const char* p = text; *p; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9')
      digit = *p - '0';
    else if (base == 16 && *p >= 'a' && *p <= 'f')
      digit = *p - 'a' + 10;
    else if (base == 16 && *p >= 'A' && *p <= 'F')
      digit = *p - 'A' + 10;
    else
      return false;
    v = v * static_cast<U64>(base) + static_cast<U64>(digit);
    // Testing after each digit keeps v within 32 bits, so the next multiplication by 16 at most
    // cannot overflow 64 bits. The output is written only on success.
    if (v > 0xFFFFFFFFull) return false;
  }
  *value = v;
  return true;
}

// The module buffer holds the attribute's value, cut to 127 characters; the five predefined entities are
// read back as the characters the writer escaped.
const char* CopyValue(const XML_ATTR* a) {
  char* out = S().buffer;
  const char* in = a->pValue ? a->pValue : "";
  static const struct {
    const char* entity;
    char c;
  } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  size_t n = 0;
  while (*in && n < sizeof S().buffer - 1) {
    bool replaced = false;
    // The whole entity is skipped once decoded, so its result is not decoded again: "&amp;lt;"
    // gives "&lt;". An ampersand that starts none of the five is copied as it stands.
    if (*in == '&') {
      for (const auto& e : kEntities) {
        const size_t len = strlen(e.entity);
        if (strncmp(in, e.entity, len) == 0) {
          out[n++] = e.c;
          in += len;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out[n++] = *in++;
  }
  out[n] = 0;
  return out;
}

bool AttrNumber(const XML_NODE* element, const char* name, U64* value) {
  const XML_ATTR* a = FindAttr(element, name);
  char text[256];
  if (!a) {
    snprintf(text, sizeof text, "Cannot parse segment description. '%s' attribute expected but missing.",
             name);
    Log(text);
    return false;
  }
  // CopyValue leaves the text in the module buffer, which is where the message below takes the
  // rejected value from.
  if (!ParseNumber(CopyValue(a), value)) {
    snprintf(text, sizeof text, "Cannot parse segment description. '%s' attribute is not a number: %s", name,
             S().buffer);
    Log(text);
    return false;
  }
  return true;
}

void LogUnknownType(const char* name) {
  char text[64];
  snprintf(text, sizeof text, "cannot add region %s to the memory map: unknown region type",
           name ? name : "<?>");
  Log(text);
}

}  // namespace

int MemMap_Init(MEMMAP_LOG_FUNC log) {
  // Has to come before the log function is stored, because clearing also resets it to null.
  MemMap_Clear();
  for (auto& l : S().lists) l.reserve(4);
  S().log = log;
  return 0;
}

// Fills a region from one XML element without adding it to a list. The name is returned as a
// pointer into the module buffer, valid only until the next parse, so the caller must copy it
// first. On failure the region may be partly filled and the name pointer is not set.
int MemMap_ParseSegment(const XML_NODE* element, MEMMAP_REGION* region, const char** name) {
  if (!element || !region) return -1;
  std::memset(region, 0, sizeof *region);
  std::snprintf(S().buffer, sizeof S().buffer, "%s", element->pName ? element->pName : "");
  // Elements of another kind are refused without a message, which lets the loader pass over them
  // quietly.
  if (!std::strstr(S().buffer, "MemorySegment")) return -1;
  U64 value = 0;
  if (!AttrNumber(element, "start", &value)) return -1;
  region->Start = region->DisplayPos = value;
  if (!AttrNumber(element, "size", &value)) return -1;
  region->Size = value;
  const XML_ATTR* access = FindAttr(element, "access");
  if (!access) {
    Log("Cannot parse segment description. 'access' attribute expected but missing.");
    return -1;
  }
  const QByteArray accessText(CopyValue(access));
  // An unrecognised access text gives MEMMAP_ACCESS_NONE and the segment is still accepted; only a
  // missing attribute is an error.
  region->Access = accessText.compare("ReadOnly", Qt::CaseInsensitive) == 0     ? MEMMAP_ACCESS_READ_ONLY
                   : accessText.compare("WriteOnly", Qt::CaseInsensitive) == 0  ? MEMMAP_ACCESS_WRITE_ONLY
                   : accessText.compare("Read/Write", Qt::CaseInsensitive) == 0 ? MEMMAP_ACCESS_READ_WRITE
                                                                                : MEMMAP_ACCESS_NONE;
  // Read last so that the buffer still holds the name on return.
  const XML_ATTR* nameAttr = FindAttr(element, "name");
  if (!nameAttr) {
    Log("Cannot parse segment description. 'name' attribute expected but missing.");
    return -1;
  }
  const char* value2 = CopyValue(nameAttr);
  if (name) *name = value2;
  region->Type = REGION_TYPE_SEGMENT;
  return 0;
}

// Appends a copy and leaves the list unsorted and the layout stale; the caller sorts and renumbers
// once its additions are done. Empty regions are refused, which the lookups and the lane
// assignment build on.
int MemMap_AddRegion(const MEMMAP_REGION* region, const char* name) {
  if (!region || region->Size == 0) return -1;
  std::vector<MEMMAP_REGION>* list = List(region->Type);
  if (!list) {
    LogUnknownType(name);
    return -1;
  }
  MEMMAP_REGION copy = *region;
  if (region->Type == REGION_TYPE_SEGMENT) {
    // For segments the caller's source index is replaced by the position of the name, which stays
    // right when sorting moves the region. Sections and symbols keep the index of their ELF entry.
    copy.SourceIndex = static_cast<U32>(S().names.size());
    S().names.push_back(name ? name : "");
    S().hasName.push_back(name != nullptr);
  }
  list->push_back(copy);
  return 0;
}

int MemMap_AddSegment(const MEMMAP_REGION* region, const char* name) {
  if (MemMap_AddRegion(region, name) != 0) return -1;
  MemMap_SortByStart(region->Type);
  MemMap_Renumber();
  return 0;
}

U32 MemMap_GetRegionCount(U32 type) {
  if (type == REGION_TYPE_ALL) {
    U32 n = 0;
    for (const auto& l : S().lists) n += static_cast<U32>(l.size());
    return n;
  }
  const std::vector<MEMMAP_REGION>* l = List(type);
  return l ? static_cast<U32>(l->size()) : 0;
}

int MemMap_GetRegion(U32 type, U32 index, MEMMAP_REGION* region) {
  const MEMMAP_REGION* r = RegionAt(type, index);
  if (!r) return -1;
  if (region) *region = *r;
  return 0;
}

// Returns the last region whose key is at or below the value: kind 0 compares starts, 1 ends, 2
// display positions. A value below the first region gives 0, so -1 means an empty list or a bad
// type or kind. The binary search needs the list in ascending order of the chosen key.
int MemMap_FindRegion(U32 type, I32 kind, U64 value) {
  if (type == REGION_TYPE_ALL) {
    // Only the first list with content is searched. The empty lists before it add nothing to the
    // combined index space, so the result is also a valid REGION_TYPE_ALL index.
    for (U32 t : {2u, 1u, 0u})
      if (!S().lists[t].empty()) return MemMap_FindRegion(t, kind, value);
    return -1;
  }
  const std::vector<MEMMAP_REGION>* l = List(type);
  if (!l || l->empty() || kind < 0 || kind > 2) return -1;
  MEMMAP_REGION key = {};
  bool (*less)(const MEMMAP_REGION&, const MEMMAP_REGION&) = &LessByStart;
  if (kind == 0) {
    key.Start = value;
  } else if (kind == 1) {
    key.Start = value;  // size 0: its end is the value
    less = &LessByEnd;
  } else {
    key.DisplayPos = value;
    less = &LessByDisplay;
  }
  // The key has size 0 and so sorts after real regions with the same key value. With starts 0x100
  // (size 0x80), 0x100 (size 0x20) and 0x200, the value 0x100 stops at index 2 and the function
  // returns 1, the smaller of the two.
  const auto it = std::lower_bound(l->begin(), l->end(), key, less);
  if (it != l->end() && !less(key, *it)) return static_cast<int>(it - l->begin());
  if (it == l->begin()) return 0;
  return static_cast<int>(it - l->begin()) - 1;
}

// Collects the regions in another lane near the given one, walking forward for a higher lane and
// backward for a lower one. The return value counts what was found and can exceed maximum, while
// at most maximum indices are written; a null array just counts.
int MemMap_FindLaneRegions(U32 type, U32 index, U8 lane, I32 maximum, U32* indices) {
  const MEMMAP_REGION* r = RegionAt(type, index);
  if (!r) return 0;
  const int d = static_cast<int>(lane) - static_cast<int>(r->Lane);
  if (d == 0) {
    if (indices && maximum > 0) indices[0] = index;
    return 1;
  }
  const int step = d > 0 ? 1 : -1;
  int found = 0, written = 0;
  I64 i = index;
  for (int n = 0; n < 9999; ++n) {
    i += step;
    if (i < 0) break;
    const MEMMAP_REGION* s = RegionAt(type, static_cast<U32>(i));
    if (!s) {
      if (step > 0 && static_cast<U64>(i) >= MemMap_GetRegionCount(type)) break;
      continue;
    }
    // Going forward, the walk ends at the first region that does not start inside r. Subtracting
    // the starts avoids the overflow that Start + Size could have.
    if (step > 0 && !(r->Start <= s->Start && s->Start - r->Start < r->Size)) break;
    // Going backward there is no overlap test; the walk ends after 11 hits, at the first region or
    // at the step limit.
    if (step < 0 && found > 10) break;
    if (s->Lane == lane) {
      ++found;
      if (indices && written < maximum) indices[written++] = static_cast<U32>(i);
    }
  }
  return found;
}

// Compares neighbours only, so the list must be sorted by start, which puts equal start and size
// side by side.
int MemMap_RemoveDuplicates(U32 type) {
  std::vector<MEMMAP_REGION>* l = List(type);
  if (!l) return 0;
  size_t i = 1;
  while (i < l->size()) {
    MEMMAP_REGION& prev = (*l)[i - 1];
    MEMMAP_REGION& next = (*l)[i];
    if (prev.Start == next.Start && prev.Size == next.Size) {
      // The later twin survives and remembers the earlier one: source indices 4 and 9 leave 9 with
      // InheritedIndex 4. Zero counts as not yet set.
      if (next.InheritedIndex == 0) next.InheritedIndex = prev.SourceIndex;
      // The index stays put after an erase, since the next pair to compare has moved into this
      // position.
      l->erase(l->begin() + static_cast<std::ptrdiff_t>(i - 1));
    } else {
      ++i;
    }
  }
  return 0;
}

void MemMap_SortByStart(U32 type) {
  std::vector<MEMMAP_REGION>* l = List(type);
  if (l) std::stable_sort(l->begin(), l->end(), &LessByStart);
}

// Sweeps each list by start address while keeping the regions still open in order of opening. A
// region's lane is the number of others open when it starts. For 0x100-0x200 and 0x180-0x280, the
// second gets lane 1 and the first LaneSpan 1; a third starting at 0x280 is back in lane 0.
void MemMap_AssignLanes() {
  for (int t = 0; t < kListCount; ++t) {
    std::vector<MEMMAP_REGION>& list = S().lists[t];
    for (MEMMAP_REGION& r : list) r.Lane = r.LaneSpan = 0;
    // These point into the list itself, so nothing may be added to or removed from it during the
    // sweep.
    std::vector<MEMMAP_REGION*> byStart, byEnd, active;
    for (MEMMAP_REGION& r : list) byStart.push_back(&r);
    byEnd = byStart;
    std::stable_sort(byStart.begin(), byStart.end(), [](auto* a, auto* b) { return LessByStart(*a, *b); });
    std::stable_sort(byEnd.begin(), byEnd.end(), [](auto* a, auto* b) { return LessByEnd(*a, *b); });
    U8 maxLane = 0;
    size_t e = 0;
    for (MEMMAP_REGION* r : byStart) {
      // Ends are exclusive, so a region that ends exactly where this one starts is closed first
      // and does not push it into a higher lane.
      while (e < byEnd.size() && EndOf(*byEnd[e]) <= r->Start) {
        active.erase(std::remove(active.begin(), active.end(), byEnd[e]), active.end());
        ++e;
      }
      active.push_back(r);
      const size_t position = active.size() - 1;
      r->Lane = static_cast<U8>(std::min<size_t>(position, 255));
      // Each region still open records how many lanes beyond its own are in use during its extent,
      // keeping the largest value seen.
      for (size_t m = 0; m < position; ++m)
        active[m]->LaneSpan =
            static_cast<U8>(std::min<size_t>(std::max<size_t>(active[m]->LaneSpan, position - m), 255));
      maxLane = std::max(maxLane, r->Lane);
    }
    S().maxLane[t] = maxLane;
  }
}

// Removes unused address ranges from the display positions, over all lists together so that they
// share one layout. Starting from the real addresses on each call makes it repeatable. Lanes must
// be assigned beforehand, because only lane 0 regions are walked.
int MemMap_FoldGaps() {
  std::vector<MEMMAP_REGION*> all;
  for (auto& l : S().lists)
    for (MEMMAP_REGION& r : l) {
      r.DisplayPos = r.Start;
      r.GapBefore = 0;
      all.push_back(&r);
    }
  std::stable_sort(all.begin(), all.end(), [](auto* a, auto* b) { return LessByStart(*a, *b); });
  U64 c = 0;
  for (size_t w = 0; w < all.size(); ++w) {
    const MEMMAP_REGION* walked = all[w];
    if (walked->Lane != 0) continue;
    const U64 d = walked->Start;
    // c is the highest end walked so far, in real addresses. For regions at 0x1000 and 0x5000,
    // each of size 0x100, the first step takes off 0x1000 and the second 0x3F00, giving display
    // positions 0 and 0x100.
    if (d > c) {
      for (auto& l : S().lists) {
        bool first = true;
        for (MEMMAP_REGION& r : l) {
          if (r.Start < d) continue;
          r.DisplayPos -= d - c;
          // Marks the first region after the gap in each list, which relies on the lists being
          // sorted by start. The space below the very first region is folded but not marked.
          r.GapBefore = first && w != 0 ? 1 : 0;
          first = false;
        }
      }
    }
    c = std::max(c, EndOf(*walked));
  }
  return 0;
}

// Must run after any change to the lists. The order matters: folding reads the lanes, and the
// bounds read the folded display positions.
int MemMap_Renumber() {
  MemMap_AssignLanes();
  MemMap_FoldGaps();
  for (auto& l : S().lists)
    for (size_t i = 0; i < l.size(); ++i) l[i].ListIndex = static_cast<U32>(i);
  return MemMap_ComputeBounds();
}

int MemMap_ComputeBounds() {
  MEMMAP_BOUNDS b = {kAllOnes, 0, 0, 0, 0};
  for (const auto& l : S().lists)
    for (const MEMMAP_REGION& r : l) {
      b.LowestStart = std::min(b.LowestStart, r.Start);
      b.HighestStart = std::max(b.HighestStart, r.Start);
      b.HighestEnd = std::max(b.HighestEnd, EndOf(r));
      b.LayoutEnd =
          std::max(b.LayoutEnd, r.Size > kAllOnes - r.DisplayPos ? kAllOnes : r.DisplayPos + r.Size);
      ++b.Count;
    }
  // Without regions the starting value for the minimum would remain, so it becomes 0.
  if (b.Count == 0) b.LowestStart = 0;
  S().bounds = b;
  return 0;
}

MEMMAP_BOUNDS MemMap_GetBounds() { return S().bounds; }

U8 MemMap_GetMaxLane(U32 type) { return type < kListCount ? S().maxLane[type] : 0; }

void MemMap_SetProgramFile(ELF_FILE* file) { S().file = file; }

// Replaces sections and symbols but keeps the segments. The file has to be set before the two add
// steps, which read it from the state; a null file leaves both lists empty.
int MemMap_OpenProgramFile(ELF_FILE* file) {
  MemMap_ClearRegions(REGION_TYPE_SECTION);
  MemMap_ClearRegions(REGION_TYPE_SYMBOL);
  MemMap_SetProgramFile(file);
  MemMap_AddProgramSections();
  MemMap_AddProgramSymbols();
  for (U32 t : {1u, 2u}) {
    MemMap_SortByStart(t);
    MemMap_RemoveDuplicates(t);
  }
  return MemMap_Renumber();
}

U32 MemMap_AddProgramSections() {
  ELF_FILE* file = S().file;
  if (!file) return 0;
  U32 added = 0;
  for (U32 i = 0, n = ELF_GetSectionCount(file); i < n; ++i) {
    // Either flag is enough: the section occupies memory at run time or holds instructions.
    if (!(ELF_GetSectionFlags(file, i) & (kSHF_ALLOC | kSHF_EXECINSTR))) continue;
    const U64 address = ELF_RelocateAddr(ELF_GetSectionAddr(file, i), 1, 0);
    U64 size = ELF_GetSectionSize(file, i);
    // Clamping keeps start plus size from wrapping. A section at the very top address is cut to
    // size 0 and dropped by the next test.
    if (size > kAllOnes - address) size = kAllOnes - address;
    if (size == 0) continue;
    MEMMAP_REGION r = {};
    r.Start = r.DisplayPos = address;
    r.Size = size;
    r.Type = REGION_TYPE_SECTION;
    r.SourceIndex = i;
    if (MemMap_AddRegion(&r, nullptr) == 0) ++added;
  }
  return added;
}

U32 MemMap_AddProgramSymbols() {
  ELF_FILE* file = S().file;
  if (!file) return 0;
  U32 added = 0;
  for (U32 i = 0, n = ELF_GetElfSymbolCount(file); i < n; ++i) {
    const ELF_SYMBOL* sym = ELF_GetElfSymbol(file, i);
    if (!sym) continue;
    // The low four bits of st_info are the symbol type: 0x12 gives 2, a function, and is kept,
    // while 0x10 gives 0, no type, and is skipped. Type 1 is a data object; 13 lies in the
    // processor-specific range.
    const U8 type = sym->st_info & 0xF;
    if (type != 1 && type != 2 && type != 13) continue;
    const char* name = ELF_GetElfSymbolName(file, i);
    // Leaves out marker names such as the Arm mapping symbols $t and $d. A symbol without a name
    // is still added.
    if (name && (name[0] == '$' || name[0] == '.' || name[0] == '?')) continue;
    const U64 raw = ELF_RoundSymbolValue(sym);
    if (raw == kAllOnes) continue;
    const U64 value = ELF_RelocateAddr(raw, 1, 0);
    U64 size = ELF_GetSymbolSize(ELF_GetElfSymbolHandle(file, i));
    if (size > kAllOnes - value) size = kAllOnes - value;
    if (size == 0) continue;
    MEMMAP_REGION r = {};
    r.Start = r.DisplayPos = value;
    r.Size = size;
    r.Type = REGION_TYPE_SYMBOL;
    r.SourceIndex = i;
    if (MemMap_AddRegion(&r, nullptr) == 0) ++added;
  }
  return added;
}

const char* MemMap_GetSymbolName(U32 symbolIndex) {
  if (!S().file) return nullptr;
  const char* name = ELF_GetElfSymbolDemangledName(S().file, symbolIndex);
  return name && *name ? name : nullptr;
}

const char* MemMap_GetSectionName(U32 sectionIndex) {
  return S().file ? ELF_GetSectionName(S().file, sectionIndex) : nullptr;
}

// The pointer refers to the stored string, so adding or clearing segments can invalidate it.
const char* MemMap_GetSegmentName(U32 sourceIndex) {
  if (sourceIndex >= S().names.size() || !S().hasName[sourceIndex]) return nullptr;
  return S().names[sourceIndex].c_str();
}

int MemMap_ClearRegions(U32 type) {
  std::vector<MEMMAP_REGION>* l = List(type);
  if (!l) return 0;
  // Swapping with an empty vector releases the old storage, which clear() would keep.
  std::vector<MEMMAP_REGION>().swap(*l);
  l->reserve(4);
  // Names go together with their regions, as source indices start again from 0.
  if (type == REGION_TYPE_SEGMENT) {
    S().names.clear();
    S().hasName.clear();
  }
  return 0;
}

int MemMap_Clear() {
  for (U32 t = 0; t < kListCount; ++t) MemMap_ClearRegions(t);
  S().file = nullptr;
  S().log = nullptr;
  S().bounds = {};
  std::memset(S().maxLane, 0, sizeof S().maxLane);
  return 0;
}

// Replaces the segments with those of an XML file. Returns -1 if the file cannot be read and -2 if
// it has no root element; both leave the present segments alone, as clearing comes after these
// checks. A child that fails to parse is skipped and does not fail the load.
int MemMap_LoadFile(const char* path, char* error, U32 errorSize) {
  XML_READER* reader = XmlReader_LoadFile(path);
  char text[2200];
  // Uses the error buffer when the caller gave one, otherwise the log; text has to be filled
  // before the call.
  const auto report = [&] {
    if (error && errorSize)
      std::snprintf(error, errorSize, "%s", text);
    else
      Log(text);
  };
  if (!reader) {
    std::snprintf(text, sizeof text, "Cannot read memory map file %s", path ? path : "");
    report();
    return -1;
  }
  if (!reader->pRoot) {
    std::snprintf(text, sizeof text, "Error parsing xml document %s at line %d", path ? path : "",
                  reader->NumLines + 1);
    report();
    Util_FreeMem(reader);
    return -2;
  }
  MemMap_ClearRegions(REGION_TYPE_SEGMENT);
  for (const XML_NODE* child = reader->pRoot->pFirstChild; child; child = child->pNextSibling) {
    MEMMAP_REGION r;
    const char* name = nullptr;
    // Added at once because the name sits in the shared buffer, which the next child overwrites.
    if (MemMap_ParseSegment(child, &r, &name) == 0) MemMap_AddRegion(&r, name);
  }
  // The tree goes first, since its root is reached through the reader.
  XmlReader_FreeTree(reader->pRoot);
  Util_FreeMem(reader);
  MemMap_SortByStart(REGION_TYPE_SEGMENT);
  MemMap_RemoveDuplicates(REGION_TYPE_SEGMENT);
  return MemMap_Renumber();
}
