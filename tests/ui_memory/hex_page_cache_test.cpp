// The hex editor's page cache: merging reads (dropped, applied, partly applied; repainted lines and change
// marks), shifting with the scroll, the copy of one line for painting, the scroll bar position; and the
// bytes per line that a width gives.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "ui/windows/memory/hex_editor_text.h"
#include "ui/windows/memory/hex_page_cache.h"

namespace {

constexpr U64 kStart = 0x20000000;

// Four lines of 16 bytes.
HEX_PAGE_GEOMETRY Geometry(U64 maxAddr = 0xFFFFFFFF) {
  HEX_PAGE_GEOMETRY g;
  g.BytesPerLine = 16;
  g.VisibleLines = 4;
  g.MaxAddr = maxAddr;
  return g;
}

struct READ {
  std::vector<U8> data, status;
};
READ Bytes(size_t n, U8 first = 0, U8 status = HEX_BYTE_VALID) {
  READ r{std::vector<U8>(n), std::vector<U8>(n, status)};
  std::iota(r.data.begin(), r.data.end(), first);
  return r;
}

class HexPageCacheTest : public ::testing::Test {
 protected:
  CHexPageCache::APPLY_RESULT Apply(U64 a, const READ& r, const HEX_PAGE_GEOMETRY& g = Geometry()) {
    lines.clear();
    return cache.Apply(g, a, r.data.size(), r.data.data(), r.status.data(), lines, marks);
  }
  CHexPageCache cache;
  QSet<I32> lines;
  QMap<U64, U8> marks;
};

TEST_F(HexPageCacheTest, ReadsMergeRepaintTheirLinesAndMarkChanges) {
  cache.SetViewStart(kStart);
  // The first read sizes the cache to the page; every line held unread bytes.
  ASSERT_EQ(Apply(kStart, Bytes(64)), CHexPageCache::APPLY_DONE);
  EXPECT_EQ(cache.GetSize(), 64u);
  EXPECT_EQ(lines, (QSet<I32>{0, 1, 2, 3}));
  EXPECT_TRUE(marks.isEmpty()) << "bytes not read before are no change";
  EXPECT_EQ(cache.GetData()[63], 63);

  // The same bytes again: nothing to repaint.
  ASSERT_EQ(Apply(kStart, Bytes(64)), CHexPageCache::APPLY_DONE);
  EXPECT_TRUE(lines.isEmpty());

  // One valid byte changes: age 1, only its line.
  READ r = Bytes(64);
  r.data[20] = 0xEE;
  ASSERT_EQ(Apply(kStart, r), CHexPageCache::APPLY_DONE);
  EXPECT_EQ(lines, QSet<I32>{1});
  EXPECT_EQ(marks, (QMap<U64, U8>{{kStart + 20, 1}}));

  // An unreadable byte turning valid with its old value repaints without a mark; a byte that becomes
  // unreadable is no change of value either.
  marks.clear();
  r.status[40] = HEX_BYTE_UNREADABLE;
  Apply(kStart, r);
  r.status[40] = HEX_BYTE_VALID;
  ASSERT_EQ(Apply(kStart, r), CHexPageCache::APPLY_DONE);
  EXPECT_EQ(lines, QSet<I32>{2});
  EXPECT_TRUE(marks.isEmpty());

  // A read of the same page size that misses the page is dropped; a partly overlapping one applies to
  // the overlap.
  const std::vector<U8> before = cache.GetData();
  EXPECT_EQ(Apply(kStart + 64, Bytes(64, 0x80)), CHexPageCache::APPLY_DROPPED);
  EXPECT_EQ(cache.GetData(), before);
  ASSERT_EQ(Apply(kStart + 56, Bytes(16, 0x80)), CHexPageCache::APPLY_DONE);
  EXPECT_EQ(cache.GetData()[56], 0x80);
  EXPECT_EQ(cache.GetData()[63], 0x87);
  EXPECT_EQ(lines, QSet<I32>{3});
  EXPECT_EQ(marks.size(), 8);

  // Hidden (no page): the editor is told to forget its marks; no line is repainted.
  HEX_PAGE_GEOMETRY hidden = Geometry();
  hidden.VisibleLines = 0;
  EXPECT_EQ(Apply(kStart, Bytes(64, 0x40), hidden), CHexPageCache::APPLY_INVALIDATED);
  EXPECT_TRUE(lines.isEmpty());
  EXPECT_EQ(Apply(kStart, READ{}), CHexPageCache::APPLY_IGNORED);
}

TEST_F(HexPageCacheTest, ShiftKeepsTheBytesThatStayVisible) {
  struct CASE {
    const char* what;
    U64 viewStart;
    I32 n;
    U64 newStart;
    int firstKept;  // the old index now at the front (shift up) or at index |n| (shift down); -1 none
  };
  const CASE cases[] = {
      {"down the memory by one line", 0x100, 16, 0x110, 16},
      {"up the memory by one line", 0x100, -16, 0xF0, 0},
      {"by more than the page", 0x100, 100, 0x140, -1},
      {"up past address 0", 0x8, -16, 0x0, 0},
  };
  for (const CASE& c : cases) {
    cache.SetViewStart(c.viewStart);
    cache.Resize(64);
    Apply(c.viewStart, Bytes(64));
    cache.Shift(c.n);
    EXPECT_EQ(cache.GetViewStart(), c.newStart) << c.what;
    const U64 moved = c.n > 0 ? cache.GetViewStart() - c.viewStart : c.viewStart - cache.GetViewStart();
    for (U64 i = 0; i < 64; ++i) {
      // Index i shows address newStart + i: the old byte of that address when it was cached, else unread.
      const U64 address = cache.GetViewStart() + i;
      const bool kept = address >= c.viewStart && address < c.viewStart + 64;
      ASSERT_EQ(cache.GetStatus()[i], kept ? HEX_BYTE_VALID : HEX_BYTE_NO_DATA) << c.what << " " << i;
      if (kept) {
        ASSERT_EQ(cache.GetData()[i], U8(address - c.viewStart)) << c.what << " " << i;
      }
    }
    EXPECT_LE(moved, 64u) << c.what;
  }
  cache.Shift(0);
  cache.Resize(0);
  cache.Shift(5);
  EXPECT_EQ(cache.GetSize(), 0u);
}

TEST_F(HexPageCacheTest, CopyOutOfOneLineUpToTheHighestAddress) {
  const U64 m = 0xFFFF;
  cache.SetViewStart(m - 47);  // three lines end at M
  Apply(m - 47, Bytes(48), Geometry(m));
  U8 data[16], status[16];
  EXPECT_EQ(cache.CopyOut(m - 15, 16, m, data, status), 0);
  EXPECT_EQ(data[15], 47);
  EXPECT_EQ(status[15], HEX_BYTE_VALID);
  // A line reaching beyond the cache: the cached part, the rest unread.
  EXPECT_EQ(cache.CopyOut(m - 7, 16, m, data, status), -1);
  EXPECT_EQ(data[7], 47);
  EXPECT_EQ(status[8], HEX_BYTE_NO_DATA);
  // Past M (a view start of M + 1) and outside the cache: nothing.
  EXPECT_EQ(cache.CopyOut(m + 1, 16, m, data, status), -1);
  EXPECT_EQ(status[0], HEX_BYTE_NO_DATA);
  EXPECT_EQ(cache.CopyOut(0, 16, m, data, status), -1);
  EXPECT_EQ(status[0], HEX_BYTE_NO_DATA);
  EXPECT_EQ(cache.CopyOut(0, 0xFFFFFFFF, m, data, status), -1);

  // A page cut at M: the bytes beyond it are neither cached nor repainted.
  cache.SetViewStart(m - 31);
  cache.Resize(64);
  ASSERT_EQ(Apply(m - 31, Bytes(32), Geometry(m)), CHexPageCache::APPLY_DONE);
  EXPECT_EQ(lines, (QSet<I32>{0, 1}));
}

TEST(HexPageCache, ScrollBarPosition) {
  const U64 m = 0xFFFFFFFF;
  EXPECT_EQ(CHexPageCache::ScrollBarPosition(0, m, 64, 16), 0);
  EXPECT_EQ(CHexPageCache::ScrollBarPosition(m - 48, m, 64, 16), 100);
  EXPECT_EQ(CHexPageCache::ScrollBarPosition(0x80000000, m, 64, 16), 50);
  EXPECT_EQ(CHexPageCache::ScrollBarPosition(0, 0x30, 64, 16), 0) << "a page as large as the memory";
}

TEST(HexEditorGeometry, BytesPerLineForWidth) {
  struct ROW {
    const char* what;
    I32 width, charWidth;
    U32 addrSize, itemSize, bytes;
  };
  // A byte takes 1/8 + 1/B + 3 columns, the address 2S + 3.
  const ROW rows[] = {
      {"fits 23 bytes", 106 * 7, 7, 4, 1, 16},
      {"fits 1.5 bytes", 25 * 7, 7, 8, 1, 1},
      {"24 columns", 24 * 7, 7, 1, 1, 0},
      {"no character width yet", 800, 0, 4, 1, 0},
      {"one-pixel characters across 3840 pixels", 3840, 1, 4, 1, 512},
      {"4-byte items", 80 * 7, 7, 4, 4, 16},
      {"8-byte items group by 16", 200 * 7, 7, 8, 8, 32},
  };
  for (const ROW& r : rows)
    EXPECT_EQ(HEX_EDITOR_LAYOUT::BytesPerLineForWidth(r.width, r.charWidth, r.addrSize, r.itemSize), r.bytes)
        << r.what;
}

}  // namespace
