// A window with the real controls of a timeline window (time-scale, time-stamp and pin combo boxes,
// draw-points check box, time-scale slider, shared horizontal scroll bar, splitter, actions) around one or
// two graph painters of 800 x 300 pixels over the synthetic sources, each pane with its view, vertical scroll
// bar and input handler, wired as the timeline window wires them. Plus the synthetic input the tests send.
#pragma once

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSlider>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <cstring>
#include <memory>

#include "synthetic_source.h"
#include "ui/widgets/scroll_bar64.h"
#include "ui/windows/timeline/plot/graph_painter.h"
#include "ui/windows/timeline/plot/plot_input_handler.h"

// Builds a window with one or two plot panes and drives it with hand-made Qt events, so that tests
// go through the handlers' own event path. The constructor makes the shared controls once, then
// for each pane a painter, a zeroed view and a handler that is given both, along with the
// controls. Each handler filters the window's events, so hover, wheel and Enter events sent to the
// window can reach both panes, while mouse buttons and keys go to one painter. Show the window and
// call Refresh() before reading a view.
constexpr int HARNESS_PANE_WIDTH = 800;
constexpr int HARNESS_PANE_HEIGHT = 300;

// The pane's data runs from time 0 to its newest sample; values from the shown graphs there.
template <int Pane>
void HarnessRange(I64* start, I64* end, double* lowest, double* highest, I64* dataOffset) {
  // An empty source counts as ending at time 0.
  const U64 count = PlotSource_GetSampleCount(Pane);
  const I64 last = count ? I64(PlotSource_GetSampleTime(Pane, count - 1)) : 0;
  *start = std::max<I64>(*start, 0);
  *end = std::min<I64>(*end, last);
  // A start past the newest sample would turn the range round. With data up to 300, a request for
  // 500 to 900 first becomes 500 to 300 and then 500 to 500.
  if (*end < *start) *end = *start;
  // Asked only after the times are clamped. A constant graph has equal low and high, so the top is
  // raised by 1 and a value of 5 gives 5 to 6, which keeps the height above zero.
  const PLOT_MIN_MAX range = PlotGraph_GetValueRange(Pane, *start, *end);
  *lowest = range.Low;
  *highest = range.High == range.Low ? range.Low + 1 : range.High;
  // Callers may pass null when they do not want the offset.
  if (dataOffset) *dataOffset = 0;
}

class PlotHarness : public QWidget {
 public:
  explicit PlotHarness(int panes, const QFont& font,
                       QSize paneSize = QSize(HARNESS_PANE_WIDTH, HARNESS_PANE_HEIGHT)) {
    // Without this attribute Qt sends the window no hover events of its own, the kind that Hover()
    // makes by hand.
    setAttribute(Qt::WA_Hover);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* tools = new QHBoxLayout;
    comboTimeScale = new QComboBox(this);
    comboTimeScale->setObjectName("comboBoxTimeScale");
    // An entry's position in the box is its time-scale number, so the order must stay that of
    // Plot_TimeScaleText().
    for (int i = 0; i < PLOT_TIME_SCALE_COUNT; ++i) comboTimeScale->addItem(Plot_TimeScaleText(i));
    comboTimeStamps = new QComboBox(this);
    comboTimeStamps->addItems({"Time", "Cycles"});
    comboPinCursor = new QComboBox(this);
    comboPinCursor->addItem("Cursor Movable");
    // Entry 0 leaves the cursor free and entry i pins it at (i - 1) * 10 percent, so entry 6 means
    // 50 %.
    for (int p = 0; p <= 90; p += 10) comboPinCursor->addItem(QStringLiteral("Cursor at %1 %").arg(p));
    checkDrawPoints = new QCheckBox("Draw Points", this);
    slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(0, 10000);
    slider->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{comboTimeScale, comboTimeStamps, comboPinCursor,
                                                      checkDrawPoints, slider})
      tools->addWidget(w);
    layout->addLayout(tools);
    splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName("splitter");
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter);
    scrollBarX = new CLongRangeScrollBar(Qt::Horizontal, this);
    scrollBarX->SetMaxRange();
    layout->addWidget(scrollBarX);
    actionFitWidth = new QAction("Fit Width", this);
    actionGoToCursor = new QAction("Go To Cursor", this);
    actionGoToTime = new QAction("Go To Time", this);
    actionOffset = new QAction("Set Offset", this);
    actionYAxisRange = new QAction("Y-Axis Range", this);
    for (int p = 0; p < panes; ++p) {
      Pane& pane = pane_[p];
      auto* row = new QWidget(splitter);
      auto* rowLayout = new QHBoxLayout(row);
      rowLayout->setContentsMargins(0, 0, 0, 0);
      rowLayout->setSpacing(0);
      pane.painter = new CGraphPainter(p, row);
      pane.painter->setObjectName(p == 0 ? "graphPainterData" : "graphPainterPower");
      // A fixed size keeps the tests' pixel positions valid whatever the layout does.
      pane.painter->setFixedSize(paneSize);
      pane.painter->setFocusPolicy(Qt::StrongFocus);
      pane.painter->SetFont(font);
      pane.scrollBarY = new CLongRangeScrollBar(Qt::Vertical, row);
      pane.scrollBarY->SetMaxRange();
      rowLayout->addWidget(pane.painter);
      rowLayout->addWidget(pane.scrollBarY);
      splitter->addWidget(row);
      pane.view = std::make_unique<PLOT_VIEW>();
      // Starts every field at zero bytes. This holds only while PLOT_VIEW is a plain structure,
      // with no virtual functions and no members that need a constructor.
      std::memset(pane.view.get(), 0, sizeof(PLOT_VIEW));
      pane.painter->SetView(pane.view.get());
      pane.actionFitHeight = new QAction("Fit Height", this);
      pane.actionAutoFit = new QAction("Auto Fit Height", this);
      pane.actionAutoFit->setCheckable(true);
      pane.actionAutoFit->setChecked(true);
      // Filled by position, so the entries must follow the field order of PLOT_CONTROLS. Two
      // actions in each other's place would still compile.
      pane.controls = PLOT_CONTROLS{
          comboTimeScale,       comboTimeStamps,  comboPinCursor, checkDrawPoints,    slider,
          scrollBarX,           pane.scrollBarY,  nullptr,        splitter,           actionFitWidth,
          pane.actionFitHeight, actionGoToCursor, actionGoToTime, pane.actionAutoFit, nullptr,
          actionOffset,         actionYAxisRange};
      pane.handler = new CPlotInputHandler(this);
      // Qt calls the filter installed last first, so with two panes the handler of pane 1 sees a
      // window event before that of pane 0.
      installEventFilter(pane.handler);
      pane.handler->SetView(pane.view.get());
      pane.handler->SetControls(&pane.controls);
      // The callback has no pane argument, so the pane number is built in as a template argument.
      pane.handler->SetRangeCallback(p == 0 ? HarnessRange<0> : HarnessRange<1>);
      pane.handler->SetPainter(pane.painter);
    }
    if (panes == 2) pane_[0].view->HasPaneBelow = pane_[1].view->HasPaneAbove = 1;
    paneCount = panes;
  }

  // The view and controls live here and are passed to the handler by address, so a Pane must stay
  // where it is while the window lives. The widgets, actions and handler belong to their Qt
  // parents.
  struct Pane {
    CGraphPainter* painter = nullptr;
    CLongRangeScrollBar* scrollBarY = nullptr;
    std::unique_ptr<PLOT_VIEW> view;
    PLOT_CONTROLS controls{};
    CPlotInputHandler* handler = nullptr;
    QAction* actionFitHeight = nullptr;
    QAction* actionAutoFit = nullptr;
  };

  Pane& pane(int i) { return pane_[i]; }
  PLOT_VIEW& view(int i) { return *pane_[i].view; }
  CGraphPainter* painter(int i) { return pane_[i].painter; }
  CPlotInputHandler* handler(int i) { return pane_[i].handler; }

  // The recompute every input ends with, asked for by a real Enter event as the window asks for it.
  void Refresh() {
    QEnterEvent enter{QPointF(), QPointF(), QPointF()};
    // sendEvent() returns only after the event has been handled, so the views can be read straight
    // afterwards.
    QApplication::sendEvent(this, &enter);
  }
  QImage Grab(int i) { return painter(i)->grab().toImage(); }

  // ---- synthetic input, at pixel positions of a pane's painter ----
  QPoint Global(int i, QPoint local) { return painter(i)->mapToGlobal(local); }
  void Hover(int i, QPoint local, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const QPoint global = Global(i, local);
    // Moves the real pointer too, so that code asking QCursor for the position finds the same
    // point as in the event.
    QCursor::setPos(global);
    const QPointF inWindow = mapFromGlobal(QPointF(global));
    QHoverEvent move(QEvent::HoverMove, inWindow, QPointF(global), inWindow, mods);
    QApplication::sendEvent(this, &move);
  }
  void Mouse(int i, QEvent::Type type, QPoint local, Qt::MouseButton button,
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const QPoint global = Global(i, local);
    QCursor::setPos(global);
    // Qt lists the buttons still down after the event, so a release reports none.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(local), QPointF(global), button, held, mods);
    QApplication::sendEvent(painter(i), &event);
  }
  void Click(int i, QPoint local) {
    Mouse(i, QEvent::MouseButtonPress, local, Qt::LeftButton);
    Mouse(i, QEvent::MouseButtonRelease, local, Qt::LeftButton);
  }
  void Drag(int i, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton,
            Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Mouse(i, QEvent::MouseButtonPress, from, button, mods);
    // The whole movement arrives as a single hover event at the window, not as a series of mouse
    // moves.
    Hover(i, to, mods);
    Mouse(i, QEvent::MouseButtonRelease, to, button, mods);
  }
  void Wheel(int i, QPoint local, int delta, Qt::KeyboardModifiers mods) {
    const QPoint global = Global(i, local);
    QCursor::setPos(global);
    // Qt passes a wheel event that the painter ignores on to the window only when it came from the system;
    // a sent one goes where the system's would have arrived.
    QWheelEvent wheel(mapFromGlobal(QPointF(global)), QPointF(global), QPoint(), QPoint(0, delta),
                      Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(this, &wheel);
  }
  void Key(int i, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(painter(i), &press);
  }

  QComboBox* comboTimeScale = nullptr;
  QComboBox* comboTimeStamps = nullptr;
  QComboBox* comboPinCursor = nullptr;
  QCheckBox* checkDrawPoints = nullptr;
  QSlider* slider = nullptr;
  QSplitter* splitter = nullptr;
  CLongRangeScrollBar* scrollBarX = nullptr;
  QAction* actionFitWidth = nullptr;
  QAction* actionGoToCursor = nullptr;
  QAction* actionGoToTime = nullptr;
  QAction* actionOffset = nullptr;
  QAction* actionYAxisRange = nullptr;
  int paneCount = 0;

 private:
  // Room for two panes at most. With one pane the second entry keeps null pointers, so view(1)
  // must not be called.
  Pane pane_[2];
};
