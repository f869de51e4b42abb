#include "core/sparse_table.h"

#include <cstdlib>
#include <cstring>

namespace {

struct SPARSE_INNER {
  U64 BaseKey;
  U64 KeyRange;
  void* aChild[1];  // FanOut entries
};

struct SPARSE_LEAF {
  U8* pElements;  // FanOut x ElementSize bytes
};

SPARSE_TABLE_SLOT g_slots[SPARSE_TABLE_SLOTS] = {};
U8 g_slotsInUse = 0;

// Keys per child. Rounded up so that the last child also reaches the end of a range that the fan-out
// does not divide; for the all-ones range this is the range / fan-out + 1 of a full 2^64 space.
U64 ChildRange(U64 range, U64 fanOut) {
  U64 sub = range / fanOut;
  if (range % fanOut) ++sub;
  return sub;
}

void* NewInner(const SPARSE_TABLE_SLOT* slot, U64 base, U64 range) {
  const size_t bytes = offsetof(SPARSE_INNER, aChild) + static_cast<size_t>(slot->FanOut) * sizeof(void*);
  auto* node = static_cast<SPARSE_INNER*>(std::calloc(1, bytes));
  if (!node) return nullptr;
  node->BaseKey = base;
  node->KeyRange = range;
  return node;
}

void* NewLeaf(const SPARSE_TABLE_SLOT* slot) {
  auto* leaf = static_cast<SPARSE_LEAF*>(std::calloc(1, sizeof(SPARSE_LEAF)));
  if (!leaf) return nullptr;
  leaf->pElements = static_cast<U8*>(
      std::calloc(static_cast<size_t>(slot->FanOut), static_cast<size_t>(slot->ElementSize)));
  if (!leaf->pElements) {
    std::free(leaf);
    return nullptr;
  }
  return leaf;
}

void FreeLeaf(const SPARSE_TABLE_SLOT* slot, SPARSE_LEAF* leaf) {
  if (slot->OwnsElements && slot->ElementSize >= sizeof(void*)) {
    for (U64 i = 0; i < slot->FanOut; ++i) {
      void* element;
      std::memcpy(&element, leaf->pElements + i * slot->ElementSize, sizeof element);
      std::free(element);
    }
  }
  std::free(leaf->pElements);
  std::free(leaf);
}

void FreeNode(const SPARSE_TABLE_SLOT* slot, void* node, U64 range) {
  if (!node) return;
  if (range <= slot->FanOut) {
    FreeLeaf(slot, static_cast<SPARSE_LEAF*>(node));
    return;
  }
  auto* inner = static_cast<SPARSE_INNER*>(node);
  const U64 sub = ChildRange(range, slot->FanOut);
  for (U64 i = 0; i < slot->FanOut; ++i) FreeNode(slot, inner->aChild[i], sub);
  std::free(inner);
}

}  // namespace

SPARSE_TABLE_SLOT* SparseTable_GetSlot(U8 slot) {
  return slot < SPARSE_TABLE_SLOTS ? &g_slots[slot] : nullptr;
}

U8 SparseTable_GetSlotsInUse() { return g_slotsInUse; }

U8 SparseTable_Take(U64 keyRange, U64 fanOut, U64 elementSize, U8 ownsElements) {
  if (keyRange == 0 || fanOut < 2 || elementSize == 0) return SPARSE_TABLE_NO_SLOT;
  for (U8 i = 0; i < SPARSE_TABLE_SLOTS; ++i) {
    SPARSE_TABLE_SLOT& s = g_slots[i];
    if (s.KeyRange != 0) continue;
    s = SPARSE_TABLE_SLOT{};
    s.KeyRange = keyRange;
    s.FanOut = fanOut;
    s.ElementSize = elementSize;
    s.OwnsElements = ownsElements ? 1 : 0;
    ++g_slotsInUse;
    return i;
  }
  return SPARSE_TABLE_NO_SLOT;
}

namespace {

// The mode travels as an argument so that a read on one thread never turns into a write because another
// thread set the slot's mode field in between. A run of keys may cross children (fan-outs that do not
// divide the key range give leaves smaller than the fan-out); each child takes its own part.
U64 Access(SPARSE_TABLE_SLOT* slot, U32 mode, void*& node, U64 baseKey, U64 keyRange, U64 firstKey, U64 count,
           void* buffer) {
  if (!slot || !buffer || count == 0 || keyRange == 0 || firstKey < baseKey || firstKey - baseKey >= keyRange)
    return 0;
  const U64 offset = firstKey - baseKey;
  if (count > keyRange - offset) count = keyRange - offset;
  const bool isLeaf = keyRange <= slot->FanOut;
  if (!node) {
    if (mode == SPARSE_TABLE_READ) return 0;
    node = isLeaf ? NewLeaf(slot) : NewInner(slot, baseKey, keyRange);
    if (!node) return 0;
  }
  if (isLeaf) {
    U8* at = static_cast<SPARSE_LEAF*>(node)->pElements + offset * slot->ElementSize;
    const size_t bytes = static_cast<size_t>(count * slot->ElementSize);
    if (mode == SPARSE_TABLE_READ)
      std::memcpy(buffer, at, bytes);
    else
      std::memcpy(at, buffer, bytes);
    return count;
  }
  auto* inner = static_cast<SPARSE_INNER*>(node);
  const U64 sub = ChildRange(keyRange, slot->FanOut);
  U8* out = static_cast<U8*>(buffer);
  U64 key = firstKey, left = count, total = 0;
  while (left) {
    const U64 i = (key - baseKey) / sub;
    if (i >= slot->FanOut) break;
    const U64 childBase = baseKey + sub * i;
    U64 n = sub - (key - childBase);
    if (n > left) n = left;
    total += Access(slot, mode, inner->aChild[i], childBase, sub, key, n, out);
    out += n * slot->ElementSize;
    key += n;
    left -= n;
  }
  return total;
}

}  // namespace

U64 SparseTable_AccessRange(SPARSE_TABLE_SLOT* slot, U32 mode, U64 firstKey, U64 count, void* buffer) {
  if (!slot || !buffer || count == 0 || slot->KeyRange == 0) return 0;
  if (firstKey >= slot->KeyRange || count > slot->KeyRange - firstKey) return 0;
  slot->Mode = mode;
  U8* at = static_cast<U8*>(buffer);
  U64 key = firstKey, left = count, total = 0;
  while (left) {
    U64 piece = slot->FanOut - key % slot->FanOut;
    if (piece > left) piece = left;
    total += Access(slot, mode, slot->pRoot, 0, slot->KeyRange, key, piece, at);
    at += piece * slot->ElementSize;
    key += piece;
    left -= piece;
  }
  return total;
}

void SparseTable_FreeTree(SPARSE_TABLE_SLOT* slot, void*& root) {
  if (!slot) return;
  FreeNode(slot, root, slot->KeyRange);
  root = nullptr;
}

void SparseTable_Release(U8 slot) {
  SPARSE_TABLE_SLOT* s = SparseTable_GetSlot(slot);
  if (!s || s->KeyRange == 0) return;
  SparseTable_FreeTree(s, s->pRoot);
  *s = SPARSE_TABLE_SLOT{};
  if (g_slotsInUse) --g_slotsInUse;
}

namespace {

void VisitNode(SPARSE_TABLE_SLOT* slot, void* node, U64 baseKey, U64 range, SPARSE_TABLE_LEAF_VISITOR visit,
               void* context) {
  if (!node) return;
  if (range <= slot->FanOut) {
    // The last leaf of a key range that the fan-out does not divide reaches past the range's end.
    const U64 count = slot->KeyRange - baseKey < range ? slot->KeyRange - baseKey : range;
    visit(context, baseKey, count, static_cast<SPARSE_LEAF*>(node)->pElements);
    return;
  }
  auto* inner = static_cast<SPARSE_INNER*>(node);
  const U64 sub = ChildRange(range, slot->FanOut);
  for (U64 i = 0; i < slot->FanOut; ++i) {
    if (inner->aChild[i]) VisitNode(slot, inner->aChild[i], baseKey + sub * i, sub, visit, context);
  }
}

}  // namespace

void SparseTable_ForEachLeaf(SPARSE_TABLE_SLOT* slot, SPARSE_TABLE_LEAF_VISITOR visit, void* context) {
  if (!slot || !visit || slot->KeyRange == 0) return;
  VisitNode(slot, slot->pRoot, 0, slot->KeyRange, visit, context);
}
