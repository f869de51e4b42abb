// How the user moves through the trace window: cursor and selection, keys, mouse and wheel, and the two
// scroll bars. The vertical bar is inverted: value 0 shows the newest end.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

#include "core/dasm_cache.h"
#include "core/trace_store.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "ui/widgets/scroll_bar64.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/trace/inst_trace_text.h"
#include "ui/windows/trace/inst_trace_window.h"

namespace {

// The item's top and bottom canvas rows, in 64 bits: far items keep their true distance.
struct SPAN {
  // Both ends are inclusive, so the height is Bottom - Top + 1. The defaults give 0, an empty
  // span, which SpanOf returns for an item it cannot place.
  I64 Top = 0, Bottom = -1;
};

}  // namespace

// ---- cursor and selection
// -----------------------------------------------------------------------------------

void CInstTraceWindow::SelectItem(TRIPLE item, bool extend) {
  // Without extend the anchor joins the cursor and the old selection collapses. With extend the
  // anchor stays and the selection grows from it. Alt is sampled only when a selection starts, so
  // letting go of it later does not change the selection's shape.
  m_model.m_cursor = item;
  if (!extend) {
    m_model.m_anchor = item;
    m_rectSelection = (QApplication::keyboardModifiers() & Qt::AltModifier) != 0;
  }
  // A null point makes the next PageUp or PageDown take a new anchor from the cursor. The page
  // keys put their own anchor back after calling this method.
  m_pageAnchor = QPoint();
  const I64 n = m_model.GetFuncBlockInstCount(item.FuncBlock);
  // Row -1 is the function header. Rows from 0 up are instructions counted from the newest, so the
  // instruction index grows toward older entries.
  if (item.Row >= 0 && item.Row < n) {
    const I64 inst = m_model.GetFuncBlockFirstInst(item.FuncBlock) + item.Row;
    // An index at or past the trace's end is announced as ~0, while the backtrace signal below
    // still gets the index itself.
    emit InstSelected(inst < m_model.GetInstCount() ? GetInstAddr(inst) : ~0ull);
    emit BacktraceSelected(inst);
  } else if (item.Row == -1 && item.FuncBlock >= 0) {
    emit InstSelected(~0ull);
    const FUNC_BLOCK* f = m_model.GetFuncBlockAt(item.FuncBlock);
    emit FuncSelected(f ? f->Function : 0);
  }
  if (IsRepaintNeeded()) Repaint();
  UpdateActions();
}

void CInstTraceWindow::SelectItem(TRIPLE item) { SelectItem(item, false); }

// The cursor stays where it is; only the anchor moves onto it. No selection signals are emitted.
void CInstTraceWindow::UnselectAll() {
  m_model.m_anchor = m_model.m_cursor;
  Repaint();
}

// The anchor goes to the oldest block's header and the cursor to the end of the newest line. With
// three blocks and the newest one expanded, the anchor is {2, -1, 0} and the cursor {0, 0, text
// length}. The calls must run in this order, because the first one sets the anchor that the second
// keeps.
void CInstTraceWindow::SelectAll() {
  const I64 count = m_model.GetFuncBlockCount();
  if (count == 0) return;
  SelectItem({count - 1, -1, 0}, false);
  const FUNC_BLOCK* newest = m_model.GetFuncBlockAt(0);
  TRIPLE end{0, newest && newest->Expanded && m_model.GetFuncBlockInstCount(0) > 0 ? 0 : -1, 0};
  end.Column = static_cast<I32>(GetItemText(end).size());
  SelectItem(end, true);
}

bool CInstTraceWindow::IsEscapeKeyOpActive() { return HasSelection(); }

void CInstTraceWindow::CancelOperation() { UnselectAll(); }

void CInstTraceWindow::SelectItemText(TRIPLE item, int length) {
  const I64 v = RowsInView();
  // Half a view of margin brings an item from outside the view to about its middle.
  EnsureItemVisible(item, v / 2, length);
  if (item.IsNone() || item.Row == -1) {
    SelectItem(item);
    // The cursor is moved straight in the model, after SelectItem has set the anchor, so the
    // selection covers exactly length columns and no second round of signals goes out.
    m_model.m_cursor.Column = m_model.m_anchor.Column + length;
    Repaint();
    return;
  }
  Repaint();
  // For instruction rows the given column does not count the first m_tsWidth columns of the line,
  // so they are added here. Column 4 with a width of 10 and a length of 6 selects columns 14 to
  // 20.
  item.Column += m_tsWidth;
  SelectItem(item);
  m_model.m_cursor.Column = m_model.m_anchor.Column + length;
  // The sideways part of EnsureItemVisible reads the cursor's column, which was still the old one
  // in the first call.
  EnsureItemVisible(m_model.m_cursor, v / 2, length);
  Repaint();
}

// ---- neighbours
// ---------------------------------------------------------------------------------------------

TRIPLE CInstTraceWindow::GetItemAbove(const TRIPLE& item, I64* counter) const {
  if (item.IsNone()) return TRIPLE();
  I64 added = 0;
  TRIPLE above;
  if (item.Row == -1) {
    const I64 older = item.FuncBlock + 1;
    const FUNC_BLOCK* f = m_model.GetFuncBlockAt(older);
    if (!f) return TRIPLE();
    // An expanded block without instructions has no rows to land on, so it is treated like a
    // collapsed one and its header is the target.
    const bool expanded = f->Expanded && m_model.GetFuncBlockInstCount(older) > 0;
    above = {older, expanded ? 0 : -1, item.Column};
    added = expanded ? 1 : m_model.GetFuncBlockInstCount(older);
  } else if (item.Row + 1 < m_model.GetFuncBlockInstCount(item.FuncBlock)) {
    above = {item.FuncBlock, item.Row + 1, item.Column};
    added = 1;
  } else {
    above = {item.FuncBlock, -1, item.Column};
  }
  if (counter) *counter += added;
  return above;
}

// The mirror of GetItemAbove, with NextItemDown choosing the line. Leaving a collapsed header adds
// that block's whole instruction count, moving onto a row of the same block adds 1, and leaving
// row 0 adds nothing. At the newest end the counter is untouched.
TRIPLE CInstTraceWindow::GetItemBelow(const TRIPLE& item, I64* counter) const {
  if (item.IsNone()) return TRIPLE();
  TRIPLE below = NextItemDown(item);
  if (below.IsNone()) return below;
  below.Column = item.Column;
  if (counter) {
    if (item.Row == -1 && below.FuncBlock == item.FuncBlock)
      *counter += 1;
    else if (item.Row >= 1)
      *counter += 1;
    else if (item.Row == -1)
      *counter += m_model.GetFuncBlockInstCount(item.FuncBlock);
  }
  return below;
}

// ---- visibility
// ---------------------------------------------------------------------------------------------

namespace {

// Measures upward from the newest edge, so a larger scroll value moves items down the canvas. With
// a canvas height of 500, value 0, offset 0 and a row height of 16, base is 490 and row 2 spans
// 443 to 458. A header sits at the top of its block: with a block height of 100 it starts at 391.
SPAN SpanOf(const CInstTraceModel& m, const TRIPLE& item, I64 canvasHeight, I64 value, I64 headerHeight) {
  SPAN s;
  if (item.IsNone() || !m.GetFuncBlockAt(item.FuncBlock)) return s;
  const I64 base = canvasHeight - 10 + value;  // canvas row of the content's newest edge
  const I64 offset = m.GetFuncBlockOffset(item.FuncBlock);
  if (item.Row == -1) {
    s.Top = base - offset - m.GetFuncBlockHeight(item.FuncBlock) + 1;
    s.Bottom = s.Top + headerHeight - 1;
  } else {
    s.Bottom = base - offset - item.Row * m.GetRowHeight();
    s.Top = s.Bottom - m.GetRowHeight() + 1;
  }
  return s;
}

}  // namespace

// Scrolls only when the item lies outside the usable area, then leaves about rows lines between it
// and the edge it was beyond. The area leaves out two header lines at the top and one row at the
// bottom, plus a few pixels.
void CInstTraceWindow::EnsureItemVisible(const TRIPLE& item, I64 rows, I32 columns) {
  if (item.IsNone()) return;
  const QRect view = GetViewportRect();
  const I64 areaTop = view.top() + 2 * m_headerFontHeight + 8;
  const I64 areaBottom = view.bottom() - (m_rowHeight + 4);
  const I64 value = static_cast<I64>(m_vScroll->GetValue64());
  const SPAN s = SpanOf(m_model, item, m_canvas->height(), value, m_headerFontHeight + 3);
  I64 target = value;
  if (s.Bottom > areaBottom) {
    // Lowering the value moves the content up. With areaBottom 480, an item bottom of 500, two
    // rows of 16 and value 100, the target is 48 and the item's bottom lands at 448.
    target = value + (areaBottom - rows * m_rowHeight) - s.Bottom;
  } else if (s.Top < areaTop) {
    // With rows at 0 and a row height of 16, a header gets 16 pixels of space above it and an
    // instruction row 12, as the fraction is cut off.
    const double margin = item.Row == -1 ? (rows + 1.0) * m_rowHeight : (rows + 0.8) * m_rowHeight;
    target = value + (areaTop - s.Top) + static_cast<I64>(margin);
  }
  // Near either end of the trace the margin gives way to the scroll range.
  target = std::clamp<I64>(target, 0, static_cast<I64>(m_vScroll->GetMax64()));
  if (target != value) m_vScroll->SetValue64(static_cast<U64>(target));

  // This part follows the cursor's column, not item's, so callers should move the cursor first. If
  // the column is out of view it is centred: column 100 at 8 pixels per character in a 600 pixel
  // view, with columns at 0, scrolls to 500.
  const int c = m_model.m_cursor.Column;
  const int hs = m_hScroll->value();
  const int width = view.width();
  if (c * m_charWidth < hs || hs + width < (c + columns + 2) * m_charWidth)
    m_hScroll->setValue(m_charWidth * (c + columns / 2) - width / 2);
}

bool CInstTraceWindow::IsItemVisible(const TRIPLE& item) const {
  if (item.IsNone()) return false;
  // With at least one block expanded, a header's height at the top of the view does not count as
  // visible space.
  bool anyExpanded = false;
  for (I64 b = 0; b < m_model.GetBlockCount() && !anyExpanded; ++b)
    for (const FUNC_BLOCK& f : m_model.GetBlock(b)->FuncBlocks)
      if (f.Expanded) {
        anyExpanded = true;
        break;
      }
  const QRect view = GetViewportRect();
  I64 top = view.top() + (anyExpanded ? m_headerFontHeight + 5 : 2);
  I64 bottom = view.bottom() - 4;
  // The limits are loose at the bottom and strict at the top: with a row height of 15 an item must
  // start 5 pixels below the top limit but may hang 7 pixels past the bottom one.
  top += m_rowHeight / 3;
  bottom += m_rowHeight / 2;
  const SPAN s = SpanOf(m_model, item, m_canvas->height(), static_cast<I64>(m_vScroll->GetValue64()),
                        m_headerFontHeight + 3);
  return s.Top >= top && s.Bottom <= bottom;
}

// ---- scrolling
// ----------------------------------------------------------------------------------------------

void CInstTraceWindow::ScrollBy(int dx, int dy) {
  if (dx != 0) m_hScroll->setValue(m_hScroll->value() + dx);
  if (dy != 0) {
    const I64 value = static_cast<I64>(m_vScroll->GetValue64()) + dy;
    // A negative sum would become a huge number in the unsigned cast, so value 30 with dy -50
    // gives 0.
    m_vScroll->SetValue64(static_cast<U64>(std::max<I64>(value, 0)));
  }
}

void CInstTraceWindow::OnScrollBarActionTriggered(int action) {
  // sender() is null in a direct call, so this method works only as a slot of the vertical bar.
  if (sender() != m_vScroll) return;
  const I64 value = static_cast<I64>(m_vScroll->GetValue64());
  const I64 max = static_cast<I64>(m_vScroll->GetMax64());
  const I64 page = m_vScroll->pageStep();
  I64 target = value;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      // Add is a step down on screen, toward newer entries, which on the inverted bar means a
      // smaller value. All the cases below swap direction in the same way.
      target = value - m_rowHeight;
      break;
    case QAbstractSlider::SliderSingleStepSub:
      // A step up moves by a header's height, not by a row's.
      target = value + m_headerFontHeight + 3;
      break;
    case QAbstractSlider::SliderPageStepAdd:
      target = value - page;
      break;
    case QAbstractSlider::SliderPageStepSub:
      target = value + page;
      break;
    case QAbstractSlider::SliderToMinimum:
      target = max;
      break;
    case QAbstractSlider::SliderToMaximum:
      target = 0;
      break;
    default:
      return;  // dragging and moves keep the bar's own position
  }
  m_vScroll->SetValue64(static_cast<U64>(std::clamp<I64>(target, 0, max)));
  // The bar applies its own step after this signal; it lands on the position just set.
  m_vScroll->setSliderPosition(m_vScroll->value());
}

void CInstTraceWindow::UpdateScrollBars() {
  const I64 band = m_model.GetBandHeight();
  // A band and 3 pixels are added twice to the content height. An empty trace counts as 0, which
  // hides the bar. With content 2000, band 20 and a canvas of 500, the maximum is 1546.
  const I64 content = m_model.GetBlockCount() ? m_model.GetContentHeight() + 2 * (band + 3) : 0;
  const U64 vmax = static_cast<U64>(std::max<I64>(0, content - m_canvas->height()));
  if (m_vScroll->GetMax64() != vmax) m_vScroll->SetMaxRange(vmax);
  if (m_vScroll->isVisible() != (vmax > 0)) m_vScroll->setVisible(vmax > 0);
  // A page is a little less than the canvas, so some lines stay in view after paging: 500 pixels
  // with rows of 16 give 462. The floor of 1 covers a canvas too small for the subtraction.
  const int page = std::max(m_canvas->height() - 1 - 2 * m_rowHeight - 5, 1);
  if (m_vScroll->pageStep() != page) m_vScroll->setPageStep(page);
  if (m_vScroll->singleStep() != m_rowHeight) m_vScroll->setSingleStep(m_rowHeight);
  const int hmax = std::max(0, m_contentWidth - m_canvas->width());
  if (m_hScroll->maximum() != hmax) m_hScroll->setRange(0, hmax);
  if (m_hScroll->isVisible() != (hmax > 0)) m_hScroll->setVisible(hmax > 0);
  if (m_hScroll->pageStep() != 5 * m_charWidth) m_hScroll->setPageStep(5 * m_charWidth);
  if (m_hScroll->singleStep() != m_charWidth) m_hScroll->setSingleStep(m_charWidth);
}

// ---- keys
// ---------------------------------------------------------------------------------------------------

void CInstTraceWindow::MoveCursorTo(const TRIPLE& item, bool extend) {
  // Selecting comes first because EnsureItemVisible reads the cursor's column.
  SelectItem(item, extend);
  EnsureItemVisible(item, 0, 0);
  Repaint();
}

// Returns true when the key belongs to the trace, even if it changes nothing, such as Up on the
// oldest line.
bool CInstTraceWindow::HandleKeyPress(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  const bool ctrl = mods & Qt::ControlModifier, shift = mods & Qt::ShiftModifier;
  const int key = event->key();
  static const int kKeys[] = {Qt::Key_Plus, Qt::Key_Minus,  Qt::Key_A,       Qt::Key_Left,
                              Qt::Key_Up,   Qt::Key_Right,  Qt::Key_Down,    Qt::Key_Home,
                              Qt::Key_End,  Qt::Key_PageUp, Qt::Key_PageDown};
  // Foreign keys leave here, before the cursor, the caret or the selection shape is touched.
  if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) return false;
  if (key == Qt::Key_A && !ctrl) return false;
  if (m_model.m_cursor.IsNone()) SelectItem({0, 0, 0});
  // SelectItem reads Alt only for a new selection, so this lets Alt switch to a rectangle while
  // Shift extends one.
  if (mods & Qt::AltModifier) m_rectSelection = true;
  // Restarting the timer and showing the caret keeps it visible right after a key press.
  m_caretTimer->start();
  m_caretVisible = true;
  TRIPLE c = m_model.m_cursor;
  const auto textLength = [this](const TRIPLE& t) { return static_cast<I32>(GetItemText(t).size()); };
  const I64 funcCount = m_model.GetFuncBlockCount();

  switch (key) {
    case Qt::Key_Plus: {
      const FUNC_BLOCK* f = m_model.GetFuncBlockAt(c.FuncBlock);
      if (!f || f->Expanded) break;
      ExpandFuncBlock(c.FuncBlock, true);
      // The highest row is the oldest instruction, directly under the header: 12 instructions
      // select row 11.
      SelectAndShow({c.FuncBlock, m_model.GetFuncBlockInstCount(c.FuncBlock) - 1, 0}, 1);
      break;
    }
    case Qt::Key_Minus: {
      const FUNC_BLOCK* f = m_model.GetFuncBlockAt(c.FuncBlock);
      if (!f || !f->Expanded) break;
      CollapseFuncBlock(c.FuncBlock);
      // The block's rows are gone once it is collapsed, so the cursor moves to the header.
      SelectItem({c.FuncBlock, -1, 0}, false);
      EnsureItemVisible(m_model.m_cursor, 0, 0);
      Repaint();
      break;
    }
    case Qt::Key_A:
      SelectAll();
      break;
    case Qt::Key_Left:
      if (ctrl) {
        m_hScroll->triggerAction(QAbstractSlider::SliderSingleStepSub);
      } else if (c.Column > 0) {
        MoveCursorTo({c.FuncBlock, c.Row, c.Column - 1}, shift);
      } else {
        // At column 0, Left wraps to the end of the line above; Right does the reverse at a line's
        // end.
        TRIPLE above = GetItemAbove(c);
        if (above.IsNone()) break;
        above.Column = textLength(above);
        MoveCursorTo(above, shift);
      }
      break;
    case Qt::Key_Up:
      if (ctrl) {
        m_vScroll->triggerAction(QAbstractSlider::SliderSingleStepSub);
      } else if (const TRIPLE above = GetItemAbove(c); !above.IsNone()) {
        // The column is carried over unchanged, so on a shorter line it can lie past the text.
        MoveCursorTo(above, shift);
      }
      break;
    case Qt::Key_Right:
      if (ctrl) {
        m_hScroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      } else if (c.Column < textLength(c)) {
        MoveCursorTo({c.FuncBlock, c.Row, c.Column + 1}, shift);
      } else if (TRIPLE below = GetItemBelow(c); !below.IsNone()) {
        below.Column = 0;
        MoveCursorTo(below, shift);
      }
      break;
    case Qt::Key_Down:
      if (ctrl) {
        m_vScroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      } else if (const TRIPLE below = GetItemBelow(c); !below.IsNone()) {
        MoveCursorTo(below, shift);
      }
      break;
    case Qt::Key_Home:
      if (ctrl) {
        if (funcCount == 0) break;
        const FUNC_BLOCK* f = m_model.GetFuncBlockAt(funcCount - 1);
        // Goes to the topmost line of the oldest block: its last row if expanded, otherwise its
        // header. Shift has no effect together with Ctrl here.
        SelectItem({funcCount - 1, f->Expanded ? m_model.GetFuncBlockInstCount(funcCount - 1) - 1 : -1, 0});
        m_vScroll->SetValue64(m_vScroll->GetMax64());
        m_hScroll->setValue(0);
        Repaint();
      } else {
        MoveCursorTo({c.FuncBlock, c.Row, 0}, shift);
      }
      break;
    case Qt::Key_End:
      if (ctrl) {
        if (funcCount == 0) break;
        const FUNC_BLOCK* f = m_model.GetFuncBlockAt(0);
        SelectItem({0, f->Expanded ? 0 : -1, 0});
        m_vScroll->SetValue64(0);
        m_hScroll->setValue(0);
        Repaint();
      } else {
        MoveCursorTo({c.FuncBlock, c.Row, textLength(c)}, shift);
      }
      break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      const bool up = key == Qt::Key_PageUp;
      if (ctrl) {
        // Ctrl with a page key moves the cursor to the first or last visible line without
        // scrolling. It probes the canvas in row steps from the matching edge and passes over
        // headers unless all blocks are collapsed.
        bool anyExpanded = false;
        for (I64 f = 0; f < funcCount && !anyExpanded; ++f) anyExpanded = m_model.GetFuncBlockAt(f)->Expanded;
        const int h = m_canvas->height();
        for (int y = up ? 0 : h - 1; up ? y < h : y >= 0; y += up ? m_rowHeight : -m_rowHeight) {
          TRIPLE item = ItemAt(QPoint(2, y), false);
          if (item.IsNone() || (anyExpanded && item.Row == -1) || !IsItemVisible(item)) continue;
          item.Column = c.Column;
          SelectItem(item);
          Repaint();
          break;
        }
        break;
      }
      // The anchor is the canvas point at which the cursor should stay while paging. Keeping it
      // between presses stops the cursor from drifting as lines of different height pass by.
      if (m_pageAnchor.isNull()) m_pageAnchor = GetItemRect(c).center();
      const QPoint anchor = m_pageAnchor;
      const int page = m_vScroll->pageStep();
      // The target is looked up before the scroll. With anchor y 300 and a page of 462, PageUp
      // finds the item at -162, and scrolling by 462 brings it down to 300.
      TRIPLE item = ItemAt(anchor + QPoint(0, up ? -page : page), false);
      ScrollBy(0, up ? page : -page);
      if (item.IsNone()) break;
      item.Column = c.Column;
      SelectItem(item, shift);
      // SelectItem has just cleared the anchor, so it is restored for the next page key.
      m_pageAnchor = anchor;
      EnsureItemVisible(item, 0, 0);
      Repaint();
      break;
    }
    default:
      return false;
  }
  return true;
}

// ---- mouse and wheel
// ----------------------------------------------------------------------------------------

void CInstTraceWindow::HandleMouseMove(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const TRIPLE item = ItemAt(pos, true);
  if (event->buttons() & Qt::LeftButton) {
    // Drag selection: the anchor stays, no signals.
    if (!(item == m_model.m_cursor)) {
      m_model.m_cursor = item;
      if (IsRepaintNeeded()) Repaint();
    }
    return;
  }
  // The expander is the square at the header's left end; there the pointer is an arrow, elsewhere
  // a text beam.
  const bool overExpander = item.Row == -1 && pos.x() < m_headerFontHeight + 3;
  m_canvas->setCursor(overExpander ? Qt::ArrowCursor : Qt::IBeamCursor);
  // The disassembly view's register and symbol tooltip for the instruction under the pointer.
  if (item.Row < 0 || item.Row >= m_model.GetFuncBlockInstCount(item.FuncBlock)) return;
  const U64 address = GetInstAddr(GetItemInstIndex(item));
  if (address >= kTraceInvalidAddr) return;
  const QString text = Core::GetCachedDisasmText(address);
  if (text.isEmpty()) return;
  CDisassemblyWindow::GetInstance()->ShowToolTipOrHide(pos, GetInstTextX(address), m_charWidth,
                                                       App_GetSysVarValue(PREF_SHOW_ENCODINGS_ITRACE, 0) != 0,
                                                       true, text);
}

void CInstTraceWindow::HandleMousePress(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  TRIPLE item = ItemAt(pos, true);
  QRect headerRect;
  // A pinned header can lie over other lines, so a press on it or within 2 pixels of it is
  // redirected to the pinned block's header, whatever ItemAt found there.
  if (m_pinned >= 0) {
    const QRect block = GetFuncBlockRect(m_pinned);
    if (IsHeaderPinned(m_pinned, block)) {
      headerRect = GetHeaderRect(m_pinned, block);
      if (headerRect.adjusted(-2, -2, 2, 2).contains(pos)) item = {m_pinned, -1, item.Column};
    }
  }
  if (item.Row == -1 && item.FuncBlock >= 0) {
    // The pinned rectangle is kept when the press hit the pinned header, because that is where the
    // expander square must be tested.
    if (headerRect.isNull() || item.FuncBlock != m_pinned) headerRect = GetItemRect(item);
    const int side = headerRect.height();
    const bool inExpander = QRect(headerRect.left(), headerRect.top(), side, side).contains(pos);
    // A double click toggles the block from anywhere on the header, a single press only from the
    // expander square.
    if (event->type() == QEvent::MouseButtonDblClick || inExpander) {
      const FUNC_BLOCK* f = m_model.GetFuncBlockAt(item.FuncBlock);
      if (f && f->Expanded)
        CollapseFuncBlock(item.FuncBlock);
      else
        ExpandFuncBlock(item.FuncBlock, true);
      Repaint();
    }
  }
  // A left press starts a new selection. A right press does so only when nothing is selected, so
  // an existing selection survives it.
  if (event->button() == Qt::LeftButton)
    SelectItem(item, false);
  else if (event->button() == Qt::RightButton && !HasSelection())
    SelectItem(item, false);
}

bool CInstTraceWindow::HandleWheel(QObject* watched, QWheelEvent* event) {
  // Only the canvas's own wheel goes on: what the bar passes up must not come back to it.
  if (watched != m_canvas || m_forwardingWheel) return false;
  const QPoint delta = event->angleDelta();
  // The larger of the two deltas picks the bar, and a tie goes to the vertical one.
  QScrollBar* bar =
      std::abs(delta.y()) >= std::abs(delta.x()) ? static_cast<QScrollBar*>(m_vScroll) : m_hScroll;
  QWheelEvent copy(event->position(), event->globalPosition(), event->pixelDelta(), delta, event->buttons(),
                   event->modifiers(), event->phase(), event->inverted(), event->source());
  // sendEvent runs at once, and a wheel event the bar does not accept travels up to its parents.
  // The flag stops it from being forwarded again before this call returns.
  m_forwardingWheel = true;
  QCoreApplication::sendEvent(bar, &copy);
  m_forwardingWheel = false;
  return true;
}

bool CInstTraceWindow::eventFilter(QObject* watched, QEvent* event) {
  bool handled = false;
  switch (event->type()) {
    case QEvent::KeyPress:
      // Keys are taken from the window as well as the canvas; the mouse cases below listen to the
      // canvas alone and do not mark the event as handled.
      if (watched == this || watched == m_canvas) handled = HandleKeyPress(static_cast<QKeyEvent*>(event));
      break;
    case QEvent::MouseMove:
      if (watched == m_canvas) HandleMouseMove(static_cast<QMouseEvent*>(event));
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (watched == m_canvas) HandleMousePress(static_cast<QMouseEvent*>(event));
      break;
    case QEvent::MouseButtonRelease:
      // Dragging changes the selection without going through SelectItem, so the actions are
      // brought up to date when the button is released.
      if (watched == m_canvas) UpdateActions();
      break;
    case QEvent::Wheel:
      handled = HandleWheel(watched, static_cast<QWheelEvent*>(event));
      break;
    default:
      break;
  }
  // The base filter runs even for handled events, and either one can stop the event from going
  // further.
  const bool base = CWindow::eventFilter(watched, event);
  return handled || base;
}
