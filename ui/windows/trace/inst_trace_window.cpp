/*
 * Builds the instruction trace window and keeps its display model in step with the trace store.
 * Each read from the device goes into the store first and then, if the window is visible, into the
 * model; a window shown after being hidden rebuilds the model from the store. Selection, hit
 * testing and geometry all work on offsets that grow upwards from the newest end, with OffsetAtY
 * and ContentToCanvas converting to and from canvas pixels. Painting is driven by IsRepaintNeeded,
 * which compares the present state with the last one accepted for painting.
 */
#include "ui/windows/trace/inst_trace_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "core/trace_store.h"
#include "core/trace_timing.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/sys_var_ids.h"
#include "target/device.h"
#include "ui/framework/backtrace_highlight.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/scroll_bar64.h"
#include "ui/windows/source/find_results_window.h"
#include "ui/windows/source/side_bar.h"
#include "ui/windows/trace/inst_trace_text.h"

namespace {

// Set by the constructor and cleared by the destructor of the same window; GetInstance and Exists
// rely on it.
CInstTraceWindow* g_instance = nullptr;

// A time-stamp file above this size is cut back before the next write.
constexpr qint64 kTimestampFileLimit = 16000000;
// What is kept of it: whole 12-byte records, so that every later record stays framed.
constexpr qint64 kTimestampFileKeep = 15996;

// Kind 0 is an error, 1 a warning, and anything else information. The destructor compares against
// this function's address to recognise its own callback.
void LogStoreMessage(const char* text, int kind) {
  const QString message = QString::fromUtf8(text);
  if (kind == 0)
    Log_Error(message);
  else if (kind == 1)
    Log_Warning(message);
  else
    Log_Info(message);
}

}  // namespace

CInstTraceWindow::CInstTraceWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Instruction Trace")) {
  // Registered before anything else, so that a GetInstance call made during construction finds
  // this window instead of creating a second one.
  if (!g_instance) g_instance = this;
  m_icons = std::make_unique<CSideBar>(nullptr);
  ITrace_SetLogCallback(&LogStoreMessage);
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("InstrTraceWindow"));
  central->setWindowIcon(Util_GetIcon(QStringLiteral("function.png")));
  auto* grid = new QGridLayout(central);
  grid->setObjectName(QStringLiteral("gridLayout"));
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  m_canvas = new QWidget(central);
  m_canvas->setObjectName(QStringLiteral("canvasWidget"));
  m_canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  m_canvas->setCursor(Qt::IBeamCursor);
  m_canvas->setMouseTracking(true);
  m_canvas->setFocusPolicy(Qt::StrongFocus);
  m_vScroll = new CLongRangeScrollBar(Qt::Vertical, central);
  m_vScroll->setObjectName(QStringLiteral("verticalScrollBar"));
  // Value 0 is the newest end, at the bottom.
  m_vScroll->setInvertedAppearance(true);
  m_vScroll->setInvertedControls(false);
  m_vScroll->SetMaxRange(0);
  m_vScroll->hide();
  m_hScroll = new QScrollBar(Qt::Horizontal, central);
  m_hScroll->setObjectName(QStringLiteral("horizontalScrollBar"));
  m_hScroll->setRange(0, 0);
  m_hScroll->hide();
  auto* spacer = new QFrame(central);
  spacer->setObjectName(QStringLiteral("spacerFrame"));
  spacer->setFrameShape(QFrame::NoFrame);
  spacer->setFrameShadow(QFrame::Raised);
  spacer->setAutoFillBackground(true);
  spacer->hide();
  grid->addWidget(m_canvas, 0, 0);
  grid->addWidget(m_vScroll, 0, 1);
  grid->addWidget(m_hScroll, 1, 0);
  grid->addWidget(spacer, 1, 1);
  setCentralWidget(central);
  setFocusProxy(m_canvas);
  BuildForm();
  setContextMenuPolicy(Qt::CustomContextMenu);

  m_updateTimer = new QTimer(this);
  m_updateTimer->setInterval(kUpdateMs);
  m_caretTimer = new QTimer(this);
  m_caretTimer->setInterval(500);
  // Both stay with the window while it is hidden or disconnected: it catches up from the store.
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
  ConnectForm();
  installEventFilter(this);
  m_canvas->installEventFilter(this);

  m_icons->LoadIcons();
  m_asmFont = Util_GetCurrentFont(FONT_ASM_CODE);
  m_appFont = Util_GetCurrentFont(FONT_APP);
  // Needs the side bar and both fonts, which are set just above, and gives the model its first row
  // and header heights.
  TakeFontMetrics();

  // Paired with ITrace_FreeTimeRefs in the destructor: the time references live as long as this
  // window.
  ITrace_CreateTimeRefs();
  emit ContentChanged();
}

CInstTraceWindow::~CInstTraceWindow() {
  ITrace_FreeTimeRefs();
  // The callback is removed just when it is still this one, so a callback set later by other code
  // survives.
  if (ITrace_GetLogCallback() == &LogStoreMessage) ITrace_SetLogCallback(nullptr);
  m_model.ClearTraceBlocks();
  if (m_timestampFile.isOpen()) m_timestampFile.close();
  if (g_instance == this) g_instance = nullptr;
}

CInstTraceWindow* CInstTraceWindow::GetInstance(QWidget* parent) {
  // The pointer from new is not lost: the constructor stores it in g_instance. The parent counts
  // only on the call that creates the window.
  if (!g_instance) new CInstTraceWindow(parent);
  return g_instance;
}

bool CInstTraceWindow::Exists() { return g_instance != nullptr; }

U64 CInstTraceWindow::GetCurrentPC() { return CDevice::GetInstance()->GetCachedPC(); }

U64 CInstTraceWindow::GetInstAddr(I64 inst) const {
  return CInstTraceText::GetInstAddr(inst, GetCurrentPC());
}

// ---- fonts ----

void CInstTraceWindow::TakeFontMetrics() {
  // Qt 6 has no forced integer metrics: QFontMetrics answers whole pixels.
  const QFontMetrics asmMetrics(m_asmFont);
  // Row height and character width are divisors in GetVisibleRows and ItemAt, so neither may be 0.
  m_rowHeight = std::max(asmMetrics.lineSpacing(), 1);
  m_charWidth = std::max(asmMetrics.horizontalAdvance(QLatin1Char('0')), 1);
  m_markerWidth = m_rowHeight;
  // Two thirds of the row, truncated: a row of 16 gives 10.
  m_markerIconHeight = static_cast<int>(2 * m_rowHeight / 3.0);
  m_headerFontHeight = QFontMetrics(m_appFont).height();
  m_icons->m_rowHeight = m_rowHeight;
  m_icons->UpdateIconSizes(std::max(m_rowHeight - 5, 1));
  // The header height, font height plus 3, is repeated in the rectangle methods below and must
  // stay the same there. The order matters: SetMetrics only stores the numbers, block heights are
  // then computed from them, and offsets from the heights.
  m_model.SetMetrics(m_rowHeight, m_headerFontHeight + 3);
  m_model.UpdateAllBlockHeights();
  m_model.UpdateBlockOffsets();
  m_viewDirty = true;
}

void CInstTraceWindow::SetFont(int FontID, QFont& Font) {
  CWindow::SetFont(FontID, Font);
  if (FontID == FONT_ASM_CODE)
    m_asmFont = Font;
  else if (FontID == FONT_APP)
    m_appFont = Font;
  else
    return;
  // Reached for the two fonts used here only; both affect heights, so the scroll range has to
  // follow before the repaint.
  TakeFontMetrics();
  UpdateScrollExtents();
  Repaint();
}

// ---- model ----

void CInstTraceWindow::AddTraceData(I64 count, const U64* pcs, bool newBlock, bool continuation, I32 kind,
                                    bool dropHeadRow) {
  // Data for a hidden or disabled window is dropped here without loss, since the caller has
  // already put it in the store.
  if (!IsVisible() || !IsEnabled()) return;
  // Painting stays off while the model and the selection do not match yet; the matching call below
  // must be reached on every path.
  m_canvas->setUpdatesEnabled(false);
  // Taken before the append, because ContentChanged reports just the step from empty to filled.
  const bool wasEmpty = m_model.GetBlockCount() == 0;
  m_model.AppendTraceChunk(count, pcs, newBlock, continuation, kind, dropHeadRow);
  UnselectAll();
  if (wasEmpty) emit ContentChanged();
  // A new block means a new halt, so the view jumps to the newest end. Data continuing a block
  // leaves the scroll position alone.
  if (newBlock) m_vScroll->SetValue64(0);
  emit StatusTextChanged();
  m_canvas->setUpdatesEnabled(true);
  if (IsRepaintNeeded()) Repaint();
}

void CInstTraceWindow::ProcessTraceBuffer() {
  static bool busy = false;  // events let through between slices must not start a second rebuild
  if (busy || !IsVisible() || !IsEnabled()) return;
  busy = true;
  Log_InfoToFile(QStringLiteral("Entering CInstTraceWindow::ProcessTraceBuffer"));
  const bool wasEmpty = m_model.GetBlockCount() == 0;
  m_canvas->setUpdatesEnabled(false);
  // Between slices waiting events run for up to 10 ms, without user input, so the application
  // stays responsive but the user cannot act on a half-built model.
  m_model.RebuildFromStore(
      GetCurrentPC(), [](I64) { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10); });
  // Cursor and anchor number their items from the newest end, and after a rebuild those numbers
  // can mean other rows.
  UnselectAll();
  if (wasEmpty && m_model.GetBlockCount() > 0) emit ContentChanged();
  m_vScroll->SetValue64(0);
  emit StatusTextChanged();
  m_canvas->setUpdatesEnabled(true);
  m_viewDirty = true;
  UpdateScrollExtents();
  Repaint();
  Log_InfoToFile(QStringLiteral("Leaving CInstTraceWindow::ProcessTraceBuffer"));
  // Released last, after the final repaint; a return added above this point would block all later
  // rebuilds.
  busy = false;
}

void CInstTraceWindow::ExpandFuncBlock(I64 index, bool keepView) {
  // The height is read before the change, as SetExpanded updates it at once; the difference is
  // what the content grew by.
  const I64 before = m_model.GetFuncBlockHeight(index);
  if (!m_model.SetExpanded(index, true)) return;
  // The scroll range grows first, so that the scroll below has room to move into.
  UpdateScrollExtents();
  if (keepView) ScrollBy(0, static_cast<int>(m_model.GetFuncBlockHeight(index) - before));
  Repaint();
}

void CInstTraceWindow::CollapseFuncBlock(I64 index) {
  const I64 before = m_model.GetFuncBlockHeight(index);
  if (!m_model.SetExpanded(index, false)) return;
  // The reverse order of expanding: the view moves by the negative difference first, then the
  // range shrinks.
  ScrollBy(0, static_cast<int>(m_model.GetFuncBlockHeight(index) - before));
  UpdateScrollExtents();
  // The rows the cursor may have been on are gone, so it goes to the header, row -1. Setting the
  // anchor to the same place leaves nothing selected.
  m_model.m_cursor = {index, -1, std::max(m_model.m_cursor.Column, 0)};
  m_model.m_anchor = m_model.m_cursor;
  Repaint();
}

void CInstTraceWindow::ExpandAll() {
  m_model.ExpandAll();
  UpdateScrollExtents();
  Repaint();
}

void CInstTraceWindow::CollapseAll() {
  m_model.CollapseAll();
  UpdateScrollExtents();
  Repaint();
}

void CInstTraceWindow::Clear() {
  m_model.ClearTraceBlocks();
  m_pinned = -1;
  m_contentWidth = 0;
  m_viewDirty = true;
  UpdateScrollExtents();
  emit ContentChanged();
  emit StatusTextChanged();
  Repaint();
}

QString CInstTraceWindow::GetStatusText() {
  return QStringLiteral("Instruction trace: ") +
         Util_FormatInt64Grouped(m_model.GetInstCount(), true, false) + QStringLiteral(" instructions");
}

void CInstTraceWindow::OnVisibilityChanged(bool Visible) {
  // A hidden window ignores live reads and keeps what it shows; when it shows again and the store moved
  // on, it starts again from the store. Any difference counts: a full store drops as many entries as it
  // adds. The dock reports visibility before it is on screen: the rebuild waits for the event loop.
  if (!Visible) return;
  if (m_updateTimer->interval() != kUpdateMs) m_updateTimer->setInterval(kUpdateMs);
  QTimer::singleShot(0, this, [this] {
    // The window can be hidden again before the event loop gets here.
    if (!IsVisible()) return;
    const I64 stored = static_cast<I64>(ITrace_GetLength());
    // The model counts the current-PC row on top of the store's entries: 100 stored entries match
    // a model count of 101, while an empty store matches 0.
    if (m_model.GetInstCount() == (stored == 0 ? 0 : stored + 1)) return;
    if (m_model.GetBlockCount() > 0) Clear();
    ProcessTraceBuffer();
  });
}

void CInstTraceWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
  CWindow::OnDeviceHaltDone(pc, reason);
  // The probe holds the trace only until the next run: it is read at every halt, also while the window
  // is hidden (which then ignores the data and rebuilds from the store when shown).
  m_emptyReadCount = 0;
  // The halt's trace is read at the short period, also when the window is closed.
  if (m_updateTimer->interval() != kUpdateMs) m_updateTimer->setInterval(kUpdateMs);
  m_updating = m_updateTimer->isActive();
  m_viewDirty = true;
  Repaint();
}

void CInstTraceWindow::OnDeviceResumeDone(RESUME_MODES mode) {
  CWindow::OnDeviceResumeDone(mode);
  m_viewDirty = true;
  Repaint();
}

void CInstTraceWindow::OnDeviceReadInstTraceDone(U32 requested, I64 count, U64 kind, U64 newBlock, U64* pcs,
                                                 QUORIX_STRACE_TIMESTAMP_INFO* stamps, I64 numStamps) {
  // A negative count or missing program counters would make the copies below read invalid memory.
  // A count of 0 is let through and counts as an empty read.
  if (count < 0 || (count > 0 && !pcs)) return;
  if (numStamps < 0 || !stamps) numStamps = 0;
  // The first read after a halt starts the halt's own block; a short read only continues a block when
  // it is not the first (a short first read is simply all the probe had).
  const bool partial = !newBlock && count != 0 && static_cast<U64>(count) < requested;
  U64 dropped = 0;
  const U64 added = ITrace_AddTraceData(static_cast<U64>(count), pcs, static_cast<U64>(numStamps), stamps,
                                        newBlock != 0, partial, static_cast<I32>(kind), &dropped);
  // Counts empty reads in a row; a read that adds something, or the next halt, sets it back to 0.
  m_emptyReadCount = added ? 0 : m_emptyReadCount + 1;
  // Search results name rows by their numbers, which new data moves.
  if (added && CFindResultsWindow::Exists()) CFindResultsWindow::GetInstance()->CloseTraceResultTabs();
  LogTimestamps(stamps, numStamps);
  if (!added || !IsVisible()) return;
  // The store has already dropped its oldest entries. The model gives up the same number before
  // the new rows go in.
  if (dropped) m_model.TrimOldest(static_cast<I64>(dropped));
  if (newBlock) {
    // The current PC leads the sequence and the newest entry follows, so 500 added entries pass as
    // 501 rows. The old current-PC row is dropped by the last argument, which leaves one such row
    // at the newest end.
    std::vector<U64> sequence(added + 1);
    sequence[0] = GetCurrentPC();
    std::copy(pcs, pcs + added, sequence.begin() + 1);
    AddTraceData(static_cast<I64>(added + 1), sequence.data(), true, partial, static_cast<I32>(kind), true);
  } else {
    AddTraceData(static_cast<I64>(added), pcs, false, partial, static_cast<I32>(kind), true);
  }
}

// Appends one 12-byte record per timestamp: 4 bytes of index, then 8 bytes of cycles. Without a
// configured path nothing is written, and a file that could not be opened is tried again at the
// next read.
void CInstTraceWindow::LogTimestamps(const QUORIX_STRACE_TIMESTAMP_INFO* stamps, I64 count) {
  const char* path = App_GetTimestampLogPath();
  if (!path || !*path || count <= 0) return;
  if (!m_timestampFile.isOpen()) {
    m_timestampFile.setFileName(QString::fromUtf8(path));
    if (!m_timestampFile.open(QIODevice::ReadWrite | QIODevice::Append)) return;
  }
  // Cutting keeps the front of the file, 1333 records of 12 bytes; writing then goes on at the new
  // end.
  if (m_timestampFile.size() > kTimestampFileLimit) m_timestampFile.resize(kTimestampFileKeep);
  m_timestampFile.seek(m_timestampFile.size());
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(count) * 12);
  for (I64 i = 0; i < count; ++i) {
    const U32 position = stamps[i].Index;
    const U64 cycles = static_cast<U64>(stamps[i].Cycles);
    // The bytes are written lowest first whatever the host's byte order: index 0x01020304 becomes
    // 04 03 02 01.
    for (int b = 0; b < 4; ++b) bytes.append(static_cast<char>((position >> (8 * b)) & 0xFF));
    for (int b = 0; b < 8; ++b) bytes.append(static_cast<char>((cycles >> (8 * b)) & 0xFF));
  }
  m_timestampFile.write(bytes);
  m_timestampFile.flush();
}

QString CInstTraceWindow::GetItemText(const TRIPLE& item) const {
  return CInstTraceText::GetItemText(m_model, item, GetCurrentPC(), m_tsWidth,
                                     CInstTraceText::GetTimestampFormat());
}

// ---- selection ----

namespace {
// Larger is higher on the canvas: older function block, then the header, then older rows, then the
// smaller column.
bool IsHigher(const TRIPLE& a, const TRIPLE& b) {
  if (a.FuncBlock != b.FuncBlock) return a.FuncBlock > b.FuncBlock;
  // A header has row -1 but stands above all rows of its block, so it is ranked as the largest
  // row.
  const I64 ra = a.Row == -1 ? INT64_MAX : a.Row, rb = b.Row == -1 ? INT64_MAX : b.Row;
  if (ra != rb) return ra > rb;
  return a.Column < b.Column;
}
}  // namespace

// The older, upper end, whichever way the user dragged. When cursor and anchor are equal this
// returns the anchor and GetSelectionEnd the cursor, so the two are complementary in that case as
// well.
TRIPLE CInstTraceWindow::GetSelectionStart() const {
  return IsHigher(m_model.m_cursor, m_model.m_anchor) ? m_model.m_cursor : m_model.m_anchor;
}

TRIPLE CInstTraceWindow::GetSelectionEnd() const {
  return IsHigher(m_model.m_cursor, m_model.m_anchor) ? m_model.m_anchor : m_model.m_cursor;
}

// Down means newer, so row numbers fall on the way. For an expanded block 4 with three rows the
// walk is its header, rows 2, 1 and 0, then the header of block 3. A collapsed block gives its
// header alone. After block 0 the result is none, which ends the loops that use this.
TRIPLE CInstTraceWindow::NextItemDown(const TRIPLE& item) const {
  if (item.IsNone()) return TRIPLE();
  if (item.Row >= 1) return {item.FuncBlock, item.Row - 1, 0};
  if (item.Row == -1) {
    const FUNC_BLOCK* f = m_model.GetFuncBlockAt(item.FuncBlock);
    const I64 n = m_model.GetFuncBlockInstCount(item.FuncBlock);
    if (f && f->Expanded && n > 0) return {item.FuncBlock, n - 1, 0};
  }
  if (item.FuncBlock <= 0) return TRIPLE();
  return {item.FuncBlock - 1, -1, 0};
}

// Walks from the upper end to the lower one and cuts each item's plain text. A rectangular
// selection takes the same columns from every item; otherwise the first item is cut on the left,
// the last on the right, and those between are whole. A selection within one item uses both
// limits, with the higher column excluded.
QString CInstTraceWindow::GetSelectedText() {
  if (!HasSelection()) return QString();
  const TRIPLE start = GetSelectionStart(), end = GetSelectionEnd();
  const int lo = std::min(start.Column, end.Column), hi = std::max(start.Column, end.Column);
  QStringList lines;
  for (TRIPLE item = start; !item.IsNone(); item = NextItemDown(item)) {
    const bool first = item.FuncBlock == start.FuncBlock && item.Row == start.Row;
    const bool last = item.FuncBlock == end.FuncBlock && item.Row == end.Row;
    const QString text = GetItemText(item);
    if (m_rectSelection || (first && last))
      lines.append(text.mid(lo, hi - lo));
    else if (first)
      lines.append(text.mid(start.Column));
    else if (last)
      lines.append(text.left(end.Column));
    else
      lines.append(text);
    if (last) break;
  }
  return lines.join(QLatin1Char('\n'));
}

QRegion CInstTraceWindow::GetSelectionRegion() const {
  QRegion region;
  if (!HasSelection()) return region;
  const TRIPLE start = GetSelectionStart(), end = GetSelectionEnd();
  const QRect view = GetViewportRect();
  if (m_rectSelection) {
    const QRect a = GetItemRect(start), b = GetItemRect(end);
    const int lo = std::min(start.Column, end.Column), hi = std::max(start.Column, end.Column);
    // A rectangular selection needs the two end items only, not a walk over the rows between.
    return QRegion(QRect(QPoint(lo * m_charWidth + 3, a.top()), QPoint(hi * m_charWidth + 3, b.bottom())));
  }
  for (TRIPLE item = start; !item.IsNone(); item = NextItemDown(item)) {
    const bool first = item.FuncBlock == start.FuncBlock && item.Row == start.Row;
    const bool last = item.FuncBlock == end.FuncBlock && item.Row == end.Row;
    QRect r = GetItemRect(item);
    if (r.top() > view.bottom()) break;  // below the view: nothing further shows
    // Items above the view are passed without building their text, which is the costly part of
    // this loop.
    if (r.bottom() >= view.top()) {
      // The first item is the selection start itself and still has its column; NextItemDown
      // returns column 0 for the others.
      if (first) r.setLeft(item.Column * m_charWidth + 3);
      r.setRight(last ? end.Column * m_charWidth + 3
                      : m_charWidth * static_cast<int>(GetItemText(item).size()) + 3);
      region += r;
    }
    if (last) break;
  }
  return region;
}

// ---- geometry ----

I64 CInstTraceWindow::OffsetAtY(int y) const {
  // The newest edge lies 10 pixels above the canvas bottom when the scroll value is 0. With height
  // 400 and scroll value 100, y 390 is offset 100 and y 0 is offset 490.
  return static_cast<I64>(m_canvas->height()) - 10 + static_cast<I64>(m_vScroll->GetValue64()) - y;
}

// The inverse of OffsetAtY for a whole stretch: offset is its lower edge and height extends
// upwards. With height 400 and scroll value 100, offset 100 and height 16 give y 375 to 390. Parts
// far outside are cut off, so a returned edge can be the limit and not the true one; a stretch
// wholly beyond it gives a null rectangle.
QRect CInstTraceWindow::ContentToCanvas(I64 offset, I64 height, int x, int width) const {
  const I64 bottom =
      static_cast<I64>(m_canvas->height()) - 10 - offset + static_cast<I64>(m_vScroll->GetValue64());
  const I64 top = bottom - height + 1;
  // Far outside the canvas only the visible side matters; keep the numbers inside int.
  constexpr I64 kMargin = 1 << 20;
  const I64 clampedTop = std::max<I64>(top, -kMargin);
  const I64 clampedBottom = std::min<I64>(bottom, m_canvas->height() + kMargin);
  if (clampedBottom < clampedTop) return QRect();
  return QRect(x, static_cast<int>(clampedTop), width, static_cast<int>(clampedBottom - clampedTop + 1));
}

QRect CInstTraceWindow::GetViewportRect() const { return m_canvas->rect(); }

QRect CInstTraceWindow::GetTextAreaRect(bool withoutHeaderBand) const {
  QRect r = m_canvas->rect().adjusted(1, 2, -1, -4);
  // False starts the area below a header's height, true keeps that strip in it.
  if (!withoutHeaderBand) r.setTop(r.top() + m_headerFontHeight + 3);
  return r;
}

// Finds the function block that contains a key: a pixel offset in mode 0, a window instruction
// index otherwise. A search over trace blocks is followed by one inside the block found, so both
// lists must be in ascending order with current offsets. The result is -1 for an empty model only;
// keys outside the content give the nearest end, so callers check the hit themselves where it
// matters.
I64 CInstTraceWindow::FindFuncBlock(I64 key, int mode) const {
  const I64 count = m_model.GetFuncBlockCount();
  if (count == 0) return -1;
  I64 b = -1;
  if (mode == 0) {
    I64 lo = 0, hi = m_model.GetBlockCount() - 1;
    while (lo <= hi) {  // last block whose offset is at most the key
      const I64 mid = (lo + hi) / 2;
      if (m_model.GetBlock(mid)->Offset <= key) {
        b = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
  } else {
    b = m_model.FindBlockOfInst(key);
  }
  if (b < 0) return 0;
  const TRACE_BLOCK* block = m_model.GetBlock(b);
  const I64 local = mode == 0 ? key - block->Offset : key - block->FirstInst;
  const auto& fbs = block->FuncBlocks;
  // Finds the first start beyond the key; the one before it holds the key. With starts 0, 179 and
  // 300, key 200 stops at the third and gives the second.
  auto it = std::upper_bound(fbs.begin(), fbs.end(), local, [mode](I64 k, const FUNC_BLOCK& f) {
    return k < (mode == 0 ? f.Offset : f.FirstInstOffset);
  });
  // A key below the first start in the block counts as the first function block.
  const I64 l = std::max<I64>(static_cast<I64>(it - fbs.begin()) - 1, 0);
  return std::clamp<I64>(block->FirstFuncBlock + l, 0, count - 1);
}

CInstTraceWindow::VISIBLE_RANGE CInstTraceWindow::GetVisibleFuncBlocks() const {
  VISIBLE_RANGE range;
  const I64 count = m_model.GetFuncBlockCount();
  if (count == 0) return range;
  // The canvas bottom is the newer side and gives the lower index. Two extra blocks on either side
  // allow for blocks cut by the edges.
  const I64 lower = FindFuncBlock(OffsetAtY(m_canvas->height() - 1), 0);
  const I64 upper = FindFuncBlock(OffsetAtY(0), 0);
  range.First = std::clamp<I64>(lower - 2, 0, count - 1);
  range.Last = std::clamp<I64>(upper + 2, 0, count - 1);
  range.Count = range.Last >= range.First ? range.Last - range.First + 1 : 0;
  return range;
}

CInstTraceWindow::VISIBLE_RANGE CInstTraceWindow::GetVisibleRows(I64 funcBlock) const {
  VISIBLE_RANGE range;
  const I64 n = m_model.GetFuncBlockInstCount(funcBlock);
  const FUNC_BLOCK* f = m_model.GetFuncBlockAt(funcBlock);
  if (!f || !f->Expanded || n == 0) return range;
  const I64 o = m_model.GetFuncBlockOffset(funcBlock);
  const I64 R = m_rowHeight;
  // The canvas edges, measured from the block's lower edge, where row 0 begins.
  const I64 low = OffsetAtY(m_canvas->height() - 1) - o, high = OffsetAtY(0) - o;
  // Either the block starts above the canvas, or all its rows are below it and at most the header
  // shows. With rows of 16 and 100 rows, edges at 40 and 440 give rows 2 to 27.
  if (high < 0 || low >= n * R) return range;
  range.First = std::clamp<I64>(low < 0 ? 0 : low / R, 0, n - 1);
  range.Last = std::clamp<I64>(high / R, 0, n - 1);
  range.Count = range.Last - range.First + 1;
  return range;
}

QRect CInstTraceWindow::GetFuncBlockRect(I64 funcBlock) const {
  if (!m_model.GetFuncBlockAt(funcBlock)) return QRect();
  return ContentToCanvas(m_model.GetFuncBlockOffset(funcBlock), m_model.GetFuncBlockHeight(funcBlock), 1,
                         m_canvas->width() - 3);
}

QRect CInstTraceWindow::GetRowRect(I64 f, I64 r) const {
  // Row 0 sits at the block's lower edge and older rows stack upwards.
  return ContentToCanvas(m_model.GetFuncBlockOffset(f) + r * m_rowHeight, m_rowHeight, 1,
                         m_canvas->width() - 4);
}

QRect CInstTraceWindow::GetHeaderRect(I64 f, const QRect& blockRect) const {
  const int hs = m_hScroll->value();
  const int height = m_headerFontHeight + 3;
  const int top = IsHeaderPinned(f, blockRect) ? 2 : blockRect.top();
  // The left edge moves with the horizontal scroll and the width grows by the same amount, so the
  // right edge stays in place.
  return QRect(1 - hs, top, m_canvas->width() - 3 + hs, height);
}

// The block at the canvas top is searched for with some slack, from three newer blocks onwards
// over ten at most. A candidate covers the top edge and reaches down far enough for its header and
// two rows: with rows and font height of 16 its bottom must be at 53 or lower.
I64 CInstTraceWindow::FindPinnedFuncBlock() const {
  const I64 count = m_model.GetFuncBlockCount();
  if (count == 0) return -1;
  const I64 first = std::max<I64>(FindFuncBlock(OffsetAtY(0), 0) - 3, 0);
  for (I64 f = first; f < std::min(first + 10, count); ++f) {
    const QRect r = GetFuncBlockRect(f);
    if (r.top() <= 0 && r.bottom() >= 0 && r.bottom() >= 2 * m_rowHeight + m_headerFontHeight + 5) return f;
  }
  return -1;
}

// Tests the rectangle passed in, not just the number in m_pinned, so a header lets go once two
// rows or fewer remain under it. A collapsed block is its header and has nothing to pin over.
bool CInstTraceWindow::IsHeaderPinned(I64 f, const QRect& blockRect) const {
  if (f != m_pinned) return false;
  const FUNC_BLOCK* fb = m_model.GetFuncBlockAt(f);
  if (!fb || !fb->Expanded) return false;
  const int pinnedTop = 2;
  return blockRect.top() <= pinnedTop &&
         blockRect.bottom() - (pinnedTop + m_headerFontHeight + 3) > 2 * m_rowHeight;
}

QRect CInstTraceWindow::GetItemRect(const TRIPLE& item) const {
  if (item.IsNone() || !m_model.GetFuncBlockAt(item.FuncBlock)) return QRect();
  if (item.Row == -1) {
    // This is the header's place in the content, at the block's top, even while GetHeaderRect puts
    // it at the canvas top.
    const QRect block = GetFuncBlockRect(item.FuncBlock);
    return QRect(1, block.top(), m_canvas->width() - 3, m_headerFontHeight + 3);
  }
  return GetRowRect(item.FuncBlock, item.Row);
}

I64 CInstTraceWindow::GetItemInstIndex(const TRIPLE& item) const {
  if (item.IsNone()) return -1;
  // A header stands for row 0, the newest instruction of its block.
  return m_model.GetFuncBlockFirstInst(item.FuncBlock) + std::max<I64>(item.Row, 0);
}

// Maps a canvas point to the nearest item, so a point outside the content still gives one: above
// it the oldest header, below it the newest row, or the header if block 0 is collapsed. None is
// returned for an empty model only.
TRIPLE CInstTraceWindow::ItemAt(QPoint point, bool headerBeyondRows) const {
  const I64 count = m_model.GetFuncBlockCount();
  if (count == 0) return TRIPLE();
  // With characters 8 wide and no scroll, x 30 gives (30 - 2) / 8, column 3. Points left of the
  // text give column 0.
  const I32 column = std::max(0, (point.x() + m_hScroll->value() - 2) / m_charWidth);
  const I64 o = OffsetAtY(point.y());
  if (o >= m_model.GetContentHeight()) return {count - 1, -1, column};
  if (o < 0) {
    const FUNC_BLOCK* f0 = m_model.GetFuncBlockAt(0);
    return {0, f0 && f0->Expanded ? 0 : -1, column};
  }
  const I64 f = FindFuncBlock(o, 0);
  const FUNC_BLOCK* fb = m_model.GetFuncBlockAt(f);
  if (!fb || !fb->Expanded) return {f, -1, column};
  const I64 n = m_model.GetFuncBlockInstCount(f);
  const I64 row = (o - m_model.GetFuncBlockOffset(f)) / m_rowHeight;
  // Above the oldest row lies the header; the caller chooses whether that part counts as the
  // header or as row n - 1.
  if (row >= n) return {f, headerBeyondRows ? -1 : n - 1, column};
  return {f, row, column};
}

TRIPLE CInstTraceWindow::ItemOfInstIndex(I64 inst) const {
  if (inst < 0 || inst >= m_model.GetInstCount()) return TRIPLE();
  const I64 f = FindFuncBlock(inst, 1);
  const I64 first = m_model.GetFuncBlockFirstInst(f);
  // FindFuncBlock returns the nearest block even without a match, so the index is checked against
  // the block's range before a row is derived from it.
  if (inst < first || inst >= first + m_model.GetFuncBlockInstCount(f)) return TRIPLE();
  return {f, inst - first, 0};
}

int CInstTraceWindow::GetInstTextX(U64 address) const {
  return 3 - m_hScroll->value() + (CInstTraceText::HasCodeMarker(address) ? m_markerWidth : 0) +
         m_charWidth * m_tsWidth;
}

void CInstTraceWindow::UpdateScrollExtents() { UpdateScrollBars(); }

// Asking has a side effect: a true result stores the present state as painted and clears
// m_viewDirty, so the caller must then repaint, and a second call answers false. Changes that the
// compared fields do not show, such as new fonts or a halt, have to set m_viewDirty.
bool CInstTraceWindow::IsRepaintNeeded() {
  PAINT_STATE now;
  now.FuncBlocks = m_model.GetFuncBlockCount();
  now.Insts = m_model.GetInstCount();
  now.TimeRefs = static_cast<I64>(ITraceTimeRefs.Count);
  now.ContentWidth = m_contentWidth;
  now.ContentHeight = m_model.GetContentHeight();
  now.VScroll = m_vScroll->GetValue64();
  now.HScroll = m_hScroll->value();
  now.Cursor = m_model.m_cursor;
  now.Anchor = m_model.m_anchor;
  now.Canvas = m_canvas->rect();
  now.Backtrace = BacktraceHighlight_IsOn() && App_GetSysVarValue(PREF_TRACE_SYNC_WITH_CODE, 0) != 0;
  if (!m_viewDirty && now == m_lastPainted) return false;
  m_lastPainted = now;
  m_viewDirty = false;
  return true;
}

void CInstTraceWindow::Repaint() {
  // Requests a paint without comparing states. While the canvas is not visible the request goes to
  // the window.
  if (m_canvas->isVisible())
    m_canvas->update();
  else
    update();
}

void CInstTraceWindow::OnScrollBarValueChanged() {
  // Scroll signals that leave the compared state unchanged cause no paint.
  if (IsRepaintNeeded()) m_canvas->update();
}
