// Painting of the source editor's canvas: row backgrounds, syntax-coloured text, the selection, the margin
// with line numbers, expansion indicators and connector lines, and the caret. Everything is drawn in
// document pixels (the painter is translated by the scroll values) and only the visible rows are visited.
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "core/core.h"
#include "core/inst_store.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/file_types.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "project/sys_var.h"
#include "ui/framework/backtrace_highlight.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/src_tokenizer.h"
#include "ui/windows/source/source_editor.h"

namespace {

I64 Pref(int id) { return SysVar_GetValue(SysVar_GetInfo(id)); }

QRgb Role(int role) { return Util_GetThemeColor(role).rgba(); }

bool BacktraceCaretRow() { return BacktraceHighlight_IsOn() && Pref(PREF_TRACE_SYNC_WITH_CODE) != 0; }

enum : int { PAINT_FONT_CODE = 0, PAINT_FONT_LINE_NUMBERS = 1 };

}  // namespace

// Two characters for each unit of AddrSize plus 3, and the same for the encoding when it is shown:
// an AddrSize of 4 gives 11, and a MaxInstLen of 4 raises that to 22.
int CSourceEditor::MnemonicColumn() const {
  const CORE_STATIC_INFO& info = Core::GetStaticInfo();
  int column = 2 * static_cast<int>(info.AddrSize) + 3;
  if (Pref(PREF_SHOW_ENCODINGS_SRC) != 0) column += 2 * static_cast<int>(info.MaxInstLen) + 3;
  return column;
}

// Remembers the role last set, so that many rows in one font cost a single change. This holds only
// while nothing else touches the painter's font; code that does must reset m_painterFontRole to
// -1.
void CSourceEditor::SetPainterFont(QPainter& painter, int role) {
  if (m_painterFontRole == role) return;
  m_painterFontRole = role;
  if (painter.font().key() != m_paintFonts[role].key()) painter.setFont(m_paintFonts[role]);
}

// Works in layers, each covering the one before: backgrounds, text, selection, margin, caret. The
// margin has to come after the text, because text scrolled to the left runs underneath it.
void CSourceEditor::Paint() {
  QPainter painter(m_canvas);
  painter.setFont(m_canvas->font());
  // The rows the paint event asks for, not every visible one (a caret's blink asks for two pixels).
  const QRect asked = m_paintRect.isValid() ? m_paintRect & m_canvas->rect() : m_canvas->rect();
  painter.fillRect(asked, Util_GetBaseColor());
  // The fonts of the roles as the theme holds them now.
  for (int i = 0; i < 2; ++i) {
    m_paintFonts[i] = Util_GetFont(i == PAINT_FONT_CODE ? FONT_SRC_CODE : FONT_LINE_NUMBERS);
    m_paintFonts[i].setHintingPreference(QFont::PreferFullHinting);
  }
  // The new painter starts with the canvas font, so the role left from the last paint must not
  // count; -1 makes the first SetPainterFont call check the real font.
  m_painterFontRole = -1;
  const int top = GetFirstVisibleRow(), visible = GetVisibleRowCount();
  painter.translate(-HScroll(), -top * m_rowHeight);
  // Both bounds count from the top visible row. With rows 20 pixels high and an asked area from y
  // 40 to 79, first is 2 and end is 79 / 20 + 1 = 4, so rows 2 and 3 are painted. The check keeps
  // a row height of 0 out of the division.
  const int first = m_rowHeight > 0 ? std::max(0, asked.top() / m_rowHeight) : 0;
  const int end = m_rowHeight > 0 ? std::min(visible, asked.bottom() / m_rowHeight + 1) : visible;

  for (int i = first; i < end; ++i) {
    const int row = top + i;
    if (row >= GetRowCount()) break;
    const QRgb background = GetRowBackground(row);
    if (background != 0xFFFFFFFFu) painter.fillRect(GetRowRect(row), QColor::fromRgba(background));
  }
  const QRgb text = Util_GetTextColor(true).rgba();
  // A loop of its own, so that no row's background can cover glyph parts reaching in from the row
  // above.
  for (int i = first; i < end; ++i) {
    const int row = top + i;
    if (row >= GetRowCount()) break;
    if (m_syntaxColoring)
      PaintRowSpans(painter, row);
    else
      PaintRowText(painter, row, text);
  }
  if (m_selection.IsSet()) {
    PaintSelectionBackground(painter);
    PaintSelectionText(painter);
  }
  PaintMarginBackground(painter);
  PaintMargin(painter);
  if (HasFocus()) PaintCursor(painter, m_cursorPhase);
}

// The first match wins: a row without text, the caret row, a highlighted address or line, then the
// plain colour. The canvas, the margin and the hidden caret use this result, so they agree.
QRgb CSourceEditor::GetRowBackground(int row) {
  const QRgb base = Util_GetBaseColor().rgba();
  const SRC_EDIT_ROW& r = Row(row);
  if (r.TextOffset < 0) return base;
  if (row == m_cursor.y() && !m_selection.IsSet()) {
    if (BacktraceCaretRow()) return Role(COLOR_PC_BACKTRACE);
    const bool pcRow = r.IsSource ? r.Line == static_cast<I32>(m_pcSrcLoc.Line) : r.Address == m_pcAddr;
    const auto hl = m_lineHighlights.constFind(r.Line);
    const bool callSite = hl != m_lineHighlights.constEnd() &&
                          (*hl == Role(COLOR_CALL_SITE_ACTIVE) || *hl == Role(COLOR_CALL_SITE_INACTIVE));
    // The caret colour gives way to a program counter or call-site highlight, which the code below
    // then picks; the backtrace colour above does not.
    if (!pcRow && !callSite) return Role(COLOR_SELECTION_SRC_VIEWER);
  }
  if (!r.IsSource) {
    const auto it = m_addrHighlights.constFind(r.Address);
    if (it != m_addrHighlights.constEnd()) return *it;
    return Util_GetAlternateBaseColor(r.BlockCounter % 2 == 1 ? 1 : 0).rgba();
  }
  const auto hl = m_lineHighlights.constFind(r.Line);
  if (hl == m_lineHighlights.constEnd()) return base;
  const QRgb c = *hl;
  // The first highlighted instruction of the line; further down a contiguous block the source row shows
  // the inactive variant.
  int k = -1;
  // Instruction rows directly follow their source row, so row + 1 + i shows instruction i, the
  // index also used for Addresses.
  for (int i = 0; i < r.InlineCount; ++i)
    if (m_addrHighlights.contains(Row(row + 1 + i).Address)) {
      k = i;
      break;
    }
  if (k <= 0 || k >= r.Addresses.size()) return c;
  const U64 a = r.Addresses[k], b = r.Addresses[k - 1];
  // Tells whether the highlighted instruction continues the one before it. For 0x102 after 0x100
  // the gap is 2, within a MaxInstLen of 4, so the source row turns inactive; for 0x200 after
  // 0x102 it is 0xFE and the colour stays. A lower address counts as 0, since the unsigned
  // difference would wrap.
  const U64 gap = a < b ? 0 : a - b;
  if (gap > Core::GetStaticInfo().MaxInstLen) return c;
  if (c == Role(COLOR_PC_ACTIVE)) return Role(COLOR_PC_INACTIVE);
  if (c == Role(COLOR_CALL_SITE_ACTIVE)) return Role(COLOR_CALL_SITE_INACTIVE);
  return base;
}

QRgb CSourceEditor::GetRowTextColor(int row) {
  if (Row(row).TextOffset < 0) return Util_GetBaseColor().rgba();
  if (row == m_cursor.y() && !m_selection.IsSet() && BacktraceCaretRow()) return 0xFF000000u;
  return Util_GetTextColor(true).rgba();
}

// Fills Spans from the row's text and StartState. PaintRowSpans calls it when it finds Spans
// empty, so clearing them is enough to have a row coloured anew.
void CSourceEditor::TokenizeRow(int row) {
  if (row < 0 || row >= GetRowCount()) return;
  SRC_EDIT_ROW& r = m_rows[static_cast<size_t>(row)];
  r.Spans.clear();
  // The row's characters without a copy: the row text lives as long as the row.
  const QString text = QString::fromRawData(reinterpret_cast<const QChar*>(r.Text.utf16()), r.Text.size());
  const int mode = r.IsSource ? m_syntaxMode : SM_DISASSEMBLY;
  // A copy, because the tokenizer gets a pointer to it; StartState has to stay unchanged for a
  // later run to start alike.
  int state = r.StartState;
  QList<SRC_SPAN> spans;
  QList<int> kinds;
  SrcTokenizer_TokenizeLine(mode, MnemonicColumn(), text, &spans, &kinds, &state);
  // PaintRowSpans draws only what lies in a span, so the text between tokens needs spans too or it
  // would not appear.
  SrcTokenizer_FillGaps(&spans, &kinds, static_cast<int>(text.size()));
  const QColor plain = Util_GetTextColor(true);
  r.Spans.reserve(spans.size());
  for (qsizetype i = 0; i < spans.size(); ++i) {
    QColor color = Util_GetTextTokenColor(kinds[i]);
    if (!r.IsSource && color == plain) color = Util_ShiftColor(color, 110);
    r.Spans.append(SRC_COLOR_SPAN{spans[i].Start, spans[i].Length, color.rgba()});
  }
}

void CSourceEditor::PaintRowSpans(QPainter& painter, int row) {
  const SRC_EDIT_ROW& r = Row(row);
  if (r.TextOffset < 0) return;
  SetPainterFont(painter, PAINT_FONT_CODE);
  if (r.Spans.isEmpty()) TokenizeRow(row);
  const bool selected = GetRowBackground(row) == Role(COLOR_SELECTION_HIGHLIGHT);
  const QRgb selectedText = selected ? GetRowTextColor(row) : 0;
  // Text starts at the row's top; each piece is drawn only over its own width, however far the row
  // reaches to the right.
  double x = GetTextLeft() + GetRowIndent(row) * m_charWidth;
  const double baseline = row * m_rowHeight + (m_metrics ? m_metrics->ascent() : 0.0);
  int column = 0;
  QRgb pen = 0;
  // A separate flag, because 0 is itself a possible colour and cannot mean "no pen yet".
  bool penSet = false;
  for (const SRC_COLOR_SPAN& s : r.Spans) {
    if (s.Length <= 0) continue;
    // column carries the expanded length of the pieces already drawn, so a tab is expanded from
    // its place in the row, not in its span.
    const QString piece = Util_ExpandTabs(r.Text.mid(s.Start, s.Length).toString(), m_tabWidth, column);
    const QRgb color = selected ? selectedText : s.Color;
    if (!penSet || pen != color) {
      painter.setPen(QColor::fromRgba(color));
      pen = color;
      penSet = true;
    }
    painter.drawText(QPointF(x, baseline), piece);
    x += TextWidth(piece);
    column += static_cast<int>(piece.size());
  }
}

// Draws the whole row in one colour, both without syntax colouring and for selected text. Position
// and baseline are computed as in PaintRowSpans; if they differed, text would jump when selected.
void CSourceEditor::PaintRowText(QPainter& painter, int row, QRgb color) {
  const SRC_EDIT_ROW& r = Row(row);
  if (r.TextOffset < 0 || r.Text.isEmpty()) return;
  SetPainterFont(painter, PAINT_FONT_CODE);
  painter.setPen(QColor::fromRgba(color));
  const double x = GetTextLeft() + GetRowIndent(row) * m_charWidth;
  const double baseline = row * m_rowHeight + (m_metrics ? m_metrics->ascent() : 0.0);
  painter.drawText(QPointF(x, baseline), Util_ExpandTabs(r.Text.toString(), m_tabWidth));
}

// Gives the selected pixels of a row and returns whether its text must be clipped to them. From
// column 3 of row 10 to column 5 of row 12, row 10 runs from column 3 to its end, row 11 is whole
// and returns false, and row 12 stops at column 5. A block uses the same two columns in each row.
bool CSourceEditor::SelectionRowRange(int row, const QPoint& start, const QPoint& end, int* from, int* to) {
  const int left = GetTextLeft();
  if (m_selection.Block) {
    *from = left + GetColumnX(row, start.x());
    *to = left + GetColumnX(row, end.x());
    return true;
  }
  *from = left + (row == start.y() ? GetColumnX(row, start.x()) : 0);
  *to = left + GetColumnX(row, row == end.y() ? end.x() : GetRowWidth(row));
  return row == start.y() || row == end.y();
}

void CSourceEditor::PaintSelectionBackground(QPainter& painter) {
  QPoint start, end;
  m_selection.Normalize(&start, &end);
  const bool focus = HasFocus();
  const int h = m_rowHeight, left = GetTextLeft();
  if (m_selection.Block) {
    const QColor color =
        focus ? Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT) : Util_GetSelectionColor(false);
    const int x1 = left + GetColumnX(start.y(), start.x());
    // In a block end.y() is the row after the last one; in a plain selection it is the last row
    // itself. A block from 4 to 7 is therefore three rows high.
    const int x2 = left + GetColumnX(end.y() - 1, end.x());
    painter.fillRect(QRect(x1, start.y() * h, x2 - x1, (end.y() - start.y()) * h), color);
    return;
  }
  QColor color = Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT);
  if (!focus)
    color = end.y() - start.y() > 1 ? Util_GetSelectionColor(false)
                                    : Util_GetThemeColor(COLOR_SELECTION_SRC_VIEWER);
  const int top = GetFirstVisibleRow(), visible = GetVisibleRowCount();
  for (int row = std::max(start.y(), top); row <= end.y() && row - top <= visible; ++row) {
    int from = 0, to = 0;
    SelectionRowRange(row, start, end, &from, &to);
    if (to > from) painter.fillRect(QRect(from, row * h, to - from, h), color);
  }
}

void CSourceEditor::PaintSelectionText(QPainter& painter) {
  QPoint start, end;
  m_selection.Normalize(&start, &end);
  const QRgb color =
      HasFocus() ? Role(COLOR_SELECTION_HIGHLIGHT_TEXT) : Util_GetSelectionTextColor(false).rgba();
  const int top = GetFirstVisibleRow(), visible = GetVisibleRowCount(), h = m_rowHeight;
  const int last = m_selection.Block ? end.y() - 1 : end.y();
  for (int row = std::max(start.y(), top); row <= last && row - top <= visible; ++row) {
    int from = 0, to = 0;
    const bool cut = SelectionRowRange(row, start, end, &from, &to);
    if (cut) {
      if (to <= from) continue;
      painter.save();
      // The whole row is drawn again below; the clip leaves the unselected part in the colours it
      // already has.
      painter.setClipRect(QRect(from, row * h, to - from, h));
    }
    PaintRowText(painter, row, color);
    if (cut) {
      painter.restore();
      m_painterFontRole = -1;  // the restore took the font back
    }
  }
}

// Adding the horizontal scroll cancels the painter's translation, so the margin stays in place
// while the text moves. The first fill also clears the area below the last row.
void CSourceEditor::PaintMarginBackground(QPainter& painter) {
  const int hs = HScroll(), left = GetTextLeft(), h = m_rowHeight;
  const int top = GetFirstVisibleRow(), visible = GetVisibleRowCount();
  const QColor base = Util_GetBaseColor();
  painter.fillRect(QRect(hs, top * h, left, m_canvas->height()), base);
  for (int i = 0; i < visible; ++i) {
    const int row = top + i;
    if (row >= GetRowCount()) break;
    const QRgb background = GetRowBackground(row);
    if (background != base.rgba())
      painter.fillRect(QRect(hs, row * h, left, h), QColor::fromRgba(background));
  }
}

void CSourceEditor::PaintMargin(QPainter& painter) {
  const int hs = HScroll(), h = m_rowHeight;
  const int top = GetFirstVisibleRow(), visible = GetVisibleRowCount();
  const bool indicators = ShowsIndicators();
  if (indicators) {
    const int x = hs + h + (m_showLineNumbers ? m_charWidth * GetDigits() + 5 : 1);
    painter.setPen(Util_GetBaseWindowMixColor());
    painter.drawLine(x, 0, x, GetRowCount() * h + height());
  }
  for (int i = 0; i < visible; ++i) {
    const int row = top + i;
    if (row >= GetRowCount()) break;
    PaintIndicator(painter, row);
    if (IsInlineRow(row)) PaintInlineConnector(painter, row);
  }
  if (!m_showLineNumbers) return;
  // Font and pen are set only after the loop above, because connectors set a pen of their own.
  SetPainterFont(painter, PAINT_FONT_LINE_NUMBERS);
  painter.setPen(Util_GetTextColor(false));
  for (int i = 0; i < visible; ++i) {
    const int row = top + i;
    if (row >= GetRowCount()) break;
    PaintLineNumber(painter, row);
  }
}

QRect CSourceEditor::GetIndicatorRect(int row) const {
  int side = 0;
  if (ShowsIndicators()) {
    // The side is made even: a row height of 18 gives 10, inset by 4, while 15 gives 9, raised to
    // 10 and inset by 2. Without indicators it stays 0.
    side = static_cast<int>(m_rowHeight / 1.66666);
    if (side % 2 == 1) ++side;
  }
  const int inset = (m_rowHeight - side) / 2;
  return QRect(GetLineNumberWidth() + inset, row * m_rowHeight + inset, side, side);
}

void CSourceEditor::PaintIndicator(QPainter& painter, int row) {
  if (!ShowsIndicators() || !RowHasCode(row)) return;
  const SRC_EDIT_ROW& r = Row(row);
  const QRect square = GetIndicatorRect(row).translated(HScroll(), 0);
  bool analysed = true;
  // An address of all ones is not looked up and counts as analysed, so such a row gets the
  // ordinary expander.
  if (r.Address != ~0ull) {
    CORE_INST_INFO info;
    const INST_STORE_OPS* store = Core::GetInstStore();
    analysed = store && store->Lookup(&info, r.Address) >= 1;
  }
  if (!analysed && ELFW_GetFunctionAt(r.Address, false) != 0) {
    const QPixmap mark = Util_GetPixmap(QStringLiteral("exclamation-small.png"));
    const QSize size = mark.deviceIndependentSize().toSize();
    painter.drawPixmap(square.center().x() - size.width() / 2 + 1,
                       square.center().y() - size.height() / 2 + 1, mark);
    return;
  }
  Util_DrawTreeExpander(square, &painter, r.Expanded != 0);
}

void CSourceEditor::PaintInlineConnector(QPainter& painter, int row) {
  if (!ShowsIndicators()) return;
  const int hs = HScroll(), h = m_rowHeight;
  const QRect square = GetIndicatorRect(row);
  painter.setPen(QPen(QColor(Qt::gray), m_strokeWidth));
  const int xm = (square.left() + square.right() + 2 * hs) / 2 + 1;
  const int rowTop = row * h, rowBottom = row * h + h - 1;
  painter.drawLine(xm, rowTop - 1, xm, rowBottom + 1);
  const SRC_EDIT_ROW& next = Row(row + 1);
  // After the last instruction row of a block the line ends in a foot that runs to the right edge
  // of the indicator column.
  if (next.IsSource || next.TextOffset < 0)
    painter.drawLine(xm, rowBottom + 1, hs + GetLineNumberWidth() + h, rowBottom + 1);
}

void CSourceEditor::PaintLineNumber(QPainter& painter, int row) {
  const SRC_EDIT_ROW& r = Row(row);
  if (!r.IsSource || r.TextOffset < 0) return;
  const bool caretRow = row == m_cursor.y();
  // 1 numbers the caret row alone, 3 the lines divisible by 5, 4 those divisible by 10, and a
  // value without a case numbers every line. The caret row keeps its number except under 0.
  switch (Pref(PREF_LINE_NUMBER_FREQ)) {
    case 0:
      return;
    case 1:
      if (!caretRow) return;
      break;
    case 3:
      if (!caretRow && r.Line % 5 != 0) return;
      break;
    case 4:
      if (!caretRow && r.Line % 10 != 0) return;
      break;
    default:
      break;
  }
  // Centres digits narrower than a text character: 8 against 6 gives (2 + 1) / 2 = 1 pixel. Wider
  // digits get no offset.
  const int o = m_charWidth >= m_lineNumberDigitWidth ? (m_charWidth - m_lineNumberDigitWidth + 1) / 2 : 0;
  const int x = HScroll() + 2 + o;
  const int width = m_charWidth * GetDigits() + 2 + 1 + 1;
  painter.drawText(QRect(x, row * m_rowHeight, width, m_rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(r.Line));
}

void CSourceEditor::PaintCursor(QPainter& painter, bool shown) {
  const int hs = HScroll();
  const int x = GetCursorPoint(m_cursor).x() + hs;
  if (x < hs + GetTextLeft()) return;
  const int row = m_cursor.y();
  // In the hidden phase the caret is drawn in the row's own background colour, so the same two
  // pixel columns are painted either way.
  painter.setPen(QPen(QColor::fromRgba(shown ? GetRowTextColor(row) : GetRowBackground(row)), 1));
  const int top = row * m_rowHeight, bottom = top + m_rowHeight - 1;
  painter.drawLine(x - 1, top, x - 1, bottom);
  painter.drawLine(x, top, x, bottom);
}
