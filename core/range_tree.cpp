/*
 * Keeps intervals in an AVL tree ordered by low end and finds those that overlap a query range.
 * Insertion descends recursively and, on the way back up, corrects balances and MaxHigh and
 * rotates where a node leans by two. A query descends the same nodes and uses MaxHigh to skip left
 * subtrees that end too early. Both depend on a node's own interval having the greatest high among
 * those with its low end. Insertion can change the root, so the caller must store the pointer it
 * gets back.
 */
#include "core/range_tree.h"

#include <cstdlib>
#include <cstring>

namespace {

// The overflow list needs no look, since its highs never exceed the node's own. The children's
// maxima must be up to date first.
U64 SubtreeMax(const RANGE_TREE_NODE* n) {
  U64 m = n->Interval.High;
  if (n->pLeft && n->pLeft->MaxHigh > m) m = n->pLeft->MaxHigh;
  if (n->pRight && n->pRight->MaxHigh > m) m = n->pRight->MaxHigh;
  return m;
}

bool SameInterval(const RANGE_TREE_INTERVAL& a, const RANGE_TREE_INTERVAL& b) {
  return a.Low == b.Low && a.High == b.High && a.Payload == b.Payload;
}

RANGE_TREE_NODE* RotateRight(RANGE_TREE_NODE* n) {
  RANGE_TREE_NODE* l = n->pLeft;
  n->pLeft = l->pRight;
  l->pRight = n;
  // n now hangs below l, so its maximum has to be computed first. Balances are left to the repair
  // functions.
  n->MaxHigh = SubtreeMax(n);
  l->MaxHigh = SubtreeMax(l);
  return l;
}

RANGE_TREE_NODE* RotateLeft(RANGE_TREE_NODE* n) {
  RANGE_TREE_NODE* r = n->pRight;
  n->pRight = r->pLeft;
  r->pLeft = n;
  n->MaxHigh = SubtreeMax(n);
  r->MaxHigh = SubtreeMax(r);
  return r;
}

// The node leans two to the left: a single right rotation when its left child leans left, else a left
// rotation of the child first. Balances as in any AVL tree.
RANGE_TREE_NODE* RepairLeft(RANGE_TREE_NODE* n) {
  RANGE_TREE_NODE* l = n->pLeft;
  if (l->Balance <= 0) {
    RANGE_TREE_NODE* top = RotateRight(n);
    n->Balance = 0;
    l->Balance = 0;
    return top;
  }
  RANGE_TREE_NODE* lr = l->pRight;
  n->pLeft = RotateLeft(l);
  RANGE_TREE_NODE* top = RotateRight(n);
  // The rotations leave Balance alone, so lr still tells which of its subtrees was deeper. If it
  // was the left, l receives it and evens out, while n gets the shallower one and ends at +1.
  n->Balance = lr->Balance < 0 ? 1 : 0;
  l->Balance = lr->Balance > 0 ? -1 : 0;
  lr->Balance = 0;
  return top;
}

RANGE_TREE_NODE* RepairRight(RANGE_TREE_NODE* n) {
  RANGE_TREE_NODE* r = n->pRight;
  if (r->Balance >= 0) {
    RANGE_TREE_NODE* top = RotateLeft(n);
    n->Balance = 0;
    r->Balance = 0;
    return top;
  }
  RANGE_TREE_NODE* rl = r->pLeft;
  n->pRight = RotateRight(r);
  RANGE_TREE_NODE* top = RotateLeft(n);
  n->Balance = rl->Balance > 0 ? -1 : 0;
  r->Balance = rl->Balance < 0 ? 1 : 0;
  rl->Balance = 0;
  return top;
}

// Another interval of the node's low end.
void InsertSameLow(RANGE_TREE_NODE* n, const RANGE_TREE_INTERVAL& iv, U8* inserted) {
  if (SameInterval(iv, n->Interval)) return;
  for (U64 i = 0; i < n->Overflow.Count; ++i)
    if (SameInterval(iv, n->Overflow.pItems[i])) return;
  if (iv.High > n->Interval.High) {
    // The old interval is saved before it is replaced, so a failed append loses nothing. With 30
    // in the node and 20 waiting, a new high of 40 gives node 40, overflow 30, 20.
    if (RangeTree_AppendInterval(&n->Overflow, &n->Interval, 0) != 0) return;
    n->Interval = iv;
    n->MaxHigh = SubtreeMax(n);
  } else {
    U64 at = 0;
    while (at < n->Overflow.Count && n->Overflow.pItems[at].High > iv.High) ++at;
    if (RangeTree_AppendInterval(&n->Overflow, &iv, at) != 0) return;
  }
  *inserted = 1;
}

void Collect(const RANGE_TREE_NODE* n, U64 low, U64 high, RANGE_TREE_LIST* list, I32* result) {
  if (!n || *result != 0) return;
  // Both ends belong to an interval: a left subtree whose greatest high equals low still overlaps.
  if (n->pLeft && low <= n->pLeft->MaxHigh) Collect(n->pLeft, low, high, list, result);
  if (n->Interval.High >= low && n->Interval.Low <= high) {
    if (RangeTree_AppendInterval(list, &n->Interval, list->Count) != 0) {
      *result = -1;
      return;
    }
    for (U64 i = 0; i < n->Overflow.Count; ++i) {
      const RANGE_TREE_INTERVAL& iv = n->Overflow.pItems[i];
      // Highs fall along the list, so the first one below low ends the scan.
      if (iv.High < low || iv.Low > high) break;
      if (RangeTree_AppendInterval(list, &iv, list->Count) != 0) {
        *result = -1;
        return;
      }
    }
  }
  // Lows to the right are greater than this node's, so once it reaches high none of them can
  // overlap.
  if (n->pRight && n->Interval.Low < high) Collect(n->pRight, low, high, list, result);
}

}  // namespace

RANGE_TREE_NODE* RangeTree_Insert(RANGE_TREE_NODE* n, const RANGE_TREE_INTERVAL* iv, U8* heightChanged,
                                  U8* inserted) {
  U8 grew = 0, added = 0;
  if (!heightChanged) heightChanged = &grew;
  if (!inserted) inserted = &added;
  *heightChanged = 0;
  *inserted = 0;
  if (!iv) return n;
  if (!n) {
    auto* node = static_cast<RANGE_TREE_NODE*>(std::calloc(1, sizeof(RANGE_TREE_NODE)));
    if (!node) return nullptr;
    node->Interval = *iv;
    node->MaxHigh = iv->High;
    *heightChanged = 1;
    *inserted = 1;
    return node;
  }
  if (iv->Low < n->Interval.Low) {
    n->pLeft = RangeTree_Insert(n->pLeft, iv, heightChanged, inserted);
    if (*heightChanged) {
      // At 0 the shorter side has caught up and growth stops here; at -1 it passes to the parent;
      // at -2 the repair restores the height from before the insertion. Inserting lows 30, 20, 10
      // brings node 30 to -2, and 20 becomes the top.
      if (--n->Balance == -2) {
        n = RepairLeft(n);
        *heightChanged = 0;
      } else if (n->Balance == 0) {
        *heightChanged = 0;
      }
    }
  } else if (iv->Low > n->Interval.Low) {
    n->pRight = RangeTree_Insert(n->pRight, iv, heightChanged, inserted);
    if (*heightChanged) {
      if (++n->Balance == 2) {
        n = RepairRight(n);
        *heightChanged = 0;
      } else if (n->Balance == 0) {
        *heightChanged = 0;
      }
    }
  } else {
    InsertSameLow(n, *iv, inserted);
    return n;
  }
  // Needed even when no height changed, because the new interval may raise the maximum of each
  // ancestor.
  n->MaxHigh = SubtreeMax(n);
  return n;
}

I32 RangeTree_Collect(const RANGE_TREE_NODE* root, U64 low, U64 high, RANGE_TREE_LIST* list) {
  if (!list) return -1;
  I32 result = 0;
  Collect(root, low, high, list, &result);
  return result;
}

I32 RangeTree_Free(RANGE_TREE_NODE* root) {
  if (!root) return -1;
  // Iterative over the left spine so that a degenerate caller-built tree cannot exhaust the stack.
  while (root) {
    if (root->pRight) RangeTree_Free(root->pRight);
    RANGE_TREE_NODE* left = root->pLeft;
    RangeTree_FreeList(&root->Overflow);
    std::free(root);
    root = left;
  }
  return 0;
}

I32 RangeTree_AppendInterval(RANGE_TREE_LIST* list, const RANGE_TREE_INTERVAL* interval, U64 index) {
  if (!list || !interval || index > list->Count) return -1;
  if (list->Count == list->Capacity) {
    const U64 capacity = list->Capacity ? list->Capacity * 2 : 4;
    if (capacity > SIZE_MAX / sizeof(RANGE_TREE_INTERVAL)) return -1;
    auto* items =
        static_cast<RANGE_TREE_INTERVAL*>(std::realloc(list->pItems, capacity * sizeof(RANGE_TREE_INTERVAL)));
    // A failed realloc leaves the old array valid, so the list stays usable as it was.
    if (!items) return -1;
    list->pItems = items;
    list->Capacity = capacity;
  }
  std::memmove(list->pItems + index + 1, list->pItems + index,
               (list->Count - index) * sizeof(RANGE_TREE_INTERVAL));
  list->pItems[index] = *interval;
  list->Count++;
  return 0;
}

void RangeTree_FreeList(RANGE_TREE_LIST* list) {
  if (!list) return;
  std::free(list->pItems);
  *list = RANGE_TREE_LIST{};
}
