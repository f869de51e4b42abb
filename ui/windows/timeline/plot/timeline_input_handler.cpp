/*
 * Turns mouse, key, hover and menu input on the code pane into a selected call block, cursor moves
 * and tooltips. Events pass through the base handler first; a lookup then goes from pixel to time
 * to instruction index to a segment at a call level. Lookups read the instruction count and levels
 * from m_Snapshot, so a fresh snapshot has to be taken before one starts. Indexes grow with time
 * while trace positions count down from N - 1, and a segment covers Start up to but not including
 * End. A valid m_Selected takes precedence over m_CursorBlock for the label and the Go To actions.
 */
#include "ui/windows/timeline/plot/timeline_input_handler.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/func_ranges.h"
#include "core/trace_params.h"
#include "core/trace_timing.h"
#include "debuginfo/line_table.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/widgets/scroll_bar64.h"
#include "ui/widgets/tooltip.h"

namespace {

constexpr int TOOLTIP_DELAY_MS = 500;
constexpr int TOOLTIP_FOLLOW_MS = 50;
// No tooltip this close (in pixels, both directions) to the last click.
constexpr int TOOLTIP_CLICK_ZONE = 6;

QString Grouped(U64 value) { return Util_FormatUInt64Grouped(value, true, false); }

// Subtracts the smaller from the larger end, as the unsigned difference would wrap if the ends
// came in the other order.
U64 Length(const ITraceCallSegment& b) { return b.End > b.Start ? b.End - b.Start : b.Start - b.End; }

// Takes a level relative to the snapshot's base level, whereas ITrace_FindCallLevelEntry and
// ITrace_GetCallLevelEntryCount take the absolute one; mixing them up reads another level's
// entries.
bool RelEntry(int rel, I64 index, ITraceCallSegment* out) {
  return ITrace_GetRelCallLevelEntry(rel, index, out) == 0;
}

}  // namespace

CTimelineInputHandler::CTimelineInputHandler(QObject* parent) : CPlotInputHandler(parent) {
  // Created without a parent, so the destructor has to delete it.
  m_pTooltipTimer = new QTimer();
  m_pTooltipTimer->setSingleShot(true);
  connect(m_pTooltipTimer, &QTimer::timeout, this, &CTimelineInputHandler::OnTooltipDelayTimeout);
}

CTimelineInputHandler::~CTimelineInputHandler() {
  delete m_pTooltipTimer;
  m_pTooltipTimer = nullptr;
  // The painter was given the addresses of two members of this object, so they are withdrawn
  // before those members go away.
  if (CTimelinePainter::Instance() && m_pPainter == CTimelinePainter::Instance())
    CTimelinePainter::PublishBlocks(nullptr, nullptr);
  m_pPainter = nullptr;
  m_pControls = nullptr;
  m_pCodeControls = nullptr;
}

// A call level is one value unit high, so this value per pixel sets the row height: with a font
// height of 14 the lower bound is 1 / 20, which is 20 pixels per level. Taking the larger value
// per pixel means taking the lower row.
double CTimelineInputHandler::GetAutoFitPixelHeight() {
  const auto* painter = qobject_cast<const CPlotPainter*>(m_pPainter);
  const int font = painter ? painter->GetFontHeight() : 0;
  // Auto fit never makes a level row higher than the font plus 6 pixels.
  return std::max(GetFitValuePerPixel(), 1.0 / std::max(font + 6, 1));
}

void CTimelineInputHandler::SetPainter(QWidget* painter) {
  // The test for a non-null painter matters because a failed cast and a missing instance are both
  // null and would compare equal.
  if (qobject_cast<CTimelinePainter*>(painter) == CTimelinePainter::Instance() && painter)
    CTimelinePainter::PublishBlocks(&m_Selected, &m_CursorBlock);
  CPlotInputHandler::SetPainter(painter);
}

void CTimelineInputHandler::SetControls(PLOT_CONTROLS* controls) {
  // The cast is unchecked: the caller must pass a TIMELINE_CODE_CONTROLS, not a plain
  // PLOT_CONTROLS.
  m_pCodeControls = static_cast<TIMELINE_CODE_CONTROLS*>(controls);
  CPlotInputHandler::SetControls(controls);
  if (!m_pCodeControls) return;
  for (QAction* action : {m_pCodeControls->pActionGotoFuncStart, m_pCodeControls->pActionGotoFuncEnd,
                          m_pCodeControls->pActionGotoNextExec, m_pCodeControls->pActionGotoPrevExec,
                          m_pCodeControls->pActionGotoNextFunc, m_pCodeControls->pActionGotoPrevFunc})
    if (action) connect(action, &QAction::triggered, this, &CTimelineInputHandler::OnInputViaMenu);
  // The bars are handled as plain QObjects, hence the string-based connect, which resolves the
  // signal and slot names at run time; renaming either still compiles but breaks the connection.
  for (QObject* bar : {static_cast<QObject*>(m_pCodeControls->pScrollBarX),
                       static_cast<QObject*>(m_pCodeControls->pScrollBarCursor)})
    if (bar) connect(bar, SIGNAL(valueChanged(int)), this, SLOT(OnCursorPosChanged()));
}

// Unlike SelectBlock(nullptr), this neither updates the label nor emits a signal.
void CTimelineInputHandler::ClearBlocks() {
  m_Selected = ITraceCallSegment{};
  m_CursorBlock = ITraceCallSegment{};
}

// ---- conversions ----

I64 CTimelineInputHandler::TimeOfIndex(double index) const {
  // The index may be fractional: k + 0.5 is the middle of instruction k. With N = 100, index 0 is
  // position 99 and index 99 is position 0.
  return ITrace_PosToTimePs(nullptr, double(m_Snapshot.N) - 1.0 - index);
}

// Inverse of TimeOfIndex, rounded down to a whole instruction. floor gives a negative index for
// times before the first instruction, where truncation could give 0 and pass for a hit.
I64 CTimelineInputHandler::IndexAt(I64 time) const {
  // The tiny allowance keeps an index's own time from landing one instruction early through rounding.
  return I64(std::floor(double(m_Snapshot.N) - 1.0 - ITrace_TimePsToPos(time) + 1e-7));
}

// Returns a reference to a member, so a caller that goes on to change the selection must copy the
// block first, as the Go To methods do.
const ITraceCallSegment& CTimelineInputHandler::CurrentBlock() const {
  return Timeline_IsBlock(m_Selected) ? m_Selected : m_CursorBlock;
}

// ---- events ----

bool CTimelineInputHandler::eventFilter(QObject* watched, QEvent* event) {
  // Runs first so that the code below works on the view as the base handler leaves it. Its result
  // is dropped, and this filter returns false on every path, so the event still reaches its
  // target.
  CPlotInputHandler::eventFilter(watched, event);
  if (!m_pView || !m_pPainter || watched != parent()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      OnMouseButtonPress(static_cast<QMouseEvent*>(event));
      break;
    case QEvent::KeyPress:
      OnKeyPress(static_cast<QKeyEvent*>(event));
      break;
    // Nothing to do but the repaint after the switch; unlisted events return without one.
    case QEvent::Enter:
      break;
    case QEvent::ContextMenu:
      OnContextMenuRequested();
      break;
    case QEvent::HoverMove:
      OnHoverMove();
      break;
    default:
      return false;
  }
  m_pPainter->update();
  return false;
}

void CTimelineInputHandler::OnMouseButtonPress(QMouseEvent* event) {
  if (!m_pPainter) return;
  const QPoint global = event->globalPosition().toPoint();
  // BlockAtPoint uses the base level and instruction count of this snapshot.
  m_Snapshot = Timeline_TakeSnapshot();
  ITraceCallSegment block;
  // The event was delivered to the parent, so its position reaches the painter's coordinates by
  // way of the global ones. A press that hits no block clears the selection.
  if (BlockAtPoint(m_pPainter->mapFromGlobal(global), &block) == 0)
    SelectBlock(&block);
  else
    SelectBlock(nullptr);
  m_PressPos = m_ClickPos = global;
  CToolTip::GetInstance()->Dismiss();
}

void CTimelineInputHandler::OnKeyPress(QKeyEvent* event) {
  if (!PainterHasFocus() || !m_pView) return;
  // A key other than Up and Down drops the selection, so the block at the cursor becomes the
  // current one.
  if (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down) {
    SelectBlock(nullptr);
    return;
  }
  SelectBlock(nullptr);
  const double p = ITrace_TimePsToPos(m_pView->Cursor);
  // Up steps to the middle of the previous instruction and Down to the middle of the next. With N
  // = 100 and the cursor at index 40.5 the position is 58.5: Up gives 59.5, which is index 39.5,
  // and Down gives 57.5, which is index 41.5.
  const I64 t = event->key() == Qt::Key_Up ? ITrace_PosToTimePs(nullptr, std::floor(p) + 1.5)
                                           : ITrace_PosToTimePs(nullptr, std::trunc(p) - 0.5);
  MoveCursorTo(t);
}

void CTimelineInputHandler::OnCursorPosChanged() {
  if (!m_pView) return;
  m_Snapshot = Timeline_TakeSnapshot();
  // On a miss the old block must go, or the label and the Go To actions would still refer to it.
  if (BlockAtTime(m_pView->Cursor, &m_CursorBlock) != 0) m_CursorBlock = ITraceCallSegment{};
  UpdateFunctionInfo();
}

void CTimelineInputHandler::OnContextMenuRequested() {
  UpdateGoToMenuTexts();
  CToolTip::GetInstance()->Dismiss();
}

std::pair<double, double> CTimelineInputHandler::GetVerticalZoomRange(QWheelEvent* event) {
  // The view and the painter must be set, as neither is checked here.
  const PLOT_VIEW& v = *m_pView;
  const auto* painter = qobject_cast<const CPlotPainter*>(m_pPainter.data());
  const int row = m_pPainter->mapFromGlobal(event->globalPosition().toPoint()).y();
  const int bottomRow = painter ? painter->GetPlotRect().bottom() : 0;
  const double value = v.ViewportBottom + (bottomRow - row) * v.PixelHeight;
  const double f = event->angleDelta().y() <= 0 ? 1.1 : 0.9;
  // Both edges move in proportion to their distance from the value under the pointer, which
  // therefore stays in place. For edges 2 and 12, pointer value 4 and factor 1.1, the new edges
  // are 1.8 and 12.8, and 4 is still a fifth of the way up.
  const double bottom = value - (value - v.ViewportBottom) * f;
  const double top = value + (v.ViewportTop - value) * f;
  const bool whole = v.ViewportTop >= v.DataMaxY && v.ViewportBottom <= v.DataMinY;
  // The range is shifted up to start at 0, not cut, so the zoom factor still holds: edges of -0.5
  // and 13 become 0 and 13.5.
  if (whole || bottom < 0) return {0, top - bottom};
  return {bottom, top};
}

// ---- selection ----

int CTimelineInputHandler::SelectBlock(const ITraceCallSegment* block) {
  // An all-ones address in InstSelected stands for no instruction. The result is -1 when the
  // selection was cleared and 0 when a block was selected, even if its function has no known
  // range.
  if (!block || !Timeline_IsBlock(*block)) {
    m_Selected = ITraceCallSegment{};
    UpdateFunctionInfo();
    emit InstSelected(~0ull);
    return -1;
  }
  m_Selected = *block;
  UpdateFunctionInfo();
  const ITraceFunctionRange* range =
      block->Function == TIMELINE_NO_FUNCTION ? nullptr : ITrace_GetFunctionRange(block->Function);
  if (!range) return 0;
  // The signals carry the function's start, not the instruction that was clicked. The address is
  // sent only where no source location is found.
  const CSrcLoc loc = ELFW_GetSrcLocAt(range->Start);
  if (loc.IsValid())
    emit SrcLocSelected(loc, 0);
  else
    emit InstSelected(range->Start);
  return 0;
}

void CTimelineInputHandler::UpdateFunctionInfo() {
  if (!m_pCodeControls || !m_pCodeControls->pLabelFunctionInfo) return;
  const ITraceCallSegment& b = CurrentBlock();
  m_pCodeControls->pLabelFunctionInfo->setText(Grouped(Timeline_IsBlock(b) ? Length(b) : 0) +
                                               QStringLiteral(" Insts"));
}

void CTimelineInputHandler::MoveCursorTo(I64 time) {
  // Every pane of the window moves with the code pane's cursor: the handlers are the window's children.
  QList<CPlotInputHandler*> handlers;
  if (parent()) handlers = parent()->findChildren<CPlotInputHandler*>(Qt::FindDirectChildrenOnly);
  // Covers a handler without a parent or one that is not its direct child.
  if (!handlers.contains(this)) handlers.append(this);
  // Two loops, so that every pane has the new cursor time before the first one is asked to show
  // it.
  for (CPlotInputHandler* h : handlers) h->SetCursorTime(time);
  for (CPlotInputHandler* h : handlers) h->ShowTime(time);
  // Called directly, so the cursor block is brought up to date even if no scroll bar reports a
  // change.
  OnCursorPosChanged();
}

void CTimelineInputHandler::SelectAndShow(const ITraceCallSegment& block) {
  SelectBlock(&block);
  // Half an instruction past Start puts the cursor inside the block, clear of the boundary with
  // the block before it.
  MoveCursorTo(TimeOfIndex(double(block.Start) + 0.5));
}

// ---- finding blocks ----

int CTimelineInputHandler::BlockAtLevelAndTime(int level, I64 time, ITraceCallSegment* out) {
  const PLOT_VIEW& v = *m_pView;
  if (time < v.DataOffset + v.DataMin || time > v.DataMax || level < 0) return -1;
  const I64 i = IndexAt(time);
  if (i < 0 || I64(m_Snapshot.N) <= 0) return -1;
  const int absolute = m_Snapshot.BaseLevel + level;
  // The bound is tested before the cast to U8, which would otherwise drop the high bits and could
  // turn the sum into some other level.
  if (absolute >= ITRACE_NO_LEVEL || ITrace_GetCallLevelEntryCount(U8(absolute)) == 0) return -1;
  const I64 e = ITrace_FindCallLevelEntry(U8(absolute), U64(i));
  ITraceCallSegment seg;
  // The entry found may end before the index when the index lies in a gap of the level: an entry
  // 10..20 found for index 25 is rejected because 20 <= 25.
  if (e < 0 || !RelEntry(level, e, &seg) || I64(seg.End) <= i) return -1;
  *out = seg;
  return 0;
}

int CTimelineInputHandler::BlockAtPoint(QPoint point, ITraceCallSegment* out) {
  const auto* painter = qobject_cast<const CPlotPainter*>(m_pPainter.data());
  if (!painter || !m_pView) return -1;
  const PLOT_VIEW& v = *m_pView;
  const QRect plot = painter->GetPlotRect();
  // Inverse of Plot_MapToPixel: ViewportBottom lies at the row below the plot's last one. With
  // ViewportBottom 0, PixelHeight 0.05, a last row of 180 and y = 131, the value is 0.05 x 50 =
  // 2.5, which is level 2.
  const double value = v.ViewportBottom - v.PixelHeight * double(point.y() - (plot.bottom() + 1));
  // Has to come before the cast to int, which would turn -0.4 into level 0.
  if (value < 0) return -1;
  const I64 time = v.ViewportLeft + I64(double(point.x() - plot.left()) * v.PixelWidth);
  return BlockAtLevelAndTime(int(value), time, out);
}

int CTimelineInputHandler::BlockAtTime(I64 time, ITraceCallSegment* out) {
  // Goes from the deepest level outwards, so the innermost call running at that time wins over its
  // callers. It uses the present snapshot and does not take one itself.
  for (int rel = m_Snapshot.TopLevel - m_Snapshot.BaseLevel; rel >= 0; --rel)
    if (BlockAtLevelAndTime(rel, time, out) == 0) return 0;
  return -1;
}

int CTimelineInputHandler::FindNextExecution(I64 time, U32 function, ITraceCallSegment* out) {
  m_Snapshot = Timeline_TakeSnapshot();
  const I64 i = std::max<I64>(IndexAt(time), 0);
  bool found = false;
  // The function can occur at several levels, so each level offers its first entry that starts
  // after the index, and the earliest of them is kept. out stays untouched if there is none.
  for (int rel = 0; rel <= m_Snapshot.TopLevel - m_Snapshot.BaseLevel; ++rel) {
    ITraceCallSegment seg;
    for (I64 e = 0; RelEntry(rel, e, &seg); ++e) {
      if (seg.Function != function || I64(seg.Start) <= i) continue;
      // found is tested first because out holds nothing to compare with until the first match.
      if (!found || seg.Start < out->Start) *out = seg;
      found = true;
      break;
    }
  }
  return found ? 0 : -1;
}

int CTimelineInputHandler::FindPreviousExecution(I64 time, U32 function, ITraceCallSegment* out) {
  m_Snapshot = Timeline_TakeSnapshot();
  const I64 i = std::max<I64>(IndexAt(time), 0);
  bool found = false;
  for (int rel = 0; rel <= m_Snapshot.TopLevel - m_Snapshot.BaseLevel; ++rel) {
    ITraceCallSegment seg;
    for (I64 e = 0; RelEntry(rel, e, &seg); ++e) {
      if (seg.Function != function) continue;
      // The entries of a level are in order of Start, so no later one can qualify. Until then the
      // scan goes on, as the last match before the index is wanted: for index 50, starts 10 and 30
      // on one level and 40 on another give 40.
      if (I64(seg.Start) >= i) break;
      if (!found || seg.Start > out->Start) *out = seg;
      found = true;
    }
  }
  return found ? 0 : -1;
}

void CTimelineInputHandler::GoToNextExecution() {
  // A copy, because SelectAndShow overwrites the member that CurrentBlock refers to.
  const ITraceCallSegment current = CurrentBlock();
  ITraceCallSegment b;
  if (FindNextExecution(TimeOfIndex(double(current.End)), current.Function, &b) == 0) SelectAndShow(b);
}

void CTimelineInputHandler::GoToPreviousExecution() {
  const ITraceCallSegment current = CurrentBlock();
  ITraceCallSegment b;
  if (FindPreviousExecution(TimeOfIndex(double(current.Start)), current.Function, &b) == 0) SelectAndShow(b);
}

void CTimelineInputHandler::GoToNextFunctionOnLevel() {
  const ITraceCallSegment current = CurrentBlock();
  m_Snapshot = Timeline_TakeSnapshot();
  // One picosecond past the end of the block, so the search begins behind it; h is the last index
  // within the data.
  const I64 c = IndexAt(TimeOfIndex(double(current.End)) + 1);
  const I64 h = IndexAt(m_pView->DataMax);
  if (h < c) return;
  const int absolute = m_Snapshot.BaseLevel + current.Level;
  if (absolute >= ITRACE_NO_LEVEL) return;
  // A negative result means no entry was found for c, and the search then starts at the level's
  // first entry.
  I64 e = std::max<I64>(ITrace_FindCallLevelEntry(U8(absolute), U64(std::max<I64>(c, 0))), 0);
  ITraceCallSegment seg;
  if (!RelEntry(current.Level, e, &seg)) return;
  // The entry found can be the current block itself or an earlier one. For blocks 10..20 and
  // 30..40 and c = 20, the first is found, 20 <= 20 holds, and the step leads to 30..40.
  if (I64(seg.End) <= c && !RelEntry(current.Level, ++e, &seg)) return;
  if (I64(seg.Start) > h) return;
  SelectAndShow(seg);
}

void CTimelineInputHandler::GoToPreviousFunctionOnLevel() {
  const ITraceCallSegment current = CurrentBlock();
  m_Snapshot = Timeline_TakeSnapshot();
  const I64 e = std::max<I64>(IndexAt(m_pView->DataMin), 0);
  // One picosecond before Start falls into the preceding instruction. A negative index means that
  // the block begins with the first instruction, so nothing precedes it.
  const I64 h = IndexAt(TimeOfIndex(double(current.Start)) - 1);
  if (h < 0 || h < e) return;
  const int absolute = m_Snapshot.BaseLevel + current.Level;
  if (absolute >= ITRACE_NO_LEVEL) return;
  const I64 found = ITrace_FindCallLevelEntry(U8(absolute), U64(h));
  ITraceCallSegment seg;
  // No gap test is needed here, since an entry that ends before h is just what is wanted. Only one
  // that ends at or before the first index of the data is refused.
  if (found < 0 || !RelEntry(current.Level, found, &seg) || I64(seg.End) <= e) return;
  SelectAndShow(seg);
}

void CTimelineInputHandler::OnInputViaMenu() {
  if (!m_pCodeControls || !m_pView) return;
  // The slot serves all six Go To actions, and sender() tells which one was triggered; it is valid
  // only while a signal is being handled.
  QObject* from = sender();
  m_Snapshot = Timeline_TakeSnapshot();
  const ITraceCallSegment current = CurrentBlock();
  // Without a current block none of the Go To actions has anything to go from.
  if (Timeline_IsBlock(current)) {
    if (from == m_pCodeControls->pActionGotoFuncStart) {
      // Turns a block that was current only through the cursor into the selected one, so it stays
      // current when the cursor moves.
      SelectBlock(&current);
      MoveCursorTo(TimeOfIndex(double(current.Start) + 0.5));
    } else if (from == m_pCodeControls->pActionGotoFuncEnd) {
      SelectBlock(&current);
      // End is exclusive, so the middle of the last instruction is half an instruction before it:
      // 19.5 for a block 10..20.
      MoveCursorTo(TimeOfIndex(double(current.End) - 0.5));
    } else if (from == m_pCodeControls->pActionGotoNextExec) {
      GoToNextExecution();
    } else if (from == m_pCodeControls->pActionGotoPrevExec) {
      GoToPreviousExecution();
    } else if (from == m_pCodeControls->pActionGotoNextFunc) {
      GoToNextFunctionOnLevel();
    } else if (from == m_pCodeControls->pActionGotoPrevFunc) {
      GoToPreviousFunctionOnLevel();
    }
  }
  // Menu actions arrive as signals and not through eventFilter, so its repaint does not cover
  // them.
  Repaint();
}

void CTimelineInputHandler::UpdateGoToMenuTexts() {
  if (!m_pCodeControls) return;
  // The actions for the next and previous function on the level keep their texts, as they do not
  // lead to this block's function.
  const ITraceCallSegment& b = CurrentBlock();
  const QString name = CTimelinePainter::GetFunctionText(b.Function, false);
  const auto set = [&](QAction* action, const char* text) {
    if (action) action->setText(QString::fromLatin1(text) + QLatin1Char(' ') + name);
  };
  set(m_pCodeControls->pActionGotoFuncStart, "Go To &Start of");
  set(m_pCodeControls->pActionGotoFuncEnd, "Go To &End of");
  set(m_pCodeControls->pActionGotoNextExec, "Go To &Next execution of");
  set(m_pCodeControls->pActionGotoPrevExec, "Go To Pre&vious execution of");
}

// ---- tooltip ----

void CTimelineInputHandler::OnHoverMove() {
  if (!m_pPainter) return;
  CToolTip* tip = CToolTip::GetInstance();
  const QPoint global = QCursor::pos();
  const bool inside = m_pPainter->rect().contains(m_pPainter->mapFromGlobal(global));
  if ((tip->isVisible() || tip->IsShowPending()) && !inside) tip->Dismiss();
  // Each move restarts the single-shot timer, so a hidden tooltip appears only once the pointer
  // has rested for the long delay, while a visible one follows after the short one.
  m_pTooltipTimer->setInterval(tip->isVisible() ? TOOLTIP_FOLLOW_MS : TOOLTIP_DELAY_MS);
  if (std::abs(global.x() - m_ClickPos.x()) < TOOLTIP_CLICK_ZONE &&
      std::abs(global.y() - m_ClickPos.y()) < TOOLTIP_CLICK_ZONE)
    m_pTooltipTimer->stop();
  else
    m_pTooltipTimer->start();
}

void CTimelineInputHandler::OnTooltipDelayTimeout() {
  // A button may have been pressed since the timer was started, and no tooltip is shown while one
  // is held. The pointer position is read anew for the same reason.
  if (QGuiApplication::mouseButtons() != Qt::NoButton || !m_pPainter || !m_pView) return;
  m_Snapshot = Timeline_TakeSnapshot();
  const QPoint global = QCursor::pos();
  ITraceCallSegment block;
  if (BlockAtPoint(m_pPainter->mapFromGlobal(global), &block) != 0) {
    CToolTip::GetInstance()->Dismiss();
    return;
  }
  BuildToolTip(block);
  CToolTip::GetInstance()->ShowAt(global, 0);
}

QString CTimelineInputHandler::BuildToolTip(const ITraceCallSegment& block) {
  CToolTip* tip = CToolTip::GetInstance();
  tip->Clear();
  const QString title = CTimelinePainter::GetFunctionText(block.Function, true);
  tip->SetTitle(title);
  // GetBlockInfoLines reads m_Snapshot, so the block must come from the snapshot held at this
  // moment.
  tip->SetTable(GetBlockInfoLines(block), {QString()});
  return title;
}

QStringList CTimelineInputHandler::GetBlockInfoLines(const ITraceCallSegment& block) {
  // A block 100..200 with calls 110..130 and 150..160 gives "100 instructions executed (70 + 30 in
  // 2 calls)": its own instructions, then those of the calls one level in.
  const U64 n = Length(block);
  QString first = Grouped(n) + QStringLiteral(" instructions executed");
  const int childLevel = m_Snapshot.BaseLevel + block.Level + 1;
  // An End of 0 is excluded because End - 1 below would wrap around.
  if (childLevel < ITRACE_NO_LEVEL && ITrace_GetCallLevelEntryCount(U8(childLevel)) > 0 && block.End > 0) {
    // The calls are the entries one level in that lie inside the block's instructions start .. end - 1.
    I64 e = std::max<I64>(ITrace_FindCallLevelEntry(U8(childLevel), block.Start), 0);
    const I64 last = ITrace_FindCallLevelEntry(U8(childLevel), block.End - 1);
    ITraceCallSegment seg;
    // The entry found can be a call that was over before the block started; it belongs to an
    // earlier block and is skipped.
    if (RelEntry(block.Level + 1, e, &seg) && seg.End <= block.Start) ++e;
    U64 k = 0, sum = 0;
    for (; e <= last && RelEntry(block.Level + 1, e, &seg); ++e) {
      ++k;
      sum += Length(seg);
    }
    if (k > 0)
      first += QStringLiteral(" (") + Grouped(n > sum ? n - sum : sum - n) + QStringLiteral(" + ") +
               Grouped(sum) + QStringLiteral(" in ") + QString::number(k) + QStringLiteral(" calls)");
  }
  QStringList lines{first};
  const I64 t0 = TimeOfIndex(double(block.Start)), t1 = TimeOfIndex(double(block.End));
  // When both ends map to the same time there is no duration to show, and the line is left out.
  if (t0 != t1) {
    const U64 d = t1 > t0 ? U64(t1 - t0) : U64(t0 - t1);
    if (m_pView && m_pView->TimeStampFormat == 1) {
      // 128 bits: picoseconds times the clock overflow 64 bits for blocks beyond about 0.09 s at 100 MHz.
      const SYS_VAR_INFO* info = SysVar_GetInfo(VAR_TRACE_CORE_CLOCK);
      const U64 clock = U64(info ? SysVar_GetValue(info) : ITrace_GetCoreClock());
      // 2000000 ps at 100 MHz give 2000000 x 100000000 / 10^12 = 200 cycles; a fraction of a cycle
      // is cut off.
      const U64 cycles = U64((unsigned __int128)d * clock / 1000000000000ull);
      lines << Grouped(cycles) + QStringLiteral(" Cycles");
    } else {
      lines << Grouped(d / 1000) + QStringLiteral(" ns");
    }
  }
  return lines;
}
