// Painting of the instruction trace canvas: two passes (backgrounds, then texts) over the visible function
// blocks and the status bands, a selected and a normal variant of the text pass, the caret.
#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "core/dasm_cache.h"
#include "core/inst_walk.h"
#include "debuginfo/line_table.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/sys_var_ids.h"
#include "target/device.h"
#include "target/device_tracepoint.h"
#include "ui/framework/backtrace_highlight.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/scroll_bar64.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/side_bar.h"
#include "ui/windows/trace/inst_trace_text.h"
#include "ui/windows/trace/inst_trace_window.h"

namespace {

QColor InactivePalette(QPalette::ColorRole role) {
  return QApplication::palette().color(QPalette::Inactive, role);
}

// A back-trace position is selected and the code windows follow it.
bool BacktraceMarked() {
  // Both conditions are needed: with the preference at its fallback of 0 no row counts as marked,
  // even while the highlight is on.
  return BacktraceHighlight_IsOn() && App_GetSysVarValue(PREF_TRACE_SYNC_WITH_CODE, 0) != 0;
}

}  // namespace

QColor CInstTraceWindow::SelectionColor() {
  return HasFocus() ? Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT) : InactivePalette(QPalette::Highlight);
}

// Picks the ground for pass 0; the first case that applies decides. Instruction rows under a
// selection get the plain base colour, because OnPaint fills the selection itself after this pass,
// clipped to its region. With no selection and the cursor on block 2, row 5, a focused window
// gives that row the selection colour and rows 4 and 6 the base colour.
QColor CInstTraceWindow::GetItemBackgroundColor(const TRIPLE& cell, bool currentPC) {
  const QColor base = Util_GetBaseColor();
  if (cell.IsNone()) return base;
  const TRIPLE& cursor = m_model.m_cursor;
  const bool isCursorCell = cursor.FuncBlock == cell.FuncBlock && cursor.Row == cell.Row;
  if (cell.Row == -1) return !HasSelection() && isCursorCell ? SelectionColor() : Util_ShiftColor(base, 15);
  if (HasSelection()) {
    // The exception under a selection: cursor and anchor lie in the same instruction and the
    // back-trace mark is on. OnPaint then decides by the focus whether the selection fill covers
    // this colour.
    const bool oneInst = GetItemInstIndex(cursor) == GetItemInstIndex(m_model.m_anchor);
    return isCursorCell && oneInst && BacktraceMarked() ? Util_GetThemeColor(COLOR_PC_BACKTRACE) : base;
  }
  if (isCursorCell)
    return BacktraceMarked() && !HasFocus() ? Util_GetThemeColor(COLOR_PC_BACKTRACE) : SelectionColor();
  // The callers set this for row 0 of block 0, the newest instruction. While the target is
  // connected and running it stands at no fixed instruction, so the row stays unmarked.
  if (currentPC) {
    CDevice* device = CDevice::GetInstance();
    return device->IsConnected() && device->IsRunningFlag() ? base : Util_GetThemeColor(COLOR_PC_INACTIVE);
  }
  return base;
}

// Has to follow the cases of GetItemBackgroundColor, or text and ground no longer fit together.
// With a selection the variant being drawn decides through "selected"; without one the cursor row
// is found by comparing block and row.
QColor CInstTraceWindow::GetItemTextColor(const TRIPLE& cell, bool selected) {
  const QColor text = Util_GetTextColor(true);
  if (cell.IsNone()) return text;
  const QColor selectedText = HasFocus() ? Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT_TEXT)
                                         : InactivePalette(QPalette::HighlightedText);
  if (HasSelection()) return selected ? selectedText : text;
  const TRIPLE& cursor = m_model.m_cursor;
  if (cursor.FuncBlock != cell.FuncBlock || cursor.Row != cell.Row) return text;
  if (cell.Row == -1) return selectedText;
  return BacktraceMarked() && !HasFocus() ? text : selectedText;
}

// Lays out first, then draws: timestamps, texts and group lines are all placed from m_tsWidth, so
// it must be known before any row is painted. m_contentWidth grows during the text pass, hence
// UpdateScrollExtents comes last. An empty trace or view returns true with nothing drawn.
bool CInstTraceWindow::OnPaint(QWidget* pWidget) {
  if (pWidget != m_canvas) return false;
  m_pinned = FindPinnedFuncBlock();
  const VISIBLE_RANGE visible = GetVisibleFuncBlocks();
  if (m_model.GetInstCount() == 0 || visible.Count == 0) return true;
  const I32 format = CInstTraceText::GetTimestampFormat();
  // The column is sized for the span from the first visible block's first instruction to the last
  // one's final instruction. A block that starts at 500 with 20 instructions ends at 519; max()
  // keeps an empty block from giving 499.
  const I64 lastFirst = m_model.GetFuncBlockFirstInst(visible.Last);
  m_tsWidth = CInstTraceText::CalcTimestampColumnWidth(
      m_model.GetFuncBlockFirstInst(visible.First),
      lastFirst + std::max<I64>(m_model.GetFuncBlockInstCount(visible.Last) - 1, 0), format);

  QPainter painter(m_canvas);
  painter.fillRect(m_canvas->rect(), Util_GetBaseColor());
  painter.setClipping(true);
  const QRect textArea = GetTextAreaRect(true);
  painter.setClipRect(textArea);
  const auto bands = [&](int pass, bool selected) {
    for (I64 b = 0; b < m_model.GetBlockCount(); ++b) DrawBlockStatus(painter, b, pass, selected);
  };
  // The backgrounds are finished before the first text, so that a row's fill cannot cut into a
  // text that is already drawn.
  DrawFuncBlocks(painter, visible, 0, false);
  bands(0, false);
  // A one-instruction selection that is the back-trace position shows the back-trace colour, not the
  // selection's, while another window has the focus.
  const bool backtraceOnly = HasSelection() && !HasFocus() && BacktraceMarked() &&
                             GetItemInstIndex(m_model.m_cursor) == GetItemInstIndex(m_model.m_anchor);
  if (!HasSelection() || backtraceOnly) {
    DrawFuncBlocks(painter, visible, 1, false);
    bands(1, false);
  } else {
    // The region is in content columns and the canvas is scrolled. With the scroll bar at 30, a
    // selection from x 100 to 180 covers 70 to 150 on the canvas.
    const QRegion selection = GetSelectionRegion().translated(-m_hScroll->value(), 0);
    // The two text variants are drawn under clips that share no pixel: first the selection, then
    // the text area without it. A character that straddles the border shows each part in its own
    // colour, and no smoothed edge is painted twice.
    painter.setClipRegion(QRegion(textArea).intersected(selection));
    painter.fillRect(m_canvas->rect(), SelectionColor());
    DrawFuncBlocks(painter, visible, 1, true);
    bands(1, true);
    painter.setClipRegion(QRegion(textArea).subtracted(selection));
    DrawFuncBlocks(painter, visible, 1, false);
    bands(1, false);
  }
  if (m_caretVisible && !m_model.m_cursor.IsNone()) {
    QRect caret = GetItemRect(m_model.m_cursor);
    // Column counts characters of the fixed width m_charWidth. Column 4 at 7 pixels a character
    // and a scroll of 10 puts the caret 18 pixels right of the item's left edge.
    caret.moveLeft(caret.left() + m_charWidth * m_model.m_cursor.Column - m_hScroll->value());
    caret.setWidth(2);
    // The clip may still leave out the selection, which would cut off a caret at its edge, so it
    // is set back to the whole text area.
    painter.setClipRect(textArea);
    painter.fillRect(caret, palette().color(QPalette::HighlightedText));
  }
  painter.end();
  UpdateScrollExtents();
  return true;
}

// The order inside a block matters: the header comes after the rows because a pinned header lies
// over them. A null block still gets a header, drawn as collapsed.
void CInstTraceWindow::DrawFuncBlocks(QPainter& painter, const VISIBLE_RANGE& range, int pass,
                                      bool selected) {
  const QRect view = GetViewportRect();
  for (I64 f = range.First; f <= range.Last; ++f) {
    const QRect rect = GetFuncBlockRect(f);
    if (!rect.intersects(view)) continue;
    const FUNC_BLOCK* fb = m_model.GetFuncBlockAt(f);
    if (fb && fb->Expanded) {
      DrawInstRows(painter, f, pass, selected);
      if (pass == 1) {
        DrawSourceGroupLines(painter, f, rect);
        DrawSourceTexts(painter, f, selected);
      }
    }
    DrawFuncBlockHeader(painter, f, rect, pass, selected);
    if (pass == 1 && f == 0) {
      painter.setPen(QColor(0xAA, 0xAA, 0xAA));
      const int y = rect.bottom() + 2;
      painter.drawLine(rect.left() + 2, y, rect.right() - 2, y);
    }
  }
}

// A normal header paints its ground in pass 0 and its frame, expander and texts in pass 1. A
// pinned one paints everything in both passes: by pass 1 instruction texts have been drawn beneath
// it, and a fresh ground has to hide them.
void CInstTraceWindow::DrawFuncBlockHeader(QPainter& painter, I64 f, const QRect& blockRect, int pass,
                                           bool selected) {
  const bool pinned = IsHeaderPinned(f, blockRect);
  const QRect rect = GetHeaderRect(f, blockRect);
  const TRIPLE cell{f, -1, 0};
  const QColor background = GetItemBackgroundColor(cell, false);
  const QColor text = GetItemTextColor(cell, selected);
  if (pass == 0 || pinned) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(rect, 3, 3);
    if (pass == 0 && !pinned) return;
  }
  painter.setBrush(Qt::NoBrush);
  painter.setPen(selected ? text : background.darker(130));
  painter.drawRoundedRect(rect, 3, 3);
  const FUNC_BLOCK* fb = m_model.GetFuncBlockAt(f);
  // The expander is a square with an even side: a header 21 pixels high gives an inset of 6 and a
  // side of 9, raised to 10.
  const int inset = static_cast<int>(rect.height() / 3.222);
  int side = rect.height() - 2 * inset;
  side += side & 1;
  Util_DrawTreeExpander(QRect(rect.left() + inset, rect.top() + inset, side, side), &painter,
                        fb && fb->Expanded);
  const I32 format = CInstTraceText::GetTimestampFormat();
  const QString name = CInstTraceText::GetFuncBlockName(m_model, f);
  const int nameX = rect.left() + 2 * m_charWidth + m_charWidth / 2;
  painter.setPen(text);
  painter.setFont(m_appFont);
  painter.drawText(QRect(nameX, rect.top(), rect.right() - nameX, rect.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
  const int rightX = nameX + (static_cast<int>(name.size()) + 1) * m_charWidth;
  painter.drawText(QRect(rightX, rect.top(), std::max(rect.right() - rightX, 0), rect.height()),
                   Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                   CInstTraceText::GetHeaderRightText(m_model, f, format));
}

void CInstTraceWindow::DrawInstRows(QPainter& painter, I64 f, int pass, bool selected) {
  const VISIBLE_RANGE rows = GetVisibleRows(f);
  if (rows.Count == 0) return;
  const I64 first = m_model.GetFuncBlockFirstInst(f);
  // One walk of the function fills the cache for every row shown.
  const U64 firstAddr = GetInstAddr(first + rows.First);
  // When the function walk fails with a negative result, the single instruction is disassembled in
  // its place. Addresses from kTraceInvalidAddr up are not passed to the disassembler.
  if (firstAddr < kTraceInvalidAddr && !Core::IsDisasmCached(firstAddr) &&
      Core::DisassembleFunctionAt(firstAddr) < 0)
    Core::DisassembleInst(firstAddr);
  for (I64 r = rows.First; r <= rows.Last; ++r) {
    const QRect rect = GetRowRect(f, r);
    if (pass == 0)
      painter.fillRect(rect, GetItemBackgroundColor({f, r, 0}, f == 0 && r == 0));
    else
      DrawInstRow(painter, f, r, rect, selected);
  }
}

// Lays the row out from left to right, with x moving past each part: marker, timestamp,
// instruction. A row without a marker keeps no room for one.
void CInstTraceWindow::DrawInstRow(QPainter& painter, I64 f, I64 r, const QRect& rowRect, bool selected) {
  const I64 inst = m_model.GetFuncBlockFirstInst(f) + r;
  const U64 address = GetInstAddr(inst);
  const TRIPLE cell{f, r, 0};
  const QColor background = GetItemBackgroundColor(cell, f == 0 && r == 0);
  const QColor text = GetItemTextColor(cell, selected);
  const bool highlighted = selected || background == SelectionColor();
  int x = rowRect.left() - m_hScroll->value() + 3;
  painter.setFont(m_asmFont);
  if (address <= 0xFFFFFFEFull && DrawCodeMarker(painter, address, rowRect, x)) x += m_markerWidth;
  if (m_tsWidth != 0) {
    bool dimmed = false;
    const QString stamp =
        CInstTraceText::GetTimestampText(inst - 1, true, &dimmed, CInstTraceText::GetTimestampFormat());
    painter.setPen(dimmed && !highlighted ? Util_GetTextColor(false).lighter(130) : text);
    painter.drawText(QRect(x, rowRect.top(), m_tsWidth * m_charWidth, rowRect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, stamp);
    x += m_tsWidth * m_charWidth;
  }
  painter.setPen(text);
  const QRect textRect(x, rowRect.top(), rowRect.right() + 10000 - x, rowRect.height());
  const bool showEncodings = App_GetSysVarValue(PREF_SHOW_ENCODINGS_ITRACE, 0) != 0;
  QString line;
  if (address < kTraceInvalidAddr) {
    CDisassemblyWindow::DrawInstText(&painter, textRect, address, highlighted, showEncodings, 0, 255);
    line = CDisassemblyWindow::GetInstLineText(address, showEncodings, 0);
  } else {
    line = CInstTraceText::GetUnknownAddrText();
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
  }
  // Adding the scroll offset back gives a width that does not change while scrolling. An x of 23,
  // a scroll of 50 and 30 characters of 7 pixels ask for 23 + 50 + 210 + 4 = 287.
  m_contentWidth =
      std::max(m_contentWidth, x + m_hScroll->value() + m_charWidth * static_cast<int>(line.size()) + 4);
}

// Returns whether a marker was drawn, which DrawInstRow needs for its layout. A breakpoint that is
// on or disabled wins over a tracepoint at the same address; the tracepoint list is asked only
// when there is none.
bool CInstTraceWindow::DrawCodeMarker(QPainter& painter, U64 address, const QRect& rowRect, int x) {
  const int y = rowRect.top() + static_cast<int>(std::lround((m_rowHeight - m_markerIconHeight) / 2.0));
  if (CBreakpointWindow::Exists()) {
    const CBreakpoint bp = CBreakpointWindow::GetInstance()->GetAddressBreakpoint(address);
    if (bp.State == BP_STATE_ON || bp.State == BP_STATE_DISABLED) {
      const bool on = bp.State == BP_STATE_ON;
      const int kind =
          bp.SrcLoc.IsValid() ? (on ? SBI_BP_LARGE : SBI_BP_DISABLED_LARGE) : (on ? SBI_BP : SBI_BP_CLEAR);
      painter.drawPixmap(x, y, m_icons->GetScaledIcon(kind));
      return true;
    }
  }
  const TP tp = CDevice::GetInstance()->TpListGetByAddr(address);
  if (tp.Address == ~0ull || (tp.State != 1 && tp.State != 2)) return false;
  painter.drawPixmap(x, y - 1, m_icons->GetScaledIcon(tp.State == 1 ? SBI_TP : SBI_TP_DISABLED));
  painter.drawPixmap(x + m_markerWidth / 6, y - 1 + m_markerIconHeight / 5,
                     m_icons->GetScaledIcon(tp.Operation == TP_OP_START_TRACE ? SBI_PLAY : SBI_STOP));
  return true;
}

// Goes from the lowest visible row upwards, since row numbers grow towards older instructions. A
// row at a source line's start address ends a group: a vertical line runs from its top down to the
// start found before it.
void CInstTraceWindow::DrawSourceGroupLines(QPainter& painter, I64 f, const QRect& blockRect) {
  const VISIBLE_RANGE rows = GetVisibleRows(f);
  if (rows.Count == 0) return;
  const I64 first = m_model.GetFuncBlockFirstInst(f);
  // A group may begin above the view. Up to 100 further rows are checked for its start, without
  // which its visible part would get no vertical line.
  const I64 last = std::min(rows.Last + 100, m_model.GetFuncBlockInstCount(f) - 1);
  const int hs = m_hScroll->value();
  painter.setPen(Util_GetThemeColor(COLOR_TABLE_GRID_LINES));
  int previousTop = GetRowRect(f, rows.First).bottom() + 1;
  for (I64 r = rows.First; r <= last; ++r) {
    const U64 address = GetInstAddr(first + r);
    if (address >= kTraceInvalidAddr || !ELFW_IsLineStartAddr(address)) continue;
    const int top = GetRowRect(f, r).top();
    // DrawSourceTexts places its text from the same m_tsWidth and column, so both must change
    // together. At 7 pixels a character, 10 timestamp characters, source column 60 and no scroll
    // the line lies at 487 and the text of a row starting at 0 lies at 492.
    const int x = m_charWidth * (m_tsWidth + CInstTraceText::GetSourceColumn(address) - 1) + 4 - hs;
    painter.drawLine(x, top, x, previousTop);
    if (r != last) painter.drawLine(0, top, 10000, top);
    previousTop = top;
    if (top < 0) break;  // above the canvas: nothing further shows
  }
  painter.drawLine(blockRect.left() - hs, blockRect.top(), blockRect.left() - hs, blockRect.bottom());
  painter.drawLine(blockRect.right() + 1, blockRect.top(), blockRect.right() + 1, blockRect.bottom());
}

void CInstTraceWindow::DrawSourceTexts(QPainter& painter, I64 f, bool selected) {
  const VISIBLE_RANGE rows = GetVisibleRows(f);
  const I64 first = m_model.GetFuncBlockFirstInst(f);
  const bool focused = HasFocus();
  const QColor selectedText = focused ? Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT_TEXT)
                                      : InactivePalette(QPalette::HighlightedText);
  painter.setFont(m_asmFont);
  for (I64 r = rows.First; r <= rows.Last && rows.Count > 0; ++r) {
    const U64 address = GetInstAddr(first + r);
    if (address >= kTraceInvalidAddr || !ELFW_IsLineStartAddr(address)) continue;
    const QString text = CInstTraceText::GetSourceText(address);
    const int column = CInstTraceText::GetSourceColumn(address);
    // Measured before texts beyond the right edge are skipped, because they too have to widen the
    // content.
    m_contentWidth = std::max(m_contentWidth, m_charWidth * (m_tsWidth + column) +
                                                  m_charWidth * (static_cast<int>(text.size()) + 2) + 4);
    const QRect rowRect = GetRowRect(f, r);
    const int x = rowRect.left() + m_charWidth * (m_tsWidth + column) + m_charWidth - m_hScroll->value() - 5;
    if (x >= m_canvas->width() - 2 || text.isEmpty()) continue;
    const bool cursorRow = !HasSelection() && m_model.m_cursor.FuncBlock == f && m_model.m_cursor.Row == r;
    const bool marked = cursorRow && BacktraceMarked() && !focused;
    painter.setPen(selected || (cursorRow && !marked) ? selectedText : Util_GetTextColor(false));
    painter.drawText(QRect(x, rowRect.top(), 100000, rowRect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  }
}

// The band takes the lower end of the trace block: with Offset 1000, Height 240 and a band of 20
// it begins at content position 1220. Continued blocks have none. Pass 0 draws the box, pass 1 the
// text in it.
void CInstTraceWindow::DrawBlockStatus(QPainter& painter, I64 block, int pass, bool selected) {
  const TRACE_BLOCK* b = m_model.GetBlock(block);
  if (!b || b->Kind == TRACE_BLOCK_CONTINUED) return;
  const I64 band = m_model.GetBandHeight();
  const QRect rect = ContentToCanvas(b->Offset + b->Height - band, band, 3, m_canvas->width() - 3);
  if (!rect.intersects(GetViewportRect())) return;
  if (pass == 0) {
    painter.setBrush(QColor(255, 242, 178));
    painter.setPen(selected ? Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT_TEXT)
                            : Util_ShiftColor(Util_GetTextColor(true), 200));
    painter.drawRoundedRect(rect, 9, 9);
    return;
  }
  if (selected)
    painter.setPen(HasFocus() ? Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT_TEXT)
                              : InactivePalette(QPalette::HighlightedText));
  else
    painter.setPen(Util_GetTextColor(true));
  painter.setFont(m_appFont);
  painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine,
                   CInstTraceText::GetBlockStatusText(m_model, block));
}
