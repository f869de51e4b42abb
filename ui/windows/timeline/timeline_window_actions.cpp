// The timeline window's pane actions: routing of the form's shared actions to the legend under the menu or
// the focused pane, the code and data pane menus, the data legend (colour, shown state, scale), Go To Time,
// the time references, the pane buttons' zoom and the tool-bar combo boxes. GUI thread only.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <cmath>
#include <limits>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/trace_timing.h"
#include "foundation/conversions.h"
#include "foundation/sys_var_ids.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/dockable_widget.h"
#include "ui/widgets/input_dialog.h"
#include "ui/widgets/scroll_bar64.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/plot/graph_painter.h"
#include "ui/windows/timeline/plot/timeline_painter.h"
#include "ui/windows/timeline/timeline_window.h"

namespace {

// Asks for the Go To Time text; a null text when cancelled.
QString DialogGoToTime(QWidget* parent, const QIcon& icon) {
  auto* dialog = new CInputDialog(parent);
  QString title = QStringLiteral("Go To Time");
  Util_SetTitleFromActionText(dialog, title);
  dialog->GetLabel()->setText(QStringLiteral("Time:"));
  dialog->GetFrameTextEdit()->show();
  // The text box only shows sample spellings, so it is read-only; the user's entry comes back
  // through GetText.
  dialog->GetTextEdit()->setReadOnly(true);
  dialog->GetTextEdit()->setPlainText(QStringLiteral("e.g:    100s,      200.5ms,     105us,..."));
  dialog->setWindowIcon(icon);
  const QString text = dialog->GetText();
  delete dialog;
  return text;
}

// Commands are found by name at each call. A name the table does not know gives a negative id, and
// the request is dropped without a message.
void RunCommand(const char* name, const QVariant& a0, const QVariant& a1 = QVariant()) {
  const int id = CmdTable_FindCommandId(QLatin1String(name));
  if (id >= 0) CmdTable_ExecuteCommand(id, a0, a1);
}

// The position in the returned list serves as the legend row and the graph index:
// RebuildDataLegend adds one box per graph in graph order, and items that are not check boxes are
// skipped.
QList<QCheckBox*> CheckBoxesOf(QLayout* layout) {
  QList<QCheckBox*> boxes;
  for (int i = 0; i < layout->count(); ++i)
    if (auto* box = qobject_cast<QCheckBox*>(layout->itemAt(i)->widget())) boxes << box;
  return boxes;
}

// A hidden widget never matches, so a legend that is switched off cannot claim a menu action
// through its old rectangle.
bool ContainsGlobal(QWidget* w, const QPoint& globalPos) {
  return w->isVisible() && w->rect().contains(w->mapFromGlobal(globalPos));
}

}  // namespace

// ---- Go To Time ----

QVariant Timeline_ParseGoToTime(const QString& text) {
  // An invalid QVariant means no time was given, which keeps a cancelled dialog distinct from a
  // jump to time 0.
  if (text.isNull()) return QVariant();
  bool isNumber = false;
  const double seconds = text.toDouble(&isNumber);
  double ps;
  if (isNumber) {
    if (!std::isfinite(seconds)) return QVariant();
    ps = seconds * 1e12;
  } else {
    ps = double(Util_ParseTimeNs(text)) * 1000.0;
  }
  // A finite entry can still overflow in the multiplication: 1e300 seconds times 1e12 is infinite
  // and is rejected here, not clamped.
  if (!std::isfinite(ps)) return QVariant();
  I64 t;
  // The limit is 2^63, because the largest I64 has no exact double. Rounding a value outside the
  // range would give no defined result, so 1e7 seconds, or 1e19 ps, becomes the largest I64.
  if (ps >= 9223372036854775808.0)
    t = std::numeric_limits<I64>::max();
  else if (ps <= -9223372036854775808.0)
    t = std::numeric_limits<I64>::min();
  else
    t = I64(std::llround(ps));
  return QVariant::fromValue<qlonglong>(t);
}

QVariant CTimelineWindow::ShowGoToTimeDialog(QWidget* parent, const QIcon& icon) {
  return Timeline_ParseGoToTime(DialogGoToTime(parent, icon));
}

// ---- zoom ----

int Timeline_ZoomInIndex(int index) { return std::max(index - 1, 0); }

// The button stops at index count - 3 and never selects the last two entries. With 10 entries, 6
// goes to 7 and 7 stays; with fewer than three entries the limit is negative and the outer max
// returns 0.
int Timeline_ZoomOutIndex(int index, int count) { return std::max(0, std::min(index + 1, count - 3)); }

void CTimelineWindow::OnButtonZoomInClicked() {
  // The mode is recognised by the entry's text, so rewording that entry in the combo box would
  // break this test. In this mode the slider is stepped and the combo box keeps its entry.
  if (ui.comboBoxTimeScale->currentText().contains(QLatin1String("Continuous")))
    ui.sliderTimeScale->triggerAction(QAbstractSlider::SliderSingleStepSub);
  else
    ui.comboBoxTimeScale->setCurrentIndex(Timeline_ZoomInIndex(ui.comboBoxTimeScale->currentIndex()));
}

void CTimelineWindow::OnButtonZoomOutClicked() {
  if (ui.comboBoxTimeScale->currentText().contains(QLatin1String("Continuous")))
    ui.sliderTimeScale->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  else
    ui.comboBoxTimeScale->setCurrentIndex(
        Timeline_ZoomOutIndex(ui.comboBoxTimeScale->currentIndex(), ui.comboBoxTimeScale->count()));
}

// ---- routing ----

void CTimelineWindow::OnMenuActionTriggered() {
  // sender() is set only while a signal is being delivered, so a direct call to this slot does
  // nothing.
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  PLOT_VIEW& main = m_views[GetMainPane()];
  // The order of the tests matters: actions for the whole window come first, then the legend under
  // the menu position, then the focused pane. A legend therefore wins over the pane that has the
  // focus.
  if (action == ui.actionGraphWindowShowToolbar) {
    ui.toolBar->setVisible(action->isChecked());
  } else if (action == ui.actionGraphWindowAutoScroll) {
    RunCommand("Edit.Preference", SysVar_GetName(PREF_TIMELINE_AUTO_SCROLL),
               QString::number(action->isChecked() ? 1 : 0));
  } else if (action == ui.actionGraphWindowShowData) {
    ui.buttonShowData->toggle();
  } else if (action == ui.actionGraphWindowShowPower) {
    ui.buttonShowPower->toggle();
  } else if (action == ui.actionGraphWindowShowCode) {
    ui.buttonShowCode->toggle();
  } else if (action == ui.actionGraphWindowToggleTimeRef) {
    // The distance is five pixel widths in time units, so it follows the zoom: a PixelWidth of
    // 2000 gives 10000.
    const I64 distance = I64(5 * main.PixelWidth);
    if (!ITraceTimeRefs.pItems) ITrace_CreateTimeRefs();
    ITrace_ToggleTimeRef(main.Cursor, distance);
    // The window keeps its own copy of the count, so it must be updated before the signal tells
    // others of the change.
    m_timeReferences = ITraceTimeRefs.Count;
    emit TimeReferencesChanged();
  } else if (action == ui.actionGraphWindowClearTimeRefs) {
    ITrace_ClearTimeRefs();
    m_timeReferences = 0;
    emit TimeReferencesChanged();
  } else if (action == ui.actionGraphWindowGotoTimeRef) {
    const PLOT_VIEW& code = m_views[TIMELINE_PANE_CODE];
    const int index = ITrace_FindTimeRef(code.MouseTime);
    // A negative index means no reference was found; it is tested first because the cast to U64
    // would turn it into a huge number.
    if (index < 0 || U64(index) >= ITraceTimeRefs.Count) return;
    const I64 reference = I64(ITraceTimeRefs.pItems[index]);
    const PLOT_VIEW& data = m_views[TIMELINE_PANE_DATA];
    // Half the viewport is subtracted so that the reference lands in the middle. ScaleX turns time
    // after ScrollMin into scroll units: reference 1000, width 400, ScrollMin 100 and ScaleX 0.5
    // give (1000 - 200 - 100) * 0.5 = 350.
    const double p =
        (double(reference) - double(code.ViewportWidth / 2) - double(data.ScrollMin)) * data.ScaleX;
    // Converting a negative or too large double to U64 is undefined, so both ends are clamped
    // before the cast.
    ui.scrollBarX->SetValue64(p <= 0 ? 0 : p >= 9.2e18 ? U64(INT64_MAX) : U64(p));
  } else if (action == ui.actionGraphWindowSetOffsetToCode) {
    if (ui.graphPainterData->hasFocus())
      ui.labelSetOffset->setText(QStringLiteral(
          "Set data to code offset and press Enter.  Press Del to reset offset.  Press Esc to cancel."));
    else if (ui.graphPainterPower->hasFocus())
      ui.labelSetOffset->setText(QStringLiteral(
          "Set power to code offset and press Enter.  Press Del to reset offset.  Press Esc to cancel."));
    // PeriodicUpdate later sets this label's visibility from the main pane's OffsetMode, so the
    // label stays only while that mode is set.
    ui.labelSetOffset->setVisible(true);
  } else if (action == ui.actionGraphWindowGoToTime) {
    // The parsed time is left in the action's data for its other users to read; it is invalid
    // after a cancel.
    action->setData(ShowGoToTimeDialog(this, action->icon()));
  } else if (ContainsGlobal(ui.widgetDataLegend, m_contextMenuPos)) {
    OnDataLegendMenuActionTriggered(action);
  } else if (ContainsGlobal(ui.widgetPowerLegend, m_contextMenuPos)) {
    OnPowerLegendMenuActionTriggered(action);
  } else if (ui.graphPainterData->hasFocus()) {
    OnDataMenuActionTriggered(action);
  } else if (ui.graphPainterPower->hasFocus()) {
    OnPowerMenuActionTriggered(action);
  } else if (ui.timelinePainter->hasFocus()) {
    OnCodeMenuActionTriggered(action);
  } else if (action == ui.actionGraphWindowFitWidth) {
    // From the menu bar or a key with no pane focused (the window just opened): the main pane's data.
    FitWidth(GetMainPane());
  }
}

// ---- the pane menus ----

void CTimelineWindow::FitWidth(TIMELINE_PANE pane) {
  const PLOT_VIEW& v = m_views[pane];
  // A selection that already has a width is left as it is.
  if (v.SelWidth != 0) return;
  const I64 start = v.DataOffset + v.DataMin;
  const I64 width = v.DataMax - start;
  // Every view gets the same range, so the panes stay on one time axis. DataOffset 50, DataMin 100
  // and DataMax 1150 give start 150 and width 1000.
  for (PLOT_VIEW& view : m_views) {
    view.SelStart = start;
    view.SelWidth = width;
  }
}

void CTimelineWindow::FitHeight(TIMELINE_PANE pane, QAction* shared, bool autoFit) {
  if (!autoFit) {
    m_fitHeight[pane]->trigger();
    return;
  }
  // Set against the shared action's state, then triggered: it toggles back and tells its users.
  m_autoFitHeight[pane]->setChecked(!shared->isChecked());
  // With the shared action checked, the pane's own action was just unchecked, and this trigger
  // checks it again. setChecked alone would not emit triggered.
  m_autoFitHeight[pane]->trigger();
}

void CTimelineWindow::OnCodeMenuActionTriggered(QAction* action) {
  if (action == ui.actionGraphWindowShowLegend) {
    ui.widgetCodeLegend->setVisible(action->isChecked());
  } else if (action == ui.actionGraphWindowFitWidth) {
    FitWidth(TIMELINE_PANE_CODE);
  } else if (action == ui.actionGraphWindowFitHeight) {
    FitHeight(TIMELINE_PANE_CODE, action, false);
  } else if (action == ui.actionGraphWindowAutoFitHeight) {
    FitHeight(TIMELINE_PANE_CODE, action, true);
  } else if (action == ui.actionGraphWindowOpenSamplingWin) {
    RunCommand("Window.Show", QStringLiteral("Instruction Trace"));
  }
}

void CTimelineWindow::OnDataMenuActionTriggered(QAction* action) {
  if (action == ui.actionGraphWindowDrawPoints) {
    ui.checkBoxDrawPointsData->setChecked(action->isChecked());
  } else if (action == ui.actionGraphWindowShowNamesAtCursor) {
    // The check box holds the state; its slot passes it to the painter, so menu and box cannot
    // disagree.
    ui.checkBoxShowNamesAtCursor->setChecked(action->isChecked());
  } else if (action == ui.actionGraphWindowUniformSampleSpacing) {
    CDataSamplingWindow* window = CDataSamplingWindow::GetInstance();
    // The setting belongs to the sampling window, so that window is repainted and the timeline's
    // views are refreshed as well.
    window->SetUniformSampleSpacing(action->isChecked());
    window->Repaint();
    RefreshViews();
  } else if (action == ui.actionGraphWindowFitWidth) {
    FitWidth(TIMELINE_PANE_DATA);
  } else if (action == ui.actionGraphWindowFitHeight) {
    FitHeight(TIMELINE_PANE_DATA, action, false);
  } else if (action == ui.actionGraphWindowAutoFitHeight) {
    FitHeight(TIMELINE_PANE_DATA, action, true);
  } else if (action == ui.actionGraphWindowOpenSamplingWin) {
    RunCommand("Window.Show", CDataSamplingWindow::GetInstance()->GetName());
  } else if (action == ui.actionGraphWindowShowLegend) {
    ui.widgetDataLegend->setVisible(action->isChecked());
  }
}

// ---- the data legend ----

void CTimelineWindow::OnDataLegendMenuActionTriggered(QAction* action) {
  if (!action) return;
  // One row number addresses the check box, the colour button in the names grid and the graph,
  // since RebuildDataLegend fills all of them in the same order.
  const QList<QCheckBox*> boxes = CheckBoxesOf(ui.layoutDataGraphSelection);
  const int row = DataLegendRowAt(m_contextMenuPos);
  if (action == ui.actionGraphWindowShowGraph) {
    for (QCheckBox* box : boxes) box->setChecked(false);
    if (row >= 0 && row < boxes.size()) boxes[row]->setChecked(true);
  } else if (action == ui.actionGraphWindowShowAll || action == ui.actionGraphWindowHideAll) {
    for (QCheckBox* box : boxes) box->setChecked(action == ui.actionGraphWindowShowAll);
  } else if (action == ui.actionGraphWindowSetColor) {
    QLayoutItem* item = row >= 0 ? ui.layoutDataGraphNames->itemAtPosition(row, 0) : nullptr;
    // Clicking the button takes the same path as the user's own click, so the slot finds the
    // button as its sender.
    if (auto* button = item ? qobject_cast<QToolButton*>(item->widget()) : nullptr) button->click();
  } else if (action == ui.actionGraphWindowResetColors) {
    ui.graphPainterData->ResetGraphColors();
    ui.graphPainterData->update();
    // The legend buttons carry pixmaps drawn in the graph colours, so they must be rebuilt after a
    // reset.
    RebuildDataLegend();
  } else if (qobject_cast<QMenu*>(action->parent()) && action->data().isValid()) {
    // Scale entries are recognised by a menu as parent and valid data, which holds the factor. The
    // row is checked before it indexes the graphs; a factor of 0.5 then appears in the legend as
    // "name * 0.5".
    if (row < 0 || row >= PlotGraph_GetCount(PLOT_PANE_DATA)) return;
    PlotGraph_Get(PLOT_PANE_DATA, row).Scale = action->data().toDouble();
    ui.graphPainterData->update();
    RebuildDataLegend();
  }
}

void CTimelineWindow::OnDataLegendColorButtonClicked() {
  ChooseLegendColor(ui.layoutDataGraphNames, PLOT_PANE_DATA, ui.graphPainterData);
}

void CTimelineWindow::OnDataLegendSelectionChanged() {
  const QList<QCheckBox*> boxes = CheckBoxesOf(ui.layoutDataGraphSelection);
  for (int i = 0; i < boxes.size(); ++i) {
    // Only the box that sent the signal is written back, and a box without a matching graph is
    // skipped.
    if (boxes[i] != sender() || i >= PlotGraph_GetCount(PLOT_PANE_DATA)) continue;
    PlotGraph_Get(PLOT_PANE_DATA, i).Shown = boxes[i]->isChecked() ? 1 : 0;
  }
  ui.graphPainterData->update();
}

// ---- tool-bar controls ----

void CTimelineWindow::OnComboBoxSamplingFreqIdxChanged() {
  auto* combo = qobject_cast<QComboBox*>(sender());
  const int id = combo == ui.comboBoxDataSamplingFreq    ? int(VAR_HSS_SPEED)
                 : combo == ui.comboBoxPowerSamplingFreq ? int(VAR_POWER_SAMPLING_SPEED)
                                                         : -1;
  if (id < 0) return;
  const SYS_VAR_INFO* info = SysVar_GetInfo(id);
  bool ok = false;
  const I64 value = SysVar_ParseValueText(info, combo->currentText(), &ok);
  // OnSysVarChanged selects the new value's entry in this same combo box; if that leads back here,
  // the value is already equal and the chain ends.
  if (!ok || value == SysVar_GetValue(info)) return;
  if (CProject* project = CProject::Instance()) project->SetVariable(id, value);
  RunCommand("Edit.SysVar", SysVar_GetName(id), combo->currentText());
}

void CTimelineWindow::OnComboBoxTimeStampsIdxChanged() {
  m_views[TIMELINE_PANE_CODE].TimeStampFormat = ui.comboBoxTimeStamps->currentIndex();
}

void CTimelineWindow::OnComboBoxClearEventIdxChanged() {
  // The entry's index is the preference value, so the order of entries matters: 0 clears at a
  // reset, 1 at a user resume, and 2 keeps the samples after a run to a symbol.
  RunCommand("Edit.Preference", SysVar_GetName(PREF_TIMELINE_CLEAR_EVENT),
             QString::number(ui.comboBoxClearEvent->currentIndex()));
}

void CTimelineWindow::OnCheckBoxShowNamesAtCursorToggled() {
  ui.graphPainterData->SetShowNamesAtCursor(ui.checkBoxShowNamesAtCursor->isChecked());
  ui.graphPainterData->update();
}

void CTimelineWindow::OnVerticalScrollBarActionTriggered(int action) {
  auto* bar = qobject_cast<QScrollBar*>(sender());
  if (!bar) return;
  // The bars run inverted: up means higher values.
  switch (action) {
    // Qt emits actionTriggered before value() changes, so the step is taken from the old value and
    // replaces Qt's own. At 40 with a single step of 5, Add goes to 35.
    case QAbstractSlider::SliderSingleStepAdd:
      bar->setSliderPosition(bar->value() - bar->singleStep());
      break;
    case QAbstractSlider::SliderSingleStepSub:
      bar->setSliderPosition(bar->value() + bar->singleStep());
      break;
    case QAbstractSlider::SliderPageStepAdd:
      bar->setSliderPosition(bar->value() - bar->pageStep());
      break;
    case QAbstractSlider::SliderPageStepSub:
      bar->setSliderPosition(bar->value() + bar->pageStep());
      break;
    case QAbstractSlider::SliderToMinimum:
      bar->setSliderPosition(bar->maximum());
      break;
    case QAbstractSlider::SliderToMaximum:
      bar->setSliderPosition(bar->minimum());
      break;
    // Other actions, such as dragging the slider, keep the position Qt has already set.
    default:
      break;
  }
}
