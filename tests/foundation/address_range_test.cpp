/*
 * Checks range-list merging and subtraction, and two number helpers, first with hand-written
 * tables and then against a model that is easy to trust by eye. The model spreads random range
 * lists over a bitmap with one bit per address, combines the bits and collapses them into ranges
 * again. That result must equal what the list functions give, including the order of the ranges.
 * The random seed is fixed, so a failing round number names the same input on the next run.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "foundation/address_range.h"

namespace {

using Ranges = QList<ADDR_RANGE>;

// Standard pairs give the comparisons an equality and a printed form. The list order is kept, so
// an expectation also checks that the result is sorted.
std::vector<std::pair<U64, U64>> Pairs(const Ranges& r) {
  std::vector<std::pair<U64, U64>> v;
  for (const ADDR_RANGE& x : r) v.push_back({x.Start, x.Size});
  return v;
}

// Highest address. A range that would run past it is cut so that its exclusive end is kTop: start
// kTop - 0xFF with size 0x200 becomes size 0xFF.
const U64 kTop = ~0ull;

// Maximal runs of set bytes in a bitmap.
Ranges Runs(const std::vector<bool>& bits) {
  Ranges out;
  for (size_t i = 0; i < bits.size();) {
    if (!bits[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < bits.size() && bits[j]) ++j;
    // j is one past the last set bit, so bits 3, 4 and 5 give start 3 and size 3.
    out.append({i, j - i});
    i = j;
  }
  return out;
}

// Needs each range to end within space, because the bits are indexed without a check. Overlapping
// ranges just set the same bit again, which makes the bitmap the union.
std::vector<bool> Bitmap(const Ranges& r, size_t space) {
  std::vector<bool> bits(space, false);
  for (const ADDR_RANGE& x : r)
    for (U64 a = x.Start; a < x.Start + x.Size; ++a) bits[a] = true;
  return bits;
}

Ranges RandomRanges(std::mt19937_64& rng, size_t space, size_t maxCount) {
  Ranges r;
  // Zero is a possible count, so empty lists are covered too.
  const size_t n = rng() % (maxCount + 1);
  for (size_t i = 0; i < n; ++i) {
    const U64 start = rng() % (space - 1);
    // start is at most space - 2, which keeps the outer modulus at 1 or more. With space 512 and
    // start 510 it is 1, giving size 1 and end 511. Sizes stay at or below 40, so that lists keep
    // gaps between ranges.
    const U64 size = 1 + rng() % std::min<U64>(space - start - 1, 1 + rng() % 40);
    r.append({start, size});
  }
  return r;
}

}  // namespace

// Merging sorts the list and works with exclusive ends: 0x110 to 0x114 is a hole of 4 bytes,
// joined at gap 4 and kept at gap 3. A zero-size range survives alone but vanishes inside another.
// The kTop gap case would wrap if the gap were simply added to an end.
TEST(AddrRange, MergeJoinsTouchingOverlappingAndNearRanges) {
  struct Case {
    const char* what;
    Ranges in;
    U64 gap;
    std::vector<std::pair<U64, U64>> want;
  } cases[] = {
      {"touching", {{0x100, 0x10}, {0x110, 0x10}}, 0, {{0x100, 0x20}}},
      {"gap 4 bridges 4 bytes", {{0x100, 0x10}, {0x114, 0x10}}, 4, {{0x100, 0x24}}},
      {"gap 3 does not", {{0x100, 0x10}, {0x114, 0x10}}, 3, {{0x100, 0x10}, {0x114, 0x10}}},
      {"sorted, contained absorbed",
       {{0x200, 0x100}, {0x100, 0x10}, {0x210, 0x10}},
       0,
       {{0x100, 0x10}, {0x200, 0x100}}},
      {"empty", {}, 0, {}},
      {"single", {{0x40, 0x8}}, 0, {{0x40, 0x8}}},
      {"single clamped", {{kTop - 0xFF, 0x200}}, 0, {{kTop - 0xFF, 0xFF}}},
      {"inside the clamped top range", {{kTop - 0xFF, 0x200}, {kTop - 0x10, 0x4}}, 0, {{kTop - 0xFF, 0xFF}}},
      {"huge gap clamps", {{0x10, 0x10}, {kTop - 1, 1}}, kTop, {{0x10, kTop - 0x10}}},
      {"zero-size ranges", {{0x50, 0}, {0x10, 0}}, 0, {{0x10, 0}, {0x50, 0}}},
      {"zero-size inside", {{0x10, 0x10}, {0x18, 0}}, 0, {{0x10, 0x10}}},
  };
  for (Case& c : cases) {
    // The merge rewrites its argument, so the cases cannot be const here.
    Util_MergeAddrRanges(c.in, c.gap);
    EXPECT_EQ(Pairs(c.in), c.want) << c.what;
  }
}

// Both inputs may be unsorted and may overlap themselves. In the case where b covers several a
// ranges, b ends at 0x44, so only 0x44 to 0x50 is left of the last one, size 0xC. A zero-size a
// gives nothing, whereas merging keeps a lone zero-size range.
TEST(AddrRange, SubtractLeavesTheUncoveredParts) {
  struct Case {
    const char* what;
    Ranges a, b;
    std::vector<std::pair<U64, U64>> want;
  } cases[] = {
      {"hole in the middle", {{0x100, 0x100}}, {{0x140, 0x40}}, {{0x100, 0x40}, {0x180, 0x80}}},
      {"equal range", {{0x100, 0x100}}, {{0x100, 0x100}}, {}},
      {"overlapping a, empty b", {{0x100, 0x80}, {0x140, 0x80}}, {}, {{0x100, 0xC0}}},
      {"touching a ranges join", {{0x0, 0x10}, {0x10, 0x10}}, {}, {{0x0, 0x20}}},
      {"touching b ranges leave no gap",
       {{0x0, 0x40}},
       {{0x10, 0x10}, {0x20, 0x10}},
       {{0x0, 0x10}, {0x30, 0x10}}},
      {"b starts where a ends", {{0x0, 0x10}}, {{0x10, 0x10}}, {{0x0, 0x10}}},
      {"b ends where a starts", {{0x10, 0x10}}, {{0x0, 0x10}}, {{0x10, 0x10}}},
      {"b covers several a", {{0x10, 0x4}, {0x20, 0x4}, {0x40, 0x10}}, {{0x0, 0x44}}, {{0x44, 0xC}}},
      {"unsorted inputs",
       {{0x80, 0x10}, {0x0, 0x10}},
       {{0x84, 0x4}, {0x4, 0x4}},
       {{0x0, 0x4}, {0x8, 0x8}, {0x80, 0x4}, {0x88, 0x8}}},
      {"empty a", {}, {{0x0, 0x10}}, {}},
      {"zero-size a", {{0x10, 0}}, {}, {}},
      {"top of the address space",
       {{kTop - 0xFF, 0x200}},
       {{kTop - 0x10, 0x8}},
       {{kTop - 0xFF, 0xEF}, {kTop - 0x8, 0x8}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Pairs(Util_SubtractAddrRanges(c.a, c.b)), c.want) << c.what;
}

// Against a byte bitmap of a small address space: merge gives the runs of the union, joined across holes of
// at most gap bytes; subtract gives the runs of a and not b.
TEST(AddrRangeProperty, AgreesWithByteBitmap) {
  std::mt19937_64 rng(0xADD5);
  const size_t space = 512;
  for (int round = 0; round < 3000; ++round) {
    const Ranges a = RandomRanges(rng, space, 12);
    const Ranges b = RandomRanges(rng, space, 12);
    const std::vector<bool> bitsA = Bitmap(a, space), bitsB = Bitmap(b, space);

    std::vector<bool> diff(space);
    for (size_t i = 0; i < space; ++i) diff[i] = bitsA[i] && !bitsB[i];
    ASSERT_EQ(Pairs(Util_SubtractAddrRanges(a, b)), Pairs(Runs(diff))) << round;

    // One round in three uses gap 0, the plain union; the others draw 0 to 7.
    const U64 gap = round % 3 == 0 ? 0 : rng() % 8;
    Ranges want = Runs(bitsA);
    // The index moves on only when nothing was joined. After a join the next range slides into
    // position i and has to be measured against the grown one.
    for (qsizetype i = 1; i < want.size();) {
      const U64 prevEnd = want[i - 1].Start + want[i - 1].Size;
      // Runs are maximal and ascending, so each starts beyond the previous end and the unsigned
      // difference cannot wrap.
      if (want[i].Start - prevEnd <= gap) {
        want[i - 1].Size = want[i].Start + want[i].Size - want[i - 1].Start;
        want.removeAt(i);
      } else {
        ++i;
      }
    }
    Ranges merged = a;
    Util_MergeAddrRanges(merged, gap);
    ASSERT_EQ(Pairs(merged), Pairs(want)) << round << " gap " << gap;
  }
}

// The wanted steps are 1, 2 or 5 times a power of ten, at or above x when up is set and at or
// below it otherwise. A value that is already such a step stays, and zero stays zero.
TEST(NumericHelpers, NiceStep) {
  struct Case {
    bool up;
    double x, want;
  } cases[] = {
      {true, 3, 5},    {true, 7, 10},       {true, 10, 10},     {true, 0.3, 0.5}, {true, 1, 1},
      {true, 1.5, 2},  {true, 2, 2},        {true, 4999, 5000}, {true, 0, 0},     {false, 3, 2},
      {false, 99, 50}, {false, 0.3, 0.2},   {false, 1, 1},      {false, 2, 2},    {false, 1999, 1000},
      {false, 0, 0},   {false, 0.04, 0.02},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(Util_NiceStep(c.up, c.x), c.want) << c.up << " " << c.x;
  // The result may lie above the largest 64-bit integer, about 1.84e19.
  EXPECT_DOUBLE_EQ(Util_NiceStep(true, 1.7e19), 2e19);
  EXPECT_DOUBLE_EQ(Util_NiceStep(false, 1e-19), 1e-19);
}

// Zero counts as exponent 0. The value of nineteen nines rounds to 1e19 as a double, so a
// floating-point logarithm would give 19 where 18 is wanted.
TEST(NumericHelpers, DecimalExponent) {
  const std::pair<U64, I32> cases[] = {{0, 0},
                                       {9, 0},
                                       {10, 1},
                                       {99, 1},
                                       {100, 2},
                                       {999999, 5},
                                       {1000000, 6},
                                       {9999999999999999999ull, 18},
                                       {10000000000000000000ull, 19},
                                       {18446744073709551615ull, 19}};
  for (auto [v, want] : cases) EXPECT_EQ(Util_DecimalExponent(v), want) << v;
}
