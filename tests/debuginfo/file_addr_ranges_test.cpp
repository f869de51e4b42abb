// A source file's code ranges: its functions' ranges joined as Util_MergeAddrRanges joins them (touching
// and overlapping ones into one), whatever order the file function map lists them in; inlined instances
// left out; a file's single range kept as it is.

#include <gtest/gtest.h>

#include <QMutexLocker>

#include <algorithm>
#include <random>
#include <vector>

#include "core/core.h"
#include "debuginfo/functions.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "elf_test_support.h"
#include "foundation/address_range.h"
#include "store_test_base.h"

namespace {

constexpr U64 kAllOnes = ~0ull;

struct FileAddrRangesTest : elftest::StoreTestBase {
  void SetUp() override {
    StoreTestBase::SetUp();
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath("cm4_o2"))), 0);
  }
};

// What the file's entries must be: the ranges joined by the shared merge, or the one range unchanged.
QList<ELFW_ADDR_RANGE> Expected(const std::vector<ELFW_ADDR_RANGE>& ranges) {
  if (ranges.size() == 1) return {ranges[0]};
  QList<ADDR_RANGE> list;
  for (const ELFW_ADDR_RANGE& r : ranges) list.append(ADDR_RANGE{r.first, r.second});
  Util_MergeAddrRanges(list, 0);
  QList<ELFW_ADDR_RANGE> out;
  for (const ADDR_RANGE& r : list) out.append(ELFW_ADDR_RANGE(r.Start, r.Size));
  return out;
}

TEST_F(FileAddrRangesTest, RangesJoinAsTheSharedMergeInAnyListOrder) {
  QMutexLocker lock(&ELFW_Lock);
  ELFW_STATE& s = ELFW_State();
  ASSERT_GE(s.PathTable.size(), 2);
  ASSERT_FALSE(ELFW_GetInlineExpansionMap().isEmpty());
  const QList<U32> files = s.PathTable.keys();
  const U32 file = files.first();
  const U32 other = files.last();
  const ELF_SYM_HANDLE instance = ELFW_GetInlineExpansionMap().constBegin().value();
  ASSERT_EQ(ELFW_GetSymbolTag(instance), 29);

  struct CASE {
    const char* what;
    std::vector<ELFW_ADDR_RANGE> ranges;
  };
  const std::vector<CASE> cases = {
      {"one range reaching past the top", {{kAllOnes - 0xFF, 0x200}}},
      {"one empty range", {{0x400, 0}}},
      {"touching", {{0x100, 0x10}, {0x110, 0x10}}},
      {"nested with equal starts", {{0x100, 0x40}, {0x100, 0x10}, {0x120, 0x30}}},
      {"apart, highest first", {{0x300, 0x10}, {0x200, 0x10}, {0x100, 0x10}}},
      {"apart, lowest first", {{0x100, 0x10}, {0x200, 0x10}, {0x300, 0x10}}},
      {"empty ones among others", {{0x150, 0}, {0x100, 0x10}, {0x180, 0x8}, {0x108, 0x20}, {0x188, 0}}},
      {"the last one reaching past the top", {{0x100, 0x10}, {kAllOnes - 0x10, 0x100}}},
  };
  std::mt19937 rng(3);
  for (const CASE& c : cases) {
    for (int shuffle = 0; shuffle < 4; ++shuffle) {
      SCOPED_TRACE(std::string(c.what) + " order " + std::to_string(shuffle));
      std::vector<ELFW_ADDR_RANGE> ranges = c.ranges;
      if (shuffle == 1) std::reverse(ranges.begin(), ranges.end());
      if (shuffle > 1) std::shuffle(ranges.begin(), ranges.end(), rng);
      s.FileFunctions.clear();
      s.FileAddrRange.clear();
      s.FileAddrRanges.clear();
      // Handles of no symbol with their ranges in the store's cache; an inlined instance over all of
      // them that must not count, and another file's function that must stay in its own file.
      for (size_t i = 0; i < ranges.size(); ++i) {
        const ELF_SYM_HANDLE h = 0x7000000000000000ull + i;
        s.RangeCache.insert(h, ranges[i]);
        s.FileFunctions.insert(file, h);
        if (i == 0) s.FileFunctions.insert(file, instance);
      }
      s.RangeCache.insert(instance, ELFW_ADDR_RANGE(0x10, kAllOnes - 0x100));
      s.RangeCache.insert(0x7100000000000000ull, ELFW_ADDR_RANGE(0x104, 0x1000));
      s.FileFunctions.insert(other, 0x7100000000000000ull);

      ELFW_BuildFileAddrRanges();
      const QList<ELFW_ADDR_RANGE> expected = Expected(ranges);
      EXPECT_EQ(s.FileAddrRanges.value(file), expected);
      const U64 end = expected.last().first + expected.last().second < expected.last().first
                          ? kAllOnes
                          : expected.last().first + expected.last().second;
      EXPECT_EQ(s.FileAddrRange.value(file),
                ELFW_ADDR_RANGE(expected.first().first, end - expected.first().first));
      EXPECT_EQ(s.FileAddrRanges.value(other), (QList<ELFW_ADDR_RANGE>{ELFW_ADDR_RANGE(0x104, 0x1000)}));
      // Every registered file has its entries, empty without functions.
      for (auto p = s.PathTable.constBegin(); p != s.PathTable.constEnd(); ++p) {
        ASSERT_TRUE(s.FileAddrRange.contains(p.key()));
        ASSERT_TRUE(s.FileAddrRanges.contains(p.key()));
        if (p.key() != file && p.key() != other) {
          EXPECT_EQ(s.FileAddrRange.value(p.key()), ELFW_ADDR_RANGE(0, 0));
          EXPECT_TRUE(s.FileAddrRanges.value(p.key()).isEmpty());
        }
      }
    }
  }
}

}  // namespace
