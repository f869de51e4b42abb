// The painted scenes of the plot harness and the checks of their pixels against the mapping of the source
// values (MapToPixel); the offscreen tests grab the painter, the gallery the screen under Xvfb.
#pragma once

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QImage>
#include <QPalette>
#include <QString>
#include <cmath>
#include <functional>
#include <vector>

#include "foundation/sys_var_ids.h"
#include "plot_harness.h"
#include "project/sys_var.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"

struct SCENE_CHECK {
  bool Ok;
  QString What;
};
using SceneChecks = std::vector<SCENE_CHECK>;
// Gives the painted pixels of a pane, named for the gallery's file.
using SceneGrab = std::function<QImage(PlotHarness&, int pane, const QString& name)>;

inline bool Same(QRgb a, QRgb b) { return (a & 0xFFFFFF) == (b & 0xFFFFFF); }
inline bool HasColourNear(const QImage& image, int x, int y, QRgb colour, int dx) {
  for (int c = x - dx; c <= x + dx; ++c)
    if (c >= 0 && c < image.width() && y >= 0 && y < image.height() && Same(image.pixel(c, y), colour))
      return true;
  return false;
}
inline int CountColour(const QImage& image, QRgb colour, QRect area) {
  int n = 0;
  area = area.intersected(image.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += Same(image.pixel(x, y), colour);
  return n;
}
// Pointer away from every pane, so that no hover marker is drawn.
// Away from the panes, and the window told so: the pointer leaving reaches it as an event, as under a real
// display server, not by the pane asking where the pointer is.
inline void ParkPointer(PlotHarness& h) {
  QCursor::setPos(0, 0);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&h, &leave);
}

inline QRgb GraphColour(int index) { return CGraphPainter::GetDefaultGraphColor(index).rgb(); }

// One graph of n samples 1000 ps apart; value(i) gives each.
inline void FillPane(int pane, int n, const std::function<double(int)>& value) {
  g_synthetic[pane].Clear(1);
  for (int i = 0; i < n; ++i) g_synthetic[pane].Append(U64(i) * 1000, {value(i)});
  PlotGraph_SetCount(pane, 0);
  PlotGraph_Add(pane, "g", 0, 0, 4, 1, "");
}

// Fit Width chosen anew, so that the view scrolls to the data's start as the choice does.
inline void FitWidth(PlotHarness& h) {
  if (h.comboTimeScale->currentIndex() == PLOT_TIME_SCALE_FIT) h.comboTimeScale->setCurrentIndex(0);
  h.comboTimeScale->setCurrentIndex(PLOT_TIME_SCALE_FIT);
  h.Refresh();
}

// Fit Width over 10^6 samples with one spike: its column holds the graph colour from the baseline row to the
// spike's row; a constant graph is one row with no vertical strokes; a step has its edge in its column.
inline SceneChecks SceneGraphLines(PlotHarness& h, const SceneGrab& grab) {
  SceneChecks checks;
  ParkPointer(h);
  const int spike = 612345;
  FillPane(0, 1000000, [&](int i) { return i == spike ? 100.0 : 0.0; });
  FitWidth(h);
  CGraphPainter* p = h.painter(0);
  QImage image = grab(h, 0, "spike");
  const QPointF top = p->MapToPixel(double(spike) * 1000, 100), base = p->MapToPixel(double(spike) * 1000, 0);
  const int x = int(std::lround(top.x()));
  bool column = true;
  for (int y = int(std::ceil(top.y())); y <= int(base.y()) - 1; ++y)
    column &= HasColourNear(image, x, y, GraphColour(0), 2);
  checks.push_back(
      {column,
       QStringLiteral("spike: column %1 coloured from row %2 to %3").arg(x).arg(top.y()).arg(base.y())});
  const int midRow = int((top.y() + base.y()) / 2);
  checks.push_back({CountColour(image, GraphColour(0), QRect(0, midRow, image.width(), 1)) <= 3,
                    QStringLiteral("spike: nothing else reaches the middle row")});

  FillPane(0, 10000, [](int) { return 5.0; });
  FitWidth(h);
  image = grab(h, 0, "constant");
  const int row = int(p->MapToPixel(0, 5).y());
  const QRect plot = p->GetPlotRect();
  int rowPixels = 0, otherPixels = 0;
  for (int y = 0; y < image.height(); ++y) {
    const int n = CountColour(image, GraphColour(0), QRect(plot.left(), y, plot.width(), 1));
    (std::abs(y - row) <= 0 ? rowPixels : otherPixels) += n;
  }
  const int span = int(p->MapToPixel(9999.0 * 1000, 5).x() - p->MapToPixel(0, 5).x());
  checks.push_back({rowPixels >= span - 2 && otherPixels == 0,
                    QStringLiteral("constant: %1 pixels on row %2 (span %3), %4 elsewhere")
                        .arg(rowPixels)
                        .arg(row)
                        .arg(span)
                        .arg(otherPixels)});

  // A step over few samples: its edge lies at the column of the step's time.
  FillPane(0, 200, [](int i) { return i < 123 ? 0.0 : 10.0; });
  FitWidth(h);
  image = grab(h, 0, "step");
  const QPointF edgeTop = p->MapToPixel(123000.0, 10), edgeBase = p->MapToPixel(123000.0, 0);
  const int edgeRow = int((edgeTop.y() + edgeBase.y()) / 2);
  int edgeColumn = -1;
  for (int c = 0; c < image.width(); ++c)
    if (Same(image.pixel(c, edgeRow), GraphColour(0))) edgeColumn = c;
  checks.push_back({std::abs(edgeColumn - int(edgeTop.x())) <= 1,
                    QStringLiteral("step: edge at column %1, mapped %2").arg(edgeColumn).arg(edgeTop.x())});
  return checks;
}

// Points: width 2 under 5 pixels of spacing, 3 under 200, 5 beyond. Values alternate between two rows so
// that neighbouring points do not touch.
inline SceneChecks ScenePoints(PlotHarness& h, const SceneGrab& grab) {
  SceneChecks checks;
  ParkPointer(h);
  h.view(0).DrawPoints = 1;
  struct CASE {
    int Samples;
    int Width;
  };
  for (const CASE& c : {CASE{300, 2}, CASE{20, 3}, CASE{3, 5}}) {
    FillPane(0, c.Samples, [](int i) { return i % 2 ? 10.0 : 0.0; });
    FitWidth(h);
    CGraphPainter* p = h.painter(0);
    const double spacing = double(h.view(0).DataWidth) / c.Samples / h.view(0).PixelWidth;
    const QImage image = grab(h, 0, QStringLiteral("points_%1").arg(c.Samples));
    // The point of sample 1 (value 10): the widest run of the colour across its row.
    const QPointF at = p->MapToPixel(1000.0, 10);
    int best = 0;
    for (int y = int(at.y()) - 3; y <= int(at.y()) + 3; ++y) {
      int run = 0;
      for (int x = int(at.x()) - 6; x <= int(at.x()) + 6; ++x) {
        run = x >= 0 && Same(image.pixel(x, y), GraphColour(0)) ? run + 1 : 0;
        best = std::max(best, run);
      }
    }
    checks.push_back({best == c.Width && Plot_PointWidth(spacing) == c.Width,
                      QStringLiteral("points: spacing %1 px drawn %2 wide, expected %3")
                          .arg(spacing)
                          .arg(best)
                          .arg(c.Width)});
  }
  h.view(0).DrawPoints = 0;
  return checks;
}

// Ruler, grid, cursor and hover lines and label boxes on two panes.
inline SceneChecks SceneMarkers(PlotHarness& h, const SceneGrab& grab) {
  SceneChecks checks;
  ParkPointer(h);
  {
    // No data: no markers, and the cursor's division is labelled "0".
    g_synthetic[0].Clear(1);
    g_synthetic[1].Clear(1);
    PlotGraph_SetCount(0, 0);
    PlotGraph_SetCount(1, 0);
    h.Refresh();
    const QImage bottom = grab(h, 1, "no_data");
    CGraphPainter* p1 = h.painter(1);
    const int rulerTop = p1->GetRulerRect().top();
    const PLOT_VIEW& e = h.view(1);
    // The label is drawn with the ruler's pen below the ticks: pixels other than the ruler's background.
    const QRect ruler = p1->GetRulerRect();
    const QRect zeroLabel(e.CursorX - p1->GetDigitWidth(), rulerTop + ruler.height() / 2,
                          2 * p1->GetDigitWidth() + 1, ruler.height() / 2 - 1);
    const QRgb background = p1->palette().color(QPalette::Window).rgb();
    int textPixels = 0;
    for (int y = zeroLabel.top(); y <= zeroLabel.bottom(); ++y)
      for (int x = zeroLabel.left(); x <= zeroLabel.right(); ++x)
        textPixels += !Same(bottom.pixel(x, y), background);
    checks.push_back({e.DataWidth == 0 && CountColour(bottom, PLOT_COLOR_CURSOR, bottom.rect()) == 0 &&
                          Plot_GetPlacedLabelBoxes().isEmpty() && textPixels > 3,
                      QStringLiteral("no data: no markers, \"0\" at the cursor's division (%1 text pixels)")
                          .arg(textPixels)});
  }
  FillPane(0, 20000, [](int i) { return std::sin(i / 1000.0); });
  FillPane(1, 20000, [](int i) { return std::cos(i / 1000.0); });
  h.comboTimeScale->setCurrentIndex(9);  // 1 us / Div
  h.Refresh();
  h.handler(0)->ShowTime(10000000);
  h.Refresh();
  for (int pane = 0; pane < 2; ++pane) h.handler(pane)->SetCursorTime(h.view(0).ViewportLeft + 3000000);
  h.Refresh();
  QImage top = grab(h, 0, "markers_top"), bottom = grab(h, 1, "markers_bottom");
  CGraphPainter* p0 = h.painter(0);
  CGraphPainter* p1 = h.painter(1);
  const QRgb rulerColour = Util_ShiftColor(Util_GetTextColor(true), 110).rgb();
  const QRgb gridColour = Util_ShiftColor(Util_GetBaseColor(), 30).rgb();
  checks.push_back({p0->GetRulerRect().height() <= 0 && p1->GetRulerRect().height() > 0,
                    QStringLiteral("ruler: only the pane without a pane below has one")});
  const int rulerTop = p1->GetRulerRect().top();
  checks.push_back({CountColour(bottom, rulerColour, QRect(0, rulerTop, 800, 1)) > 700 &&
                        CountColour(top, rulerColour, QRect(0, 0, 800, 300)) == 0,
                    QStringLiteral("ruler: its border on the lower pane, none on the upper")});
  const PLOT_VIEW& v = h.view(1);
  const PLOT_DIVISIONS divs = Plot_GetDivisions(v);
  int gridHits = 0, gridTried = 0;
  for (I64 i = divs.First; i <= divs.Last; ++i) {
    const int c = Plot_DivisionColumn(v, i);
    if (c < 8 * p1->GetDigitWidth() || c >= 799 || std::abs(c - v.CursorX) < 3) continue;
    ++gridTried;
    gridHits += Same(bottom.pixel(c, 2), gridColour) && !Same(bottom.pixel(c + 3, 2), gridColour);
  }
  checks.push_back(
      {gridTried >= 3 && gridHits == gridTried,
       QStringLiteral("grid: %1 of %2 division columns hold the grid line").arg(gridHits).arg(gridTried)});
  const int cursorX = h.view(0).CursorX;
  checks.push_back({Same(top.pixel(cursorX, 100), PLOT_COLOR_CURSOR) &&
                        Same(bottom.pixel(cursorX, 100), PLOT_COLOR_CURSOR),
                    QStringLiteral("cursor: line at column %1 in both panes").arg(cursorX)});
  // The cursor's box on the top pane only: its left border 12 pixels right of the line.
  checks.push_back({CountColour(top, PLOT_COLOR_CURSOR, QRect(cursorX + 12, 8, 1, 10)) >= 5 &&
                        CountColour(bottom, PLOT_COLOR_CURSOR, QRect(cursorX + 12, 8, 1, 10)) == 0,
                    QStringLiteral("label box: on the top pane only")});

  // Hover: the pointer over the top pane draws the hover line in the palette's dark colour in both panes.
  const int hoverX = cursorX + 150;
  h.Hover(0, QPoint(hoverX, 150));
  top = grab(h, 0, "hover_top");
  const QRgb dark = p0->palette().color(QPalette::Dark).rgb();
  checks.push_back({h.view(0).MouseX == hoverX && Same(top.pixel(hoverX, 60), dark),
                    QStringLiteral("hover: line at column %1").arg(hoverX)});
  // The hover box comes first; a cursor box in its place collides and is not drawn.
  h.Hover(0, QPoint(cursorX + 2, 150));
  top = grab(h, 0, "collision");
  checks.push_back({Plot_GetPlacedLabelBoxes().size() == 1,
                    QStringLiteral("collision: %1 box placed").arg(Plot_GetPlacedLabelBoxes().size())});
  ParkPointer(h);
  h.Refresh();

  // A cursor near the right edge: its box opens 13 pixels left of the line.
  h.handler(0)->SetCursorTime(h.view(0).ViewportRight - I64(20 * h.view(0).PixelWidth));
  h.handler(1)->SetCursorTime(h.view(0).ViewportRight - I64(20 * h.view(0).PixelWidth));
  h.Refresh();
  top = grab(h, 0, "right_edge");
  const int rightX = h.view(0).CursorX;
  const QList<QRect> boxes = Plot_GetPlacedLabelBoxes();
  // The last painted pane is the one grabbed; its placed boxes are the top pane's.
  checks.push_back({boxes.size() == 1 && boxes.first().right() == rightX - 13 &&
                        HasColourNear(top, rightX - 13, boxes.first().center().y(), PLOT_COLOR_CURSOR, 1),
                    QStringLiteral("right edge: box ends at %1, line at %2")
                        .arg(boxes.isEmpty() ? -1 : boxes.first().right())
                        .arg(rightX)});

  return checks;
}
