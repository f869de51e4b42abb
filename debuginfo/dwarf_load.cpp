// Loading a program file's DWARF information: the unit walk that sorts DIEs into the per-file lists,
// the name index, line rows, macro definitions, call-frame entries and the load statistics.
#include "debuginfo/dwarf_load.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "debuginfo/cfa.h"
#include "debuginfo/die_code.h"
#include "debuginfo/die_order.h"
#include "debuginfo/die_scan.h"
#include "debuginfo/dwarf_die.h"
#include "debuginfo/elf_dwarf_access.h"
#include "debuginfo/elf_internal.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_scan.h"
#include "debuginfo/u64map.h"
#include "foundation/format.h"

namespace {

constexpr U32 kListKeys[ELF_DIE_LIST_COUNT] = {16, 17, 29, 30, 46, 52, 57};
constexpr U32 kPoolBlockBytes = 64 * 1024;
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
// load, in walk order), in 12 bytes: the offset with bit 31 set for a variable (clear for a parameter; the
// files opened are shorter than 2 GB), and how far before it its parent and function start (functionBefore
// 0: not a local).
struct DEFERRED_LOCAL {
  U32 offsetAndTag;
  U32 parentBefore;
  U32 functionBefore;
};
constexpr U32 kDeferredVariableBit = 1u << 31;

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

// A table of the entries the sealed index had no room for (DEFERRED_LOCALS::spill).
struct SPILL_TABLE {
  SPILL_TABLE* next;  // the one before, half as large
  U64 capacity;       // a power of two
  U64 count;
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
  DEFERRED_LOCAL* Reserve(U64 count, U64 infoSize);
  void Commit(const LOCAL_LIST& list) {
    if (!blocks.empty() && list.items)
      used = static_cast<U64>(reinterpret_cast<U8*>(list.end()) - blocks.back().bytes);
  }
  ~DEFERRED_LOCALS();
};

DEFERRED_LOCALS* DeferredOf(const ELF_FILE* file) {
  return static_cast<DEFERRED_LOCALS*>(file->dwarf.deferredLocals);
}

bool ExpandLocalsOfKey(const ELF_FILE* file, ELF_DIE_KEY key);

I32 ListSlot(U32 key) {
  for (I32 i = 0; i < static_cast<I32>(ELF_DIE_LIST_COUNT); ++i)
    if (kListKeys[i] == key) return i;
  return -1;
}

void InitArray(CHUNK_ARRAY* a, U32 chunkBytes) {
  *a = {};
  a->ChunkBytes = chunkBytes;
  a->ItemSize = 8;
  a->pfCompare = ChunkArray_CmpI64;
  a->ppLastLess = ChunkArray_LastLess();
}

// Wall time: the process's processor time would count the loader threads' work as well.
I64 ClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void DropError(Dwarf_Debug debug, Dwarf_Error error) {
  if (error) dwarf_dealloc_error(debug, error);
}

I32 RegisterDie(ELF_FILE* file, Dwarf_Die die, bool keepHandle);

void* PoolAlloc(ELF_FILE* file, U64 bytes) {
  ELF_DWARF_STATE& dw = file->dwarf;
  bytes = (bytes + 7) & ~7ull;
  ELF_POOL_BLOCK* block = dw.pool;
  if (!block || block->size - block->used < bytes) {
    U64 size = bytes > kPoolBlockBytes ? bytes : kPoolBlockBytes;
    void* raw = std::calloc(1, sizeof(ELF_POOL_BLOCK) + size);
    if (!raw) return nullptr;
    block = static_cast<ELF_POOL_BLOCK*>(raw);
    block->size = size;
    block->next = dw.pool;
    dw.pool = block;
  }
  U8* p = reinterpret_cast<U8*>(block + 1) + block->used;
  block->used += bytes;
  return p;
}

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

// Table indexes from here on name no DIE: the index keeps 32-bit keys.
constexpr U64 kMaxDieIndex = 0xFFFFFFFEull;
constexpr U64 kInfoBlock = 1024;

// The index keeps its entries in runs of 32 (eight cache lines): a run holds the entries of one stretch of
// table indexes, and a hash spreads the stretches over the runs and the entries over their run. The replay
// enters DIEs and the lists ask for them in offset order, so that most of their questions land in lines the
// cache holds already, where a hash of each index alone made every question a miss in a table far larger
// than the caches (this program's own binary: 16 MB). A stretch spans as many table indexes as a run's
// share of the sections, so that a run takes about as many entries as it holds whatever the DIEs' density;
// a crowded run spills into the next one.
constexpr U32 kRunBits = 5;

U64 HomeSlot(const ELF_DIE_INDEX* map, U64 index) {
  const U64 run = ((index >> (map->stride + kRunBits)) * 0x9E3779B97F4A7C15ull) >> 20;
  const U64 place = (index * 0x9E3779B97F4A7C15ull) >> (64 - kRunBits);
  return ((run << kRunBits) | place) & (map->capacity - 1);
}

// The stride of a table of `capacity` entries: at most the sections' bytes per entry.
U32 StrideFor(U64 span, U64 capacity) {
  U32 stride = 0;
  while (stride < 40 && (span >> (stride + 1)) >= capacity) ++stride;
  return stride;
}

constexpr U64 kFirstSpillEntries = 4096;

// The waiting locals of the file whose DIE index this is: every index is a file's own.
DEFERRED_LOCALS* DeferredOfIndex(const ELF_DIE_INDEX* map) {
  const auto* dw = reinterpret_cast<const ELF_DWARF_STATE*>(reinterpret_cast<const char*>(map) -
                                                            offsetof(ELF_DWARF_STATE, dies));
  return static_cast<DEFERRED_LOCALS*>(dw->deferredLocals);
}

U64 SpillHome(const SPILL_TABLE* t, U32 key) {
  return ((key * 0x9E3779B97F4A7C15ull) >> 20) & (t->capacity - 1);
}

ELF_DIE_SLOT* FindSpillSlot(const ELF_DIE_INDEX* map, U32 key) {
  const DEFERRED_LOCALS* deferred = DeferredOfIndex(map);
  if (!deferred) return nullptr;
  for (SPILL_TABLE* t = deferred->spill.load(std::memory_order_acquire); t; t = t->next) {
    for (U64 i = SpillHome(t, key);; i = (i + 1) & (t->capacity - 1)) {
      if (t->entries[i].key == key) return &t->entries[i];
      if (t->entries[i].key == 0) break;
    }
  }
  return nullptr;
}

// A new entry in the newest spill table, a larger table made when that one is full; null when memory runs
// out. The caller found no entry of the key.
ELF_DIE_SLOT* AddSpillSlot(DEFERRED_LOCALS* deferred, U32 key) {
  SPILL_TABLE* head = deferred->spill.load(std::memory_order_relaxed);
  if (!head || (head->count + 1) * 4 > head->capacity * 3) {
    const U64 capacity = head ? head->capacity * 2 : kFirstSpillEntries;
    auto* grown = static_cast<SPILL_TABLE*>(
        std::calloc(1, sizeof(SPILL_TABLE) + (capacity - 1) * sizeof(ELF_DIE_SLOT)));
    if (!grown) return nullptr;
    grown->next = head;
    grown->capacity = capacity;
    deferred->spill.store(grown, std::memory_order_release);
    head = grown;
  }
  U64 i = SpillHome(head, key);
  while (head->entries[i].key != 0) i = (i + 1) & (head->capacity - 1);
  head->entries[i] = {};
  head->entries[i].key = key;
  ++head->count;
  return &head->entries[i];
}

// The slot of a DIE table index; null when absent. Keys are 32 bits: DWARF offsets of this reader are.
ELF_DIE_SLOT* FindDieSlot(const ELF_DIE_INDEX* map, U64 index) {
  if (map->capacity == 0 || index >= kMaxDieIndex) return nullptr;
  const U64 mask = map->capacity - 1;
  const U32 key = static_cast<U32>(index + 1);
  for (U64 i = HomeSlot(map, index);; i = (i + 1) & mask) {
    if (map->entries[i].key == key) return &map->entries[i];
    if (map->entries[i].key == 0) return FindSpillSlot(map, key);
  }
}

// Room in the block table for the info records of a full index: blocks are only added while
// records are made, never moved.
bool GrowInfoBlocks(ELF_DIE_INDEX* map, U64 capacity) {
  U64 blocks = capacity / kInfoBlock + 1;
  if (blocks <= map->infoBlockCapacity) return true;
  void** grown = static_cast<void**>(std::realloc(map->infoBlocks, blocks * sizeof(void*)));
  if (!grown) return false;
  std::memset(grown + map->infoBlockCapacity, 0, (blocks - map->infoBlockCapacity) * sizeof(void*));
  map->infoBlocks = grown;
  map->infoBlockCapacity = blocks;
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
void* MapHugePages(U64 rounded, bool huge = true) {
  // Mapped a huge page longer and trimmed to a huge page boundary: mmap aligns to small pages only.
  void* raw =
      mmap(nullptr, rounded + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePageBytes - 1) & ~static_cast<uintptr_t>(kHugePageBytes - 1);
  if (aligned != start) munmap(raw, aligned - start);
  const uintptr_t tail = start + rounded + kHugePageBytes - (aligned + rounded);
  if (tail != 0) munmap(reinterpret_cast<void*>(aligned + rounded), tail);
#ifdef MADV_HUGEPAGE
  if (huge)
    madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);  // a refusal leaves small pages
#endif
  return reinterpret_cast<void*>(aligned);
}

// The info records of a large program's index: past the first blocks (a small program's), blocks are cut
// from chunks of huge pages, where each block of its own faulted in 4 KB at a time and was cleared again.
constexpr U64 kSmallInfoBlocks = 32;
constexpr U64 kInfoChunkBytes = 2ull << 20;
constexpr U64 kInfoBlocksPerChunk = kInfoChunkBytes / (kInfoBlock * sizeof(ELF_DIE_INFO));

void* AllocTable(U64 bytes) {
  if (bytes < kHugeTableBytes) return std::calloc(1, bytes);
  return MapHugePages((bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1));
}

// Gives back a table of AllocTable's, of the size it was made with.
void FreeTable(void* table, U64 bytes) {
  if (!table) return;
  if (bytes < kHugeTableBytes) {
    std::free(table);
    return;
  }
  munmap(table, (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1));
}

// The first block is small for a small program (its peak stays small) and of huge pages for a large one;
// each next one is twice the last, up to 8 MB, or as large as one unit needs.
constexpr U64 kFirstLocalBlockBytes = 256u << 10;
constexpr U64 kLargestLocalBlockBytes = 8ull << 20;

DEFERRED_LOCAL* DEFERRED_LOCALS::Reserve(U64 count, U64 infoSize) {
  const U64 bytes = count * sizeof(DEFERRED_LOCAL);
  if (!blocks.empty() && blocks.back().size - used >= bytes)
    return reinterpret_cast<DEFERRED_LOCAL*>(blocks.back().bytes + used);
  U64 size = !blocks.empty()               ? std::min(blocks.back().size * 2, kLargestLocalBlockBytes)
             : infoSize >= kHugeTableBytes ? kHugeTableBytes
                                           : kFirstLocalBlockBytes;
  while (size < bytes) size *= 2;
  void* block = AllocTable(size);
  if (!block) throw std::bad_alloc();
  blocks.push_back({static_cast<U8*>(block), size});
  used = 0;
  return static_cast<DEFERRED_LOCAL*>(block);
}

DEFERRED_LOCALS::~DEFERRED_LOCALS() {
  for (SPILL_TABLE* t = spill.load(); t;) {
    SPILL_TABLE* next = t->next;
    std::free(t);
    t = next;
  }
  for (const Block& b : blocks) FreeTable(b.bytes, b.size);
}

bool GrowDieIndex(ELF_DIE_INDEX* map, U64 capacity) {
  if (!GrowInfoBlocks(map, capacity)) return false;
  ELF_DIE_SLOT* entries = static_cast<ELF_DIE_SLOT*>(AllocTable(capacity * sizeof(ELF_DIE_SLOT)));
  if (!entries) return false;
  ELF_DIE_INDEX grown = *map;
  grown.entries = entries;
  grown.capacity = capacity;
  grown.stride = StrideFor(map->span, capacity);
  const U64 mask = capacity - 1;
  // In the old table's order: the entries of one run go to one or two runs of the new table.
  for (U64 j = 0; j < map->capacity; ++j) {
    if (map->entries[j].key == 0) continue;
    U64 i = HomeSlot(&grown, map->entries[j].key - 1);
    while (entries[i].key != 0) i = (i + 1) & mask;
    entries[i] = map->entries[j];
  }
  FreeTable(map->entries, map->capacity * sizeof(ELF_DIE_SLOT));
  map->entries = entries;
  map->capacity = capacity;
  map->stride = grown.stride;
  return true;
}

// The slot of a DIE table index, added empty when absent; null when memory runs out. One probe finds the
// entry or, the table having no deletions, the free slot where it belongs.
ELF_DIE_SLOT* AddDieSlot(ELF_DIE_INDEX* map, U64 index) {
  if (index >= kMaxDieIndex) return nullptr;
  if ((map->count + 1) * 4 > map->capacity * 3) {
    if (ELF_DIE_SLOT* known = FindDieSlot(map, index)) return known;
    DEFERRED_LOCALS* deferred = DeferredOfIndex(map);
    if (deferred && deferred->sealed) return AddSpillSlot(deferred, static_cast<U32>(index + 1));
    if (!GrowDieIndex(map, map->capacity ? map->capacity * 2 : 1024)) return nullptr;
  }
  const U64 mask = map->capacity - 1;
  const U32 key = static_cast<U32>(index + 1);
  U64 i = HomeSlot(map, index);
  for (; map->entries[i].key != 0; i = (i + 1) & mask)
    if (map->entries[i].key == key) return &map->entries[i];
  map->entries[i] = {};
  map->entries[i].key = key;
  ++map->count;
  return &map->entries[i];
}

// The index entry of a key, added when absent and `add`; null when out of range or memory. The replay's
// own form: it never registers a local the load left for later.
void NoteEntryAt(const ELF_FILE* file, ELF_DIE_KEY key) {
  DEFERRED_LOCALS* deferred = DeferredOf(file);
  if (deferred && (key & ELF_DIE_KEY_INFO_BIT) && (key & ELF_DIE_KEY_OFFSET_MASK) > deferred->replayedTo)
    deferred->entriesAhead = true;
}

ELF_DIE_SLOT* RawSlotOfKey(const ELF_FILE* file, ELF_DIE_KEY key, bool add) {
  if (!ELF_IsFileInSlot(file) || !file->dwarf.tablesReady) return nullptr;
  U64 index = ELF_GetDieTableIndex(file, key);
  if (index >= file->dwarf.totalSize) return nullptr;
  if (add) NoteEntryAt(file, key);
  // The index is the file's own: adding to it from a const query changes no answer the file gives.
  ELF_DIE_INDEX* map = const_cast<ELF_DIE_INDEX*>(&file->dwarf.dies);
  return add ? AddDieSlot(map, index) : FindDieSlot(map, index);
}

// RawSlotOfKey for queries: a key without an entry may be a local of a unit whose locals wait, which are
// registered first.
ELF_DIE_SLOT* DieSlotOfKey(const ELF_FILE* file, ELF_DIE_KEY key, bool add) {
  if (file && file->dwarf.deferredLocals && (key & ELF_DIE_KEY_INFO_BIT)) {
    if (ELF_DIE_SLOT* slot = RawSlotOfKey(file, key, false)) return slot;
    ExpandLocalsOfKey(file, key);
  }
  return RawSlotOfKey(file, key, add);
}

ELF_DIE_INFO* InfoAt(const ELF_DIE_INDEX* map, U32 number) {
  if (number == 0) return nullptr;
  return static_cast<ELF_DIE_INFO*>(map->infoBlocks[(number - 1) / kInfoBlock]) + (number - 1) % kInfoBlock;
}

ELF_DIE_INFO* InfoOf(const ELF_DIE_INDEX* map, const ELF_DIE_SLOT* slot) { return InfoAt(map, slot->info); }

Dwarf_Die HandleOf(const ELF_DIE_INDEX* map, const ELF_DIE_SLOT* slot) {
  const ELF_DIE_INFO* info = InfoOf(map, slot);
  return info ? info->die : nullptr;
}

// The info record of a slot, made when absent.
ELF_DIE_INFO* SlotInfo(ELF_DIE_INDEX* map, ELF_DIE_SLOT* slot) {
  if (slot->info) return InfoOf(map, slot);
  const U64 block = map->infoCount / kInfoBlock;
  if (map->infoCount >= 0xFFFFFFFEull ||
      (block >= map->infoBlockCapacity && !GrowInfoBlocks(map, block * kInfoBlock)))
    return nullptr;
  if (!map->infoBlocks[block]) {
    // Blocks are taken in order: past the first few, each chunk's first block maps the chunk and the next
    // ones follow it.
    const U64 chunkBlock = block < kSmallInfoBlocks ? 0 : (block - kSmallInfoBlocks) % kInfoBlocksPerChunk;
    if (block < kSmallInfoBlocks)
      map->infoBlocks[block] = std::calloc(kInfoBlock, sizeof(ELF_DIE_INFO));
    else if (chunkBlock == 0)
      map->infoBlocks[block] = MapHugePages(kInfoChunkBytes);
    else
      map->infoBlocks[block] = static_cast<ELF_DIE_INFO*>(map->infoBlocks[block - 1]) + kInfoBlock;
    if (!map->infoBlocks[block]) return nullptr;
  }
  slot->info = static_cast<U32>(++map->infoCount);
  return InfoOf(map, slot);
}

void SetSlotParent(const ELF_DIE_INDEX*, ELF_DIE_SLOT* slot, U32 parent) { slot->parent = parent; }

void SetSlotTag(const ELF_DIE_INDEX*, ELF_DIE_SLOT* slot, U32 tag) { slot->tag = static_cast<U16>(tag); }

U64 NextPrime(U64 n) {
  auto prime = [](U64 v) {
    if (v < 4) return v >= 2;
    if (v % 2 == 0) return false;
    for (U64 d = 3; d * d <= v; d += 2)
      if (v % d == 0) return false;
    return true;
  };
  while (!prime(n)) ++n;
  return n;
}

// The name index stays at most half full: its buckets hold one pair each and are probed by double
// hashing, which slows down sharply as they fill. It starts small (most DIEs have no name of their
// own: parameters and variables of inlined code, lexical blocks) and grows with the names.
void IndexName(ELF_DWARF_STATE& dw, ELF_DIE_KEY key, U64 nameKey) {
  U64MAP* map = dw.nameIndex;
  if (!map) return;
  if ((map->count + 1) * 2 > map->n) U64MAP_RehashTo(map, NextPrime(map->n * 2 + 1));
  U64MAP_Insert(map, key, nameKey);
}

const char* OffsetText(U64 offset, char* buffer, I32 size) {
  Util_SNPrintf(buffer, size, "0x%llX", static_cast<unsigned long long>(offset));
  return buffer;
}

// A list's first keys live in the pool right after it: most lists (the locals of an inlined instance,
// the members of a small type) stay that short, and an allocation of their own would cost more than
// the keys. Longer lists move to the heap.
constexpr U64 kPooledKeys = 2;

bool KeysPooled(const ELF_KEY_LIST* list) { return list->items == reinterpret_cast<const U64*>(list + 1); }

bool AppendKey(ELF_FILE* file, ELF_KEY_LIST** list, U64 key) {
  if (!*list) {
    auto* created =
        static_cast<ELF_KEY_LIST*>(PoolAlloc(file, sizeof(ELF_KEY_LIST) + kPooledKeys * sizeof(U64)));
    if (!created) {
      ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
      return false;
    }
    created->items = reinterpret_cast<U64*>(created + 1);
    created->capacity = kPooledKeys;
    *list = created;
  }
  ELF_KEY_LIST* l = *list;
  if (l->count >= l->capacity) {
    U64* grown = KeysPooled(l) ? static_cast<U64*>(std::malloc(l->capacity * 2 * sizeof(U64)))
                               : static_cast<U64*>(std::realloc(l->items, l->capacity * 2 * sizeof(U64)));
    if (!grown) return false;
    if (KeysPooled(l)) std::memcpy(grown, l->items, l->count * sizeof(U64));
    l->items = grown;
    l->capacity *= 2;
  }
  l->items[l->count++] = key;
  return true;
}

void AppendKeyToList(ELF_FILE* file, U32 key, ELF_DIE_KEY dieKey) {
  I32 slot = ListSlot(key);
  if (slot >= 0 && ChunkArray_PushU64(&file->dwarf.lists[slot], dieKey) != 0)
    ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
}

void AppendToList(ELF_FILE* file, U32 key, Dwarf_Die die) {
  I32 slot = ListSlot(key);
  if (slot >= 0 && ChunkArray_PushU64(&file->dwarf.lists[slot], ELF_GetDieKey(die)) != 0)
    ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
}

// ---- the walk's callbacks ----

U8 OnTypeDie(ELF_FILE* file, Dwarf_Die die, U32 tag, bool, U64, U64, U32) {
  if (!file || !die) return 0;
  bool take = tag == 22 || tag == 40 ||
              ((tag == 2 || tag == 4 || tag == 19 || tag == 23) && !ELF_IsDeclaration(die) &&
               !ELF_IsArtificial(die) && ELF_GetAttrInt(die, DW_AT_byte_size, nullptr) != 0);
  if (!take) return 0;
  AppendToList(file, ELF_DIE_LIST_TYPES, die);
  return 1;
}

U8 OnNamespaceExtensionDie(ELF_FILE* file, Dwarf_Die die, U32 tag, bool, U64, U64, U32) {
  if (!file || !die || tag != 57) return 0;
  bool found = false;
  U64 v = ELF_GetOwnAttrInt(die, DW_AT_extension, &found);
  if (!found || v == 0) return 0;
  AppendToList(file, ELF_DIE_LIST_NAMESPACE_EXT, die);
  return 1;
}

U8 OnNamespaceDie(ELF_FILE* file, Dwarf_Die die, U32 tag, bool, U64, U64, U32) {
  if (!file || !die || tag != 57 || !file->dwarf.debug) return 0;
  AppendToList(file, ELF_DIE_LIST_NAMESPACES, die);
  return 1;
}

U8 OnMemberDie(ELF_FILE* file, Dwarf_Die die, U32 tag, bool isInfo, U64 parent, U64, U32) {
  if (!file || !die || parent == 0 || (tag != 13 && tag != 40 && tag != 46)) return 0;
  U32 parentTag = ELF_GetTagOfKey(file, parent, isInfo);
  if (parentTag != 2 && parentTag != 4 && parentTag != 19 && parentTag != 23) return 0;
  if (ELF_IsArtificial(die)) return 0;
  Dwarf_Die definition = ELF_GetDefinitionDie(die);
  ELF_DIE_KEY key = ELF_GetDieKey(definition ? definition : die);
  ELF_DIE_INFO* info = ELF_GetDieInfo(file, (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | parent);
  if (info) AppendKey(file, &info->members, key);
  ++file->dwarf.memberCount;
  return !definition || key == ELF_GetDieKey(die) ? kKeepLater : 0;
}

U8 OnLocalDie(ELF_FILE* file, Dwarf_Die die, U32 tag, bool isInfo, U64, U64 function, U32) {
  if (!file || !die || function == 0 || (tag != 52 && tag != 5) || ELF_IsDeclaration(die)) return 0;
  ELF_DIE_INFO* info = ELF_GetDieInfo(file, (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | function);
  if (info) AppendKey(file, &info->locals, ELF_GetDieKey(die));
  ++file->dwarf.localCount;
  return kKeepLater;
}

U8 OnInlinedDie(ELF_FILE* file, Dwarf_Die die, U32 tag, bool, U64, U64, U32) {
  if (!file || !die || tag != 29 || ELF_IsDeclaration(die) || ELF_IsArtificial(die)) return 0;
  AppendToList(file, ELF_DIE_LIST_INLINED, die);
  return 1;
}

U8 OnInheritanceDie(ELF_FILE* file, Dwarf_Die die, U32 tag, bool isInfo, U64 parent, U64, U32) {
  if (!file || !die || parent == 0 || tag != 28) return 0;
  if (ELF_GetAttrInt(die, DW_AT_artificial, nullptr) != 0) return 0;
  ELF_DIE_INFO* info = ELF_GetDieInfo(file, (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | parent);
  if (info) AppendKey(file, &info->baseClasses, ELF_GetDieKey(die));
  return kKeepLater;
}

U8 OnGlobalVariableDie(ELF_FILE* file, Dwarf_Die die, U32 tag, bool, U64, U64 function, U32) {
  if (!file || !die || tag != 52 || ELF_IsDeclaration(die) || ELF_IsArtificial(die)) return 0;
  if (function != 0 && !ELF_HasStaticStorage(die)) return 0;
  AppendToList(file, ELF_DIE_LIST_GLOBALS, die);
  return 1;
}

// An artificial function with code of its own is a real frame (gcc marks a lambda's operator() so).
bool HasOwnCode(Dwarf_Die die) {
  return ELF_HasOwnAttr(die, DW_AT_low_pc) || ELF_HasOwnAttr(die, DW_AT_ranges);
}

U8 OnFunctionDie(ELF_FILE* file, Dwarf_Die die, U32 tag, bool, U64, U64, U32) {
  if (!file || !die || tag != 46 || ELF_IsDeclaration(die) || (ELF_IsArtificial(die) && !HasOwnCode(die)))
    return 0;
  AppendToList(file, ELF_DIE_LIST_FUNCTIONS, die);
  return 1;
}

const ELF_DIE_CALLBACK kUnitCallbacks[] = {OnGlobalVariableDie, OnFunctionDie,  OnInlinedDie,
                                           OnTypeDie,           OnNamespaceDie, OnNamespaceExtensionDie,
                                           OnMemberDie,         OnLocalDie,     OnInheritanceDie};
const ELF_DIE_CALLBACK kTypeUnitCallbacks[] = {OnTypeDie, OnMemberDie, OnInheritanceDie};

bool IsStructureTag(U32 tag) { return tag == 2 || tag == 4 || tag == 19 || tag == 23; }

// Tags whose named DIEs the name index takes; a structure, class, union or enumeration only with a nonzero
// byte size (IsIndexedTag).
bool AlwaysIndexedTag(U32 tag) {
  switch (tag) {
    case 1:
    case 5:
    case 13:
    case 15:
    case 16:
    case 21:
    case 29:
    case 31:
    case 36:
    case 39:
    case 46:
    case 52:
    case 59:
      return true;
    default:
      return false;
  }
}

bool IsIndexedTag(Dwarf_Debug debug, Dwarf_Die die, U32 tag) {
  return AlwaysIndexedTag(tag) ||
         (IsStructureTag(tag) && ELF_GetOwnAttrIntIn(debug, die, DW_AT_byte_size, nullptr) != 0);
}

void WarnBackwardLink(U64 offset, bool isInfo) {
  char offsetText[32];
  ELF_ReportWithArgs(ELF_ERR_DIE_AT_OFFSET, MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_WARNING,
                     OffsetText(offset, offsetText, sizeof(offsetText)),
                     isInfo ? "debug.info" : "debug.types");
}

// Per file slot: the keys of DIEs whose subtree holds a damaged link (see ELF_IsSiblingUnsafe).
struct UNSAFE_SIBLINGS {
  const ELF_FILE* file = nullptr;
  std::unordered_set<U64> keys;
};
UNSAFE_SIBLINGS g_unsafeSiblings[2];

void MarkSiblingUnsafe(const ELF_FILE* file, ELF_DIE_KEY key) {
  I32 slot = ELF_GetFileSlot(file);
  if (slot != 0 && slot != 1) return;
  UNSAFE_SIBLINGS& u = g_unsafeSiblings[slot];
  if (u.file != file) u = UNSAFE_SIBLINGS{file, {}};
  u.keys.insert(key);
}

I32 WalkUnitDies(ELF_FILE* file, Dwarf_Die unitDie, const ELF_DIE_CALLBACK* callbacks, U32 count) {
  if (!file || !unitDie || !callbacks || count == 0) return -1;
  Dwarf_Debug debug = file->dwarf.debug;
  bool isInfo = ELF_IsInfoDie(unitDie);
  struct Frame {
    Dwarf_Die die;
    U64 offset;
    U32 tag;
    bool registered;
  };
  std::vector<Frame> stack;
  Dwarf_Die x = unitDie;
  for (;;) {
    U64 offset = ELF_GetDieOffset(x);
    U32 tag = ELF_GetDieTag(x);
    U32 depth = static_cast<U32>(stack.size());
    ++file->dwarf.dieCount;
    U64 parent = stack.empty() ? 0 : stack.back().offset;
    U64 function = 0;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
      if (it->tag == 21 || it->tag == 29 || it->tag == 46) {
        function = it->offset;
        break;
      }
    ELF_DIE_KEY key = (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | offset;
    bool keepNow = false, keepLater = false;
    ELF_DIE_SLOT* slot = DieSlotOfKey(file, key, true);
    if (slot && !slot->visited) {
      for (U32 i = 0; i < count; ++i) {
        U8 keep = callbacks[i](file, x, tag, isInfo, parent, function, depth);
        keepNow = keepNow || keep == kKeepNow;
        keepLater = keepLater || keep == kKeepLater;
      }
      // The callbacks may have grown the index.
      slot = DieSlotOfKey(file, key, false);
      if (slot) slot->visited = 1;
    }
    if (slot && parent != 0) SetSlotParent(&file->dwarf.dies, slot, static_cast<U32>(parent));
    // Registered before its children are walked, so that they find its tag.
    bool registered = false;
    if (x != unitDie && keepNow)
      registered = ELF_RegisterDie(file, x) == 1;
    else if (x != unitDie && keepLater)
      RegisterDie(file, x, false);
    if (IsIndexedTag(debug, x, tag)) {
      const char* name = nullptr;
      Dwarf_Error error = nullptr;
      int res = dwarf_diename(x, const_cast<char**>(&name), &error);
      if (res == DW_DLV_ERROR) DropError(debug, error);
      if (res == DW_DLV_OK && name) IndexName(file->dwarf, key, ELF_NameKey(name, tag, ELF_IsDeclaration(x)));
    }

    Dwarf_Die child = nullptr;
    bool skip = depth >= kMaxDepth || (depth > kSkipDepth && ELF_HasOwnAttr(x, DW_AT_sibling));
    if (!skip) {
      Dwarf_Error error = nullptr;
      int res = dwarf_child(x, &child, &error);
      if (res == DW_DLV_ERROR) ELF_ReportDwarfError(debug, error, "dwarf_child");
      if (res != DW_DLV_OK) child = nullptr;
    }
    bool damaged = false;
    if (child && ELF_GetDieOffset(child) <= offset) {
      WarnBackwardLink(offset, isInfo);
      dwarf_dealloc_die(child);
      child = nullptr;
      damaged = true;
    }
    if (child) {
      stack.push_back({x, offset, tag, registered});
      x = child;
      continue;
    }
    // No children: move on to the next sibling, climbing up as lists of children end.
    for (;;) {
      Dwarf_Die sibling = nullptr;
      if (x != unitDie && !damaged) {
        Dwarf_Error error = nullptr;
        int res = dwarf_siblingof_b(debug, x, isInfo, &sibling, &error);
        if (res == DW_DLV_ERROR) ELF_ReportDwarfError(debug, error, "dwarf_siblingof_b");
        if (res != DW_DLV_OK) sibling = nullptr;
        // A sibling link that does not lead forward (a damaged DW_AT_sibling) would walk the same
        // DIEs for ever.
        if (sibling && ELF_GetDieOffset(sibling) <= ELF_GetDieOffset(x)) {
          WarnBackwardLink(ELF_GetDieOffset(x), isInfo);
          dwarf_dealloc_die(sibling);
          sibling = nullptr;
          damaged = true;
        }
      }
      if (damaged) {
        // libdwarf finds an ancestor's sibling by scanning the ancestor's subtree, which follows the
        // damaged link again: the rest of the unit is dropped, and no later query asks those siblings.
        MarkSiblingUnsafe(file, (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | ELF_GetDieOffset(x));
        if (x != unitDie && !registered) dwarf_dealloc_die(x);
        for (const Frame& f : stack) {
          MarkSiblingUnsafe(file, (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | f.offset);
          if (f.die != unitDie && !f.registered) dwarf_dealloc_die(f.die);
        }
        return 0;
      }
      if (x != unitDie && !registered) dwarf_dealloc_die(x);
      if (sibling) {
        x = sibling;
        break;
      }
      if (stack.empty()) return 0;
      x = stack.back().die;
      registered = stack.back().registered;
      stack.pop_back();
    }
  }
}

I32 BuildUnitTables(ELF_FILE* file, Dwarf_Die unitDie, bool typeUnit) {
  if (!file || !unitDie) return -1;
  I32 res = typeUnit ? WalkUnitDies(file, unitDie, kTypeUnitCallbacks, 3)
                     : WalkUnitDies(file, unitDie, kUnitCallbacks, 9);
  bool found = false;
  U64 language = ELF_GetOwnAttrInt(unitDie, DW_AT_language, &found);
  if (found) {
    if (language == 4 || language == 25 || language == 26 || language == 33)
      file->dwarf.srcLanguage = ELF_LANG_CPP;
  } else {
    const char* name = nullptr;
    Dwarf_Error error = nullptr;
    int r = dwarf_diename(unitDie, const_cast<char**>(&name), &error);
    if (r == DW_DLV_ERROR) DropError(file->dwarf.debug, error);
    if (r == DW_DLV_OK && name && std::strstr(name, ".cpp")) file->dwarf.srcLanguage = ELF_LANG_CPP;
  }
  return res;
}

using UnitLines = ELF_UNIT_LINES;

using LineFileNames = std::unordered_set<std::string_view>;

// The kept copy of a line file's name: the name itself when it is new, else the copy of the name that
// came first (the name is freed).
char* InternLineFileName(ELF_DWARF_STATE& dw, char* name) {
  auto* names = static_cast<LineFileNames*>(dw.lineFileNames);
  if (!names) dw.lineFileNames = names = new LineFileNames;
  const auto [at, added] = names->insert(std::string_view(name));
  if (added) return name;
  std::free(name);
  return const_cast<char*>(at->data());
}

using UnitSrcFiles = std::unordered_map<U64, std::vector<const char*>>;

// Takes a unit's files and what the load learned of its rows (ELF_LINE_UNIT), in unit order.
void AppendUnitLines(ELF_FILE* file, UnitLines* lines) {
  ELF_DWARF_STATE& dw = file->dwarf;
  if (lines->failed) ELF_ReportWarning(ELF_ERR_SOURCE_LINES);
  ELF_LINE_UNIT unit = lines->summary;
  unit.firstFile = dw.lineFileCount;
  size_t filesTaken = 0;
  for (; filesTaken < lines->files.size(); ++filesTaken) {
    if (!GrowArray(&dw.lineFiles, &dw.lineFileCount, &dw.lineFileCapacity)) {
      lines->outOfMemory = true;
      break;
    }
    ELF_LINE_FILE& taken = dw.lineFiles[dw.lineFileCount++];
    taken = lines->files[filesTaken];
    taken.name = InternLineFileName(dw, taken.name);
  }
  for (size_t i = filesTaken; i < lines->files.size(); ++i) std::free(lines->files[i].name);
  unit.fileCount = static_cast<U32>(filesTaken);
  if (dw.lineFileCount >= kLineRowFileLimit) lines->outOfMemory = true;
  for (const auto& [low, high] : lines->spans) {
    if (!GrowArray(&dw.lineSpans, &dw.lineSpanCount, &dw.lineSpanCapacity)) {
      lines->outOfMemory = true;
      break;
    }
    dw.lineSpans[dw.lineSpanCount++] = {low, high, dw.lineUnitCount};
  }
  if (GrowArray(&dw.lineUnits, &dw.lineUnitCount, &dw.lineUnitCapacity))
    dw.lineUnits[dw.lineUnitCount++] = unit;
  else
    lines->outOfMemory = true;
  if (lines->outOfMemory) ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
  lines->files.clear();
  lines->rows.clear();
  lines->spans.clear();
  if (lines->srcFilesRead) {
    auto* units = static_cast<UnitSrcFiles*>(dw.unitSrcFiles);
    if (!units) dw.unitSrcFiles = units = new UnitSrcFiles;
    std::vector<const char*>& names = (*units)[lines->unitOffset];
    names.clear();
    auto* interned = static_cast<LineFileNames*>(dw.lineFileNames);
    const std::string& text = lines->srcFiles;
    for (size_t at = 0; at < text.size(); at += std::strlen(text.c_str() + at) + 1) {
      const std::string_view name(text.c_str() + at);
      // Most are names of the unit's rows, kept already: copied only when new.
      if (interned) {
        auto known = interned->find(name);
        if (known != interned->end()) {
          names.push_back(known->data());
          continue;
        }
      }
      char* copy = strndup(name.data(), name.size());
      if (!copy) {
        units->erase(lines->unitOffset);  // the store's open asks libdwarf
        break;
      }
      names.push_back(InternLineFileName(dw, copy));
      interned = static_cast<LineFileNames*>(dw.lineFileNames);
    }
    names.shrink_to_fit();
    std::string().swap(lines->srcFiles);
  }
}

ELF_LINE_SECTIONS LineSections(const ELF_FILE* file);

// A unit's rows read again, their files numbered as the load numbered them; false when the unit has none.
bool ReadUnitRowsAgain(ELF_FILE* file, U32 u, std::vector<ELF_LINE_ROW>* rows) {
  ELF_DWARF_STATE& dw = file->dwarf;
  rows->clear();
  if (u >= dw.lineUnitCount || dw.lineUnits[u].rowCount == 0) return false;
  Dwarf_Die unitDie = ELF_GetDieListEntry(file, ELF_DIE_LIST_UNITS, u);
  if (!unitDie) return false;
  UnitLines lines;
  lines.keepRows = true;
  const ELF_LINE_SECTIONS sections = LineSections(file);
  ELF_ReadUnitLines(dw.debug, unitDie, &sections, &lines);
  const ELF_LINE_UNIT& unit = dw.lineUnits[u];
  for (ELF_LINE_FILE& f : lines.files) std::free(f.name);
  rows->swap(lines.rows);
  // The load's files are the same ones in the same order; rows past those it took are cut as it cut them.
  for (size_t i = 0; i < rows->size(); ++i) {
    if ((*rows)[i].file >= unit.fileCount) {
      rows->resize(i);
      break;
    }
    (*rows)[i].file = unit.firstFile + (*rows)[i].file;
  }
  return !rows->empty();
}

// Macro definitions of .debug_macro: every macro unit reached from a compile unit, each once.
void CollectMacroUnit(ELF_FILE* file, Dwarf_Macro_Context context, std::set<U64>* seen,
                      std::vector<U64>* imports) {
  ELF_DWARF_STATE& dw = file->dwarf;
  if (!GrowArray(&dw.macroContexts, &dw.macroContextCount, &dw.macroContextCapacity)) {
    dwarf_dealloc_macro_context(context);
    return;
  }
  U32 index = dw.macroContextCount;
  dw.macroContexts[dw.macroContextCount++] = context;
  for (Dwarf_Unsigned op = 0;; ++op) {
    Dwarf_Unsigned start = 0;
    Dwarf_Half code = 0, formsCount = 0;
    const Dwarf_Small* forms = nullptr;
    Dwarf_Error error = nullptr;
    int res = dwarf_get_macro_op(context, op, &start, &code, &formsCount, &forms, &error);
    if (res == DW_DLV_ERROR) DropError(dw.debug, error);
    if (res != DW_DLV_OK || code == 0) break;
    if (code == DW_MACRO_define || code == DW_MACRO_define_strp || code == DW_MACRO_define_sup ||
        code == DW_MACRO_define_strx) {
      ChunkArray_PushU64(&dw.macros, static_cast<U64>(index) << 32 | op);
    } else if (code == DW_MACRO_import) {
      Dwarf_Unsigned target = 0;
      error = nullptr;
      res = dwarf_get_macro_import(context, op, &target, &error);
      if (res == DW_DLV_ERROR) DropError(dw.debug, error);
      if (res == DW_DLV_OK && seen->insert(target).second) imports->push_back(target);
    }
  }
}

void LoadMacros(ELF_FILE* file) {
  ELF_DWARF_STATE& dw = file->dwarf;
  std::set<U64> seen;
  U64 units = ELF_GetDieListCount(file, ELF_DIE_LIST_UNITS);
  for (U64 u = 0; u < units; ++u) {
    Dwarf_Die unitDie = ELF_GetDieListEntry(file, ELF_DIE_LIST_UNITS, u);
    if (!unitDie || (!ELF_HasOwnAttr(unitDie, DW_AT_macros) && !ELF_HasOwnAttr(unitDie, DW_AT_GNU_macros)))
      continue;
    Dwarf_Unsigned version = 0, unitOffset = 0, opCount = 0, length = 0;
    Dwarf_Macro_Context context = nullptr;
    Dwarf_Error error = nullptr;
    int res = dwarf_get_macro_context(unitDie, &version, &context, &unitOffset, &opCount, &length, &error);
    if (res == DW_DLV_ERROR) DropError(dw.debug, error);
    if (res != DW_DLV_OK) continue;
    if (!seen.insert(unitOffset).second) {
      dwarf_dealloc_macro_context(context);
      continue;
    }
    std::vector<U64> imports;
    CollectMacroUnit(file, context, &seen, &imports);
    while (!imports.empty()) {
      U64 target = imports.back();
      imports.pop_back();
      Dwarf_Macro_Context imported = nullptr;
      error = nullptr;
      res =
          dwarf_get_macro_context_by_offset(unitDie, target, &version, &imported, &opCount, &length, &error);
      if (res == DW_DLV_ERROR) DropError(dw.debug, error);
      if (res == DW_DLV_OK) CollectMacroUnit(file, imported, &seen, &imports);
    }
  }
  if (dw.macroContextCount != 0 ||
      ELF_FindSectionByName(file, ELF_GetSectionIdName(ELF_SEC_DEBUG_MACINFO)) < 0)
    return;
  // Older units keep their macros in .debug_macinfo, read as a whole.
  Dwarf_Signed count = 0;
  Dwarf_Macro_Details* details = nullptr;
  Dwarf_Error error = nullptr;
  int res = dwarf_get_macro_details(dw.debug, 0, 0, &count, &details, &error);
  if (res == DW_DLV_ERROR) DropError(dw.debug, error);
  if (res != DW_DLV_OK) return;
  dw.macinfo = details;
  dw.macinfoCount = count;
  for (Dwarf_Signed i = 0; i < count; ++i)
    if (details[i].dmd_type == DW_MACINFO_define)
      ChunkArray_PushU64(&dw.macros, 1ull << 63 | static_cast<U64>(i));
}

// What dwarf_get_fde_list gives a session: the lists, their counts and the first CIE's return-address rule.
struct FRAME_LIST {
  int res = DW_DLV_NO_ENTRY;
  Dwarf_Cie* cies = nullptr;
  Dwarf_Fde* fdes = nullptr;
  Dwarf_Signed cieCount = 0;
  Dwarf_Signed fdeCount = 0;
  bool raFound = false;
  Dwarf_Half ra = 0;
};

FRAME_LIST ReadFrameList(Dwarf_Debug debug) {
  FRAME_LIST out;
  Dwarf_Error error = nullptr;
  // A CIE keeps the rule table of its first use: every query must use the same table size, the CFA query
  // of frame bases as well as the full rule query of unwinding.
  dwarf_set_frame_rule_table_size(debug, ELF_MAX_FRAME_REGISTERS);
  out.res = dwarf_get_fde_list(debug, &out.cies, &out.cieCount, &out.fdes, &out.fdeCount, &error);
  if (out.res == DW_DLV_ERROR) DropError(debug, error);
  if (out.res != DW_DLV_OK) {
    out.cies = nullptr;
    out.fdes = nullptr;
    out.cieCount = out.fdeCount = 0;
    return out;
  }
  if (out.cieCount > 0) {
    Dwarf_Unsigned bytes = 0, codeAlign = 0, initLength = 0;
    Dwarf_Small version = 0;
    char* augmenter = nullptr;
    Dwarf_Signed dataAlign = 0;
    Dwarf_Half raRule = 0, offsetSize = 0;
    Dwarf_Ptr init = nullptr;
    error = nullptr;
    int res = dwarf_get_cie_info_b(out.cies[0], &bytes, &version, &augmenter, &codeAlign, &dataAlign, &raRule,
                                   &init, &initLength, &offsetSize, &error);
    if (res == DW_DLV_ERROR) DropError(debug, error);
    out.raFound = res == DW_DLV_OK;
    out.ra = raRule;
  }
  return out;
}

// The file's record of a list read: its counts and return-address rule. False, with the open's warning
// unless quiet, when the list could not be read.
bool TakeFrameCounts(ELF_DWARF_STATE& dw, const FRAME_LIST& list, bool quiet) {
  if (list.res != DW_DLV_OK) {
    if (!quiet) ELF_ReportWarning(ELF_ERR_CALL_FRAMES);
    return false;
  }
  if (list.raFound) dw.returnAddressRegister = list.ra;
  dw.fdeCount = static_cast<U32>(list.fdeCount);
  dw.cieCount = static_cast<U32>(list.cieCount);
  return true;
}

// quiet: a second read of entries the open read already, whose warning the open gave.
I32 LoadFrames(ELF_FILE* file, bool quiet) {
  ELF_DWARF_STATE& dw = file->dwarf;
  FRAME_LIST list = ReadFrameList(dw.debug);
  dw.cies = list.cies;
  dw.fdes = list.fdes;
  dw.rawCieCount = list.cieCount;
  dw.rawFdeCount = list.fdeCount;
  return TakeFrameCounts(dw, list, quiet) ? 0 : -1;
}

// The open's reading of the call-frame entries, on a libdwarf session of its own beside the unit load: the
// open keeps only their counts and rule (the entries are read again on the first question that needs one),
// so the list is given back on that session and the session closed before the thread ends.
class FrameCounter {
 public:
  // False when no session could be made: the open reads the entries itself then.
  bool Start(ELF_FILE* file, Dwarf_Handler handler) {
    if (ELF_DwarfInitExtra(file, &access_, handler, nullptr, &debug_) != 0) return false;
    try {
      thread_ = std::thread([this] { Count(); });
    } catch (const std::system_error&) {
      Count();
    }
    return true;
  }
  const FRAME_LIST& Finish() {
    if (thread_.joinable()) thread_.join();
    return list_;
  }
  I64 Ms() const { return ms_; }
  ~FrameCounter() { Finish(); }

 private:
  void Count() {
    const I64 started = ClockMs();
    list_ = ReadFrameList(debug_);
    if (list_.res == DW_DLV_OK)
      dwarf_fde_cie_list_dealloc(debug_, list_.cies, list_.cieCount, list_.fdes, list_.fdeCount);
    list_.cies = nullptr;
    list_.fdes = nullptr;
    dwarf_object_finish(debug_, nullptr);
    debug_ = nullptr;
    ms_ = ClockMs() - started;
  }
  Dwarf_Obj_Access_Interface access_ = {};
  Dwarf_Debug debug_ = nullptr;
  FRAME_LIST list_;
  I64 ms_ = 0;
  std::thread thread_;
};

#define ELF_STAT(...)                                                         \
  do {                                                                        \
    Util_SNPrintf(ELF_MessageBuffer, sizeof(ELF_MessageBuffer), __VA_ARGS__); \
    ELF_ReportInfo();                                                         \
  } while (0)

void ReportStatistics(ELF_FILE* file) {
  ELF_DWARF_STATE& dw = file->dwarf;
  U8 order = ELF_GetByteOrder(file);
  ELF_STAT("parsed debug types section in ms: %ld", static_cast<long>(dw.typesTime));
  ELF_STAT("parsed debug info section in ms: %ld", static_cast<long>(dw.infoTime));
  ELF_STAT("parsed source line info in ms: %ld", static_cast<long>(dw.lineTime));
  ELF_STAT("parsed macro info in ms: %ld", static_cast<long>(dw.macroTime));
  ELF_STAT("parsed call frame info in ms: %ld", static_cast<long>(dw.frameTime));
  ELF_STAT("File Size: %llu", static_cast<unsigned long long>(file->fileSize));
  ELF_STAT("debug_info size: %llu", static_cast<unsigned long long>(dw.infoSize));
  ELF_STAT("debug_types size: %llu", static_cast<unsigned long long>(dw.typesSize));
  ELF_STAT("DWARF Version: %d", static_cast<int>(dw.version));
  ELF_STAT("Data Encoding: %s", order == 0   ? "Little Endian"
                                : order == 1 ? "Big Endian"
                                             : "Unknown data encoding");
  ELF_STAT("Source Language: %s", dw.srcLanguage == ELF_LANG_CPP ? "C++" : "C");
  ELF_STAT("%8u ELF symbols", file->symbolCount);
  ELF_STAT("%8u DWARF symbols", dw.symbolCount);
  ELF_STAT("%8lld Funcs", static_cast<long long>(ELF_GetDieListCount(file, 46)));
  ELF_STAT("%8lld InlineFuncs", static_cast<long long>(ELF_GetDieListCount(file, 29)));
  ELF_STAT("%8lld Global variables", static_cast<long long>(ELF_GetDieListCount(file, 52)));
  ELF_STAT("%8lld Types", static_cast<long long>(ELF_GetDieListCount(file, 16)));
  ELF_STAT("%8u Members", dw.memberCount);
  ELF_STAT("%8u Local variables", dw.localCount);
  ELF_STAT("%8lld Compilation units", static_cast<long long>(ELF_GetDieListCount(file, 17)));
  ELF_STAT("%8lld SrcLines", static_cast<long long>(dw.lineRowCount));
  ELF_STAT("%8lld Namespaces", static_cast<long long>(ELF_GetDieListCount(file, 57)));
  ELF_STAT("%8lld Namespace extensions", static_cast<long long>(ELF_GetDieListCount(file, 30)));
  ELF_STAT("%8lld Macros", static_cast<long long>(dw.macros.NumItems));
  ELF_STAT("%8u FDEs", dw.fdeCount);
  ELF_STAT("%8u CIEs", dw.cieCount);
  ELF_STAT("Total init time: %ld ms",
           static_cast<long>(dw.typesTime + dw.infoTime + dw.lineTime + dw.macroTime + dw.frameTime));
}

// Moves a session past the next unit header of a section: false at its end or on a header it cannot read
// (handed to onError first). *next: the offset of the header after it; *version: the unit's.
template <typename E>
bool PassUnitHeader(Dwarf_Debug debug, bool isInfo, U64* next, U16* version, E onError) {
  Dwarf_Unsigned length = 0, typeOffset = 0, nextOffset = 0;
  Dwarf_Half unitVersion = 0, addressSize = 0, lengthSize = 0, extensionSize = 0, unitType = 0;
  Dwarf_Off abbrev = 0;
  Dwarf_Sig8 signature;
  Dwarf_Error error = nullptr;
  int res = dwarf_next_cu_header_d(debug, isInfo, &length, &unitVersion, &abbrev, &addressSize, &lengthSize,
                                   &extensionSize, &signature, &typeOffset, &nextOffset, &unitType, &error);
  if (res == DW_DLV_ERROR) {
    onError(error);
    dwarf_dealloc_error(debug, error);
  }
  *next = nextOffset;
  *version = unitVersion;
  return res == DW_DLV_OK;
}

bool PassUnitHeader(Dwarf_Debug debug, U64* next) {
  U16 version = 0;
  return PassUnitHeader(debug, true, next, &version, [](Dwarf_Error) {});
}

// Walks the unit headers of one section; the callback receives each unit's first DIE.
template <typename F, typename E>
void ForEachUnit(ELF_FILE* file, bool isInfo, F onUnit, E onError) {
  U64 unitStart = 0, next = 0;
  for (U16 version = 0; PassUnitHeader(file->dwarf.debug, isInfo, &next, &version, onError); unitStart = next)
    onUnit(unitStart, version);
}

}  // namespace

void ELF_ReportWithArgs(I32 code, MSG_FLAGS flags, const char* arg0, const char* arg1) {
  if (!ELF_ErrorCallback) return;
  ELF_ERROR_INFO info = {};
  info.code = code;
  info.flags = flags;
  info.args[0] = arg0;
  info.args[1] = arg0 ? arg1 : nullptr;
  while (info.argCount < 4 && info.args[info.argCount]) ++info.argCount;
  info.text = ELF_GetErrorText(code);
  ELF_ErrorCallback(&info, nullptr);
}

U64 ELF_NameKey(const char* name, U32 tag, bool declaration) {
  U32 h = 5381;
  for (const char* p = name; p && *p; ++p)
    h = h * 33 + static_cast<U32>(static_cast<I32>(static_cast<signed char>(*p)));
  return static_cast<U64>(h) * 961 + static_cast<U64>(tag) * 31 + 685193 + (declaration ? 1 : 0);
}

U64 ELF_FindNameKey(const ELF_FILE* file, U64 nameKey) {
  if (!ELF_IsFileInSlot(file) || !file->dwarf.nameIndex) return 0;
  return U64MAP_Find(file->dwarf.nameIndex, nameKey);
}

ELF_DIE_KEY ELF_GetDieKey(Dwarf_Die die) {
  if (!die) return 0;
  return (ELF_IsInfoDie(die) ? ELF_DIE_KEY_INFO_BIT : 0) | (ELF_GetDieOffset(die) & ELF_DIE_KEY_OFFSET_MASK);
}

U64 ELF_GetUnitStartOf(const ELF_FILE* file, ELF_DIE_KEY key) {
  if (!ELF_IsFileInSlot(file) || !file->dwarf.tablesReady || !(key & ELF_DIE_KEY_INFO_BIT)) return ~0ull;
  const CHUNK_ARRAY& starts = file->dwarf.unitStarts;
  const U64 offset = key & ELF_DIE_KEY_OFFSET_MASK;
  I64 lo = 0, hi = static_cast<I64>(starts.NumItems);  // the first start above the offset lies in [lo, hi]
  while (lo < hi) {
    const I64 mid = lo + (hi - lo) / 2;
    if (ChunkArray_GetU64(&starts, mid) <= offset)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo == 0 ? ~0ull : ChunkArray_GetU64(&starts, lo - 1);
}

U64 ELF_GetDieTableIndex(const ELF_FILE* file, ELF_DIE_KEY key) {
  const ELF_DWARF_STATE& dw = file->dwarf;
  U64 offset = key & ELF_DIE_KEY_OFFSET_MASK;
  if (key & ELF_DIE_KEY_INFO_BIT) return offset;
  return offset >= dw.totalSize ? dw.totalSize : dw.infoSize + offset;
}

ELF_FILE* ELF_GetDieFile(Dwarf_Die die) {
  if (!die) return nullptr;
  ELF_FILE* fallback = nullptr;
  for (U32 slot = 0; slot < 2; ++slot) {
    ELF_FILE* file = ELF_GetFileInSlot(slot);
    if (!file || !file->dwarf.debug || !file->dwarf.tablesReady) continue;
    if (ELF_GetDieByOffset(file, ELF_GetDieKey(die)) == die) return file;
    if (!fallback) fallback = file;
  }
  return fallback;
}

ELF_DIE_INFO* ELF_GetDieInfo(ELF_FILE* file, ELF_DIE_KEY key) {
  ELF_DIE_SLOT* slot = DieSlotOfKey(file, key, true);
  return slot ? SlotInfo(&file->dwarf.dies, slot) : nullptr;
}

const ELF_DIE_INFO* ELF_FindDieInfo(const ELF_FILE* file, ELF_DIE_KEY key) {
  const ELF_DIE_SLOT* slot = DieSlotOfKey(file, key, false);
  return slot ? InfoOf(&file->dwarf.dies, slot) : nullptr;
}

U32 ELF_GetDieParent(const ELF_FILE* file, ELF_DIE_KEY key) {
  const ELF_DIE_SLOT* slot = DieSlotOfKey(file, key, false);
  return slot ? slot->parent : 0;
}

bool ELF_IsSiblingUnsafe(const ELF_FILE* file, ELF_DIE_KEY key) {
  I32 slot = ELF_GetFileSlot(file);
  if (slot != 0 && slot != 1) return false;
  const UNSAFE_SIBLINGS& u = g_unsafeSiblings[slot];
  return u.file == file && u.keys.count(key) != 0;
}

bool ELF_HasDieHandle(const ELF_FILE* file, ELF_DIE_KEY key) {
  const ELF_DIE_SLOT* slot = DieSlotOfKey(file, key, false);
  return slot && (slot->madeLater || HandleOf(&file->dwarf.dies, slot));
}

void ELF_SetDieParent(ELF_FILE* file, ELF_DIE_KEY key, U32 parent) {
  if (ELF_DIE_SLOT* slot = DieSlotOfKey(file, key, true)) SetSlotParent(&file->dwarf.dies, slot, parent);
}

Dwarf_Die ELF_GetDieByOffset(const ELF_FILE* file, ELF_DIE_KEY key) {
  if (!ELF_IsFileInSlot(file) || !file->dwarf.tablesReady) return nullptr;
  U64 index = ELF_GetDieTableIndex(file, key);
  ELF_DIE_INDEX* map = const_cast<ELF_DIE_INDEX*>(&file->dwarf.dies);
  ELF_DIE_SLOT* slot = index < file->dwarf.totalSize ? FindDieSlot(map, index) : nullptr;
  if (!slot && index < file->dwarf.totalSize && ExpandLocalsOfKey(file, key)) slot = FindDieSlot(map, index);
  if (!slot) return nullptr;
  Dwarf_Die known = HandleOf(map, slot);
  if (known || !slot->madeLater) return known;
  // Made once and kept: callers compare handles by identity.
  QMutexLocker lock(&ELFW_Lock);
  // Found again under the lock: a thread that held it may have grown the index.
  slot = FindDieSlot(map, index);
  ELF_DIE_INFO* info = slot ? SlotInfo(map, slot) : nullptr;
  if (info && !info->die) {
    const U64 offset = key & ELF_DIE_KEY_OFFSET_MASK;
    Dwarf_Die die = ELF_ReadDieAt(file->dwarf.debug, offset, (key & ELF_DIE_KEY_INFO_BIT) != 0, nullptr);
    if (die && ELF_GetDieOffset(die) != offset) {
      dwarf_dealloc_die(die);
      die = nullptr;
    }
    info->die = die;
  }
  return info ? info->die : nullptr;
}

I32 ELF_RegisterDie(ELF_FILE* file, Dwarf_Die die) { return RegisterDie(file, die, true); }

namespace {
// keepHandle false: the DIE is registered (tag, specification links, count) and its handle dropped;
// ELF_GetDieByOffset makes it again from the offset on first use.
I32 RegisterDie(ELF_FILE* file, Dwarf_Die die, bool keepHandle) {
  if (!ELF_IsFileInSlot(file) || !die || !file->dwarf.tablesReady) return 0;
  ELF_DIE_KEY key = ELF_GetDieKey(die);
  U64 index = ELF_GetDieTableIndex(file, key);
  if (index < file->dwarf.totalSize && !FindDieSlot(&file->dwarf.dies, index)) ExpandLocalsOfKey(file, key);
  if (index < file->dwarf.totalSize) NoteEntryAt(file, key);
  ELF_DIE_SLOT* slot = index < file->dwarf.totalSize ? AddDieSlot(&file->dwarf.dies, index) : nullptr;
  ELF_DIE_INDEX* map = &file->dwarf.dies;
  if (!slot || HandleOf(map, slot) || slot->madeLater) return 0;
  if (keepHandle) {
    ELF_DIE_INFO* info = SlotInfo(map, slot);
    if (!info) return 0;
    info->die = die;
  } else {
    slot->madeLater = 1;
  }
  ++file->dwarf.symbolCount;
  SetSlotTag(map, slot, ELF_GetDieTag(die));
  bool found = false;
  Dwarf_Attribute attr = ELF_FindOwnAttr(die, DW_AT_specification, &found);
  if (attr) {
    ELF_ReleaseAttr(attr);
    U64 spec = ELF_GetOwnAttrInt(die, DW_AT_specification, &found);
    if (found && spec != 0) {
      U64 section = key & ELF_DIE_KEY_INFO_BIT;
      // Either call may grow the index: the slot pointer above is not used past here.
      ELF_DIE_INFO* declared = ELF_GetDieInfo(file, section | (spec & 0xFFFFFFFFull));
      if (declared) declared->definition = static_cast<U32>(key);
      if (ELF_DIE_INFO* info = ELF_GetDieInfo(file, key)) info->declaration = static_cast<U32>(spec);
    }
  }
  return 1;
}
}  // namespace

Dwarf_Die ELF_ReadDieAt(Dwarf_Debug debug, U64 offset, bool isInfo, bool* notFoundOut) {
  if (notFoundOut) *notFoundOut = false;
  if (!debug) return nullptr;
  // dwarf_offdie_b finds the unit of the offset itself: no unit needs selecting first.
  Dwarf_Die die = nullptr;
  Dwarf_Error error = nullptr;
  int res = offset != 0 ? dwarf_offdie_b(debug, offset, isInfo, &die, &error)
                        : dwarf_siblingof_b(debug, nullptr, isInfo, &die, &error);
  if (res == DW_DLV_OK) return die;
  if (res == DW_DLV_NO_ENTRY) {
    if (notFoundOut) *notFoundOut = true;
    return nullptr;
  }
  ELF_ReportDwarfError(debug, error, offset != 0 ? "dwarf_offdie_b" : "dwarf_siblingof_b");
  static char offsetText[32];
  ELF_ReportWithArgs(ELF_ERR_DIE_AT_OFFSET, MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_WARNING,
                     OffsetText(offset, offsetText, sizeof(offsetText)),
                     isInfo ? "debug.info" : "debug.types");
  return nullptr;
}

U32 ELF_GetTagOfKey(ELF_FILE* file, U64 offset, bool isInfo) {
  if (!ELF_IsFileInSlot(file)) return 0xFFFF;
  if (!file->dwarf.tablesReady) return 0;
  const ELF_DIE_KEY key = (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | offset;
  U64 index = ELF_GetDieTableIndex(file, key);
  ELF_DIE_SLOT* slot = index < file->dwarf.totalSize ? FindDieSlot(&file->dwarf.dies, index) : nullptr;
  if (!slot && index < file->dwarf.totalSize && ExpandLocalsOfKey(file, key))
    slot = FindDieSlot(&file->dwarf.dies, index);
  return slot ? slot->tag : 0;
}

namespace {
void FreeLineUnits(ELF_DWARF_STATE& dw);
void TrimLineRows(ELF_DWARF_STATE& dw);
}  // namespace

namespace {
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
};

// Offsets are 32 bits: the files opened are shorter than 2 GB (ELF_Open), and a unit's records are the
// loader's largest arrays (40 bytes instead of 56).
struct WalkDie {
  U64 indexKey;    // name-index key when kWalkIndexed
  U64 defNameKey;  // the name's key as a definition (a member's lookup), 0 without a name
  U32 offset;
  U32 parent;
  U32 function;
  U32 spec;  // DW_AT_specification when kWalkHasSpec; a reference past 4 GB names no DIE and is kept as 0
  U32 tag;
  U32 flags;
};
static_assert(sizeof(WalkDie) == 40, "walk records are packed");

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

// Which of the attributes the walk asks about are in a DIE's abbreviation. Every DIE of one abbreviation
// has the same attributes, so one the abbreviation lacks is not looked for: each look-up scans the DIE's
// attributes and makes a record, and most answers are "absent". Per unit (codes are the unit's own).
enum : U16 {
  kHasDeclaration = 1u << 0,
  kHasArtificial = 1u << 1,
  kHasLocation = 1u << 2,
  kHasLowPc = 1u << 3,
  kHasRanges = 1u << 4,
  kHasByteSize = 1u << 5,
  kHasExtension = 1u << 6,
  kHasMainSubprogram = 1u << 7,
  kHasSpecification = 1u << 8,
  kAttrsKnown = 1u << 15,  // clear: the abbreviation could not be read, every attribute is looked for
};

struct AbbrevAttrs {
  std::vector<U16> byCode;  // 0: not read yet
};

constexpr int kMaxCachedAbbrev = 1 << 16;

U16 AttrBit(Dwarf_Half attr) {
  switch (attr) {
    case DW_AT_declaration:
      return kHasDeclaration;
    case DW_AT_artificial:
      return kHasArtificial;
    case DW_AT_location:
      return kHasLocation;
    case DW_AT_low_pc:
      return kHasLowPc;
    case DW_AT_ranges:
      return kHasRanges;
    case DW_AT_byte_size:
      return kHasByteSize;
    case DW_AT_extension:
      return kHasExtension;
    case DW_AT_main_subprogram:
      return kHasMainSubprogram;
    case DW_AT_specification:
      return kHasSpecification;
    default:
      return 0;
  }
}

U16 AttrsOf(Dwarf_Debug debug, Dwarf_Die die, AbbrevAttrs* cache) {
  const int code = cache ? dwarf_die_abbrev_code(die) : 0;
  if (code <= 0 || code >= kMaxCachedAbbrev) return 0;
  if (static_cast<size_t>(code) < cache->byCode.size() && cache->byCode[code] != 0)
    return cache->byCode[code];
  Dwarf_Attribute* list = nullptr;
  Dwarf_Signed count = 0;
  Dwarf_Error error = nullptr;
  int res = dwarf_attrlist(die, &list, &count, &error);
  if (res == DW_DLV_ERROR) {
    DropError(debug, error);
    return 0;
  }
  U16 mask = kAttrsKnown;
  bool complete = true;
  for (Dwarf_Signed i = 0; res == DW_DLV_OK && i < count; ++i) {
    Dwarf_Half attr = 0;
    error = nullptr;
    if (dwarf_whatattr(list[i], &attr, &error) == DW_DLV_OK)
      mask |= AttrBit(attr);
    else {
      DropError(debug, error);
      complete = false;
    }
    dwarf_dealloc_attribute(list[i]);
  }
  if (res == DW_DLV_OK) dwarf_dealloc(debug, list, DW_DLA_LIST);
  if (!complete) return 0;
  if (static_cast<size_t>(code) >= cache->byCode.size())
    cache->byCode.resize(static_cast<size_t>(code) + 1, 0);
  cache->byCode[code] = mask;
  return mask;
}

// Whether a look-up of the attribute can find it.
bool MayHave(U16 attrs, U16 bit) { return !(attrs & kAttrsKnown) || (attrs & bit) != 0; }

// A DW_AT_location that may be static storage (ELF_HasStaticStorage decides): a block, or an
// expression that starts with an address.
bool MayBeStatic(Dwarf_Debug debug, Dwarf_Die die) {
  Dwarf_Attribute record = ELF_FindOwnAttrIn(debug, die, DW_AT_location, nullptr);
  if (!record) return false;
  Dwarf_Half form = 0;
  Dwarf_Error error = nullptr;
  if (dwarf_whatform(record, &form, &error) != DW_DLV_OK) DropError(debug, error);
  bool candidate =
      form == DW_FORM_block1 || form == DW_FORM_block2 || form == DW_FORM_block4 || form == DW_FORM_block;
  if (form == DW_FORM_exprloc) {
    Dwarf_Unsigned length = 0;
    Dwarf_Ptr bytes = nullptr;
    error = nullptr;
    int res = dwarf_formexprloc(record, &length, &bytes, &error);
    if (res == DW_DLV_ERROR) DropError(debug, error);
    U8 first = res == DW_DLV_OK && length != 0 && bytes ? *static_cast<const U8*>(bytes) : 0;
    candidate = first == DW_OP_addr || first == DW_OP_addrx || first == DW_OP_GNU_addr_index;
  }
  ELF_ReleaseAttr(record);
  return candidate;
}

// An attribute flag of a DIE, read when first asked for: most DIEs are of tags that never ask, and
// looking for an attribute a DIE lacks walks all of its attributes.
struct LazyFlag {
  Dwarf_Debug debug;
  Dwarf_Die die;
  U16 code;
  bool mayHave;
  I8 value = -1;
  bool operator()() {
    if (value < 0) value = mayHave && ELF_GetOwnAttrIntIn(debug, die, code, nullptr) != 0 ? 1 : 0;
    return value != 0;
  }
};

// What DescribeWith asks of a DIE, answered by the loader's libdwarf session.
class SessionFacts {
 public:
  SessionFacts(Dwarf_Debug debug, Dwarf_Die die, AbbrevAttrs* abbrevs)
      : debug_(debug),
        die_(die),
        attrs_(AttrsOf(debug, die, abbrevs)),
        declaration_{debug, die, DW_AT_declaration, MayHave(attrs_, kHasDeclaration)},
        artificial_{debug, die, DW_AT_artificial, MayHave(attrs_, kHasArtificial)} {}
  bool Declaration() { return declaration_(); }
  bool Artificial() { return artificial_(); }
  bool Has(U16 bit, U16 code) { return MayHave(attrs_, bit) && ELF_HasOwnAttrIn(debug_, die_, code); }
  bool MayBeStaticLocation() { return MayHave(attrs_, kHasLocation) && MayBeStatic(debug_, die_); }
  // -1 without an own byte size, else whether it reads as a nonzero integer.
  int ByteSize() {
    if (byteSize_ == -2) {
      byteSize_ = -1;
      bool found = false;
      if (Dwarf_Attribute own = MayHave(attrs_, kHasByteSize)
                                    ? ELF_FindOwnAttrIn(debug_, die_, DW_AT_byte_size, &found)
                                    : nullptr) {
        ELF_ReleaseAttr(own);
        byteSize_ = ELF_GetOwnAttrIntIn(debug_, die_, DW_AT_byte_size, nullptr) != 0 ? 1 : 0;
      }
    }
    return byteSize_;
  }
  bool Extension() {
    bool found = false;
    U64 v = MayHave(attrs_, kHasExtension) ? ELF_GetOwnAttrIntIn(debug_, die_, DW_AT_extension, &found) : 0;
    return found && v != 0;
  }
  bool Name(const char** name) {
    Dwarf_Error error = nullptr;
    const int res = dwarf_diename(die_, const_cast<char**>(name), &error);
    if (res == DW_DLV_ERROR) DropError(debug_, error);
    return res == DW_DLV_OK && *name;
  }
  bool Specification(U64* spec) {
    bool found = false;
    Dwarf_Attribute attr = MayHave(attrs_, kHasSpecification)
                               ? ELF_FindOwnAttrIn(debug_, die_, DW_AT_specification, &found)
                               : nullptr;
    if (!attr) return false;
    ELF_ReleaseAttr(attr);
    *spec = ELF_GetOwnAttrIntIn(debug_, die_, DW_AT_specification, &found);
    return found;
  }

 private:
  Dwarf_Debug debug_;
  Dwarf_Die die_;
  U16 attrs_;
  LazyFlag declaration_;
  LazyFlag artificial_;
  int byteSize_ = -2;
};

// The same questions answered from a DIE read from the section bytes. A value whose reading would take more
// than the bytes (an address index, a supplementary file's reference) marks the DIE `bad`: the unit is then
// read through libdwarf.
class ScanFacts {
 public:
  explicit ScanFacts(const ELF_SCAN_DIE& die) : die_(die) {}
  bool bad = false;
  bool Declaration() { return Int(die_.attrs[ELF_SCAN_DECLARATION]) != 0; }
  bool Artificial() { return Int(die_.attrs[ELF_SCAN_ARTIFICIAL]) != 0; }
  bool Has(U16 bit, U16) {
    switch (bit) {
      case kHasLowPc:
        return Present(ELF_SCAN_LOW_PC);
      case kHasRanges:
        return Present(ELF_SCAN_RANGES);
      case kHasDeclaration:
        return Present(ELF_SCAN_DECLARATION);
      case kHasMainSubprogram:
        return Present(ELF_SCAN_MAIN_SUBPROGRAM);
      default:
        bad = true;
        return false;
    }
  }
  // MayBeStatic: a block, or an expression that starts with an address.
  bool MayBeStaticLocation() {
    const ELF_SCAN_VALUE& v = die_.attrs[ELF_SCAN_LOCATION];
    if (v.form == DW_FORM_block1 || v.form == DW_FORM_block2 || v.form == DW_FORM_block4 ||
        v.form == DW_FORM_block)
      return true;
    if (v.form != DW_FORM_exprloc || v.value == 0) return false;
    return v.data[0] == DW_OP_addr || v.data[0] == DW_OP_addrx || v.data[0] == DW_OP_GNU_addr_index;
  }
  int ByteSize() {
    const ELF_SCAN_VALUE& v = die_.attrs[ELF_SCAN_BYTE_SIZE];
    return v.form == 0 ? -1 : Int(v) != 0 ? 1 : 0;
  }
  bool Extension() { return Int(die_.attrs[ELF_SCAN_EXTENSION]) != 0; }
  bool Name(const char** name) {
    const ELF_SCAN_VALUE& v = die_.attrs[ELF_SCAN_NAME];
    // Any other form is one libdwarf reads as no string.
    const bool text = v.form == DW_FORM_string || v.form == DW_FORM_strp || v.form == DW_FORM_line_strp ||
                      v.form == DW_FORM_strx || (v.form >= DW_FORM_strx1 && v.form <= DW_FORM_strx4);
    *name = text ? reinterpret_cast<const char*>(v.data) : nullptr;
    return *name != nullptr;
  }
  bool Specification(U64* spec) {
    const ELF_SCAN_VALUE& v = die_.attrs[ELF_SCAN_SPECIFICATION];
    bool found = false;
    *spec = Int(v, &found);
    return found;
  }

 private:
  bool Present(ELF_SCAN_ATTR a) const { return die_.attrs[a].form != 0; }
  // ELF_GetOwnAttrIntIn of a value read here.
  U64 Int(const ELF_SCAN_VALUE& v, bool* found = nullptr) {
    if (found) *found = false;
    U64 value = 0;
    switch (v.form) {
      case 0:
        return 0;
      case DW_FORM_addr:
      case DW_FORM_data1:
      case DW_FORM_data2:
      case DW_FORM_data4:
      case DW_FORM_data8:
      case DW_FORM_udata:
      case DW_FORM_sec_offset:
      case DW_FORM_sdata:
      case DW_FORM_implicit_const:
        value = v.value;
        break;
      case DW_FORM_flag:
      case DW_FORM_flag_present:
        value = v.value != 0 ? 1 : 0;
        break;
      case DW_FORM_ref_sig8:
      case DW_FORM_string:
      case DW_FORM_strp:
      case DW_FORM_line_strp:
      case DW_FORM_block1:
      case DW_FORM_block2:
      case DW_FORM_block4:
      case DW_FORM_block:
      case DW_FORM_exprloc:
      case DW_FORM_data16:
        return 0;  // no integer
      default:
        // References, made section offsets: as libdwarf's, cut to 32 bits and sign-extended.
        if (v.form != DW_FORM_ref_addr && (v.form < DW_FORM_ref1 || v.form > DW_FORM_ref_udata)) {
          bad = true;
          return 0;
        }
        value = static_cast<U64>(static_cast<I64>(static_cast<I32>(v.value)));
    }
    if (found) *found = true;
    return value;
  }

  const ELF_SCAN_DIE& die_;
};

// What the callbacks of kUnitCallbacks tell from the DIE alone.
template <typename Facts>
U32 DescribeWith(Facts& f, U32 tag, U64 parent, U64 function, WalkDie* out) {
  U32 flags = 0;
  const bool structure = IsStructureTag(tag);
  if (tag == 52 && !f.Declaration() && !f.Artificial()) {
    if (function == 0)
      flags |= kWalkGlobal;
    else if (f.MayBeStaticLocation())
      flags |= kWalkGlobalAsk;
  }
  if (tag == 46 && !f.Declaration() &&
      (!f.Artificial() || f.Has(kHasLowPc, DW_AT_low_pc) || f.Has(kHasRanges, DW_AT_ranges)))
    flags |= kWalkFunction;
  if (tag == 29 && !f.Declaration() && !f.Artificial()) flags |= kWalkInlined;
  if (tag == 22 || tag == 40) {
    flags |= kWalkType;
  } else if (structure && !f.Declaration() && !f.Artificial()) {
    const int size = f.ByteSize();
    if (size > 0)
      flags |= kWalkType;
    else if (size < 0)
      flags |= kWalkTypeAsk;
  }
  if (tag == 57) {
    flags |= kWalkNamespace;
    if (f.Extension()) flags |= kWalkNamespaceExt;
  }
  // An artificial data member is still data (va_list's __ap); artificial functions and the virtual table
  // pointer, which the value tree does not show, are left out.
  const auto shownArtificial = [&] {
    const char* name = nullptr;
    return tag == 13 && f.Name(&name) && name && std::strncmp(name, "_vptr", 5) != 0;
  };
  if (parent != 0 && (tag == 13 || tag == 40 || tag == 46) && (!f.Artificial() || shownArtificial())) {
    flags |= kWalkMember;
    if (f.Has(kHasDeclaration, DW_AT_declaration)) flags |= kWalkMemberDecl;
  }
  if (function != 0 && (tag == 52 || tag == 5) && !f.Declaration()) flags |= kWalkLocal;
  if (parent != 0 && tag == 28) flags |= kWalkInheritAsk;
  const bool indexed = AlwaysIndexedTag(tag) || (structure && f.ByteSize() > 0);
  const char* name = nullptr;
  const bool named = (indexed || (flags & kWalkMemberDecl)) && f.Name(&name);
  out->defNameKey = named && (flags & kWalkMemberDecl) ? ELF_NameKey(name, tag, false) : 0;
  if (named && indexed) {
    flags |= kWalkIndexed;
    out->indexKey = ELF_NameKey(name, tag, f.Declaration());
  }
  if ((flags & kWalkFunction) && f.Has(kHasMainSubprogram, DW_AT_main_subprogram))
    flags |= kWalkMainSubprogram;
  if ((flags & kWalkFunction) && named && std::strcmp(name, "main") == 0) flags |= kWalkNamedMain;
  if (flags & (kWalkGlobal | kWalkGlobalAsk | kWalkFunction | kWalkInlined | kWalkType | kWalkTypeAsk |
               kWalkNamespace | kWalkNamespaceExt | kWalkMember | kWalkLocal | kWalkInheritAsk)) {
    U64 spec = 0;
    if (f.Specification(&spec)) {
      flags |= kWalkHasSpec;
      out->spec = spec <= 0xFFFFFFFFull ? static_cast<U32>(spec) : 0;
    }
  }
  return flags;
}

U32 DescribeDie(Dwarf_Debug debug, Dwarf_Die die, U32 tag, U64 parent, U64 function, WalkDie* out,
                AbbrevAttrs* abbrevs) {
  SessionFacts facts(debug, die, abbrevs);
  return DescribeWith(facts, tag, parent, function, out);
}

// A DIE's record before its flags: its parent and the function it lies in, from the walk's stack of
// ancestors.
template <typename Frame>
WalkDie NewRecord(const std::vector<Frame>& stack, U64 offset, U32 tag) {
  WalkDie rec = {};
  rec.offset = static_cast<U32>(offset);
  rec.tag = tag;
  rec.parent = stack.empty() ? 0 : static_cast<U32>(stack.back().offset);
  for (auto it = stack.rbegin(); it != stack.rend(); ++it)
    if (it->tag == 21 || it->tag == 29 || it->tag == 46) {
      rec.function = static_cast<U32>(it->offset);
      break;
    }
  return rec;
}

void NoteDwarfError(Dwarf_Debug debug, Dwarf_Error error, const char* function, UnitRecord* unit) {
  if (!error) return;
  const char* text = dwarf_errmsg(error);
  unit->notes.push_back(
      {unit->dies.size(), static_cast<I32>(dwarf_errno(error)), 0, function, text ? text : ""});
  dwarf_dealloc_error(debug, error);
}

// WalkUnitDies over a session of the loader thread's own, into records.
void RecordUnitDies(Dwarf_Debug debug, Dwarf_Die unitDie, UnitRecord* unit) {
  bool isInfo = ELF_IsInfoDie(unitDie);
  AbbrevAttrs abbrevs;
  unit->isInfo = isInfo;
  struct Frame {
    Dwarf_Die die;
    U64 offset;
    U32 tag;
  };
  std::vector<Frame> stack;
  // DIEs whose subtree holds a damaged link: their siblings are taken in order, never asked of libdwarf,
  // which would follow that link again.
  std::set<U64> unsafe;
  auto inOrder = [&](Dwarf_Die d, bool child) -> Dwarf_Die {
    const U64 from = ELF_GetDieOffsetIn(debug, d);
    const U64 at = ELF_FindInOrder(debug, d, isInfo, child, unit->bytes, unit->size, unit->bigEndian);
    if (at <= from) return nullptr;
    Dwarf_Die found = nullptr;
    Dwarf_Error error = nullptr;
    int res = dwarf_offdie_b(debug, at, isInfo, &found, &error);
    if (res == DW_DLV_ERROR) NoteDwarfError(debug, error, "dwarf_offdie_b", unit);
    return res == DW_DLV_OK ? found : nullptr;
  };
  // A damaged link at a DIE: reported, and the DIE and its ancestors marked (here and, by the replay, for
  // later queries).
  auto damage = [&](U64 at) {
    unit->notes.push_back({unit->dies.size(), -1, at, nullptr, {}});
    unit->notes.push_back({unit->dies.size(), -2, at, nullptr, {}});
    unsafe.insert(at);
    for (const Frame& f : stack) {
      if (unsafe.insert(f.offset).second)
        unit->notes.push_back({unit->dies.size(), -2, f.offset, nullptr, {}});
    }
  };
  Dwarf_Die x = unitDie;
  for (;;) {
    U64 offset = ELF_GetDieOffsetIn(debug, x);
    U32 tag = ELF_GetDieTagIn(debug, x);
    U32 depth = static_cast<U32>(stack.size());
    WalkDie rec = NewRecord(stack, offset, tag);
    rec.flags = DescribeDie(debug, x, tag, rec.parent, rec.function, &rec, &abbrevs) |
                (x == unitDie ? static_cast<U32>(kWalkUnit) : 0u);
    unit->dies.push_back(rec);
    if (isInfo && (rec.flags & (kWalkFunction | kWalkInlined)))
      ELF_ReadDieCode(debug, x, unitDie, offset, tag, &unit->code);

    Dwarf_Die child = nullptr;
    bool skip = depth >= kMaxDepth || (depth > kSkipDepth && ELF_HasOwnAttrIn(debug, x, DW_AT_sibling));
    if (!skip) {
      Dwarf_Error error = nullptr;
      int res = dwarf_child(x, &child, &error);
      if (res == DW_DLV_ERROR) NoteDwarfError(debug, error, "dwarf_child", unit);
      if (res != DW_DLV_OK) child = nullptr;
    }
    if (child && ELF_GetDieOffsetIn(debug, child) <= offset) {
      // A child link that does not lead forward: the first child is the DIE that follows in the section.
      dwarf_dealloc_die(child);
      damage(offset);
      child = inOrder(x, true);
    }
    if (child) {
      stack.push_back({x, offset, tag});
      x = child;
      continue;
    }
    for (;;) {
      Dwarf_Die sibling = nullptr;
      if (x != unitDie) {
        const U64 at = ELF_GetDieOffsetIn(debug, x);
        if (unsafe.count(at) != 0) {
          sibling = inOrder(x, false);
        } else {
          Dwarf_Error error = nullptr;
          int res = dwarf_siblingof_b(debug, x, isInfo, &sibling, &error);
          if (res == DW_DLV_ERROR) NoteDwarfError(debug, error, "dwarf_siblingof_b", unit);
          if (res != DW_DLV_OK) sibling = nullptr;
          // A sibling link that does not lead forward (a damaged DW_AT_sibling) would walk the same DIEs
          // for ever: the walk goes on with the DIE that follows in the section, as a reader that never
          // follows sibling links finds it, so that nothing of the unit after the damage is lost.
          if (sibling && ELF_GetDieOffsetIn(debug, sibling) <= at) {
            dwarf_dealloc_die(sibling);
            damage(at);
            sibling = inOrder(x, false);
          }
        }
      }
      if (x != unitDie) dwarf_dealloc_die(x);
      if (sibling) {
        x = sibling;
        break;
      }
      if (stack.empty()) return;
      x = stack.back().die;
      stack.pop_back();
    }
  }
}

std::atomic<bool> g_scanDies{true};  // read by the loader threads

// RecordUnitDies from the section bytes: the same records for a unit whose DIEs are all of kinds the scanner
// reads and whose links all agree with the order of the section. False, with the unit's records emptied,
// where anything is otherwise (a damaged link, a form it does not read, a DIE libdwarf would report on):
// libdwarf's walk then reads the unit.
bool ScanUnitDies(Dwarf_Debug debug, Dwarf_Die unitDie, UnitRecord* unit, ELF_DieScanner* scanner) {
  struct Frame {
    U64 offset;
    U32 tag;
    U64 sibling;  // its own DW_AT_sibling, 0 without one
  };
  auto fail = [&]() {
    unit->dies.clear();
    unit->code = {};
    return false;
  };
  if (!unit->sections || !scanner->Open(*unit->sections, unit->offset) ||
      scanner->FirstDie() != ELF_GetDieOffsetIn(debug, unitDie))
    return false;
  unit->isInfo = true;
  std::vector<Frame> stack;
  ELF_SCAN_DIE die, next;
  ELF_SCAN_VALUE unitLowPc = {};
  U64 pos = scanner->FirstDie();
  for (;;) {
    if (scanner->Read(pos, &die) != 1) return fail();
    const U64 offset = die.offset;
    const U32 depth = static_cast<U32>(stack.size());
    WalkDie rec = NewRecord(stack, offset, die.tag);
    ScanFacts facts(die);
    rec.flags = DescribeWith(facts, die.tag, rec.parent, rec.function, &rec) |
                (depth == 0 ? static_cast<U32>(kWalkUnit) : 0u);
    if (facts.bad) return fail();
    if (depth == 0 && die.tag == DW_TAG_compile_unit) unitLowPc = die.attrs[ELF_SCAN_LOW_PC];
    unit->dies.push_back(rec);
    if (rec.flags & (kWalkFunction | kWalkInlined)) {
      // Entries with a range list or an address index are left to libdwarf's reading of them.
      if (!ELF_ReadDieCodeScanned(die, scanner, unitLowPc, &unit->code)) {
        Dwarf_Die handle = nullptr;
        Dwarf_Error error = nullptr;
        const int res = dwarf_offdie_b(debug, offset, true, &handle, &error);
        if (res == DW_DLV_ERROR) DropError(debug, error);
        if (res != DW_DLV_OK) return fail();
        ELF_ReadDieCode(debug, handle, unitDie, offset, die.tag, &unit->code);
        dwarf_dealloc_die(handle);
      }
    }
    const ELF_SCAN_VALUE& link = die.attrs[ELF_SCAN_SIBLING];
    const U64 sibling = link.form == 0 ? 0 : link.value;
    if (link.form != 0 && !(link.form >= DW_FORM_ref1 && link.form <= DW_FORM_ref_udata)) return fail();
    if (link.form != 0 && (sibling <= offset || sibling >= scanner->UnitEnd())) return fail();
    pos = die.end;
    if (die.children) {
      if (depth >= kMaxDepth || (depth > kSkipDepth && sibling != 0)) {
        // Skipped as libdwarf skips it, by its link; or, too deep, cut off here (without a link the walk
        // would have to read the rest to find where the subtree ends).
        if (sibling == 0) return fail();
        pos = sibling;
      } else {
        const int r = scanner->Read(pos, &next);
        if (r < 0) return fail();
        if (r == 1) {
          stack.push_back({offset, die.tag, sibling});
          continue;
        }
        pos = next.end;  // an empty list of children
        if (sibling != 0 && sibling != pos) return fail();
      }
    } else if (sibling != 0 && sibling != pos) {
      return fail();
    }
    if (depth == 0) return true;
    // Past a DIE and its subtree: its sibling follows, or the null entry that ends its parent's list.
    for (;;) {
      if (pos >= scanner->UnitEnd()) return fail();
      const int r = scanner->Read(pos, &next);
      if (r < 0) return fail();
      if (r == 1) break;
      pos = next.end;
      const Frame closed = stack.back();
      stack.pop_back();
      if (closed.sibling != 0 && closed.sibling != pos) return fail();
      if (stack.empty()) return true;
    }
  }
}

// Reads the unit whose header the session has just passed.
void RecordUnit(Dwarf_Debug debug, UnitRecord* unit, ELF_DieScanner* scanner) {
  Dwarf_Die unitDie = nullptr;
  Dwarf_Error error = nullptr;
  int res = dwarf_siblingof_b(debug, nullptr, true, &unitDie, &error);
  if (res == DW_DLV_ERROR) {
    NoteDwarfError(debug, error, "dwarf_siblingof_b", unit);
    return;
  }
  if (res != DW_DLV_OK) return;
  unit->read = true;
  if (!g_scanDies.load(std::memory_order_relaxed) || !ScanUnitDies(debug, unitDie, unit, scanner)) {
    ++unit->walked;
    RecordUnitDies(debug, unitDie, unit);
  }
  unit->language = ELF_GetOwnAttrIntIn(debug, unitDie, DW_AT_language, &unit->languageFound);
  if (!unit->languageFound) {
    const char* name = nullptr;
    error = nullptr;
    int r = dwarf_diename(unitDie, const_cast<char**>(&name), &error);
    if (r == DW_DLV_ERROR) DropError(debug, error);
    unit->cppName = r == DW_DLV_OK && name && std::strstr(name, ".cpp");
  }
  ELF_ReadUnitLines(debug, unitDie, unit->lineSections, &unit->lines);
  dwarf_dealloc_die(unitDie);
}

// RegisterDie from a record: the DIE is made from its offset on first use. slot: the DIE's index
// entry when the caller has a current one.
I32 RegisterRecord(ELF_FILE* file, bool isInfo, const WalkDie& rec, ELF_DIE_SLOT* slot = nullptr) {
  ELF_DWARF_STATE& dw = file->dwarf;
  ELF_DIE_KEY key = (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | (rec.offset & ELF_DIE_KEY_OFFSET_MASK);
  if (!slot) slot = RawSlotOfKey(file, key, true);
  if (!slot || HandleOf(&dw.dies, slot) || slot->madeLater) return 0;
  slot->madeLater = 1;
  ++dw.symbolCount;
  SetSlotTag(&dw.dies, slot, rec.tag);
  if ((rec.flags & kWalkHasSpec) && rec.spec != 0) {
    // Either call may grow the index: the slot pointer is not used past here.
    ELF_DIE_INFO* declared = ELF_GetDieInfo(file, (key & ELF_DIE_KEY_INFO_BIT) | (rec.spec & 0xFFFFFFFFull));
    if (declared) declared->definition = static_cast<U32>(key);
    if (ELF_DIE_INFO* info = ELF_GetDieInfo(file, key)) info->declaration = static_cast<U32>(rec.spec);
  }
  return 1;
}

// False when a DIE without an index entry cannot have one registered by its unit's expansion: it is not
// among the unit's waiting locals, or waits as a bare DIE, which the expansion enters without registering.
// A member's name found in a unit whose locals wait would otherwise expand that whole unit in the load.
bool MayBeRegistered(const ELF_FILE* file, ELF_DIE_KEY key) {
  if (RawSlotOfKey(file, key, false)) return true;
  const DEFERRED_LOCALS* deferred = DeferredOf(file);
  if (!deferred || !(key & ELF_DIE_KEY_INFO_BIT)) return false;
  const U64 offset = key & ELF_DIE_KEY_OFFSET_MASK;
  auto unit = std::upper_bound(deferred->units.begin(), deferred->units.end(), offset,
                               [](U64 o, const DEFERRED_UNIT& u) { return o < u.start; });
  if (unit == deferred->units.begin()) return false;
  const LOCAL_LIST& locals = (unit - 1)->locals;
  auto local = std::lower_bound(locals.begin(), locals.end(), offset, [](const DEFERRED_LOCAL& l, U64 o) {
    return (l.offsetAndTag & ~kDeferredVariableBit) < o;
  });
  return local != locals.end() && (local->offsetAndTag & ~kDeferredVariableBit) == offset &&
         local->functionBefore != 0;
}

// ELF_GetDefinitionDie of a recorded member: its key, 0 when it has no definition.
ELF_DIE_KEY RecordDefinition(ELF_FILE* file, bool isInfo, const WalkDie& rec) {
  ELF_DIE_KEY self = (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | rec.offset;
  const ELF_DIE_INFO* info = ELF_FindDieInfo(file, self);
  U32 definition = info ? info->definition : 0;
  if (definition == 0 && !(rec.flags & kWalkMemberDecl)) return 0;
  if (definition != 0 && definition == static_cast<U32>(rec.offset)) return self;
  if (definition != 0)
    if (Dwarf_Die d = ELF_LoadDie(file, definition, isInfo)) return ELF_GetDieKey(d);
  if (rec.defNameKey == 0) return 0;
  U64 key = ELF_FindNameKey(file, rec.defNameKey);
  if (key == 0 || !MayBeRegistered(file, key)) return 0;
  Dwarf_Die d = ELF_GetDieByOffset(file, key);
  return d ? ELF_GetDieKey(d) : 0;
}

void ReplayNote(ELF_FILE* file, const WalkNote& note, bool isInfo) {
  if (note.dwarfErrno == -2)
    MarkSiblingUnsafe(file, (isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | note.offset);
  else if (note.dwarfErrno < 0)
    WarnBackwardLink(note.offset, isInfo);
  else
    ELF_DeliverDwarfError(note.dwarfErrno, note.text.c_str(), note.function);
}

// ELF_GetDieInfo of the owner of a local (which 0) or a member (1): runs of them share one, and the
// records never move, so the last one found is kept.
ELF_DIE_INFO* OwnerInfo(ELF_FILE* file, U32 which, ELF_DIE_KEY key) {
  ELF_DWARF_STATE& dw = file->dwarf;
  if (dw.lastOwners[which] && dw.lastOwnerKeys[which] == key)
    return static_cast<ELF_DIE_INFO*>(dw.lastOwners[which]);
  ELF_DIE_INFO* info = ELF_GetDieInfo(file, key);
  dw.lastOwners[which] = info;
  dw.lastOwnerKeys[which] = key;
  return info;
}

// Keeps the function list positions of the first candidates for the entry function.
void NoteEntryCandidate(ELF_FILE* file, U32 flags) {
  ELF_DWARF_STATE& dw = file->dwarf;
  ++dw.replayedFunctions;
  U64 position = ELF_GetDieListCount(file, ELF_DIE_LIST_FUNCTIONS);  // 1 + the function's
  if (position != dw.replayedFunctions) return;                      // not appended: out of memory
  if ((flags & kWalkMainSubprogram) && dw.mainSubprogramEntry == 0) dw.mainSubprogramEntry = position;
  if ((flags & kWalkNamedMain) && dw.namedMainEntry == 0) dw.namedMainEntry = position;
}

bool g_deferDies = true;

// Replays one DIE record as WalkUnitDies handles the DIE.
void ReplayDie(ELF_FILE* file, bool isInfo, const WalkDie& rec) {
  ELF_DWARF_STATE& dw = file->dwarf;
  ++dw.dieCount;
  const U64 section = isInfo ? ELF_DIE_KEY_INFO_BIT : 0;
  ELF_DIE_KEY key = section | rec.offset;
  ELF_DIE_SLOT* slot = RawSlotOfKey(file, key, true);
  bool keepNow = false, keepLater = false;
  if (slot && !slot->visited) {
    const ELF_DIE_SLOT* entries = dw.dies.entries;
    Dwarf_Die handle = nullptr;
    auto own = [&]() {
      if (!handle) {
        handle = ELF_ReadDieAt(dw.debug, rec.offset, isInfo, nullptr);
        if (handle && ELF_GetDieOffset(handle) != rec.offset) {
          dwarf_dealloc_die(handle);
          handle = nullptr;
        }
      }
      return handle;
    };
    auto take = [&](U8 keep) {
      keepNow = keepNow || keep == kKeepNow;
      keepLater = keepLater || keep == kKeepLater;
    };
    if (rec.flags & kWalkGlobal) {
      AppendKeyToList(file, ELF_DIE_LIST_GLOBALS, key);
      take(kKeepNow);
    } else if (rec.flags & kWalkGlobalAsk) {
      take(OnGlobalVariableDie(file, own(), rec.tag, isInfo, rec.parent, rec.function, 0));
    }
    if (rec.flags & kWalkFunction) {
      AppendKeyToList(file, ELF_DIE_LIST_FUNCTIONS, key);
      NoteEntryCandidate(file, rec.flags);
      take(kKeepNow);
    }
    if (rec.flags & kWalkInlined) {
      AppendKeyToList(file, ELF_DIE_LIST_INLINED, key);
      take(kKeepNow);
    }
    if (rec.flags & kWalkType) {
      AppendKeyToList(file, ELF_DIE_LIST_TYPES, key);
      take(kKeepNow);
    } else if (rec.flags & kWalkTypeAsk) {
      take(OnTypeDie(file, own(), rec.tag, isInfo, rec.parent, rec.function, 0));
    }
    if ((rec.flags & kWalkNamespace) && dw.debug) {
      AppendKeyToList(file, ELF_DIE_LIST_NAMESPACES, key);
      take(kKeepNow);
    }
    if (rec.flags & kWalkNamespaceExt) {
      AppendKeyToList(file, ELF_DIE_LIST_NAMESPACE_EXT, key);
      take(kKeepNow);
    }
    if (rec.flags & kWalkMember) {
      U32 parentTag = ELF_GetTagOfKey(file, rec.parent, isInfo);
      if (parentTag == 2 || parentTag == 4 || parentTag == 19 || parentTag == 23) {
        ELF_DIE_KEY definition = RecordDefinition(file, isInfo, rec);
        ELF_DIE_KEY member = definition ? definition : key;
        ELF_DIE_INFO* owner = OwnerInfo(file, 1, section | rec.parent);
        if (owner) AppendKey(file, &owner->members, member);
        ++dw.memberCount;
        take(!definition || member == key ? kKeepLater : 0);
      }
    }
    if (rec.flags & kWalkLocal) {
      ELF_DIE_INFO* owner = OwnerInfo(file, 0, section | rec.function);
      if (owner) AppendKey(file, &owner->locals, key);
      ++dw.localCount;
      take(kKeepLater);
    }
    if (rec.flags & kWalkInheritAsk)
      take(OnInheritanceDie(file, own(), rec.tag, isInfo, rec.parent, rec.function, 0));
    if (handle) dwarf_dealloc_die(handle);
    // What ran above may have grown the index, moving its entries.
    if (dw.dies.entries != entries) slot = RawSlotOfKey(file, key, false);
    if (slot) slot->visited = 1;
  }
  if (slot && rec.parent != 0) SetSlotParent(&dw.dies, slot, static_cast<U32>(rec.parent));
  if (!(rec.flags & kWalkUnit) && (keepNow || keepLater) && slot) RegisterRecord(file, isInfo, rec, slot);
  if (rec.flags & kWalkIndexed) IndexName(dw, key, rec.indexKey);
}

// A local or parameter with no other part in the tables, whose record fits a DEFERRED_LOCAL: its registration
// can wait.
bool IsPlainLocal(const WalkDie& rec) {
  return (rec.flags & ~static_cast<U32>(kWalkIndexed)) == kWalkLocal && (rec.tag == 5 || rec.tag == 52) &&
         rec.parent != 0 && rec.parent < rec.offset && rec.function != 0 && rec.function < rec.offset &&
         rec.offset < kDeferredVariableBit;
}

// A DIE the replay gives nothing but its index entry (parent and visit) and its name: it can wait as well.
bool IsBareDie(const WalkDie& rec) {
  return (rec.flags & ~static_cast<U32>(kWalkIndexed)) == 0 && rec.parent != 0 && rec.parent < rec.offset &&
         rec.offset < kDeferredVariableBit;
}

// Whether the walk went forward through the whole unit: a damaged link that led back may visit a DIE twice,
// and a second visit is replayed only in the order of the first.
bool OffsetsAscend(const RecordVector<WalkDie>& dies) {
  for (size_t i = 1; i < dies.size(); ++i)
    if (dies[i].offset <= dies[i - 1].offset) return false;
  return true;
}

// What the replay of a unit would otherwise work out from its records before it starts (on the loader,
// which has them in its cache): whether the offsets ascend, and which records may wait. DIEs the replay of
// the unit's other DIEs asks about (a declaration a definition names, the owner of a member or base) do not
// wait: asking would expand the unit at once. The reader of the section bytes only walks forward (its units
// ascend by construction): only a unit libdwarf walked is checked. The asked offsets are sorted and the
// records ascend, so one pass over both marks the waiting ones. asked: the loader's buffer, kept from unit
// to unit.
void SortReplay(UnitRecord* unit, std::vector<U32>* asked) {
  unit->ascends = unit->isInfo && (unit->walked == 0 || OffsetsAscend(unit->dies));
  unit->waits.clear();
  unit->waitCount = 0;
  if (!unit->ascends) return;
  asked->clear();
  for (const WalkDie& rec : unit->dies) {
    if ((rec.flags & kWalkHasSpec) && rec.spec != 0) asked->push_back(rec.spec);
    if (rec.flags & (kWalkMember | kWalkInheritAsk)) asked->push_back(rec.parent);
  }
  std::sort(asked->begin(), asked->end());
  unit->waits.resize(unit->dies.size());
  const U32* nextAsked = asked->data();
  const U32* const askedEnd = nextAsked + asked->size();
  for (size_t i = 0; i < unit->dies.size(); ++i) {
    const WalkDie& rec = unit->dies[i];
    while (nextAsked != askedEnd && *nextAsked < rec.offset) ++nextAsked;
    const bool local = IsPlainLocal(rec);
    const bool wait = (local || IsBareDie(rec)) && (nextAsked == askedEnd || *nextAsked != rec.offset);
    unit->waits[i] = !wait ? kWaitsNot : local ? kWaitsLocal : kWaitsBare;
    unit->waitCount += wait ? 1 : 0;
  }
}

// Replays waiting locals as the load's walk would have; the load counted them already, so the counters
// stay as they are.
template <class List>
void ReplayDeferredLocals(ELF_FILE* file, const List& locals) {
  ELF_DWARF_STATE& dw = file->dwarf;
  const U64 dies = dw.dieCount;
  const U32 localCount = dw.localCount, symbolCount = dw.symbolCount;
  for (const DEFERRED_LOCAL& local : locals) {
    WalkDie rec = {};
    rec.offset = local.offsetAndTag & ~kDeferredVariableBit;
    rec.parent = rec.offset - local.parentBefore;
    if (local.functionBefore != 0) {
      rec.function = rec.offset - local.functionBefore;
      rec.tag = (local.offsetAndTag & kDeferredVariableBit) ? 52 : 5;
      rec.flags = kWalkLocal;
    }
    ReplayDie(file, true, rec);
  }
  dw.dieCount = dies;
  dw.localCount = localCount;
  dw.symbolCount = symbolCount;
}

// Registers the locals a unit left for later, as its replay would have at the load. The load counted them
// already, and their names are in the name index in walk order: neither is done again.
void ExpandDeferredUnit(ELF_FILE* file, size_t index) {
  DEFERRED_LOCALS* deferred = DeferredOf(file);
  // Taken out of the unit before any is replayed; the records stay where they are (the arena never moves).
  const LOCAL_LIST locals = deferred->units[index].locals;
  deferred->units[index].locals.count = 0;
  deferred->units[index].expanded = true;
  if (locals.empty()) return;
  --deferred->pending;
  deferred->waiting -= locals.size();
  ReplayDeferredLocals(file, locals);
}

// Registers the waiting locals of one function of a unit (at `function`), leaving the unit's others waiting:
// a local that cannot wait joins its function's list after those, and the other functions' lists do not
// depend on it. Every DIE past the function's own in the waiting list lies within it (the walk is depth
// first and has not left it): only those are looked at.
void ExpandLocalsOfFunction(ELF_FILE* file, size_t index, U64 function) {
  DEFERRED_LOCALS* deferred = DeferredOf(file);
  LOCAL_LIST& locals = deferred->units[index].locals;
  auto first = std::upper_bound(locals.begin(), locals.end(), function, [](U64 f, const DEFERRED_LOCAL& l) {
    return f < (l.offsetAndTag & ~kDeferredVariableBit);
  });
  // Taken out of the list before any is replayed, as ExpandDeferredUnit takes the whole list.
  std::vector<DEFERRED_LOCAL> own;
  auto kept = first;
  for (auto it = first; it != locals.end(); ++it) {
    const U64 offset = it->offsetAndTag & ~kDeferredVariableBit;
    if (it->functionBefore != 0 && offset - it->functionBefore == function)
      own.push_back(*it);
    else
      *kept++ = *it;
  }
  if (own.empty()) return;
  locals.count = static_cast<size_t>(kept - locals.begin());
  deferred->waiting -= own.size();
  if (locals.empty()) --deferred->pending;
  ReplayDeferredLocals(file, own);
}

bool ExpandLocalsOfKey(const ELF_FILE* constFile, ELF_DIE_KEY key) {
  DEFERRED_LOCALS* deferred = constFile ? DeferredOf(constFile) : nullptr;
  if (!deferred || deferred->pending.load() == 0 || !(key & ELF_DIE_KEY_INFO_BIT)) return false;
  QMutexLocker lock(&ELFW_Lock);
  const U64 offset = key & ELF_DIE_KEY_OFFSET_MASK;
  auto it = std::upper_bound(deferred->units.begin(), deferred->units.end(), offset,
                             [](U64 o, const DEFERRED_UNIT& unit) { return o < unit.start; });
  if (it == deferred->units.begin()) return false;
  --it;
  if (it->locals.empty()) return false;
  ExpandDeferredUnit(const_cast<ELF_FILE*>(constFile), static_cast<size_t>(it - deferred->units.begin()));
  return true;
}

// The replay's index entries are spread over tables far larger than the caches: the entries of the
// records a few ahead are asked for early, so that their reads overlap.
constexpr size_t kPrefetchAhead = 8;

void PrefetchReplay(const ELF_DWARF_STATE& dw, bool isInfo, const WalkDie& rec) {
  U64 index = isInfo ? rec.offset : dw.infoSize + rec.offset;
  if (dw.dies.capacity != 0) __builtin_prefetch(&dw.dies.entries[HomeSlot(&dw.dies, index)], 1);
  const U64MAP* names = dw.nameIndex;
  if ((rec.flags & kWalkIndexed) && names)
    __builtin_prefetch(names->table + U64MAP_FirstBucket(names, rec.indexKey) * (1 + 2 * names->capacity), 1);
}

// Grows the index to the size the whole load will need, projected from the share of .debug_info replayed so
// far (at an eighth, a quarter and a half), instead of doubling it as it fills: each growth copies a table
// far larger than the caches. The projection is taken a little low: a table twice too large costs more than
// one more growth. It counts the entries made only: the locals that wait are entered, if ever, by a unit's
// expansion after the load, into spill tables once the index is sealed (counted in, they doubled this
// program's own binary's index to 32 MB for 500,000 entries).
void ReserveProjectedRoom(ELF_DWARF_STATE& dw, DEFERRED_LOCALS* deferred) {
  if (!deferred || dw.infoSize == 0 || deferred->replayedTo == 0) return;
  const U64 share = deferred->replayedTo * 16 / dw.infoSize;
  if (share < 2 || share >= 16 || (share & (share - 1)) != 0 || share <= deferred->projectedShare) return;
  deferred->projectedShare = static_cast<U32>(share);
  const U64 entries = dw.dies.count;
  const U64 projected =
      static_cast<U64>(static_cast<unsigned __int128>(entries) * dw.infoSize / deferred->replayedTo) / 8 * 7;
  U64 room = dw.dies.capacity;
  while ((projected + 1) * 4 > room * 3 && room < (1ull << 40)) room *= 2;
  // Out of memory: the index doubles as it fills, as before.
  if (room != dw.dies.capacity) GrowDieIndex(&dw.dies, room);
}

// The compile-unit part of ELF_LoadDebugInfo for one recorded unit.
void ReplayUnit(ELF_FILE* file, U64 unitOffset, UnitRecord* unit) {
  ELF_DWARF_STATE& dw = file->dwarf;
  char offsetText[32];
  size_t note = 0;
  if (!unit->read || unit->dies.empty()) {
    for (; note < unit->notes.size(); ++note) ReplayNote(file, unit->notes[note], true);
    if (!unit->notes.empty())
      ELF_ReportWithArgs(ELF_ERR_DIE_AT_OFFSET, MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_WARNING, "0x0", "debug.info");
    ELF_ReportWithArgs(ELF_ERR_COMPILE_UNIT, MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_WARNING,
                       OffsetText(unitOffset, offsetText, sizeof(offsetText)), nullptr);
    return;
  }
  const WalkDie& first = unit->dies.front();
  DEFERRED_LOCALS* deferred = unit->isInfo ? DeferredOf(file) : nullptr;
  if (unit->isInfo && !deferred) {
    deferred = new DEFERRED_LOCALS;
    dw.deferredLocals = deferred;
  }
  if (deferred) deferred->replayedTo = std::max<U64>(deferred->replayedTo, first.offset);
  if (RegisterRecord(file, unit->isInfo, first) != 1) return;
  ELF_DIE_KEY unitKey = (unit->isInfo ? ELF_DIE_KEY_INFO_BIT : 0) | first.offset;
  AppendKeyToList(file, ELF_DIE_LIST_UNITS, unitKey);
  ChunkArray_PushU64(&dw.unitStarts, first.offset);
  // Most of a unit's DIEs are locals and parameters or DIEs the tables keep nothing of, and most are never
  // asked for: those wait for the first question that touches one of the unit's (their names are indexed
  // now, in walk order, so that a name finds what it found before). A unit walked out of order is replayed
  // whole.
  constexpr size_t kNone = ~static_cast<size_t>(0);
  size_t deferredUnit = kNone;
  if (unit->isInfo && g_deferDies && unit->ascends && unit->waits.size() == unit->dies.size()) {
    deferred->units.push_back({first.offset, {}, false});
    deferredUnit = deferred->units.size() - 1;
    deferred->units.back().locals.items = deferred->Reserve(unit->waitCount, dw.infoSize);
  }
  for (size_t i = 0; i < unit->dies.size(); ++i) {
    if (i + kPrefetchAhead < unit->dies.size())
      PrefetchReplay(dw, unit->isInfo, unit->dies[i + kPrefetchAhead]);
    for (; note < unit->notes.size() && unit->notes[note].dies <= i; ++note)
      ReplayNote(file, unit->notes[note], unit->isInfo);
    const WalkDie& rec = unit->dies[i];
    if (deferred) deferred->replayedTo = std::max<U64>(deferred->replayedTo, rec.offset);
    if (deferredUnit != kNone) {
      const bool local = unit->waits[i] == kWaitsLocal;
      DEFERRED_UNIT& waiting = deferred->units[deferredUnit];
      // Expanded already when a question during the load touched one of them. A DIE a link ahead gave an
      // entry already is replayed now, after the unit's waiting ones, so that the order stays the walk's.
      const bool wait = !waiting.expanded && unit->waits[i] != kWaitsNot;
      if (wait && deferred->entriesAhead && RawSlotOfKey(file, ELF_DIE_KEY_INFO_BIT | rec.offset, false))
        ExpandDeferredUnit(file, deferredUnit);
      // A local that cannot wait (a static one, one a definition names) joins its function's list now: the
      // waiting ones before it join first, so that the list keeps the walk's order.
      if (!wait && !waiting.expanded && (rec.flags & kWalkLocal)) {
        if (rec.function != 0 && rec.function < rec.offset)
          ExpandLocalsOfFunction(file, deferredUnit, rec.function);
        else
          ExpandDeferredUnit(file, deferredUnit);
      }
      if (wait && !waiting.expanded) {
        ++dw.dieCount;
        if (local) {
          ++dw.localCount;
          ++dw.symbolCount;
        }
        if (waiting.locals.empty()) ++deferred->pending;
        ++deferred->waiting;
        waiting.locals.push_back({rec.offset | (local && rec.tag == 52 ? kDeferredVariableBit : 0),
                                  static_cast<U32>(rec.offset - rec.parent),
                                  local ? static_cast<U32>(rec.offset - rec.function) : 0u});
        if (rec.flags & kWalkIndexed) IndexName(dw, ELF_DIE_KEY_INFO_BIT | rec.offset, rec.indexKey);
        continue;
      }
    }
    ReplayDie(file, unit->isInfo, rec);
  }
  if (deferredUnit != kNone) {
    DeferredOf(file)->Commit(DeferredOf(file)->units[deferredUnit].locals);
  }
  for (; note < unit->notes.size(); ++note) ReplayNote(file, unit->notes[note], unit->isInfo);
  ELF_AppendDieCode(file, &unit->code);
  if (unit->languageFound) {
    U64 language = unit->language;
    if (language == 4 || language == 25 || language == 26 || language == 33) dw.srcLanguage = ELF_LANG_CPP;
  } else if (unit->cppName) {
    dw.srcLanguage = ELF_LANG_CPP;
  }
  // The unit's source path is resolved against that directory by the store's open, which would otherwise
  // decode the whole line table again for it.
  auto* dirs = static_cast<std::unordered_map<U64, std::string>*>(dw.unitLineDirs);
  if (!dirs) {
    dirs = new std::unordered_map<U64, std::string>;
    dw.unitLineDirs = dirs;
  }
  (*dirs)[unitKey] = std::move(unit->lines.firstDir);
  AppendUnitLines(file, &unit->lines);
  if (unit->isInfo) ReserveProjectedRoom(dw, deferred);
}

U32 g_loadThreads = 0;

// libdwarf records every object it hands out in a search tree so that its session end can free what the
// caller did not; the unit walk gives back every DIE, attribute and error it is handed, so the tree only
// costs there (a fifth of the walk's allocations and their tree updates). The flag is libdwarf's own and
// process-wide: it is off only while the load holds the store, and put back after.
class AllocTreeOff {
 public:
  AllocTreeOff() : was_(dwarf_set_de_alloc_flag(0)) {}
  ~AllocTreeOff() { dwarf_set_de_alloc_flag(was_); }
  AllocTreeOff(const AllocTreeOff&) = delete;
  AllocTreeOff& operator=(const AllocTreeOff&) = delete;

 private:
  int was_;
};

void RecordWorkerError(Dwarf_Error, Dwarf_Ptr) {}

// A section as the loader sessions read it: its bytes and the size the section check left usable.
ELF_SCAN_BYTES ScanSection(const ELF_FILE* file, const char* name) {
  const ELF_DWARF_STATE& dw = file->dwarf;
  const I32 index = ELF_FindSectionByName(file, name);
  ELF_SCAN_BYTES out;
  if (index < 0) return out;
  const U32 i = static_cast<U32>(index);
  out.data = ELF_GetSectionData(file, i);
  out.size = out.data ? ELF_GetSectionSize(file, i) : 0;
  if (i < dw.sectionLimitCount && dw.sectionLimits[i] != 0)
    out.size = std::min<U64>(out.size, dw.sectionLimits[i] - 1);
  return out;
}

ELF_SCAN_SECTIONS ScanSections(const ELF_FILE* file) {
  ELF_SCAN_SECTIONS s;
  s.info = ScanSection(file, ".debug_info");
  s.abbrev = ScanSection(file, ".debug_abbrev");
  s.str = ScanSection(file, ".debug_str");
  s.lineStr = ScanSection(file, ".debug_line_str");
  s.strOffsets = ScanSection(file, ".debug_str_offsets");
  s.rnglists = ScanSection(file, ".debug_rnglists");
  s.big = ELF_GetByteOrder(file) == 1;
  return s;
}

ELF_LINE_SECTIONS LineSections(const ELF_FILE* file) {
  ELF_LINE_SECTIONS s;
  s.line = ScanSection(file, ".debug_line");
  s.str = ScanSection(file, ".debug_str");
  s.lineStr = ScanSection(file, ".debug_line_str");
  s.big = ELF_GetByteOrder(file) == 1;
  return s;
}

// A unit's record before a loader reads it: where its header is and the sections it is read from.
void PrepareRecord(const ELF_FILE* file, U64 offset, const ELF_SCAN_SECTIONS* sections, UnitRecord* r) {
  const ELF_DWARF_STATE& dw = file->dwarf;
  r->offset = offset;
  r->sections = sections;
  r->bytes = dw.infoSection >= 0 ? ELF_GetSectionData(file, static_cast<U32>(dw.infoSection)) : nullptr;
  r->size = dw.infoSize;
  r->bigEndian = ELF_GetByteOrder(file) == 1;
}

// Loads the compile units: on loader threads when the file has enough units for them to pay.
void LoadCompileUnits(ELF_FILE* file) {
  ELF_DWARF_STATE& dw = file->dwarf;
  ELF_DropDieCode(file);
  struct Header {
    U64 offset;
    U16 version;
  };
  std::vector<Header> headers;
  I32 headerErrno = -1;
  std::string headerText;
  ForEachUnit(
      file, true,
      [&](U64 unitOffset, U16 version) {
        headers.push_back({unitOffset, version});
      },
      [&](Dwarf_Error error) {
        const char* text = dwarf_errmsg(error);
        headerErrno = static_cast<I32>(dwarf_errno(error));
        headerText = text ? text : "";
      });
  U32 threads = g_loadThreads;
  if (threads == 0) {
    // Three loaders. With the DIEs read from the section bytes a loader's unit costs its line table about
    // as much as its DIEs; more measured no faster on a busy 8-core machine (the largest units and the
    // replay bound the open) and each adds a libdwarf session and record buffers (this program's own
    // binary: about 120 MB first-open peak with three, 124 with four; 160-unit C++ program: 71 MB with
    // four, 72 with six, 77 with eight).
    U32 cores = std::thread::hardware_concurrency();
    threads = headers.size() < 16 ? 1 : std::min<U32>(cores == 0 ? 1 : cores, 3);
  }
  threads = std::min<U32>(threads, static_cast<U32>(std::max<size_t>(headers.size(), 1)));

  struct Loader {
    Dwarf_Obj_Access_Interface access;
    Dwarf_Debug debug = nullptr;
    size_t cursor = 0;  // units whose headers the session has passed
    ELF_DieScanner scanner;
    std::vector<U32> asked;          // SortReplay's
    std::vector<ELF_DIE_CODE> code;  // the unit's code lists while it is read
    std::vector<U64> pieces;
  };
  std::vector<std::unique_ptr<Loader>> loaders;
  for (U32 i = 0; i < threads; ++i) {
    auto loader = std::make_unique<Loader>();
    if (ELF_DwarfInitExtra(file, &loader->access, RecordWorkerError, nullptr, &loader->debug) != 0) break;
    loaders.push_back(std::move(loader));
  }
  std::vector<UnitRecord> records(headers.size());
  // After the sessions are made: each has had every section's usable size checked.
  const ELF_SCAN_SECTIONS sections = ScanSections(file);
  const ELF_LINE_SECTIONS lineSections = LineSections(file);
  for (size_t i = 0; i < records.size(); ++i) {
    PrepareRecord(file, headers[i].offset, &sections, &records[i]);
    records[i].lineSections = &lineSections;
  }
  auto readUnit = [&](Loader* loader, size_t unit) {
    // The session walks the headers forward to the unit's.
    for (; loader->cursor <= unit; ++loader->cursor)
      if (U64 next = 0; !PassUnitHeader(loader->debug, &next)) return;
    // The code lists grow in the loader's own buffers, which keep their room from unit to unit, and are
    // kept in copies of their exact size (made here, on the loader, and not by the replay): growing each
    // unit's lists afresh copied them at every doubling and once more to trim them.
    UnitRecord& r = records[unit];
    loader->code.clear();
    loader->pieces.clear();
    r.code.code.swap(loader->code);
    r.code.pieces.swap(loader->pieces);
    RecordUnit(loader->debug, &r, &loader->scanner);
    SortReplay(&r, &loader->asked);
    r.code.code.swap(loader->code);
    r.code.pieces.swap(loader->pieces);
    r.code.code.assign(loader->code.begin(), loader->code.end());
    r.code.pieces.assign(loader->pieces.begin(), loader->pieces.end());
  };

  if (loaders.size() < 2) {
    // One session of its own as well, so that one thread reads the units exactly as several do.
    for (size_t i = 1; i < loaders.size(); ++i) dwarf_object_finish(loaders[i]->debug, nullptr);
    loaders.resize(std::min<size_t>(loaders.size(), 1));
    if (loaders.empty()) {
      auto loader = std::make_unique<Loader>();
      if (ELF_DwarfInitExtra(file, &loader->access, RecordWorkerError, nullptr, &loader->debug) == 0)
        loaders.push_back(std::move(loader));
    }
    RecordVector<WalkDie> spare;
    for (size_t unit = 0; unit < headers.size(); ++unit) {
      I64 started = ClockMs();
      records[unit].dies = std::move(spare);
      if (!loaders.empty()) readUnit(loaders[0].get(), unit);
      if (headers[unit].version > dw.version) dw.version = headers[unit].version;
      ReplayUnit(file, headers[unit].offset, &records[unit]);
      spare = std::move(records[unit].dies);
      spare.clear();
      records[unit] = {};
      dw.infoTime += ClockMs() - started;
    }
    for (auto& loader : loaders) dwarf_object_finish(loader->debug, nullptr);
  } else {
    std::mutex mutex;
    // Each side wakes the other only when it waits: a wake-up per unit cost the replay a tenth of its time.
    std::condition_variable roomFreed, unitRead;
    std::vector<U8> ready(headers.size(), 0);
    size_t merged = 0, next = 0, idleLoaders = 0;
    size_t awaited = ~static_cast<size_t>(0);  // the unit the replay waits for
    // Units read ahead of the replay, bounding memory: each unit in flight holds its records, and each
    // record buffer, reused from unit to unit, keeps the size of the largest unit it held (this program's own
    // binary: two per loader made the open's peak 8 MB larger than one more than the loaders). A loader
    // that waits for room costs no processor time.
    const size_t window = loaders.size() + 1;
    // Record buffers the replay is done with, for the loaders' next units: their pages stay mapped, where
    // a fresh buffer per unit faulted in every page of its records again (hundreds of megabytes over a large
    // C++ program, a fault per 4 KB).
    std::vector<RecordVector<WalkDie>> spare;
    auto work = [&](Loader* loader) {
      for (;;) {
        size_t unit;
        {
          std::unique_lock<std::mutex> lock(mutex);
          while (next < headers.size() && next >= merged + window) {
            ++idleLoaders;
            roomFreed.wait(lock);
            --idleLoaders;
          }
          if (next >= headers.size()) return;
          unit = next++;
          if (!spare.empty()) {
            records[unit].dies = std::move(spare.back());
            spare.pop_back();
          }
        }
        readUnit(loader, unit);
        std::lock_guard<std::mutex> lock(mutex);
        ready[unit] = 1;
        if (awaited == unit) unitRead.notify_one();
      }
    };
    std::vector<std::thread> pool;
    for (auto& loader : loaders) pool.emplace_back(work, loader.get());
    for (size_t unit = 0; unit < headers.size(); ++unit) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        awaited = unit;
        unitRead.wait(lock, [&] { return ready[unit] != 0; });
        awaited = ~static_cast<size_t>(0);
      }
      I64 started = ClockMs();
      if (headers[unit].version > dw.version) dw.version = headers[unit].version;
      ReplayUnit(file, headers[unit].offset, &records[unit]);
      RecordVector<WalkDie> done = std::move(records[unit].dies);
      done.clear();
      records[unit] = {};
      dw.infoTime += ClockMs() - started;
      std::lock_guard<std::mutex> lock(mutex);
      spare.push_back(std::move(done));
      merged = unit + 1;
      // One unit's room frees one loader; after the last, every idle one returns.
      if (idleLoaders != 0 && merged == headers.size())
        roomFreed.notify_all();
      else if (idleLoaders != 0)
        roomFreed.notify_one();
    }
    for (std::thread& t : pool) t.join();
    for (auto& loader : loaders) dwarf_object_finish(loader->debug, nullptr);
  }
  if (headerErrno >= 0) ELF_DeliverDwarfError(headerErrno, headerText.c_str(), "dwarf_next_cu_header_d");
}

}  // namespace

namespace {
void AppendFormat(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string* out, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  *out += line;
}
}  // namespace

void ELF_SetScanDies(bool on) { g_scanDies = on; }

std::string ELF_DescribeUnitRecords(ELF_FILE* file, U32* walkedOut) {
  if (walkedOut) *walkedOut = 0;
  if (!ELF_IsFileInSlot(file)) return {};
  Dwarf_Obj_Access_Interface access;
  Dwarf_Debug debug = nullptr;
  if (ELF_DwarfInitExtra(file, &access, RecordWorkerError, nullptr, &debug) != 0) return {};
  const ELF_SCAN_SECTIONS sections = ScanSections(file);
  ELF_DieScanner scanner;
  std::string out;
  auto add = [&out](auto... args) { AppendFormat(&out, args...); };
  for (U64 unitOffset = 0, next = 0; PassUnitHeader(debug, &next); unitOffset = next) {
    UnitRecord r;
    PrepareRecord(file, unitOffset, &sections, &r);
    RecordUnit(debug, &r, &scanner);
    if (walkedOut) *walkedOut += r.walked;
    add("unit 0x%llx read %d info %d language %d/%llu cpp %d\n", static_cast<unsigned long long>(unitOffset),
        r.read, r.isInfo, r.languageFound, static_cast<unsigned long long>(r.language), r.cppName);
    for (const WalkDie& d : r.dies)
      add(" die 0x%llx parent 0x%llx function 0x%llx tag %u flags 0x%x index %llx def %llx spec %llx\n",
          static_cast<unsigned long long>(d.offset), static_cast<unsigned long long>(d.parent),
          static_cast<unsigned long long>(d.function), d.tag, d.flags,
          static_cast<unsigned long long>((d.flags & kWalkIndexed) ? d.indexKey : 0),
          static_cast<unsigned long long>(d.defNameKey),
          static_cast<unsigned long long>((d.flags & kWalkHasSpec) ? d.spec : 0));
    for (const WalkNote& n : r.notes)
      add(" note after %llu: %d 0x%llx %s %s\n", static_cast<unsigned long long>(n.dies), n.dwarfErrno,
          static_cast<unsigned long long>(n.offset), n.function ? n.function : "-", n.text.c_str());
    for (const ELF_DIE_CODE& c : r.code.code) {
      add(" code 0x%x tag %u kind %u origin %u/0x%x only %u pieces", c.offset, c.tag, c.kind, c.originKind,
          c.origin, c.originOnly);
      for (U32 i = 0; i < c.pieceCount; ++i)
        add(" %llx-%llx", static_cast<unsigned long long>(r.code.pieces[2 * (c.firstPiece + i)]),
            static_cast<unsigned long long>(r.code.pieces[2 * (c.firstPiece + i) + 1]));
      out += "\n";
    }
    add(" base %d %llx rows %llu\n", r.code.baseState, static_cast<unsigned long long>(r.code.base),
        static_cast<unsigned long long>(r.lines.summary.rowCount));
    for (ELF_LINE_FILE& f : r.lines.files) std::free(f.name);
  }
  dwarf_object_finish(debug, nullptr);
  return out;
}

void ELF_SetLoadThreads(U32 threads) { g_loadThreads = threads; }
void ELF_SetDeferredDies(bool defer) { g_deferDies = defer; }

void ELF_ExpandDeferredLocals(ELF_FILE* file) {
  if (!ELF_IsFileInSlot(file) || !DeferredOf(file)) return;
  QMutexLocker lock(&ELFW_Lock);
  DEFERRED_LOCALS* deferred = DeferredOf(file);
  for (size_t i = 0; i < deferred->units.size() && deferred->pending.load() != 0; ++i)
    if (!deferred->units[i].locals.empty()) ExpandDeferredUnit(file, i);
}

void ELF_ExpandLocalsOf(const ELF_FILE* file, ELF_DIE_KEY owner) {
  if (ELF_IsFileInSlot(file)) ExpandLocalsOfKey(file, owner);
}

bool ELF_TakeUnitSrcFiles(ELF_FILE* file, U64 unitOffset, std::vector<const char*>* names) {
  if (!names || !ELF_IsFileInSlot(file) || !file->dwarf.unitSrcFiles) return false;
  auto* units = static_cast<UnitSrcFiles*>(file->dwarf.unitSrcFiles);
  auto it = units->find(unitOffset);
  if (it == units->end()) return false;
  names->swap(it->second);
  units->erase(it);
  return true;
}

bool ELF_GetUnitFirstLineDir(const ELF_FILE* file, ELF_DIE_KEY unit, const char** dir) {
  if (!ELF_IsFileInSlot(file) || !file->dwarf.unitLineDirs) return false;
  const auto* dirs = static_cast<const std::unordered_map<U64, std::string>*>(file->dwarf.unitLineDirs);
  auto it = dirs->find(unit);
  if (it == dirs->end()) return false;
  *dir = it->second.c_str();
  return true;
}

bool ELF_ForEachSrcFile(Dwarf_Debug debug, Dwarf_Die unit, void* context,
                        void (*take)(void* context, const char* name)) {
  char** files = nullptr;
  Dwarf_Signed count = 0;
  Dwarf_Error error = nullptr;
  int res = DW_DLV_NO_ENTRY;
  {
    std::lock_guard<std::mutex> lock(ELF_LineFileNameLock());
    res = dwarf_srcfiles(unit, &files, &count, &error);
  }
  if (res == DW_DLV_ERROR) DropError(debug, error);
  if (res != DW_DLV_OK) return false;
  for (Dwarf_Signed k = 0; k < count; ++k) take(context, files ? files[k] : nullptr);
  if (files) {
    for (Dwarf_Signed k = 0; k < count; ++k)
      if (files[k]) dwarf_dealloc(debug, files[k], DW_DLA_STRING);
    dwarf_dealloc(debug, files, DW_DLA_LIST);
  }
  return true;
}

U64 ELF_GetDeferredLocalUnitCount(const ELF_FILE* file) {
  return ELF_IsFileInSlot(file) && DeferredOf(file) ? DeferredOf(file)->pending.load() : 0;
}

std::vector<ELF_DIE_SLOT> ELF_GetDieIndexEntries(const ELF_FILE* file) {
  std::vector<ELF_DIE_SLOT> entries;
  if (!ELF_IsFileInSlot(file) || !file->dwarf.tablesReady) return entries;
  const ELF_DIE_INDEX& index = file->dwarf.dies;
  for (U64 i = 0; i < index.capacity; ++i)
    if (index.entries[i].key != 0) entries.push_back(index.entries[i]);
  if (const DEFERRED_LOCALS* deferred = DeferredOf(file))
    for (const SPILL_TABLE* t = deferred->spill.load(); t; t = t->next)
      for (U64 i = 0; i < t->capacity; ++i)
        if (t->entries[i].key != 0) entries.push_back(t->entries[i]);
  return entries;
}

I32 ELF_LoadDebugInfo(ELF_FILE* file) {
  if (!ELF_IsFileInSlot(file)) return -1;
  ELF_ERROR_CONTEXT = {};
  if (ELF_DwarfInit(file) < 0) return -1;
  ELF_DWARF_STATE& dw = file->dwarf;
  dw.srcLanguage = ELF_LANG_C;
  dw.symbolCount = dw.memberCount = dw.localCount = 0;
  dw.cfaOffsetScale = 1;
  dw.frameBasePc = ~0ull;
  dw.entryFunction = nullptr;

  dw.infoSection = ELF_FindSectionByName(file, ELF_GetSectionIdName(ELF_SEC_DEBUG_INFO));
  dw.typesSection = ELF_FindSectionByName(file, ELF_GetSectionIdName(ELF_SEC_DEBUG_TYPES));
  dw.infoSize = dw.infoSection >= 0 ? ELF_GetSectionSize(file, static_cast<U32>(dw.infoSection)) : 0;
  dw.typesSize = dw.typesSection >= 0 ? ELF_GetSectionSize(file, static_cast<U32>(dw.typesSection)) : 0;
  dw.totalSize = dw.infoSize + dw.typesSize;

  // About one DIE per twelve bytes of a unit, yet most units' locals wait (and are not entered) and many
  // DIEs are never entered (the 300-unit C firmware entered 40,000 of an expected 240,000; this program's own
  // binary 700,000 of 1.2 million, which a table for all of them held in 34 MB instead of 17). A sixteenth of
  // that room at three quarters full to start with: enough for the eighth of the load after which the replay
  // sizes the index from what it entered (ReserveProjectedRoom). Every page of a table is written (the runs
  // are spread over all of it), and a first table sized for a quarter was thrown away at that point all the
  // same, after its pages had cost a fault and a clearing each (8 MB of 24 on this tree's own sources).
  U64 expected = dw.totalSize / 12 * 4 / 3 / 16 + 1;
  U64 capacity = 64;
  while (capacity < expected && capacity < (1ull << 40)) capacity *= 2;
  dw.dies.span = dw.totalSize;
  if (!GrowDieIndex(&dw.dies, capacity)) {
    ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
    return -1;
  }
  dw.nameIndex = U64MAP_New(NextPrime(std::max<U64>(dw.totalSize / 256, 1021)), 1, false);
  // Chunks of a power of two keys: an element is found by shifts (the lists take a push per listed DIE).
  InitArray(&dw.unitStarts, 8 << 10);
  InitArray(&dw.typeUnitStarts, 8 << 10);
  InitArray(&dw.macros, 1 << 20);
  for (U32 i = 0; i < ELF_DIE_LIST_COUNT; ++i)
    InitArray(&dw.lists[i], kListKeys[i] == 57 ? 128 << 10 : kListKeys[i] == 30 ? 8 << 10 : 1 << 20);
  dw.tablesReady = true;

  char offsetText[32];
  // Type units first: compile units refer to them by signature. libdwarf answers a unit walk of a
  // missing section with an error, so absent sections are not walked.
  I64 started = ClockMs();
  if (dw.typesSize != 0)
    ForEachUnit(
        file, false,
        [&](U64 unitOffset, U16) {
          Dwarf_Die unitDie = ELF_ReadDieAt(dw.debug, 0, false, nullptr);
          if (!unitDie) {
            ELF_ReportWithArgs(ELF_ERR_TYPE_UNIT, MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_WARNING,
                               OffsetText(unitOffset, offsetText, sizeof(offsetText)), nullptr);
            return;
          }
          if (ELF_RegisterDie(file, unitDie) != 1) {
            dwarf_dealloc_die(unitDie);
            return;
          }
          ChunkArray_PushU64(&dw.typeUnitStarts, ELF_GetDieOffset(unitDie));
          if (BuildUnitTables(file, unitDie, true) < 0)
            ELF_ReportWithArgs(ELF_ERR_TYPE_UNIT, MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_WARNING,
                               OffsetText(ELF_GetDieOffset(unitDie), offsetText, sizeof(offsetText)),
                               nullptr);
        },
        [&](Dwarf_Error error) {
          const char* text = dwarf_errmsg(error);
          ELF_DeliverDwarfError(static_cast<I32>(dwarf_errno(error)), text, "dwarf_next_cu_header_d");
        });
  dw.typesTime += ClockMs() - started;

  FrameCounter frameCounter;
  bool framesCounted = false;
  if (dw.infoSize != 0) {
    AllocTreeOff untracked;
    framesCounted = frameCounter.Start(file, RecordWorkerError);
    LoadCompileUnits(file);
    // Finished under the same allocation flag it started with.
    frameCounter.Finish();
  }
  // From now on the index never moves under a reader that holds a slot: the locals that wait, registered
  // by their units' expansion under the store's lock, go to spill tables when it is full. Most units are
  // never expanded, and room for all their locals doubled the table (twice the memory, and the old and
  // the new table at once while it grew).
  if (DEFERRED_LOCALS* deferred = DeferredOf(file)) deferred->sealed = true;

  TrimLineRows(dw);
  dw.lineRowsReleased = true;

  // The entry function: DW_AT_main_subprogram wins over the name "main". The replay noted the first
  // function of each kind; the lists are searched only when it could not tell (a function it did not
  // append, or a candidate whose handle cannot be made), which finds what it would have found.
  U64 functions = ELF_GetDieListCount(file, ELF_DIE_LIST_FUNCTIONS);
  bool noted = functions == dw.replayedFunctions;
  if (noted && dw.mainSubprogramEntry != 0) {
    dw.entryFunction = ELF_GetDieListEntry(file, ELF_DIE_LIST_FUNCTIONS, dw.mainSubprogramEntry - 1);
    noted = dw.entryFunction != nullptr;
  }
  if (noted && !dw.entryFunction && dw.namedMainEntry != 0) {
    dw.entryFunction = ELF_GetDieListEntry(file, ELF_DIE_LIST_FUNCTIONS, dw.namedMainEntry - 1);
    noted = dw.entryFunction != nullptr;
  }
  if (noted) functions = 0;
  for (U64 i = 0; i < functions && !dw.entryFunction; ++i) {
    Dwarf_Die die = ELF_GetDieListEntry(file, ELF_DIE_LIST_FUNCTIONS, i);
    if (die && ELF_HasOwnAttr(die, DW_AT_main_subprogram)) dw.entryFunction = die;
  }
  for (U64 i = 0; i < functions && !dw.entryFunction; ++i) {
    Dwarf_Die die = ELF_GetDieListEntry(file, ELF_DIE_LIST_FUNCTIONS, i);
    const char* name = nullptr;
    Dwarf_Error error = nullptr;
    int res = die ? dwarf_diename(die, const_cast<char**>(&name), &error) : DW_DLV_NO_ENTRY;
    if (res == DW_DLV_ERROR) DropError(dw.debug, error);
    if (res == DW_DLV_OK && name && std::strcmp(name, "main") == 0) dw.entryFunction = die;
  }

  started = ClockMs();
  LoadMacros(file);
  dw.macroTime = ClockMs() - started;

  if (ELF_FindSectionByName(file, ELF_GetSectionIdName(ELF_SEC_NOTE_IAR)) >= 0) dw.cfaOffsetScale = 4;

  started = ClockMs();
  I32 frames = 0;
  if (framesCounted) {
    // Read beside the unit load; the warning, when there is one, comes here as before.
    frames = TakeFrameCounts(dw, frameCounter.Finish(), false) ? 0 : -1;
    dw.framesReleased = frames == 0;
    dw.frameTime = frameCounter.Ms();
  } else {
    frames = LoadFrames(file, false);
    dw.frameTime = ClockMs() - started;
  }

  ReportStatistics(file);
  // libdwarf's entry records are about 280 bytes each, and only unwinding and frame bases read them: given
  // back here, before the store builds its tables (10 MB of the open's peak on a 36,000-function firmware).
  if (dw.cies || dw.fdes) {
    dwarf_fde_cie_list_dealloc(dw.debug, dw.cies, dw.rawCieCount, dw.fdes, dw.rawFdeCount);
    dw.cies = nullptr;
    dw.fdes = nullptr;
    dw.rawCieCount = dw.rawFdeCount = 0;
    dw.framesReleased = true;
  }
  return frames < 0 ? -1 : 0;
}

void ELF_ReleaseDebugInfo(ELF_FILE* file) {
  if (!file) return;
  delete DeferredOf(file);
  file->dwarf.deferredLocals = nullptr;
  delete static_cast<std::unordered_map<U64, std::string>*>(file->dwarf.unitLineDirs);
  file->dwarf.unitLineDirs = nullptr;
  delete static_cast<UnitSrcFiles*>(file->dwarf.unitSrcFiles);
  file->dwarf.unitSrcFiles = nullptr;
  for (UNSAFE_SIBLINGS& u : g_unsafeSiblings)
    if (u.file == file) u = UNSAFE_SIBLINGS{};
  ELF_DropDieCode(file);
  ELF_DWARF_STATE& dw = file->dwarf;
  if (dw.tablesReady) {
    for (U64 i = 0; i < dw.dies.infoCount; ++i) {
      const ELF_DIE_INFO* info = InfoAt(&dw.dies, static_cast<U32>(i + 1));
      for (ELF_KEY_LIST* l : {info->locals, info->members, info->baseClasses})
        if (l && !KeysPooled(l)) std::free(l->items);
      if (info->die) dwarf_dealloc_die(info->die);
    }
  }
  FreeTable(dw.dies.entries, dw.dies.capacity * sizeof(ELF_DIE_SLOT));
  for (U64 i = 0; i < dw.dies.infoBlockCapacity; ++i) {
    if (i < kSmallInfoBlocks)
      std::free(dw.dies.infoBlocks[i]);
    else if ((i - kSmallInfoBlocks) % kInfoBlocksPerChunk == 0 && dw.dies.infoBlocks[i])
      munmap(dw.dies.infoBlocks[i], kInfoChunkBytes);
  }
  std::free(dw.dies.infoBlocks);
  FreeLineUnits(dw);
  for (U32 i = 0; i < dw.macroContextCount; ++i) dwarf_dealloc_macro_context(dw.macroContexts[i]);
  std::free(dw.macroContexts);
  if (dw.macinfo) dwarf_dealloc(dw.debug, dw.macinfo, DW_DLA_STRING);
  if (dw.cies || dw.fdes)
    dwarf_fde_cie_list_dealloc(dw.debug, dw.cies, dw.rawCieCount, dw.fdes, dw.rawFdeCount);
  U64MAP_Free(dw.nameIndex);
  for (CHUNK_ARRAY* a : {&dw.unitStarts, &dw.typeUnitStarts, &dw.macros}) ChunkArray_Free(a);
  for (CHUNK_ARRAY& a : dw.lists) ChunkArray_Free(&a);
  while (dw.pool) {
    ELF_POOL_BLOCK* next = dw.pool->next;
    std::free(dw.pool);
    dw.pool = next;
  }
  ELF_DwarfFinish(file);
  file->dwarf = {};
}

void* ELF_PoolAlloc(ELF_FILE* file, U64 bytes) { return file ? PoolAlloc(file, bytes) : nullptr; }

U64 ELF_GetDieListCount(const ELF_FILE* file, U32 key) {
  I32 slot = ListSlot(key);
  if (slot < 0 || !ELF_IsFileInSlot(file) || !file->dwarf.tablesReady) return 0;
  return static_cast<U64>(file->dwarf.lists[slot].NumItems);
}

Dwarf_Die ELF_GetDieListEntry(const ELF_FILE* file, U32 key, U64 i) {
  if (i >= ELF_GetDieListCount(file, key)) return nullptr;
  return ELF_GetDieByOffset(file, ChunkArray_GetU64(&file->dwarf.lists[ListSlot(key)], static_cast<I64>(i)));
}

ELF_DIE_KEY ELF_GetDieListKey(const ELF_FILE* file, U32 key, U64 i) {
  if (i >= ELF_GetDieListCount(file, key)) return 0;
  const ELF_DIE_KEY die = ChunkArray_GetU64(&file->dwarf.lists[ListSlot(key)], static_cast<I64>(i));
  const ELF_DIE_SLOT* slot = DieSlotOfKey(file, die, false);
  return slot && (HandleOf(&file->dwarf.dies, slot) || slot->madeLater) ? die : 0;
}

namespace {
U64 ReadyListCount(const ELF_FILE* file, U32 key) {
  return ELF_IsFileReady(file) ? ELF_GetDieListCount(file, key) : 0;
}
ELF_SYM_HANDLE ReadyListEntry(const ELF_FILE* file, U32 key, U32 i) {
  if (!ELF_IsFileReady(file)) return 0;
  // The store lists each whole list in order, and each entry's index slot is a miss in a table far larger
  // than the caches: the slot of the entry a few ahead is asked for early (465,000 inlined instances of this
  // program's own binary: 52 -> 37 ms).
  const ELF_DWARF_STATE& dw = file->dwarf;
  const I32 list = ListSlot(key);
  if (list >= 0 && dw.dies.capacity != 0 && i + kPrefetchAhead < static_cast<U64>(dw.lists[list].NumItems)) {
    const ELF_DIE_KEY ahead = ChunkArray_GetU64(&dw.lists[list], static_cast<I64>(i + kPrefetchAhead));
    __builtin_prefetch(&dw.dies.entries[HomeSlot(&dw.dies, ELF_GetDieTableIndex(file, ahead))]);
  }
  // The DIEs of every list, functions and inlined instances included, wait for a query: the open no
  // longer reads the functions (their table is built on the first question), and making each one's
  // handle here was most of the time between the load and the first answer on large programs.
  return ELF_MakeKeyHandle(file, ELF_GetDieListKey(file, key, i));
}
}  // namespace

U64 ELF_GetListHandles(const ELF_FILE* file, U32 key, U64 first, U64 count, ELF_SYM_HANDLE* out) {
  const I32 list = ListSlot(key);
  if (list < 0 || !out || !ELF_IsFileReady(file)) return 0;
  const U64 total = ELF_GetDieListCount(file, key);
  if (first >= total) return 0;
  count = std::min(count, total - first);
  const ELF_DWARF_STATE& dw = file->dwarf;
  const CHUNK_ARRAY& keys = dw.lists[list];
  // The keys come a chunk at a time and their index entries in offset order, mostly from lines the cache
  // holds: a call per entry (ReadyListEntry) cost as much again as the entries' own work.
  std::vector<U64> chunk(std::min<U64>(count, 4096));
  U64 given = 0;
  while (given < count) {
    const U64 n = std::min<U64>(chunk.size(), count - given);
    if (ChunkArray_Read(&keys, static_cast<I64>(first + given), static_cast<I64>(n), chunk.data()) !=
        static_cast<I64>(n))
      break;
    for (U64 j = 0; j < n; ++j) {
      const ELF_DIE_SLOT* slot = DieSlotOfKey(file, chunk[j], false);
      const bool registered = slot && (HandleOf(&dw.dies, slot) || slot->madeLater);
      out[given + j] = ELF_MakeKeyHandle(file, registered ? chunk[j] : 0);
    }
    given += n;
  }
  return given;
}

U64 ELF_GetCompileUnitCount(const ELF_FILE* file) { return ReadyListCount(file, 17); }
ELF_SYM_HANDLE ELF_GetCompileUnit(const ELF_FILE* file, U32 i) { return ReadyListEntry(file, 17, i); }

namespace {
void FreeLineRows(ELF_DWARF_STATE& dw) {
  std::free(dw.lineRows);
  dw.lineRows = nullptr;
  dw.lineRowCount = dw.lineRowCapacity = 0;
}

void FreeLineUnits(ELF_DWARF_STATE& dw) {
  FreeLineRows(dw);
  if (auto* names = static_cast<LineFileNames*>(dw.lineFileNames)) {
    for (std::string_view name : *names) std::free(const_cast<char*>(name.data()));
    delete names;
    dw.lineFileNames = nullptr;
  }
  std::free(dw.lineFiles);
  std::free(dw.lineUnits);
  std::free(dw.lineSpans);
  dw.lineFiles = nullptr;
  dw.lineUnits = nullptr;
  dw.lineSpans = nullptr;
  dw.lineFileCount = dw.lineFileCapacity = dw.lineUnitCount = dw.lineUnitCapacity = 0;
  dw.lineSpanCount = dw.lineSpanCapacity = 0;
}

// Exact sizes: the doubling growth leaves up to half of each array unused.
template <typename T>
void TrimArray(T** items, U32 count, U32* capacity) {
  if (count != 0 && count < *capacity)
    if (auto* trimmed = static_cast<T*>(std::realloc(*items, count * sizeof(T)))) {
      *items = trimmed;
      *capacity = count;
    }
}

void TrimLineRows(ELF_DWARF_STATE& dw) {
  TrimArray(&dw.lineRows, dw.lineRowCount, &dw.lineRowCapacity);
  TrimArray(&dw.lineFiles, dw.lineFileCount, &dw.lineFileCapacity);
  TrimArray(&dw.lineUnits, dw.lineUnitCount, &dw.lineUnitCapacity);
  TrimArray(&dw.lineSpans, dw.lineSpanCount, &dw.lineSpanCapacity);
}

// The rows of every unit, read again unit by unit in the load's order.
bool HaveLineRows(const ELF_FILE* constFile) {
  if (!ELF_IsFileInSlot(constFile) || !constFile->dwarf.tablesReady) return false;
  if (!constFile->dwarf.lineRowsReleased) return true;
  QMutexLocker lock(&ELFW_Lock);
  ELF_FILE* file = const_cast<ELF_FILE*>(constFile);
  ELF_DWARF_STATE& dw = file->dwarf;
  if (!dw.lineRowsReleased) return true;
  std::vector<ELF_LINE_ROW> rows;
  bool outOfMemory = false;
  for (U32 u = 0; u < dw.lineUnitCount && !outOfMemory; ++u) {
    ReadUnitRowsAgain(file, u, &rows);
    for (const ELF_LINE_ROW& row : rows) {
      if (!GrowArray(&dw.lineRows, &dw.lineRowCount, &dw.lineRowCapacity)) {
        outOfMemory = true;
        break;
      }
      dw.lineRows[dw.lineRowCount++] = row;
    }
  }
  if (outOfMemory) ELF_ReportError(ELF_ERR_OUT_OF_MEMORY);
  TrimLineRows(dw);
  dw.lineRowsReleased = false;
  return true;
}
}  // namespace

U32 ELF_GetLineUnitCount(const ELF_FILE* file) {
  return ELF_IsFileInSlot(file) && file->dwarf.tablesReady ? file->dwarf.lineUnitCount : 0;
}

const ELF_LINE_UNIT* ELF_GetLineUnit(const ELF_FILE* file, U32 u) {
  return u < ELF_GetLineUnitCount(file) ? &file->dwarf.lineUnits[u] : nullptr;
}

const ELF_LINE_SPAN* ELF_GetLineSpans(const ELF_FILE* file, U32* count) {
  const bool ready = ELF_IsFileInSlot(file) && file->dwarf.tablesReady;
  if (count) *count = ready ? file->dwarf.lineSpanCount : 0;
  return ready ? file->dwarf.lineSpans : nullptr;
}

const char* ELF_GetLineFileName(const ELF_FILE* file, U32 i) {
  if (!ELF_IsFileInSlot(file) || !file->dwarf.tablesReady || i >= file->dwarf.lineFileCount) return nullptr;
  return file->dwarf.lineFiles[i].name;
}

bool ELF_ReadLineUnitRows(ELF_FILE* file, U32 u, std::vector<ELF_LINE_ROW>* rows) {
  if (!rows || u >= ELF_GetLineUnitCount(file)) return false;
  QMutexLocker lock(&ELFW_Lock);
  return ReadUnitRowsAgain(file, u, rows);
}

void ELF_ReleaseSrcLines(ELF_FILE* file) {
  if (!ELF_IsFileInSlot(file) || !file->dwarf.tablesReady || file->dwarf.lineRowsReleased) return;
  QMutexLocker lock(&ELFW_Lock);
  FreeLineRows(file->dwarf);
  file->dwarf.lineRowsReleased = true;
}

U64 ELF_GetSrcLineCount() {
  ELF_FILE* file = ELF_GetProgramFile();
  return file && HaveLineRows(file) ? file->dwarf.lineRowCount : 0;
}

namespace {
// A row without its file name.
I32 GetSrcLineRow(const ELF_FILE* file, U32 i, ELF_SRC_LINE* out) {
  if (!out || !HaveLineRows(file) || i >= file->dwarf.lineRowCount) return -1;
  const ELF_LINE_ROW& row = file->dwarf.lineRows[i];
  const ELF_LINE_FILE& f = file->dwarf.lineFiles[row.file];
  out->line = row.line;
  out->column = row.column;
  out->fileKey = static_cast<I32>(f.fileNo + static_cast<U32>(f.unit));
  out->address = row.address;
  out->flags = (out->flags & ~15u) | row.flags;
  out->unitOffset = f.unit;
  out->file = nullptr;
  return 0;
}
}  // namespace

I32 ELF_GetSrcLine(const ELF_FILE* file, U32 i, ELF_SRC_LINE* out) {
  if (GetSrcLineRow(file, i, out) < 0) return -1;
  out->file = file->dwarf.lineFiles[file->dwarf.lineRows[i].file].name;
  return 0;
}

U32 ELF_GetSrcLineFileNames(const ELF_FILE* file, void (*take)(const char* name)) {
  if (!take || !ELF_IsFileInSlot(file) || !file->dwarf.tablesReady) return 0;
  const ELF_DWARF_STATE& dw = file->dwarf;
  // Each unit's files are listed in the order its rows first name them, the units in load order: the
  // order the rows name them, without the rows.
  std::set<std::pair<U64, U32>> seen;
  U32 given = 0;
  for (U32 i = 0; i < dw.lineFileCount; ++i) {
    const ELF_LINE_FILE& f = dw.lineFiles[i];
    if (!seen.emplace(f.unit, f.fileNo).second) continue;
    take(f.name);
    ++given;
  }
  return given;
}

U64 ELF_GetMacroCount(const ELF_FILE* file) {
  return ELF_IsFileInSlot(file) && file->dwarf.tablesReady ? static_cast<U64>(file->dwarf.macros.NumItems)
                                                           : 0;
}

const char* ELF_GetMacroText(const ELF_FILE* file, U64 i) {
  if (i >= ELF_GetMacroCount(file)) return nullptr;
  const ELF_DWARF_STATE& dw = file->dwarf;
  U64 ref = ChunkArray_GetU64(&dw.macros, static_cast<I64>(i));
  if (ref >> 63) {
    U64 index = ref & ~(1ull << 63);
    return index < static_cast<U64>(dw.macinfoCount) ? dw.macinfo[index].dmd_macro : nullptr;
  }
  U32 context = static_cast<U32>(ref >> 32);
  if (context >= dw.macroContextCount) return nullptr;
  Dwarf_Unsigned lineNo = 0, index = 0, offset = 0;
  Dwarf_Half forms = 0;
  const char* text = nullptr;
  Dwarf_Error error = nullptr;
  int res = dwarf_get_macro_defundef(dw.macroContexts[context], ref & 0xFFFFFFFFu, &lineNo, &index, &offset,
                                     &forms, &text, &error);
  if (res == DW_DLV_ERROR) DropError(dw.debug, error);
  return res == DW_DLV_OK ? text : nullptr;
}

ELF_SYM_HANDLE ELF_GetEntryFunction() {
  ELF_FILE* file = ELF_GetProgramFile();
  return file ? ELF_MakeDieHandle(file, file->dwarf.entryFunction) : 0;
}

Dwarf_Fde* ELF_GetFrameEntries(const ELF_FILE* constFile) {
  if (!ELF_IsFileInSlot(constFile) || !constFile->dwarf.debug) return nullptr;
  QMutexLocker lock(&ELFW_Lock);
  auto* file = const_cast<ELF_FILE*>(constFile);
  ELF_DWARF_STATE& dw = file->dwarf;
  if (!dw.fdes && dw.framesReleased) {
    dw.framesReleased = false;
    // The same reader as the open's: the same counts and return-address rule come back.
    LoadFrames(file, true);
  }
  return dw.fdes;
}
