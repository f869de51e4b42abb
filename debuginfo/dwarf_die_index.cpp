// The DIE index of a program file's DWARF load: an entry per DIE (parent, tag, info record and handle), the
// spill tables of a sealed index, the name index, the record pool, the info records' key lists and the file's
// DIE lists.
#include "debuginfo/dwarf_load.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "debuginfo/dwarf_die.h"
#include "debuginfo/dwarf_load_internal.h"
#include "debuginfo/elf_dwarf_access.h"
#include "debuginfo/elf_internal.h"
#include "debuginfo/elfw.h"
#include "debuginfo/u64map.h"
#include "foundation/format.h"

using namespace DwarfLoad;

namespace {

constexpr U32 kPoolBlockBytes = 64 * 1024;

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
  if (t->bytes != 0) {
    const U64 index = key - 1;
    const U64 run = ((index >> (t->stride + kRunBits)) * 0x9E3779B97F4A7C15ull) >> 20;
    const U64 place = (index * 0x9E3779B97F4A7C15ull) >> (64 - kRunBits);
    return ((run << kRunBits) | place) & (t->capacity - 1);
  }
  return ((key * 0x9E3779B97F4A7C15ull) >> 20) & (t->capacity - 1);
}

// The first spill table, with room for the locals that wait: once a question walks a large program's units
// (addresses all over it) nearly all of them are entered, and a chain of doubling tables from a small one
// searched every table for each key (a tenth of the questions' time on a 66 MB C++ program). Its pages are
// mapped as they are written, in small pages even where the system would give huge ones unasked, and a
// stretch of a unit's entries fills a run together, so that the few units a halt expands touch few pages.
SPILL_TABLE* NewFirstSpill(const DEFERRED_LOCALS* deferred, U64 span) {
  U64 capacity = kFirstSpillEntries;
  while ((deferred->waiting + 1) * 4 > capacity * 3 && capacity < (1ull << 32)) capacity *= 2;
  const U64 bytes = (sizeof(SPILL_TABLE) + (capacity - 1) * sizeof(ELF_DIE_SLOT) + kHugePageBytes - 1) &
                    ~(kHugePageBytes - 1);
  auto* t = static_cast<SPILL_TABLE*>(MapHugePages(bytes, false));
  if (!t) return nullptr;
#ifdef MADV_NOHUGEPAGE
  madvise(t, bytes, MADV_NOHUGEPAGE);
#endif
  t->capacity = capacity;
  t->bytes = bytes;
  t->stride = StrideFor(span, capacity);
  return t;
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
ELF_DIE_SLOT* AddSpillSlot(DEFERRED_LOCALS* deferred, U64 span, U32 key) {
  SPILL_TABLE* head = deferred->spill.load(std::memory_order_relaxed);
  if (!head || (head->count + 1) * 4 > head->capacity * 3) {
    const U64 capacity = head ? head->capacity * 2 : kFirstSpillEntries;
    auto* grown = head ? static_cast<SPILL_TABLE*>(
                             std::calloc(1, sizeof(SPILL_TABLE) + (capacity - 1) * sizeof(ELF_DIE_SLOT)))
                       : NewFirstSpill(deferred, span);
    if (!grown) return nullptr;
    if (head) grown->capacity = capacity;
    grown->next = head;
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

// The info records of a large program's index: past the first blocks (a small program's), blocks are cut
// from chunks of huge pages, where each block of its own faulted in 4 KB at a time and was cleared again.
constexpr U64 kSmallInfoBlocks = 32;
constexpr U64 kInfoChunkBytes = 2ull << 20;
constexpr U64 kInfoBlocksPerChunk = kInfoChunkBytes / (kInfoBlock * sizeof(ELF_DIE_INFO));

// The first block is small for a small program (its peak stays small) and of huge pages for a large one;
// each next one is twice the last, up to 8 MB, or as large as one unit needs.
constexpr U64 kFirstLocalBlockBytes = 256u << 10;
constexpr U64 kLargestLocalBlockBytes = 8ull << 20;

// The slot of a DIE table index, added empty when absent; null when memory runs out. One probe finds the
// entry or, the table having no deletions, the free slot where it belongs.
ELF_DIE_SLOT* AddDieSlot(ELF_DIE_INDEX* map, U64 index) {
  if (index >= kMaxDieIndex) return nullptr;
  if ((map->count + 1) * 4 > map->capacity * 3) {
    if (ELF_DIE_SLOT* known = FindDieSlot(map, index)) return known;
    DEFERRED_LOCALS* deferred = DeferredOfIndex(map);
    if (deferred && deferred->sealed) return AddSpillSlot(deferred, map->span, static_cast<U32>(index + 1));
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

ELF_DIE_INFO* InfoAt(const ELF_DIE_INDEX* map, U32 number) {
  if (number == 0) return nullptr;
  return static_cast<ELF_DIE_INFO*>(map->infoBlocks[(number - 1) / kInfoBlock]) + (number - 1) % kInfoBlock;
}

ELF_DIE_INFO* InfoOf(const ELF_DIE_INDEX* map, const ELF_DIE_SLOT* slot) { return InfoAt(map, slot->info); }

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

// A list's first keys live in the pool right after it: most lists (the locals of an inlined instance,
// the members of a small type) stay that short, and an allocation of their own would cost more than
// the keys. Longer lists move to the heap.
constexpr U64 kPooledKeys = 2;

bool KeysPooled(const ELF_KEY_LIST* list) { return list->items == reinterpret_cast<const U64*>(list + 1); }

// Per file slot: the keys of DIEs whose subtree holds a damaged link (see ELF_IsSiblingUnsafe).
struct UNSAFE_SIBLINGS {
  const ELF_FILE* file = nullptr;
  std::unordered_set<U64> keys;
};
UNSAFE_SIBLINGS g_unsafeSiblings[2];

}  // namespace

namespace DwarfLoad {

I32 ListSlot(U32 key) {
  for (I32 i = 0; i < static_cast<I32>(ELF_DIE_LIST_COUNT); ++i)
    if (kListKeys[i] == key) return i;
  return -1;
}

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

U64 HomeSlot(const ELF_DIE_INDEX* map, U64 index) {
  const U64 run = ((index >> (map->stride + kRunBits)) * 0x9E3779B97F4A7C15ull) >> 20;
  const U64 place = (index * 0x9E3779B97F4A7C15ull) >> (64 - kRunBits);
  return ((run << kRunBits) | place) & (map->capacity - 1);
}

// Maps `rounded` bytes (a multiple of kHugePageBytes) at a huge page boundary, in huge pages where the system
// gives them when `huge`.
void* MapHugePages(U64 rounded, bool huge) {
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
    if (t->bytes != 0)
      munmap(t, t->bytes);
    else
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

Dwarf_Die HandleOf(const ELF_DIE_INDEX* map, const ELF_DIE_SLOT* slot) {
  const ELF_DIE_INFO* info = InfoOf(map, slot);
  return info ? info->die : nullptr;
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

void WarnBackwardLink(U64 offset, bool isInfo) {
  char offsetText[32];
  ELF_ReportWithArgs(ELF_ERR_DIE_AT_OFFSET, MSG_FLAG_ALL_OUTPUTS | MSG_FLAG_WARNING,
                     OffsetText(offset, offsetText, sizeof(offsetText)),
                     isInfo ? "debug.info" : "debug.types");
}

void MarkSiblingUnsafe(const ELF_FILE* file, ELF_DIE_KEY key) {
  I32 slot = ELF_GetFileSlot(file);
  if (slot != 0 && slot != 1) return;
  UNSAFE_SIBLINGS& u = g_unsafeSiblings[slot];
  if (u.file != file) u = UNSAFE_SIBLINGS{file, {}};
  u.keys.insert(key);
}

void ForgetUnsafeSiblings(const ELF_FILE* file) {
  for (UNSAFE_SIBLINGS& u : g_unsafeSiblings)
    if (u.file == file) u = UNSAFE_SIBLINGS{};
}

void FreeDieIndex(ELF_DWARF_STATE& dw) {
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
}

}  // namespace DwarfLoad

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
  // Searched in the chunks' own memory: the function tables ask this of every function and instance, and an
  // element call per step of the search was a few percent of the first answer.
  const U64 per = ChunkArray_PerChunk(&starts);
  if (per != 0 && starts.ItemSize == sizeof(U64) && starts.NumItems > 0 && starts.papChunks) {
    const U64 count = static_cast<U64>(starts.NumItems);
    U64 chunk = std::min<U64>((count + per - 1) / per, starts.NumChunks);
    while (chunk > 0 && static_cast<const U64*>(starts.papChunks[chunk - 1])[0] > offset) --chunk;
    if (chunk == 0) return ~0ull;
    const U64* first = static_cast<const U64*>(starts.papChunks[chunk - 1]);
    const U64* last = first + std::min<U64>(per, count - (chunk - 1) * per);
    return *(std::upper_bound(first, last, offset) - 1);
  }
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

namespace DwarfLoad {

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

}  // namespace DwarfLoad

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
