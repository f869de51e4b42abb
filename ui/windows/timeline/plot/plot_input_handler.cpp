/*
 * Turns mouse, wheel, key and control input for one plot pane into a new state of its PLOT_VIEW.
 * Handlers change a few settings of the view or the controls, then UpdateView derives the rest
 * from the controls, the data range and the painter's size. The scroll bars hold the position:
 * ScrollTo moves only them, and the viewport follows at the next UpdateView. A flag shared by all
 * handlers is set while an input is worked on, so that signals from the changed controls are
 * ignored; code that needs those signals to act clears it first.
 */
#include "ui/windows/timeline/plot/plot_input_handler.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QSplitter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/trace_params.h"
#include "foundation/address_range.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/theme/theme.h"
#include "ui/widgets/input_dialog.h"
#include "ui/widgets/input_tracker.h"
#include "ui/widgets/scroll_bar64.h"
#include "ui/windows/timeline/plot/plot_painter.h"

namespace {

constexpr double kSame = 1e-15;
// One above INT64_MIN, so both ends have the same magnitude and either can be negated without
// overflow.
constexpr I64 kWholeAxisStart = INT64_MIN + 1;
constexpr I64 kWholeAxisEnd = INT64_MAX;

// One input at a time: the controls an input changes must not feed back into the handlers.
bool g_inputBusy = false;
// While a wheel over a pane zooms the time axis: the time under the pointer, which keeps its column.
bool g_wheelAnchored = false;
double g_wheelAnchor = 0;
// Wheel deltas below one notch, summed until they make one.
int g_wheelAccumulator = 0;

// Null selects the built-in dialog, DialogYRange.
PLOT_Y_RANGE_PROMPT g_yRangePrompt = nullptr;

// Gives one of the bounds even when lo is above hi, a case that is undefined for std::clamp.
template <typename T>
T Clamp(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// The limits are tested as doubles before the cast, as a negative or too large double has no
// defined value as U64. The negated test also sends NaN to 0.
U64 BarValueFor(double units, const CLongRangeScrollBar* bar) {
  const double max = double(bar->GetMax64());
  if (!(units > 0)) return 0;
  if (units >= max) return bar->GetMax64();
  return U64(units);
}

// Steps of a bar so that one step is one division and one page one viewport.
int StepFor(I64 parts) { return parts <= 0 ? int(parts) : int(2147483647.0 / double(parts)); }

// Runs a modal dialog for the pane. The fields start with 6 significant digits, so accepting
// 1234567.8 unchanged returns 1234570. The texts are parsed before the delete, because the line
// edits go with the dialog.
PLOT_Y_RANGE DialogYRange(QWidget* painter, double bottom, double top) {
  auto* dialog = new CInputDialog(painter);
  dialog->SetValidationMode(INPUT_VALIDATION_FLOAT);
  dialog->GetFrameMinMax()->show();
  dialog->GetLineEdit()->hide();
  dialog->GetComboBox()->hide();
  dialog->GetGroupBox()->setTitle(QStringLiteral("Y-axis range:"));
  QString name;
  if (painter->objectName() == QLatin1String("graphPainterData")) name = QStringLiteral("Data");
  if (painter->objectName() == QLatin1String("graphPainterPower")) name = QStringLiteral("Power");
  if (!name.isEmpty())
    Util_SetTitleFromActionText(dialog, QStringLiteral("<Name> Plot").replace("<Name>", name));
  dialog->GetLineEditMin()->setText(QString::number(bottom, 'g', 6));
  dialog->GetLineEditMax()->setText(QString::number(top, 'g', 6));
  dialog->EqualizeButtonWidths();
  dialog->resize(dialog->sizeHint());
  dialog->move(dialog->GetPopupPos());
  const bool accepted = dialog->exec() != 0;
  const PLOT_Y_RANGE result =
      accepted ? Plot_ParseYRange(dialog->GetLineEditMin()->text(), dialog->GetLineEditMax()->text())
               : PLOT_Y_RANGE{false, 0, 0};
  delete dialog;
  return result;
}

}  // namespace

void Plot_SetYRangePrompt(PLOT_Y_RANGE_PROMPT prompt) { g_yRangePrompt = prompt; }

PLOT_Y_RANGE Plot_ParseYRange(const QString& minText, const QString& maxText) {
  bool okMin = false, okMax = false;
  const double min = minText.trimmed().toDouble(&okMin);
  const double max = maxText.trimmed().toDouble(&okMax);
  if (!okMin || !okMax || !std::isfinite(min) || !std::isfinite(max)) return {false, 0, 0};
  return {true, min, max};
}

CPlotInputHandler::CPlotInputHandler(QObject* parent) : QObject(parent) {}

// Painter, controls and view are borrowed: the filters are taken off and the pointers dropped, but
// nothing is deleted.
CPlotInputHandler::~CPlotInputHandler() {
  if (parent()) parent()->removeEventFilter(this);
  if (m_pPainter) m_pPainter->removeEventFilter(this);
  m_pPainter = nullptr;
  m_pControls = nullptr;
  m_pView = nullptr;
  m_pfRange = nullptr;
}

double CPlotInputHandler::ZeroWidth() {
  // A character's advance needs no shaping; every view update of every pane asks it.
  const QFontMetrics* metrics = Util_GetFontMetrics(FONT_APP);
  return std::max(1, metrics ? metrics->horizontalAdvance(QLatin1Char('0')) : 0);
}

void CPlotInputHandler::SetPainter(QWidget* painter) {
  if (m_pPainter) m_pPainter->removeEventFilter(this);
  m_pPainter = painter;
  if (painter) painter->installEventFilter(this);
}

void CPlotInputHandler::SetControls(PLOT_CONTROLS* controls) {
  m_pControls = controls;
  if (!controls) return;
  // Signals with different arguments end in one slot that takes none and tells the controls apart
  // by sender(). Null controls are passed over. pScrollBarCursor is not connected, since this
  // class only writes to it.
  const auto control = [this](QObject* sender, const char* signal) {
    if (sender) connect(sender, signal, this, SLOT(OnUserInputViaControl()));
  };
  control(controls->pScrollBarX, SIGNAL(valueChanged(int)));
  control(controls->pScrollBarY, SIGNAL(valueChanged(int)));
  control(controls->pSliderTimeScale, SIGNAL(valueChanged(int)));
  control(controls->pComboTimeScale, SIGNAL(currentIndexChanged(int)));
  control(controls->pComboTimeStamps, SIGNAL(currentIndexChanged(int)));
  control(controls->pComboPinCursor, SIGNAL(currentIndexChanged(int)));
  control(controls->pCheckDrawPoints, SIGNAL(toggled(bool)));
  for (QAction* action : {controls->pActionFitWidth, controls->pActionFitHeight, controls->pActionGoToCursor,
                          controls->pActionGoToTime, controls->pActionAutoFitHeight, controls->pActionOffset,
                          controls->pActionYAxisRange})
    if (action) connect(action, SIGNAL(triggered()), this, SLOT(OnUserInputViaMenuAction()));
  // Handles are widgets of their own, so each needs the filter for a press on it to reach
  // eventFilter.
  if (controls->pSplitter)
    for (int i = 0; i < controls->pSplitter->count(); ++i)
      if (QSplitterHandle* handle = controls->pSplitter->handle(i)) handle->installEventFilter(this);
}

void CPlotInputHandler::SetView(PLOT_VIEW* view) { m_pView = view; }

// ---- geometry of the painter ----

int CPlotInputHandler::DigitWidth() const {
  const auto* painter = qobject_cast<const CPlotPainter*>(m_pPainter);
  return painter ? painter->GetDigitWidth() : 5;
}

int CPlotInputHandler::PlotWidth() const {
  const auto* painter = qobject_cast<const CPlotPainter*>(m_pPainter);
  return painter ? painter->GetPlotRect().width() : 0;
}

int CPlotInputHandler::PlotHeight() const {
  const auto* painter = qobject_cast<const CPlotPainter*>(m_pPainter);
  return painter ? painter->GetPlotRect().height() : 0;
}

bool CPlotInputHandler::PainterHasFocus() const { return m_pPainter && m_pPainter->hasFocus(); }

void CPlotInputHandler::Repaint() {
  if (auto* plot = qobject_cast<CPlotPainter*>(m_pPainter))
    plot->UpdatePlot();
  else if (m_pPainter)
    m_pPainter->update();
}

int CPlotInputHandler::MouseColumn() const {
  if (!m_pPainter) return 0;
  // Before any event has brought a position, the system is asked once; from then on the events
  // keep it current.
  if (!m_mouseKnown) {
    m_mouseGlobal = QCursor::pos();
    m_mouseKnown = true;
  }
  // Left of every column: no time under the mouse.
  if (m_mouseOutside) return -1;
  return m_pPainter->mapFromGlobal(m_mouseGlobal).x();
}

I64 CPlotInputHandler::TimeAt(int x) const { return Plot_TimeAt(*m_pView, DigitWidth(), x); }

double CPlotInputHandler::GetFitValuePerPixel() const {
  const int h = PlotHeight();
  return h == 0 ? 1.0 : m_pView->DataHeight / h;
}

// The value of a whole division is snapped to a nice step and divided back to one pixel, so that
// under auto fit a division of that value is PLOT_VALUE_DIV_PIXELS high.
double CPlotInputHandler::GetAutoFitPixelHeight() {
  return Util_NiceStep(true, GetFitValuePerPixel() * PLOT_VALUE_DIV_PIXELS) / PLOT_VALUE_DIV_PIXELS;
}

// ---- moving the view ----

void CPlotInputHandler::ScrollTo(double time, double value) {
  // Converts the wanted left edge and bottom value to bar units: with ScrollMin -1000 and ScaleX
  // 2, time 500 becomes 3000. ScrollMin and the scales must already fit the current zoom, so
  // callers that change it run UpdateView first. ViewportLeft and ViewportBottom stay old until
  // the next UpdateView reads the bars.
  if (!m_pControls || !m_pView) return;
  if (CLongRangeScrollBar* bar = m_pControls->pScrollBarX)
    bar->SetValue64(BarValueFor((time - double(m_pView->ScrollMin)) * m_pView->ScaleX, bar));
  if (CLongRangeScrollBar* bar = m_pControls->pScrollBarY)
    bar->SetValue64(BarValueFor((value - m_pView->ScrollMinY) * m_pView->ScaleY, bar));
}

void CPlotInputHandler::SetCursor(I64 time) {
  m_pView->Cursor = Clamp(time, m_pView->DataMin, m_pView->DataMax);
  if (CLongRangeScrollBar* bar = m_pControls ? m_pControls->pScrollBarCursor : nullptr)
    bar->SetValue64(U64(time - m_pView->DataMin));
}

// A pinned cursor keeps its place in the viewport, so the view moves under it. With a viewport
// 1000 wide, a pin at 30 percent and time 5000, the left edge goes to 4700, and UpdateView then
// puts the cursor at 4700 + 300.
void CPlotInputHandler::SetCursorOrPin(I64 time) {
  if (m_pView->PinPercent == -1)
    SetCursor(time);
  else if (m_pView->ViewportWidth > 0)
    ScrollTo(double(time) - m_pView->PinPercent / 100.0 * double(m_pView->ViewportWidth),
             m_pView->ViewportBottom);
}

void CPlotInputHandler::EnsureVisible(I64 time) {
  const PLOT_VIEW& v = *m_pView;
  // Distance from the centre of the view. With a view of 0 to 1000 and divisions of 100, time 700
  // changes nothing, 950 moves the left edge to 50 so that one division stays free beside it, and
  // 2000 is a full view away and gets centred.
  const I64 d = time - (v.ViewportLeft + v.ViewportRight) / 2;
  const I64 dist = d < 0 ? -d : d;
  if (dist >= v.ViewportWidth)
    ScrollTo(double(time - v.ViewportWidth / 2), v.ViewportBottom);
  else if (dist >= v.ViewportWidth / 2 - v.TimePerDiv)
    ScrollTo(double(d < 0 ? time - v.TimePerDiv : time + v.TimePerDiv - v.ViewportWidth), v.ViewportBottom);
}

void CPlotInputHandler::SetCursorTime(I64 time) {
  if (!m_pView) return;
  SetCursorOrPin(time);
  UpdateView();
  Repaint();
}

void CPlotInputHandler::ShowTime(I64 time) {
  if (!m_pView) return;
  // With the flag cleared, the signal of a bar moved by EnsureVisible reaches
  // OnUserInputViaControl, which recomputes the view; this method does not call UpdateView itself.
  g_inputBusy = false;
  EnsureVisible(time);
  Repaint();
}

// ---- the recompute ----

void CPlotInputHandler::UpdateView() {
  // Works in the order of dependence: data range, scale, viewport size, scroll range, bar units,
  // position, divisions, and last the columns of mouse, cursor and mark. A step moved up would
  // read values of the previous pass.
  if (!m_pView || !m_pControls) return;
  PLOT_VIEW& v = *m_pView;
  // Taken before the range changes: the distances from the scroll start are what the bars are set
  // back to if the range gets a new size.
  const double oldOffsetX = double(v.ViewportLeft - v.ScrollMin);
  const double oldOffsetY = v.ViewportBottom - v.ScrollMinY;
  const I64 oldAreaWidth = v.ScrollAreaWidth;
  const double oldRangeY = v.ScrollRangeY;

  const int pin = m_pControls->pComboPinCursor ? m_pControls->pComboPinCursor->currentIndex() : 0;
  // Entry 0 means no pin; entries 1 to 10 stand for 0 to 90 percent, so entry 4 gives 30.
  v.PinPercent = pin >= 1 && pin <= 10 ? (pin - 1) * 10 : -1;
  v.TimeStampFormat = m_pControls->pComboTimeStamps ? m_pControls->pComboTimeStamps->currentIndex() : 0;

  // The callback takes the times by pointer, so they hold the whole axis when it is called.
  v.DataMin = kWholeAxisStart;
  v.DataMax = kWholeAxisEnd;
  if (m_pfRange) {
    m_pfRange(&v.DataMin, &v.DataMax, &v.DataMinY, &v.DataMaxY, &v.DataOffset);
  } else {
    v.DataMin = v.DataMax = 0;
    v.DataMinY = 0;
    v.DataMaxY = 1;
  }
  // Subtracted as unsigned, since the distance between far apart ends can overflow a signed 64-bit
  // value, which is undefined.
  v.DataWidth = I64(U64(v.DataMax) - U64(v.DataMin));
  v.DataHeight = v.DataMaxY - v.DataMinY;

  const int plotWidth = PlotWidth(), plotHeight = PlotHeight();
  const double zero = ZeroWidth();
  const int entry = m_pControls->pComboTimeScale ? m_pControls->pComboTimeScale->currentIndex() : 0;
  if (entry == PLOT_TIME_SCALE_FIT) {
    // Fit leaves 10 columns free: a data width of 1,000,000 in a plot of 510 columns gives 2000
    // per pixel. The division is an integer one, so fractions are dropped.
    v.PixelWidth = plotWidth - 10 > 0 ? double(v.DataWidth / (plotWidth - 10)) : 1.0;
  } else if (entry == PLOT_TIME_SCALE_CUSTOM && m_pControls->pSliderTimeScale) {
    const QSlider* slider = m_pControls->pSliderTimeScale;
    v.PixelWidth = Plot_PixelWidthForSlider(slider->value(), slider->minimum(), slider->maximum(), zero);
  } else {
    v.PixelWidth = Plot_PixelWidthForEntry(entry, zero);
  }
  // Without a fixed scale the height follows the data at every pass, which is why DataHeight has
  // to be set by now.
  if (!v.FixedScaleY) v.PixelHeight = GetAutoFitPixelHeight();

  v.ViewportWidth = I64(plotWidth * v.PixelWidth);
  v.ViewportHeight = plotHeight * v.PixelHeight;
  // The range of the left edge reaches one viewport before the data, so the first sample can be
  // scrolled to the right edge and the last to the left one. Data from 0 to 1000 with a viewport
  // of 200 gives -200 to 1000. Without data the range is empty.
  v.ScrollMin = v.DataWidth != 0 ? v.DataMin - v.ViewportWidth : v.DataMax;
  v.ScrollMax = v.DataMax;
  v.ScrollAreaWidth = v.ScrollMax - v.ScrollMin;
  // This is the range of the bottom value, so the viewport's height comes off the top end: data
  // from 0 to 100 with 40 in view scrolls from 0 to 60. A range set by the user can widen it
  // beyond the data but not narrow it. If everything fits, the range shrinks to nothing.
  v.ScrollMinY = v.UserRangeY && v.UserMinY < v.DataMinY ? v.UserMinY : v.DataMinY;
  v.ScrollMaxY = (v.UserRangeY && v.UserMaxY > v.DataMaxY ? v.UserMaxY : v.DataMaxY) - v.ViewportHeight;
  if (v.ScrollMaxY < v.ScrollMinY) v.ScrollMaxY = v.ScrollMinY;
  v.ScrollRangeY = std::max(0.0, v.ScrollMaxY - v.ScrollMinY);

  CLongRangeScrollBar* barX = m_pControls->pScrollBarX;
  CLongRangeScrollBar* barY = m_pControls->pScrollBarY;
  // Bar units per unit of time. An empty range or a missing bar falls back to 1.0.
  v.ScaleX = v.ScrollAreaWidth > 0 && barX ? double(barX->GetMax64()) / double(v.ScrollAreaWidth) : 1.0;
  v.InvScaleX = 1.0 / v.ScaleX;
  v.ScaleY = v.ScrollRangeY > 0 && barY ? double(barY->GetMax64()) / v.ScrollRangeY : 1.0;
  if (v.ScaleY == 0) v.ScaleY = 1.0;
  v.InvScaleY = 1.0 / v.ScaleY;

  // Fit Width keeps the whole data in view from its start when the data or the pane's width change.
  if (barX && std::fabs(double(v.ScrollAreaWidth - oldAreaWidth)) >= kSame)
    barX->SetValue64(BarValueFor(
        v.ScaleX * (entry == PLOT_TIME_SCALE_FIT ? double(v.DataMin - v.ScrollMin) : oldOffsetX), barX));
  // A changed range changes the meaning of a bar unit, so the bar is set anew to keep the same
  // distance from the lowest value.
  if (barY && std::fabs(v.ScrollRangeY - oldRangeY) >= kSame)
    barY->SetValue64(BarValueFor(v.ScaleY * oldOffsetY, barY));

  // The position is read back from the bars, so it comes after the new scales and any correction
  // of the bars above. Without a bar the view sits at the start of the range.
  v.ViewportLeft = I64(double(barX ? barX->GetValue64() : 0) * v.InvScaleX + double(v.ScrollMin));
  v.ViewportRight = v.ViewportLeft + v.ViewportWidth;
  v.ViewportBottom = double(barY ? barY->GetValue64() : 0) * v.InvScaleY + v.ScrollMinY;
  v.ViewportTop = v.ViewportBottom + v.ViewportHeight;

  // Fit and custom have no division of their own and get a nice step at least derived from the
  // room the labels take; the other entries name the time per division directly.
  const double timePerDiv = entry == PLOT_TIME_SCALE_FIT || entry == PLOT_TIME_SCALE_CUSTOM
                                ? Util_NiceStep(false, v.PixelWidth * (PLOT_DIV_DIGITS * zero) * 2)
                                : double(Plot_TimeScaleEntry(entry));
  v.TimePerDiv = I64(timePerDiv);
  v.ValuePerDiv = Util_NiceStep(false, v.PixelHeight * PLOT_VALUE_DIV_PIXELS);
  v.DivHeight = PLOT_VALUE_DIV_PIXELS;
  // Under a fixed scale the nice step rarely matches the usual height, so the height follows the
  // value: 5 per division at 0.08 per pixel is 62.5 pixels.
  if (v.FixedScaleY && v.PixelHeight > 0)
    v.DivHeight = v.ValuePerDiv / (v.PixelHeight * PLOT_VALUE_DIV_PIXELS) * PLOT_VALUE_DIV_PIXELS;

  // Needs the new viewport, since TimeAt converts the column through the view.
  v.MouseX = MouseColumn();
  v.MouseTime = TimeAt(v.MouseX);
  if (v.PixelWidth > 0) {
    // A pinned cursor is derived from the viewport at each pass, which overrides a time set into
    // v.Cursor by other means.
    if (v.PinPercent != -1)
      v.Cursor = I64(double(v.ViewportWidth) * v.PinPercent / 100.0 + double(v.ViewportLeft));
    const int left = 8 * DigitWidth();
    v.CursorX = int((double(v.Cursor) - double(v.ViewportLeft)) / v.PixelWidth + left);
    v.MarkX = int((double(v.Mark) - double(v.ViewportLeft)) / v.PixelWidth + left);
  }
}

void CPlotInputHandler::UpdateViewAndScrollBars() {
  UpdateView();
  if (!m_pView || !m_pControls) return;
  const PLOT_VIEW& v = *m_pView;
  // The steps divide by the division and the viewport, so they are set only when neither is 0. A
  // scroll area of 1000 divisions makes a single step of 2147483 bar units.
  if (CLongRangeScrollBar* bar = m_pControls->pScrollBarX; bar && v.TimePerDiv != 0 && v.ViewportWidth != 0) {
    bar->setSingleStep(StepFor(v.ScrollAreaWidth / v.TimePerDiv));
    bar->setPageStep(StepFor(v.ScrollAreaWidth / v.ViewportWidth));
  }
  if (CLongRangeScrollBar* bar = m_pControls->pScrollBarY) {
    bar->setVisible(v.ScrollRangeY > 0);
    // A hidden bar must not keep an old position, as UpdateView would still read it.
    if (!(v.ScrollRangeY > 0) && bar->GetValue64() != 0) bar->SetValue64(0);
    if (v.ValuePerDiv != 0 && v.ViewportHeight != 0) {
      bar->setSingleStep(StepFor(I64(v.ScrollRangeY / v.ValuePerDiv)));
      bar->setPageStep(StepFor(I64(v.ScrollRangeY / v.ViewportHeight)));
    }
  }
}

void CPlotInputHandler::SetCustomTimePerPixel(double timePerPixel) {
  if (!m_pControls) return;
  // The entry comes first and the slider second: if the flag is clear, the signal of the combo box
  // sets the slider to the present scale, and the value wanted here must come after that. The
  // slider holds whole positions, so the scale reached can differ a little from the one asked for.
  if (QComboBox* combo = m_pControls->pComboTimeScale) combo->setCurrentIndex(PLOT_TIME_SCALE_CUSTOM);
  if (QSlider* slider = m_pControls->pSliderTimeScale) {
    slider->show();
    // A time per pixel of 0 (a selection narrower than the plot in picoseconds) has no logarithm: the
    // slider's range bounds it.
    slider->setValue(Plot_SliderValueFor(timePerPixel, slider->minimum(), slider->maximum(), ZeroWidth()));
  }
}

void CPlotInputHandler::OnDropDownTimeScaleIdxChanged() {
  if (!m_pControls || !m_pControls->pSliderTimeScale || !m_pControls->pComboTimeScale) return;
  QSlider* slider = m_pControls->pSliderTimeScale;
  if (m_pControls->pComboTimeScale->currentIndex() == PLOT_TIME_SCALE_CUSTOM) {
    slider->show();
    // PixelWidth is still that of the entry just left, so the slider starts at the scale on screen
    // and choosing custom does not make the view jump.
    if (m_pView)
      slider->setValue(
          Plot_SliderValueFor(m_pView->PixelWidth, slider->minimum(), slider->maximum(), ZeroWidth()));
  } else {
    slider->hide();
  }
}

// ---- controls and actions ----

void CPlotInputHandler::OnUserInputViaControl() {
  // The slot for all connected controls. For a change of scale it remembers a time and its column,
  // recomputes with the new scale, scrolls so that the time is back in its column, and recomputes
  // again to read the moved bars.
  if (g_inputBusy || !m_pView || !m_pControls) return;
  g_inputBusy = true;
  PLOT_VIEW& v = *m_pView;
  QObject* from = sender();
  QComboBox* combo = m_pControls->pComboTimeScale;
  const bool fromCombo = from && from == combo;
  if (fromCombo) OnDropDownTimeScaleIdxChanged();
  const int entry = combo ? combo->currentIndex() : 0;
  bool anchored = false;
  double anchor = 0, columns = 0;
  // Only a change of scale needs an anchor; Fit Width decides the position itself. The choice goes
  // from the time under a zooming wheel, to the mouse after a wheel input, to the cursor if
  // visible, and at last to the middle of the view.
  if ((fromCombo || (from && from == m_pControls->pSliderTimeScale)) && entry != PLOT_TIME_SCALE_FIT) {
    const bool mouseInView = v.MouseTime >= v.ViewportLeft && v.MouseTime <= v.ViewportRight;
    if (g_wheelAnchored && g_wheelAnchor >= double(v.ViewportLeft) &&
        g_wheelAnchor <= double(v.ViewportRight))
      anchor = Clamp(g_wheelAnchor, double(v.DataMin), double(v.DataMax));
    else if (mouseInView && CInput::GetInstance()->m_LastInput == CInput::INPUT_WHEEL &&
             qobject_cast<CPlotPainter*>(QApplication::focusWidget()))
      anchor = double(Clamp(v.MouseTime, v.DataMin, v.DataMax));
    else if (v.Cursor >= v.ViewportLeft && v.Cursor <= v.ViewportRight)
      anchor = double(v.Cursor);
    else
      anchor = double(v.ViewportLeft) + double(v.ViewportWidth) / 2;
    // Measured with the old scale. With the left edge at 1000, 10 per pixel and the anchor at 3000
    // this is 200 columns; at 5 per pixel the left edge must then be 3000 - 200 * 5 = 2000.
    columns = v.PixelWidth != 0 ? (anchor - double(v.ViewportLeft)) / v.PixelWidth : 0;
    anchored = true;
  }
  // v is a reference, so from here on v.PixelWidth is the new scale, and ScrollTo finds the
  // matching ScrollMin and ScaleX.
  UpdateViewAndScrollBars();
  if (anchored) ScrollTo(anchor - columns * v.PixelWidth, v.ViewportBottom);
  // The whole data fills the width from its start, wherever the time origin puts it.
  if (fromCombo && entry == PLOT_TIME_SCALE_FIT) ScrollTo(double(v.DataMin), v.ViewportBottom);
  UpdateViewAndScrollBars();
  Repaint();
  g_inputBusy = false;
}

void CPlotInputHandler::OnUserInputViaMenuAction() {
  if (g_inputBusy || !m_pView || !m_pControls) return;
  g_inputBusy = true;
  // Runs with the flag set, so bars moved by the action have no effect until the recompute that
  // follows.
  OnMenuActionTriggered(qobject_cast<QAction*>(sender()));
  UpdateViewAndScrollBars();
  Repaint();
  g_inputBusy = false;
}

void CPlotInputHandler::UncheckAutoFit() {
  // setChecked does not emit triggered(), the signal connected here, so this does not start the
  // action.
  if (QAction* autoFit = m_pControls->pActionAutoFitHeight) autoFit->setChecked(false);
}

void CPlotInputHandler::SetUserRangeY(double bottom, double top) {
  PLOT_VIEW& v = *m_pView;
  UncheckAutoFit();
  v.FixedScaleY = 1;
  v.UserRangeY = 1;
  v.UserMinY = bottom;
  v.UserMaxY = top;
  const int h = PlotHeight();
  // A range of 0 to 100 on 200 rows gives 0.5 per pixel. Equal ends or a plot without rows would
  // give 0, which is replaced by 1.0.
  const double perPixel = h != 0 ? std::fabs(top - bottom) / h : 0;
  v.PixelHeight = perPixel != 0 ? perPixel : 1.0;
  // The user range and the new height change ScrollMinY and ScaleY, and ScrollTo needs both to
  // place the bottom value.
  UpdateView();
  ScrollTo(double(v.ViewportLeft), bottom);
}

void CPlotInputHandler::OnMenuActionTriggered(QAction* action) {
  if (!action || !m_pView || !m_pControls) return;
  PLOT_VIEW& v = *m_pView;
  const PLOT_CONTROLS& c = *m_pControls;
  if (action == c.pActionFitWidth) {
    // Without a selection (nobody set one) the pane's whole data.
    const I64 start = v.SelWidth > 0 ? v.SelStart : v.DataMin;
    const I64 width = v.SelWidth > 0 ? v.SelWidth : v.DataWidth;
    const int span = PlotWidth() - 10;
    SetCustomTimePerPixel(span != 0 ? double(width / span) : 1.0);
    // The new scale moves ScrollMin, so the recompute has to come before the scroll to the start.
    UpdateView();
    ScrollTo(double(start), v.ViewportBottom);
    // The selection is used up; the next Fit Width shows the whole data again.
    v.ClearSelection();
  } else if (action == c.pActionFitHeight) {
    // The callback is given the selected times, or those in view without a selection, and returns
    // the lowest and highest value for them. If there is no callback, 0 to 1 is used.
    I64 start = v.SelWidth > 0 ? v.SelStart : v.ViewportLeft;
    I64 end = v.SelWidth > 0 ? v.SelEnd : v.ViewportRight;
    double low = 0, high = 1;
    if (m_pfRange) m_pfRange(&start, &end, &low, &high, nullptr);
    UncheckAutoFit();
    const int h = PlotHeight();
    v.PixelHeight = h != 0 ? (high - low) / h : 1.0;
    v.FixedScaleY = 1;
    // The recompute may move the left edge, so the old one is kept to scroll back to.
    const I64 oldLeft = v.ViewportLeft;
    UpdateView();
    ScrollTo(double(oldLeft), low);
  } else if (action == c.pActionYAxisRange) {
    // Only the handler whose pane has the focus asks for a range; the others leave their view
    // alone.
    if (!PainterHasFocus()) return;
    const PLOT_Y_RANGE_PROMPT prompt = g_yRangePrompt ? g_yRangePrompt : DialogYRange;
    PLOT_Y_RANGE range = prompt(m_pPainter, v.ViewportBottom, v.ViewportTop);
    if (!range.Ok || (range.Min == 0 && range.Max == 0)) return;
    // A minimum typed above the maximum still names the same range.
    if (range.Min > range.Max) std::swap(range.Min, range.Max);
    SetUserRangeY(range.Min, range.Max);
  } else if (action == c.pActionAutoFitHeight) {
    // Checking lets the next recompute fit the height to the data. Unchecking keeps the present
    // PixelHeight as the fixed one. Either way the user's range no longer widens the scroll range.
    v.FixedScaleY = action->isChecked() ? 0 : 1;
    v.UserRangeY = 0;
  } else if (action == c.pActionGoToTime || action == c.pActionGoToCursor) {
    // Go To Time carries its target in the action's data. With a pin the view has already moved
    // under the cursor, so the centring below is left to an unpinned cursor.
    if (action == c.pActionGoToTime && action->data().isValid())
      SetCursorOrPin(Clamp<I64>(action->data().toLongLong(), v.DataMin, v.DataMax));
    if (v.PinPercent == -1) ScrollTo(double(v.Cursor - v.ViewportWidth / 2), v.ViewportBottom);
  } else if (action == c.pActionOffset) {
    v.OffsetMode = 1;
    v.OffsetFocus = PainterHasFocus() ? 1 : 0;
    // The mark starts one division after the cursor, so the offset to be set begins with a visible
    // distance.
    v.Mark = v.Cursor + v.TimePerDiv;
    EnsureVisible(v.Mark);
    UpdateView();
  }
}

// ---- events ----

bool CPlotInputHandler::eventFilter(QObject* watched, QEvent* event) {
  // Watches the parent, the painter and the splitter handles. The flag shuts out events that arise
  // while one is being handled. What a handler changes takes effect in the single recompute at the
  // end, which recompute turns off for events without influence on the view.
  if (g_inputBusy || !m_pPainter || !m_pView || !m_pControls) return false;
  g_inputBusy = true;
  bool recompute = true;
  if (watched == parent()) {
    // Enter may be the window's own refresh, which carries no position.
    if (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverEnter) {
      m_mouseGlobal = static_cast<QHoverEvent*>(event)->globalPosition().toPoint();
      m_mouseKnown = true;
      m_mouseOutside = false;
    } else if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave) {
      // Makes MouseColumn answer -1, so the recompute finds no time under the mouse.
      m_mouseOutside = true;
    } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove) {
      m_mouseGlobal = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      m_mouseKnown = true;
      m_mouseOutside = false;
    }
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        OnMouseButtonPress(static_cast<QMouseEvent*>(event));
        break;
      case QEvent::MouseButtonRelease:
        OnMouseButtonRelease(static_cast<QMouseEvent*>(event));
        break;
      case QEvent::MouseButtonDblClick:
      // No handler is needed, but the recompute still runs, as the column under the mouse may have
      // changed.
      case QEvent::Enter:
      case QEvent::Leave:
        break;
      case QEvent::KeyPress:
        OnKeyPress(static_cast<QKeyEvent*>(event));
        break;
      case QEvent::Wheel:
        OnWheelScrolled(static_cast<QWheelEvent*>(event));
        break;
      case QEvent::ContextMenu:
        OnContextMenu(static_cast<QContextMenuEvent*>(event));
        break;
      case QEvent::HoverMove: {
        const auto* hover = static_cast<QHoverEvent*>(event);
        // A hover event carries no buttons, so the application's state is put into a mouse move
        // and both kinds share one handler.
        QMouseEvent move(QEvent::MouseMove, hover->position(), hover->globalPosition(), Qt::NoButton,
                         QGuiApplication::mouseButtons(), hover->modifiers());
        OnMouseMove(&move);
        break;
      }
      default:
        // Mouse moves end here too: they only refresh the stored position, and dragging is driven
        // by the hover events.
        recompute = false;
        break;
    }
  } else if (watched == m_pPainter) {
    // The plot's size enters the scales and the viewport, so a resize needs a recompute although
    // no setting changed.
    recompute = event->type() == QEvent::Resize;
  } else if (qobject_cast<QSplitterHandle*>(watched)) {
    if (event->type() != QEvent::MouseButtonPress) {
      // This way out must clear the flag as well, or all later input would be ignored.
      g_inputBusy = false;
      return false;
    }
    OnMouseButtonPress(static_cast<QMouseEvent*>(event));
  } else {
    recompute = false;
  }
  if (recompute) {
    UpdateViewAndScrollBars();
    Repaint();
  }
  g_inputBusy = false;
  // False passes the event on to its receiver; nothing is swallowed here.
  return false;
}

void CPlotInputHandler::OnMouseButtonPress(QMouseEvent* event) {
  PLOT_VIEW& v = *m_pView;
  const QPoint global = event->globalPosition().toPoint();
  // While the right button is held, a press keeps the selection and takes hold of no cursor line.
  if (!(event->buttons() & Qt::RightButton)) {
    v.PrintInfo();
    v.ClearSelection();
    if (event->modifiers() == Qt::NoModifier) {
      const int x = m_pPainter->mapFromGlobal(global).x();
      // A line can be grabbed within 3 columns on either side; the mark counts only in offset
      // mode.
      if (std::abs(x - v.CursorX) <= 3 || (v.OffsetMode && std::abs(x - v.MarkX) <= 3)) v.CursorDrag = 1;
    }
  }
  m_PressPos = global;
  m_PressButton = U32(event->button());
  // Dragging is worked out from the view at the press and the total way of the mouse, not added up
  // move by move, so rounding does not build up.
  m_PressOffsetX = v.ViewportLeft - v.ScrollMin;
  m_PressOffsetY = v.ViewportBottom - v.ScrollMinY;
}

void CPlotInputHandler::Select(int pressX, int mouseX) {
  PLOT_VIEW& v = *m_pView;
  const int left = std::min(pressX, mouseX), right = std::max(pressX, mouseX);
  // Under 5 columns both ends go to column 0, which makes the width 0 and so counts as no
  // selection. A drag from 300 back to 250 selects 250 to 300; one from 300 to 303 selects
  // nothing.
  const bool wide = right - left >= 5;
  v.SelStartX = wide ? left : 0;
  v.SelEndX = wide ? right : 0;
  v.SelWidthX = v.SelEndX - v.SelStartX;
  v.SelStart = TimeAt(v.SelStartX);
  v.SelEnd = TimeAt(v.SelEndX);
  v.SelWidth = v.SelEnd - v.SelStart;
}

void CPlotInputHandler::OnMouseMove(QMouseEvent* event) {
  PLOT_VIEW& v = *m_pView;
  // The buttons held: the application's state, or the press this handler saw when events are synthetic.
  Qt::MouseButtons buttons = event->buttons();
  if (buttons == Qt::NoButton && !m_PressPos.isNull()) buttons = Qt::MouseButton(m_PressButton);
  if (buttons == Qt::NoButton) return;
  const QPoint global = event->globalPosition().toPoint();
  const QPoint mouse = m_pPainter->mapFromGlobal(global);
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  if (buttons & Qt::LeftButton) {
    if (v.CursorDrag) {
      if (v.OffsetMode)
        v.Mark = Clamp(TimeAt(mouse.x()), v.DataMin, v.DataMax);
      else
        SetCursor(TimeAt(mouse.x()));
    } else if (!shift && !m_PressPos.isNull()) {
      const QPoint press = m_pPainter->mapFromGlobal(m_PressPos);
      // The data follows the pointer: with 10 per pixel, a drag from column 400 to 350 moves the
      // left edge 500 later than at the press. The result stays within the scroll range.
      const double time =
          Clamp((press.x() - mouse.x()) * v.PixelWidth + double(v.ScrollMin) + double(m_PressOffsetX),
                double(v.ScrollMin), double(v.ScrollMax));
      double value = v.ScrollMinY + m_PressOffsetY;
      // A drag begun outside this painter moves it in time only, and the bottom value stays as it
      // was at the press.
      if (m_pPainter->rect().contains(press))
        value = Clamp(v.ScrollMinY + m_PressOffsetY - (press.y() - mouse.y()) * v.PixelHeight, v.ScrollMinY,
                      v.ScrollMaxY);
      ScrollTo(time, value);
    } else if (shift && !m_PressPos.isNull()) {
      Select(m_pPainter->mapFromGlobal(m_PressPos).x(), mouse.x());
    }
  } else if ((buttons & Qt::RightButton) && !m_PressPos.isNull()) {
    // A few pixels of play keep a plain right click from replacing the selection.
    if ((global - m_PressPos).manhattanLength() > 2)
      Select(m_pPainter->mapFromGlobal(m_PressPos).x(), mouse.x());
  }
}

void CPlotInputHandler::OnMouseButtonRelease(QMouseEvent* event) {
  PLOT_VIEW& v = *m_pView;
  v.CursorDrag = 0;
  const QPoint global = event->globalPosition().toPoint();
  // Less than 2 columns between press and release count as a click. In offset mode it places the
  // mark; otherwise only the left button sets the cursor, and not while it is pinned. The stored
  // button is used, since the released one is no longer among those held.
  if (!m_PressPos.isNull() && std::abs(global.x() - m_PressPos.x()) < 2) {
    const int x = m_pPainter->mapFromGlobal(global).x();
    if (v.OffsetMode)
      v.Mark = Clamp(TimeAt(x), v.DataMin, v.DataMax);
    else if (v.PinPercent == -1 && m_PressButton == U32(Qt::LeftButton))
      SetCursor(TimeAt(x));
  }
  // A null position means no press, which stops later moves from dragging.
  m_PressPos = QPoint();
}

void CPlotInputHandler::OnContextMenu(QContextMenuEvent* event) {
  const PLOT_VIEW& v = *m_pView;
  // The pointer's column as a time, to compare it with the ends of the selection; the tolerance is
  // one column.
  const double t =
      double(m_pPainter->mapFromGlobal(event->globalPos()).x() - 8 * DigitWidth()) * v.PixelWidth +
      double(v.ViewportLeft);
  if (std::fabs(t - double(v.SelEnd)) <= v.PixelWidth || std::fabs(t - double(v.SelStart)) < v.PixelWidth)
    event->accept();
}

std::pair<double, double> CPlotInputHandler::GetVerticalZoomRange(QWheelEvent* event) {
  const PLOT_VIEW& v = *m_pView;
  const int row = m_pPainter->mapFromGlobal(event->globalPosition().toPoint()).y();
  const auto* painter = qobject_cast<const CPlotPainter*>(m_pPainter);
  const int bottomRow = painter ? painter->GetPlotRect().bottom() : 0;
  // The value under the pointer keeps its row, because both distances from it change by the same
  // factor. With 0 to 100 in view, the pointer at 25 and a factor of 0.9, the new range is 2.5 to
  // 92.5, and 25 is still a quarter of the way up.
  const double value = (bottomRow - row) * v.PixelHeight + v.ViewportBottom;
  const double f = event->angleDelta().y() <= 0 ? 1.1 : 0.9;
  return {value - (value - v.ViewportBottom) * f, value + (v.ViewportTop - value) * f};
}

bool CPlotInputHandler::TakesWheelAt(QPoint global) const {
  if (!m_pPainter || !m_pPainter->isVisible()) return false;
  if (m_pPainter->rect().contains(m_pPainter->mapFromGlobal(global))) return true;
  // Over another pane the wheel is that one's; elsewhere in the window it is the focused pane's.
  for (const QWidget* w = QApplication::widgetAt(global); w; w = w->parentWidget())
    if (qobject_cast<const CPlotPainter*>(w)) return false;
  return PainterHasFocus();
}

void CPlotInputHandler::OnWheelScrolled(QWheelEvent* event) {
  // The pane under the pointer takes the wheel whether or not it was ever clicked, as keys would follow.
  const QPoint global = event->globalPosition().toPoint();
  if (!TakesWheelAt(global)) return;
  if (!PainterHasFocus() && m_pPainter->rect().contains(m_pPainter->mapFromGlobal(global)))
    m_pPainter->setFocus(Qt::MouseFocusReason);
  // The wheel is mostly passed on to a control, and the control's signal must get through to
  // OnUserInputViaControl for the view to follow.
  g_inputBusy = false;
  PLOT_VIEW& v = *m_pView;
  const QPoint angle = event->angleDelta();
  // A wheel with only a sideways delta scrolls in time whatever the modifiers are.
  const int delta = angle.y() != 0 ? angle.y() : angle.x();
  enum { SCROLL_TIME, ZOOM_TIME, NOTHING, SCROLL_VALUE, ZOOM_VALUE } mode = NOTHING;
  // Compared as a whole, so a combination such as Ctrl with Shift matches no branch and does
  // nothing.
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (angle.y() == 0 && angle.x() != 0)
    mode = SCROLL_TIME;
  else if (mods == Qt::ControlModifier)
    mode = ZOOM_TIME;
  else if (mods == Qt::ShiftModifier)
    mode = ZOOM_VALUE;
  else if (mods == Qt::AltModifier)
    mode = SCROLL_TIME;
  else if (mods == Qt::NoModifier) {
    // Without the setting, 0 applies and the wheel scrolls in time; values not listed turn the
    // plain wheel off.
    const SYS_VAR_INFO* info = SysVar_GetInfo(PREF_TIMELINE_WHEEL_MODE);
    switch (info ? SysVar_GetValue(info) : 0) {
      case 0:
        mode = SCROLL_TIME;
        break;
      case 1:
        mode = ZOOM_TIME;
        break;
      case 3:
        mode = SCROLL_VALUE;
        break;
      case 4:
        mode = ZOOM_VALUE;
        break;
      default:
        mode = NOTHING;
        break;
    }
  }
  const auto sendWheel = [&](QWidget* target, int d, Qt::MouseButtons buttons,
                             Qt::KeyboardModifiers modifiers) {
    if (!target) return;
    // The application-wide line count is set to 1 so that a notch is one single step, and then put
    // back. sendEvent returns only after the control and its slots have run, so the anchor is
    // still set for them too.
    const int lines = QApplication::wheelScrollLines();
    QApplication::setWheelScrollLines(1);
    const QPointF local = target->mapFromGlobal(event->globalPosition());
    QWheelEvent wheel(local, event->globalPosition(), QPoint(), QPoint(0, d), buttons, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    QApplication::setWheelScrollLines(lines);
  };
  switch (mode) {
    case SCROLL_TIME:
      // Sent without modifiers, since a Qt scroll bar moves by pages when Ctrl or Shift is held.
      sendWheel(m_pControls->pScrollBarX, delta, Qt::NoButton, Qt::NoModifier);
      break;
    case ZOOM_TIME: {
      QComboBox* combo = m_pControls->pComboTimeScale;
      if (!combo) break;
      const I64 column = m_pPainter->mapFromGlobal(global).x();
      g_wheelAnchor = double(column - 8 * DigitWidth()) * v.PixelWidth + double(v.ViewportLeft);
      g_wheelAnchored = true;
      // Fit Width holds no scale of its own for the wheel to change: the scale it shows becomes the custom
      // one, which the slider then zooms.
      if (combo->currentIndex() == PLOT_TIME_SCALE_FIT) SetCustomTimePerPixel(v.PixelWidth);
      const int entry = combo->currentIndex();
      if (entry == PLOT_TIME_SCALE_FIT || entry == PLOT_TIME_SCALE_CUSTOM) {
        // The sign is turned because a forward wheel raises a slider but steps a combo box to a
        // lower index; this way both go towards lower positions.
        sendWheel(m_pControls->pSliderTimeScale, -delta, Qt::NoButton, Qt::NoModifier);
        break;
      }
      // Stepping never reaches the two modes at the end of the list.
      if (delta < 0 && entry >= combo->count() - 3) break;
      if (delta >= 120) {
        sendWheel(combo, delta, event->buttons(), event->modifiers());
        break;
      }
      // Small deltas are summed across events: three of -40 make one step of -120. What exceeds a
      // notch is dropped with the reset.
      g_wheelAccumulator += delta;
      if (g_wheelAccumulator >= 120 || g_wheelAccumulator <= -120) {
        // One notch: a Qt 6 combo box sums the deltas it gets into whole notches before it steps.
        const int step = g_wheelAccumulator > 0 ? 120 : -120;
        g_wheelAccumulator = 0;
        sendWheel(combo, step, event->buttons(), event->modifiers());
      }
      break;
    }
    case SCROLL_VALUE: {
      const double h = v.ViewportTop - v.ViewportBottom;
      const double shift = delta > 0 ? 0.1 * h : -0.1 * h;
      double bottom = v.ViewportBottom + shift, top = v.ViewportTop + shift;
      // Both ends shift by the same amount, so the height stays. From 2 to 52 a step of -5 gives
      // -3 to 47, and a lowest value of 0 corrects that to 0 to 50.
      if (bottom < v.ScrollMinY) {
        top += v.ScrollMinY - bottom;
        bottom = v.ScrollMinY;
      }
      if (bottom > v.ScrollMaxY) {
        top -= bottom - v.ScrollMaxY;
        bottom = v.ScrollMaxY;
      }
      // These count only while UserRangeY is set; then they widen the scroll range, so the
      // recompute precedes the scroll.
      v.UserMinY = bottom;
      v.UserMaxY = top;
      UpdateViewAndScrollBars();
      ScrollTo(double(v.ViewportLeft), bottom);
      break;
    }
    case ZOOM_VALUE: {
      const auto [bottom, top] = GetVerticalZoomRange(event);
      SetUserRangeY(bottom, top);
      break;
    }
    case NOTHING:
      break;
  }
  // Cleared so that a later change of scale by the slider or combo box itself does not use this
  // pointer's time.
  g_wheelAnchored = false;
}

void CPlotInputHandler::OnKeyPress(QKeyEvent* event) {
  PLOT_VIEW& v = *m_pView;
  QComboBox* combo = m_pControls->pComboTimeScale;
  const auto moveCursor = [&](I64 by) {
    // SetCursor limits the cursor to the data, and the view then follows the limited time, not the
    // requested one.
    SetCursor(v.Cursor + by);
    EnsureVisible(v.Cursor);
  };
  // Half a core clock period, so that Home and End of the code pane land inside an instruction.
  const auto halfPeriod = [](QWidget* focus) -> I64 {
    if (!focus || focus->objectName() != QLatin1String("timelinePainter")) return 0;
    const I64 clock = ITrace_GetCoreClock();
    // Times are in picoseconds: 5e11 is half a second, so a clock of 100 MHz gives 5000. An
    // unknown clock gives no shift.
    return clock > 0 ? I64(5e11 / double(clock)) : 0;
  };
  switch (event->key()) {
    case Qt::Key_C:
      // Clearing the flag lets the combo box's signal run OnUserInputViaControl, which shows the
      // slider and applies the scale.
      g_inputBusy = false;
      if (combo) combo->setCurrentIndex(PLOT_TIME_SCALE_CUSTOM);
      break;
    case Qt::Key_W:
      g_inputBusy = false;
      if (combo) combo->setCurrentIndex(PLOT_TIME_SCALE_FIT);
      break;
    case Qt::Key_Escape:
      v.ClearSelection();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:
      if (v.OffsetMode) {
        // Only the pane that had the focus when offset mode began takes the offset; the others
        // just leave the mode. Enter adds to the offset in place: cursor 1000, mark 1300 and
        // offset 200 give 500. Delete sets it to 0.
        if (v.OffsetFocus)
          v.PaneOffset = event->key() == Qt::Key_Delete ? 0 : v.PaneOffset + (v.Mark - v.Cursor);
        v.OffsetFocus = 0;
        v.OffsetMode = 0;
      }
      break;
    case Qt::Key_Home: {
      // The start is that of the focused pane, not of this handler's own view, so handlers of
      // several panes arrive at the same time.
      auto* focus = qobject_cast<CPlotPainter*>(QApplication::focusWidget());
      if (!focus || !focus->GetView()) break;
      const I64 t = focus->GetView()->DataOffset + focus->GetView()->DataMin + halfPeriod(focus);
      SetCursor(t);
      EnsureVisible(t);
      break;
    }
    case Qt::Key_End: {
      const I64 t = v.DataMax - halfPeriod(QApplication::focusWidget());
      v.Cursor = Clamp(t, v.DataMin, v.DataMax);
      if (CLongRangeScrollBar* bar = m_pControls->pScrollBarCursor) bar->SetValue64(U64(t - v.DataMin));
      EnsureVisible(t);
      break;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: {
      // An arrow key moves by a fifth of a division, and with Shift by a whole one.
      const I64 step = event->modifiers() & Qt::ShiftModifier ? v.TimePerDiv : v.TimePerDiv / 5;
      moveCursor(event->key() == Qt::Key_Left ? -step : step);
      break;
    }
    case Qt::Key_PageUp:
      moveCursor(-v.ViewportWidth);
      break;
    case Qt::Key_PageDown:
      moveCursor(v.ViewportWidth);
      break;
    default:
      break;
  }
}
