// The timeline window's power pane: the power graphs mirror the power sampling window's graph columns (their
// colours and visibility kept by name across a rebuild), the legend with a colour button, name and check box
// per graph, the legend and pane menu entries, the average filters and the average caption.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QToolButton>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/conversions.h"
#include "project/fifo_buffer.h"
#include "target/device.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/dockable_widget.h"
#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/plot/graph_painter.h"
#include "ui/windows/timeline/plot/plot_painter.h"
#include "ui/windows/timeline/power_sampling_window.h"
#include "ui/windows/timeline/sampling/power_sampling_model.h"
#include "ui/windows/timeline/timeline_window.h"

namespace {

void ClearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

// Sizes the legend to its contents and lays it out at once, rather than by processing events: this runs
// inside the periodic tick, which must not re-enter itself, and the legend's row lookup needs the new
// geometry. The size hints are invalidated upwards, then the layouts applied downwards.
void ResizeLegendToContents(QWidget* legend, QWidget* contents) {
  QList<QWidget*> chain;
  for (QWidget* w = contents; w; w = w->parentWidget()) {
    chain.prepend(w);
    if (w->layout()) w->layout()->invalidate();
    w->updateGeometry();
    if (w == legend) break;
  }
  contents->adjustSize();
  legend->adjustSize();
  for (QWidget* w : chain)
    if (w->layout()) w->layout()->activate();
}

QList<QCheckBox*> CheckBoxesOf(QLayout* layout) {
  QList<QCheckBox*> boxes;
  for (int i = 0; i < layout->count(); ++i)
    if (auto* box = qobject_cast<QCheckBox*>(layout->itemAt(i)->widget())) boxes << box;
  return boxes;
}

}  // namespace

namespace {
void SendEnter(QWidget* window) {
  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(window, &enter);
}
}  // namespace

bool CTimelineWindow::OnPeriodicUpdateTimeoutPower() {
  const bool fed = PeriodicUpdatePower(QDateTime::currentMSecsSinceEpoch());
  DrawTick();
  return fed;
}

bool CTimelineWindow::PeriodicUpdatePower(I64 now) {
  POWER_UPDATE& u = m_power;
  CFifoBuffer& ring = CFifoBuffer::PowerSamples();
  bool fed = false;
  const int columns = CPowerSamplingWindow::GetInstance()->GetColumnCount() - 2;
  if (u.LastRepaint == 0 || columns != PlotGraph_GetCount(PLOT_PANE_POWER)) {
    RebuildPowerGraphs();
    u.RepaintPending = u.RefreshPending = true;
  }
  const U64 recordSize = ring.GetRecordSize();
  U64 total = recordSize ? ring.GetTotalWritten() / recordSize : 0;
  if (total < u.RecordsAtLastFeed) {
    // The store was cleared: start again from its first sample.
    m_views[TIMELINE_PANE_POWER].PaneOffset = 0;
    ui.graphPainterPower->ResetGraphStatistics();
    m_viewsPending = true;
    u.RepaintPending = u.RefreshPending = true;
    u.RecordsAtLastFeed = 0;
  }
  if (recordSize && ring.GetUnreadBytes() >= recordSize && now - u.LastFeed > 10) {
    FeedPowerGraphs();
    m_viewsPending = true;
    u.RepaintPending = u.RefreshPending = true;
    u.LastFeed = now;
    total = ring.GetTotalWritten() / recordSize;
    u.RecordsAtLastFeed = total;
    fed = true;
  }
  if (u.RepaintPending && now - u.LastRepaint > 20) {
    u.RepaintPending = false;
    u.LastRepaint = now;
    m_panesPending |= 1u << TIMELINE_PANE_POWER;
  }
  QWidget* focus = QApplication::focusWidget();
  const bool focusMoved = qobject_cast<CPlotPainter*>(focus) && focus != u.LastFocusedPainter;
  if (focusMoved) u.LastFocusedPainter = focus;
  if ((u.RefreshPending || focusMoved) && now - u.LastStatus > 200) {
    emit StatusTextChanged();
    UpdatePowerAverage();
    ResizeLegendToContents(ui.widgetPowerLegend, ui.framePowerContents);
    u.RefreshPending = false;
    u.LastStatus = now;
  }
  if (now - u.LastAverage > 200) {
    UpdatePowerAverage();
    u.LastAverage = now;
  }
  return fed;
}

U64 CTimelineWindow::FeedPowerGraphs() {
  CFifoBuffer& ring = CFifoBuffer::PowerSamples();
  const U64 recordSize = ring.GetRecordSize();
  const U64 n = recordSize ? ring.GetUnreadBytes() / recordSize : 0;
  if (n == 0) return 0;
  const U64 first = ring.GetFirstUnreadIndex();
  const U64 count = std::min(n, kMaxPowerBatch);
  const int graphs = CPowerSamplingWindow::GetInstance()->GetColumnCount() - 2;
  // The painter feeds all its graphs at once.
  if (graphs > 0 && PlotGraph_GetCount(PLOT_PANE_POWER) > 0) ui.graphPainterPower->AddSamples(first, count);
  ring.Consume(count * recordSize);
  // The moving average keeps step with the samples it was computed from.
  CPowerSamplingModel::AverageRing().Consume(count * recordSize);
  return count;
}

void CTimelineWindow::ResummarisePowerGraphs() {
  CFifoBuffer& ring = CFifoBuffer::PowerSamples();
  // Every sample before the first unread one was fed.
  const U64 fed = ring.GetRecordSize() ? ring.GetFirstUnreadIndex() : 0;
  ui.graphPainterPower->ResetGraphStatistics();
  if (fed && PlotGraph_GetCount(PLOT_PANE_POWER) > 0) ui.graphPainterPower->AddSamples(0, fed);
  m_viewsPending = true;
  m_power.RepaintPending = m_power.RefreshPending = true;
}

QString CTimelineWindow::PowerGraphName(int index) const {
  return CPowerSamplingWindow::GetInstance()->GetPowerColumnName(index);
}

QPixmap CTimelineWindow::CreateLegendColorPixmap(QColor color) {
  const int side = std::max(1, QFontMetrics(font()).height() - 1);
  QPixmap pixmap(side, side);
  pixmap.fill(color);
  return pixmap;
}

void CTimelineWindow::RebuildPowerGraphs() {
  const int oldCount = PlotGraph_GetCount(PLOT_PANE_POWER);
  QMap<QString, QColor> colours;
  for (int i = 0; i < oldCount; ++i) {
    const QColor c = PlotGraph_Get(PLOT_PANE_POWER, i).Color;
    colours[PowerGraphName(i)] = c.alpha() == 0 ? CGraphPainter::GetDefaultGraphColor(i) : c;
  }
  QMap<QString, bool> shown;
  const QList<QCheckBox*> boxes = CheckBoxesOf(ui.layoutPowerGraphSelection);
  for (int i = 0; i < boxes.size(); ++i) shown[PowerGraphName(i)] = boxes[i]->isChecked();

  PlotGraph_SetCount(PLOT_PANE_POWER, 0);
  const int count = CPowerSamplingWindow::GetInstance()->GetColumnCount() - 2;
  for (int i = 0; i < count; ++i) {
    const QString name = PowerGraphName(i);
    const int index = ui.graphPainterPower->AddGraph(name, 0, 11, 0, 0, QStringLiteral("mA"));
    if (index < 0) break;
    PLOT_GRAPH& graph = PlotGraph_Get(PLOT_PANE_POWER, index);
    if (!graph.Valid) continue;
    if (colours.contains(name)) graph.Color = colours[name];
    if (shown.contains(name)) graph.Shown = shown[name] ? 1 : 0;
  }
  ui.graphPainterPower->update();
  RebuildPowerLegend();
}

void CTimelineWindow::RebuildPowerLegend() {
  ClearLayout(ui.layoutPowerGraphNames);
  ClearLayout(ui.layoutPowerGraphSelection);
  const int h = QFontMetrics(font()).height();
  const int count = std::min(CPowerSamplingWindow::GetInstance()->GetColumnCount() - 2,
                             PlotGraph_GetCount(PLOT_PANE_POWER));
  for (int i = 0; i < count; ++i) {
    const PLOT_GRAPH& graph = PlotGraph_Get(PLOT_PANE_POWER, i);
    auto* button = new QToolButton(ui.framePowerContents);
    button->setFocusPolicy(Qt::NoFocus);
    button->setContentsMargins(0, 0, 0, 0);
    button->setFixedSize(h - 1, h - 1);
    button->setIconSize(QSize(h - 1, h - 1));
    button->setIcon(QIcon(CreateLegendColorPixmap(graph.DrawColor())));
    connect(button, &QToolButton::clicked, this, &CTimelineWindow::OnPowerLegendColorButtonClicked);
    ui.layoutPowerGraphNames->addWidget(button, i, 0);
    auto* label = new QLabel(PowerGraphName(i), ui.framePowerContents);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui.layoutPowerGraphNames->addWidget(label, i, 1);
    auto* box = new QCheckBox(ui.framePowerContents);
    box->setFocusPolicy(Qt::NoFocus);
    box->setChecked(graph.Shown != 0);
    connect(box, &QCheckBox::toggled, this, &CTimelineWindow::OnPowerLegendSelectionChanged);
    ui.layoutPowerGraphSelection->addWidget(box);
    // Shown now: a layout shows the widgets it adopts only once events are processed.
    for (QWidget* w :
         {static_cast<QWidget*>(button), static_cast<QWidget*>(label), static_cast<QWidget*>(box)})
      w->setVisible(true);
  }
  ui.layoutPowerGraphNames->invalidate();
  ui.layoutPowerGraphSelection->invalidate();
  ResizeLegendToContents(ui.widgetPowerLegend, ui.framePowerContents);
}

void CTimelineWindow::UpdatePowerAverage() {
  const int t = Timeline_AvgFilterTimeMs(ui.comboBoxAvgFilterTime->currentIndex());
  if ((t != 0) != !ui.labelAveragePowerValue->isHidden()) {
    ui.labelAveragePowerValue->setVisible(t != 0);
    ui.labelAveragePower->setVisible(t != 0);
    ResizeLegendToContents(ui.widgetPowerLegend, ui.framePowerContents);
  }
  if (t == 0) return;
  const PLOT_VIEW& view = m_views[TIMELINE_PANE_POWER];
  CDevice* device = CDevice::GetInstance();
  const bool running = device->IsConnected() && !device->IsHaltedFlag();
  const I64 c = running ? view.DataMax : (view.MouseTime > 0 ? view.MouseTime : view.DataMax);
  const I64 f = c - view.DataOffset - view.DataMin;
  // The mean current of the first channel over the power rows of the t before the reference time (the hover
  // time while the target is halted or not connected, else the end of the data): from the row that holds at
  // the window's start (row 0 when that lies before the first sample) up to and including the row that holds
  // at the reference time.
  const I64 from = std::max<I64>(0, f - I64(t) * 1000000000);
  const I64 g = PlotSource_FindSampleAtTime(PLOT_PANE_POWER, U64(std::max<I64>(f, 0)));
  I64 h = PlotSource_FindSampleAtTime(PLOT_PANE_POWER, U64(from));
  if (h < 0) h = 0;
  double sum = 0;
  I64 n = 0;
  for (I64 i = h; g >= 0 && i <= g; ++i, ++n) sum += PlotSource_GetSampleValue(PLOT_PANE_POWER, 0, U64(i));
  ui.labelAveragePowerValue->setText(QString::number(n ? sum / double(n) : 0.0, 'f', 3));
  ui.labelAveragePower->setText(Util_FormatWithUnit(U64(t) * 1000000, -1, false, true, UNIT_TABLE_TIME) +
                                QStringLiteral(" Average"));
}

void CTimelineWindow::OnComboBoxAvgFilterTimeIdxChanged() {}

void CTimelineWindow::OnComboBoxAvgFilterLenIdxChanged() {
  CPowerSamplingWindow* window = CPowerSamplingWindow::GetInstance();
  window->SetAverageLength(Timeline_AvgFilterLength(ui.comboBoxAvgFilterLen->currentIndex()));
  window->Repaint();
  // Rebuilt now rather than at the next tick: the legend then lists the average row at once.
  RebuildPowerGraphs();
}

void CTimelineWindow::OnPowerLegendColorButtonClicked() {
  ChooseLegendColor(ui.layoutPowerGraphNames, PLOT_PANE_POWER, ui.graphPainterPower);
}

// The colour dialog of the legend row whose swatch sent the click; the swatch and the graph take the choice.
void CTimelineWindow::ChooseLegendColor(QGridLayout* names, int pane, QWidget* painter) {
  int row = -1;
  for (int i = 0; i < names->rowCount(); ++i) {
    QLayoutItem* item = names->itemAtPosition(i, 0);
    if (item && item->widget() == sender()) row = i;
  }
  if (row < 0 || row >= PlotGraph_GetCount(pane)) return;
  PLOT_GRAPH& graph = PlotGraph_Get(pane, row);
  QColorDialog dialog(graph.DrawColor(), Util_GetMainWindowWidget());
  dialog.adjustSize();
  Util_CenterOnParent(&dialog);
  if (dialog.exec() != QDialog::Accepted || !dialog.selectedColor().isValid()) return;
  const QColor colour = dialog.selectedColor();
  if (auto* button = qobject_cast<QToolButton*>(sender()))
    button->setIcon(QIcon(CreateLegendColorPixmap(colour)));
  // The dialog's own event loop may have rebuilt the graphs meanwhile.
  if (row < PlotGraph_GetCount(pane) && PlotGraph_Get(pane, row).Valid)
    PlotGraph_Get(pane, row).Color = colour;
  painter->update();
}

void CTimelineWindow::OnPowerLegendSelectionChanged() {
  const QList<QCheckBox*> boxes = CheckBoxesOf(ui.layoutPowerGraphSelection);
  for (int i = 0; i < boxes.size(); ++i) {
    if (boxes[i] != sender()) continue;
    PLOT_GRAPH& graph = PlotGraph_Get(PLOT_PANE_POWER, i);
    if (graph.Valid && i < PlotGraph_GetCount(PLOT_PANE_POWER)) graph.Shown = boxes[i]->isChecked() ? 1 : 0;
  }
  ui.graphPainterPower->update();
}

void CTimelineWindow::OnPowerLegendMenuActionTriggered(QAction* action) {
  const QList<QCheckBox*> boxes = CheckBoxesOf(ui.layoutPowerGraphSelection);
  if (action == ui.actionGraphWindowShowGraph) {
    for (QCheckBox* box : boxes) box->setChecked(false);
    const int row = PowerLegendRowAt(m_contextMenuPos);
    if (row >= 0 && row < boxes.size()) boxes[row]->setChecked(true);
  } else if (action == ui.actionGraphWindowShowAll || action == ui.actionGraphWindowHideAll) {
    for (QCheckBox* box : boxes) box->setChecked(action == ui.actionGraphWindowShowAll);
  } else if (action == ui.actionGraphWindowSetColor) {
    const int row = PowerLegendRowAt(m_contextMenuPos);
    QLayoutItem* item = row >= 0 ? ui.layoutPowerGraphNames->itemAtPosition(row, 0) : nullptr;
    if (auto* button = item ? qobject_cast<QToolButton*>(item->widget()) : nullptr) button->click();
  } else if (action == ui.actionGraphWindowResetColors) {
    ui.graphPainterPower->ResetGraphColors();
    RebuildPowerLegend();
  }
}

void CTimelineWindow::OnPowerMenuActionTriggered(QAction* action) {
  PLOT_VIEW& power = m_views[TIMELINE_PANE_POWER];
  if (action == ui.actionGraphWindowDrawPoints) {
    ui.checkBoxDrawPointsPower->setChecked(action->isChecked());
  } else if (action == ui.actionGraphWindowUniformSampleSpacing) {
    CPowerSamplingWindow* window = CPowerSamplingWindow::GetInstance();
    window->SetUniformSampleSpacing(action->isChecked());
    window->Repaint();
    SendEnter(this);
  } else if (action == ui.actionGraphWindowFitWidth) {
    if (power.SelWidth != 0) return;
    const I64 start = power.DataOffset + power.DataMin;
    const I64 width = power.DataMax - start;
    for (PLOT_VIEW& view : m_views) {
      view.SelStart = start;
      view.SelWidth = width;
    }
  } else if (action == ui.actionGraphWindowOpenSamplingWin) {
    const int id = CmdTable_FindCommandId(QStringLiteral("Window.Show"));
    if (id >= 0) CmdTable_ExecuteCommand(id, CPowerSamplingWindow::GetInstance()->GetName());
  } else if (action == ui.actionGraphWindowShowLegend) {
    ui.widgetPowerLegend->setVisible(action->isChecked());
  }
}
