// The item store's lookup of loaded bytes, and the comparison of a loaded flash region with the program.
#include <gtest/gtest.h>

#include "project/snapshot_data.h"

namespace {

CSnapshotDataItem Item(U64 flags, U64 address, U64 size) { return {flags, address, size}; }

// Byte i holds seed + i, so a slice of one pattern equals another pattern with a shifted seed: the
// last four of Bytes(16) are Bytes(4, 12).
QByteArray Bytes(int n, int seed = 0) {
  QByteArray b(n, '\0');
  for (int i = 0; i < n; ++i) b[i] = static_cast<char>(seed + i);
  return b;
}

// A hit must lie wholly inside a stored item whose bytes reach that far. Asking for 0x10C in an
// item at 0x100 gives offset 12, which 8 held bytes cannot serve although the item claims 16; the
// search then goes on to the item at 0x108, where offset 4 yields 50 + 4 = 54.
TEST(SnapshotItemStore, GetLoadedDataCases) {
  const U64 M = SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_MEMORY;
  // Stored registers carry the script flag but the requests do not, so a match must not depend on
  // equal flags.
  const U64 R = SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_CPU_REG;
  struct CASE {
    const char* Name;
    std::vector<std::pair<CSnapshotDataItem, QByteArray>> Stored;
    CSnapshotDataItem Asked;
    bool Found;
    QByteArray Expected;
  } cases[] = {
      {"last four of sixteen", {{Item(M, 0x100, 16), Bytes(16)}}, Item(M, 0x10C, 4), true, Bytes(4, 12)},
      {"short bytes passed over", {{Item(M, 0x100, 16), Bytes(8)}}, Item(M, 0x10C, 4), false, {}},
      {"short one passed, next taken",
       {{Item(M, 0x100, 16), Bytes(8)}, {Item(M, 0x108, 8), Bytes(8, 50)}},
       Item(M, 0x10C, 4),
       true,
       Bytes(4, 54)},
      {"range before the stored one", {{Item(M, 0x100, 16), Bytes(16)}}, Item(M, 0xFC, 8), false, {}},
      {"range past the stored end", {{Item(M, 0x100, 16), Bytes(16)}}, Item(M, 0x10E, 4), false, {}},
      {"register by index",
       {{Item(R, 13, 8), Bytes(8, 7)}},
       Item(SNAPSHOT_ITEM_CPU_REG, 13, 8),
       true,
       Bytes(8, 7)},
      {"other register index",
       {{Item(R, 13, 8), Bytes(8, 7)}},
       Item(SNAPSHOT_ITEM_CPU_REG, 14, 8),
       false,
       {}},
      {"no wrap at the top of the address space",
       {{Item(M, ~0ull - 3, 4), Bytes(4)}},
       Item(M, ~0ull - 1, 8),
       false,
       {}},
      {"empty store", {}, Item(M, 0, 4), false, {}},
  };
  for (const CASE& c : cases) {
    // The store outlives each case, so leftovers would answer the next lookup.
    SnapshotData_ClearItems();
    for (const auto& s : c.Stored) SnapshotData_AddItem(s.first, s.second);
    QByteArray got;
    EXPECT_EQ(CSnapshotDataItem::GetLoadedData(c.Asked, &got), c.Found) << c.Name;
    if (c.Found) {
      EXPECT_EQ(got, c.Expected) << c.Name;
    }
  }
  SnapshotData_ClearItems();
}

TEST(SnapshotItemStore, TargetItemsCountAndCopy) {
  SnapshotData_ClearItems();
  EXPECT_EQ(SnapshotData_GetTargetItems(0, nullptr), 0u);
  SnapshotData_AddItem(Item(SNAPSHOT_ITEM_CPU_REG, 0, 8));
  SnapshotData_AddItem(Item(SNAPSHOT_ITEM_MEMORY, 0x20000000, 4096));
  CSnapshotDataItem items[1];
  // A capacity of 0 asks for the count alone, even with a buffer given; with room for one, the
  // return value is the number copied.
  EXPECT_EQ(SnapshotData_GetTargetItems(0, items), 2u);
  EXPECT_EQ(SnapshotData_GetTargetItems(1, items), 1u);
  EXPECT_EQ(items[0].Flags, static_cast<U64>(SNAPSHOT_ITEM_CPU_REG));
  SnapshotData_ClearItems();
}

TEST(SnapshotTexts, CopyTextCutsAndTerminates) {
  char buffer[4] = {'x', 'x', 'x', 'x'};
  // The result is the full source length, whatever fits: 4 bytes take "abc" and the terminator,
  // yet 6 is returned.
  EXPECT_EQ(SnapshotData_CopyText("abcdef", 0, nullptr), 6u);
  EXPECT_EQ(SnapshotData_CopyText("abcdef", 4, buffer), 6u);
  EXPECT_STREQ(buffer, "abc");
  // With size 0 not even a terminator is written, so the earlier text must survive.
  EXPECT_EQ(SnapshotData_CopyInfo("xyz", 0, buffer), 0);
  EXPECT_STREQ(buffer, "abc");
}

}  // namespace
