// The memory usage window's painting, sampled from grabs of the canvas: lane fills and a gap, five nested
// boxes, a run of tiny regions, address texts and the continuation mark of a cut region, regions that show
// only their names, and the selection frame with and without the focus. Runs offscreen and on Xvfb.
#include <gtest/gtest.h>

#include <QImage>

#include "tests/ui_memory_usage/memory_usage_fixture.h"
#include "ui/theme/ui_util.h"

using namespace memusage_test;

namespace {

QRgb Rgb(const QColor& c) { return c.rgb() | 0xFF000000u; }

class MemoryUsagePaint : public WindowTest {
 protected:
  QImage Grab() { return Canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  QRgb At(const QImage& image, QPointF p) { return image.pixel(p.toPoint()) | 0xFF000000u; }
  // Whether a colour occurs in the rectangle (clipped to the image).
  static bool Has(const QImage& image, QRect area, QRgb color) {
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if ((image.pixel(x, y) | 0xFF000000u) == color) return true;
    return false;
  }
  // Pixels darker than mid-grey in the rectangle: text.
  static int Dark(const QImage& image, QRect area) {
    area &= image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (qGray(image.pixel(x, y)) < 110) ++n;
    return n;
  }
  static QRgb Frame() { return Rgb(Util_ShiftColor(Util_ShiftColor(Util_GetTextColor(true), 30), 150)); }
  static QRgb RunFrame() { return Rgb(Util_ShiftColor(Util_ShiftColor(Util_GetTextColor(true), 30), 180)); }
};

TEST_F(MemoryUsagePaint, ThreeLanesWithAGapBetweenTwoRuns) {
  for (U64 base : {0x1000u, 0x9000u}) {
    Add(0, base, 0x1000, "SEG");
    Add(1, base, 0x800);
    Add(2, base, 0x400);
  }
  Finish();
  FitAll();
  ASSERT_EQ(L().LaneCount, 3u);
  const QImage image = Grab();
  image.save(QStringLiteral("memory_usage_lanes.png"));  // left in the build folder to look at
  const QRgb fills[] = {0xFFF2F2F7, Rgb(Util_GetAlternateBaseColor(0)), 0xFFFFFDF7};
  for (U32 list = 0; list < 3; ++list) {
    for (U32 index = 0; index < 2; ++index) {
      const QRectF r = PixelRect(list, index);
      EXPECT_EQ(At(image, QPointF(r.left() + 2, r.top() + 3)), fills[list]) << list << " " << index;
    }
  }
  // The gap between the runs: 25 pixels of background across every lane.
  const double above = PixelRect(0, 1).bottom(), below = PixelRect(0, 0).top();
  EXPECT_NEAR(below - above, 25, 1e-6);
  for (U32 list = 0; list < 3; ++list)
    EXPECT_EQ(At(image, QPointF(PixelRect(list, 0).center().x(), (above + below) / 2)),
              Rgb(Util_GetBaseColor()))
        << list;
}

TEST_F(MemoryUsagePaint, ASegmentWithTwoRegionsHoldingOneMoreEachShowsFiveBoxes) {
  Add(0, 0x0, 0x1000, "S");
  Add(0, 0x100, 0x300, "A");
  Add(0, 0x180, 0x80, "a");
  Add(0, 0x800, 0x300, "B");
  Add(0, 0x880, 0x80, "b");
  Finish();
  FitAll();
  const QImage image = Grab();
  for (U32 i = 0; i < 5; ++i) {
    const QRectF r = PixelRect(0, i);
    // The top edge of every box, nested ones drawn over the boxes that hold them.
    const QRect edge(int(r.left() + r.width() / 2) - 1, int(r.top()) - 1, 3, 3);
    EXPECT_TRUE(Has(image, edge, Frame())) << i;
    // Its left half's right edge is inside the box that holds it.
    if (i % 3 != 0) {
      EXPECT_LT(r.right(), PixelRect(0, i - 1).right()) << i;
    }
  }
}

TEST_F(MemoryUsagePaint, ARunOfTwelveTinyRegionsIsOneCountedBox) {
  Add(0, 0x0, 0x30000, "ALL");
  Add(2, 0x0, 0x10000);
  for (U64 i = 0; i < 12; ++i) Add(2, 0x18000 + 4 * i, 4);
  Add(2, 0x20000, 0x10000);
  Finish();
  FitAll();
  const std::vector<MEMUSAGE_ITEM>& items = L().Items[2];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].SizeClass, 2);
  EXPECT_EQ(items[1].Last.ListIndex - items[1].First.ListIndex + 1, 12u);
  const QImage image = Grab();
  const QRectF run = L().ItemRect(items[1], true);
  EXPECT_TRUE(Has(image, QRect(int(run.center().x()) - 2, int(run.top()) - 1, 5, 3), RunFrame()));
}

TEST_F(MemoryUsagePaint, ARegionCutAtTheTopShowsItsHighestVisibleAddressOnTheTopEdgeWithAMark) {
  Add(0, 0x0, 0x10000, "TALL");
  Finish();
  FitAll();
  // Half the region in view, its top cut.
  window->SetScale(0x8000 / double(L().DrawArea.height()));
  window->ScrollTo(0, 0);
  const QRectF r = PixelRect(0, 0);
  ASSERT_LT(r.top(), 0);
  ASSERT_GT(r.height(), 5.0 * L().LineHeight);
  U64 low = 0, high = 0;
  MEMMAP_REGION region;
  ASSERT_EQ(MemMap_GetRegion(0, 0, &region), 0);
  L().VisibleAddressRange(region, &low, &high);
  EXPECT_EQ(low, 0u);
  EXPECT_NEAR(double(high), L().View.height(), 1);

  const QImage image = Grab();
  const int line = static_cast<int>(L().LineHeight), top = L().DrawArea.top();
  const int laneRight = L().LaneLeft(0) + L().LaneWidth(0);
  // The high address: text centred on the drawing area's top edge; the low one above the bottom edge.
  const QRect highBand(L().LaneLeft(0), top - line / 2, L().LaneWidth(0), line);
  EXPECT_GT(Dark(image, highBand), 10);
  EXPECT_GT(Dark(image, QRect(L().LaneLeft(0), int(r.bottom()) - 2 * line, L().LaneWidth(0), 2 * line)), 10);
  // The continuation mark beside it, in dark grey, near the lane's right edge.
  EXPECT_TRUE(Has(image, QRect(laneRight - 3 * int(L().DigitWidth), top - 3, 3 * int(L().DigitWidth), 7),
                  Rgb(QColor(Qt::darkGray))));
}

TEST_F(MemoryUsagePaint, MiddleSizedRegionsAndSymbolsShowNoAddresses) {
  // Heights in line heights: a segment of 4.5 shows its name only, one of 7 its addresses too, a symbol of
  // 9 never any address.
  Add(0, 0x0, 0x1000, "MID");
  Add(0, 0x2000, 0x1000, "BIG");
  Add(2, 0x4000, 0x1000);
  Finish();
  FitAll();
  const double lh = L().LineHeight;
  ASSERT_GT(lh, 5);
  const struct {
    U32 list;
    U32 index;
    double lines;
    bool addresses;
  } cases[] = {{0, 0, 4.5, false}, {0, 1, 7, true}, {2, 0, 9, false}};
  for (const auto& c : cases) {
    MEMMAP_REGION r;
    ASSERT_EQ(MemMap_GetRegion(c.list, c.index, &r), 0);
    window->SetScale(double(r.Size) / (c.lines * lh));
    window->ScaleToFitFile(r.DisplayPos, U64(r.Size * L().DrawArea.height() / (c.lines * lh)));
    const QRectF p = PixelRect(c.list, c.index);
    ASSERT_NEAR(p.height(), c.lines * lh, 1) << c.lines;
    const QImage image = Grab();
    // Address texts sit half a line inside the top and bottom edges; the name in the middle.
    const QRect topLine(int(p.left()) + 2, int(p.top()) + 2, int(p.width()) - 4, int(lh * 1.4));
    const QRect middle(int(p.left()) + 2, int(p.center().y() - lh / 2), int(p.width()) - 4, int(lh));
    EXPECT_EQ(Dark(image, topLine) > 0, c.addresses) << c.lines;
    if (c.list == 0) {
      EXPECT_GT(Dark(image, middle), 0) << c.lines;
    }
  }
}

TEST_F(MemoryUsagePaint, TheSelectionFrameIsDarkerWithoutTheFocus) {
  Add(0, 0x0, 0x1000, "A");
  Add(0, 0x1000, 0x1000, "B");
  Finish();
  FitAll();
  ASSERT_EQ(window->SelectRegion(REGION_TYPE_SEGMENT, 0x1000), 0);
  const QRectF r = L().ItemRect(window->GetSelection(), false);
  const QRect leftEdge(int(r.left()) - 1, int(r.center().y()), 3, 1);
  window->OnFocusChanged(true);
  EXPECT_TRUE(Has(Grab(), leftEdge, Rgb(Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT))));
  window->OnFocusChanged(false);
  const QColor inactive = window->palette().color(QPalette::Inactive, QPalette::Highlight).darker(200);
  EXPECT_TRUE(Has(Grab(), leftEdge, Rgb(inactive)));
}

}  // namespace
