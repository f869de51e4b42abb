// The timeline window's life over a session: the reset of all its data in one order, the periodic update that
// feeds the three panes and moves the cursors to the data end at a halt, the cursor kept in step with the
// instruction-trace selection of the other windows, the device events (clear events, running time, the core
// support plug-in's halt hook), focus and status text, and the CWindow operations the window overrides.
// GUI thread only.
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QSlider>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "core/core.h"
#include "core/func_ranges.h"
#include "core/trace_call_levels.h"
#include "core/trace_params.h"
#include "core/trace_store.h"
#include "core/trace_timing.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/sys_var_ids.h"
#include "project/fifo_buffer.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "ui/framework/backtrace_highlight.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dockable_widget.h"
#include "ui/widgets/scroll_bar64.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/plot/graph_painter.h"
#include "ui/windows/timeline/plot/plot_input_handler.h"
#include "ui/windows/timeline/plot/timeline_input_handler.h"
#include "ui/windows/timeline/plot/timeline_painter.h"
#include "ui/windows/timeline/power_sampling_window.h"
#include "ui/windows/timeline/sampling/data_sampling_model.h"
#include "ui/windows/timeline/timeline_window.h"

namespace {

TIMELINE_WINDOW_HOOKS g_hooks = {};

// More unread records than a tick takes: the feed must catch up.
bool RecordsWaiting(const CFifoBuffer& ring) {
  return ring.GetRecordSize() && ring.GetUnreadBytes() >= ring.GetRecordSize();
}

constexpr I64 kStatusIntervalMs = 200;

// Read from the table itself: the preference may be set before the program's hooks are.
I64 Pref(int id, I64 fallback) {
  const SYS_VAR_INFO* info = SysVar_GetInfo(id);
  return info ? SysVar_GetValue(info) : fallback;
}

// The variable the trace store's time conversions read too; 0 counts as 1 Hz.
I64 CoreClock() {
  const SYS_VAR_INFO* info = SysVar_GetInfo(VAR_TRACE_CORE_CLOCK);
  const I64 clock = info ? SysVar_GetValue(info) : 100000000;
  return clock <= 0 ? 1 : clock;
}

void SendEnter(QWidget* window) {
  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(window, &enter);
}

bool IsFocusTaker(QWidget* w) {
  return qobject_cast<QToolButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QSlider*>(w);
}

// The 1-based trace position under a time.
I64 TracePositionAt(I64 time) { return static_cast<I64>(ITrace_TimePsToPos(time) + 1); }

}  // namespace

void Timeline_SetWindowHooks(const TIMELINE_WINDOW_HOOKS* hooks) {
  g_hooks = hooks ? *hooks : TIMELINE_WINDOW_HOOKS{};
}
const TIMELINE_WINDOW_HOOKS& Timeline_GetWindowHooks() { return g_hooks; }

// ---- reset ----

void CTimelineWindow::ResetData() {
  CDataSamplingWindow::GetInstance()->ClearSamples();
  CPowerSamplingWindow::GetInstance()->ClearData();
  if (g_hooks.DiscardTraceData) g_hooks.DiscardTraceData();
  if (g_hooks.ResetProfileCounters) g_hooks.ResetProfileCounters();
  if (g_hooks.ResetProfileLiveState) g_hooks.ResetProfileLiveState();
  m_timeReferences = ITraceTimeRefs.Count;
  ++m_resets;
  emit BacktraceSelected(-1);
}

// ---- the periodic update ----

bool CTimelineWindow::TargetRunning() const {
  const CDevice* device = CDevice::GetInstance();
  return device->IsConnected() && !device->IsHaltedFlag();
}

bool CTimelineWindow::DataSourceActive() {
  const CDevice* device = CDevice::GetInstance();
  return device->IsHSSActive() || device->IsPowerTraceActive() || device->IsSimpleTraceStarted();
}

void CTimelineWindow::RefreshViews() { SendEnter(this); }

bool Timeline_FrameDue(I64 now, I64 lastFrame) {
  // A clock set back draws at once rather than waiting for the old time.
  return now - lastFrame >= CTimelineWindow::kFrameMs || now < lastFrame;
}

// A window at rest would otherwise wake at the screen's rate: the tick slows down once nothing came for a
// while and no data can come (the target stands, or runs with no sampling or trace on), and a closed window
// stops ticking once its rings hold nothing unread; a device event, a new setup or new data brings the short
// tick back.
void CTimelineWindow::OnPeriodicUpdateTimeout() { Tick(QDateTime::currentMSecsSinceEpoch()); }

void CTimelineWindow::Tick(I64 now) {
  const bool fed = PeriodicUpdate(now);
  int period = kTickMs;
  if (!IsVisible()) {
    if (fed) m_lastActivityMs = now;
    if (!RecordsWaiting(CDataSamplingModel::Ring()) && !RecordsWaiting(CFifoBuffer::PowerSamples())) {
      m_periodicTimer->stop();
      m_resting = true;
      return;
    }
  } else {
    // A running target brings data only to a source that is on: without one the window rests as when halted.
    if (fed || (TargetRunning() && DataSourceActive())) m_lastActivityMs = now;
    const I64 quiet = now - m_lastActivityMs;
    period = quiet > kRestAfterMs ? kRestTickMs : quiet > kQuietAfterMs ? kQuietTickMs : kTickMs;
  }
  if (m_periodicTimer->interval() != period) m_periodicTimer->setInterval(period);
}

void CTimelineWindow::WakeTicks() {
  m_lastActivityMs = QDateTime::currentMSecsSinceEpoch();
  if (!m_periodicTimer) return;
  if (m_resting || (m_periodicTimer->isActive() && m_periodicTimer->interval() != kTickMs))
    m_periodicTimer->start(kTickMs);
  m_resting = false;
}

void CTimelineWindow::DrawTick() {
  if (m_viewsPending) {
    m_viewsPending = false;
    RefreshViews();
  }
  if (m_panesPending & (1u << TIMELINE_PANE_DATA)) ui.graphPainterData->UpdatePlot();
  if (m_panesPending & (1u << TIMELINE_PANE_POWER)) ui.graphPainterPower->UpdatePlot();
  if (m_panesPending & (1u << TIMELINE_PANE_CODE)) ui.timelinePainter->UpdatePlot();
  m_panesPending = 0;
}

bool CTimelineWindow::PeriodicUpdate(I64 now) {
  const bool data = PeriodicUpdateData(now);
  const bool power = PeriodicUpdatePower(now);
  const bool code = PeriodicUpdateCode(now);
  const bool fed = data || power || code;
  m_fedSinceFrame = m_fedSinceFrame || fed;
  // While the target runs, the views, the scroll to the data end and the panes follow the feeds once a
  // frame: every view change repaints all three panes, and feeds come more often than a frame. A stopped
  // target's last feeds are shown at once, so that what waits for them finds the panes at the end.
  if (TargetRunning() && !Timeline_FrameDue(now, m_lastFrameMs)) return fed;
  if (m_fedSinceFrame || m_viewsPending || m_panesPending) m_lastFrameMs = now;
  const bool fedFrame = m_fedSinceFrame;
  m_fedSinceFrame = false;
  // The views take in what was fed before the cursors are put at their data end: a halt's last samples,
  // fed once, would otherwise leave the cursors at the end before them.
  if (m_viewsPending) {
    m_viewsPending = false;
    RefreshViews();
  }
  const PLOT_VIEW& main = m_views[GetMainPane()];
  if (fedFrame) {
    if (!TargetRunning()) {
      m_suppressCursorEcho = true;
      MoveCursorsTo(Timeline_HaltCursorTime(main.DataMax, CoreClock()));
      const bool nearEnd = double(main.DataMax - main.ViewportRight) > -0.03 * double(main.ViewportWidth);
      if (m_scrollToEnd || main.DataMax < main.ViewportLeft || nearEnd) {
        ScrollToEnd();
        m_scrollToEnd = false;
      }
    } else if (Pref(PREF_TIMELINE_AUTO_SCROLL, 1) == 1) {
      ScrollToEnd();
    }
  }
  if (main.Cursor != m_lastCursor) {
    OnCursorPosChanged();
    m_lastCursor = main.Cursor;
  }
  const bool offset = main.OffsetMode != 0;
  if (offset == ui.labelSetOffset->isHidden()) ui.labelSetOffset->setVisible(offset);
  DrawTick();
  return fed;
}

void CTimelineWindow::MoveCursorsTo(I64 time) {
  for (CPlotInputHandler* handler : m_handlers)
    if (handler) handler->SetCursorTime(time);
}

void CTimelineWindow::ShowTimeInAllPanes(I64 time) {
  for (CPlotInputHandler* handler : m_handlers)
    if (handler) handler->ShowTime(time);
}

void CTimelineWindow::ScrollToEnd() {
  const PLOT_VIEW& main = m_views[GetMainPane()];
  const PLOT_VIEW& data = m_views[TIMELINE_PANE_DATA];
  const double p =
      (double(main.DataMax) - 0.97 * double(main.ViewportWidth) - double(data.ScrollMin)) * data.ScaleX;
  // SetValue64 emits valueChanged for every change of the 64-bit value, also when the slider stays.
  ui.scrollBarX->SetValue64(p <= 0 ? 0 : p >= 9.2e18 ? U64(INT64_MAX) : U64(p));
}

void CTimelineWindow::OnCursorPosChanged() {
  if (TargetRunning()) return;
  const I64 cursor = m_views[GetMainPane()].Cursor;
  emit TimeSelected(cursor);
  if (HasFocus() && !m_suppressCursorEcho) {
    const I64 p = TracePositionAt(m_views[TIMELINE_PANE_CODE].Cursor);
    if (p != g_BacktraceIndex) emit BacktraceSelected(p);
  }
  m_suppressCursorEcho = false;
}

void CTimelineWindow::OnTimeSelected(I64 Time) {
  const PLOT_VIEW& main = m_views[GetMainPane()];
  if (Time == main.Cursor) return;
  MoveCursorsTo(Time);
  ShowTimeInAllPanes(main.Cursor);
}

void CTimelineWindow::OnBacktraceSelectionChanged(I64 InstIdx) {
  CWindow::OnBacktraceSelectionChanged(InstIdx);
  if (InstIdx < 0) return;
  // The selection the window itself announced comes back: no move, no loop.
  if (g_BacktraceIndex == TracePositionAt(m_views[TIMELINE_PANE_CODE].Cursor)) return;
  const I64 t = ITrace_PosToTimePs(nullptr, double(InstIdx) - 0.5);
  MoveCursorsTo(t);
  ShowTimeInAllPanes(m_views[GetMainPane()].Cursor);
  m_lastCursor = m_views[GetMainPane()].Cursor;
}

void CTimelineWindow::OnTimeReferencesChanged() {
  m_timeReferences = ITraceTimeRefs.Count;
  Repaint();
}

// ---- status ----

QString CTimelineWindow::CodeStatusText(U64 instructions, double cycles, I64 clockHz) {
  const double clock = clockHz <= 0 ? 1.0 : double(clockHz);
  // Nanoseconds in floating point: cycles x 10^12 overflows 64 bits after 9.2 million cycles.
  const double ns = std::fabs(cycles) * 1e12 / clock / 1000.0;
  const U64 whole = ns >= 1.8e19 ? ~0ull : U64(ns);
  return QStringLiteral("Timeline: ") + Util_FormatUInt64Grouped(instructions, true, false) +
         QStringLiteral(" instructions (") + Util_FormatWithUnit(whole, -1, false, true, UNIT_TABLE_TIME) +
         QLatin1Char(')');
}

QString CTimelineWindow::CodeStatusText() {
  const U64 n = ITrace_GetAnalysedCount();
  double first = 0, last = 0;
  if (n) {
    ITrace_GetTimestampAt(&first, nullptr, 0);
    ITrace_GetTimestampAt(&last, nullptr, double(n - 1));
  }
  return CodeStatusText(n, first - last, CoreClock());
}

QString CTimelineWindow::GetStatusText() {
  QWidget* focus = QApplication::focusWidget();
  if (focus && focus == ui.graphPainterData) return CDataSamplingWindow::GetInstance()->GetStatusText();
  if (focus && focus == ui.graphPainterPower) return CPowerSamplingWindow::GetInstance()->GetStatusText();
  if (focus && focus == ui.timelinePainter) return CodeStatusText();
  return QString();
}

bool CTimelineWindow::IsUpdating() {
  return (g_hooks.IsTraceWindowUpdating && g_hooks.IsTraceWindowUpdating()) ||
         CDataSamplingWindow::GetInstance()->IsUpdating() ||
         CPowerSamplingWindow::GetInstance()->IsUpdating();
}

// ---- CWindow operations ----

void CTimelineWindow::CancelOperation() {
  if (IsFocusTaker(QApplication::focusWidget())) {
    setFocus();
  } else if (!ui.labelSetOffset->isHidden()) {
    for (PLOT_VIEW& view : m_views) view.OffsetMode = 0;
    ui.labelSetOffset->hide();
  }
}

bool CTimelineWindow::IsEscapeKeyOpActive() {
  return IsFocusTaker(QApplication::focusWidget()) || !ui.labelSetOffset->isHidden();
}

void CTimelineWindow::SetFont(int FontID, QFont& Font) {
  if (FontID != FONT_APP) return;
  ui.graphPainterData->SetFont(Font);
  ui.graphPainterPower->SetFont(Font);
  ui.timelinePainter->SetFont(Font);
}

void CTimelineWindow::SetPreference(int SysVarID, I64 Value) {
  if (SysVarID == PREF_TIMELINE_CURSOR_LABELS || SysVarID == PREF_TIMELINE_TIME_ORIGIN) {
    RefreshViews();
  } else if (SysVarID == PREF_TIMELINE_CLEAR_EVENT) {
    const QString name = SysVar_GetValueName(SysVarID, Value);
    const int index = ui.comboBoxClearEvent->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0 && index != ui.comboBoxClearEvent->currentIndex())
      ui.comboBoxClearEvent->setCurrentIndex(index);
  }
}

void CTimelineWindow::OnSysVarChanged(int VarID, I64 Value) {
  QComboBox* combo = VarID == VAR_HSS_SPEED              ? ui.comboBoxDataSamplingFreq
                     : VarID == VAR_POWER_SAMPLING_SPEED ? ui.comboBoxPowerSamplingFreq
                                                         : nullptr;
  if (combo) {
    const int index =
        combo->findText(SysVar_GetValueName(VarID, Value), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) combo->setCurrentIndex(index);
  } else if (VarID == VAR_TRACE_CORE_CLOCK) {
    ITrace_SetCoreClock(Value == 0 ? 1 : Value);
  } else {
    return;
  }
  Repaint();
}

void CTimelineWindow::OnDebugSnapshotLoaded() {
  m_code.SnapshotLatch = false;
  m_code.Rebuild = true;
}

void CTimelineWindow::OnInstCacheUpdated() { InitCallLevels(); }

void CTimelineWindow::OnRunToSymbolDone(U64) {
  if (Pref(PREF_TIMELINE_CLEAR_EVENT, 0) != 2) {
    CDataSamplingWindow::GetInstance()->ClearSamples();
    CPowerSamplingWindow::GetInstance()->ClearData();
  }
  m_scrollToEnd = true;
}

void CTimelineWindow::OnFocusChanged(QWidget* pOld, QWidget* pNew) {
  if (qobject_cast<CPlotPainter*>(pNew) || qobject_cast<CPlotPainter*>(pOld)) {
    const std::pair<QLabel*, QWidget*> titles[3] = {{ui.labelDataTitle, ui.graphPainterData},
                                                    {ui.labelPowerTitle, ui.graphPainterPower},
                                                    {ui.labelCodeTitle, ui.timelinePainter}};
    for (const auto& [label, painter] : titles) {
      const bool focused = painter == pNew;
      label->setAutoFillBackground(true);
      label->setBackgroundRole(focused ? QPalette::Highlight : QPalette::Window);
      label->setForegroundRole(focused ? QPalette::HighlightedText : QPalette::Text);
      QFont f = label->font();
      f.setBold(focused);
      label->setFont(f);
    }
  }
  for (QWidget* w = pNew; w; w = w->parentWidget()) {
    if (auto* window = qobject_cast<CWindow*>(w)) {
      if (window == this) emit BacktraceSelected(g_BacktraceIndex);
      break;
    }
  }
  CWindow::OnFocusChanged(pOld, pNew);
}

void CTimelineWindow::OnVisibilityChanged(bool Visible) {
  // Opened: the short tick catches up with what the closed window left, the code pane's trace first of all.
  if (Visible) WakeTicks();
  if (m_views[GetMainPane()].DataWidth > 0) ScrollToEnd();
  CWindow::OnVisibilityChanged(Visible);
}

void CTimelineWindow::OnDragEnter(QDragEnterEvent* pEvent) {
  const QMimeData* mime = pEvent->mimeData();
  if (mime && (mime->hasFormat(QStringLiteral(".symbol")) || mime->hasFormat(QStringLiteral("text/plain"))))
    pEvent->acceptProposedAction();
}

void CTimelineWindow::OnDragDrop(QDropEvent* pEvent) {
  const QMimeData* mime = pEvent->mimeData();
  const QString text = mime ? mime->text().trimmed() : QString();
  if (!text.isEmpty()) CDataSamplingWindow::GetInstance()->AddItemByText(text);
}

// ---- device events ----

void CTimelineWindow::OnDeviceConnectDone(CONNECT_MODES mode) {
  WakeTicks();
  CWindow::OnDeviceConnectDone(mode);
  ResetData();
  update();
  UpdateActions();
}

void CTimelineWindow::OnDeviceAboutToResume(RESUME_MODES mode) {
  WakeTicks();
  m_runWatch.start();
  if (Pref(PREF_TIMELINE_CLEAR_EVENT, 0) == 1 && mode == GO_USER) ResetData();
}

void CTimelineWindow::HaltHook() {
  const auto hook = Core::GetPluginAPI().pfOnTimelineHalt;
  if (hook && hook(&m_pluginState) == 1) ITrace_UpdateFunctionFlags();
}

void CTimelineWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
  WakeTicks();
  HaltHook();
  if (m_runWatch.isValid()) {
    m_runningMs += U64(m_runWatch.elapsed());
    m_runWatch.invalidate();
  }
  CWindow::OnDeviceHaltDone(pc, reason);
}

void CTimelineWindow::OnDeviceStepped(U64 pc) {
  WakeTicks();
  m_lastStepMs = QDateTime::currentMSecsSinceEpoch();
  HaltHook();
  CWindow::OnDeviceStepped(pc);
}

void CTimelineWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode) {
  WakeTicks();
  m_runningMs = 0;
  m_runWatch.invalidate();
  if (Pref(PREF_TIMELINE_CLEAR_EVENT, 0) == 0) ResetData();
  CWindow::OnDeviceResetDone(pc, mode);
}

void CTimelineWindow::OnDeviceReadInstTraceDone(U32, I64 count, U64, U64 newBlock, U64*,
                                                QUORIX_STRACE_TIMESTAMP_INFO*, I64) {
  WakeTicks();
  if (count > 0 && newBlock) m_code.Rebuild = true;
}

// ---- the status throttle of a focused painter ----

void CTimelineWindow::OnDataSamplingSetupChanged() {
  m_setupChanged = true;
  WakeTicks();
}
