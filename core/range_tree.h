// Range tree: a balanced interval tree (AVL, ordered by the intervals' low ends) of address ranges with a
// payload, in which an address or range finds every interval that overlaps it, pruning subtrees by their
// greatest high end. All intervals with one low end share a node: the node holds the one with the
// greatest high, the others wait in its overflow list, greatest high first.
//
// The owner holds the root and frees it with RangeTree_Free. No locks.
#pragma once

#include "foundation/types.h"

// [Low, High], both ends included.
struct RANGE_TREE_INTERVAL {
  U64 Low;
  U64 High;
  U64 Payload;
};

// A growable interval array: room for 4 at first, doubled when full.
struct RANGE_TREE_LIST {
  RANGE_TREE_INTERVAL* pItems;
  U64 Count;
  U64 Capacity;
};

struct RANGE_TREE_NODE {
  I32 Balance;  // height of the right subtree minus that of the left: -1, 0, +1
  U64 MaxHigh;  // the greatest high in the node's subtree
  RANGE_TREE_INTERVAL Interval;
  RANGE_TREE_LIST Overflow;
  RANGE_TREE_NODE* pLeft;
  RANGE_TREE_NODE* pRight;
};

// Inserts the interval and answers the new root. *heightChanged tells the caller (the recursion) that the
// subtree grew; *inserted is 0 for an interval equal in all three fields to one already present, and when
// memory runs out (the tree is then unchanged).
RANGE_TREE_NODE* RangeTree_Insert(RANGE_TREE_NODE* root, const RANGE_TREE_INTERVAL* interval,
                                  U8* heightChanged, U8* inserted);
// Appends, in order of low end, every interval that overlaps [low, high]. 0; -1 when the list cannot grow.
I32 RangeTree_Collect(const RANGE_TREE_NODE* root, U64 low, U64 high, RANGE_TREE_LIST* list);
// Frees the tree and its overflow lists. 0, -1 for a null root.
I32 RangeTree_Free(RANGE_TREE_NODE* root);
// Inserts the interval at index (at most the count). 0, -1 when the list cannot grow or index is past it.
I32 RangeTree_AppendInterval(RANGE_TREE_LIST* list, const RANGE_TREE_INTERVAL* interval, U64 index);
// Frees the list's array and empties it.
void RangeTree_FreeList(RANGE_TREE_LIST* list);
