/*
 * Paints the timeline's code pane, with call levels as rows and blocks as bars along a time axis.
 * Store indexes count up from the oldest instruction while trace positions count back from the
 * newest, so conversions between column, time and index go through the instruction count N. A
 * paint takes one snapshot of the store, caches the index at every column, picks at most one block
 * per column and level, and then draws in layers from background bands to ruler and markers. The
 * selected and cursor blocks arrive as pointers through PublishBlocks and are drawn on top of the
 * collected ones. Block geometry is also available outside a paint, where the per-paint caches are
 * not used.
 */
#include "ui/windows/timeline/plot/timeline_painter.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>

#include "core/core.h"
#include "core/func_ranges.h"
#include "core/trace_store.h"
#include "core/trace_timing.h"
#include "debuginfo/elf.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "target/device.h"
#include "ui/framework/backtrace_highlight.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"

namespace {

// The code pane's state shared between the painter and the input handler (one set for the process).
struct CODE_PANE_STATE {
  CTimelinePainter* Painter = nullptr;
  // Not owned: PublishBlocks stores the caller's pointers, and every paint reads through them. The
  // blocks must outlive their publication, and changing them in place shows at the next paint
  // without publishing again.
  const ITraceCallSegment* Selected = nullptr;
  const ITraceCallSegment* Cursor = nullptr;
  // Refreshed at the start of each paint. Between paints, IndexAtColumn still works with the N of
  // the last one.
  TIMELINE_SNAPSHOT Snapshot{0, 0, ITRACE_START_LEVEL, ITRACE_START_LEVEL, 0};
  // Block-time clamp: the last N seen and when it changed.
  U64 LastN = 0;
  // Milliseconds since the epoch; -1 until IndexToTime first sees the count change, which keeps
  // the clamp off.
  qint64 ChangedMs = -1;
  // Function symbol cache and the program-file stamp it was filled for.
  QHash<U32, ELF_SYM_HANDLE> Symbols;
  // Starts at a value different from NO_PROGRAM_FILE_STAMP, so the first check records a stamp
  // even when no program file is ready.
  I64 SymbolStamp = -1;
};
CODE_PANE_STATE g_pane;

constexpr I64 NO_PROGRAM_FILE_STAMP = 0x10000;

// A missing file and one that is not ready share one stamp, so the symbol cache is emptied both
// when a file becomes ready and when it goes away.
I64 ProgramFileStamp() {
  const ELF_FILE* file = Core::GetProgramFile();
  return file && ELF_IsFileReady(file) ? I64(file->loadClock) : NO_PROGRAM_FILE_STAMP;
}

// Must run before the cache is read: the handles come from lookups in the program file loaded at
// the time, and a changed stamp drops all of them, including the stored failures.
void CheckSymbolCache() {
  const I64 stamp = ProgramFileStamp();
  if (stamp != g_pane.SymbolStamp) {
    g_pane.Symbols.clear();
    g_pane.SymbolStamp = stamp;
  }
}

// The lower bound wins when the bounds cross: Clamp(5, 0, -1) gives 0. std::clamp would be
// undefined there.
I64 Clamp(I64 v, I64 lo, I64 hi) { return std::max(lo, std::min(v, hi)); }

// Execution index at a time, truncated towards minus infinity.
I64 IndexAt(I64 time, U64 n) { return I64(std::floor(double(n) - 1.0 - ITrace_TimePsToPos(time))); }

// The context switch in force at an index: the last split marker at or before it, -1 before the first.
I64 FindSwitch(U64 index) {
  // Binary search that relies on ascending marker positions. With markers at 10, 50 and 90, index
  // 60 accepts the middle one, rejects 90 and returns 1. With no markers hi starts at -1 and the
  // loop never runs.
  I64 lo = 0, hi = I64(ITrace_GetSplitMarkerCount()) - 1, found = -1;
  while (lo <= hi) {
    const I64 mid = (lo + hi) / 2;
    if (ITrace_GetSplitMarkerPos(U64(mid)) <= index) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

// Takes a level counted from the base level, not the absolute one, and turns the store's zero for
// success into true. Loops use the false result as their end of the entries.
bool RelEntry(int rel, I64 index, ITraceCallSegment* out) {
  return ITrace_GetRelCallLevelEntry(rel, index, out) == 0;
}

}  // namespace

TIMELINE_SNAPSHOT Timeline_TakeSnapshot() {
  return {ITrace_GetAnalysedCount(), ITrace_GetFedCount(), ITrace_GetBaseLevel(), ITrace_GetTopLevel(),
          ITrace_HasSplits()};
}

// Compares by value because blocks are copied out of the store, so addresses say nothing. A block
// whose End has moved since it was copied no longer matches.
bool Timeline_SameBlock(const ITraceCallSegment& a, const ITraceCallSegment& b) {
  return a.Level == b.Level && a.Function == b.Function && a.Start == b.Start && a.End == b.End;
}

CTimelinePainter::CTimelinePainter(QWidget* parent) : CPlotPainter(parent) {
  // The first painter created becomes the shared instance; later ones do not replace it while it
  // lives.
  if (!g_pane.Painter) g_pane.Painter = this;
  m_CharWidth = DigitWidth;
}

CTimelinePainter::~CTimelinePainter() {
  // Only the registered painter clears the shared state, so destroying another one leaves the
  // published blocks in place.
  if (g_pane.Painter == this) {
    g_pane.Painter = nullptr;
    g_pane.Selected = g_pane.Cursor = nullptr;
  }
}

CTimelinePainter* CTimelinePainter::Instance() { return g_pane.Painter; }

void CTimelinePainter::PublishBlocks(const ITraceCallSegment* selected, const ITraceCallSegment* cursor) {
  g_pane.Selected = selected;
  g_pane.Cursor = cursor;
}

// Having no device, or one that is not connected, counts as stopped, so a trace can still be drawn
// without a target.
bool CTimelinePainter::IsTargetStopped() {
  CDevice* device = CDevice::GetInstance();
  return !device || !device->IsConnected() || !device->IsRunningFlag();
}

// ---- geometry and time ----

I64 CTimelinePainter::IndexToTime(double index) {
  const U64 n = ITrace_GetAnalysedCount();
  I64 t = ITrace_PosToTimePs(nullptr, double(n) - 1.0 - index);
  // While new data streams in, blocks must not reach before the oldest trace still available.
  if (n != g_pane.LastN) {
    g_pane.LastN = n;
    g_pane.ChangedMs = QDateTime::currentMSecsSinceEpoch();
  }
  // For one second after the last count change, times are raised to that of the oldest position
  // still held. Once the count rests, the plain conversion applies again.
  if (g_pane.ChangedMs >= 0 && ITraceTimestamps.NumItems > 0 &&
      QDateTime::currentMSecsSinceEpoch() - g_pane.ChangedMs < 1000) {
    const U64 length = ITrace_GetLength();
    // The length is unsigned, so the test for zero keeps length - 1 from wrapping to a huge
    // position.
    if (length > 0) t = std::max(t, ITrace_PosToTimePs(nullptr, double(length - 1)));
  }
  return t;
}

// Time ViewportLeft lands 8 digit widths from the widget's left edge. With a digit width of 7 and
// 100 ps per pixel, a time 500 ps further right gives column 5 + 56 = 61. A zero pixel width is
// replaced by 1 to avoid dividing by zero.
int CTimelinePainter::ColumnOf(I64 time) const {
  const double pw = m_pView->PixelWidth != 0 ? m_pView->PixelWidth : 1.0;
  return int(std::floor((double(time) - double(m_pView->ViewportLeft)) / pw + 8 * DigitWidth));
}

I64 CTimelinePainter::IndexAtColumn(int x) const {
  // The cache is filled only during a paint of a stopped target; otherwise it is empty and the
  // index is worked out from the time.
  if (x >= 0 && x < int(m_ColumnIndexes.size())) return m_ColumnIndexes[x];
  return IndexAt(TimeAtColumn(x), g_pane.Snapshot.N);
}

I64 CTimelinePainter::TimeAtColumn(int x) const { return Plot_TimeAt(*m_pView, DigitWidth, x); }

// Spans one row in height and runs from Start to End, where End is exclusive. The corners are not
// put in order, so the drawing code normalizes the result. Without a view or a real block the
// rectangle is empty.
QRectF CTimelinePainter::GetBlockRect(const ITraceCallSegment& block) const {
  if (!m_pView || !Timeline_IsBlock(block)) return QRectF();
  const QRect plot = m_InPaint ? m_PlotRect : GetPlotRect();
  const QPointF a = Plot_MapToPixel(*m_pView, plot, DigitWidth, double(IndexToTime(double(block.Start))),
                                    double(block.Level));
  const QPointF b = Plot_MapToPixel(*m_pView, plot, DigitWidth, double(IndexToTime(double(block.End))),
                                    double(block.Level) + 1);
  return QRectF(a, b);
}

// Returns a height in rows that starts at 0, not level numbers. Rows between the lowest and
// highest level with a block in the time span count even if they are empty themselves. An empty
// store, or a span that touches no block, gives {0, 0}.
std::pair<double, double> CTimelinePainter::GetLevelRange(I64 startTime, I64 endTime) {
  const TIMELINE_SNAPSHOT s = Timeline_TakeSnapshot();
  if (s.N == 0) return {0, 0};
  const I64 last = I64(s.N) - 1;
  const I64 g = Clamp(IndexAt(startTime, s.N), 0, last);
  const I64 h = std::min(IndexAt(endTime, s.N) + 1, last);
  // With the whole trace in view every level counts, which spares the search through the entries.
  if (g == 0 && h == last) return {0, double(s.TopLevel - s.BaseLevel + 1)};
  int lowest = -1, highest = -1;
  for (int rel = 0; rel <= s.TopLevel - s.BaseLevel; ++rel) {
    const U8 level = U8(s.BaseLevel + rel);
    I64 e = ITrace_FindCallLevelEntry(level, U64(std::max<I64>(g, 0)));
    ITraceCallSegment seg;
    if (e < 0) e = 0;
    bool overlaps = false;
    // The entry found first may have ended before the span, so the walk goes on until an entry
    // ends after g or starts beyond h. An entry with Start 10 and End 20 does not overlap a span
    // beginning at g = 20.
    for (; RelEntry(rel, e, &seg) && I64(seg.Start) <= h; ++e)
      if (I64(seg.End) > g) {
        overlaps = true;
        break;
      }
    if (!overlaps) continue;
    if (lowest < 0) lowest = rel;
    highest = rel;
  }
  if (lowest < 0) return {0, 0};
  return {0, double(highest - lowest + 1)};
}

// ---- functions ----

U64 CTimelinePainter::GetFunctionStart(U32 function) {
  const ITraceFunctionRange* range =
      function == TIMELINE_NO_FUNCTION ? nullptr : ITrace_GetFunctionRange(function);
  return range ? range->Start : ~0ull;
}

bool CTimelinePainter::IsMarkedFunction(U32 function) {
  const ITraceFunctionRange* range =
      function == TIMELINE_NO_FUNCTION ? nullptr : ITrace_GetFunctionRange(function);
  return range && range->Handler;
}

// A failed lookup is stored as handle 0 as well, so painting the same function again does not
// repeat the search. It stays that way until the program file's stamp changes.
ELF_SYM_HANDLE CTimelinePainter::GetFunctionSymbol(U32 function) {
  CheckSymbolCache();
  const auto it = g_pane.Symbols.constFind(function);
  if (it != g_pane.Symbols.constEnd()) return *it;
  ELF_SYM_HANDLE handle = 0;
  const U64 start = GetFunctionStart(function);
  if (start != ~0ull) {
    static const I32 kSubprogram[] = {46};
    const QList<ELF_SYM_HANDLE> list =
        ELFW_FilterSymbolsByTag(ELFW_FindSymbolsAtAddr(start, true, true, true), 1, kSubprogram);
    if (!list.isEmpty()) handle = list.first();
  }
  g_pane.Symbols.insert(function, handle);
  return handle;
}

QString CTimelinePainter::GetFunctionName(U32 function) { return GetFunctionText(function, true); }

QString CTimelinePainter::GetFunctionText(U32 function, bool display) {
  if (function == TIMELINE_NO_FUNCTION) return QStringLiteral("<unknown>");
  const ELF_SYM_HANDLE handle = GetFunctionSymbol(function);
  return display ? ELFW_GetSymbolDisplayName(handle) : ELFW_GetSymbolName(handle);
}

// This address comes from the symbol, whereas GetFunctionStart takes it from the traced function
// range.
U64 CTimelinePainter::GetFunctionAddress(U32 function) {
  if (function == TIMELINE_NO_FUNCTION) return ~0ull;
  return ELFW_GetSymbolAddr(GetFunctionSymbol(function));
}

// ---- painting ----

bool CTimelinePainter::IsSelected(const ITraceCallSegment& b) const {
  return g_pane.Selected && Timeline_IsBlock(*g_pane.Selected) && Timeline_SameBlock(*g_pane.Selected, b);
}

bool CTimelinePainter::IsCursor(const ITraceCallSegment& b) const {
  return g_pane.Cursor && Timeline_IsBlock(*g_pane.Cursor) && Timeline_SameBlock(*g_pane.Cursor, b);
}

bool CTimelinePainter::BacktraceHighlighted() const {
  return BacktraceHighlight_IsOn() && App_GetSysVarValue(PREF_TRACE_SYNC_WITH_CODE, 1) != 0;
}

// Skips setting a colour that is already active. It knows only pens set through here, so code that
// calls painter.setPen directly must clear m_PenSet before the next use, or a needed change may be
// skipped.
void CTimelinePainter::SetPen(QPainter& painter, QRgb color) {
  if (m_PenSet && color == m_LastPen) return;
  painter.setPen(QColor::fromRgba(color));
  m_LastPen = color;
  m_PenSet = true;
}

void CTimelinePainter::paintEvent(QPaintEvent*) {
  const qreal ratio = devicePixelRatioF();
  // Opaque, as every paint fills it: it goes to the screen as a copy, without blending.
  // The back buffer lives with the painter: a new one per paint costs more than the blocks.
  if (m_BackBuffer.size() != size() * ratio) m_BackBuffer = QImage(size() * ratio, QImage::Format_RGB32);
  QImage& image = m_BackBuffer;
  image.setDevicePixelRatio(ratio);
  CheckSymbolCache();
  // Taken once, so that the column indexes, the block search and the bands all work with the same
  // count and levels.
  g_pane.Snapshot = Timeline_TakeSnapshot();
  UpdateCursorShape();
  {
    // The enclosing scope ends this painter before the image is drawn to the widget below.
    QPainter painter(&image);
    PaintBackground(painter);
    m_PenSet = false;
    m_Blocks.clear();
    m_MarkerColumns.clear();
    if (m_pView) {
      if (IsTargetStopped()) {
        const PLOT_VIEW& v = *m_pView;
        // The row height in pixels: at 0.05 levels per pixel a row is 20 pixels high. A row of 12
        // pixels with a font height of 14 gets a font of 10 pixels.
        const int r = v.PixelHeight > 0 ? int(1.0 / v.PixelHeight) : 0;
        if (v.PixelHeight == 0 || FontHeight < r) {
          painter.setFont(font());
          m_CharWidth = DigitWidth;
        } else {
          // Rows lower than the font: a smaller font that fits the row (at least one pixel).
          const int pixelSize = std::max(1, r - 2);
          // The font and its digit width are rebuilt only when the size changes, as measuring them
          // on every paint would be wasted work.
          if (pixelSize != m_SmallFontSize) {
            m_SmallFont = font();
            m_SmallFont.setPixelSize(pixelSize);
            m_SmallFontSize = pixelSize;
            m_SmallCharWidth = QFontMetrics(m_SmallFont).horizontalAdvance(QLatin1Char('0'));
          }
          painter.setFont(m_SmallFont);
          m_CharWidth = m_SmallCharWidth;
        }
        // Per paint: the plot rectangle and the execution index at every column, shared by all levels.
        m_PlotRect = GetPlotRect();
        m_InPaint = true;
        m_ColumnIndexes.resize(std::max(0, width()));
        for (int x = 0; x < width(); ++x) m_ColumnIndexes[x] = IndexAt(TimeAtColumn(x), g_pane.Snapshot.N);
        // Needs the column indexes filled just above, as does DrawTaskSwitchBands, which also
        // fills the marker columns drawn further down.
        CollectVisibleBlocks(width() - 1);
        DrawTaskSwitchBands(painter);
        DrawTimeGrid(painter);
        const int rulerTop = GetRulerRect().top();
        for (int x : m_MarkerColumns) {
          if (x < 0 || x >= width()) continue;
          painter.setPen(QColor::fromRgba(TIMELINE_COLOR_SWITCH));
          painter.drawLine(x, 0, x, rulerTop);
          painter.setPen(QColor::fromRgba(TIMELINE_COLOR_SWITCH).darker(105));
          painter.drawLine(x - 1, 0, x - 1, rulerTop);
        }
        // The marker lines set their pens directly, so the pen cache is void.
        m_PenSet = false;
        QList<ITraceCallSegment> blocks;
        blocks.reserve(m_Blocks.size() + 2);
        for (const auto& pair : m_Blocks) {
          ITraceCallSegment b;
          if (RelEntry(pair.first, pair.second, &b)) blocks.append(b);
        }
        // The search left these two out, so they are added here, last, and drawn over their
        // neighbours. When both are the same block it is added once.
        if (g_pane.Selected && Timeline_IsBlock(*g_pane.Selected)) blocks.append(*g_pane.Selected);
        if (g_pane.Cursor && Timeline_IsBlock(*g_pane.Cursor) && !IsSelected(*g_pane.Cursor))
          blocks.append(*g_pane.Cursor);
        // Separate passes over all blocks: fills first, then ticks, then outlines and labels. In a
        // single pass the fill of one block could cover the outline or label of the one before it.
        for (const ITraceCallSegment& b : blocks) FillBlock(painter, b);
        for (const ITraceCallSegment& b : blocks) DrawBlockTicks(painter, b);
        painter.setClipRect(QRect(0, 0, width(), rulerTop));
        for (const ITraceCallSegment& b : blocks) DrawBlock(painter, b);
        painter.setClipping(false);
        DrawTaskSwitchLabels(painter);
        // From here on geometry calls must use the current plot rectangle and fresh indexes, since
        // the view may change before the next paint.
        m_InPaint = false;
        m_ColumnIndexes.clear();
      } else {
        DrawTimeGrid(painter);
      }
      painter.setFont(font());
      painter.setPen(Util_GetTextColor(true));
      DrawRuler(painter);
      DrawMarkersAndSelection(painter);
    }
  }
  QPainter widgetPainter(this);
  widgetPainter.drawImage(0, 0, image);
}

// Walks each level from right to left and takes at most one entry per column, so the cost depends
// on the width of the widget and not on how many blocks were traced. Results are pairs of relative
// level and entry number, which the paint turns into blocks.
void CTimelinePainter::CollectVisibleBlocks(int right) {
  m_Blocks.clear();
  const PLOT_VIEW& v = *m_pView;
  const TIMELINE_SNAPSHOT& s = g_pane.Snapshot;
  if (s.N == 0 || v.PixelWidth <= 0) return;
  const I64 last = I64(s.N) - 1;
  const I64 leftTime = std::max<I64>(v.DataOffset + v.DataMin, TimeAtColumn(0));
  const I64 rightTime = std::min<I64>(v.ViewportRight, v.DataMax);
  const I64 i0 = Clamp(IndexAt(leftTime, s.N), 0, last);
  const I64 i1 = Clamp(IndexAt(rightTime, s.N) + 1, 0, last);
  for (int rel = 0;; ++rel) {
    const int level = s.BaseLevel + rel;
    // Levels are walked upwards from the base; the first one without entries, or without one up to
    // the right edge, ends the whole walk.
    if (level >= ITRACE_NO_LEVEL || ITrace_GetCallLevelEntryCount(U8(level)) == 0) break;
    const I64 lastFound = ITrace_FindCallLevelEntry(U8(level), U64(i1));
    if (lastFound < 0) break;
    I64 first = std::max<I64>(ITrace_FindCallLevelEntry(U8(level), U64(i0)), 0);
    ITraceCallSegment seg;
    // End is exclusive, so an entry ending exactly at the left index is already out of view and
    // the next one becomes the leftmost.
    if (RelEntry(rel, first, &seg) && I64(seg.End) <= i0) ++first;
    if (first > lastFound) break;
    I64 taken = -1;
    I64 prev = 0;
    bool hasPrev = false;
    for (int x = right; x >= 0; --x) {
      I64 i = IndexAtColumn(x);
      if (hasPrev) {
        // Each column covers the indexes from i to prev, and this makes it advance by at least one
        // index even when several columns fall on the same instruction.
        i = std::min(i, prev - 1);
      } else {
        prev = i + 1;
        hasPrev = true;
      }
      I64 c = std::max<I64>(ITrace_FindCallLevelEntry(U8(level), U64(std::max<I64>(i, 0))), 0);
      if (RelEntry(rel, c, &seg) && I64(seg.End) <= i) ++c;
      const I64 d = ITrace_FindCallLevelEntry(U8(level), U64(std::max<I64>(prev, 0)));
      if (d >= 0 && c <= d) {
        if (c < first) break;
        // The leftmost candidate was taken by a column further right, so the entry at the column's
        // right end is tried instead. If that is taken too, the column adds nothing.
        if (c == taken) {
          c = d;
          if (c == taken) {
            prev = std::max<I64>(i, 0);
            continue;
          }
        }
        taken = c;
        // The selected and cursor blocks still count as taken but are not listed, since the paint
        // appends them itself.
        if (RelEntry(rel, c, &seg) && !IsSelected(seg) && !IsCursor(seg)) m_Blocks.append({rel, c});
        ITraceCallSegment before;
        if (c - 1 < 0 || !RelEntry(rel, c - 1, &before)) break;
        // Jumps over the columns the taken block covers. If x is 400 and the entry before it ends
        // at column 250, x becomes 250 and the loop goes on at 249.
        const int edge = ColumnOf(IndexToTime(double(before.End)));
        if (edge < x) {
          if (edge - 1 < 0) break;
          x = edge;  // the loop steps one further left
          prev = std::max<I64>(i, 0);
          continue;
        }
      }
      prev = std::max<I64>(i, 0);
    }
  }
}

// The order sets the priority: selection, cursor, marked function, plain. A selected block in a
// pane without focus falls through and is coloured by what else applies to it.
QColor CTimelinePainter::GetBlockFillColor(const ITraceCallSegment& block) const {
  if (IsSelected(block) && hasFocus()) return Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT);
  if (IsCursor(block) && BacktraceHighlighted()) return Util_GetThemeColor(COLOR_PC_BACKTRACE);
  if (IsMarkedFunction(block.Function)) return QColor::fromRgba(TIMELINE_COLOR_MARKED);
  return Util_GetAlternateBaseColor(2);
}

void CTimelinePainter::FillBlock(QPainter& painter, const ITraceCallSegment& block) {
  if (!Timeline_IsBlock(block)) return;
  const QRectF r = GetBlockRect(block).normalized();
  if (r.width() < 1) return;  // the outline covers it whole
  if (IsMarkedFunction(block.Function)) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(GetBlockFillColor(block));
    painter.drawRoundedRect(r, r.height() / 3, r.height() / 3);
    // The pen was switched off directly, so the next SetPen must not take its remembered colour as
    // active.
    m_PenSet = false;
  } else {
    painter.fillRect(r.toRect(), GetBlockFillColor(block));
  }
}

// Marks the instruction boundaries in the visible part of a block with short lines over the top 30
// percent of its height.
void CTimelinePainter::DrawBlockTicks(QPainter& painter, const ITraceCallSegment& block) {
  const PLOT_VIEW& v = *m_pView;
  if (v.PixelWidth <= 0 || !Timeline_IsBlock(block)) return;
  const QRectF whole = GetBlockRect(block).normalized();
  // Every instruction of the block lies inside it: none of them is 10 pixels wide in a narrower block.
  if (whole.width() < TIMELINE_TICK_SPACING) return;
  const QRectF visible = whole.intersected(QRectF(rect()));
  if (visible.isEmpty()) return;
  const TIMELINE_SNAPSHOT& s = g_pane.Snapshot;
  if (s.N == 0) return;
  const I64 last = I64(s.N) - 1;
  const double leftTime = double(v.ViewportLeft) + (visible.left() - 8 * DigitWidth) * v.PixelWidth;
  const double rightTime = leftTime + visible.width() * v.PixelWidth;
  const auto indexAt = [&](double t) {
    // Adding 0.5 rounds to the nearest instruction, unlike IndexAt, which rounds down.
    return Clamp(I64(double(s.N) - 1 - ITrace_TimePsToPos(I64(t)) + 0.5), 0, last);
  };
  bool penSet = false;
  const double top = visible.top() + 1, bottom = visible.bottom();
  const double tickBottom = top + (bottom - top) * 0.3;
  // Works inwards from both visible ends, because instructions differ in duration: a narrow one
  // stops the pass from the left, yet wide ones near the right end still get their ticks. Each
  // pass is also limited to about 1000 steps.
  for (int direction : {1, -1}) {
    const I64 s0 = direction > 0 ? indexAt(leftTime) : indexAt(rightTime);
    for (I64 c = s0; std::llabs(c - s0) <= 1000;) {
      const double t = double(IndexToTime(double(c)));
      c += direction;
      const double t2 = double(IndexToTime(double(c)));
      // At 100 ps per pixel, an instruction of 900 ps is 9 pixels wide and ends the pass, while
      // one of 1000 ps continues it.
      if (std::fabs(t2 - t) / v.PixelWidth < TIMELINE_TICK_SPACING) break;
      if (direction > 0 ? (t > rightTime || t > double(v.ViewportRight))
                        : (t < leftTime || t < double(v.ViewportLeft)))
        break;
      // A tick that falls on either end of the visible part is left out.
      if (std::fabs(t - leftTime) > 0.5 && std::fabs(t - rightTime) > 0.5) {
        const double x = (t - double(v.ViewportLeft)) / v.PixelWidth + 8 * DigitWidth;
        if (!penSet) {
          SetPen(painter, GetBlockFillColor(block).darker(130).rgba());
          penSet = true;
        }
        painter.drawLine(QPointF(x, top), QPointF(x, tickBottom));
      }
    }
  }
}

void CTimelinePainter::DrawBlock(QPainter& painter, const ITraceCallSegment& block) {
  if (!Timeline_IsBlock(block)) return;
  const QRectF r = GetBlockRect(block).normalized();
  const bool marked = IsMarkedFunction(block.Function);
  const bool selected = IsSelected(block);
  // A marked block's fill leaves its brush set; without this reset the outline shapes would be
  // filled and cover the fills and ticks already drawn.
  if (painter.brush().style() != Qt::NoBrush) painter.setBrush(Qt::NoBrush);
  SetPen(painter,
         selected ? QColor::fromRgba(TIMELINE_COLOR_OUTLINE).lighter(110).rgba() : TIMELINE_COLOR_OUTLINE);
  if (marked)
    painter.drawRoundedRect(r, r.height() / 3, r.height() / 3);
  else
    painter.drawRect(r.toRect());
  QFont labelFont = painter.font();
  if (marked) {
    labelFont.setItalic(true);
    painter.setFont(labelFont);
  }
  QRgb text;
  // Follows the priority of GetBlockFillColor, so text and fill match. The cursor and marked fills
  // get black text whatever the theme's text colour is.
  if (selected && hasFocus())
    text = Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT_TEXT).rgba();
  else if ((IsCursor(block) && BacktraceHighlighted()) || marked)
    text = 0xFF000000;
  else
    text = Util_GetTextColor(true).rgba();
  SetPen(painter, text);
  DrawBlockLabel(painter, block);
  // The painter is shared by all blocks, so the italic must be taken off again before the next
  // one.
  if (marked) {
    labelFont.setItalic(false);
    painter.setFont(labelFont);
  }
}

namespace {
CTimelinePainter::BreakpointIconFn s_BreakpointIcon = nullptr;
}  // namespace

void CTimelinePainter::SetBreakpointIconHook(BreakpointIconFn hook) { s_BreakpointIcon = hook; }

// The minimum width is tested on the whole block, but the label is then placed in the part inside
// the widget, so a long block scrolled partly out of view keeps its name visible.
void CTimelinePainter::DrawBlockLabel(QPainter& painter, const ITraceCallSegment& block) {
  QRectF r = GetBlockRect(block).normalized();
  if (r.width() < TIMELINE_MIN_LABEL_WIDTH) return;
  r = r.intersected(QRectF(rect()));
  if (r.isEmpty()) return;
  const QString text = GetFunctionName(block.Function);
  // The hook is optional and may answer with a pixmap or an icon; anything else, or a null pixmap,
  // draws no symbol.
  if (block.Function != TIMELINE_NO_FUNCTION && s_BreakpointIcon) {
    const QVariant icon = s_BreakpointIcon(GetFunctionAddress(block.Function));
    QPixmap pixmap;
    if (icon.canConvert<QPixmap>()) pixmap = icon.value<QPixmap>();
    if (pixmap.isNull() && icon.canConvert<QIcon>()) pixmap = icon.value<QIcon>().pixmap(17, 17);
    if (!pixmap.isNull()) {
      const int s = int(std::min<double>(pixmap.width(), r.height() - 2));
      const int textWidth = QFontMetrics(Util_GetFont(FONT_APP)).horizontalAdvance(text);
      // Places the icon left of the centred text. For a block at 100, 200 wide, with text 80 wide
      // and an icon of 16, x is 100 + 60 - 16 - 2 = 142. It is dropped if it would come within 4
      // pixels of the block's left edge.
      const int x = int(r.x() + (r.width() - textWidth) / 2 - s - 2);
      const int y = int(r.y() + (r.height() - s) / 2);
      if (s > 0 && x > r.x() + 4) painter.drawPixmap(QRect(x, y, s, s), pixmap);
    }
  }
  int align = Qt::AlignVCenter;
  // The fit is estimated as characters times digit width. A name that does not fit keeps its
  // beginning when type signatures are shown, and otherwise its end.
  if (r.width() >= double(text.size()) * m_CharWidth)
    align |= Qt::AlignHCenter;
  else
    align |= App_GetSysVarValue(PREF_SHOW_FUNC_TYPE_SIGNATURES, 0) ? Qt::AlignLeft : Qt::AlignRight;
  painter.drawText(r, align, text);
}

// Limits the band to the given columns and stops above the ruler. The right column is exclusive,
// and a band left without width is not drawn.
void CTimelinePainter::FillBand(QPainter& painter, U64 startIndex, U64 endIndex, QRgb color, int leftLimit,
                                int rightLimit) {
  const int x0 = std::max(ColumnOf(IndexToTime(double(startIndex))), leftLimit);
  const int x1 = std::min(ColumnOf(IndexToTime(double(endIndex))), rightLimit);
  if (x1 <= x0) return;
  painter.fillRect(QRect(x0, 0, x1 - x0, GetRulerRect().top()), QColor::fromRgba(color));
}

void CTimelinePainter::DrawTaskSwitchBands(QPainter& painter) {
  m_MarkerColumns.clear();
  const TIMELINE_SNAPSHOT& s = g_pane.Snapshot;
  const U64 count = ITrace_GetSplitMarkerCount();
  if (count <= 1 || !s.HasSplits || s.N == 0) return;
  const PLOT_VIEW& v = *m_pView;
  const int dataStart = ColumnOf(v.DataOffset + v.DataMin);
  const int dataEnd = ColumnOf(v.DataMax);
  // Lays the odd colour under the whole data range first; the bands of single periods are painted
  // over it.
  if (dataEnd - 1 >= dataStart)
    painter.fillRect(QRect(dataStart, 0, dataEnd - dataStart, height()),
                     QColor::fromRgba(TIMELINE_COLOR_PERIOD_ODD));
  const I64 indexAtZero = IndexAt(TimeAtColumn(0), s.N);
  I64 previous = -2;
  const int from = std::max(dataStart, 0), to = std::min(dataEnd, width());
  for (int x = from; x < to; ++x) {
    const I64 i = IndexAtColumn(x);
    const I64 sw = i < 0 ? -1 : FindSwitch(U64(i));
    if (sw != previous && sw != -1 && x != from) {
      const U64 start = ITrace_GetSplitMarkerPos(U64(sw));
      // The last period has no following marker and runs to the end of the snapshot.
      const U64 end = U64(sw) + 1 < count ? ITrace_GetSplitMarkerPos(U64(sw) + 1) : s.N;
      const double length = double(IndexToTime(double(end)) - IndexToTime(double(start)));
      if (length >= v.PixelWidth)
        FillBand(painter, start, end,
                 (count - U64(sw)) % 2 == 0 ? TIMELINE_COLOR_PERIOD_EVEN : TIMELINE_COLOR_PERIOD_ODD,
                 dataStart, dataEnd);
      // Keeps marker lines at least 4 columns apart, so dense switches do not merge into a solid
      // area. Columns are appended in ascending order, which the label placement relies on.
      if (I64(start) >= indexAtZero && (m_MarkerColumns.isEmpty() || x - m_MarkerColumns.last() > 3))
        m_MarkerColumns.append(x);
    }
    previous = sw;
  }
}

void CTimelinePainter::DrawTaskSwitchLabels(QPainter& painter) {
  m_LastLabelWidth = 0;
  const int n = int(m_MarkerColumns.size());
  for (int k = 0; k < n; ++k) {
    const int x = m_MarkerColumns[k];
    // The width is that of the last label drawn, and 0 before the first, so the first marker gets
    // a label. With a width of 80 and markers at 100, 150 and 300, the second is skipped, since 80
    // does not fit in 50, and the third is drawn.
    const bool fitsBefore = k == 0 || m_LastLabelWidth < x - m_MarkerColumns[k - 1];
    const bool fitsAfter = k == n - 1 || m_LastLabelWidth < m_MarkerColumns[k + 1] - x;
    if (fitsBefore && fitsAfter) DrawTaskSwitchLabel(painter, x);
  }
}

void CTimelinePainter::DrawTaskSwitchLabel(QPainter& painter, int column) {
  painter.save();
  SetFontSizeDelta(&painter, 1);
  const QString text = QStringLiteral("Task Switch");
  QRect box = GetTextBlockRect(&painter, {text});
  box.moveTopLeft(QPoint(column - box.width() / 2, 5));
  painter.setPen(QColor::fromRgba(TIMELINE_COLOR_SWITCH));
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(box, 2, 2);
  painter.setPen(Util_GetTextColor(true));
  painter.drawText(box.adjusted(5, 3, -5, 0), Qt::AlignRight | Qt::AlignVCenter, text);
  // Kept for the distance checks in DrawTaskSwitchLabels; the text is the same for every label.
  m_LastLabelWidth = box.width();
  painter.restore();
  m_PenSet = false;
}
