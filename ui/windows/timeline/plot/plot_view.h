// The view state of one plot pane (cursor, mark, hover, viewport, scroll ranges, scales, selection) and the
// pixel geometry of a pane, kept free of widgets so that the mapping between time, value and pixels tests
// without painting. Times are signed picoseconds, values doubles, pixels ints. GUI thread only.
#pragma once

#include <QPointF>
#include <QRect>

#include "foundation/types.h"

class QAction;
class QCheckBox;
class QComboBox;
class QSlider;
class QSplitter;
class CLongRangeScrollBar;

struct PLOT_VIEW {
  I64 Cursor;
  I32 CursorX;
  I64 MouseTime;
  I32 MouseX;
  I64 Mark;
  I32 MarkX;
  I64 ViewportLeft;
  I64 ViewportRight;
  I64 ViewportWidth;
  double ViewportTop;
  double ViewportBottom;
  double ViewportHeight;
  I64 ScrollMin;
  I64 ScrollMax;
  I64 ScrollAreaWidth;
  double ScrollMaxY;
  double ScrollMinY;
  double ScrollRangeY;
  double UserMaxY;
  double UserMinY;
  I64 DataMin;
  I64 DataMax;
  I64 DataWidth;
  double DataMaxY;
  double DataMinY;
  double DataHeight;
  I64 SelStart;
  I32 SelStartX;
  I64 SelEnd;
  I32 SelEndX;
  I64 SelWidth;
  I32 SelWidthX;
  I64 TimePerDiv;
  double ValuePerDiv;
  double DivHeight;
  I64 PaneOffset;
  I64 DataOffset;
  double PixelWidth;
  double PixelHeight;
  double InvScaleX;
  double ScaleX;
  double InvScaleY;
  double ScaleY;
  I32 PinPercent;
  U8 CursorDrag;
  U8 OffsetFocus;
  U8 OffsetMode;
  U8 DrawPoints;
  U8 FixedScaleY;
  U8 HasPaneBelow;
  U8 HasPaneAbove;
  U8 UserRangeY;
  I32 TimeStampFormat;

  // Eight of the values to the Qt debug output, framed by a title.
  void PrintInfo() const;
  void ClearSelection();
};

// The controls an input handler drives; the first, sixth and ninth to thirteenth are shared by all panes of a
// window. Null entries are controls the pane does not have.
struct PLOT_CONTROLS {
  QComboBox* pComboTimeScale;
  QComboBox* pComboTimeStamps;
  QComboBox* pComboPinCursor;
  QCheckBox* pCheckDrawPoints;
  QSlider* pSliderTimeScale;
  CLongRangeScrollBar* pScrollBarX;
  CLongRangeScrollBar* pScrollBarY;
  CLongRangeScrollBar* pScrollBarCursor;
  QSplitter* pSplitter;
  QAction* pActionFitWidth;
  QAction* pActionFitHeight;
  QAction* pActionGoToCursor;
  QAction* pActionGoToTime;
  QAction* pActionAutoFitHeight;
  void* pReserved;
  QAction* pActionOffset;
  QAction* pActionYAxisRange;
};

// Time-scale combo box entries: 0 to 33 fixed times per division, then the two modes.
enum : int {
  PLOT_TIME_SCALE_FIXED_COUNT = 34,
  PLOT_TIME_SCALE_FIT = 34,
  PLOT_TIME_SCALE_CUSTOM = 35,
  PLOT_TIME_SCALE_COUNT = 36,
};
// A division is this many digit widths wide.
constexpr int PLOT_DIV_DIGITS = 18;
// The value axis has a division every this many pixels.
constexpr double PLOT_VALUE_DIV_PIXELS = 75.0;
// The custom time scale's slider spans 10^3 .. 10^(3 + this) picoseconds per division.
constexpr double PLOT_SLIDER_DECADES = 12.556;

// Picoseconds per division of a fixed entry (1-2-5 from 1 ns to 10 s, then 100, 200 and 500 s); 0 for any
// other index.
I64 Plot_TimeScaleEntry(int index);
// The combo box entry texts, "1 ns / Div" .. "500 s / Div", "Fit Width", "Continuous".
QString Plot_TimeScaleText(int index);

// Pane geometry from the widget size and the font metrics.
QRect Plot_GetRulerRect(int width, int height, int fontHeight, bool hasPaneBelow);
QRect Plot_GetPlotRect(int width, int height, int fontHeight, int digitWidth, bool hasPaneBelow);
// A time and a value to pixels (floating point); a zero pixel width or height counts as 1.
QPointF Plot_MapToPixel(const PLOT_VIEW& view, const QRect& plot, int digitWidth, double time, double value);
// The time at a pixel column of the painter.
I64 Plot_TimeAt(const PLOT_VIEW& view, int digitWidth, int x);

// The ruler's and the time grid's divisions: division i lies at Cursor + i x TimePerDiv.
struct PLOT_DIVISIONS {
  I64 First;
  I64 Last;  // inclusive; Last < First means none
};
PLOT_DIVISIONS Plot_GetDivisions(const PLOT_VIEW& view);
int Plot_DivisionColumn(const PLOT_VIEW& view, I64 index);

// Time per pixel of a fixed or custom time scale, where a division is 18 x zeroWidth pixels.
double Plot_PixelWidthForEntry(int index, double zeroWidth);
double Plot_PixelWidthForSlider(int value, int minimum, int maximum, double zeroWidth);
// The slider position of a time per pixel, clamped to the slider's range (a time per pixel of 0 or less
// gives the minimum).
int Plot_SliderValueFor(double pixelWidth, int minimum, int maximum, double zeroWidth);
