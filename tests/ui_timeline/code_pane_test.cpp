// The code pane's painter over the call levels of the traced run of cm4_calllevels.elf, in the window form as
// the timeline hosts it: every block of the independent walk (tests/core/calllevels/walk.py) that is wide
// enough is filled in the colour of its kind and named as binutils name its function; the exception handlers'
// marked blocks, labels only where they fit, instruction ticks only when zoomed in, and the task periods and
// markers of a context-switch function.
#include <gtest/gtest.h>

#include <QPainter>
#include <set>

#include "code_pane_harness.h"
#include "ui/theme/ui_util.h"

using namespace codepane;

namespace {

struct CodePaneTest : ::testing::Test {
  std::unique_ptr<CodePane> pane;
  std::vector<WalkRow> walk;
  std::map<U64, FunctionInfo> functions;

  void SetUp() override {
    const std::string error = LoadFixture(splitAt());
    if (!error.empty()) GTEST_SKIP() << error;
    walk = ReadWalk();
    functions = ReadFunctions();
    pane = std::make_unique<CodePane>();
  }
  void TearDown() override {
    pane.reset();
    UnloadFixture();
  }
  virtual U64 splitAt() { return 0; }

  // Columns where the grid or the cursor may be drawn over a block.
  std::set<int> LineColumns() {
    std::set<int> columns;
    const PLOT_DIVISIONS d = Plot_GetDivisions(pane->view);
    for (I64 i = d.First; i <= d.Last; ++i)
      for (int dx = -1; dx <= 1; ++dx) columns.insert(Plot_DivisionColumn(pane->view, i) + dx);
    for (int dx = -1; dx <= 1; ++dx) columns.insert(pane->view.CursorX + dx);
    return columns;
  }
  // A pixel inside the block above its label (rows are the font plus 6 high, the label is centred), off the
  // grid lines, nearest the block's middle.
  QPoint FillPixel(const QRectF& r, const std::set<int>& avoid) {
    const int y = int(std::ceil(r.top())) + 2;
    const int mid = int(r.center().x());
    for (int d = 0; d < r.width() / 2 - 3; ++d)
      for (int x : {mid - d, mid + d})
        if (!avoid.count(x)) return QPoint(x, y);
    return QPoint(-1, -1);
  }
  U64 FunctionStartOf(const char* name) {
    for (const auto& [start, f] : functions)
      if (f.Name == name) return start;
    return 0;
  }
};

TEST_F(CodePaneTest, BlocksOfTheWalkInTheColourOfTheirKindAndNamedAsNm) {
  const QImage image = pane->Grab();
  const std::set<int> avoid = LineColumns();
  const QRgb plain = Util_GetAlternateBaseColor(2).rgba();
  int checked = 0;
  for (const WalkRow& r : walk) {
    const QRectF rect = pane->RectOf(r);
    if (rect.width() < TIMELINE_MIN_LABEL_WIDTH) continue;
    SCOPED_TRACE(testing::Message() << "level " << r.Level << " function " << std::hex << r.Function
                                    << std::dec << " " << r.Start << ".." << r.End);
    // The store holds the same block.
    ITraceCallSegment found;
    ASSERT_EQ(
        pane->handler->BlockAtLevelAndTime(r.Level, CTimelinePainter::IndexToTime(r.Start + 0.5), &found), 0);
    EXPECT_EQ(found.Start, r.Start);
    EXPECT_EQ(found.End, r.End);
    EXPECT_EQ(found.Function, FunctionNumber(r.Function));
    // The label is the display name: the plain name, decorated with the signature as the preference asks.
    const QString name = CTimelinePainter::GetFunctionText(found.Function, false);
    if (r.Function == ~0ull) {
      EXPECT_EQ(name, QStringLiteral("<unknown>"));
    } else {
      EXPECT_EQ(name.toStdString(), functions.at(r.Function).Name);
      EXPECT_TRUE(CTimelinePainter::GetFunctionName(found.Function).startsWith(name));
    }
    const QPoint p = FillPixel(rect, avoid);
    ASSERT_GE(p.x(), 0);
    const bool marked = CTimelinePainter::IsMarkedFunction(found.Function);
    EXPECT_EQ(image.pixel(p), marked ? TIMELINE_COLOR_MARKED : plain) << "pixel " << p.x() << "," << p.y();
    ++checked;
  }
  EXPECT_GT(checked, 40) << "most blocks are wide enough at Fit Width";
  EXPECT_EQ(CTimelinePainter::GetFunctionName(TIMELINE_NO_FUNCTION), QStringLiteral("<unknown>"));
  EXPECT_EQ(CTimelinePainter::GetFunctionAddress(TIMELINE_NO_FUNCTION), ~0ull);
}

TEST_F(CodePaneTest, NarrowBlocksHaveNoLabel) {
  const QImage image = pane->Grab();
  const std::set<int> avoid = LineColumns();
  int narrow = 0;
  for (const auto& [rel, entry] : pane->painter()->GetCollectedBlocks()) {
    ITraceCallSegment b;
    ASSERT_EQ(ITrace_GetRelCallLevelEntry(rel, entry, &b), 0);
    const QRectF r = pane->painter()->GetBlockRect(b).normalized();
    if (r.width() >= TIMELINE_MIN_LABEL_WIDTH || r.width() < 4) continue;
    // No glyph inside the outline: not one pixel in the label's colour (black on marked blocks).
    const QRgb text =
        CTimelinePainter::IsMarkedFunction(b.Function) ? 0xFF000000 : Util_GetTextColor(true).rgba();
    ASSERT_NE(text, TIMELINE_COLOR_OUTLINE);
    for (int x = int(std::floor(r.left())); x <= int(std::ceil(r.right())); ++x)
      for (int y = int(std::floor(r.top())); y <= int(std::ceil(r.bottom())); ++y)
        if (!avoid.count(x)) {
          EXPECT_NE(image.pixel(x, y), text) << x << "," << y;
        }
    ++narrow;
  }
  EXPECT_GT(narrow, 0) << "the handlers' blocks are narrow at Fit Width";
}

TEST_F(CodePaneTest, MarkedHandlersAreRoundedWithItalicLabels) {
  const U64 pendsv = FunctionStartOf("PendSV_Handler");
  const U32 f = FunctionNumber(pendsv);
  ASSERT_TRUE(CTimelinePainter::IsMarkedFunction(f));
  ASSERT_TRUE(CTimelinePainter::IsMarkedFunction(FunctionNumber(FunctionStartOf("SysTick_Handler"))));
  EXPECT_FALSE(CTimelinePainter::IsMarkedFunction(FunctionNumber(FunctionStartOf("main"))));
  const WalkRow* row = nullptr;
  for (const WalkRow& r : walk)
    if (r.Function == pendsv) row = row ? row : &r;
  ASSERT_NE(row, nullptr);
  // Zoomed in until the handler's 11 instructions span some 400 pixels, the block in the middle.
  pane->handler->SetCustomTimePerPixel(double(kPsPerInst) / 36);
  pane->Refresh();
  pane->handler->SetCursorTime(CTimelinePainter::IndexToTime(row->Start + 5.5));
  pane->handler->ShowTime(CTimelinePainter::IndexToTime(row->Start + 5.5));
  pane->Refresh();
  const QImage image = pane->Grab();
  const QRectF r = pane->RectOf(*row);
  ASSERT_GT(r.width(), 200);
  const QPoint corner(int(std::ceil(r.left())) + 1, int(std::ceil(r.top())) + 1);
  EXPECT_NE(image.pixel(corner), TIMELINE_COLOR_MARKED) << "the corner is rounded off";
  EXPECT_EQ(image.pixel(int(r.left() + r.height() / 3 + 3), int(std::ceil(r.top())) + 2),
            TIMELINE_COLOR_MARKED);

  // The label as drawn against the same text set upright and in italics.
  const QString name = CTimelinePainter::GetFunctionName(f);
  const QRect inner = r.toAlignedRect().adjusted(2, 2, -2, -2).intersected(image.rect());
  const auto render = [&](bool italic) {
    QImage ref(image.size(), QImage::Format_ARGB32);
    ref.fill(TIMELINE_COLOR_MARKED);
    QPainter p(&ref);
    QFont font = pane->painter()->font();
    font.setItalic(italic);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(r.intersected(QRectF(image.rect())), Qt::AlignVCenter | Qt::AlignHCenter, name);
    return ref;
  };
  const auto mismatches = [&](const QImage& ref) {
    int n = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
      for (int x = inner.left(); x <= inner.right(); ++x) n += image.pixel(x, y) != ref.pixel(x, y);
    return n;
  };
  const int italic = mismatches(render(true)), upright = mismatches(render(false));
  EXPECT_LT(italic, upright / 4) << "italic " << italic << ", upright " << upright;
}

TEST_F(CodePaneTest, TicksOnlyOnceInstructionsAreTenPixelsApart) {
  const auto ticks = [&](double perPixel) {
    if (perPixel > 0) {
      pane->handler->SetCustomTimePerPixel(perPixel);
      pane->Refresh();
      pane->handler->ShowTime(CTimelinePainter::IndexToTime(1000));
    }
    pane->Refresh();
    const QImage image = pane->Grab();
    int found = 0;
    for (const auto& [rel, entry] : pane->painter()->GetCollectedBlocks()) {
      ITraceCallSegment b;
      ITrace_GetRelCallLevelEntry(rel, entry, &b);
      const QRgb tick = pane->painter()->GetBlockFillColor(b).darker(130).rgba();
      const QRect r = pane->painter()->GetBlockRect(b).normalized().toAlignedRect().intersected(image.rect());
      for (int x = r.left() + 1; x < r.right(); ++x) found += image.pixel(x, r.top() + 2) == tick;
    }
    return found;
  };
  EXPECT_EQ(ticks(0), 0) << "Fit Width";
  // Just above 10 pixels per instruction: the slider's steps make exactly 10 fall either side.
  EXPECT_GT(ticks(double(kPsPerInst) / 10.5), 50) << "10.5 pixels per instruction";
  EXPECT_EQ(ticks(double(kPsPerInst) / 9), 0) << "9 pixels per instruction";
}

struct CodePaneSwitchTest : CodePaneTest {
  U64 splitAt() override {
    // The context-switch function: the first instruction of PendSV_Handler.
    return 0xa8;
  }
};

TEST_F(CodePaneSwitchTest, TaskSwitchMarkersAndPeriods) {
  ASSERT_EQ(ITrace_HasSplits(), 1);
  const U64 markers = ITrace_GetSplitMarkerCount();
  ASSERT_GE(markers, 2u);
  const QImage image = pane->Grab();
  const QList<int>& columns = pane->painter()->GetMarkerColumns();
  // The first marker opens the period under the first column: no marker there; every other one is drawn.
  EXPECT_EQ(U64(columns.size()), markers) << "one marker per switch after the data start";
  const int y = 1;  // above the highest level's row
  for (int x : columns) {
    EXPECT_EQ(image.pixel(x, y), TIMELINE_COLOR_SWITCH) << x;
    EXPECT_EQ(image.pixel(x - 1, y), QColor::fromRgba(TIMELINE_COLOR_SWITCH).darker(105).rgba()) << x;
  }
  // Between the markers the periods show in alternating shades.
  std::set<QRgb> shades;
  for (int i = 0; i + 1 < columns.size(); ++i)
    shades.insert(image.pixel((columns[i] + columns[i + 1]) / 2, y));
  EXPECT_EQ(shades, (std::set<QRgb>{TIMELINE_COLOR_PERIOD_EVEN, TIMELINE_COLOR_PERIOD_ODD}));
}

}  // namespace
