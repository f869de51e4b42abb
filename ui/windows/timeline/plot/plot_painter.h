// The base painter of a plot pane: background, time ruler with its division labels, vertical grid, marker
// lines (cursor, hover, mark, time references) with their label boxes, and the offset and selection
// rectangles, all read from the pane's PLOT_VIEW, which only the input handler changes. GUI thread only.
#pragma once

#include <QFont>
#include <QFrame>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include "foundation/types.h"
#include "ui/windows/timeline/plot/plot_view.h"

class QPainter;

// Marker label kinds; a time reference i is kind PLOT_LABEL_REFERENCE + i.
enum : int {
  PLOT_LABEL_CURSOR = 0,
  PLOT_LABEL_HOVER = 1,
  PLOT_LABEL_MARK = 2,
  PLOT_LABEL_REFERENCE = 3,
};

constexpr QRgb PLOT_COLOR_FOCUS_BACKGROUND = 0xFFFAFAFF;
constexpr QRgb PLOT_COLOR_CURSOR = 0xFF008080;
constexpr QRgb PLOT_COLOR_MARK = 0xFF003070;  // also the time references
constexpr QRgb PLOT_COLOR_ZERO_LINE = 0xFF8080B0;

class CPlotPainter : public QFrame {
  Q_OBJECT
 public:
  explicit CPlotPainter(QWidget* parent = nullptr);
  ~CPlotPainter() override;

  virtual void SetFont(const QFont& font);
  virtual void SetView(PLOT_VIEW* view);
  virtual void UpdateCursorShape();
  // Repaints the plot and leaves the opaque widgets floating over it (the legend) as they are: they repaint
  // themselves when what they show changes.
  void UpdatePlot();

  PLOT_VIEW* GetView() const { return m_pView; }
  int GetFontHeight() const { return FontHeight; }
  int GetDigitWidth() const { return DigitWidth; }
  const QString& GetUnitText() const { return m_UnitText; }

  QRect GetRulerRect() const;
  QRect GetPlotRect() const;
  QPointF MapToPixel(double time, double value) const;
  bool IsHoverMarkerShown() const;

  // The timeline window's context menu is open: no hover marker meanwhile.
  static void SetContextMenuOpen(bool open);

 protected:
  void paintEvent(QPaintEvent* event) override;

  // Steps of the paint sequence, shared with the subclasses.
  QColor BackgroundColor() const;
  void PaintBackground(QPainter& painter);
  void DrawRuler(QPainter& painter);
  void DrawTimeGrid(QPainter& painter);
  void DrawMarkers(QPainter& painter);
  void DrawOffsetRect(QPainter& painter);
  void DrawSelectionRect(QPainter& painter);
  // The markers, then the offset rectangle in the offset mode or else the selection rectangle.
  void DrawMarkersAndSelection(QPainter& painter);

  // Draws a label with its baseline's left end at (x, baseline) in the painter's font, as drawText does.
  // A view that follows the target brings new labels at every frame: their glyphs come from a table of the
  // font's Latin-1 characters instead of being shaped again, which cost more than the rest of the ruler.
  void DrawLabel(QPainter& painter, int x, int baseline, const QString& text);
  // The same with the top of its line at topLeft.
  void DrawLabelTop(QPainter& painter, QPointF topLeft, const QString& text);
  // The label's advance width in the painter's font (QFontMetrics::horizontalAdvance).
  int LabelWidth(QPainter& painter, const QString& text);

  QString m_UnitText;
  PLOT_VIEW* m_pView = nullptr;
  int FontHeight = 5;
  int DigitWidth = 5;

 private:
  // The glyph and advance of each Latin-1 character of one font; index 0 where the font has none.
  struct GLYPH_TABLE {
    QFont Font;
    QRawFont Raw;
    quint32 Index[256] = {};
    qreal Advance[256] = {};
    qreal Ascent = 0;
    int Dpi = 0;
    bool Valid = false;
  };
  const GLYPH_TABLE& Glyphs(QPainter& painter);
  // The label's glyphs and pen positions from the table, and its width where asked; false when a character
  // is not in it.
  bool LayOut(const GLYPH_TABLE& table, const QString& text, qreal* width);
  GLYPH_TABLE m_glyphs;
  QVector<quint32> m_runIndexes;
  QVector<QPointF> m_runPositions;
};

// ---- drawing helpers ----
void SetFontSizeDelta(QPainter* painter, int delta);
void DrawMarkerLine(QPainter* painter, QPoint bottom, QRgb color, bool lowerTriangle, bool upperTriangle);
void DrawMarkerTriangle(QPainter* painter, const QRect& box, QRgb color, bool upper);
QRect GetTextBlockRect(QPainter* painter, const QStringList& lines);
// A marker's label box; the rectangle drawn, invalid when none was (preference off, no lines, collision).
QRect DrawMarkerLabel(QPainter* painter, int kind, I64 time, int x, QRgb foreground, QRgb background,
                      const PLOT_VIEW& view, const QRect& avoid);
QRect DrawLabelBox(QPainter* painter, const QStringList& names, const QStringList& values, int x,
                   QRgb foreground, QRgb background, const QRect& avoid);
QStringList GetMarkerLabelNames(int kind, const PLOT_VIEW& view);
QStringList GetMarkerLabelValues(int kind, I64 time, const PLOT_VIEW& view);
QString FormatSignedTime(I64 time, bool nanoseconds, bool grouped);
// The label boxes placed in the current marker pass of any painter.
const QList<QRect>& Plot_GetPlacedLabelBoxes();
