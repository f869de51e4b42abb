// The disassembly window's painting and line texts: columns, colours, dirty rows, selection and cursor, the
// side bar's rows, fonts, colours and scroll bars.
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "core/call_frame.h"
#include "core/call_stack.h"
#include "core/core.h"
#include "core/dasm_cache.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/data_file.h"
#include "foundation/sys_var_ids.h"
#include "target/breakpoint.h"
#include "target/device.h"
#include "ui/framework/backtrace_highlight.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/src_tokenizer.h"
#include "ui/windows/disassembly/disassembly_window.h"

namespace {

I64 Pref(int id, I64 fallback = 0) { return App_GetSysVarValue(id, fallback); }
// The floor of 1 keeps the encoding column from collapsing when the core gives no length.
U32 MaxInstLen() { return std::max<U32>(Core::GetStaticInfo().MaxInstLen, 1); }
// At least 4, which also keeps the shift in AddrColumns at 32 or less; a size of 0 would make it
// 64, which C++ leaves undefined.
U32 AddrSize() { return std::max<U32>(Core::GetStaticInfo().AddrSize, 4); }
// Counted from the start of the instruction text, not of the line. The tooltip code holds the same
// number and must change together with this one.
constexpr int kCommentColumn = 45;

// The window's column widths in characters, kept process-wide: the line-text functions serve other
// windows too and depend only on the core and the preferences.
int AddrColumns() {
  // A separator from 2 to 6 turns grouping on, the same test GetAddrText applies. The width is
  // taken from the largest address, so every address fits: a formatted text of 8 characters gives
  // 8 + 3 = 11 columns.
  const I64 sep = Pref(PREF_HEX_BLOCK_SEPARATOR, 0);
  const bool group = sep >= 2 && sep <= 6;
  return static_cast<int>(Util_FormatHex(~0ull >> (64 - 8 * AddrSize()), static_cast<int>(2 * AddrSize()),
                                         false, group, false)
                              .size()) +
         3;
}

int InstColumn(bool withEncoding) {
  // Two digits for each byte of the longest instruction plus 4 columns of spacing: with 4-byte
  // instructions the text starts 12 columns further right. DrawLineText repeats this sum and has
  // to stay equal to it.
  return AddrColumns() + (withEncoding ? static_cast<int>(2 * MaxInstLen()) + 4 : 0);
}

}  // namespace

// ---- texts ----------------------------------------------------------------------------------------------

QString CDisassemblyWindow::GetAddrText(U64 Address) {
  const U32 size = AddrSize();
  int digits = static_cast<int>(2 * size);
  // On 64-bit cores an address that fits into 32 bits is shortened to 8 digits. The column keeps
  // its 16-digit width, and GetInstLineText fills the difference with spaces.
  if (size == 8) digits = Address > 0xFFFFFFFFull ? 16 : 8;
  const I64 sep = Pref(PREF_HEX_BLOCK_SEPARATOR, 0);
  return Util_FormatHex(Address, digits, false, sep >= 2 && sep <= 6, false);
}

QString CDisassemblyWindow::GetEncodingText(U64 Address) {
  if (Address == ~0ull) return QString();
  char text[kEncodingTextSize];
  // The core is asked for the item's size first, because FormatEncoding reads just as many bytes
  // as it is told.
  const int n = FormatEncoding(Address, Core::DisassembleInst(Address), text);
  return n > 0 ? QString::fromLatin1(text, n) : QString();
}

int CDisassemblyWindow::FormatEncoding(U64 Address, U32 itemSize, char* text) {
  // Every failure leaves an empty string and returns 0. The caller's buffer must hold 33
  // characters: 16 items of two digits and the closing zero.
  text[0] = 0;
  if (Address == ~0ull) return 0;
  // Longer items show their first 16 bytes, the size of the local buffer.
  const U32 size = std::min<U32>(itemSize, 16);
  U8 bytes[16] = {};
  if (size == 0 || Core::ReadImage(Address, size, bytes) < 0) return 0;
  U32 machine = 0;
  for (U32 i = 0; i < Core::GetImageSegmentCount(); ++i) {
    const CORE_IMAGE_SEGMENT* s = Core::GetImageSegment(i);
    if (!s) continue;
    // The first segment found supplies a default machine, and a segment that contains the address
    // replaces it. Comparing the offset with the size, after the lower bound has been checked,
    // avoids an overflow at the top of the address space.
    if (machine == 0 || (Address >= s->VirtAddr && Address - s->VirtAddr < s->MemSize)) machine = s->Machine;
  }
  int n = 0;
  auto unit = [&](U32 at, U32 count) {
    U64 v = 0;
    // Puts the bytes together with the lowest address as the lowest part: the bytes 00 BF give
    // 0xBF00.
    for (U32 k = 0; k < count; ++k) v |= static_cast<U64>(bytes[at + k]) << (8 * k);
    for (const char* d = Util_HexDigits(v, static_cast<int>(2 * count), false); *d; ++d) text[n++] = *d;
  };
  // Thumb instructions read as halfwords, as the core fetches them; data items and other cores' items as
  // one number of their size.
  constexpr U32 kMachineArm = 40;
  // A 4-byte item is written as two groups of 4 digits with a space between, 9 characters in all.
  // Data stays one number even on this machine.
  if (machine == kMachineArm && size % 2 == 0 && size <= 4 && !Core::IsDataAddr(Address)) {
    for (U32 at = 0; at < size; at += 2) {
      if (at) text[n++] = ' ';
      unit(at, 2);
    }
  } else if (size <= 8) {
    unit(0, size);
  } else {
    // Above 8 bytes the value no longer fits into 64 bits, so the bytes are written one by one in
    // memory order.
    for (U32 i = 0; i < size; ++i) unit(i, 1);
  }
  text[n] = 0;
  return n;
}

QString CDisassemblyWindow::AlignComment(const QString& Text) {
  // Two slashes are looked for before the semicolon, so a semicolon inside such a comment does not
  // become the split point.
  int at = Text.indexOf(QLatin1String("//"));
  if (at < 0) at = Text.indexOf(QLatin1Char(';'));
  if (at < 0) return Text;
  QString head = Text.left(at);
  while (head.endsWith(QLatin1Char(' '))) head.chop(1);
  // A head of 10 characters gets 35 spaces, which puts the comment at column 45. A head of 45 or
  // more still gets one space, so code and comment do not run together.
  const int pad = std::max(1, kCommentColumn - static_cast<int>(head.size()));
  return head + QString(pad, QLatin1Char(' ')) + Text.mid(at);
}

QString CDisassemblyWindow::GetInstLineText(U64 address, bool withEncoding, bool alignComments, bool indent) {
  if (address == ~0ull) return QString();
  // Until the window has its font there is no column grid, and an empty text is returned. Without
  // a window the text is built without the indent.
  if (Exists() && GetInstance()->m_charWidth == 0) return QString();
  QString text;
  // One leading space matches the character by which OnPaint shifts instruction rows when source
  // lines are shown between them.
  const bool indented = indent && Exists() && GetInstance()->ShowsPrefixes();
  if (indented) text += QLatin1Char(' ');
  text += GetAddrText(address);
  if (withEncoding) {
    const QString encoding = GetEncodingText(address);
    // The padding has one extra column for the space inside a split encoding. With 4-byte
    // instructions, 8 digits get 1 space and the 9-character form gets none, so both end in the
    // same column.
    text += QStringLiteral("   ") + encoding +
            QString(std::max(0, static_cast<int>(2 * MaxInstLen()) - static_cast<int>(encoding.size()) + 1),
                    QLatin1Char(' '));
  }
  // Done before the instruction is appended, so just the address and encoding digits become
  // capitals.
  text = text.toUpper();
  const int column = (indented ? 1 : 0) + InstColumn(withEncoding);
  // Brings the instruction to its fixed column. With 8 address digits and a 4-byte maximum the
  // text is 20 characters long here and is filled up to 23.
  if (text.size() < column) text += QString(column - text.size(), QLatin1Char(' '));
  const QString inst = Core::GetCachedDisasmText(address);
  return text + (alignComments ? AlignComment(inst) : inst);
}

QString CDisassemblyWindow::GetInstLineText(U64 address, bool showEncodings, int prefixFlags) {
  (void)prefixFlags;
  // The plain form for other users of the line text: the width comes from the core at this
  // address, digits are not grouped and comments are not aligned.
  const U32 addrSize = Core::GetAddrSizeAt(address);
  QString text = QString::fromLatin1(Util_HexDigits(address, static_cast<int>(addrSize * 2), false));
  text += QLatin1String("  ");
  if (showEncodings) {
    const U32 maxLen = MaxInstLen();
    // Items longer than an instruction, such as data, are cut to the instruction maximum so that
    // they stay within their column.
    const U32 size = std::min(Core::DisassembleInst(address), maxLen);
    U8 bytes[32] = {};
    QString encoding;
    // If the bytes do not fit the buffer or cannot be read, the encoding stays empty and the
    // padding below still keeps the column.
    if (size <= sizeof bytes && Core::ReadImage(address, size, bytes) >= 0)
      for (U32 i = 0; i < size; ++i) encoding += QString::fromLatin1(Util_HexDigits(bytes[i], 2, false));
    text += encoding.leftJustified(static_cast<qsizetype>(maxLen * 2)) + QLatin1String("  ");
  }
  return text + Core::GetCachedDisasmText(address);
}

void CDisassemblyWindow::DrawInstText(QPainter* painter, const QRect& rect, U64 address, bool plain,
                                      bool showEncodings, int flags, int alpha) {
  (void)flags;
  const QString text = GetInstLineText(address, showEncodings, 0);
  // Plain text is drawn in the pen the caller has set. Colouring needs the window's character
  // width and palette, so without a window the text is drawn plain too.
  if (plain || !Exists()) {
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    return;
  }
  GetInstance()->DrawTokenizedText(*painter, rect, text, alpha);
}

QString CDisassemblyWindow::GetLineText(int Line) const {
  // Lines outside the range read as empty, which makes SetCursorPos place the cursor at column 0
  // there.
  if (Line < 0 || Line >= m_range.Lines.size()) return QString();
  if (IsPrefixLine(Line)) return m_range.Lines.at(Line).Text;
  // Encodings, aligned comments and the indent follow what OnPaint draws, because cursor columns
  // and selections are counted in this text.
  return GetInstLineText(m_range.Lines.at(Line).Address, Pref(PREF_SHOW_ENCODINGS_ASM, 0) != 0, true, true);
}

// Painting and tooltips use this stored width, while the line texts calculate it anew. It has to
// be refreshed when the separator preference or the core's address size changes, or the two drift
// apart.
void CDisassemblyWindow::UpdateAddrColumnWidth() { m_addrColumns = AddrColumns(); }

// ---- colours --------------------------------------------------------------------------------------------

bool CDisassemblyWindow::IsCallSiteRow(int Row) const {
  // The row counts from the top of the view. Rows beyond the flag table answer false.
  return Row >= 0 && Row < static_cast<int>(m_callSiteRows.size()) &&
         m_callSiteRows[static_cast<size_t>(Row)];
}

QColor CDisassemblyWindow::GetCanvasColor() {
  // An invalid colour means "not worked out yet"; SetColor resets it to that state when the
  // background colour changes.
  if (!m_canvasColor.isValid()) {
    const QColor base = palette().color(QPalette::Base);
    // A dark palette, with a brightness of 100 or less out of 255, keeps its own base colour.
    // Lighter palettes take the theme's background.
    m_canvasColor = base.value() <= 100 ? base : Util_GetThemeColor(COLOR_ASM_BACKG);
  }
  return m_canvasColor;
}

QColor CDisassemblyWindow::SelectionBack() {
  return HasFocus() ? Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT)
                    : palette().color(QPalette::Inactive, QPalette::Highlight);
}

QColor CDisassemblyWindow::SelectionText() {
  return HasFocus() ? Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT_TEXT)
                    : palette().color(QPalette::Inactive, QPalette::HighlightedText);
}

namespace {
bool IsBacktraceMarked() { return BacktraceHighlight_IsOn(); }
}  // namespace

QColor CDisassemblyWindow::GetLineBackColor(int Line) {
  const bool halted = IsHalted();
  const U64 pc = CDevice::GetInstance()->GetCachedPC();
  const U64 address = GetLineAddr(Line);
  // The program counter is adjusted before the look-up, and the line of the result is compared, so
  // an address within an item can still mark that item's line.
  const bool isPcLine = pc != ~0ull && address != ~0ull && Line == GetLineOfAddr(ReadjustAddr(pc, false));
  // The order of these tests is the priority: synchronised trace, program counter, call site,
  // cursor line, then the line's own colour. GetLineTextColor tests in the same order, and a
  // change here needs the same change there to keep the text readable.
  if (Line == m_cursor.y() && Pref(PREF_TRACE_SYNC_WITH_CODE, 0) != 0 && IsBacktraceMarked())
    return Util_GetThemeColor(COLOR_PC_BACKTRACE);
  if (isPcLine && halted) return Util_GetThemeColor(IsActive() ? COLOR_PC_ACTIVE : COLOR_PC_INACTIVE);
  if (IsCallSiteRow(Line - m_topLine) && halted)
    return Util_GetThemeColor(IsActive() ? COLOR_CALL_SITE_ACTIVE : COLOR_CALL_SITE_INACTIVE);
  // The cursor line is filled in the selection colour while nothing is selected; a real selection
  // is painted over the rows later.
  if (Line == m_cursor.y() && !HasSelection()) return SelectionBack();
  if (Line >= 0 && Line < m_range.Lines.size()) {
    const U32 back = m_range.Lines.at(Line).Background;
    // Values from 1 to 40 are theme colour numbers, larger ones are colours with alpha, and 0
    // falls through to the canvas colour.
    if (back >= 1 && back <= 40) return Util_GetThemeColor(static_cast<int>(back));
    if (back > 40) return QColor::fromRgba(back);
  }
  return GetCanvasColor();
}

QColor CDisassemblyWindow::GetLineTextColor(int Line) {
  const bool halted = IsHalted();
  const U64 pc = CDevice::GetInstance()->GetCachedPC();
  const bool isPcLine =
      pc != ~0ull && GetLineAddr(Line) != ~0ull && Line == GetLineOfAddr(ReadjustAddr(pc, false));
  if (Line == m_cursor.y() && Pref(PREF_TRACE_SYNC_WITH_CODE, 0) != 0 && IsBacktraceMarked())
    return Qt::black;
  // The program counter and call site rows have their own background, so the selection's text
  // colour would not suit the cursor when it stands there.
  if ((isPcLine || IsCallSiteRow(Line - m_topLine)) && halted) return palette().color(QPalette::Text);
  if (Line == m_cursor.y() && !HasSelection()) return SelectionText();
  // Source lines bring their own text colour. Instruction lines start with the palette's, and
  // DrawTokenizedText changes it word by word.
  if (IsPrefixLine(Line)) return QColor::fromRgba(m_range.Lines.at(Line).TextColor);
  return palette().color(QPalette::Text);
}

void CDisassemblyWindow::MarkCallSiteRows() {
  // The flags belong to rows of the view, not to lines, so they are worked out again at each
  // halted paint. Clearing is skipped if the previous call stack had no callers and therefore set
  // no flags.
  const int visible = GetVisibleLineCount();
  const int rows = std::min(visible, static_cast<int>(m_callSiteRows.size()));
  if (m_callSiteCount > 0) std::fill(m_callSiteRows.begin(), m_callSiteRows.begin() + std::max(rows, 0), 0);
  const QList<U64> sites = CCallStack::GetInstance()->GetCallerPCs();
  for (U64 site : sites) {
    // The line is tested separately below because the top line can be negative: with the top at
    // -5, an address that is not found, line -1, would otherwise pass as row 4.
    const int row = GetLineOfAddr(site) - m_topLine;
    // Rows beyond the flag table are never marked: a very tall window has no more flags than that.
    if (GetLineOfAddr(site) >= 0 && row >= 0 && row < rows) m_callSiteRows[static_cast<size_t>(row)] = 1;
  }
  m_callSiteCount = sites.size();
}

void CDisassemblyWindow::MarkRowDirty(int Line) {
  // A row marked after a whole repaint was asked for would make the paint draw that row alone.
  if (m_fullRepaintDue) return;
  const int row = Line - m_topLine;
  // Rows outside the view are dropped, which also covers the line -1 of a missing cursor while the
  // top is not negative. A row already listed is not added twice.
  if (row >= 0 && row < GetVisibleLineCount() - 1 && !m_dirtyRows.contains(row)) m_dirtyRows << row;
}

// ---- painting -------------------------------------------------------------------------------------------

void CDisassemblyWindow::Repaint() {
  // The list is emptied and the flag set together. From then on MarkRowDirty adds nothing until
  // OnPaint has drawn the whole canvas and cleared the flag.
  m_dirtyRows.clear();
  m_fullRepaintDue = true;
  RestartWorkTimer();
  if (m_canvas) m_canvas->update();
  CWindow::Repaint();
}

void CDisassemblyWindow::DrawTokenizedText(QPainter& Painter, QRect Rect, const QString& Text, int Alpha) {
  QList<SRC_SPAN> spans;
  QList<int> kinds;
  SrcTokenizer_TokenizeLine(SM_DISASSEMBLY, 0, Text, &spans, &kinds, nullptr);
  // Turns the stretches between tokens into spans too, so that each character of the text is drawn
  // by the loop.
  SrcTokenizer_FillGaps(&spans, &kinds, static_cast<int>(Text.size()));
  const QColor textColor = palette().color(QPalette::Text);
  const int cw = m_charWidth;
  const int h = m_hScrollBar ? m_hScrollBar->value() : 0;
  for (int i = 0; i < spans.size(); ++i) {
    QColor color = Util_GetTextTokenColor(kinds.at(i));
    // The transparency applies to ordinary text; coloured words keep their full strength.
    if (Alpha != 255 && color == textColor) color.setAlpha(Alpha);
    if (Painter.pen().color() != color) Painter.setPen(color);
    const int left = Rect.left() + cw * spans.at(i).Start;
    // The rectangle is one character wider than the span, which leaves room for a glyph that
    // reaches past its cell. With 8-pixel characters a span of 3 gets 32 pixels.
    QRect r(QPoint(left, Rect.top()), QPoint(left + cw * (spans.at(i).Length + 1) - 1, Rect.bottom()));
    Painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     Text.mid(spans.at(i).Start, spans.at(i).Length));
    // The rectangle is already shifted left by the scroll position, so that is added back to get
    // the width in the text's own coordinates.
    m_maxTextWidth = std::max(m_maxTextWidth, left + cw * spans.at(i).Length + h);
  }
}

int CDisassemblyWindow::DrawLineText(QPainter& Painter, const QRect& Rect, U64 Address, bool Plain,
                                     bool WithEncoding) {
  const int cw = m_charWidth;
  const QString addr = GetAddrText(Address);
  // Address, encoding and instruction are drawn separately at fixed columns, so a short address or
  // encoding does not move what follows.
  Painter.drawText(Rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, addr);
  if (WithEncoding) {
    QRect r = Rect;
    r.setLeft(Rect.left() + cw * m_addrColumns);
    Painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     GetEncodingText(Address).toUpper());
  }
  const int column = WithEncoding ? m_addrColumns + static_cast<int>(2 * MaxInstLen()) + 4 : m_addrColumns;
  const QString text = AlignComment(Core::GetCachedDisasmText(Address));
  QRect r = Rect;
  r.setLeft(Rect.left() + cw * column);
  // Plain text uses the pen set by the caller, as needed on a row filled with the selection
  // colour.
  if (Plain)
    Painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  else
    DrawTokenizedText(Painter, r, text, 255);
  m_maxTextWidth = std::max(m_maxTextWidth, r.left() + cw * static_cast<int>(text.size()));
  // The column just behind the last character, counted from the left edge of the rectangle passed
  // in.
  return column + static_cast<int>(text.size());
}

bool CDisassemblyWindow::OnPaint(QWidget* pWidget) {
  if (pWidget != m_canvas) return CWindow::OnPaint(pWidget);
  const int visible = GetVisibleLineCount();
  // An empty list counts as a whole repaint. That covers paints the window system asks for as well
  // as callers that clear the list and update the canvas.
  const bool full = m_fullRepaintDue || m_dirtyRows.isEmpty() || m_dirtyRows.size() >= visible;
  m_fullRepaintDue = false;
  if (full) m_dirtyRows.clear();
  // From here on the list holds the rows to draw in either case, so the passes below need no
  // second form.
  if (m_dirtyRows.isEmpty())
    for (int r = 0; r < visible; ++r) m_dirtyRows << r;
  QPainter painter(m_canvas);
  painter.setFont(m_canvas->font());
  if (full) painter.fillRect(m_canvas->rect(), GetCanvasColor());
  const int h = m_hScrollBar->value();
  // Rows start at minus the scroll position and are wide enough for long lines. With 16-pixel
  // lines, row 2 covers y from 32 to 47, both included.
  auto rowRect = [&](int r) {
    return QRect(QPoint(-h, r * m_lineHeight), QPoint(9999 - h, r * m_lineHeight + m_lineHeight - 1));
  };
  if (!IsEmpty()) {
    // Must precede the colour look-ups below, which read the flags set here.
    if (IsHalted()) MarkCallSiteRows();
    // All backgrounds are filled before the first text is drawn, so the fill of one row cannot cut
    // off glyphs that reach over from its neighbour.
    for (int r : m_dirtyRows)
      if (r < visible + 1) painter.fillRect(rowRect(r), GetLineBackColor(m_topLine + r));
    const bool prefixes = ShowsPrefixes();
    const bool encodings = Pref(PREF_SHOW_ENCODINGS_ASM, 0) != 0;
    const QColor selBack = SelectionBack();
    for (int r : m_dirtyRows) {
      const int n = m_topLine + r;
      if (n < 0 || n >= m_range.Lines.size()) continue;
      painter.setPen(GetLineTextColor(n));
      QRect rect = rowRect(r);
      if (IsPrefixLine(n)) {
        const QString& text = m_range.Lines.at(n).Text;
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        m_maxTextWidth = std::max(m_maxTextWidth, static_cast<int>(text.size()) * m_charWidth);
      } else {
        if (prefixes) rect.setLeft(rect.left() + m_charWidth);
        // Token colours are made for the canvas background. A row filled with the selection colour
        // is therefore drawn plain, in the pen set above.
        DrawLineText(painter, rect, m_range.Lines.at(n).Address, GetLineBackColor(n) == selBack, encodings);
      }
    }
    // The selection goes over the finished rows and draws its own text again; the cursor comes
    // last so that neither covers it.
    if (HasSelection()) PaintSelection(painter);
    if (m_cursorVisible && m_cursor.y() >= 0) {
      painter.fillRect(
          QRect(m_cursor.x() * m_charWidth - h, (m_cursor.y() - m_topLine) * m_lineHeight, 2, m_lineHeight),
          palette().color(QPalette::HighlightedText));
    }
    // Called after the drawing because the widest text may have grown during it.
    UpdateHorizScrollBar();
  }
  m_dirtyRows.clear();
  return true;
}

QString CDisassemblyWindow::ClipToSelection(int Line, const QString& Text, QRect* Rect, int H) const {
  const int cw = m_charWidth;
  QPoint a = m_anchor, c = m_cursor;
  // A block takes the same columns from each line, with the right one excluded. Columns 2 to 5 at
  // 8 pixels without scroll cover x from 16 to 39, which is 3 characters.
  if (m_blockSelection) {
    const int left = std::min(a.x(), c.x()), right = std::max(a.x(), c.x());
    if (Rect) {
      Rect->setLeft(left * cw - H);
      Rect->setRight(right * cw - H - 1);
    }
    return Text.mid(left, right - left);
  }
  QPoint start = a, end = c;
  // Puts the two ends in reading order, by line and then by column, since a selection can also be
  // drawn upwards.
  if (std::make_pair(end.y(), end.x()) < std::make_pair(start.y(), start.x())) std::swap(start, end);
  if (Rect) Rect->setRight(static_cast<int>(Text.size()) * cw - H - 1);
  // Lines between the two ends are taken whole. The left edge of the rectangle stays as the caller
  // set it.
  if (Line != start.y() && Line != end.y()) return Text;
  int from = 0, to = static_cast<int>(Text.size());
  // On a selection within one line both tests apply: 4 to 9 gives 5 characters. Both ends are
  // limited to the text, so a column past its end yields an empty piece.
  if (Line == end.y()) to = std::min(to, end.x());
  if (Line == start.y()) from = std::min(static_cast<int>(Text.size()), start.x());
  if (Rect) {
    Rect->setLeft(from * cw - H);
    Rect->setRight(std::max(from, to) * cw - H - 1);
  }
  // The floor of 0 is needed because mid takes a length of -1 as "up to the end".
  return Text.mid(from, std::max(0, to - from));
}

void CDisassemblyWindow::PaintSelection(QPainter& Painter) {
  const int h = m_hScrollBar->value();
  const int first = std::min(m_anchor.y(), m_cursor.y()), last = std::max(m_anchor.y(), m_cursor.y());
  const int visible = GetVisibleLineCount();
  // Starts at the top of the view and stops at its bottom, so selecting a long range costs no more
  // than the rows on the screen.
  for (int i = std::max(first, m_topLine); i <= last && i < m_topLine + visible; ++i) {
    const int r = i - m_topLine;
    QRect rect(QPoint(-h, r * m_lineHeight), QPoint(9999 - h, r * m_lineHeight + m_lineHeight - 1));
    // The text comes from GetLineText and includes the indent, which is why the rectangle starts
    // at the left edge even for instruction rows.
    const QString text = ClipToSelection(i, GetLineText(i), &rect, h);
    Painter.fillRect(rect, SelectionBack());
    Painter.setPen(SelectionText());
    Painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  }
}

QString CDisassemblyWindow::GetSelectedText() {
  if (m_anchor == m_cursor) return QString();
  const int first = std::max(0, std::min(m_anchor.y(), m_cursor.y()));
  // The limits keep a selection that reaches outside the loaded lines within them. With no lines
  // the last index is -1 and the loop does not run.
  const int last = std::min(static_cast<int>(m_range.Lines.size()) - 1, std::max(m_anchor.y(), m_cursor.y()));
  QStringList lines;
  for (int i = first; i <= last; ++i) lines << ClipToSelection(i, GetLineText(i), nullptr, 0);
  // Source lines may hold any character: the copy keeps them as they are.
  return lines.join(QLatin1Char('\n'));
}

QString CDisassemblyWindow::GetWordUnderCursor() {
  static const QRegularExpression boundary(QStringLiteral("(\\b)|(\\n)|(\\r)"));
  const QString text = GetLineText(m_cursor.y());
  const int column = m_cursor.x();
  if (text.isEmpty() || column < 0) return QString();
  int a = -1, b = -1;
  QRegularExpressionMatchIterator it = boundary.globalMatch(text);
  while (it.hasNext()) {
    // Matches of a word boundary have no length, just a position. In "MOV R0, R1" they lie at 0,
    // 3, 4, 6, 8 and 10, so column 5 is enclosed by 4 and 6 and gives "R0".
    const int at = static_cast<int>(it.next().capturedStart());
    if (at <= column) a = at;
    if (at >= column && b < 0) b = at;
  }
  if (a < 0 || b < 0 || a >= b) return QString();
  return text.mid(a, b - a).trimmed();
}

// ---- side bar -------------------------------------------------------------------------------------------

void CDisassemblyWindow::UpdateSidebar() {
  const DASM_WINDOW_HOOKS& hooks = DasmWindow_GetHooks();
  const int visible = GetVisibleLineCount();
  // Nothing is sent until the range fills the whole view, so the bar keeps its previous rows while
  // lines are still to be added.
  if (!m_sideBar || m_topLine < 0 || m_range.Lines.size() < m_topLine + visible) return;
  const U64 pc = CDevice::GetInstance()->GetCachedPC();
  const bool halted = IsHalted();
  const CCallStack* stack = CCallStack::GetInstance();
  const int selected = stack->GetSelectedIndex();
  QList<int> rows, icons, markers;
  QList<int> addrRows;
  QList<U64> starts;
  for (int r = 0; r < visible; ++r) {
    const int n = m_topLine + r;
    if (n >= m_range.Lines.size() || IsPrefixLine(n)) continue;
    const U64 t = GetLineAddr(n);
    addrRows << r;
    starts << t;
    bool bySrcLine = false;
    const int state = hooks.AddrBreakpointState ? hooks.AddrBreakpointState(t, &bySrcLine) : 0;
    TP tp;
    // Without a hook the state stays 0 and the row counts as having no tracepoint.
    std::memset(&tp, 0, sizeof tp);
    if (hooks.TracepointAtAddr) tp = hooks.TracepointAtAddr(t);
    // The address is compared as well, so an answer that belongs to another address does not mark
    // this row.
    const bool hasTp = tp.State != 0 && tp.Address == t;
    int icon = 0;
    // A breakpoint that is on or disabled hides a tracepoint's icon. Icons 3 and 4 stand for
    // breakpoints set through the source line, 1 and 2 for the others, 5 and 6 for the two
    // tracepoint states.
    if (state == BP_STATE_ON)
      icon = bySrcLine ? 3 : 1;
    else if (state == BP_STATE_DISABLED)
      icon = bySrcLine ? 4 : 2;
    else if (hasTp)
      icon = tp.State == 1 ? 5 : tp.State == 2 ? 6 : 0;
    int marker = 0;
    // The program counter's marker shows while no outer frame is selected. With one selected, the
    // marker moves to that frame's address, provided its program counter is valid.
    if (halted && t == pc && selected <= 0) {
      marker = 11;
    } else if (halted && selected > 0) {
      const CCallFrame& frame = stack->GetSelectedFrame();
      if (frame.PCStatus == 0 && frame.PC == t) marker = 10;
    }
    // A tracepoint's operation is shown in the marker place only if no execution marker needs it.
    if (marker == 0 && hasTp) marker = tp.Operation == 0 ? 12 : tp.Operation == 1 ? 13 : 0;
    // The three lists run in parallel, one entry for each row that has something to show.
    if (icon != 0 || marker != 0) {
      rows << r;
      icons << icon;
      markers << marker;
    }
  }
  if (hooks.SetRowIcons) hooks.SetRowIcons(m_sideBar, rows, icons, markers);
  if (hooks.SetRowAddresses) hooks.SetRowAddresses(m_sideBar, addrRows, starts, starts);
}

void CDisassemblyWindow::OnSidebarStateChanged() {
  // Lists every visible row, which OnPaint treats as a whole repaint because the count reaches the
  // number of visible rows.
  m_dirtyRows.clear();
  for (int r = 0; r < GetVisibleLineCount(); ++r) m_dirtyRows << r;
  if (m_canvas) m_canvas->update();
}

// ---- scroll bars, fonts, colours, activation ------------------------------------------------------------

void CDisassemblyWindow::UpdateVertScrollBar() {
  const int visible = GetVisibleLineCount();
  // With 100 lines and 30 visible rows the largest top line is 70. The minimum of 1 keeps a range
  // on the bar even when all lines fit.
  int max = static_cast<int>(m_range.Lines.size()) - visible;
  if (max < 2) max = 1;
  // The bar follows the view here, so its change must not be reported back as a scroll by the
  // user.
  const QSignalBlocker block(m_vScrollBar);
  m_vScrollBar->setRange(0, max);
  // A page is one row less than the view, so one line of the old page stays in sight.
  m_vScrollBar->setPageStep(std::max(1, visible - 1));
  m_vScrollBar->setSingleStep(1);
  m_vScrollBar->setValue(m_topLine);
}

void CDisassemblyWindow::UpdateHorizScrollBar() {
  // Leaves room for the cursor behind the longest text: 800 pixels of text, 8-pixel characters and
  // a 600-pixel canvas give 800 + 8 + 2 - 600 = 210.
  const int max = std::max(0, m_maxTextWidth + m_charWidth + 2 - (m_canvas ? m_canvas->width() : 0));
  if (m_hScrollBar->maximum() != max) m_hScrollBar->setRange(0, max);
  m_hScrollBar->setSingleStep(std::max(1, m_charWidth));
  const bool show = max > 0;
  // Changed just when the state differs, because showing or hiding the bar can resize the canvas
  // and bring another resize event.
  if (m_hScrollFrame->isHidden() == show) m_hScrollFrame->setVisible(show);
}

void CDisassemblyWindow::OnVertScrollbarActionTriggered(int Action) {
  const int visible = GetVisibleLineCount();
  int top = m_topLine;
  switch (Action) {
    case QAbstractSlider::SliderSingleStepAdd:
      top += 1;
      break;
    case QAbstractSlider::SliderSingleStepSub:
      top -= 1;
      break;
    case QAbstractSlider::SliderPageStepAdd:
      top += std::max(1, visible - 1);
      break;
    case QAbstractSlider::SliderPageStepSub:
      top -= std::max(1, visible - 1);
      break;
    case QAbstractSlider::SliderToMinimum:
      // A whole view above the first line, -30 for 30 rows, so that the start of the loaded lines
      // is not taken as the end of scrolling. The maximum likewise goes past the last line.
      top = -visible;
      break;
    case QAbstractSlider::SliderToMaximum:
      top = static_cast<int>(m_range.Lines.size());
      break;
    default:
      // While the thumb is dragged the slider position is already the new one, whereas the bar's
      // value is not yet updated when this action is reported.
      top = m_vScrollBar->sliderPosition();
      break;
  }
  // Past either end the work timer adds lines and the view follows.
  SetTopLine(top);
  // Keep the bar from moving on its own; its value follows the top line.
  QTimer::singleShot(0, this, [this] { UpdateVertScrollBar(); });
}

void CDisassemblyWindow::OnHorizScrollbarActionTriggered(int Action) {
  (void)Action;
  RestartWorkTimer();
  // The update is just queued here. The paint runs later and then reads the bar's new value.
  if (m_canvas) m_canvas->update();
}

void CDisassemblyWindow::OnSizeChanged(int w, int h) {
  (void)w;
  (void)h;
  // The bars and the side bar depend on the new number of visible rows, and the whole canvas is
  // drawn after them.
  UpdateHorizScrollBar();
  UpdateVertScrollBar();
  UpdateSidebar();
  Repaint();
}

void CDisassemblyWindow::OnCallFrameEvaluated(int StackPos, U32 Cnt, U64* paValues, U8* paStatus) {
  (void)StackPos;
  (void)Cnt;
  (void)paValues;
  (void)paStatus;
  // The evaluated frame may be the selected one, whose address carries a marker in the side bar.
  UpdateSidebar();
}

void CDisassemblyWindow::SetFont(int FontID, QFont& Font) {
  const DASM_WINDOW_HOOKS& hooks = DasmWindow_GetHooks();
  if (FontID == FONT_ASM_CODE) {
    // Every conversion between pixels and lines or columns rests on these two values. Until they
    // are set they are 0, and the mouse and scroll methods test for that.
    m_lineHeight = Util_GetFontLineHeight(FONT_ASM_CODE);
    m_charWidth = Util_GetTextWidth(FONT_ASM_CODE, QStringLiteral("0"));
    if (m_sideBar && hooks.ConfigureSideBar) hooks.ConfigureSideBar(m_sideBar, m_lineHeight, IsActive());
    m_canvas->setFont(Font);
  }
  CWindow::SetFont(FontID, Font);
  UpdateHorizScrollBar();
  Repaint();
}

void CDisassemblyWindow::SetColor(int ColorID, QColor& Color) {
  (void)Color;
  const DASM_WINDOW_HOOKS& hooks = DasmWindow_GetHooks();
  // The side bar gets its settings again whichever colour has changed; the stored canvas colour is
  // dropped for its own colour alone.
  if (m_sideBar && hooks.ConfigureSideBar) hooks.ConfigureSideBar(m_sideBar, m_lineHeight, IsActive());
  if (ColorID == COLOR_ASM_BACKG) m_canvasColor = QColor();
  Repaint();
}

void CDisassemblyWindow::SetActive(bool Active) {
  const DASM_WINDOW_HOOKS& hooks = DasmWindow_GetHooks();
  // Takes the new state from the argument, because the base class has not stored it yet. The
  // repaint comes last since the line colours ask IsActive.
  if (m_sideBar && hooks.ConfigureSideBar) hooks.ConfigureSideBar(m_sideBar, m_lineHeight, Active);
  CWindow::SetActive(Active);
  Repaint();
}

void CDisassemblyWindow::OnCursorBlinkTimeout() {
  m_cursorVisible = !m_cursorVisible;
  // Clearing the list makes the next paint a whole one, which removes the cursor in its dark
  // phase.
  m_dirtyRows.clear();
  if (m_canvas) m_canvas->update();
}

void CDisassemblyWindow::UnselectAll() {
  // Anchor and cursor at the same place mean that nothing is selected. The cursor itself does not
  // move.
  m_anchor = m_cursor;
  Repaint();
  UpdateActions();
}

void CDisassemblyWindow::CancelOperation() { UnselectAll(); }
