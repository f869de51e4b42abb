// What the source files of the DWARF load share: the waiting locals of the DIE index, the records the loader
// threads read units into, and the helpers each part of the load calls in another.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "debuginfo/die_code.h"
#include "debuginfo/die_scan.h"
#include "debuginfo/dwarf_load.h"
#include "debuginfo/line_scan.h"

namespace DwarfLoad {

constexpr U32 kListKeys[ELF_DIE_LIST_COUNT] = {16, 17, 29, 30, 46, 52, 57};

// Below this nesting a subtree with a sibling link is skipped; deeper trees are cut here so that a
// corrupted section cannot grow the walk without bound.
constexpr U32 kSkipDepth = 64;
constexpr U32 kMaxDepth = 4096;
// What a walk callback answers for a DIE it takes: kept now (its handle is read by the open itself),
// or registered without a handle, made from its offset on first use (locals, members and base
// classes: most are never looked at, and each libdwarf handle costs more than the DIE's own record).
constexpr U8 kKeepNow = 1;
constexpr U8 kKeepLater = 2;

// A DIE whose entry in the index the load left to the first question that touches its unit: a local or
// parameter, or a DIE the tables keep nothing of but its parent (a lexical block, a call site, a template
// parameter, a declaration). What the replay needs of its record (the name went into the name index at the
// load, in walk order), in 8 bytes: the offset with bit 31 set for a variable (clear for a parameter; the
// files opened are shorter than 2 GB), and how far before it its parent and function start (functionBefore
// 0: not a local). A parent farther than kMaxDeferredBefore (a unit's or a namespace's DIE) is kept beside
// them (parentBefore 0, DEFERRED_LOCALS::farParents); a local farther than that from its function does not
// wait. Most DIEs are within a few hundred bytes of both, and the list of a large C++ program's waiting DIEs
// in 12 bytes each was a tenth of the open's peak.
struct DEFERRED_LOCAL {
  U32 offsetAndTag;
  U16 parentBefore;
  U16 functionBefore;
};
static_assert(sizeof(DEFERRED_LOCAL) == 8, "waiting DIEs are packed");
constexpr U32 kDeferredVariableBit = 1u << 31;
constexpr U32 kMaxDeferredBefore = 0xFFFF;

// A unit's waiting locals, in the file's arena (DEFERRED_LOCALS::Reserve): they never move.
struct LOCAL_LIST {
  DEFERRED_LOCAL* items = nullptr;
  size_t count = 0;
  bool empty() const { return count == 0; }
  size_t size() const { return count; }
  DEFERRED_LOCAL* begin() const { return items; }
  DEFERRED_LOCAL* end() const { return items + count; }
  void push_back(const DEFERRED_LOCAL& local) { items[count++] = local; }
};

struct DEFERRED_UNIT {
  U64 start;  // the unit DIE's offset
  LOCAL_LIST locals;
  bool expanded = false;
};

// A table of the entries the sealed index had no room for (DEFERRED_LOCALS::spill). The first one has room
// for every local that waited when it was made, and keeps a unit's entries together as the index does
// (stride); the ones after it, twice the last, spread them.
struct SPILL_TABLE {
  SPILL_TABLE* next;  // the one before
  U64 capacity;       // a power of two
  U64 count;
  U64 bytes;   // mapped when nonzero (the first), of this size
  U32 stride;  // with `bytes`: the table indexes a run's stretch spans, as ELF_DIE_INDEX's
  ELF_DIE_SLOT entries[1];
};

// Per file: the compile units in load order (ascending offsets) and how many still wait.
struct DEFERRED_LOCALS {
  std::vector<DEFERRED_UNIT> units;
  std::atomic<U64> pending{0};
  // The offset the replay has reached, and whether an index entry was made past it (a link that leads
  // forward): a DIE that already has an entry when the replay reaches it does not wait.
  U64 replayedTo = 0;
  bool entriesAhead = false;
  U64 waiting = 0;         // locals that wait now, over all units
  U32 projectedShare = 0;  // the last share of .debug_info (in sixteenths) the index was sized from
  // After the load the DIE index no longer moves (a query may hold a slot while the locals of a unit are
  // registered): what it has no room for goes to spill tables, each twice the last, which never move
  // either (newest first).
  bool sealed = false;
  std::atomic<SPILL_TABLE*> spill{nullptr};
  // The waiting locals of all units, packed one unit after the other in blocks that grow to huge pages:
  // a list of its own per unit faulted its pages in 4 KB at a time, about a tenth of the open's processor
  // time on a large C++ program. A unit's list is reserved for all its waiting records before its replay
  // and trimmed to what waited after it (Reserve, Commit); an expanded unit's records stay until the close.
  struct Block {
    U8* bytes;
    U64 size;
  };
  std::vector<Block> blocks;
  U64 used = 0;  // of the newest block
  // The parents of the waiting DIEs whose parent is too far before them for their record, by offset (the
  // units are replayed in order, each unit's DIEs in the order of their offsets).
  std::vector<std::pair<U32, U32>> farParents;
  U32 FarParent(U32 offset) const {
    auto it = std::lower_bound(farParents.begin(), farParents.end(), std::make_pair(offset, 0u));
    return it != farParents.end() && it->first == offset ? it->second : 0;
  }
  DEFERRED_LOCAL* Reserve(U64 count, U64 infoSize);
  void Commit(const LOCAL_LIST& list) {
    if (!blocks.empty() && list.items)
      used = static_cast<U64>(reinterpret_cast<U8*>(list.end()) - blocks.back().bytes);
  }
  ~DEFERRED_LOCALS();
};

inline DEFERRED_LOCALS* DeferredOf(const ELF_FILE* file) {
  return static_cast<DEFERRED_LOCALS*>(file->dwarf.deferredLocals);
}

// Registers the waiting locals of the unit that holds a key; false when none waited there.
bool ExpandLocalsOfKey(const ELF_FILE* file, ELF_DIE_KEY key);

// The position of a list key in the file's lists, -1 for a key that names none.
I32 ListSlot(U32 key);

// Gives back a libdwarf error a caller does not report.
inline void DropError(Dwarf_Debug debug, Dwarf_Error error) {
  if (error) dwarf_dealloc_error(debug, error);
}

I32 RegisterDie(ELF_FILE* file, Dwarf_Die die, bool keepHandle);

// Memory from the file's record pool (ELF_PoolAlloc).
void* PoolAlloc(ELF_FILE* file, U64 bytes);

template <typename T>
bool GrowArray(T** items, U32* count, U32* capacity) {
  if (*count < *capacity) return true;
  U32 next = *capacity ? *capacity * 2 : 16;
  T* grown = static_cast<T*>(std::realloc(*items, next * sizeof(T)));
  if (!grown) return false;
  *items = grown;
  *capacity = next;
  return true;
}

// Index tables from this size on are mapped in huge pages where the system gives them on request: every
// page of the table is written (the runs are spread over all of it), and with small pages the replay paid a
// fault per 4 KB and a page walk for most entries (this program's own binary: 16 MB, 4,096 faults, in a
// table far beyond the TLB's reach).
constexpr U64 kHugeTableBytes = 4ull << 20;
constexpr U64 kHugePageBytes = 2ull << 20;

// Maps `rounded` bytes (a multiple of kHugePageBytes) at a huge page boundary, in huge pages where the system
// gives them when `huge`.
void* MapHugePages(U64 rounded, bool huge = true);
// A table of `bytes`, zero-filled: from kHugeTableBytes on in huge pages.
void* AllocTable(U64 bytes);
// Gives back a table of AllocTable's, of the size it was made with.
void FreeTable(void* table, U64 bytes);

// The home entry of a table index in the DIE index.
U64 HomeSlot(const ELF_DIE_INDEX* map, U64 index);
bool GrowDieIndex(ELF_DIE_INDEX* map, U64 capacity);
// The index entry of a key, added when absent and `add`; null when out of range or memory. The replay's
// own form: it never registers a local the load left for later.
ELF_DIE_SLOT* RawSlotOfKey(const ELF_FILE* file, ELF_DIE_KEY key, bool add);
// RawSlotOfKey for queries: a key without an entry may be a local of a unit whose locals wait, which are
// registered first.
ELF_DIE_SLOT* DieSlotOfKey(const ELF_FILE* file, ELF_DIE_KEY key, bool add);
Dwarf_Die HandleOf(const ELF_DIE_INDEX* map, const ELF_DIE_SLOT* slot);
void SetSlotParent(const ELF_DIE_INDEX*, ELF_DIE_SLOT* slot, U32 parent);
void SetSlotTag(const ELF_DIE_INDEX*, ELF_DIE_SLOT* slot, U32 tag);
// Gives back the DIE index: its entries, the info records with their handles and key lists.
void FreeDieIndex(ELF_DWARF_STATE& dw);
U64 NextPrime(U64 n);
// Enters a name-index key for a DIE.
void IndexName(ELF_DWARF_STATE& dw, ELF_DIE_KEY key, U64 nameKey);
const char* OffsetText(U64 offset, char* buffer, I32 size);
// Appends a key to a list of an info record (locals, members, base classes), made when absent.
bool AppendKey(ELF_FILE* file, ELF_KEY_LIST** list, U64 key);
// Appends a DIE to one of the file's DIE lists.
void AppendKeyToList(ELF_FILE* file, U32 key, ELF_DIE_KEY dieKey);
void AppendToList(ELF_FILE* file, U32 key, Dwarf_Die die);
// Reports a sibling or child link that does not lead forward.
void WarnBackwardLink(U64 offset, bool isInfo);
// Marks a DIE whose subtree holds a damaged link (ELF_IsSiblingUnsafe), and forgets a closing file's marks.
void MarkSiblingUnsafe(const ELF_FILE* file, ELF_DIE_KEY key);
void ForgetUnsafeSiblings(const ELF_FILE* file);

// The walk's callbacks the replay calls for the DIEs whose records cannot tell.
U8 OnTypeDie(ELF_FILE* file, Dwarf_Die die, U32 tag, bool, U64, U64, U32);
U8 OnInheritanceDie(ELF_FILE* file, Dwarf_Die die, U32 tag, bool isInfo, U64 parent, U64, U32);
U8 OnGlobalVariableDie(ELF_FILE* file, Dwarf_Die die, U32 tag, bool, U64, U64 function, U32);
bool IsStructureTag(U32 tag);
// Tags whose named DIEs the name index takes; a structure, class, union or enumeration only with a nonzero
// byte size (IsIndexedTag).
bool AlwaysIndexedTag(U32 tag);

// ---- line rows (dwarf_lines.cpp) ----

using UnitLines = ELF_UNIT_LINES;
// Takes a unit's files and what the load learned of its rows (ELF_LINE_UNIT), in unit order.
void AppendUnitLines(ELF_FILE* file, UnitLines* lines);
void FreeLineUnits(ELF_DWARF_STATE& dw);
void TrimLineRows(ELF_DWARF_STATE& dw);
void FreeUnitSrcFiles(ELF_DWARF_STATE& dw);

// ---- the compile-unit load on several threads ----
//
// Each loader thread has a libdwarf session of its own over the shared file image and reads whole
// units into records: per DIE what the walk's callbacks can tell from the DIE alone, and the reports
// it would have made. The opening thread replays the records in unit order into the file's tables,
// so that the tables, lists, name index and reports come out as a walk on one thread makes them.
// What depends on the tables (a member's definition, a base's inherited flag, a static local's
// location) is decided in the replay, on a handle of the file's own session where one is needed.

enum : U32 {
  kWalkUnit = 1u << 0,
  kWalkGlobal = 1u << 1,
  kWalkGlobalAsk = 1u << 2,
  kWalkFunction = 1u << 3,
  kWalkInlined = 1u << 4,
  kWalkType = 1u << 5,
  kWalkTypeAsk = 1u << 6,
  kWalkNamespace = 1u << 7,
  kWalkNamespaceExt = 1u << 8,
  kWalkMember = 1u << 9,
  kWalkMemberDecl = 1u << 10,
  kWalkLocal = 1u << 11,
  kWalkInheritAsk = 1u << 12,
  kWalkHasSpec = 1u << 13,
  kWalkIndexed = 1u << 14,
  kWalkMainSubprogram = 1u << 15,  // a function with DW_AT_main_subprogram
  kWalkNamedMain = 1u << 16,       // a function named "main"
  kWalkDeclaredName = 1u << 17,    // with kWalkIndexed: the name is indexed as a declaration's
};
// The bits that tell how a record's name is indexed, and nothing of its part in the tables.
constexpr U32 kWalkNameBits = kWalkIndexed | kWalkDeclaredName;

// Offsets are 32 bits: the files opened are shorter than 2 GB (ELF_Open), and a unit's records are the
// loader's largest arrays (32 bytes instead of 56). The name's key as a declaration's is one more than as a
// definition's (ELF_NameKey): one key stands for both.
struct WalkDie {
  U64 nameKey;  // the name's key as a definition's, 0 without a name (or one the record does not need)
  U32 offset;
  U32 parent;
  U32 function;
  U32 spec;  // DW_AT_specification when kWalkHasSpec; a reference past 4 GB names no DIE and is kept as 0
  U32 tag;
  U32 flags;
};
static_assert(sizeof(WalkDie) == 32, "walk records are packed");

// The name-index key of a record with kWalkIndexed.
inline U64 IndexKeyOf(const WalkDie& rec) { return rec.nameKey + ((rec.flags & kWalkDeclaredName) ? 1 : 0); }
// The key a member's declaration looks its definition up by, 0 for none.
inline U64 DefinitionKeyOf(const WalkDie& rec) { return (rec.flags & kWalkMemberDecl) ? rec.nameKey : 0; }

// A report the walk made after `dies` DIEs of its unit.
struct WalkNote {
  U64 dies;
  I32 dwarfErrno;  // -1: a backward link at offset; -2: the DIE at offset has an unsafe sibling
  U64 offset;
  const char* function;
  std::string text;
};

// A unit's records, grown in place: a unit of a large C++ program has hundreds of thousands of them, and
// std::vector copied them all (and faulted in a fresh block) at every doubling, a sixth of the open's
// processor time on this tree's own sources built with full DWARF. A large block is mapped at a huge page
// boundary in whole huge pages and grown with mremap, which moves its pages instead of their bytes (blocks
// mapped at any page boundary took most of their pages 4 KB at a time); a small one is an ordinary
// allocation. Blocks from kHugeRecordBytes on take huge pages: a buffer is resident to the end of the last
// huge page it touched, and huge pages in the smaller blocks as well made the open's peak 4.5 MB larger on
// this tree's own sources, for a saving within the noise of paired runs.
constexpr size_t kHugeRecordBytes = 8u << 20;

template <class T>
class RecordVector {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  RecordVector() = default;
  RecordVector(const RecordVector&) = delete;
  RecordVector& operator=(const RecordVector&) = delete;
  RecordVector(RecordVector&& o) noexcept
      : items_(o.items_), size_(o.size_), capacity_(o.capacity_), mappedBytes_(o.mappedBytes_) {
    o.items_ = nullptr;
    o.size_ = o.capacity_ = o.mappedBytes_ = 0;
  }
  RecordVector& operator=(RecordVector&& o) noexcept {
    if (this != &o) {
      Free();
      items_ = o.items_;
      size_ = o.size_;
      capacity_ = o.capacity_;
      mappedBytes_ = o.mappedBytes_;
      o.items_ = nullptr;
      o.size_ = o.capacity_ = o.mappedBytes_ = 0;
    }
    return *this;
  }
  ~RecordVector() { Free(); }

  void push_back(const T& item) {
    if (size_ == capacity_) Grow();
    items_[size_++] = item;
  }
  void clear() { size_ = 0; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }
  const T& front() const { return items_[0]; }
  const T* begin() const { return items_; }
  const T* end() const { return items_ + size_; }

 private:
  void Free() {
    if (mappedBytes_ != 0)
      munmap(items_, mappedBytes_);
    else
      std::free(items_);
    items_ = nullptr;
    size_ = capacity_ = mappedBytes_ = 0;
  }
  void Grow() {
    const size_t next = capacity_ ? capacity_ * 2 : 256;
    const size_t bytes = next * sizeof(T);
    if (bytes < kHugePageBytes) {
      void* grown = std::realloc(items_, bytes);
      if (!grown) throw std::bad_alloc();
      items_ = static_cast<T*>(grown);
      capacity_ = next;
      return;
    }
    const size_t rounded = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    void* grown = MapHugePages(rounded, rounded >= kHugeRecordBytes);
    if (!grown) throw std::bad_alloc();
    if (mappedBytes_ != 0) {
      // The old block's pages move to the new block's start, over its own (both at huge page boundaries).
      if (mremap(items_, mappedBytes_, mappedBytes_, MREMAP_MAYMOVE | MREMAP_FIXED, grown) == MAP_FAILED) {
        std::memcpy(grown, items_, size_ * sizeof(T));
        munmap(items_, mappedBytes_);
      }
    } else {
      std::memcpy(grown, items_, size_ * sizeof(T));
      std::free(items_);
    }
    items_ = static_cast<T*>(grown);
    capacity_ = rounded / sizeof(T);
    mappedBytes_ = rounded;
  }

  T* items_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t mappedBytes_ = 0;  // 0: an ordinary allocation
};

struct UnitRecord {
  bool read = false;  // the unit's first DIE was read
  bool isInfo = true;
  bool languageFound = false;
  U64 language = 0;
  bool cppName = false;
  RecordVector<WalkDie> dies;
  std::vector<WalkNote> notes;
  UnitLines lines;
  ELF_UNIT_CODE code;  // code ranges and origins of its functions and inlined instances
  U64 offset = 0;      // of the unit's header
  const ELF_SCAN_SECTIONS* sections = nullptr;  // for the walk from the bytes
  const ELF_LINE_SECTIONS* lineSections = nullptr;
  U32 walked = 0;  // 1 when libdwarf's walk read the unit
  // The section's bytes, for the DIEs taken in order past a damaged link.
  const U8* bytes = nullptr;
  U64 size = 0;
  bool bigEndian = false;
  // Made by the loader beside the records (SortReplay), so that the replay reads them instead of passing
  // over the unit's records twice itself: whether the offsets ascend through the whole unit, and per record
  // whether it may wait for the unit's expansion (kWaitsNot, kWaitsBare or kWaitsLocal).
  bool ascends = false;
  std::vector<U8> waits;
  U64 waitCount = 0;
};

enum : U8 { kWaitsNot = 0, kWaitsBare = 1, kWaitsLocal = 2 };

// The replay's index entries are spread over tables far larger than the caches: the entries of the
// records a few ahead are asked for early, so that their reads overlap.
constexpr size_t kPrefetchAhead = 8;

// Moves a session past the next unit header of .debug_info: false at its end or on a header it cannot read.
bool PassUnitHeader(Dwarf_Debug debug, U64* next);
// The libdwarf error handler of the loader sessions: none; each caller notes the errors it is given.
void RecordWorkerError(Dwarf_Error, Dwarf_Ptr);
ELF_SCAN_SECTIONS ScanSections(const ELF_FILE* file);
ELF_LINE_SECTIONS LineSections(const ELF_FILE* file);
// A unit's record before a loader reads it: where its header is and the sections it is read from.
void PrepareRecord(ELF_FILE* file, U64 offset, const ELF_SCAN_SECTIONS* sections, UnitRecord* r);
// Reads the unit whose header the session has just passed.
void RecordUnit(Dwarf_Debug debug, UnitRecord* unit, ELF_DieScanner* scanner);
// Marks which of a read unit's records may wait for the unit's expansion (on the loader thread).
void SortReplay(UnitRecord* unit, std::vector<U64>* asked, std::vector<U32>* stack);
// The compile-unit part of ELF_LoadDebugInfo for one recorded unit.
void ReplayUnit(ELF_FILE* file, U64 unitOffset, UnitRecord* unit);

}  // namespace DwarfLoad
