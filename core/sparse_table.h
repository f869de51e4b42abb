// Sparse tables: up to ten process-wide radix trees over very large key spaces, each with its own key
// range, fan-out and element size. Reading never allocates; writing allocates nodes and leaves on the
// way down. No lock: the owners serialise their own access.
#pragma once

#include "foundation/types.h"

constexpr U32 SPARSE_TABLE_SLOTS = 10;
constexpr U8 SPARSE_TABLE_NO_SLOT = 255;

enum : U32 {
  SPARSE_TABLE_WRITE = 0,
  SPARSE_TABLE_READ = 1,
};

struct SPARSE_TABLE_SLOT {
  U64 KeyRange;      // number of keys; 0 marks a free slot
  U64 FanOut;        // children per inner node and elements per leaf
  U64 ElementSize;   // bytes per element
  U64 ElementCount;  // elements written since the slot was last cleared
  U8 OwnsElements;   // 1: every element is a pointer to a block freed with the table
  void* pRoot;       // null while empty
  U32 Mode;          // SPARSE_TABLE_WRITE or SPARSE_TABLE_READ
};

// The slot descriptor of a number, null above 9 (free slots are returned too).
SPARSE_TABLE_SLOT* SparseTable_GetSlot(U8 slot);
// Number of slots in use.
U8 SparseTable_GetSlotsInUse();
// Takes the first free slot and sets it up empty; SPARSE_TABLE_NO_SLOT when none is free or the
// parameters are unusable (a key range, fan-out or element size of 0, or a fan-out of 1).
U8 SparseTable_Take(U64 keyRange, U64 fanOut, U64 elementSize, U8 ownsElements);

// Splits [firstKey, firstKey + count) at multiples of the fan-out and accesses every piece from the
// root; sum of the elements copied. 0 for a null slot or buffer, a count of 0, or a range beyond the
// key range.
U64 SparseTable_AccessRange(SPARSE_TABLE_SLOT* slot, U32 mode, U64 firstKey, U64 count, void* buffer);
// Frees the tree below root (and the element blocks when the slot owns them); root becomes null.
void SparseTable_FreeTree(SPARSE_TABLE_SLOT* slot, void*& root);
// Frees the tree of a used slot and makes the slot free again; above 9 or free: nothing.
void SparseTable_Release(U8 slot);
// Calls visit for every leaf of the slot's tree, in key order, with the leaf's first key, its number of
// keys and its elements. Nothing for a null or free slot.
typedef void (*SPARSE_TABLE_LEAF_VISITOR)(void* context, U64 firstKey, U64 count, void* elements);
void SparseTable_ForEachLeaf(SPARSE_TABLE_SLOT* slot, SPARSE_TABLE_LEAF_VISITOR visit, void* context);
