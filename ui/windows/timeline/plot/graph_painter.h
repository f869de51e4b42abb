// The painter of a graph pane (data or power): up to 100 graphs drawn as sample-and-hold step lines or as
// points, a pixel column that covers several samples drawn as one stroke from their minimum to their maximum
// so that no peak is lost however far the view is zoomed out; the value axis with its labels, grid and zero
// line; a label box per graph at the hover marker. The graphs and their summaries live in graph_data.h.
// GUI thread only.
#pragma once

#include <QImage>

#include <QList>
#include <QRect>
#include <QVector>

#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/plot/plot_painter.h"

// A label box of one graph for SpreadLabelBoxes.
struct PLOT_LABEL_BOX {
  QRect Rect;
  int Graph;
};
// Spreads the boxes vertically between top and bottom so that they keep 10 pixels between each other; the
// result lists the lowest box, the others, then the highest.
QList<PLOT_LABEL_BOX> SpreadLabelBoxes(QList<PLOT_LABEL_BOX> boxes, int top, int bottom);
// Pen width of points by the sample spacing in pixels: 2 under 5, 3 under 200, else 5.
int Plot_PointWidth(double spacingPixels);

class CGraphPainter : public CPlotPainter {
  Q_OBJECT
 public:
  // pane: 0 data, 1 power; any other pane gives a painter without graphs that refuses every graph.
  explicit CGraphPainter(int pane, QWidget* parent = nullptr);
  ~CGraphPainter() override;

  int GetSourceIndex() const { return SourceIndex; }
  int GetLabelColumnWidth() const { return LabelColumnWidth; }
  void SetShowNamesAtCursor(bool show) { ShowNamesAtCursor = show ? 1 : 0; }

  // The graph's index, or -1 when refused (100 graphs, or no pane).
  int AddGraph(const QString& name, int displayFormat, U32 valueType, U32 valueSize, U8 isSigned,
               const QString& unit);
  void AddSamples(U64 first, U64 count);
  void ResetGraphStatistics();
  void ResetGraphColors();
  static QColor GetDefaultGraphColor(int index);
  // The scaled value range of the shown graphs between two pane times.
  PLOT_MIN_MAX GetValueRange(I64 from, I64 to) const;

  // The value-axis labels of the last paint.
  const QVector<double>& GetValueLabels() const { return m_LabelValues; }
  const QVector<I64>& GetValueLabelRows() const { return m_LabelRows; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Painted into at every frame; kept, as a new one per paint costs an allocation and a fill of the pane.
  QImage m_BackBuffer;
  I64 Origin() const;
  void DrawGraphs(QPainter& painter);
  void DrawGraphPoints(QPainter& painter);
  void ComputeValueLabels();
  void DrawValueGrid(QPainter& painter);
  void DrawValueLabels(QPainter& painter);
  QString ValueLabelText(double value) const;
  bool NamesAtCursorShown() const;
  void BuildCursorNames();
  void LayoutCursorNames();
  void DrawCursorNames(QPainter& painter);

  int LabelColumnWidth = 5;
  int SourceIndex = -1;
  U8 ShowNamesAtCursor = 0;
  QVector<double> m_LabelValues;
  QVector<I64> m_LabelRows;
};
