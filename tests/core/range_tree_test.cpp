// The range tree against a brute-force overlap search, plus its same-low rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <tuple>
#include <vector>

#include "core/range_tree.h"

namespace {

// Drives the range tree through a small owning wrapper and checks it from two sides: its internal
// structure and its search results. A recursive walk recomputes heights and maxima bottom-up and
// compares them with what the nodes store, while searches are compared with a linear scan over a
// plain vector of the same intervals. Hand-picked intervals pin the rules for equal lows, and the
// list that carries results is tested by itself.
struct Tree {
  RANGE_TREE_NODE* root = nullptr;
  ~Tree() { RangeTree_Free(root); }
  bool Insert(U64 low, U64 high, U64 payload = 1) {
    const RANGE_TREE_INTERVAL iv = {low, high, payload};
    U8 grew = 0, inserted = 0;
    // Insertion may rebalance and return a different top node, so the root has to be replaced on
    // every call, even when nothing was inserted.
    root = RangeTree_Insert(root, &iv, &grew, &inserted);
    return inserted != 0;
  }
  std::vector<RANGE_TREE_INTERVAL> Collect(U64 low, U64 high) const {
    RANGE_TREE_LIST list = {};
    EXPECT_EQ(RangeTree_Collect(root, low, high, &list), 0);
    // The items belong to the list, so they are copied out before it is freed.
    std::vector<RANGE_TREE_INTERVAL> out(list.pItems, list.pItems + list.Count);
    RangeTree_FreeList(&list);
    return out;
  }
};

auto Key(const RANGE_TREE_INTERVAL& i) { return std::make_tuple(i.Low, i.High, i.Payload); }

// Heights, balances, subtree maxima and order of every node; the height of the tree.
int CheckNode(const RANGE_TREE_NODE* n, U64* maxHigh) {
  // An empty subtree leaves *maxHigh unwritten, which is why callers start it at 0.
  if (!n) return 0;
  U64 leftMax = 0, rightMax = 0;
  const int hl = CheckNode(n->pLeft, &leftMax);
  const int hr = CheckNode(n->pRight, &rightMax);
  EXPECT_EQ(n->Balance, hr - hl);
  EXPECT_LE(std::abs(hr - hl), 1);
  if (n->pLeft) {
    EXPECT_LT(n->pLeft->Interval.Low, n->Interval.Low);
  }
  if (n->pRight) {
    EXPECT_GT(n->pRight->Interval.Low, n->Interval.Low);
  }
  // Overflow intervals need not enter the maximum: they are ordered by falling High, starting from
  // the node's own.
  U64 m = n->Interval.High;
  for (U64 i = 0; i < n->Overflow.Count; ++i) {
    EXPECT_EQ(n->Overflow.pItems[i].Low, n->Interval.Low);
    EXPECT_LE(n->Overflow.pItems[i].High, i ? n->Overflow.pItems[i - 1].High : n->Interval.High);
  }
  if (n->pLeft) m = std::max(m, leftMax);
  if (n->pRight) m = std::max(m, rightMax);
  EXPECT_EQ(n->MaxHigh, m);
  *maxHigh = m;
  return 1 + std::max(hl, hr);
}

TEST(RangeTree, SameLowIntervalsShareANode) {
  Tree t;
  EXPECT_TRUE(t.Insert(0x100, 0x1FF));
  EXPECT_FALSE(t.Insert(0x100, 0x1FF));  // identical: one interval
  // The longer interval takes over the node and pushes 0x1FF into the overflow list.
  EXPECT_TRUE(t.Insert(0x100, 0x2FF));
  EXPECT_EQ(t.root->Interval.High, 0x2FFu);
  ASSERT_EQ(t.root->Overflow.Count, 1u);
  EXPECT_EQ(t.root->Overflow.pItems[0].High, 0x1FFu);
  EXPECT_TRUE(t.Insert(0x100, 0x1FF, 2));  // another payload is another interval
  EXPECT_TRUE(t.Insert(0x200, 0x210));

  // Both intervals ending at 0x1FF stop one short of 0x200, so only 0x100..0x2FF and 0x200..0x210
  // match.
  std::vector<RANGE_TREE_INTERVAL> found = t.Collect(0x200, 0x200);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(Key(found[0]), std::make_tuple(0x100ull, 0x2FFull, 1ull));
  EXPECT_EQ(Key(found[1]), std::make_tuple(0x200ull, 0x210ull, 1ull));
  EXPECT_EQ(t.Collect(0x150, 0x150).size(), 3u);
  EXPECT_TRUE(t.Collect(0x300, 0x1000).empty());
}

// Many random insertions keep the tree balanced and every search equal to a scan of all intervals,
// also at the ends of intervals (both ends belong to an interval).
TEST(RangeTree, CollectEqualsBruteForceAndTheTreeStaysBalanced) {
  std::mt19937_64 random(7);
  Tree t;
  std::vector<RANGE_TREE_INTERVAL> all;
  for (int i = 0; i < 3000; ++i) {
    const U64 low = random() % 5000, high = low + random() % 300;
    // Payload can be left out here because every insertion uses the default of 1.
    const bool fresh =
        std::none_of(all.begin(), all.end(), [&](const auto& x) { return x.Low == low && x.High == high; });
    EXPECT_EQ(t.Insert(low, high), fresh);
    if (fresh) all.push_back({low, high, 1});
  }
  U64 maxHigh = 0;
  const int height = CheckNode(t.root, &maxHigh);
  // An AVL tree of height 18 needs at least 6764 nodes, so 5000 lows give at most 17.
  EXPECT_LE(height, 20);  // AVL over at most 5000 distinct lows

  // 5299 is the highest end possible (4999 + 299); 6000 to 7000 lies beyond every interval.
  std::vector<std::pair<U64, U64>> queries = {{0, 0}, {5299, 5299}, {100, 200}, {6000, 7000}};
  for (const auto& x : all) queries.push_back({x.High, x.High});  // end points found from the left
  for (int i = 0; i < 200; ++i) {
    const U64 a = random() % 5400;
    queries.push_back({a, a + random() % 50});
  }
  for (const auto& [low, high] : queries) {
    std::vector<std::tuple<U64, U64, U64>> expected, got;
    for (const auto& x : all)
      if (x.High >= low && x.Low <= high) expected.push_back(Key(x));
    for (const auto& x : t.Collect(low, high)) got.push_back(Key(x));
    std::sort(expected.begin(), expected.end());
    // Only the lows must come back in order, so a sorted copy is compared and got keeps the tree's
    // order for the check below.
    std::vector<std::tuple<U64, U64, U64>> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, expected) << low << ".." << high;
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(),
                               [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); }));
  }
}

TEST(RangeTree, ListInsertsAtIndexAndGrows) {
  RANGE_TREE_LIST list = {};
  for (U64 i = 0; i < 9; ++i) {
    const RANGE_TREE_INTERVAL iv = {i, i, 0};
    // Index 0 puts each item in front of the earlier ones, so the last low, 8, ends up first.
    ASSERT_EQ(RangeTree_AppendInterval(&list, &iv, 0), 0);
  }
  EXPECT_EQ(list.Count, 9u);
  EXPECT_EQ(list.Capacity, 16u);
  EXPECT_EQ(list.pItems[0].Low, 8u);
  EXPECT_EQ(list.pItems[8].Low, 0u);
  const RANGE_TREE_INTERVAL iv = {99, 99, 0};
  EXPECT_EQ(RangeTree_AppendInterval(&list, &iv, 11), -1);  // past the end
  RangeTree_FreeList(&list);
  // Freeing an empty tree only reports -1; the wrapper's destructor ignores that result.
  EXPECT_EQ(RangeTree_Free(nullptr), -1);
}

}  // namespace
