/*
 * Paints one graph pane into an off-screen image and copies that to the screen. A paint first
 * settles what depends on the view, which is the label texts and boxes at the hover marker and the
 * rows of the value axis, and then draws from back to front. View times include the pane's origin
 * while sample times count from 0, so times are shifted by Origin() between the two. The drawing
 * helpers use the view without a null test; paintEvent calls them only when one is set. The cursor
 * boxes pass through the graphs, which hold text and rectangle between the steps.
 */
#include "ui/windows/timeline/plot/graph_painter.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "expr/expr_services.h"
#include "foundation/conversions.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"

namespace {

// Values closer than this count as equal, so rounding noise neither breaks a flat run nor shows up
// in a label that should read 0.
constexpr double kSame = 1e-15;
// Limits the loop turns per graph in one paint; a graph that needs more is drawn up to that point
// and cut there.
constexpr int kMaxDrawSteps = 100000;
constexpr double kSingleSampleRun = 100000;  // a lone sample shows as a 100 ns run
constexpr U32 kElfClass32 = 1;

void MoveBy(QRect& r, int dy) { r.translate(0, dy); }

}  // namespace

int Plot_PointWidth(double spacingPixels) { return spacingPixels < 5 ? 2 : (spacingPixels < 200 ? 3 : 5); }

// Fixes one box near each end of the range, pushes the two apart until the remaining boxes fit
// between them, and calls itself for those with the narrower range. Every level takes two boxes
// out, so the recursion ends at one box or none.
QList<PLOT_LABEL_BOX> SpreadLabelBoxes(QList<PLOT_LABEL_BOX> boxes, int top, int bottom) {
  if (boxes.isEmpty()) return boxes;
  if (boxes.size() == 1) {
    QRect& r = boxes[0].Rect;
    if (r.top() < top)
      r.moveTop(top);
    else if (r.bottom() > bottom)
      r.moveBottom(bottom);
    return boxes;
  }
  int a = 0, b = 1;
  for (int i = 1; i < boxes.size(); ++i) {
    if (boxes[i].Rect.top() < boxes[a].Rect.top()) {
      a = i;
      continue;
    }
    if (i != b && boxes[i].Rect.bottom() > boxes[b].Rect.bottom()) b = i;
  }
  // Both searches can end on box 1, as b starts there. The two ends must be different boxes, since
  // each is taken out of the list and placed on its own, so b is chosen again.
  if (a == b) {
    b = a == 0 ? 1 : 0;
    for (int i = 0; i < boxes.size(); ++i)
      if (i != a && boxes[i].Rect.bottom() > boxes[b].Rect.bottom()) b = i;
  }
  PLOT_LABEL_BOX boxA = boxes[a], boxB = boxes[b];
  QList<PLOT_LABEL_BOX> others;
  for (int i = 0; i < boxes.size(); ++i)
    if (i != a && i != b) others.append(boxes[i]);
  if (boxA.Rect.top() < top) boxA.Rect.moveTop(top);
  if (boxB.Rect.bottom() > bottom) boxB.Rect.moveBottom(bottom);
  // Rows the gap must offer: 10, plus height and 10 for each box in between. One box of height 20
  // needs 10 + 30 = 40; with only 30 rows free, h is 5 and each end moves by 5.
  int need = 10;
  for (const PLOT_LABEL_BOX& box : others) need += box.Rect.height() + 10;
  const int space = boxB.Rect.top() - boxA.Rect.bottom();
  if (need > space) {
    const int h = (need - space) / 2;
    const int roomAbove = boxA.Rect.top() - top, roomBelow = bottom - boxB.Rect.bottom();
    if (h <= std::min(roomAbove, roomBelow)) {
      MoveBy(boxA.Rect, -h);
      MoveBy(boxB.Rect, h);
    } else if (roomBelow > roomAbove) {
      // The end with less room goes to its limit and the other takes the remainder, so the gap
      // still opens by 2 * h. With h = 20 and 5 rows above, the upper box moves up 5 and the lower
      // one down 35.
      MoveBy(boxA.Rect, -roomAbove);
      MoveBy(boxB.Rect, 2 * h - roomAbove);
    } else {
      MoveBy(boxB.Rect, roomBelow);
      MoveBy(boxA.Rect, -(2 * h - roomBelow));
    }
  }
  QList<PLOT_LABEL_BOX> result{boxB};
  result += SpreadLabelBoxes(others, boxA.Rect.bottom() + 10, boxB.Rect.top() - 10);
  result.append(boxA);
  return result;
}

CGraphPainter::CGraphPainter(int pane, QWidget* parent)
    : CPlotPainter(parent), SourceIndex(pane >= 0 && pane < PLOT_PANE_COUNT ? pane : -1) {}

CGraphPainter::~CGraphPainter() = default;

int CGraphPainter::AddGraph(const QString& name, int displayFormat, U32 valueType, U32 valueSize, U8 isSigned,
                            const QString& unit) {
  const int index = PlotGraph_Add(SourceIndex, name, displayFormat, valueType, valueSize, isSigned, unit);
  if (index < 0) return -1;
  // Asked again after each accepted graph, since ValueLabelText appends this text to the axis
  // labels.
  m_UnitText = PlotGraph_CommonUnit(SourceIndex);
  update();
  return index;
}

void CGraphPainter::AddSamples(U64 first, U64 count) { PlotGraph_AddSamples(SourceIndex, first, count); }

void CGraphPainter::ResetGraphStatistics() { PlotGraph_ResetStatistics(SourceIndex); }

void CGraphPainter::ResetGraphColors() {
  PlotGraph_ResetColors(SourceIndex);
  update();
}

QColor CGraphPainter::GetDefaultGraphColor(int index) { return PlotGraph_DefaultColor(index); }

// The place of sample time 0 on the view's time axis: with DataMin 1000 and DataOffset 200, a
// sample at 50 is drawn at 1250.
I64 CGraphPainter::Origin() const { return m_pView ? m_pView->DataMin + m_pView->DataOffset : 0; }

PLOT_MIN_MAX CGraphPainter::GetValueRange(I64 from, I64 to) const {
  return PlotGraph_GetValueRange(SourceIndex, std::max<I64>(from - Origin(), 0),
                                 std::max<I64>(to - Origin(), 0));
}

// ---- graphs ----

void CGraphPainter::DrawGraphs(QPainter& painter) {
  // Walks each graph from left to right, a step being one pixel or the way to the next sample if
  // that is farther. t and cur are the place reached; prevT and prevV are the point up to which
  // lines are drawn, so an unchanged value only moves t on.
  const PLOT_VIEW& v = *m_pView;
  const QRect ruler = GetRulerRect();
  painter.save();
  painter.setClipRect(v.HasPaneBelow ? rect()
                                     : rect().adjusted(0, 0, 0, -(ruler.bottom() - ruler.top() + 1)));
  const I64 origin = Origin();
  const U64 count = PlotSource_GetSampleCount(SourceIndex);
  const double pw = v.PixelWidth;
  const auto line = [&](double t0, double v0, double t1, double v1) {
    painter.drawLine(MapToPixel(t0, v0), MapToPixel(t1, v1));
  };
  for (int g = 0; g < PlotGraph_GetCount(SourceIndex) && count != 0; ++g) {
    const PLOT_GRAPH& graph = PlotGraph_Get(SourceIndex, g);
    if (!graph.Shown || !graph.Valid) continue;
    painter.setPen(QPen(graph.DrawColor(), 1));
    // A negative answer of the lookup is raised to 0, so the first sample is used for it.
    const auto find = [&](double t) {
      return std::max<I64>(PlotSource_FindSampleAtTime(SourceIndex, U64(std::max(0.0, t))), 0);
    };
    double t = double(std::max(v.ViewportLeft, origin));
    I64 cur = find(t - double(origin));
    double prevV = PlotGraph_GetScaledValue(graph, U64(cur));
    double prevT = t;
    // A flat run grows with every step; it is drawn once, when it ends.
    bool flat = false;
    double flatFrom = 0, flatTo = 0, flatValue = 0;
    const auto endFlat = [&]() {
      if (flat) line(flatFrom, flatValue, flatTo, flatValue);
      flat = false;
    };
    int steps = 0;
    while (t <= double(v.ViewportRight)) {
      if (U64(cur) >= count || steps >= kMaxDrawSteps) break;
      ++steps;
      // Looks one column ahead. The same sample there means nothing new in this column, so the
      // walk jumps to the next sample. With 10 time units per pixel and samples at 0, 100 and 105,
      // it goes from 0 to 100 in one step, then finds the sample at 105 and draws a column stroke.
      I64 j = find(t + pw - double(origin));
      double c;
      if (j == cur) {
        j = cur + 1;
        if (U64(j) >= count) break;
        t = double(PlotSource_GetSampleTime(SourceIndex, U64(j))) + double(origin);
        c = PlotGraph_GetScaledValue(graph, U64(j));
        if (std::fabs(c - prevV) >= kSame) {
          endFlat();
          line(prevT, prevV, t, prevV);
          line(t, prevV, t, c);
          prevT = t;
          prevV = c;
        }
      } else {
        const PLOT_MIN_MAX raw =
            PlotGraph_GetMinMax(graph, I64(t - double(origin)), I64(t + pw - double(origin)));
        double lo = std::min(graph.Scaled(raw.Low), graph.Scaled(raw.High));
        double hi = std::max(graph.Scaled(raw.Low), graph.Scaled(raw.High));
        // The value held so far and the value the column ends on belong to the stroke, so that it
        // joins the lines on both sides.
        lo = std::min(lo, prevV);
        hi = std::max(hi, prevV);
        c = PlotGraph_GetScaledValue(graph, U64(j));
        lo = std::min(lo, c);
        hi = std::max(hi, c);
        t += pw;
        if (std::fabs(lo - hi) >= kSame) {
          endFlat();
          line(prevT, prevV, t, prevV);
          line(t, lo, t, hi);
          prevT = t;
          prevV = c;
        }
      }
      cur = j;
      // Holds only if this step drew nothing, since drawing moves prevT up to t. The longer run
      // replaces the one noted before, so many equal samples cost a single line.
      if (std::fabs(c - prevV) < kSame && prevT < t) {
        flat = true;
        flatFrom = prevT;
        flatTo = t;
        flatValue = c;
      } else if (count == 1) {
        line(prevT, c, prevT + kSingleSampleRun, c);
      }
    }
    endFlat();
    // A lone sample has no successor, so the loop breaks in its first step with nothing drawn;
    // without this line the value would be invisible.
    if (count == 1 && steps == 1) line(prevT, prevV, prevT + kSingleSampleRun, prevV);
  }
  painter.restore();
}

void CGraphPainter::DrawGraphPoints(QPainter& painter) {
  const PLOT_VIEW& v = *m_pView;
  if (v.PixelWidth == 0) return;
  // One more row above and below keeps points that lie right on the edge of the plot.
  const QRect bounds = GetPlotRect().adjusted(0, -1, 0, 1);
  const I64 origin = Origin();
  const U64 count = PlotSource_GetSampleCount(SourceIndex);
  painter.save();
  for (int g = 0; g < PlotGraph_GetCount(SourceIndex); ++g) {
    const PLOT_GRAPH& graph = PlotGraph_Get(SourceIndex, g);
    if (!graph.Shown || !graph.Valid) continue;
    const double spacing = count ? double(v.DataWidth) / double(count) : 0;
    // The mean sample distance in pixels picks the width: 1,000,000 time units with 1000 samples
    // at 100 units per pixel give 10, so the pen is 3 wide.
    painter.setPen(QPen(graph.DrawColor(), Plot_PointWidth(spacing / v.PixelWidth)));
    const auto point = [&](double time, double value) {
      const QPointF p = MapToPixel(time, value);
      if (bounds.contains(p.toPoint())) painter.drawPoint(p);
    };
    double t = double(std::max(v.ViewportLeft, origin));
    const double end = double(std::min(v.ViewportRight, v.DataMax));
    I64 previous = 0;
    // Sample times are whole numbers, so steps below 1 would only repeat the same lookup.
    const double advance = std::max(1.0, v.PixelWidth);
    while (t < end) {
      const I64 index = PlotSource_FindSampleAtTime(SourceIndex, U64(std::max(0.0, t - double(origin))));
      const I64 h = index < 0 ? 0 : I64(PlotSource_GetSampleTime(SourceIndex, U64(index)));
      if (index >= 0 && h != previous) {
        // When the last column's sample is less than two columns away, others may lie between, so
        // the lowest and highest value since then are drawn. At 100 units per pixel this holds for
        // samples at 500 and 650, but not for 500 and 900.
        if (std::fabs(double(h - previous)) < 2 * v.PixelWidth) {
          const PLOT_MIN_MAX raw = PlotGraph_GetMinMax(graph, previous, h);
          point(double(h + origin), graph.Scaled(raw.Low));
          point(double(h + origin), graph.Scaled(raw.High));
        } else {
          point(double(h + origin), PlotGraph_GetScaledValue(graph, U64(index)));
        }
      }
      t += advance;
      previous = h;
    }
  }
  painter.restore();
}

// ---- value axis ----

void CGraphPainter::ComputeValueLabels() {
  const PLOT_VIEW& v = *m_pView;
  // A row step of 0 would keep the loop below from ending; the negated test also catches NaN.
  if (v.ValuePerDiv == 0 || !(v.DivHeight > 0)) {
    m_LabelValues.clear();
    m_LabelRows.clear();
    return;
  }
  // The distance in rows from value 0 to the bottom edge. With ViewportBottom 12, PixelHeight 0.1,
  // ValuePerDiv 5 and DivHeight 50, b is 120 and n is 2: the first label is 10 and lies 20 rows
  // below the edge. The loop climbs from there by one division at a time.
  const double b = v.PixelHeight > 0 ? v.ViewportBottom / v.PixelHeight : 0;
  const double n = std::trunc(b / v.DivHeight);
  double value = n * v.ValuePerDiv;
  double row = GetPlotRect().bottom() + 1 + (b - n * v.DivHeight);
  // Bounds the length of the list. The return comes before the clearing, so the labels of the
  // previous paint stay.
  if (row - 3 > 100 * v.DivHeight) return;
  m_LabelValues.clear();
  m_LabelRows.clear();
  while (row >= 3 - FontHeight) {
    m_LabelValues.append(value);
    m_LabelRows.append(I64(row));
    value += v.ValuePerDiv;
    row -= v.DivHeight;
  }
}

void CGraphPainter::DrawValueGrid(QPainter& painter) {
  const PLOT_VIEW& v = *m_pView;
  const int plotBottom = GetPlotRect().bottom();
  const int left = 8 * DigitWidth, right = width() - 1;
  painter.setPen(Util_ShiftColor(Util_GetBaseColor(), 30));
  for (I64 row : m_LabelRows)
    if (std::llabs(row - plotBottom) > 1) painter.drawLine(left, int(row), right, int(row));
  // Value 0 must lie at least one pixel inside both edges. ViewportBottom is negative here, so the
  // quotient moves the row up: -5 at 0.1 per pixel gives 50 rows.
  if (v.PixelHeight > 0 && v.ViewportBottom <= -v.PixelHeight && v.PixelHeight <= v.ViewportTop &&
      v.DataWidth > 0) {
    painter.setPen(QColor::fromRgba(PLOT_COLOR_ZERO_LINE));
    const int row = int(v.ViewportBottom / v.PixelHeight + plotBottom + 1);
    painter.drawLine(left, row, right, row);
  }
  painter.setPen(Util_GetTextColor(true));
}

QString CGraphPainter::ValueLabelText(double value) const {
  QString text;
  // From 1 per division on, fractions are dropped. The step through I64 is needed for negative
  // values, whose direct conversion from double to U64 is undefined.
  if (m_pView->ValuePerDiv >= 1)
    text = Util_FormatWithUnit(U64(I64(value)), 2, true, true, UNIT_TABLE_METRIC);
  else
    text = QString::number(std::fabs(value) < kSame ? 0.0 : value, 'g', 4);
  if (!m_UnitText.isEmpty()) text += QLatin1Char(' ') + m_UnitText;
  return text;
}

void CGraphPainter::DrawValueLabels(QPainter& painter) {
  QStringList texts;
  LabelColumnWidth = 0;
  for (double value : m_LabelValues) {
    texts.append(ValueLabelText(value));
    LabelColumnWidth = std::max(LabelColumnWidth, 3 + DigitWidth * int(texts.last().size()));
  }
  const int rulerTop = GetRulerRect().top();
  if (LabelColumnWidth > 0) painter.fillRect(QRect(0, 0, LabelColumnWidth, rulerTop), BackgroundColor());
  const int half = FontHeight / 2;
  for (int i = 0; i < texts.size(); ++i) {
    int row = int(m_LabelRows[i]);
    if (row >= rulerTop + FontHeight) continue;
    // Rows are text centres. One near the top moves down so that its text is not cut, and one near
    // the ruler moves up to end at it: with FontHeight 14 and the ruler at 200, row 196 becomes
    // 193.
    if (row >= 0 && row < half) row = half;
    if (std::abs(row - rulerTop) < half) row = rulerTop - half;
    DrawLabelTop(painter, QPointF(3, row - half), texts[i]);
  }
}

// ---- names at the cursor ----

bool CGraphPainter::NamesAtCursorShown() const {
  // Building, layout and drawing all ask this same test, so texts and rectangles left by an
  // earlier paint are not drawn while it fails.
  return IsHoverMarkerShown() && m_pView->MouseTime >= Origin() && m_pView->MouseTime <= m_pView->DataMax;
}

void CGraphPainter::BuildCursorNames() {
  if (!NamesAtCursorShown()) return;
  const PLOT_VIEW& v = *m_pView;
  const double r = double(v.MouseTime - Origin());
  const bool hasSamples = PlotSource_GetSampleCount(SourceIndex) != 0;
  for (int g = 0; g < PlotGraph_GetCount(SourceIndex); ++g) {
    PLOT_GRAPH& graph = PlotGraph_Get(SourceIndex, g);
    if (!graph.Valid) continue;
    graph.LabelLines.clear();
    if (!hasSamples || !graph.Shown || !graph.LabelEnabled) continue;
    double w = PlotGraph_GetPeakValue(graph, I64(std::max(0.0, r - v.PixelWidth / 2)), I64(r + v.PixelWidth));
    // The text shows the value with the graph's scale taken out: a peak of 100 at scale 2 prints
    // as 50. LayoutCursorNames keeps the scaled peak, since it needs the place on screen.
    if (graph.Scale != 0 && graph.Scale != 1) w /= graph.Scale;
    QString text =
        Expr_FormatSampleValue(graph.ValueType, graph.ValueSize, graph.Signed != 0, kElfClass32,
                               graph.DisplayFormat, int(PlotSource_GetValueFormat(SourceIndex, graph.Id)), w);
    if (!graph.Unit.isEmpty()) text += QLatin1Char(' ') + graph.Unit;
    if (ShowNamesAtCursor) text += QStringLiteral(" (") + graph.Name + QLatin1Char(')');
    graph.LabelTime = double(v.MouseTime);
    graph.LabelValue = w;
    graph.LabelLines = QStringList{text};
  }
}

void CGraphPainter::LayoutCursorNames() {
  if (!NamesAtCursorShown()) return;
  const PLOT_VIEW& v = *m_pView;
  const double r = double(v.MouseTime - Origin());
  const QFontMetrics metrics(font());
  QList<PLOT_LABEL_BOX> right, left;
  bool onRight = true;
  for (int g = 0; g < PlotGraph_GetCount(SourceIndex); ++g) {
    PLOT_GRAPH& graph = PlotGraph_Get(SourceIndex, g);
    // An invalid rectangle marks a graph without a box, and DrawCursorNames skips it.
    graph.LabelRect = QRect(0, 0, -1, -1);
    if (!graph.Valid || !graph.Shown || !graph.LabelEnabled || graph.LabelLines.isEmpty()) continue;
    int w = 0, h = 0;
    for (const QString& line : graph.LabelLines) {
      w = std::max(w, metrics.horizontalAdvance(line));
      h += metrics.height();
    }
    const double peak =
        PlotGraph_GetPeakValue(graph, I64(std::max(0.0, r - v.PixelWidth / 2)), I64(r + v.PixelWidth));
    const QPoint p = MapToPixel(double(v.MouseTime), peak).toPoint();
    // Boxes alternate between the right and the left of the marker. One that would leave the
    // widget or reach into the label area changes sides, and the next box alternates from the side
    // this one ended on.
    QRect box(0, p.y() + 6, w + 10, h + 4);
    if (onRight)
      box.moveLeft(p.x() + 12);
    else
      box.moveRight(p.x() - 13);
    if (box.right() > width() - 1) {
      box.moveRight(p.x() - 13);
      onRight = false;
    } else if (box.left() < 8 * DigitWidth) {
      box.moveLeft(p.x() + 12);
      onRight = true;
    }
    (onRight ? right : left).append({box, g});
    onRight = !onRight;
  }
  const QRect ruler = GetRulerRect();
  const int top = 3, bottom = height() - 1 + ruler.top() - ruler.bottom() - 6;
  // Each side is spread by itself, as boxes on opposite sides of the marker do not collide.
  // Spreading changes the order, so a box carries its graph's index.
  for (const QList<PLOT_LABEL_BOX>* side : {&right, &left})
    for (const PLOT_LABEL_BOX& box : SpreadLabelBoxes(*side, top, bottom))
      PlotGraph_Get(SourceIndex, box.Graph).LabelRect = box.Rect;
}

void CGraphPainter::DrawCursorNames(QPainter& painter) {
  if (!NamesAtCursorShown() || PlotSource_GetSampleCount(SourceIndex) == 0) return;
  painter.save();
  for (int g = 0; g < PlotGraph_GetCount(SourceIndex); ++g) {
    const PLOT_GRAPH& graph = PlotGraph_Get(SourceIndex, g);
    if (!graph.Valid || !graph.Shown || !graph.LabelEnabled || graph.LabelLines.isEmpty()) continue;
    if (!graph.LabelRect.isValid()) continue;
    painter.setPen(QPen(graph.DrawColor(), 2));
    painter.setBrush(Util_GetBaseColor());
    painter.drawRect(graph.LabelRect);
    painter.setPen(Util_GetTextColor(true));
    painter.drawText(graph.LabelRect, Qt::AlignCenter, graph.LabelLines.join(QLatin1Char('\n')));
  }
  painter.restore();
}

// ---- paint ----

void CGraphPainter::paintEvent(QPaintEvent*) {
  const qreal ratio = devicePixelRatioF();
  // Opaque, as every paint fills it: it goes to the screen as a copy, without blending.
  if (m_BackBuffer.size() != size() * ratio) m_BackBuffer = QImage(size() * ratio, QImage::Format_RGB32);
  QImage& image = m_BackBuffer;
  image.setDevicePixelRatio(ratio);
  if (m_pView) {
    // The order matters: the layout measures the lines that the first call builds.
    BuildCursorNames();
    LayoutCursorNames();
    ComputeValueLabels();
  }
  UpdateCursorShape();
  {
    // The inner block ends this painter before the finished image is drawn to the widget.
    QPainter painter(&image);
    PaintBackground(painter);
    if (m_pView) {
      DrawValueGrid(painter);
      DrawRuler(painter);
      DrawTimeGrid(painter);
      if (m_pView->DrawPoints)
        DrawGraphPoints(painter);
      else
        DrawGraphs(painter);
      if (m_pView->OffsetMode) DrawOffsetRect(painter);
      DrawMarkers(painter);
      // Has to follow the graphs, since it fills the label column with the background; the boxes
      // at the cursor then go on top.
      DrawValueLabels(painter);
      DrawCursorNames(painter);
      if (!m_pView->OffsetMode) DrawSelectionRect(painter);
    }
  }
  QPainter widgetPainter(this);
  widgetPainter.drawImage(0, 0, image);
}
