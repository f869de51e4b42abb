// The timeline's shared time axis: the reference time at which the panes' data ends, the placement of the
// data, power and code panes on the axis from their spans and offsets, the running time that the origin
// "Program Start" falls back on, and the range callbacks through which the input handlers ask for the axis.
// GUI thread only.
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/trace_params.h"
#include "core/trace_store.h"
#include "core/trace_timing.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/windows/timeline/plot/graph_painter.h"
#include "ui/windows/timeline/plot/timeline_painter.h"
#include "ui/windows/timeline/sampling/data_sampling_model.h"
#include "ui/windows/timeline/sampling/power_sampling_model.h"
#include "ui/windows/timeline/timeline_window.h"

namespace {

constexpr double kPsPerSecond = 1e12;

I64 ClampToI64(double v) {
  if (std::isnan(v)) return 0;
  // 2^63 is the first double beyond the range.
  if (v >= 9223372036854775808.0) return std::numeric_limits<I64>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<I64>::min();
  return static_cast<I64>(v);
}

// Sums of times on the axis: offsets typed or dragged by the user may be anything.
I64 Add(I64 a, I64 b) {
  I64 r;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<I64>::max() : std::numeric_limits<I64>::min();
  return r;
}
I64 Sub(I64 a, I64 b) {
  I64 r;
  if (__builtin_sub_overflow(a, b, &r))
    return b < 0 ? std::numeric_limits<I64>::max() : std::numeric_limits<I64>::min();
  return r;
}

// The variable the trace store's time conversions read too; 0 counts as 1 Hz.
I64 CoreClock() {
  const SYS_VAR_INFO* info = SysVar_GetInfo(VAR_TRACE_CORE_CLOCK);
  const I64 clock = info ? SysVar_GetValue(info) : 100000000;
  return clock <= 0 ? 1 : clock;
}

// Cycles from the oldest trace entry handed to the call levels to the halt point.
double CodeSpanCycles() {
  const I64 avail = static_cast<I64>(ITrace_GetInstCountToNextBlock(0));
  double halt = 0;
  ITrace_GetTimestampAt(&halt, nullptr, -1);
  double d;
  if (ITraceTimestamps.NumItems > 0) {
    ITrace_GetTimestampAt(&d, nullptr, static_cast<double>(avail - 1));
  } else {
    d = static_cast<double>(static_cast<I64>(ITrace_GetLength()) - avail);
  }
  return halt - d;
}

void RangeOf(int pane, I64* low, I64* high, double* yMin, double* yMax, I64* paneStart) {
  CTimelineWindow* w = CTimelineWindow::Exists() ? CTimelineWindow::GetInstance() : nullptr;
  if (!w) {
    if (low) *low = 0;
    if (high) *high = 0;
    if (yMin) *yMin = 0;
    if (yMax) *yMax = 1;
    if (paneStart) *paneStart = 0;
    return;
  }
  const TIMELINE_TIME_BASE base = w->GetTimeBase();
  if (paneStart)
    *paneStart = pane == TIMELINE_PANE_DATA    ? base.DataPaneStart
                 : pane == TIMELINE_PANE_POWER ? base.PowerPaneStart
                                               : base.CodePaneStart;
  I64 lo = low ? *low : std::numeric_limits<I64>::min() + 1;
  I64 hi = high ? *high : std::numeric_limits<I64>::max();
  if (lo == std::numeric_limits<I64>::min() + 1 || lo < base.AxisMin) lo = base.AxisMin;
  if (hi == std::numeric_limits<I64>::max() || hi > base.AxisMax) hi = base.AxisMax;
  if (low) *low = lo;
  if (high) *high = hi;
  double a = 0, b = 0;
  TimelineWindowForm& ui = w->GetUi();
  if (pane == TIMELINE_PANE_CODE) {
    const std::pair<double, double> r = CTimelinePainter::GetLevelRange(lo, hi);
    a = r.first;
    b = r.second;
  } else {
    // The painter counts from its view's data start and pane start, written above when they are the view's.
    CGraphPainter* painter = pane == TIMELINE_PANE_DATA ? ui.graphPainterData : ui.graphPainterPower;
    const PLOT_MIN_MAX r = painter->GetValueRange(lo, hi);
    a = r.Low;
    b = r.High;
  }
  if (yMin) *yMin = a;
  if (yMax) *yMax = a == b ? a + 1 : b;
}

}  // namespace

I64 Timeline_CyclesToPs(double cycles, I64 clockHz) {
  const double clock = clockHz <= 0 ? 1.0 : static_cast<double>(clockHz);
  return ClampToI64(std::trunc(cycles * kPsPerSecond / clock));
}

I64 Timeline_HaltCursorTime(I64 dataMax, I64 clockHz) {
  const double clock = clockHz <= 0 ? 1.0 : static_cast<double>(clockHz);
  return ClampToI64(static_cast<double>(dataMax) - 5e11 / clock);
}

TIMELINE_TIME_BASE Timeline_ComputeTimeBase(const TIMELINE_TIME_INPUTS& in) {
  TIMELINE_TIME_BASE b{};
  const I64 codeSpan = Timeline_CyclesToPs(in.CodeCycles, in.CoreClock);
  b.SampleSpan = std::max(in.DataSpan, in.PowerSpan);
  if (in.Origin == 1) {
    // Milliseconds to picoseconds as one factor: 10^12 / 1000 first keeps hours of running time in range.
    b.Reference = b.SampleSpan > 0 ? b.SampleSpan : ClampToI64(static_cast<double>(in.RunningMs) * 1e9);
  }
  b.DataStart = Sub(Add(b.Reference, in.DataOffset), in.DataSpan);
  b.PowerStart = Sub(Add(b.Reference, in.PowerOffset), in.PowerSpan);
  b.CodeStart = Sub(b.Reference, codeSpan);
  b.AxisMin = std::min({b.DataStart, b.PowerStart, b.CodeStart});
  b.AxisMax = std::max({b.Reference, Add(b.Reference, in.PowerOffset), Add(b.Reference, in.DataOffset)});
  b.DataPaneStart = Sub(b.DataStart, b.AxisMin);
  b.PowerPaneStart = Sub(b.PowerStart, b.AxisMin);
  b.CodePaneStart = Sub(b.CodeStart, b.AxisMin);
  return b;
}

I64 CTimelineWindow::GetPaneSpan(int pane) {
  if (pane == TIMELINE_PANE_DATA) {
    const U64 n = CDataSamplingModel::GetSampleCount();
    return n ? CDataSamplingSetupModel::GetSampleTimePs(n - 1) : 0;
  }
  if (pane == TIMELINE_PANE_POWER) {
    const U64 n = CPowerSamplingModel::GetSampleCount();
    return n ? CPowerSamplingModel::GetSampleTime(n - 1) : 0;
  }
  return Timeline_CyclesToPs(CodeSpanCycles(), CoreClock());
}

U64 CTimelineWindow::GetRunningTimeMs() const {
  return m_runningMs + (m_runWatch.isValid() ? static_cast<U64>(m_runWatch.elapsed()) : 0);
}

TIMELINE_TIME_BASE CTimelineWindow::GetTimeBase() {
  TIMELINE_TIME_INPUTS in{};
  in.DataSpan = GetPaneSpan(TIMELINE_PANE_DATA);
  in.PowerSpan = GetPaneSpan(TIMELINE_PANE_POWER);
  in.CodeCycles = CodeSpanCycles();
  in.CoreClock = CoreClock();
  const SYS_VAR_INFO* origin = SysVar_GetInfo(PREF_TIMELINE_TIME_ORIGIN);
  in.Origin = origin ? SysVar_GetValue(origin) : 1;
  in.RunningMs = GetRunningTimeMs();
  in.DataOffset = m_views[TIMELINE_PANE_DATA].PaneOffset;
  in.PowerOffset = m_views[TIMELINE_PANE_POWER].PaneOffset;
  const TIMELINE_TIME_BASE b = Timeline_ComputeTimeBase(in);
  CDataSamplingModel::SetDataStart(b.DataStart);
  CPowerSamplingModel::SetPowerTimeOffset(b.PowerStart);
  return b;
}

void CTimelineWindow::UpdateTimeBase() {
  GetTimeBase();
  WakeTicks();
}

void CTimelineWindow::GetDataRange(I64* low, I64* high, double* yMin, double* yMax, I64* paneStart) {
  RangeOf(TIMELINE_PANE_DATA, low, high, yMin, yMax, paneStart);
}

void CTimelineWindow::GetPowerRange(I64* low, I64* high, double* yMin, double* yMax, I64* paneStart) {
  RangeOf(TIMELINE_PANE_POWER, low, high, yMin, yMax, paneStart);
}

void CTimelineWindow::GetCodeRange(I64* low, I64* high, double* yMin, double* yMax, I64* paneStart) {
  RangeOf(TIMELINE_PANE_CODE, low, high, yMin, yMax, paneStart);
}
