// The controller of one plot pane: watches the pane's window, painter and splitter handles through event
// filters, turns mouse, wheel, key, control and menu input into changes of the pane's PLOT_VIEW and ends
// every input in the same recompute of the view from the controls, then repaints the painter. The controls it
// drives (time scale, slider, horizontal scroll bar, splitter, actions) are shared by all panes of a window.
// GUI thread only.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <utility>

#include "foundation/types.h"
#include "ui/windows/timeline/plot/plot_view.h"

class QAction;
class QContextMenuEvent;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class CPlotPainter;

// Narrows the start and end times (in/out) to the pane's data and gives the value range there; the data
// offset may be null.
typedef void (*PLOT_RANGE_CALLBACK)(I64* start, I64* end, double* lowest, double* highest, I64* dataOffset);

// What the Y-axis range dialog gave: ok false when it was cancelled or a text did not parse.
struct PLOT_Y_RANGE {
  bool Ok;
  double Min;
  double Max;
};
// Asks the user for a value range, offering the current bottom and top; replaceable for tests.
typedef PLOT_Y_RANGE (*PLOT_Y_RANGE_PROMPT)(QWidget* painter, double bottom, double top);
void Plot_SetYRangePrompt(PLOT_Y_RANGE_PROMPT prompt);  // null restores the dialog
// The dialog's answer for the two texts: both must parse as numbers.
PLOT_Y_RANGE Plot_ParseYRange(const QString& minText, const QString& maxText);

class CPlotInputHandler : public QObject {
  Q_OBJECT
 public:
  explicit CPlotInputHandler(QObject* parent = nullptr);
  ~CPlotInputHandler() override;

  virtual double GetAutoFitPixelHeight();
  virtual void SetPainter(QWidget* painter);
  virtual void SetControls(PLOT_CONTROLS* controls);
  virtual void SetView(PLOT_VIEW* view);
  virtual std::pair<double, double> GetVerticalZoomRange(QWheelEvent* event);

  void SetRangeCallback(PLOT_RANGE_CALLBACK callback) { m_pfRange = callback; }

  void SetCursorTime(I64 time);
  void ShowTime(I64 time);
  void UpdateView();
  void UpdateViewAndScrollBars();
  void SetCustomTimePerPixel(double timePerPixel);

  // The zero-width of the application font: one division is 18 of them.
  static double ZeroWidth();

 public slots:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void OnUserInputViaControl();
  void OnUserInputViaMenuAction();
  void OnMouseButtonPress(QMouseEvent* event);
  void OnMouseButtonRelease(QMouseEvent* event);
  void OnMouseMove(QMouseEvent* event);
  void OnWheelScrolled(QWheelEvent* event);
  void OnKeyPress(QKeyEvent* event);
  void OnContextMenu(QContextMenuEvent* event);
  void OnMenuActionTriggered(QAction* action);
  void OnDropDownTimeScaleIdxChanged();

 protected:
  void ScrollTo(double time, double value);
  void SetCursor(I64 time);
  void SetCursorOrPin(I64 time);
  void EnsureVisible(I64 time);
  I64 TimeAt(int x) const;
  double GetFitValuePerPixel() const;
  int PlotWidth() const;
  int PlotHeight() const;
  int DigitWidth() const;
  bool PainterHasFocus() const;
  // Whether a wheel at this global position is this pane's: over its painter, or focused and over no pane.
  bool TakesWheelAt(QPoint global) const;
  void Repaint();
  void UncheckAutoFit();
  void SetUserRangeY(double bottom, double top);
  void Select(int pressX, int mouseX);
  // The painter's column under the mouse, from the last position the window's events told: asking the
  // display server at each view update (many a second while data comes) costs a round trip each time.
  int MouseColumn() const;

  QPointer<QWidget> m_pPainter;  // the window may destroy the painter first
  PLOT_CONTROLS* m_pControls = nullptr;
  PLOT_VIEW* m_pView = nullptr;
  QPoint m_PressPos;
  // The mouse's last global position; outside: it left the window since.
  mutable QPoint m_mouseGlobal;
  mutable bool m_mouseKnown = false;
  bool m_mouseOutside = false;
  U32 m_PressButton = 0;
  I64 m_PressOffsetX = 0;
  double m_PressOffsetY = 0;
  PLOT_RANGE_CALLBACK m_pfRange = nullptr;
};
