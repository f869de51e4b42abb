/*
 * Turns a document into rows and shows them in a canvas widget with a caret, a selection,
 * highlights and scroll bars. SetDocument splits the text into rows that view into m_text, so text
 * and rows must change together. OnFontChanged supplies the cell sizes that convert between pixels
 * and display columns, in which tabs are expanded. Events reach the canvas or the frame, pass
 * through eventFilter, and go on to handlers that move the caret first and then extend the
 * selection from it. Several row properties are computed on first use and cached, with -1 for "not
 * computed", so changes to settings or rows must reset them.
 */
#include "ui/windows/source/source_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <memory>

#include "core/core.h"
#include "debuginfo/line_table.h"
#include "foundation/file_types.h"
#include "foundation/format.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "ui/framework/window.h"
#include "ui/theme/theme.h"
#include "ui/widgets/src_tokenizer.h"
#include "ui/widgets/tooltip.h"
#include "ui/windows/source/source_window.h"

namespace {

// The caret's phase flips at each timeout, so one full on and off cycle takes two intervals, 1000
// ms.
constexpr int kBlinkMs = 500;

// Looks the value up at each call, so callers such as ShowsIndicators follow a changed preference
// at once. The tab width and the line number setting are instead copied into members by the
// constructor.
I64 Pref(int id) { return SysVar_GetValue(SysVar_GetInfo(id)); }

// Stands in for a row that does not exist. TextOffset -1 keeps IsInlineRow from taking it for an
// instruction row, and HasCode and Indent are 0 rather than -1 so that they count as already
// computed.
SRC_EDIT_ROW MakeEmptyRow() {
  SRC_EDIT_ROW row;
  row.IsSource = 0;
  row.PlainAscii = 0;
  row.HasCode = 0;
  row.TextOffset = -1;
  row.Indent = 0;
  row.Address = 0;
  row.LastAddress = 0;
  return row;
}

// Row returns a reference to this object for an index out of range, so it must outlive the call
// and stay unchanged. GetRow, which hands out a writable row, uses the copy in m_emptyRow.
const SRC_EDIT_ROW& SharedEmptyRow() {
  static const SRC_EDIT_ROW row = MakeEmptyRow();
  return row;
}

// Word moves stop at word boundaries and line ends.
const QRegularExpression& WordStops() {
  // Compiled once and kept, since each word move searches with it. The word boundary alternative
  // matches no characters, so a match gives a position between two characters.
  static const QRegularExpression stops(QStringLiteral("(\\b)|(\\n)|(\\r)"));
  return stops;
}

void DismissToolTip() { CToolTip::GetInstance()->Dismiss(); }

}  // namespace

// Orders the two ends. A block sorts columns and rows separately and returns an end row that is
// one past the last; a stream selection orders by row, then column, and its end row is included.
// Anchor column 3, row 5 with end column 8, row 2 gives (3,2) to (8,6) as a block, but (8,2) to
// (3,5) as a stream.
void SRC_SELECTION::Normalize(QPoint* start, QPoint* end) const {
  QPoint a(AnchorCol, AnchorRow), e(EndCol, EndRow);
  if (Block) {
    *start = QPoint(std::min(a.x(), e.x()), std::min(a.y(), e.y()));
    *end = QPoint(std::max(a.x(), e.x()), std::max(a.y(), e.y()) + 1);
    return;
  }
  const bool anchorFirst = a.y() < e.y() || (a.y() == e.y() && a.x() < e.x());
  *start = anchorFirst ? a : e;
  *end = anchorFirst ? e : a;
  // An end with one negative part is replaced as a whole: column 4 in row -1 becomes column 0 in
  // row 0. This comes after the ordering, which still sees the raw values.
  if (start->x() < 0 || start->y() < 0) *start = QPoint(0, 0);
  if (end->x() < 0 || end->y() < 0) *end = QPoint(0, 0);
}

// ---- construction

CSourceEditor::CSourceEditor(QWidget* parent, Qt::WindowFlags flags) : QFrame(parent, flags) {
  m_emptyRow = SharedEmptyRow();
  // Clamping happens in 64 bits before the cast, so a huge preference value cannot wrap into a
  // small one. Zero is allowed and means that a tab takes up no columns.
  m_tabWidth = static_cast<int>(std::clamp<I64>(Pref(PREF_TAB_SPACING), 0, 8));
  m_showLineNumbers = Pref(PREF_LINE_NUMBER_FREQ) != 0;
  if (objectName().isEmpty()) setObjectName(QStringLiteral("SourceEditor"));
  resize(615, 720);
  setWindowTitle(QStringLiteral("SourceEditor"));
  setAttribute(Qt::WA_AcceptTouchEvents);
  m_layout = new QGridLayout(this);
  m_layout->setObjectName(QStringLiteral("gridLayout"));
  m_layout->setSpacing(0);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_canvas = new QWidget(this);
  m_canvas->setObjectName(QStringLiteral("canvasWidget"));
  m_canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  m_canvas->setCursor(Qt::IBeamCursor);
  // Moves must arrive with no button held too, because OnMouseMoved changes the pointer shape over
  // the indicator column.
  m_canvas->setMouseTracking(true);
  // Qt does not erase the canvas before a paint event, so painting has to cover each pixel of the
  // area it is asked to draw.
  m_canvas->setAttribute(Qt::WA_OpaquePaintEvent);
  m_canvas->setFocusPolicy(Qt::StrongFocus);
  m_canvas->setAutoFillBackground(false);
  m_layout->addWidget(m_canvas, 0, 0, 2, 1);
  m_blinkTimer = new QTimer(this);
  m_blinkTimer->setInterval(kBlinkMs);
  connect(m_blinkTimer, &QTimer::timeout, this, &CSourceEditor::OnCursorBlinkTimerTimeout);
  qRegisterMetaType<EDIT_EVENT>("EDIT_EVENT");
  connect(this, &CSourceEditor::DocumentEdited, this, &CSourceEditor::OnDocumentEdited);
  // Focus given to the frame goes on to the canvas, where the event filter looks for key presses.
  setFocusProxy(m_canvas);
  // Both objects are watched: the canvas for paint, key, mouse and focus events, the frame for
  // wheel events, which Qt passes up to the parent when the canvas does not accept them.
  m_canvas->installEventFilter(this);
  installEventFilter(this);
  // Needs the timer and the canvas to exist, since it stops the one and repaints the other.
  Reset();
  // All bits set means that there is no program counter, the same value MoveCursorToPc tests for.
  m_pcAddr = ~0ull;
}

// The layout, canvas and timer are children of this frame and are deleted by Qt. The edit buffers
// and the empty buffer are released here by hand.
CSourceEditor::~CSourceEditor() {
  DiscardAllEditBuffers();
  delete m_emptyBuffer;
}

// The bars are borrowed, not owned. Either may be null: the scroll offset then counts as 0 and the
// scrolling methods return early.
void CSourceEditor::SetScrollBars(QScrollBar* vertical, QScrollBar* horizontal) {
  m_vBar = vertical;
  m_hBar = horizontal;
}

// ---- document

void CSourceEditor::SetDocument(const QString& text, const QString& path) {
  // The file number comes first because the edit buffer lookup below, and the remembered
  // expansions, are keyed by it.
  m_fileNo = CSourceWindow::GetFileNo(path);
  m_instTexts.clear();
  // Line highlights belong to the old document's line numbers and go with it. Address highlights
  // are kept, since an address means the same whichever file is shown.
  m_lineHighlights.clear();
  m_filePath = path;
  m_fileSuffix = Util_PathExtension(path);
  m_syntaxMode = Util_GetSyntaxMode(m_fileSuffix);
  // An edited file is shown as its edit buffer holds it.
  const QPlainTextEdit* buffer = m_editBuffers.value(m_fileNo, nullptr);
  m_text = buffer ? buffer->toPlainText() : text;
  // The old rows view into the text that was just replaced, so they are dropped right after it,
  // and no row may be read in between.
  m_rows.clear();
  m_widestRow = -1;
  m_lineCount = 0;

  // One source row per line: every line ended by a line feed, and the rest after the last one.
  const QStringView all(m_text);
  const qsizetype n = all.size();
  // An empty text gives no rows at all, not one empty row, so the code below must cope with a row
  // count of 0.
  if (n > 0) {
    m_rows.reserve(static_cast<size_t>(all.count(u'\n')) + 1);
    const char16_t* s = all.utf16();
    qsizetype start = 0;
    char16_t high = 0;
    // Running one step past the last character lets the same code store the rest after the final
    // line feed. The text "a\n" gives two rows, "a" and an empty one. A carriage return before a
    // line feed stays part of its row.
    for (qsizetype i = 0; i <= n; ++i) {
      if (i < n && s[i] != u'\n') {
        // Combining the characters bit by bit is enough for the test below: the result stays under
        // 128 exactly when each character of the line does.
        high |= s[i];
        continue;
      }
      SRC_EDIT_ROW row;
      row.PlainAscii = high < 128;
      row.TextOffset = static_cast<I32>(start);
      row.Length = static_cast<I32>(i - start);
      row.Line = static_cast<I32>(m_rows.size()) + 1;
      row.Text = all.mid(start, i - start);
      m_rows.push_back(std::move(row));
      start = i + 1;
      high = 0;
    }
    // Taken before the expansions are applied, so the line number column is sized by source lines
    // and does not count inserted instruction rows.
    m_lineCount = static_cast<int>(m_rows.size());
    QList<int> states;
    SrcTokenizer_GetLineStartStates(m_text, &states);
    // The tokenizer's list need not match the rows in length. The common part is copied and
    // further rows keep their default state.
    const size_t count = std::min(m_rows.size(), static_cast<size_t>(states.size()));
    for (size_t i = 0; i < count; ++i) m_rows[i].StartState = states[static_cast<qsizetype>(i)];
  }

  ReapplyExpansions();
  // The caret blinks just for a named document in a focused view. Reset passes an empty path, so
  // the timer it has stopped stays stopped.
  if (!path.isEmpty() && HasFocus()) m_blinkTimer->start();
  DismissToolTip();
  UpdateScrollRanges();
  m_canvas->update();
}

// Shows an empty document by way of SetDocument, then clears the caret and selection state that
// SetDocument leaves alone. Row and column -1 mean that there is no caret.
void CSourceEditor::Reset() {
  m_blinkTimer->stop();
  SetDocument(QString(), QString());
  // Keyed by the number current now, the empty document's: the closed file's lines stay remembered.
  m_expandedLines.remove(m_fileNo);
  m_cursorPhase = false;
  m_stickyColumn = 0;
  m_cursor = QPoint(-1, -1);
  m_selection = SRC_SELECTION();
}

// Accepts any index and gives the shared empty row outside the range, so callers can read without
// checking. The reference holds until the rows change.
const SRC_EDIT_ROW& CSourceEditor::Row(int row) const {
  if (row < 0 || row >= GetRowCount()) return SharedEmptyRow();
  return m_rows[static_cast<size_t>(row)];
}

SRC_EDIT_ROW* CSourceEditor::GetRow(int row) {
  if (row < 0 || row >= GetRowCount()) {
    m_emptyRow = SharedEmptyRow();
    return &m_emptyRow;
  }
  return &m_rows[static_cast<size_t>(row)];
}

// An instruction row under a source line is not source yet has a text offset. The offset test is
// what excludes the empty row, which is not source either.
bool CSourceEditor::IsInlineRow(int row) const {
  const SRC_EDIT_ROW& r = Row(row);
  return !r.IsSource && r.TextOffset >= 0;
}

// Returns the text as displayed, with tabs expanded and the indent of an instruction row in front,
// so that a character's index equals its display column. GetSelectedText cuts by columns and
// depends on this. An empty row gets no indent.
QString CSourceEditor::GetRowText(int row) {
  const SRC_EDIT_ROW& r = Row(row);
  if (r.Text.isEmpty()) return QString();
  QString text = Util_ExpandTabs(r.Text.toString(), m_tabWidth);
  if (IsInlineRow(row)) text.prepend(QLatin1String(Util_Spaces(GetRowIndent(row))));
  return text;
}

int CSourceEditor::GetRowWidth(int row) {
  const SRC_EDIT_ROW& r = Row(row);
  int width = Util_TabColumn(r.Text, r.Length, m_tabWidth);
  if (IsInlineRow(row)) width += GetRowIndent(row);
  return width;
}

// The width is in columns and is cached until m_widestRow is set back to -1. Code that changes
// rows, tab width or indents has to do that, or the horizontal range stays at the old width.
int CSourceEditor::GetWidestRow() {
  if (m_widestRow < 0) {
    int widest = 0;
    for (int r = 0; r < GetRowCount(); ++r) {
      const SRC_EDIT_ROW& row = m_rows[static_cast<size_t>(r)];
      // Without tabs a row's width is its length: most rows need no walk.
      const int width = row.Text.contains(u'\t') || !row.IsSource ? GetRowWidth(r) : row.Length;
      widest = std::max(widest, width);
    }
    m_widestRow = widest;
  }
  return m_widestRow;
}

// The result is kept in the row, so a changed indent preference shows after InvalidateRowFormats
// has set Indent back to -1.
int CSourceEditor::GetRowIndent(int row) {
  if (!IsInlineRow(row)) return 0;
  SRC_EDIT_ROW& r = m_rows[static_cast<size_t>(row)];
  if (r.Indent >= 0) return r.Indent;
  if (Pref(PREF_INDENT_INLINE_ASSEMBLY) == 0) {
    r.Indent = 0;
    return 0;
  }
  // Under an empty line there is nothing to indent by; -1 would read as "not computed".
  const int length = Row(row - r.BackDistance).Length;
  // BackDistance leads back to the row the indent is taken from. Its length, less one, is capped
  // at 5: length 1 gives 0, length 4 gives 3, and length 40 gives 5.
  r.Indent = std::clamp(length - 1, 0, 5);
  return r.Indent;
}

// HasCode has three states: negative for not asked yet, 0 for no and 1 for yes. The line table is
// asked once per row and the answer stays with the row.
bool CSourceEditor::RowHasCode(int row) {
  if (row < 0 || row >= GetRowCount()) return false;
  SRC_EDIT_ROW& r = m_rows[static_cast<size_t>(row)];
  if (r.HasCode < 0)
    r.HasCode = ELFW_SrcLocHasLineStartAddr(CSrcLoc{m_fileNo, static_cast<U32>(r.Line)}) ? 1 : 0;
  return r.HasCode == 1;
}

// Expansions are stored by file number, apart from the rows, so they outlast a change of document.
// The lookup adds no entry for an unknown file.
bool CSourceEditor::IsLineExpanded(const CSrcLoc& loc) const {
  const auto it = m_expandedLines.constFind(loc.FileNo);
  return it != m_expandedLines.constEnd() && it->contains(static_cast<int>(loc.Line));
}

// ---- display settings

void CSourceEditor::SetTabWidth(int width) {
  m_tabWidth = std::clamp(width, 0, 8);
  // The widest row and the spans were worked out for the old tab width, so both caches are
  // dropped.
  m_widestRow = -1;
  for (SRC_EDIT_ROW& r : m_rows) r.Spans.clear();
  m_canvas->update();
}

void CSourceEditor::SetShowLineNumbers(bool show) {
  m_showLineNumbers = show;
  m_canvas->update();
}

void CSourceEditor::SetSyntaxColoring(bool on) {
  m_syntaxColoring = on;
  m_canvas->update();
}

bool CSourceEditor::ShowsIndicators() { return Pref(PREF_SHOW_EXP_INDICATORS) != 0; }

// ---- geometry

int CSourceEditor::GetDigits() const {
  // Counts decimal digits by repeated division: 9 lines need 1 digit, 10 need 2 and 1234 need 4.
  // An empty document still gets 1.
  int digits = 1;
  for (int n = m_lineCount; n >= 10; n /= 10) ++digits;
  return digits;
}

int CSourceEditor::GetLineNumberWidth() const {
  return m_showLineNumbers ? 2 + m_charWidth * GetDigits() + 2 : 0;
}

// The indicator column is as wide as a row is high. With characters 8 wide, rows 16 high and 1234
// lines, the text starts at 36 + 2 + 16 = 54 with both columns, at 2 + 32 + 6 = 40 with numbers
// alone, at 18 with indicators alone and at 4 with neither.
int CSourceEditor::GetTextLeft() const {
  if (ShowsIndicators()) return m_showLineNumbers ? GetLineNumberWidth() + 2 + m_rowHeight : 2 + m_rowHeight;
  return m_showLineNumbers ? 2 + m_charWidth * GetDigits() + 6 : 4;
}

int CSourceEditor::GetFirstVisibleRow() const { return m_vBar ? m_vBar->value() : 0; }

int CSourceEditor::GetVisibleRowCount() const {
  const int h = std::max(m_rowHeight, 1);
  // Rounds up, so a row cut off at the bottom counts: 105 pixels with rows of 20 give 6. Callers
  // that want whole rows subtract for this.
  return (m_canvas->height() + h - 1) / h;
}

int CSourceEditor::HScroll() const { return m_hBar ? m_hBar->value() : 0; }

// The result is not limited to existing rows, so a point below the text gives an index past the
// last one. Division rounds toward zero, so a point less than one row above the canvas still gives
// the first visible row.
int CSourceEditor::GetRowAt(int y) const { return y / std::max(m_rowHeight, 1) + GetFirstVisibleRow(); }

bool CSourceEditor::IsOverIndicatorColumn(int x) const {
  const int n = GetLineNumberWidth();
  return ShowsIndicators() && n < x && x < n + m_rowHeight;
}

double CSourceEditor::TextWidth(const QString& text) const {
  return m_metrics ? m_metrics->horizontalAdvance(text) : 0.0;
}

// Gives the display column at a canvas point, or -1 left of the text. Rounding picks the nearest
// gap between characters, as a caret needs; without it the character under the point is found. At
// width 8, 13 pixels into the text is column 1 unrounded and (13 + 4) / 8 = 2 rounded. With inLine
// set, the column in an instruction row counts from its own text, without the indent.
int CSourceEditor::GetColumnAt(QPoint point, bool round, bool inLine) {
  const int row = GetRowAt(point.y());
  const int textX = point.x() - GetTextLeft() + HScroll() + 2;
  const int half = m_charWidth / 2;
  if (inLine && IsInlineRow(row)) {
    const int x = textX + (round ? half : 0) - m_charWidth * GetRowIndent(row);
    if (x < 0 || m_charWidth < 1) return -1;
    return x / m_charWidth;
  }
  if (row < 0) return -1;
  const SRC_EDIT_ROW& r = Row(row);
  // The half character is added for fixed-width rows alone, because ColumnFromX already picks the
  // nearer side by measuring.
  const int x = textX + (round && r.PlainAscii ? half : 0);
  if (r.PlainAscii) {
    if (x < 0 || m_charWidth < 1) return -1;
    return x / m_charWidth;
  }
  return ColumnFromX(Util_ExpandTabs(r.Text.toString(), m_tabWidth), x);
}

int CSourceEditor::ColumnFromX(const QString& text, int x) const {
  if (x < 0 || !m_metrics) return -1;
  const int length = static_cast<int>(text.size());
  int lo = 0, hi = length;
  // Searches by halves for the longest prefix narrower than x, which relies on longer prefixes not
  // being narrower. This keeps the costly text measurements to a handful even in long lines.
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    const double w = TextWidth(text.left(mid));
    if (std::abs(w - x) < 1e-15) return mid;
    if (w < x)
      lo = mid;
    else
      hi = mid;
  }
  const double wLo = TextWidth(text.left(lo));
  if (lo < length - 1) {
    const double wHi = TextWidth(text.left(lo + 1));
    // Picks the nearer edge of the character: with edges at 10 and 22, x = 15 gives the left one
    // and x = 17 the right one.
    return x - wLo <= wHi - x ? lo : lo + 1;
  }
  // At or beyond the text's end, whole character widths count on: the end itself is the column after the
  // last character.
  if (x >= TextWidth(text) && m_charWidth > 0) return lo + static_cast<int>((x - wLo) / m_charWidth);
  return lo;
}

// The reverse of GetColumnAt, measured from the start of the text without scrolling. Columns past
// the end of the row go on in whole character widths, as in ColumnFromX, so a caret can stand
// there in a block selection.
int CSourceEditor::GetColumnX(int row, int column) {
  if (row < 0) return -1;
  const SRC_EDIT_ROW& r = Row(row);
  if (r.PlainAscii) return column * m_charWidth;
  if (!m_metrics) return -1;
  const QString text = Util_ExpandTabs(r.Text.toString(), m_tabWidth);
  const int length = static_cast<int>(text.size());
  if (column <= length) return static_cast<int>(TextWidth(text.left(std::max(column, 0))));
  return static_cast<int>(TextWidth(text)) + (column - length) * m_charWidth;
}

QPoint CSourceEditor::GetCursorPoint(QPoint pos) {
  return QPoint(GetColumnX(pos.y(), pos.x()) + GetTextLeft() - HScroll(),
                m_rowHeight * (pos.y() - GetFirstVisibleRow()));
}

// The rectangle is in document coordinates, with no scroll offset taken off. QRect includes its
// bottom right corner, hence the subtraction: row 3 at height 20 covers 60 to 79.
QRect CSourceEditor::GetRowRect(int row) {
  const int right = std::max(width() - 1, GetTextLeft() + GetWidestRow() * m_charWidth - 1);
  return QRect(QPoint(0, row * m_rowHeight), QPoint(right, row * m_rowHeight + m_rowHeight - 1));
}

// ---- positions

QPoint CSourceEditor::SrcLocToPos(const CSrcLoc& loc) {
  const qint64 line = loc.Line;
  const qint64 count = GetRowCount();
  const qint64 from = std::min(std::max<qint64>(line - 1, 0), count);
  // A line never sits above its own index, and rows are ordered by line.
  const auto it = std::lower_bound(m_rows.begin() + from, m_rows.end(), line,
                                   [](const SRC_EDIT_ROW& r, qint64 l) { return r.Line < l; });
  const int row = static_cast<int>(it - m_rows.begin());
  if (loc.Column == 0) return QPoint(0, row);
  const SRC_EDIT_ROW& r = Row(row);
  // Returns the origin when the column does not exist in the row. Callers cannot tell this from
  // the real start of the document.
  if (r.TextOffset < 0 || loc.Column >= static_cast<U32>(r.Length)) return QPoint(0, 0);
  return QPoint(Util_TabColumn(r.Text, static_cast<int>(loc.Column), m_tabWidth), row);
}

QPoint CSourceEditor::AddrToPos(U64 address) {
  const CSrcLoc at = ELFW_GetSrcLocAt(address);
  if (at.FileNo == 0 || at.FileNo == 0xFFFFFFFFu || at.Line == 0) return QPoint(0, 0);
  // The line is looked up in the shown file even if the address belongs to another one; the
  // address comparisons below decide whether the row really matches.
  const int row = SrcLocToPos(CSrcLoc{m_fileNo, at.Line}).y();
  if (row < 0 || row >= GetRowCount()) return QPoint(0, 0);
  SRC_EDIT_ROW& r = m_rows[static_cast<size_t>(row)];
  if (!r.IsSource) return QPoint(0, 0);
  // In an expanded line the instruction's own row is wanted, and those rows follow at 1 to
  // InlineCount. In a collapsed line just the line's own start address matches, so an address in
  // the middle of it gives the origin.
  if (r.InlineCount > 0) {
    for (int k = 1; k <= r.InlineCount; ++k)
      if (Row(row + k).Address == address) return QPoint(0, row + k);
    return QPoint(0, 0);
  }
  if (r.Address == ~0ull) r.Address = ELFW_GetSrcLocAddr(CSrcLoc{m_fileNo, static_cast<U32>(r.Line)});
  return r.Address == address ? QPoint(0, row) : QPoint(0, 0);
}

// Uses the caret's row while it is on screen, and otherwise the row of the current program
// location, so that an action does not hit a line the user cannot see.
int CSourceEditor::GetActionRow() {
  const int f = m_cursor.y() - GetFirstVisibleRow();
  if (f >= 0 && f < GetVisibleRowCount()) return m_cursor.y();
  return SrcLocToPos(m_pcSrcLoc).y();
}

// ---- caret

void CSourceEditor::PlaceCursor(int column, int row, std::optional<int> sticky) {
  // The sticky column holds the column asked for, before clamping to the row. Callers that pass no
  // value leave the remembered one as it is, which lets a move through a short row keep it.
  if (sticky) m_stickyColumn = *sticky;
  m_cursor = QPoint(column, row);
  // Scrolls sideways but not up or down; EnsureCursorVisible takes care of the row.
  EnsureColumnVisible(column, 10);
  m_canvas->update();
  emit CursorPositionChanged(m_cursor);
}

void CSourceEditor::SetCursorToPoint(QPoint point) {
  const int row = GetRowAt(point.y());
  const int column = GetColumnAt(point, true, false);
  // A click at column 30 of a row 10 wide puts the caret at 10, while 30 is what is remembered as
  // the sticky column.
  const int clamped = std::clamp(column, 0, std::max(GetRowWidth(row), 0));
  PlaceCursor(clamped, row, column != m_cursor.x() ? std::optional<int>(column) : std::nullopt);
}

void CSourceEditor::SetCursorTextPos(QPoint pos) {
  const int column = std::clamp(pos.x(), 0, std::max(GetRowWidth(pos.y()), 0));
  PlaceCursor(column, pos.y(), pos.x() != m_cursor.x() ? std::optional<int>(pos.x()) : std::nullopt);
}

void CSourceEditor::MoveCursorToPc() {
  const U64 pc = CDevice::GetInstance()->GetCachedPC();
  QPoint pos = pc == ~0ull ? QPoint(0, 0) : AddrToPos(pc);
  // The origin also means that the address was not found, so the program's source location is
  // tried next.
  if (pos == QPoint(0, 0)) pos = SrcLocToPos(m_pcSrcLoc);
  const int row = pos.y();
  const int column = std::max(std::min(pos.x(), GetRowWidth(row)), 0);
  if (pos.x() != m_cursor.x()) m_stickyColumn = pos.x();
  m_cursor = QPoint(column, row);
  EnsureColumnVisible(column, 10);
  m_canvas->update();
  emit CursorPositionChanged(m_cursor);
}

// Without block mode, column 0 leads to the end of the row above, and a caret past the row's end
// is first pulled back to it. In block mode the caret stays in its row, whatever the row's width.
void CSourceEditor::MoveCursorLeft(bool block) {
  const int column = m_cursor.x(), row = m_cursor.y();
  if (block || column - 1 >= 0 || row <= 0) {
    int c = std::max(column - 1, 0);
    if (!block) c = std::min(c, GetRowWidth(row));
    PlaceCursor(c, row, column - 1);
  } else {
    const int w = GetRowWidth(row - 1);
    PlaceCursor(w, row - 1, w);
  }
}

void CSourceEditor::MoveCursorRight(bool block) {
  const int column = m_cursor.x(), row = m_cursor.y();
  // With a row 5 wide and the caret at column 5, a plain move goes to column 0 of the next row,
  // while a block move goes to column 6, past the text. In the last row a plain move stays at the
  // end.
  if (block || column < GetRowWidth(row) || row >= GetRowCount() - 1) {
    int c = column + 1;
    if (!block) c = std::min(c, GetRowWidth(row));
    PlaceCursor(c, row, c != column ? std::optional<int>(c) : std::nullopt);
  } else {
    PlaceCursor(0, row + 1, column != 0 ? std::optional<int>(0) : std::nullopt);
  }
}

void CSourceEditor::MoveCursorToRowStart() {
  PlaceCursor(0, m_cursor.y(), m_cursor.x() != 0 ? std::optional<int>(0) : std::nullopt);
}

void CSourceEditor::MoveCursorToRowEnd() {
  const int w = GetRowWidth(m_cursor.y());
  PlaceCursor(w, m_cursor.y(), w);
}

void CSourceEditor::MoveCursorToTextStart() {
  PlaceCursor(0, 0, m_cursor.x() != 0 ? std::optional<int>(0) : std::nullopt);
}

void CSourceEditor::MoveCursorToTextEnd() {
  const int row = GetRowCount() - 1;
  const int w = GetRowWidth(row);
  PlaceCursor(w, row, w);
}

void CSourceEditor::MoveCursorToFirstVisibleRow() {
  const int row = std::max(GetFirstVisibleRow(), 0);
  PlaceCursor(std::min(m_cursor.x(), GetRowWidth(row)), row, std::nullopt);
}

void CSourceEditor::MoveCursorToLastVisibleRow() {
  // The visible count includes a row cut off at the bottom, so with top row 10 and a count of 6
  // the last whole row is 14.
  const int row = std::min(GetFirstVisibleRow() + GetVisibleRowCount() - 2, GetRowCount() - 1);
  PlaceCursor(std::min(m_cursor.x(), GetRowWidth(row)), row, std::nullopt);
}

// Turns a display column into an index into the unexpanded text. With tab width 4, column 4 of
// "a\tb" is index 2, and so are columns 2 and 3 inside the tab. A column past the end gives the
// text's length.
int CSourceEditor::CharIndexOfColumn(int row, int column) {
  const QStringView text = Row(row).Text;
  int i = 0, c = 0;
  while (i < text.size() && c < column) {
    if (text[i] == u'\t')
      c = m_tabWidth > 0 ? c + m_tabWidth - c % m_tabWidth : c;
    else
      ++c;
    ++i;
  }
  return i;
}

bool CSourceEditor::IsCursorAtLineEnd() {
  const SRC_EDIT_ROW& r = Row(m_cursor.y());
  if (r.TextOffset < 0 || !r.IsSource) return false;
  // The index stops at the row's length, so a caret at or past the end lands on the character that
  // ended the line. At the very end of the document there is none, and the result is false.
  const qsizetype at = r.TextOffset + CharIndexOfColumn(m_cursor.y(), m_cursor.x());
  return at < m_text.size() && (m_text[at] == u'\n' || m_text[at] == u'\r');
}

QPoint CSourceEditor::PosOfCharIndex(int line, int index) {
  const int row = SrcLocToPos(CSrcLoc{m_fileNo, static_cast<U32>(line)}).y();
  const int column = std::min(Util_TabColumn(Row(row).Text, index, m_tabWidth), GetRowWidth(row));
  return QPoint(column, row);
}

void CSourceEditor::MoveCursorWordRight() {
  const int row = m_cursor.y();
  if (IsCursorAtLineEnd()) {
    if (row + 1 < GetRowCount())
      PlaceCursor(0, row + 1, m_cursor.x() != 0 ? std::optional<int>(0) : std::nullopt);
    return;
  }
  const SRC_EDIT_ROW& r = Row(row);
  const qsizetype offset = std::max(r.TextOffset, 0);
  const int line = r.Line;
  // Starting one character further skips a boundary at the caret itself, which would leave it in
  // place. In "foo bar", column 0 searches from 1 and stops at 3.
  const qsizetype from = offset + CharIndexOfColumn(row, m_cursor.x()) + 1;
  const qsizetype p = from <= m_text.size() ? m_text.indexOf(WordStops(), from) : -1;
  if (p < 0) {
    MoveCursorToTextEnd();
    return;
  }
  const QPoint pos = PosOfCharIndex(line, static_cast<int>(p - offset));
  PlaceCursor(pos.x(), pos.y(), pos.x() != m_cursor.x() ? std::optional<int>(pos.x()) : std::nullopt);
}

void CSourceEditor::MoveCursorWordLeft() {
  const int row = m_cursor.y();
  if (m_cursor.x() <= 0) {
    if (row > 0) {
      const int w = GetRowWidth(row - 1);
      PlaceCursor(w, row - 1, w);
    }
    return;
  }
  const SRC_EDIT_ROW& r = Row(row);
  const qsizetype offset = std::max(r.TextOffset, 0);
  const int line = r.Line;
  // Searching backward from one character before the caret finds the previous stop: in "foo bar",
  // column 7 searches from 6 and stops at 4, the start of "bar".
  const qsizetype from = offset + CharIndexOfColumn(row, m_cursor.x()) - 1;
  const qsizetype p = from >= 0 ? m_text.lastIndexOf(WordStops(), from) : -1;
  if (p < 0) {
    MoveCursorToTextStart();
    return;
  }
  const QPoint pos = PosOfCharIndex(line, static_cast<int>(p - offset));
  PlaceCursor(pos.x(), pos.y(), pos.x() != m_cursor.x() ? std::optional<int>(pos.x()) : std::nullopt);
}

// ---- selection

void CSourceEditor::SelectText(QPoint pos, int length) {
  const int row = pos.y();
  if (row < 0 || row > GetRowCount()) return;
  const int w = GetRowWidth(row);
  int start = pos.x();
  // A start past the row's end gives an empty selection at the end, and a length that is too long
  // is cut to the row.
  if (start > w) {
    start = w;
    length = 0;
  } else {
    length = std::min(length, w - start);
  }
  // Callers such as the double click pass a column within the row's own text, while selection
  // columns include the indent of an instruction row.
  if (IsInlineRow(row)) start += GetRowIndent(row);
  m_selection.Block = false;
  m_selection.AnchorCol = start;
  m_selection.AnchorRow = row;
  m_selection.EndCol = start + length;
  m_selection.EndRow = row;
  m_canvas->update();
  emit TextSelectionChanged();
  const int end = start + length;
  if (end != m_cursor.x()) m_stickyColumn = end;
  // The caret goes to the end of the selection. It is set directly, without PlaceCursor, so
  // CursorPositionChanged is not emitted.
  m_cursor = QPoint(std::max(std::min(end, w), 0), row);
  EnsureColumnVisible(m_cursor.x(), 10);
  m_canvas->update();
}

void CSourceEditor::SelectAll() {
  m_selection.Block = false;
  m_selection.AnchorCol = 0;
  m_selection.AnchorRow = 0;
  m_selection.EndCol = 0;
  // The end is column 0 of the row after the last. That row reads as empty, so the copied text of
  // the whole document ends in a line feed.
  m_selection.EndRow = GetRowCount();
  m_canvas->update();
  emit TextSelectionChanged();
}

void CSourceEditor::ClearSelection() {
  const SRC_SELECTION none;
  m_selection.Block = false;
  // Every resume clears the selection: one that was not there asks for no repaint.
  if (m_selection.AnchorCol == none.AnchorCol && m_selection.AnchorRow == none.AnchorRow &&
      m_selection.EndCol == none.EndCol && m_selection.EndRow == none.EndRow)
    return;
  m_selection.Clear();
  m_canvas->update();
  emit TextSelectionChanged();
}

void CSourceEditor::RemoveCursor() {
  m_cursor = QPoint(-1, -1);
  m_canvas->update();
}

// For changes in how rows are formatted, such as the indent preference. The widest row goes too,
// since indents are part of the widths.
void CSourceEditor::InvalidateRowFormats() {
  for (SRC_EDIT_ROW& r : m_rows) {
    r.Spans.clear();
    r.Indent = -1;
  }
  m_widestRow = -1;
  m_canvas->update();
}

QString CSourceEditor::GetSelectedText() {
  if (!m_selection.IsSet()) return QString();
  QPoint start, end;
  m_selection.Normalize(&start, &end);
  QStringList parts;
  if (m_selection.Block) {
    // A block's end row is exclusive, unlike the stream case below, matching what Normalize
    // returns. Rows shorter than the block give shorter or empty parts.
    for (int r = start.y(); r < end.y(); ++r) parts << GetRowText(r).mid(start.x(), end.x() - start.x());
  } else {
    for (int r = start.y(); r <= end.y(); ++r) {
      QString text = GetRowText(r);
      if (r == start.y() && r == end.y())
        text = text.mid(start.x(), end.x() - start.x());
      else if (r == start.y())
        text = text.mid(start.x());
      else if (r == end.y())
        text = text.left(end.x());
      parts << text;
    }
  }
  return parts.join(QLatin1Char('\n'));
}

// The caret must already be at the point, because a stream selection in a source row takes its end
// from m_cursor. Both mouse handlers call SetCursorToPoint first.
void CSourceEditor::ExtendSelectionTo(QPoint point) {
  const QPoint anchor = m_selection.AnchorCol >= 0 && m_selection.AnchorRow >= 0
                            ? QPoint(m_selection.AnchorCol, m_selection.AnchorRow)
                            : QPoint(0, 0);
  const QPoint end = m_selection.EndCol >= 0 && m_selection.EndRow >= 0
                         ? QPoint(m_selection.EndCol, m_selection.EndRow)
                         : QPoint(0, 0);
  // If neither end is set, both read as the origin and the selection starts there. An incomplete
  // selection whose ends differ is left alone.
  if (!m_selection.IsComplete() && end != anchor) return;
  QPoint to;
  if (m_selection.Block) {
    // A block takes the column from the point rather than from the caret, which is clamped to its
    // row, so the block can reach past short rows.
    to = QPoint(GetColumnAt(point, true, false), GetRowAt(point.y()));
  } else if (!IsInlineRow(m_cursor.y())) {
    to = m_cursor;
  } else {
    to = QPoint(GetColumnAt(point, true, true) + GetRowIndent(m_cursor.y()), m_cursor.y());
  }
  if (to.x() < 0 || to.y() < 0) return;
  if (!m_selection.IsComplete()) {
    m_selection.AnchorCol = anchor.x();
    m_selection.AnchorRow = anchor.y();
  }
  m_selection.EndCol = to.x();
  m_selection.EndRow = to.y();
  m_canvas->update();
  emit TextSelectionChanged();
}

// ---- text under a point

QString CSourceEditor::GetTextAt(QPoint point, int mode, bool round) {
  const int row = GetRowAt(point.y());
  // Counts from the row's own text, because the string searched below has no indent in front.
  const int column = GetColumnAt(point, round, true);
  const QString text = Util_ExpandTabs(Row(row).Text.toString(), m_tabWidth);
  int start = 0, length = 0;
  if (mode == 0)
    Util_WordBounds(text, column, &start, &length);
  else if (mode == 1)
    SrcTokenizer_FindExpressionAt(text, column, &start, &length);
  else
    return QString();
  return length > 0 ? text.mid(start, length) : QString();
}

QString CSourceEditor::GetTextAtCursor(int mode) {
  // Going through pixels and back takes off the indent of an instruction row: with an indent of 5,
  // caret column 8 becomes column 3 of the text.
  const int column = GetColumnAt(GetCursorPoint(m_cursor), true, true);
  const QString text = Util_ExpandTabs(Row(m_cursor.y()).Text.toString(), m_tabWidth);
  int start = -1, length = 0;
  if (mode == 0)
    Util_WordBounds(text, column, &start, &length);
  else if (mode == 2)
    Util_IncludeNameSpan(text, column, &start, &length);
  else
    return QString();
  return start >= 0 && length > 0 ? text.mid(start, length) : QString();
}

// ---- scrolling

void CSourceEditor::UpdateScrollRanges() {
  if (!m_vBar || !m_hBar) return;
  const int w = m_canvas->width(), height = m_canvas->height();
  // The number of pixels that do not fit. A text start of 54 and a widest row of 120 columns at
  // width 8 in a canvas 800 wide give 54 + 2 + 960 - 800 = 216.
  const int m = GetTextLeft() + 2 + GetWidestRow() * m_charWidth - w;
  if (m >= 0 && m != m_hBar->maximum()) {
    m_hBar->setRange(0, m);
    m_hBar->setSingleStep(std::max(m_charWidth, 1));
    m_hBar->setPageStep(std::max(w, 1));
  }
  m_hBar->setVisible(m > 0);
  if (m <= 0) m_hBar->setRange(0, 0);
  const int rows = GetRowCount(), v = GetVisibleRowCount();
  // Allows for the cut-off row in the count: 100 rows with 6 counted give 95, and rows 95 to 99
  // then fit whole. Ranges are set when they differ, since this runs with each paint.
  const int u = std::max(0, rows - v + 1);
  if (u != m_vBar->maximum()) {
    m_vBar->setRange(0, u);
    m_vBar->setSingleStep(1);
    m_vBar->setPageStep(std::max(v - 1, 1));
  }
  // Multiplied in 64 bits, because rows times height can exceed an int in a very long document.
  m_vBar->setVisible(static_cast<qint64>(rows) * m_rowHeight > height);
}

// Scrolls as little as it can, keeping margin rows beyond the target. With top row 10 and 6 rows
// counted, row 15 and no margin give 15 - 6 + 2 = 11, which makes row 15 the last whole row. Rows
// already in view return without scrolling.
void CSourceEditor::EnsureRowVisible(int row, int margin) {
  if (!m_vBar) return;
  const int top = GetFirstVisibleRow(), v = GetVisibleRowCount();
  const int f = row - top;
  int newTop = 0;
  if (f < 0)
    newTop = row - margin;
  else if (f >= v - 2)
    newTop = row + margin - v + 2;
  else
    return;
  m_vBar->setValue(std::clamp(newTop, 0, std::max(m_vBar->maximum(), 0)));
  DismissToolTip();
}

// Signed pixels from the column to the nearer edge of the allowed area, 0 inside it. Text left at
// 54, width 8, column 120 gives x = 1014; an 800 wide canvas with margin 10 and no scrolling ends
// at 719, so the distance is 295.
int CSourceEditor::GetHorizontalDistance(int column, int margin) {
  const int x = GetTextLeft() + column * m_charWidth;
  const int left = GetLineNumberWidth() + m_rowHeight + margin * m_charWidth + HScroll();
  if (x < left) return x - left;
  const int right = HScroll() + m_canvas->width() - 1 - margin * m_charWidth;
  if (x > right) return x - right;
  return 0;
}

void CSourceEditor::EnsureColumnVisible(int column, int margin) {
  if (!m_hBar) return;
  if (margin == -1) margin = 10;
  // A narrow margin decides whether to scroll and the full one how far. The caret can thus move
  // several columns after a scroll before the next one is needed.
  if (GetHorizontalDistance(column, 1) == 0) return;
  const int d = GetHorizontalDistance(column, margin);
  if (d < 0) {
    m_hBar->setValue(std::clamp(m_hBar->value() + d, 0, std::max(m_hBar->maximum(), 0)));
    DismissToolTip();
  } else if (d > 0) {
    ScrollBy(d, 0);
  }
}

// Returns the distance really moved, which is less than asked at the ends of a range: from 5, a
// step of -20 stops at 0 and returns -5.
QPoint CSourceEditor::ScrollBy(int dx, int dy) {
  if (!m_hBar || !m_vBar) return QPoint(0, 0);
  const int h0 = m_hBar->value(), v0 = m_vBar->value();
  if (dx != 0) m_hBar->setValue(std::clamp(h0 + dx, 0, std::max(m_hBar->maximum(), 0)));
  if (dy != 0) m_vBar->setValue(std::clamp(v0 + dy, 0, std::max(m_vBar->maximum(), 0)));
  DismissToolTip();
  return QPoint(m_hBar->value() - h0, m_vBar->value() - v0);
}

void CSourceEditor::EnsureCursorVisible() {
  // Shows the caret and restarts the interval, so that it stays visible for a full period after a
  // move instead of blinking off at once.
  m_cursorPhase = true;
  if (m_blinkTimer->isActive()) m_blinkTimer->start();
  const int row = std::max(m_cursor.y(), -1);
  const int f = row - GetFirstVisibleRow();
  // A caret in view, or just above it, needs the smallest scroll. A jump from further away leaves
  // a quarter of the view between the caret and the edge.
  if (f >= -1 && f < GetVisibleRowCount()) {
    EnsureRowVisible(row, 0);
    EnsureColumnVisible(m_cursor.x(), 0);
  } else {
    EnsureRowVisible(row, GetVisibleRowCount() / 4);
    EnsureColumnVisible(m_cursor.x(), 10);
  }
}

// The nearest CWindow among the parents decides, so focus counts for the whole window. It is
// tested before the top-level check, since it may itself be top level; without one, the widgets'
// own focus is used.
bool CSourceEditor::HasFocus() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* window = qobject_cast<CWindow*>(w)) return window->HasFocus();
    if (w->isWindow()) break;
  }
  return m_canvas->hasFocus() || hasFocus();
}

// ---- highlights

void CSourceEditor::SetLineHighlight(int line, QRgb color) {
  m_lineHighlights.insert(line, color);
  m_canvas->update();
}

void CSourceEditor::SetAddrHighlight(U64 address, QRgb color) {
  m_addrHighlights.insert(address, color);
  m_canvas->update();
}

void CSourceEditor::SetPcAddr(U64 address) {
  if (address == m_pcAddr) return;
  m_pcAddr = address;
  m_canvas->update();
}

void CSourceEditor::SetPcSrcLoc(const CSrcLoc& loc) {
  if (loc == m_pcSrcLoc) return;
  m_pcSrcLoc = loc;
  m_canvas->update();
}

void CSourceEditor::RemoveHighlights(const QColor& color) {
  if (m_filePath.isEmpty()) return;
  // Counted before clearing, so that the last step knows whether anything was removed. An invalid
  // color means all highlights, a valid one just those of that color.
  qsizetype removed = m_lineHighlights.size() + m_addrHighlights.size();
  if (!color.isValid()) {
    m_lineHighlights.clear();
    m_addrHighlights.clear();
  } else {
    const QRgb argb = color.rgba();
    removed = m_lineHighlights.removeIf([argb](const auto& it) { return it.value() == argb; }) +
              m_addrHighlights.removeIf([argb](const auto& it) { return it.value() == argb; });
  }
  // Each resume clears them; the program's semihosting calls resume it often while nothing is highlighted.
  if (removed) m_canvas->update();
}

// ---- slots

bool CSourceEditor::OnPaint(QWidget* widget) {
  if (widget != m_canvas) return false;
  // Done before painting, because a new range can change the scroll values from which row and
  // column positions are computed.
  UpdateScrollRanges();
  Paint();
  return true;
}

void CSourceEditor::OnFontChanged(const QFont& font) {
  // Whole-pixel glyph advances, so that fixed-width arithmetic and drawn text agree.
  QFont f(font);
  f.setHintingPreference(QFont::PreferFullHinting);
  setFont(f);
  m_canvas->setFont(f);
  m_metrics.emplace(f);
  // The width of one digit and the line height form the cell on which the column and row
  // arithmetic is built. Until the first font arrives there are no metrics, and measured positions
  // fall back to 0 or -1.
  m_charWidth = static_cast<int>(m_metrics->horizontalAdvance(QLatin1Char('0')));
  m_rowHeight = static_cast<int>(m_metrics->height());
  m_strokeWidth = std::max(Util_GetFontStrokeWidth(f), 1);
  m_lineNumberDigitWidth = Util_GetTextWidth(FONT_LINE_NUMBERS, QStringLiteral("0"));
  m_widestRow = -1;
  m_canvas->update();
}

void CSourceEditor::OnActionSelectAllTriggered() { SelectAll(); }

void CSourceEditor::OnActionCopyTriggered() {
  QGuiApplication::clipboard()->setText(GetSelectedText(), QClipboard::Clipboard);
}

void CSourceEditor::OnCursorBlinkTimerTimeout() {
  m_cursorPhase = !m_cursorPhase;
  // Only the caret changes: the rest of the view is neither drawn again nor sent to the screen.
  m_canvas->update(GetCaretRect());
}

QRect CSourceEditor::GetCaretRect() {
  const QPoint at = GetCursorPoint(m_cursor);
  // Two pixels wide, starting one left of the column's edge. A blink repaints just this area, so
  // the caret must be drawn within it.
  return QRect(at.x() - 1, at.y(), 2, m_rowHeight);
}

void CSourceEditor::OnHScrollBarValueChanged(int) { m_canvas->update(); }

void CSourceEditor::OnVScrollBarValueChanged(int) { m_canvas->update(); }

void CSourceEditor::OnMouseButtonClicked(const QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  const int row = GetRowAt(point.y());
  // The indicator belongs to the line's expansion, not to the caret.
  if (IsOverIndicatorColumn(point.x()) && RowHasCode(row)) {
    ToggleRowExpansion(row);
    return;
  }
  if (row != -1) {
    // Comes before the selection code, which reads the caret's new position.
    SetCursorToPoint(point);
    if (event->buttons() & Qt::LeftButton) {
      if (event->modifiers() & Qt::ShiftModifier) {
        ExtendSelectionTo(point);
      } else if (point.x() < GetTextLeft() - 2) {
        m_selection.Clear();
        m_canvas->update();
      } else {
        if (event->modifiers() & Qt::AltModifier) {
          m_selection.Block = true;
          m_selection.AnchorCol = GetColumnAt(point, true, false);
          m_selection.AnchorRow = row;
        } else {
          m_selection.Block = false;
          m_selection.AnchorCol =
              IsInlineRow(row) ? GetColumnAt(point, true, true) + GetRowIndent(row) : m_cursor.x();
          m_selection.AnchorRow = IsInlineRow(row) ? row : m_cursor.y();
        }
        // Both ends are equal after a plain press, giving an empty selection that a drag then
        // extends from its anchor.
        m_selection.EndCol = m_selection.AnchorCol;
        m_selection.EndRow = m_selection.AnchorRow;
        m_canvas->update();
        emit TextSelectionChanged();
      }
    }
  }
  if (event->buttons() & Qt::RightButton) emit CustomContextMenuRequested(point);
}

void CSourceEditor::OnMouseButtonDoubleClicked(const QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  // Qt sends a double click in place of the second press, so it is handled as a press here, and
  // two quick clicks toggle the line twice.
  if (IsOverIndicatorColumn(point.x())) {
    OnMouseButtonClicked(event);
    return;
  }
  if (!(event->buttons() & Qt::LeftButton)) return;
  const int row = GetRowAt(point.y());
  // Not rounded: the word under the pointer is wanted, not the nearest gap between characters.
  const int column = GetColumnAt(point, false, true);
  int start = 0, length = 0;
  Util_WordBounds(Util_ExpandTabs(Row(row).Text.toString(), m_tabWidth), column, &start, &length);
  SelectText(QPoint(start, row), length);
  m_canvas->update();
}

void CSourceEditor::OnMouseButtonReleased(const QMouseEvent*) {}

void CSourceEditor::OnMouseMoved(const QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  const bool overIndicator = IsOverIndicatorColumn(point.x());
  const Qt::CursorShape shape = overIndicator ? Qt::ArrowCursor : Qt::IBeamCursor;
  if (m_canvas->cursor().shape() != shape) m_canvas->setCursor(shape);
  if (!(event->buttons() & Qt::LeftButton)) return;
  SetCursorToPoint(point);
  // A drag over the indicator column moves the caret but leaves the selection's end where it was.
  if (!overIndicator) ExtendSelectionTo(point);
  m_canvas->update();
}

void CSourceEditor::OnMouseWheelScrolled(const QWheelEvent* event) {
  if (m_blinkTimer->isActive()) m_blinkTimer->start();
  const QPoint delta = event->angleDelta();
  // A purely horizontal turn goes to the horizontal bar, and a diagonal one to the vertical bar.
  QScrollBar* bar = delta.x() != 0 && delta.y() == 0 ? m_hBar : m_vBar;
  if (bar) {
    // Delivery changes an event's accepted state and this one is const, so the bar gets a copy.
    // sendEvent does not take ownership, so the copy is freed here.
    std::unique_ptr<QEvent> copy(event->clone());
    QCoreApplication::sendEvent(bar, copy.get());
  }
  DismissToolTip();
}

bool CSourceEditor::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == m_canvas && type == QEvent::Paint) {
    m_paintRect = static_cast<QPaintEvent*>(event)->rect();
    // Returning true ends the event, so the canvas's own paint handler does not run after it.
    return OnPaint(m_canvas);
  }
  // Keys also reach an empty document: an empty file can be typed into.
  if (watched == m_canvas && type == QEvent::KeyPress) {
    if (OnKeyPressed(static_cast<QKeyEvent*>(event))) return true;
    return QFrame::eventFilter(watched, event);
  }
  if (watched == m_canvas && type == QEvent::KeyRelease) OnKeyReleased(static_cast<QKeyEvent*>(event));
  // Without rows, the mouse, wheel and focus handling below is skipped, so gaining focus does not
  // start the caret blinking in an empty document.
  if (GetRowCount() == 0) return QFrame::eventFilter(watched, event);
  if (watched == m_canvas) {
    // These events are handled here and still passed on to the canvas, unlike paint events and the
    // keys that OnKeyPressed accepts.
    switch (type) {
      case QEvent::MouseButtonPress:
        OnMouseButtonClicked(static_cast<QMouseEvent*>(event));
        break;
      case QEvent::MouseButtonDblClick:
        OnMouseButtonDoubleClicked(static_cast<QMouseEvent*>(event));
        break;
      case QEvent::MouseButtonRelease:
        OnMouseButtonReleased(static_cast<QMouseEvent*>(event));
        break;
      case QEvent::MouseMove:
        OnMouseMoved(static_cast<QMouseEvent*>(event));
        break;
      case QEvent::FocusOut:
        m_blinkTimer->stop();
        break;
      case QEvent::FocusIn:
        m_blinkTimer->start();
        break;
      default:
        break;
    }
  } else if (watched == this && type == QEvent::Wheel) {
    OnMouseWheelScrolled(static_cast<QWheelEvent*>(event));
  }
  return QFrame::eventFilter(watched, event);
}
