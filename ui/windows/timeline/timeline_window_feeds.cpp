// How the timeline's data and code panes take in their data on the periodic tick: the data pane reads the
// unread records of the data-sample ring in bounded batches into its graphs' summaries and follows the data
// sampling setup with its graphs and legend; the code pane hands new instruction-trace entries to the
// call-level reconstruction in bounded batches and rebuilds when the trace was discarded behind its back.
// Also the data pane's source operations and the context-switch addresses of the call-level analysis.
// GUI thread only.
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QMap>
#include <QToolButton>
#include <algorithm>
#include <vector>

#include "core/code_profile.h"
#include "core/core.h"
#include "core/func_ranges.h"
#include "core/trace_call_levels.h"
#include "core/trace_store.h"
#include "debuginfo/elfw.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/log.h"
#include "plugins/javascript_kinds.h"
#include "plugins/javascript_manager.h"
#include "plugins/os_plugin.h"
#include "project/fifo_buffer.h"
#include "project/snapshot_file.h"
#include "target/device.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/dockable_widget.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/plot/graph_painter.h"
#include "ui/windows/timeline/plot/plot_painter.h"
#include "ui/windows/timeline/plot/timeline_input_handler.h"
#include "ui/windows/timeline/sampling/data_sampling_model.h"
#include "ui/windows/timeline/timeline_window.h"

namespace {

constexpr U64 kMaxTraceEntries = 200000;
// Reads of the data ring at least this far apart; the drawing waits for the tick's end. Below the tick's
// period, so that a tick a little early still reads and draws: the tick sets the pace.
constexpr I64 kReadIntervalMs = 10;
// Panes are drawn at most this often, whatever extra ticks a wake brings: a screen shows no more.
constexpr I64 kRepaintIntervalMs = 10;
constexpr I64 kStatusIntervalMs = 200;
constexpr I64 kFeedIntervalMs = 5;
constexpr I64 kAfterStepMs = 200;

void ClearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

QList<QCheckBox*> CheckBoxesOf(QLayout* layout) {
  QList<QCheckBox*> boxes;
  for (int i = 0; i < layout->count(); ++i)
    if (auto* box = qobject_cast<QCheckBox*>(layout->itemAt(i)->widget())) boxes << box;
  return boxes;
}

// ---- the data pane's source operations ----

U64 DataSampleCount() { return CDataSamplingModel::GetSampleCount(); }
U64 DataCapacity() { return CDataSamplingModel::Ring().GetCapacity(); }
U64 DataSampleTime(U64 index) {
  return static_cast<U64>(std::max<I64>(CDataSamplingSetupModel::GetSampleTimePs(index), 0));
}
double DataSampleValue(U32 graph, U64 index) {
  return CDataSamplingModel::GetSampleValue(static_cast<int>(graph), index);
}
I64 DataFindSample(U64 time) {
  if (CDataSamplingModel::GetSampleCount() == 0) return -1;
  return static_cast<I64>(CDataSamplingSetupModel::FindSampleIndex(time));
}
U32 DataValueFormat(U32 graph) {
  if (!CDataSamplingWindow::Exists()) return 0;
  return static_cast<U32>(CDataSamplingWindow::GetInstance()->GetSetupModel()->GetDisplayFormat(int(graph)));
}

// Adds an address to one of the two lists unless it is full.
void Take(U32& count, U64* list, U64 address) {
  if (count < ITRACE_MAX_SPLIT_ADDRS) list[count++] = address;
}

// Whether the data graphs no longer follow the setup's expressions: the sampling window announces a
// cleared setup, but not every edit of it.
bool DataGraphsDifferFromSetup() {
  const QStringList texts = CDataSamplingSetupModel::GetExpressionTexts();
  const int graphs = PlotGraph_GetCount(PLOT_PANE_DATA);
  if (std::min<int>(texts.size(), PLOT_MAX_GRAPHS) != graphs) return true;
  for (int i = 0; i < graphs; ++i)
    if (PlotGraph_Get(PLOT_PANE_DATA, i).Name != texts[i]) return true;
  return false;
}

}  // namespace

void Timeline_InstallDataSource() {
  PLOT_SOURCE_OPS* ops = Plot_GetSourceOps(PLOT_PANE_DATA);
  ops->pfGetSampleCount = &DataSampleCount;
  ops->pfGetMaxSampleCount = &DataCapacity;
  ops->pfGetSampleTime = &DataSampleTime;
  ops->pfGetSampleValue = &DataSampleValue;
  ops->pfFindSampleAtTime = &DataFindSample;
  ops->pfGetValueFormat = &DataValueFormat;
}

// ---- context switches ----

int Timeline_GetContextSwitchInfo(ITraceSplitAddrs* info) {
  if (!info) return -1;
  *info = ITraceSplitAddrs{};
  const TIMELINE_WINDOW_HOOKS& hooks = Timeline_GetWindowHooks();
  const QStringList symbols = hooks.GetContextSwitchSymbols ? hooks.GetContextSwitchSymbols() : QStringList();
  for (const QString& text : symbols) {
    bool ok = false;
    const U64 number = text.trimmed().toULongLong(&ok, 0);
    if (ok) {
      Take(info->NumOtherAddrs, info->OtherAddrs, number);
      continue;
    }
    CExpression expression;
    if (expression.Parse(text) != 0 || expression.Evaluate(CSrcLoc()) < 0) continue;
    CSymbol& symbol = expression.GetResultSymbol();
    const U64 address = symbol.GetAddress();
    if (!symbol.GetHandle() || address == ~0ull) continue;
    if (ELFW_IsFunction(symbol.GetHandle()))
      Take(info->NumFunctionAddrs, info->FunctionAddrs, address);
    else
      Take(info->NumOtherAddrs, info->OtherAddrs, address);
  }
  if (info->NumFunctionAddrs != 0 || info->NumOtherAddrs != 0) return 0;
  QList<U64> addresses;
  if (OSPlugin_GetContextSwitchInfo(&addresses) == 0)
    for (U64 a : addresses) Take(info->NumFunctionAddrs, info->FunctionAddrs, a);
  if (auto* script = dynamic_cast<CJavaScriptRTOS*>(CJavaScriptManager::Instance()->GetRTOSScript())) {
    QList<U64> scripted;
    if (script->IsValid() && script->GetContextSwitchAddrs(scripted) >= 0) {
      info->NumFunctionAddrs = 0;
      for (U64 a : scripted) Take(info->NumFunctionAddrs, info->FunctionAddrs, a);
    }
  }
  return 0;
}

void CTimelineWindow::InitCallLevels() {
  ITrace_FreeCallLevels();
  ITrace_ResetFunctionRanges(Core::GetProgramFile());
  ITrace_ResetCallLevels();
}

// ---- the data graphs and their legend ----

QString Timeline_DataLegendText(const QString& name, double scale) {
  if (scale == 0 || scale == 1) return name;
  return name + QStringLiteral(" * ") + QString::number(scale, 'g', 3);
}

QString CTimelineWindow::DataLegendName(int row) const {
  return Timeline_DataLegendText(CDataSamplingSetupModel::GetExpressionTexts().value(row),
                                 PlotGraph_Get(PLOT_PANE_DATA, row).Scale);
}

void CTimelineWindow::RebuildDataGraphs() {
  // Remembered under each graph's own name, so that a removal or a new order cannot pass a colour or a
  // shown state to another expression.
  QMap<QString, QColor> colours;
  QMap<QString, bool> shown;
  const int old = PlotGraph_GetCount(PLOT_PANE_DATA);
  const QList<QCheckBox*> boxes = CheckBoxesOf(ui.layoutDataGraphSelection);
  for (int i = 0; i < old; ++i) {
    const PLOT_GRAPH& graph = PlotGraph_Get(PLOT_PANE_DATA, i);
    colours[graph.Name] = graph.Color.alpha() == 0 ? CGraphPainter::GetDefaultGraphColor(i) : graph.Color;
    if (i < boxes.size()) shown[graph.Name] = boxes[i]->isChecked();
  }
  PlotGraph_SetCount(PLOT_PANE_DATA, 0);
  const QStringList texts = CDataSamplingSetupModel::GetExpressionTexts();
  const QList<QColor>& setupColours = CDataSamplingSetupModel::RestoredColors();
  const QList<double>& setupScales = CDataSamplingSetupModel::RestoredScales();
  const QList<bool>& setupShown = CDataSamplingSetupModel::RestoredShown();
  CDataSamplingSetupModel* setup =
      CDataSamplingWindow::Exists() ? CDataSamplingWindow::GetInstance()->GetSetupModel() : nullptr;
  for (int j = 0; j < texts.size(); ++j) {
    const CSymbol& result = CDataSamplingSetupModel::GetExpression(j).GetResultSymbol();
    const int index = ui.graphPainterData->AddGraph(texts[j], setup ? setup->GetDisplayFormat(j) : 0,
                                                    result.GetType().BaseType, U32(result.GetSize()),
                                                    result.GetType().IsSigned, QString());
    if (index < 0) break;
    PLOT_GRAPH& graph = PlotGraph_Get(PLOT_PANE_DATA, index);
    if (setupColours.value(j).isValid()) graph.Color = setupColours.value(j);
    if (setupScales.value(j, 0) != 0) graph.Scale = setupScales.value(j);
    if (!setupShown.value(j, true)) graph.Shown = 0;
    if (colours.contains(texts[j])) graph.Color = colours.value(texts[j]);
    if (shown.contains(texts[j])) graph.Shown = shown.value(texts[j]) ? 1 : 0;
  }
  RebuildDataLegend();
}

void CTimelineWindow::RebuildDataLegend() {
  ClearLayout(ui.layoutDataGraphNames);
  ClearLayout(ui.layoutDataGraphSelection);
  const int side = std::max(1, QFontMetrics(font()).height() - 1);
  const int count =
      std::min<int>(CDataSamplingSetupModel::GetExpressionCount(), PlotGraph_GetCount(PLOT_PANE_DATA));
  for (int i = 0; i < count; ++i) {
    const PLOT_GRAPH& graph = PlotGraph_Get(PLOT_PANE_DATA, i);
    auto* button = new QToolButton(ui.frameDataContents);
    button->setFocusPolicy(Qt::NoFocus);
    button->setLayoutDirection(Qt::RightToLeft);
    button->setContentsMargins(0, 0, 0, 0);
    button->setFixedSize(side, side);
    button->setIconSize(QSize(side, side));
    button->setIcon(QIcon(CreateLegendColorPixmap(graph.DrawColor())));
    connect(button, &QToolButton::clicked, this, &CTimelineWindow::OnDataLegendColorButtonClicked);
    ui.layoutDataGraphNames->addWidget(button, i, 0);
    auto* label = new QLabel(DataLegendName(i), ui.frameDataContents);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui.layoutDataGraphNames->addWidget(label, i, 1);
    auto* box = new QCheckBox(ui.frameDataContents);
    box->setFocusPolicy(Qt::NoFocus);
    box->setChecked(graph.Shown != 0);
    connect(box, &QCheckBox::toggled, this, &CTimelineWindow::OnDataLegendSelectionChanged);
    ui.layoutDataGraphSelection->addWidget(box);
    for (QWidget* w :
         {static_cast<QWidget*>(button), static_cast<QWidget*>(label), static_cast<QWidget*>(box)})
      w->setVisible(true);
  }
  ui.layoutDataGraphNames->invalidate();
  ui.layoutDataGraphSelection->invalidate();
  ui.frameDataContents->adjustSize();
  ui.widgetDataLegend->adjustSize();
}

// ---- the data feed ----

bool CTimelineWindow::OnPeriodicUpdateTimeoutData() {
  const bool fed = PeriodicUpdateData(QDateTime::currentMSecsSinceEpoch());
  DrawTick();
  return fed;
}

bool CTimelineWindow::PeriodicUpdateData(I64 now) {
  DATA_FEED& f = m_data;
  bool fed = false;
  if (f.LastRepaint == 0 || m_setupChanged || DataGraphsDifferFromSetup()) {
    RebuildDataGraphs();
    m_setupChanged = false;
    f.Changed = f.LegendPending = true;
  }
  CFifoBuffer& ring = CDataSamplingModel::Ring();
  const U64 size = ring.GetRecordSize();
  const U64 total = size ? ring.GetTotalWritten() / size : 0;
  if (total < f.RecordsSeen) {
    // The ring was emptied behind the pane's back: its offset and summaries start again.
    m_views[TIMELINE_PANE_DATA].PaneOffset = 0;
    ui.graphPainterData->ResetGraphStatistics();
    m_viewsPending = true;
    f.Changed = f.LegendPending = true;
    f.RecordsSeen = 0;
  }
  const U64 unread = size ? ring.GetUnreadBytes() / size : 0;
  if (unread > 0 && now - f.LastRead > kReadIntervalMs) {
    const U64 m = std::min(unread, kMaxDataBatch);
    // The ring keeps its consumer cursor apart from its storage offsets: it gives the age index itself.
    const U64 o = ring.GetFirstUnreadIndex();
    if (PlotGraph_GetCount(PLOT_PANE_DATA) > 0) ui.graphPainterData->AddSamples(o, m);
    ring.Consume(std::min(m * size, ring.GetUnreadBytes()));
    m_viewsPending = true;
    f.LastRead = now;
    f.RecordsSeen = size ? ring.GetTotalWritten() / size : 0;
    f.Changed = f.LegendPending = true;
    fed = true;
  }
  if (f.Changed && now - f.LastRepaint > kRepaintIntervalMs) {
    f.Changed = false;
    f.LastRepaint = now;
    m_panesPending |= 1u << TIMELINE_PANE_DATA;
  }
  if (!f.LegendPending) {
    QWidget* focus = QApplication::focusWidget();
    if (!qobject_cast<CPlotPainter*>(focus) || focus == f.LastFocusedPainter) return fed;
    f.LastFocusedPainter = focus;
  }
  if (now - f.LastStatus > kStatusIntervalMs) {
    f.LastStatus = now;
    f.LegendPending = false;
    ui.widgetDataLegend->adjustSize();
    emit StatusTextChanged();
  }
  return fed;
}

// ---- the code feed ----

bool CTimelineWindow::OnPeriodicUpdateTimeoutCode() {
  const bool fed = PeriodicUpdateCode(QDateTime::currentMSecsSinceEpoch());
  DrawTick();
  return fed;
}

// Returns past the oldest entry fed wait for older entries; once the whole block is in and the trace
// window reads no more into it, none will come.
bool CTimelineWindow::SettleCallLevels() {
  if (ITrace_GetPendingCount() == 0 || ITrace_GetFedCount() != ITrace_GetInstCountToNextBlock(0) + 1)
    return false;
  const TIMELINE_WINDOW_HOOKS& hooks = Timeline_GetWindowHooks();
  if (hooks.IsTraceWindowUpdating && hooks.IsTraceWindowUpdating()) return false;
  return ITrace_FlushCallLevels() > 0;
}

bool CTimelineWindow::PeriodicUpdateCode(I64 now) {
  CODE_FEED& f = m_code;
  // A load refills the trace store piecewise; feeding it now would build the call levels from half a trace.
  if (SessionFile_IsLoading()) f.SnapshotLatch = true;
  bool fed = false;
  U64 processed = ITrace_GetFedCount();
  U64 last = processed ? processed - 1 : 0;
  U64 avail = ITrace_GetInstCountToNextBlock(0);
  const bool afterStep = now - m_lastStepMs > kAfterStepMs;
  if ((f.Rebuild || avail < last) && afterStep) {
    f.Rebuild = false;
    ITrace_ResetCallLevels();
    m_views[TIMELINE_PANE_CODE].PaneOffset = 0;
    m_viewsPending = true;
    f.RepaintPending = f.StatusPending = true;
    emit BacktraceSelected(-1);
    processed = ITrace_GetFedCount();
    last = processed ? processed - 1 : 0;
  }
  if (last < avail && IsVisible() && !f.SnapshotLatch && now - f.LastFeed > kFeedIntervalMs && afterStep) {
    processed = ITrace_GetFedCount();
    last = processed ? processed - 1 : 0;
    avail = ITrace_GetInstCountToNextBlock(0);
    if (avail > last) {
      const U64 n = std::min(avail - last, kMaxTraceEntries);
      std::vector<U64> batch;
      batch.reserve(n + 1);
      if (processed == 0) {
        CDevice* device = CDevice::GetInstance();
        const U64 pc = device->GetCachedPC();
        batch.push_back(pc);
      }
      if (U64(ITraceEntries.NumItems) >= last + n)
        for (U64 i = 0; i < n; ++i) batch.push_back(ChunkArray_GetU64(&ITraceEntries, I64(last + i)));
      if (!batch.empty()) ITrace_UpdateCallLevels(U32(batch.size()), batch.data());
    }
    SettleCallLevels();
    m_viewsPending = true;
    if (auto* code = qobject_cast<CTimelineInputHandler*>(m_handlers[TIMELINE_PANE_CODE]))
      code->ClearBlocks();
    f.LastFeed = now;
    f.RepaintPending = f.StatusPending = true;
    fed = true;
  }
  if (afterStep && SettleCallLevels()) {
    m_viewsPending = true;
    f.RepaintPending = f.StatusPending = true;
  }
  if (f.RepaintPending && now - f.LastRepaint > kRepaintIntervalMs) {
    f.LastRepaint = now;
    f.RepaintPending = false;
    m_panesPending |= 1u << TIMELINE_PANE_CODE;
  }
  if (!f.StatusPending) {
    QWidget* focus = QApplication::focusWidget();
    if (!qobject_cast<CPlotPainter*>(focus) || focus == f.LastFocusedPainter) return fed;
    f.LastFocusedPainter = focus;
  }
  if (now - f.LastStatus > kStatusIntervalMs) {
    f.LastStatus = now;
    f.StatusPending = false;
    emit StatusTextChanged();
  }
  return fed;
}
