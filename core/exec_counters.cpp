/*
 * Keeps execution counters, one for every two bytes of address space, behind one interface with
 * two back-ends: lazily allocated pages for 32-bit addresses and a sparse table for 64-bit ones.
 * The public functions go through the table's pOps, which its Create function sets. A registry
 * beside the pools holds each registered table with its total. Snapshots store the counters of the
 * image segments; a load reads and checks all blocks before it writes the first counter. The pools
 * and the registry are plain globals without a lock, so calls must not overlap.
 */
#include "core/exec_counters.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "core/sparse_table.h"
#include "foundation/data_file.h"
#include "foundation/session_stream.h"

// papPages also tells the two kinds apart: set for a 32-bit table, null for a 64-bit one. Valid32
// and Slot64 rely on that.
struct COUNTER_TABLE {
  const COUNTER_TABLE_OPS* pOps;
  U64** papPages;  // 32-bit: COUNTER_TABLE_PAGES entries
  U8 Slot;         // 64-bit: the sparse-table slot
  U8 InUse;
};

namespace {

constexpr U32 kPool = COUNTER_TABLE_MAX;
constexpr U64 kPageBytes = static_cast<U64>(COUNTER_TABLE_PAGE_COUNTERS) * sizeof(U64);
// Keys are addresses shifted right by one, so 2^63 keys cover the whole 64-bit address space.
constexpr U64 kKeyRange64 = 1ull << 63;
constexpr U64 kFanOut64 = 0x200000;
// Counters per piece when a snapshot section is written or read: 8 MB buffers.
constexpr U64 kSnapshotPiece = 1u << 20;

// Row i belongs to g_tables32[i] for good; only the pages it points to come from the heap.
U64* g_pageArrays[kPool][COUNTER_TABLE_PAGES] = {};
COUNTER_TABLE g_tables32[kPool] = {};
COUNTER_TABLE g_tables64[kPool] = {};

struct REGISTRY_ENTRY {
  COUNTER_TABLE* Table;
  U64 Total;
};
// The first g_registryCount entries are in use, without gaps.
REGISTRY_ENTRY g_registry[COUNTER_TABLE_MAX] = {};
U32 g_registryCount = 0;

// ---- 32-bit back-end ----

inline U32 PageOf(U64 address) { return static_cast<U32>(address & 0xFFFFFFFFu) >> 20; }
// One counter serves two bytes. Address 0x08001234 lies in page 0x080 at index 0x91A, and
// 0x08001235 shares that counter. Bits above 31 are dropped here and in PageOf.
inline U32 IndexOf(U64 address) { return static_cast<U32>((address & 0xFFFFFFFFu) >> 1) & 0x7FFFF; }

// Allocates a zeroed page on first use. Null means out of memory, and the callers then drop the
// write.
U64* PageFor(COUNTER_TABLE* t, U32 page) {
  U64*& p = t->papPages[page];
  if (!p) p = static_cast<U64*>(std::calloc(COUNTER_TABLE_PAGE_COUNTERS, sizeof(U64)));
  return p;
}

bool Valid32(const COUNTER_TABLE* t) { return t && t->InUse && t->papPages; }

void Clear32(COUNTER_TABLE* t) {
  if (!Valid32(t)) return;
  for (U32 i = 0; i < COUNTER_TABLE_PAGES; ++i) {
    std::free(t->papPages[i]);
    t->papPages[i] = nullptr;
  }
}

// Declared early because kOps32 names Create32 while the body of Create32 names kOps32.
COUNTER_TABLE* Create32();

void Destroy32(COUNTER_TABLE* t) {
  if (!Valid32(t)) return;
  Clear32(t);
  // From here on Valid32 fails, so a handle still held does nothing until Create32 gives the entry
  // out again.
  t->InUse = 0;
}

void Set32(COUNTER_TABLE* t, U64 address, U64 value) {
  if (!Valid32(t)) return;
  if (U64* p = PageFor(t, PageOf(address))) p[IndexOf(address)] = value;
}

void Add32(COUNTER_TABLE* t, U64 address, U64 value) {
  if (!Valid32(t)) return;
  if (U64* p = PageFor(t, PageOf(address))) p[IndexOf(address)] += value;
}

void Increment32(COUNTER_TABLE* t, U64 address) {
  if (!Valid32(t)) return;
  U64* p = t->papPages[PageOf(address)];
  // PageFor is called only when the page is missing, which keeps the frequent case to one look-up.
  if (!p && !(p = PageFor(t, PageOf(address)))) return;
  ++p[IndexOf(address)];
}

// Reading never allocates: a missing page counts as zeros.
U64 Get32(const COUNTER_TABLE* t, U64 address) {
  if (!Valid32(t)) return 0;
  const U64* p = t->papPages[PageOf(address)];
  return p ? p[IndexOf(address)] : 0;
}

// Splits count counters from address into pieces that end at page boundaries; pieces beyond the 32-bit
// address space are handed over with page all ones so that the caller can skip or zero them.
template <typename Fn>
void ForEachPiece(U64 address, U64 count, Fn fn) {
  U64 done = 0;
  while (done < count) {
    // Example: 4 counters from 0x000FFFFC. Index 0x7FFFE leaves room for 2 in page 0, and the
    // other 2 start at address 0x00100000, page 1, index 0.
    const U64 a = address + 2 * done;
    if (a < address || a > 0xFFFFFFFFull) {  // past the 32-bit space (or wrapped)
      fn(0xFFFFFFFFu, 0u, done, count - done);
      return;
    }
    const U32 index = IndexOf(a);
    const U64 n = std::min<U64>(count - done, COUNTER_TABLE_PAGE_COUNTERS - index);
    fn(PageOf(a), index, done, n);
    done += n;
  }
}

void WriteRange32(COUNTER_TABLE* t, U64 address, U64 count, const U64* counters) {
  if (!Valid32(t) || !counters) return;
  ForEachPiece(address, count, [&](U32 page, U32 index, U64 offset, U64 n) {
    // Counters past the 32-bit space are dropped; they do not wrap round to address 0.
    if (page == 0xFFFFFFFFu) return;
    if (U64* p = PageFor(t, page)) std::memcpy(p + index, counters + offset, n * sizeof(U64));
  });
}

// Fills the whole buffer, with zeros where a page is missing or the address lies past the 32-bit
// space.
void ReadRange32(const COUNTER_TABLE* t, U64 address, U64 count, U64* counters) {
  if (!Valid32(t) || !counters) return;
  ForEachPiece(address, count, [&](U32 page, U32 index, U64 offset, U64 n) {
    const U64* p = page == 0xFFFFFFFFu ? nullptr : t->papPages[page];
    if (p)
      std::memcpy(counters + offset, p + index, n * sizeof(U64));
    else
      std::memset(counters + offset, 0, n * sizeof(U64));
  });
}

// ---- 64-bit back-end ----

SPARSE_TABLE_SLOT* Slot64(const COUNTER_TABLE* t) {
  // Refuses 32-bit tables, whose Slot field has no meaning, and slots that are not set up.
  if (!t || !t->InUse || t->papPages) return nullptr;
  SPARSE_TABLE_SLOT* s = SparseTable_GetSlot(t->Slot);
  return s && s->KeyRange != 0 ? s : nullptr;
}

void Clear64(COUNTER_TABLE* t) {
  if (SPARSE_TABLE_SLOT* s = Slot64(t)) {
    // The slot stays taken, so the table can be filled again; ElementCount must follow the freed
    // tree.
    SparseTable_FreeTree(s, s->pRoot);
    s->ElementCount = 0;
  }
}

COUNTER_TABLE* Create64();

void Destroy64(COUNTER_TABLE* t) {
  if (!t || !t->InUse || t->papPages) return;
  SparseTable_Release(t->Slot);
  t->InUse = 0;
}

// ElementCount grows by what the write returns, so writes have to pass through here to keep it
// right. The cast is needed because one access function serves both directions through a non-const
// pointer.
void Write64(SPARSE_TABLE_SLOT* s, U64 key, U64 count, const U64* values) {
  s->ElementCount += SparseTable_AccessRange(s, SPARSE_TABLE_WRITE, key, count, const_cast<U64*>(values));
}

void Set64(COUNTER_TABLE* t, U64 address, U64 value) {
  if (SPARSE_TABLE_SLOT* s = Slot64(t)) Write64(s, address >> 1, 1, &value);
}

U64 Get64(const COUNTER_TABLE* t, U64 address) {
  SPARSE_TABLE_SLOT* s = Slot64(t);
  U64 v = 0;
  if (s) SparseTable_AccessRange(s, SPARSE_TABLE_READ, address >> 1, 1, &v);
  return v;
}

// The sparse table offers no add here, so the counter is read, changed and written back.
void Add64(COUNTER_TABLE* t, U64 address, U64 value) {
  SPARSE_TABLE_SLOT* s = Slot64(t);
  if (!s) return;
  U64 v = 0;
  SparseTable_AccessRange(s, SPARSE_TABLE_READ, address >> 1, 1, &v);
  v += value;
  Write64(s, address >> 1, 1, &v);
}

void Increment64(COUNTER_TABLE* t, U64 address) { Add64(t, address, 1); }

void WriteRange64(COUNTER_TABLE* t, U64 address, U64 count, const U64* counters) {
  SPARSE_TABLE_SLOT* s = Slot64(t);
  if (s && counters && count) Write64(s, address >> 1, count, counters);
}

// Leaves that do not exist are not zeroed in the buffer, unlike in ReadRange32, so the caller must
// clear it first.
void ReadRange64(const COUNTER_TABLE* t, U64 address, U64 count, U64* counters) {
  SPARSE_TABLE_SLOT* s = Slot64(t);
  if (s && counters && count) SparseTable_AccessRange(s, SPARSE_TABLE_READ, address >> 1, count, counters);
}

// ---- shared ----

struct MERGE_CONTEXT {
  COUNTER_TABLE* Destination;
};

void MergeStretch(void* context, U64 address, U64 count, const U64* counters) {
  COUNTER_TABLE* dst = static_cast<MERGE_CONTEXT*>(context)->Destination;
  // Zeros are skipped so that they do not make the destination allocate storage.
  for (U64 i = 0; i < count; ++i)
    if (counters[i]) dst->pOps->Add(dst, address + 2 * i, counters[i]);
}

void Merge(COUNTER_TABLE* dst, const COUNTER_TABLE* src) {
  // A table merged into itself would have its counters doubled.
  if (!dst || !src || !dst->InUse || !src->InUse || dst == src) return;
  // Two 32-bit tables share the same page layout, so pages can be added index by index. Other
  // pairs go through the visitor and the destination's own Add.
  if (Valid32(dst) && Valid32(src)) {
    for (U32 page = 0; page < COUNTER_TABLE_PAGES; ++page) {
      const U64* from = src->papPages[page];
      if (!from) continue;
      U64* to = PageFor(dst, page);
      if (!to) continue;
      for (U32 i = 0; i < COUNTER_TABLE_PAGE_COUNTERS; ++i) to[i] += from[i];
    }
    return;
  }
  MERGE_CONTEXT context = {dst};
  CounterTable_ForEachStretch(src, &MergeStretch, &context);
}

// The order must match the fields of COUNTER_TABLE_OPS. Set and Add have the same signature, so
// swapping them would still compile.
const COUNTER_TABLE_OPS kOps32 = {&Clear32, &Create32, &Destroy32, &Set32,        &Increment32,
                                  &Add32,   &Merge,    &Get32,     &WriteRange32, &ReadRange32};
const COUNTER_TABLE_OPS kOps64 = {&Clear64, &Create64, &Destroy64, &Set64,        &Increment64,
                                  &Add64,   &Merge,    &Get64,     &WriteRange64, &ReadRange64};

COUNTER_TABLE* Create32() {
  for (U32 i = 0; i < kPool; ++i) {
    COUNTER_TABLE& t = g_tables32[i];
    if (t.InUse) continue;
    t.pOps = &kOps32;
    t.papPages = g_pageArrays[i];
    // Destroy32 has already freed and cleared the pages of this row; any pointer still here would
    // be lost.
    std::fill(std::begin(g_pageArrays[i]), std::end(g_pageArrays[i]), nullptr);
    t.InUse = 1;
    return &t;
  }
  return nullptr;
}

COUNTER_TABLE* Create64() {
  for (U32 i = 0; i < kPool; ++i) {
    COUNTER_TABLE& t = g_tables64[i];
    if (t.InUse) continue;
    const U8 slot = SparseTable_Take(kKeyRange64, kFanOut64, sizeof(U64), 0);
    // Gives up at once, since another pool entry would need a sparse-table slot just the same.
    if (slot == SPARSE_TABLE_NO_SLOT) return nullptr;
    t.pOps = &kOps64;
    t.papPages = nullptr;
    t.Slot = slot;
    t.InUse = 1;
    return &t;
  }
  return nullptr;
}

I32 FindRegistered(const COUNTER_TABLE* table) {
  for (U32 i = 0; i < g_registryCount; ++i)
    if (g_registry[i].Table == table) return static_cast<I32>(i);
  return -1;
}

struct STRETCH64_CONTEXT {
  COUNTER_TABLE_VISITOR Visit;
  void* Context;
};

void VisitLeaf64(void* context, U64 firstKey, U64 count, void* elements) {
  auto* c = static_cast<STRETCH64_CONTEXT*>(context);
  // Turns the key back into the even address of its counter: key 0x4000 becomes 0x8000.
  c->Visit(c->Context, firstKey << 1, count, static_cast<const U64*>(elements));
}

// ---- snapshot helpers ----

void PutLE(U8* p, U64 v, int bytes) {
  // Lowest byte first: 0x1234 in two bytes is written as 34 12. The callers' buffers limit bytes
  // to 8.
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<U8>(v >> (8 * i));
}

U64 GetLE(const U8* p, int bytes) {
  U64 v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

bool WriteLE(I32 h, U64 v, int bytes) {
  U8 b[8];
  PutLE(b, v, bytes);
  return SessionStream_Write(h, b, static_cast<U32>(bytes)) == 0;
}

bool ReadLE(I32 h, U64* v, int bytes) {
  U8 b[8];
  if (SessionStream_Read(h, b, bytes) != 0) return false;
  *v = GetLE(b, bytes);
  return true;
}

// Counters travel little-endian: the buffer is rewritten in that byte order (a no-op the compiler folds
// away on little-endian hosts).
bool WriteCounters(I32 h, U64* counters, U64 n) {
  // The buffer is changed in place, so the caller must refill it before using the numbers again.
  for (U64 i = 0; i < n; ++i) {
    U8 b[8];
    PutLE(b, counters[i], 8);
    std::memcpy(counters + i, b, 8);
  }
  return SessionStream_Write(h, counters, static_cast<U32>(n * 8)) == 0;
}

void OutOfMemory() { SessionStream_SetErrorText("out of memory"); }

struct LOADED_BLOCK {
  U64 Address;
  U64 Count;
  U64* pCounters;  // malloc'ed, null for Count 0
};

void FreeBlocks(LOADED_BLOCK* blocks, U64 count) {
  // Blocks not reached yet hold null pointers from calloc, which free accepts; a null list with
  // count 0 is fine too.
  for (U64 i = 0; i < count; ++i) std::free(blocks[i].pCounters);
  std::free(blocks);
}

// Empties the table after a failed load: no counters and, when registered, total 0.
I32 FailLoad(COUNTER_TABLE* table, LOADED_BLOCK* blocks, U64 blockCount) {
  FreeBlocks(blocks, blockCount);
  CounterTable_Clear(table);
  // Looked up first because CounterTable_SetTotal would register a table that is not in the
  // registry.
  if (FindRegistered(table) >= 0) CounterTable_SetTotal(table, 0);
  return -1;
}

// The same for a header field that does not fit what follows it, named in the snapshot's error text.
I32 FailField(COUNTER_TABLE* table, LOADED_BLOCK* blocks, U64 blockCount, const char* field) {
  char text[128];
  snprintf(text, sizeof text, "error loading code profile counters: invalid %s", field);
  SessionStream_SetErrorText(text);
  return FailLoad(table, blocks, blockCount);
}

}  // namespace

const COUNTER_TABLE_OPS* CounterTable_GetOps(U32 addrSize) { return addrSize <= 4 ? &kOps32 : &kOps64; }

COUNTER_TABLE* CounterTable_CreateTable(U32 addrSize) {
  // Tested before creating, so that no table is taken that could not be registered. The limit
  // counts both kinds together.
  if (g_registryCount >= COUNTER_TABLE_MAX) return nullptr;
  COUNTER_TABLE* t = CounterTable_GetOps(addrSize)->Create();
  if (!t) return nullptr;
  g_registry[g_registryCount++] = {t, 0};
  return t;
}

void CounterTable_DestroyTable(COUNTER_TABLE* table) {
  if (!table) return;
  const I32 i = FindRegistered(table);
  if (i >= 0) {
    // Later entries move down by one, so registry indices change: after A is removed from A, B, C,
    // B has index 0. A loop that destroys tables by index must allow for this.
    for (U32 k = static_cast<U32>(i); k + 1 < g_registryCount; ++k) g_registry[k] = g_registry[k + 1];
    g_registry[--g_registryCount] = {};
  }
  CounterTable_Destroy(table);
}

// pOps stays set after a table is destroyed, so the call still reaches the back-end, which then
// finds InUse at 0 and does nothing. It is null only for an entry that was never created.
void CounterTable_Clear(COUNTER_TABLE* t) {
  if (t && t->pOps) t->pOps->Clear(t);
}
void CounterTable_Destroy(COUNTER_TABLE* t) {
  if (t && t->pOps) t->pOps->Destroy(t);
}
void CounterTable_Set(COUNTER_TABLE* t, U64 address, U64 value) {
  if (t && t->pOps) t->pOps->Set(t, address, value);
}
void CounterTable_Increment(COUNTER_TABLE* t, U64 address) {
  if (t && t->pOps) t->pOps->Increment(t, address);
}
void CounterTable_Merge(COUNTER_TABLE* destination, const COUNTER_TABLE* source) {
  if (destination && destination->pOps) destination->pOps->Merge(destination, source);
}
U64 CounterTable_Get(const COUNTER_TABLE* t, U64 address) {
  return t && t->pOps ? t->pOps->Get(t, address) : 0;
}
void CounterTable_WriteRange(COUNTER_TABLE* t, U64 address, U64 count, const U64* counters) {
  if (t && t->pOps) t->pOps->WriteRange(t, address, count, counters);
}
void CounterTable_ReadRange(const COUNTER_TABLE* t, U64 address, U64 count, U64* counters) {
  if (t && t->pOps) t->pOps->ReadRange(t, address, count, counters);
}

// A stretch is a whole page or leaf and includes its zeros, so visitors must filter them. The
// pointer refers to the table's own storage, not a copy.
void CounterTable_ForEachStretch(const COUNTER_TABLE* table, COUNTER_TABLE_VISITOR visit, void* context) {
  if (!table || !visit) return;
  if (Valid32(table)) {
    for (U32 page = 0; page < COUNTER_TABLE_PAGES; ++page)
      if (const U64* p = table->papPages[page])
        visit(context, static_cast<U64>(page) << 20, COUNTER_TABLE_PAGE_COUNTERS, p);
    return;
  }
  if (SPARSE_TABLE_SLOT* s = Slot64(table)) {
    STRETCH64_CONTEXT c = {visit, context};
    SparseTable_ForEachLeaf(s, &VisitLeaf64, &c);
  }
}

COUNTER_TABLE* CounterTable_SetTotal(COUNTER_TABLE* table, U64 total) {
  if (!table) return table;
  I32 i = FindRegistered(table);
  if (i < 0) {
    // With a full registry the total is not stored, and CounterTable_GetTotal goes on answering 0.
    if (g_registryCount >= COUNTER_TABLE_MAX) return table;
    i = static_cast<I32>(g_registryCount++);
    g_registry[i].Table = table;
  }
  g_registry[i].Total = total;
  return table;
}

U64 CounterTable_GetTotal(const COUNTER_TABLE* table) {
  const I32 i = table ? FindRegistered(table) : -1;
  return i >= 0 ? g_registry[i].Total : 0;
}

U32 CounterTable_GetRegistryCount() { return g_registryCount; }

COUNTER_TABLE* CounterTable_GetRegistered(U32 index) {
  return index < g_registryCount ? g_registry[index].Table : nullptr;
}

I32 CounterTable_SaveToSnapshot(const COUNTER_TABLE* table, I32 h) {
  const U32 segments = Core::GetImageSegmentCount();
  // The 12 bytes are the total (8) and the segment count (4); the tag and the length itself are
  // not included. Each segment adds a count, an address and its counters: MemSize 0x100 gives (128
  // + 2) * 8 = 1040, so the payload is 1052.
  U64 payload = 12;
  for (U32 i = 0; i < segments; ++i) {
    const CORE_IMAGE_SEGMENT* s = Core::GetImageSegment(i);
    payload += (s ? s->MemSize / 2 + 2 : 2) * 8;
  }
  if (!WriteLE(h, COUNTER_TABLE_SNAPSHOT_TAG, 8) || !WriteLE(h, payload, 8) ||
      !WriteLE(h, CounterTable_GetTotal(table), 8) || !WriteLE(h, segments, 4))
    return -1;

  U64* buffer = nullptr;
  for (U32 i = 0; i < segments; ++i) {
    const CORE_IMAGE_SEGMENT* s = Core::GetImageSegment(i);
    // Must agree with the payload sum above: a null segment still writes an empty block, and an
    // odd last byte gets no counter.
    const U64 n = s ? s->MemSize / 2 : 0;
    const U64 address = s ? s->VirtAddr : 0;
    if (!WriteLE(h, n, 8) || !WriteLE(h, address, 8)) {
      std::free(buffer);
      return -1;
    }
    // Allocated at the first segment that has counters and reused for the rest.
    if (n && !buffer) {
      buffer = static_cast<U64*>(std::malloc(kSnapshotPiece * sizeof(U64)));
      if (!buffer) {
        OutOfMemory();
        return -1;
      }
    }
    for (U64 done = 0; done < n;) {
      const U64 piece = std::min(kSnapshotPiece, n - done);
      std::memset(buffer, 0, piece * sizeof(U64));  // absent 64-bit leaves leave the buffer as it is
      CounterTable_ReadRange(table, address + 2 * done, piece, buffer);
      if (!WriteCounters(h, buffer, piece)) {
        std::free(buffer);
        return -1;
      }
      SessionStream_ReportProgress(piece * 8);
      done += piece;
    }
  }
  std::free(buffer);
  return 0;
}

// A wrong tag returns before anything is touched. Later failures empty the table. On success the
// blocks overwrite their own ranges, and counters elsewhere keep their values.
I32 CounterTable_LoadFromSnapshot(COUNTER_TABLE* table, I32 h) {
  const I32 tag = SessionStream_ExpectTag(h, COUNTER_TABLE_SNAPSHOT_TAG);
  if (tag != 0) return tag;

  U64 payload = 0, total = 0, blockCount = 0;
  if (!ReadLE(h, &payload, 8) || !ReadLE(h, &total, 8) || !ReadLE(h, &blockCount, 4))
    return FailLoad(table, nullptr, 0);
  // Keeps the subtraction below from wrapping.
  if (payload < 12) return FailField(table, nullptr, 0, "section length");
  // Every block needs at least its two header words: the payload bounds the count.
  U64 remaining = payload - 12;
  // With a payload of 1052, 1040 bytes remain, enough for at most 65 block headers.
  if (blockCount > remaining / 16) return FailField(table, nullptr, 0, "block count");

  auto* blocks = static_cast<LOADED_BLOCK*>(std::calloc(blockCount ? blockCount : 1, sizeof(LOADED_BLOCK)));
  if (!blocks) {
    OutOfMemory();
    return FailLoad(table, nullptr, 0);
  }
  for (U64 b = 0; b < blockCount; ++b) {
    LOADED_BLOCK& block = blocks[b];
    U64 n = 0;
    // Checked again for each block, because the counters of earlier blocks may have used up the
    // bytes.
    if (remaining < 16) return FailField(table, blocks, blockCount, "section length");
    if (!ReadLE(h, &n, 8) || !ReadLE(h, &block.Address, 8)) return FailLoad(table, blocks, blockCount);
    remaining -= 16;
    // A block of n = 0 (a segment of fewer than two bytes) is an empty block, not the section's end.
    if (n > remaining / 8) return FailField(table, blocks, blockCount, "counter count");
    // The last counter's address must not wrap. At 0xFFFFFFFFFFFFFFFC two counters fit, while a
    // third would land on 0. The count check above keeps 2 * (n - 1) itself from overflowing.
    if (n && block.Address + 2 * (n - 1) < block.Address)
      return FailField(table, blocks, blockCount, "block address");
    remaining -= n * 8;
    // Grown piece by piece while the data arrives, so that a stated count larger than the stream holds
    // fails at the short read instead of at one huge allocation.
    for (U64 done = 0; done < n;) {
      const U64 piece = std::min(kSnapshotPiece, n - done);
      auto* grown = static_cast<U64*>(std::realloc(block.pCounters, (done + piece) * sizeof(U64)));
      // realloc leaves the old array alone on failure, and block.pCounters still points to it, so
      // FailLoad frees it.
      if (!grown) {
        OutOfMemory();
        return FailLoad(table, blocks, blockCount);
      }
      block.pCounters = grown;
      U8* bytes = reinterpret_cast<U8*>(grown + done);
      if (SessionStream_Read(h, bytes, static_cast<I32>(piece * 8)) != 0)
        return FailLoad(table, blocks, blockCount);
      // Converts in place: GetLE has read all 8 bytes of a counter before the result replaces
      // them.
      for (U64 i = 0; i < piece; ++i) grown[done + i] = GetLE(bytes + 8 * i, 8);
      SessionStream_ReportProgress(piece * 8);
      done += piece;
      block.Count = done;
    }
  }
  // Bytes left over mean that the stated length and the blocks disagree.
  if (remaining != 0) return FailField(table, blocks, blockCount, "section length");

  // The table is first changed here, after every block has been read and checked.
  for (U64 b = 0; b < blockCount; ++b)
    if (blocks[b].Count)
      CounterTable_WriteRange(table, blocks[b].Address, blocks[b].Count, blocks[b].pCounters);
  FreeBlocks(blocks, blockCount);
  CounterTable_SetTotal(table, total);
  return 0;
}
