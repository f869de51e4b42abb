// The memory usage window's geometry without painting: the folded axis and its gaps, nested widths, lane
// measuring and widths, the slider's scale formula; and the lanes of a program file against readelf.
#include <gtest/gtest.h>

#include <QFile>
#include <QTextStream>
#include <cmath>

#include "tests/ui_memory_usage/memory_usage_fixture.h"

using namespace memusage_test;

namespace {

// Checks the numbers behind the memory usage drawing in two ways. The first tests fill the global
// memory map by hand and drive a bare CMemoryUsageLayout, with no window: they add regions, call
// Finish to sort and renumber them, then call Show, and only then read widths, gaps and scale. The
// later tests load a memory map file and a program into a real window and compare the resulting
// lists with a stored text file. Since the map is global, each layout test starts with an
// initialised map and clears it at the end.
class MemoryUsageLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    MemMap_Init(nullptr);
    layout.SetFont(TestFont());
  }
  void TearDown() override { MemMap_Clear(); }
  // Measures the map and shows it at slider value z in a canvas of 400 x 300.
  void Show(int z, int canvasWidth = 400) {
    // Reset so that the widths come from the map as it is now, since several tests change the
    // regions between two calls of Show. Measuring comes before UpdateView because the view is
    // laid out over the measured lanes.
    layout.Measured = false;
    layout.Remeasure(canvasWidth);
    layout.UpdateView(QSize(canvasWidth, 300), true, z, 0, 0);
  }
  CMemoryUsageLayout layout;
};

// Three segments far apart: A at 0x1000, B at 0x8000 and C at 0x20000 fold to 0, 0x100 and 0x300 with a
// gap before B and before C.
void ThreeApart() {
  Add(0, 0x1000, 0x100, "A");
  Add(0, 0x8000, 0x200, "B");
  Add(0, 0x20000, 0x10, "C");
  Finish();
}

// At an offset, the axis adds one gap height for each gap at or below it. The last byte of A,
// 0xFF, is not moved, the first of B, 0x100, moves by g, and C at 0x300 moves by 2 * g.
TEST_F(MemoryUsageLayout, AxisPositionsRoundTripAndAPositionInAGapMapsToTheRegionAbove) {
  ThreeApart();
  Show(CMemoryUsageLayout::SliderForScale(1.0));
  ASSERT_EQ(layout.Gaps, (std::vector<U64>{0x100, 0x300}));
  EXPECT_EQ(layout.LayoutEnd, 0x310u);  // the folded end, not the highest address 0x20010
  // The gap height depends on the scale, so it is read after Show.
  const double g = layout.GapHeight();
  const struct {
    U64 offset;
    double axis;
  } cases[] = {{0, 0},
               {0x50, 0x50},
               {0xFF, 0xFF},
               {0x100, 0x100 + g},
               {0x1FF, 0x1FF + g},
               {0x300, 0x300 + 2 * g},
               {0x30F, 0x30F + 2 * g}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(layout.ToAxis(c.offset), c.axis) << c.offset;
    EXPECT_EQ(layout.FromAxis(c.axis), c.offset) << c.offset;
  }
  // The first gap covers the axis from 0x100 to 0x100 + g, the second from 0x300 + g to 0x300 + 2
  // * g. Every place inside one maps to the first offset of the region above it.
  for (double inside : {0.25, 0.5, 0.99}) {
    EXPECT_EQ(layout.FromAxis(0x100 + inside * g), 0x100u) << inside;
    EXPECT_EQ(layout.FromAxis(0x300 + g + inside * g), 0x300u) << inside;
  }
  // Places below the axis are clamped to offset 0, as the result is unsigned.
  EXPECT_EQ(layout.FromAxis(-5), 0u);
}

// The scale is in axis units per pixel, so two units are 2 / scale pixels: 20 at 0.1, where the 25
// pixels win, but 50 at 0.04 and 200 at 0.01. The two rules meet at 0.08.
TEST_F(MemoryUsageLayout, AGapIs25PixelsOrTwoAxisUnitsWhenThatIsMore) {
  ThreeApart();
  const struct {
    double scale;
    double pixels;
  } cases[] = {{0.1, 25}, {1.0, 25}, {100.0, 25}, {0.01, 200}, {0.04, 50}};
  for (const auto& c : cases) {
    Show(CMemoryUsageLayout::SliderForScale(c.scale));
    // The slider holds an integer, so the scale it gives back is only close to the one asked for.
    ASSERT_NEAR(layout.YScale, c.scale, c.scale * 1e-6);
    MEMMAP_REGION a, b;
    ASSERT_EQ(MemMap_GetRegion(0, 0, &a), 0);
    ASSERT_EQ(MemMap_GetRegion(0, 1, &b), 0);
    // Pixel y grows downwards: A's top edge lies the gap below B's bottom edge.
    const double aTop = layout.Forward.mapRect(layout.RegionRect(&a)).top();
    const double bBottom = layout.Forward.mapRect(layout.RegionRect(&b)).bottom();
    EXPECT_NEAR(aTop - bBottom, c.pixels, 1e-6) << c.scale;
  }
}

TEST_F(MemoryUsageLayout, NestedRegionsAreAThirdAndTwoThirdsOfTheLane) {
  Add(0, 0x0, 0x1000, "outer");
  Add(0, 0x100, 0x200, "middle");
  Add(0, 0x150, 0x10, "inner");
  Finish();
  Show(0);
  // The deepest lane is 2, so there are three nesting depths and the width is divided by three. A
  // region at depth d gets (3 - d) thirds, and all of them start at the lane's left edge.
  ASSERT_EQ(MemMap_GetMaxLane(0), 2);
  const double w = layout.LaneWidth(0);
  const double expected[] = {w, w * 2 / 3, w / 3};
  for (U32 i = 0; i < 3; ++i) {
    MEMMAP_REGION r;
    ASSERT_EQ(MemMap_GetRegion(0, i, &r), 0);
    const QRectF m = layout.RegionRect(&r);
    EXPECT_NEAR(m.width(), expected[i], 1e-9) << i;
    EXPECT_EQ(m.x(), layout.LaneLeft(0)) << i;
  }
}

TEST_F(MemoryUsageLayout, LongListsAreMeasuredOnSampledLabels) {
  // Even regions have short names, odd ones long names: a step of 2 never measures a long one.
  const QByteArray longName(60, 'W');
  const struct {
    U32 count;
    bool measuresLong;
  } cases[] = {{2500, false}, {999, true}};
  for (const auto& c : cases) {
    // Each case needs an empty map, or the second would add to the 2500 regions of the first.
    MemMap_Init(nullptr);
    for (U32 i = 0; i < c.count; ++i) Add(0, 0x10 * U64(i), 0x10, i % 2 ? longName.constData() : "a");
    Finish();
    Show(0, 2000);
    // With only short names measured, the lane falls back to its minimum: the wider of the text
    // "999 Regions" and the address text plus one pixel. This single lane is also the last one, so
    // the long name is not cut to 300 pixels.
    const int floor = std::max(layout.TextWidth(QStringLiteral("999 Regions")), layout.AddressLabelWidth + 1);
    const int wide = layout.TextWidth(QString::fromLatin1(longName));
    EXPECT_EQ(layout.NaturalWidths[0], c.measuresLong ? wide : floor) << c.count;
  }
}

TEST_F(MemoryUsageLayout, LabelsAreCutTo300PixelsExceptInTheLastLane) {
  const QByteArray longName(80, 'W');
  Add(0, 0x1000, 0x100, longName.constData());
  Add(1, 0x1000, 0x80);
  Finish();
  Show(0);
  ASSERT_EQ(layout.LaneCount, 2u);
  ASSERT_GT(layout.TextWidth(QString::fromLatin1(longName)), 300);
  EXPECT_EQ(layout.NaturalWidths[0], 300);
  EXPECT_EQ(layout.LaneWidths[0], static_cast<int>(300 + 2 * layout.DigitWidth));

  // With list 1 empty, lane 0 becomes the last lane and the same name is measured at its full
  // width.
  MemMap_ClearRegions(1);
  MemMap_Renumber();
  Show(0);
  ASSERT_EQ(layout.LaneCount, 1u);
  EXPECT_EQ(layout.NaturalWidths[0], layout.TextWidth(QString::fromLatin1(longName)));
}

TEST_F(MemoryUsageLayout, LaneZeroIsNeverNarrowerThanTheAddressText) {
  // Set before Show, since the address text is measured for this size: 8 bytes make 16 hex digits.
  layout.AddressSize = 8;
  Add(0, 0x1000, 0x100, "a");
  Add(1, 0x1000, 0x80);
  Finish();
  Show(0);
  ASSERT_GT(layout.AddressLabelWidth + 1, layout.TextWidth(QStringLiteral("999 Regions")));
  EXPECT_EQ(layout.AddressLabelWidth, layout.TextWidth(QStringLiteral("FFFFFFFFFFFFFFFF")));
  EXPECT_EQ(layout.NaturalWidths[0], layout.AddressLabelWidth + 1);
  // Lane 1 is not held to the address text.
  EXPECT_EQ(layout.NaturalWidths[1], layout.TextWidth(QStringLiteral("999 Regions")));
}

TEST_F(MemoryUsageLayout, TheLastLaneIsStretchedToTheCanvasNeverNarrowed) {
  Add(0, 0x1000, 0x100, "a");
  Add(1, 0x1000, 0x80);
  Finish();
  Show(0, 1000);
  const int last = 1;
  EXPECT_EQ(layout.LaneWidths[last],
            static_cast<int>(1000 - layout.LaneLeft(last) - layout.DigitWidth / 2.0));
  // The digit width is cut to an integer before it is doubled, while the inner lane's expected
  // width above is cut after the sum. A digit width of 7.6 would add 14 here and 15 there.
  const int natural = layout.NaturalWidths[last] + 2 * static_cast<int>(layout.DigitWidth);
  Show(0, 50);
  EXPECT_EQ(layout.LaneWidths[last], natural);
  EXPECT_GT(layout.Scene.width(), layout.View.width());
}

TEST_F(MemoryUsageLayout, SliderAndScale) {
  EXPECT_DOUBLE_EQ(CMemoryUsageLayout::ScaleForSlider(0), 0.01);  // 100 pixels per byte
  EXPECT_NEAR(CMemoryUsageLayout::ScaleForSlider(CMemoryUsageLayout::kSliderMax), 0.01 * std::exp(15.0),
              1e-6);
  const struct {
    double scale;
    int slider;
  } cases[] = {
      {0.0, 0},  // a size-0 request: ln(0) must not reach the integer conversion
      {-1.0, 0},
      {std::nan(""), 0},
      {0.005, 0},
      {0.01, 0},
      {1e12, CMemoryUsageLayout::kSliderMax},
      {std::numeric_limits<double>::infinity(), CMemoryUsageLayout::kSliderMax},
  };
  // NaN compares false with every number, so a plain lower bound check would let it through; it
  // has to give 0 like the scales below the minimum.
  for (const auto& c : cases) EXPECT_EQ(CMemoryUsageLayout::SliderForScale(c.scale), c.slider) << c.scale;
  for (double s : {0.02, 1.0, 7.5, 30000.0})
    EXPECT_NEAR(CMemoryUsageLayout::ScaleForSlider(CMemoryUsageLayout::SliderForScale(s)), s, s * 1e-7);
}

// ---- a program file against the cross binutils ----------------------------------------------------------

struct EXPECTED_REGION {
  char kind;
  U64 start;
  U64 size;
  QString name;
};

// Each line holds a kind letter, a start, a size and perhaps a name, separated by single spaces;
// shorter lines are skipped. Base 0 lets the numbers be decimal or 0x hexadecimal. The file also
// holds L lines with an address and a source line, which come back as regions too, so callers must
// filter by kind.
std::vector<EXPECTED_REGION> ReadExpected(const char* file) {
  std::vector<EXPECTED_REGION> out;
  QFile f(QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_memory_usage/expected/") + QLatin1String(file));
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function must return
  // one.
  EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text)) << file;
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QStringList f2 = in.readLine().split(QLatin1Char(' '));
    if (f2.size() < 3) continue;
    out.push_back({f2[0].at(0).toLatin1(), f2[1].toULongLong(nullptr, 0), f2[2].toULongLong(nullptr, 0),
                   f2.size() > 3 ? f2[3] : QString()});
  }
  return out;
}

class MemoryUsageProgram : public WindowTest {};

TEST_F(MemoryUsageProgram, SectionsAndSymbolsMatchReadelfAndTheLaneItemsFollowThem) {
  ASSERT_EQ(MemMap_LoadFile(Fixture("segments.xml").toUtf8().constData()), 0);
  ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf")), 0);
  window->Init();
  FitAll();
  ASSERT_EQ(L().LaneCount, 3u);

  std::vector<EXPECTED_REGION> sections, symbols;
  for (const EXPECTED_REGION& e : ReadExpected("cm4_o0_regions.txt")) {
    if (e.kind == 'S') sections.push_back(e);
    if (e.kind == 'Y') symbols.push_back(e);
  }
  // Compares number, starts and sizes, not names. A failing ASSERT leaves only the lambda, so the
  // other list is still checked.
  const auto check = [](U32 list, const std::vector<EXPECTED_REGION>& expected) {
    const std::vector<EXPECTED_REGION>& want = expected;
    ASSERT_EQ(MemMap_GetRegionCount(list), want.size()) << list;
    for (U32 i = 0; i < want.size(); ++i) {
      MEMMAP_REGION r;
      ASSERT_EQ(MemMap_GetRegion(list, i, &r), 0);
      EXPECT_EQ(r.Start, want[i].start) << list << " " << i;
      EXPECT_EQ(r.Size, want[i].size) << list << " " << i;
    }
  };
  check(1, sections);
  check(2, symbols);

  // Fitted with Show All, every lane's items run through its top-level regions in order, without holes.
  for (U32 list = 0; list < 3; ++list) {
    const std::vector<MEMUSAGE_ITEM>& items = L().Items[list];
    ASSERT_FALSE(items.empty()) << list;
    MEMMAP_REGION first, last;
    ASSERT_TRUE(CMemoryUsageLayout::FirstTopLevelRegion(list, &first));
    ASSERT_TRUE(CMemoryUsageLayout::LastTopLevelRegion(list, &last));
    EXPECT_EQ(items.front().First.ListIndex, first.ListIndex) << list;
    EXPECT_EQ(items.back().Last.ListIndex, last.ListIndex) << list;
    // Only a growing order is required, not consecutive indices: nested regions have indices too,
    // such as STACK at 2, which lies in RAM and belongs to no top-level run.
    for (size_t i = 1; i < items.size(); ++i)
      EXPECT_GT(items[i].First.ListIndex, items[i - 1].Last.ListIndex) << list << " " << i;
  }
  // The segments: FLASH, RAM and STACK nested in RAM.
  MEMMAP_REGION stack;
  ASSERT_EQ(MemMap_GetRegion(0, 2, &stack), 0);
  EXPECT_EQ(stack.Start, 0x2001F000u);
  EXPECT_EQ(stack.Lane, 1);
  EXPECT_EQ(L().RegionLabel(&stack), QStringLiteral("STACK"));
}

TEST_F(MemoryUsageProgram, LanesFollowTheListsThatHoldRegions) {
  // Segments only: one lane.
  ASSERT_EQ(MemMap_LoadFile(Fixture("segments.xml").toUtf8().constData()), 0);
  window->Init();
  FitAll();
  EXPECT_EQ(L().LaneCount, 1u);
  EXPECT_EQ(L().LeftmostList(), 0u);

  // A program without segments: sections left of symbols.
  window->Clear();
  ASSERT_EQ(ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf")), 0);
  window->Init();
  FitAll();
  ASSERT_EQ(L().LaneCount, 2u);
  // LaneLists gives the list shown in each lane. An empty list takes no lane, so here lane 0 shows
  // list 1.
  EXPECT_EQ(L().LaneLists[0], 1u);
  EXPECT_EQ(L().LaneLists[1], 2u);
  EXPECT_LT(L().LaneLeft(0), L().LaneLeft(1));
  // Closed here because another program is opened next; TearDown closes that last one.
  ELFW_Close();

  // A stripped program with segments: segments and sections.
  window->Clear();
  ASSERT_EQ(MemMap_LoadFile(Fixture("segments.xml").toUtf8().constData()), 0);
  ASSERT_EQ(ELFW_Open(Fixture("cm4_o0_stripped.elf")), 0);
  window->Init();
  FitAll();
  ASSERT_EQ(L().LaneCount, 2u);
  EXPECT_EQ(L().LaneLists[0], 0u);
  EXPECT_EQ(L().LaneLists[1], 1u);
}

}  // namespace
