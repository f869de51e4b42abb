// The painted pane, grabbed offscreen: graph lines, points, ruler, grid, markers and label boxes sampled
// against the mapping of the source values. The gallery runs the same scenes on the screen under Xvfb.
#include <gtest/gtest.h>

#include <QTest>

#include "plot_scenes.h"
#include "test_app.h"

namespace {

QImage GrabPainter(PlotHarness& h, int pane, const QString&) { return h.Grab(pane); }

void ExpectAll(const SceneChecks& checks) {
  for (const SCENE_CHECK& check : checks) EXPECT_TRUE(check.Ok) << qPrintable(check.What);
}

struct PlotPainterTest : ::testing::Test {
  void SetUp() override { ResetSyntheticPanes(1); }
  void TearDown() override { ResetSyntheticPanes(1); }
  std::unique_ptr<PlotHarness> Show(int panes) {
    auto h = std::make_unique<PlotHarness>(panes, TestPlotFont());
    h->move(0, 0);
    h->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(h.get(), 120000));
    return h;
  }
};

TEST_F(PlotPainterTest, GraphLinesKeepSpikesAndDrawFlatRunsAndSteps) {
  auto h = Show(1);
  ExpectAll(SceneGraphLines(*h, GrabPainter));
}

TEST_F(PlotPainterTest, PointWidthFollowsSampleSpacing) {
  auto h = Show(1);
  ExpectAll(ScenePoints(*h, GrabPainter));
  struct {
    double Spacing;
    int Width;
  } cases[] = {{0, 2}, {4.99, 2}, {5, 3}, {199.9, 3}, {200, 5}, {1e9, 5}};
  for (const auto& c : cases) EXPECT_EQ(Plot_PointWidth(c.Spacing), c.Width) << c.Spacing;
}

TEST_F(PlotPainterTest, RulerGridMarkersAndLabelBoxes) {
  auto h = Show(2);
  ExpectAll(SceneMarkers(*h, GrabPainter));
}

TEST_F(PlotPainterTest, ValueLabelsAndZeroLine) {
  auto h = Show(1);
  FillPane(0, 1000, [](int i) { return i % 200 - 100.0; });
  FitWidth(*h);
  const QImage image = h->Grab(0);
  CGraphPainter* p = h->painter(0);
  const QVector<double>& values = p->GetValueLabels();
  ASSERT_GE(values.size(), 2);
  // Label rows lie where the mapping puts their values.
  for (int i = 0; i < values.size(); ++i)
    EXPECT_NEAR(double(p->GetValueLabelRows()[i]), p->MapToPixel(0, values[i]).y(), 1.0) << values[i];
  // The zero line crosses the plot at the row of value 0.
  const int zeroRow = int(p->MapToPixel(0, 0).y());
  EXPECT_GT(CountColour(image, PLOT_COLOR_ZERO_LINE, QRect(0, zeroRow - 1, 800, 3)), 300);
  EXPECT_GT(p->GetLabelColumnWidth(), 3);
}

TEST(PlotGeometry, RulerAndPlotRectangles) {
  // Font height 10: the ruler is 18 pixels high; the plot leaves 8 digit widths for the value labels.
  EXPECT_EQ(Plot_GetRulerRect(800, 300, 10, false), QRect(QPoint(-1, 282), QPoint(800, 299)));
  EXPECT_EQ(Plot_GetPlotRect(800, 300, 10, 7, false), QRect(QPoint(56, 3), QPoint(799, 280)));
  EXPECT_EQ(Plot_GetPlotRect(800, 300, 10, 7, false).height(), 300 - 18 - 4);
  // With a pane below: no ruler, the plot reaches 4 pixels above the bottom.
  EXPECT_FALSE(Plot_GetRulerRect(800, 300, 10, true).isValid());
  EXPECT_EQ(Plot_GetPlotRect(800, 300, 10, 7, true).height(), 300 - 4);
  // Time and pixel map both ways; a zero scale counts as 1.
  PLOT_VIEW v{};
  v.ViewportLeft = 5000;
  v.PixelWidth = 250;
  v.PixelHeight = 0.5;
  const QRect plot = Plot_GetPlotRect(800, 300, 10, 7, false);
  const QPointF at = Plot_MapToPixel(v, plot, 7, 5000 + 250 * 100, 10);
  EXPECT_DOUBLE_EQ(at.x(), 156);
  EXPECT_DOUBLE_EQ(at.y(), 3 + 278 - 20);
  EXPECT_EQ(Plot_TimeAt(v, 7, 156), 5000 + 250 * 100);
  v.PixelWidth = 0;
  EXPECT_DOUBLE_EQ(Plot_MapToPixel(v, plot, 7, 5010, 0).x(), 66);
  // Without a time per pixel there are no divisions.
  EXPECT_LT(Plot_GetDivisions(v).Last, Plot_GetDivisions(v).First);
}

TEST(PlotGeometry, MarkerLabelTexts) {
  PLOT_VIEW v{};
  v.PixelWidth = 1000;
  v.Cursor = 2500000;
  EXPECT_EQ(GetMarkerLabelNames(PLOT_LABEL_HOVER, v), QStringList({"Time", "Cursor"}));
  EXPECT_EQ(FormatSignedTime(-1234567000, true, true), QString(QChar(0x2212)) + "0.001 234 567 s");
  EXPECT_EQ(FormatSignedTime(0, false, false), "+0.000000 s");
  v.OffsetMode = 1;
  EXPECT_EQ(GetMarkerLabelNames(PLOT_LABEL_CURSOR, v), QStringList());
  EXPECT_EQ(GetMarkerLabelValues(PLOT_LABEL_MARK, 3500000, v),
            QStringList({QString(QChar(0x2212)) + "0.000 001 000 s"}));
}

}  // namespace

namespace {

// The painter's label drawing, open to the test.
struct LabelPainter : CPlotPainter {
  using CPlotPainter::DrawLabel;
  using CPlotPainter::LabelWidth;
};

QImage Blank(int dpi) {
  QImage image(160, 40, QImage::Format_RGB32);
  image.fill(Qt::white);
  const int dotsPerMeter = qRound(dpi / 0.0254);
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  return image;
}

// Where ink lies: the bounding box of the pixels that are not white.
QRect InkOf(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != qRgb(255, 255, 255)) box |= QRect(x, y, 1, 1);
  return box;
}

}  // namespace

// Labels drawn from the glyph table land where drawText puts them, at their advance width, on devices of
// other resolutions too; a text with characters outside the table is drawn by drawText itself.
TEST_F(PlotPainterTest, LabelsFromTheGlyphTableLookAsDrawTextDrawsThem) {
  LabelPainter plot;
  // In points, so that the device's resolution sizes it.
  QFont font = TestPlotFont();
  font.setPointSize(10);
  for (const int dpi : {96, 144}) {
    for (const QString& text : {QStringLiteral("+12.5 ms"), QStringLiteral("-3.448 s"),
                                QStringLiteral("0  mA"), QStringLiteral("\u2192 5 \u00b5s")}) {
      SCOPED_TRACE(dpi);
      SCOPED_TRACE(text.toStdString());
      QImage ours = Blank(dpi), theirs = Blank(dpi);
      int width = 0;
      {
        QPainter painter(&ours);
        painter.setFont(font);
        plot.DrawLabel(painter, 6, 24, text);
        width = plot.LabelWidth(painter, text);
      }
      {
        QPainter painter(&theirs);
        painter.setFont(font);
        painter.drawText(6, 24, text);
        EXPECT_EQ(width, QFontMetrics(painter.font(), &theirs).horizontalAdvance(text));
      }
      const QRect a = InkOf(ours), b = InkOf(theirs);
      ASSERT_FALSE(b.isEmpty());
      EXPECT_LE(std::abs(a.left() - b.left()), 1);
      EXPECT_LE(std::abs(a.right() - b.right()), 1);
      EXPECT_EQ(a.top(), b.top());
      EXPECT_EQ(a.bottom(), b.bottom());
    }
  }
}
