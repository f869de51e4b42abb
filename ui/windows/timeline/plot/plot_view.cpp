/*
 * Converts between times, values, slider positions and pixels for a plot pane. The ruler rectangle
 * is laid out first and the plot rectangle is derived from it; times then map to columns through
 * ViewportLeft and PixelWidth, while divisions are counted from the cursor. The left margin of 8
 * digit widths recurs in the plot rectangle and in both time mappings, so it has to change in all
 * of them together.
 */
#include "ui/windows/timeline/plot/plot_view.h"

#include <QDebug>
#include <QString>
#include <algorithm>
#include <cmath>

void PLOT_VIEW::PrintInfo() const {
  const QString stars(54, QLatin1Char('*'));
  qDebug().noquote() << stars;
  qDebug().noquote() << "*                    PLOT INFO ";
  qDebug().noquote() << stars;
  qDebug().noquote() << "PixelWidth:          " << PixelWidth;
  qDebug().noquote() << "PixelHeight:         " << PixelHeight;
  qDebug().noquote() << "ViewportLeft:        " << ViewportLeft;
  qDebug().noquote() << "ViewportBottom:      " << ViewportBottom;
  qDebug().noquote() << "ViewportWidth:       " << ViewportWidth;
  qDebug().noquote() << "ViewportHeight:      " << ViewportHeight;
  qDebug().noquote() << "ScrollAreaWidth:     " << ScrollAreaWidth;
  qDebug().noquote() << "DataWidth:           " << DataWidth;
}

void PLOT_VIEW::ClearSelection() {
  SelStart = SelEnd = SelWidth = 0;
  SelStartX = SelEndX = SelWidthX = 0;
}

// Index 7 gives 7 / 3 = 2 extra decades and the multiplier 2, so 200000 ps or 200 ns. The formula
// ends at index 30 with 10 s; the longer entries skip 20 s and 50 s and so need their own table.
I64 Plot_TimeScaleEntry(int index) {
  if (index < 0 || index >= PLOT_TIME_SCALE_FIXED_COUNT) return 0;
  if (index >= 31) {
    static const I64 kLong[] = {100000000000000LL, 200000000000000LL, 500000000000000LL};
    return kLong[index - 31];
  }
  I64 decade = 1000;
  for (int k = 0; k < index / 3; ++k) decade *= 10;
  static const int kMul[] = {1, 2, 5};
  return decade * kMul[index % 3];
}

QString Plot_TimeScaleText(int index) {
  if (index == PLOT_TIME_SCALE_FIT) return QStringLiteral("Fit Width");
  if (index == PLOT_TIME_SCALE_CUSTOM) return QStringLiteral("Continuous");
  const I64 ps = Plot_TimeScaleEntry(index);
  if (ps == 0) return QString();
  static const char* const kUnits[] = {"ns", "us", "ms", "s"};
  I64 value = ps / 1000;
  int unit = 0;
  while (unit < 3 && value >= 1000) {
    value /= 1000;
    ++unit;
  }
  return QStringLiteral("%1 %2 / Div").arg(value).arg(QLatin1String(kUnits[unit]));
}

QRect Plot_GetRulerRect(int width, int height, int fontHeight, bool hasPaneBelow) {
  // Bottom is one less than top here, which makes an empty QRect of height 0.
  if (hasPaneBelow) return QRect(QPoint(0, height - 1), QPoint(width - 1, height - 2));
  // Font height 10 in a widget 200 pixels high gives 18 rows, 182 to 199.
  const double rulerHeight = fontHeight * 0.4 * 2 + fontHeight;
  const int top = int(height - rulerHeight);
  return QRect(QPoint(-1, top), QPoint(width, int(rulerHeight) + top - 1));
}

QRect Plot_GetPlotRect(int width, int height, int fontHeight, int digitWidth, bool hasPaneBelow) {
  const QRect ruler = Plot_GetRulerRect(width, height, fontHeight, hasPaneBelow);
  // With those numbers the plot ends at row 199 + 182 - 199 - 2 = 180, which leaves row 181 free
  // above the ruler.
  return QRect(QPoint(8 * digitWidth, 3), QPoint(width - 1, height - 1 + ruler.top() - ruler.bottom() - 2));
}

QPointF Plot_MapToPixel(const PLOT_VIEW& view, const QRect& plot, int digitWidth, double time, double value) {
  const double pw = view.PixelWidth != 0 ? view.PixelWidth : 1.0;
  const double ph = view.PixelHeight != 0 ? view.PixelHeight : 1.0;
  const double x = (time - double(view.ViewportLeft)) / pw + 8 * digitWidth;
  const double y = plot.top() + plot.height() - (value - view.ViewportBottom) / ph;
  return QPointF(x, y);
}

I64 Plot_TimeAt(const PLOT_VIEW& view, int digitWidth, int x) {
  return I64(double(x - 8 * digitWidth) * view.PixelWidth + double(view.ViewportLeft));
}

PLOT_DIVISIONS Plot_GetDivisions(const PLOT_VIEW& view) {
  if (view.PixelWidth == 0 || view.TimePerDiv <= 0) return {0, -1};
  const double div = double(view.TimePerDiv);
  // The cursor can lie right of the left edge, so this needs floor, not truncation: with Cursor
  // 1000, ViewportLeft 250 and 100 per division, -7.5 becomes -8, and no division inside the
  // viewport is missed.
  const I64 first = I64(std::floor((double(view.ViewportLeft) - double(view.Cursor)) / div));
  return {first, first + I64(std::ceil(double(view.ViewportWidth) / div))};
}

int Plot_DivisionColumn(const PLOT_VIEW& view, I64 index) {
  // Needs a nonzero PixelWidth, which holds for indexes from Plot_GetDivisions, as it returns no
  // divisions otherwise.
  return int(double(index) * (double(view.TimePerDiv) / view.PixelWidth) + view.CursorX);
}

double Plot_PixelWidthForEntry(int index, double zeroWidth) {
  return double(Plot_TimeScaleEntry(index)) / (PLOT_DIV_DIGITS * zeroWidth);
}

double Plot_PixelWidthForSlider(int value, int minimum, int maximum, double zeroWidth) {
  // In double: the window's slider spans the whole int range, whose width overflows an int.
  const double span = maximum > minimum ? double(maximum) - double(minimum) : 1.0;
  const double perDiv = std::pow(10.0, 3 + PLOT_SLIDER_DECADES * (double(value) - double(minimum)) / span);
  return perDiv / (PLOT_DIV_DIGITS * zeroWidth);
}

int Plot_SliderValueFor(double pixelWidth, int minimum, int maximum, double zeroWidth) {
  const double perDiv = pixelWidth * PLOT_DIV_DIGITS * zeroWidth;
  // Also true for NaN, and keeps zero and negative values away from log10.
  if (!(perDiv > 0)) return minimum;
  const double position =
      minimum + (double(maximum) - double(minimum)) * ((std::log10(perDiv) - 3) / PLOT_SLIDER_DECADES);
  if (!(position > minimum)) return minimum;
  if (position >= maximum) return maximum;
  // The clamping above keeps this cast in range. It truncates, so a slider value converted to a
  // pixel width and back may come out one lower.
  return int(position);
}
