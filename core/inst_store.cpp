/*
 * Stores instruction records in one of two ways: in pages allocated at the first insert into them,
 * or as separately allocated copies whose pointers sit in a sparse table. InstStore_GetOps picks
 * the function table by address size. The paged store works without Create, while the radix store
 * refuses inserts until Radix_Create has taken a slot. Lookups copy the record out, so callers
 * hold no pointer into either store.
 */
#include "core/inst_store.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/sparse_table.h"

namespace {

// ---- paged back-end --------------------------------------------------------------------------
constexpr U32 PAGE_COUNT = 0x10000;
// One record per two bytes, so a page spans 0x10000 addresses: 0x20001234 is record 0x91A of page
// 0x2000.
constexpr U32 RECORDS_PER_PAGE = 0x8000;

// Pages are published with release order: the probe thread looks records up while the GUI thread
// adds pages.
std::atomic<CORE_INST_INFO*> g_pages[PAGE_COUNT];

void Paged_Destroy() {
  for (auto& page : g_pages) std::free(page.exchange(nullptr));
}

// The page array is static and every page comes with its first insert: nothing to set up.
void Paged_Create() {}

int Paged_Insert(U64 addr, const CORE_INST_INFO* info) {
  if (!info) return -1;
  const U32 a = static_cast<U32>(addr);
  std::atomic<CORE_INST_INFO*>& slot = g_pages[a >> 16];
  CORE_INST_INFO* page = slot.load(std::memory_order_acquire);
  if (!page) {
    // Zeroed memory gives unused entries Size 0. A lookup in an existing page therefore answers 0,
    // not a negative value, for an address without a record, and callers must test the size too.
    page = static_cast<CORE_INST_INFO*>(std::calloc(RECORDS_PER_PAGE, sizeof(CORE_INST_INFO)));
    if (!page) return -1;
    slot.store(page, std::memory_order_release);
  }
  std::memcpy(&page[(a >> 1) & (RECORDS_PER_PAGE - 1)], info, sizeof(CORE_INST_INFO));
  return 0;
}

int Paged_Lookup(CORE_INST_INFO* info, U64 addr) {
  if (!info) return -1;
  const U32 a = static_cast<U32>(addr);
  const CORE_INST_INFO* page = g_pages[a >> 16].load(std::memory_order_acquire);
  if (!page) return -2;
  std::memcpy(info, &page[(a >> 1) & (RECORDS_PER_PAGE - 1)], sizeof(CORE_INST_INFO));
  return static_cast<int>(info->Size);
}

// ---- radix back-end --------------------------------------------------------------------------
constexpr U64 RADIX_KEY_RANGE = 1ull << 63;
constexpr U64 RADIX_FAN_OUT = 0x200000;

U8 g_radixSlot = SPARSE_TABLE_NO_SLOT;

SPARSE_TABLE_SLOT* RadixSlot() {
  SPARSE_TABLE_SLOT* s = SparseTable_GetSlot(g_radixSlot);
  return s && s->KeyRange ? s : nullptr;
}

void Radix_Create() {
  if (g_radixSlot != SPARSE_TABLE_NO_SLOT) return;  // already holds its slot
  g_radixSlot = SparseTable_Take(RADIX_KEY_RANGE, RADIX_FAN_OUT, sizeof(void*), 1);
}

void Radix_Destroy() {
  SparseTable_Release(g_radixSlot);
  g_radixSlot = SPARSE_TABLE_NO_SLOT;
}

void Radix_Clear() {
  SPARSE_TABLE_SLOT* s = RadixSlot();
  if (!s) return;
  // Drops the records but keeps the slot, so inserts can follow without another Radix_Create.
  SparseTable_FreeTree(s, s->pRoot);
  s->ElementCount = 0;
}

int Radix_Insert(U64 addr, const CORE_INST_INFO* info) {
  SPARSE_TABLE_SLOT* s = RadixSlot();
  const U64 key = addr >> 1;
  if (!s || !info || key >= s->KeyRange) return -1;
  auto* copy = static_cast<CORE_INST_INFO*>(std::malloc(sizeof(CORE_INST_INFO)));
  if (!copy) return -1;
  std::memcpy(copy, info, sizeof(CORE_INST_INFO));
  CORE_INST_INFO* old = nullptr;
  // The old pointer is fetched before the write replaces it and freed only after the write
  // succeeded; a failed write frees the new copy instead.
  SparseTable_AccessRange(s, SPARSE_TABLE_READ, key, 1, &old);
  if (SparseTable_AccessRange(s, SPARSE_TABLE_WRITE, key, 1, &copy) != 1) {
    std::free(copy);
    return -1;
  }
  std::free(old);
  ++s->ElementCount;
  return static_cast<int>(copy->Size);
}

int Radix_Lookup(CORE_INST_INFO* info, U64 addr) {
  if (!info) return -1;
  // Cleared first, so a failed lookup leaves Size 0 and not a value from an earlier call.
  info->Size = 0;
  SPARSE_TABLE_SLOT* s = RadixSlot();
  const U64 key = addr >> 1;
  if (!s || key >= s->KeyRange) return -1;
  CORE_INST_INFO* stored = nullptr;
  if (SparseTable_AccessRange(s, SPARSE_TABLE_READ, key, 1, &stored) != 1 || !stored || stored->Size == 0)
    return -2;
  std::memcpy(info, stored, sizeof(CORE_INST_INFO));
  return static_cast<int>(info->Size);
}

// The paged store uses one function for both Destroy and Clear, as it has no set-up to preserve.
const INST_STORE_OPS kPaged = {Paged_Create, Paged_Destroy, Paged_Destroy, Paged_Insert, Paged_Lookup};
const INST_STORE_OPS kRadix = {Radix_Create, Radix_Destroy, Radix_Clear, Radix_Insert, Radix_Lookup};

}  // namespace

const INST_STORE_OPS* InstStore_GetOps(U32 addrSize) { return addrSize <= 4 ? &kPaged : &kRadix; }

U8 InstStore_GetRadixSlot() { return g_radixSlot; }
