// The hex editor's navigation and selection: keys, mouse, wheel and scroll bar, the address box, drops and
// the memory zone.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>

#include "ui/windows/memory/hex_editor.h"

namespace {

// Translates keys, mouse, wheel, scroll bar and typed addresses into three pieces of state: the
// cursor (m_cursor with m_nibble), the start of the view held by m_cache, and the selection
// between m_selAnchor and m_selEnd. Line-wise movement goes through ScrollLines, which carries the
// cursor along with the view; jumps go through GotoAddress, which can record the old start for Go
// Back. Handlers hide the item overlay before they move the view, since it is tied to a screen
// position. With Shift held, the selection is extended after a key has moved the cursor.
constexpr int kLeftMargin = 2;
// In pixels, counted as horizontal plus vertical distance from the press.
constexpr int kDragThreshold = 5;

// The hidden scroll bar that turns a wheel event into lines the way the platform does; shared by all
// editors for the life of the process.
QScrollBar* WheelScrollBar() {
  static QScrollBar* bar = [] {
    auto* b = new QScrollBar(Qt::Vertical);
    b->setRange(0, 1000);
    return b;
  }();
  return bar;
}

}  // namespace

// The scroll bar's enabled state doubles as the flag for the whole editor, so disabling the bar
// makes the handlers ignore input.
bool CHexEditor::IsEnabled() const { return m_scrollBar->isEnabled(); }

// Gives 0 as long as the line height is unknown, which also avoids a division by zero.
I32 CHexEditor::FullLines() const { return m_lineHeight > 0 ? m_textEditor->height() / m_lineHeight : 0; }

// Positive k moves towards lower addresses and negative k towards higher ones. The cursor moves by
// the same number of bytes and so stays on its screen line.
void CHexEditor::ScrollLines(I32 k) {
  const U64 p = GetBytesPerPage();
  if (!m_textEditor->isVisible() || p == 0) return;
  // Widened before the negation, so that the smallest I32 has a positive counterpart. With 16
  // bytes per line, k = -3 gives d = 48.
  const U64 d = U64(k < 0 ? -I64(k) : I64(k)) * GetBytesPerLine();
  HideItemEditor();
  // Start and cursor line are taken before the shift, because MoveLinePixels needs to know what is
  // on the screen now.
  const U64 v = m_cache.GetViewStart();
  const I32 cursorLine = GetLayout().GetLineOfAddress(m_cursor);
  if (k < 0) {
    // A scroll that would bring the start to the last address or beyond is dropped as a whole and
    // not shortened.
    if (v >= s_maxAddr - std::min(d, s_maxAddr)) return;
    m_cache.Shift(static_cast<I32>(d));
    m_cursor = m_cursor > s_maxAddr - d ? s_maxAddr : m_cursor + d;
  } else if (k > 0) {
    m_cache.Shift(-static_cast<I32>(d));
    m_cursor = m_cursor < d ? 0 : m_cursor - d;
  }
  // A wheel notch moves a few lines: the others keep their pixels.
  MoveLinePixels(v, cursorLine);
  ReloadPage();
  UpdateTitle();
  if (m_host.OnChanged) m_host.OnChanged();
}

// ---- keys --------------------------------------------------------------------------------------------

bool CHexEditor::OnKeyPressed(QKeyEvent* e) {
  // Stored even while the editor is disabled; OnKeyOtherPressed reads it to choose the direction
  // of the step after typing.
  m_lastKey = e->key();
  if (!IsEnabled()) return false;
  const Qt::KeyboardModifiers mods = e->modifiers();
  switch (e->key()) {
    case Qt::Key_C:
    case Qt::Key_V:
      // Without Ctrl the letters are typing.
      if (!(mods & Qt::ControlModifier))
        OnKeyOtherPressed(e);
      else if (e->key() == Qt::Key_C)
        CopyHex();
      else
        OnKeyPastePressed(e);
      break;
    case Qt::Key_Escape:
      OnEscapeKeyPressed(e);
      break;
    case Qt::Key_Home:
      OnHomeKeyPressed(e);
      break;
    case Qt::Key_End:
      OnEndKeyPressed(e);
      break;
    case Qt::Key_Left:
      if (mods & Qt::AltModifier)
        OnActionGoBackTriggered();
      else
        OnKeyLeftPressed(e);
      break;
    case Qt::Key_Up:
      OnKeyUpPressed(e);
      break;
    case Qt::Key_Right:
      OnKeyRightPressed(e);
      break;
    case Qt::Key_Down:
      OnKeyDownPressed(e);
      break;
    case Qt::Key_PageUp:
      OnKeyPageUpPressed(e);
      break;
    case Qt::Key_PageDown:
      OnKeyPageDownPressed(e);
      break;
    case Qt::Key_Shift:
      // Pressing Shift starts a one-byte selection at the cursor, which gives the following
      // movement keys an anchor.
      SetSelection(m_cursor, 1);
      break;
    default:
      OnKeyOtherPressed(e);
      break;
  }
  // Must follow the switch, because the selection end is copied from the cursor after its move.
  ExtendSelectionWithShift();
  return false;
}

void CHexEditor::OnKeyReleased(QKeyEvent* e) {
  // A held key sends repeated releases; skipping them leaves one reload for when the key is really
  // let go.
  if (e->isAutoRepeat()) return;
  if (e->key() == Qt::Key_PageUp) OnKeyPageUpReleased();
  if (e->key() == Qt::Key_PageDown) OnKeyPageDownReleased();
}

void CHexEditor::OnKeyPageUpReleased() { ReloadPage(); }
void CHexEditor::OnKeyPageDownReleased() { ReloadPage(); }

void CHexEditor::OnKeyUpPressed(QKeyEvent*) {
  const U32 l = GetBytesPerLine();
  if (l == 0 || m_cursor < l) return;
  // On the top line the view scrolls instead, and ScrollLines itself moves the cursor back by a
  // line.
  if (GetLayout().GetLineOfAddress(m_cursor) > 0)
    SetCursor(m_cursor - l, m_nibble);
  else
    ScrollLines(1);
}

void CHexEditor::OnKeyDownPressed(QKeyEvent*) {
  const U32 l = GetBytesPerLine();
  if (l == 0 || m_cursor > s_maxAddr - l) return;
  if (GetLayout().GetLineOfAddress(m_cursor) < GetVisibleLines() - 2)
    SetCursor(m_cursor + l, m_nibble);
  else
    ScrollLines(-1);
}

void CHexEditor::OnKeyRightPressed(QKeyEvent*) {
  const U64 l = GetBytesPerLine(), v = m_cache.GetViewStart(), b = m_itemSize;
  if (m_textColumn) {
    const U64 size = m_cache.GetSize();
    // Last address of the loaded page, held at s_maxAddr if the page is empty or reaches past the
    // end.
    const U64 e = size == 0 || v > s_maxAddr - (size - 1) ? s_maxAddr : v + size - 1;
    if (e >= l && m_cursor < e - l) {
      SetCursor(m_cursor + 1, m_nibble);
    } else if (e < s_maxAddr) {
      SetCursor(m_cursor - l + 1, m_nibble);
      ScrollLines(-1);
    }
    return;
  }
  // Each byte has two digits, so the first step to the right stays within the byte.
  if (m_nibble == 0) {
    SetCursor(m_cursor, 1);
    return;
  }
  U64 t;
  if (m_bigEndian) {
    t = m_cursor >= s_maxAddr ? s_maxAddr : m_cursor + 1;
  } else if ((m_cursor - v) % b != 0) {
    t = m_cursor == 0 ? 0 : m_cursor - 1;
  } else {
    t = m_cursor > s_maxAddr - (2 * b - 1) ? s_maxAddr : m_cursor + 2 * b - 1;
  }
  const U64 p = GetBytesPerPage();
  // Start of the page's last line; a target beyond it makes the view scroll by one line.
  const U64 z = l > v + p ? 0 : v + p - l;
  if (t > z) {
    SetCursor(t - l, 0);
    ScrollLines(-1);
  } else {
    SetCursor(t, 0);
  }
}

void CHexEditor::OnKeyLeftPressed(QKeyEvent*) {
  const U64 l = GetBytesPerLine(), v = m_cache.GetViewStart(), b = m_itemSize;
  if (m_textColumn) {
    if (m_cursor > v) {
      SetCursor(m_cursor - 1, m_nibble);
    } else if (v != 0) {
      SetCursor(m_cursor + l - 1, m_nibble);
      ScrollLines(1);
    }
    return;
  }
  if (m_nibble == 1) {
    SetCursor(m_cursor, 0);
    return;
  }
  U64 t;
  if (m_bigEndian) {
    t = m_cursor == 0 ? 0 : m_cursor - 1;
  } else if ((m_cursor - v) % b == b - 1) {
    t = m_cursor < 2 * b - 1 ? 0 : m_cursor - (2 * b - 1);
  } else {
    t = m_cursor >= s_maxAddr ? s_maxAddr : m_cursor + 1;
  }
  if (t >= v) {
    SetCursor(t, 1);
  } else if (v != 0) {
    // Set one line too far down on purpose, because ScrollLines(1) takes the line off again.
    SetCursor(t + l, 1);
    ScrollLines(1);
  }
}

void CHexEditor::OnKeyPageUpPressed(QKeyEvent*) {
  const U64 s = U64(GetBytesPerLine()) * U64(std::max(0, FullLines()));
  const U64 v = m_cache.GetViewStart();
  const U64 next = v < s ? 0 : v - s;
  // Without a full page above, the cursor goes to the first line and keeps its column: 0x25 with
  // 16 bytes per line becomes 0x05. The maximum avoids a remainder by zero.
  m_cursor = m_cursor < s ? m_cursor % std::max<U64>(1, GetBytesPerLine()) : m_cursor - s;
  if (next < v) {
    HideItemEditor();
    SetViewStart(next > s_maxAddr ? s_maxAddr + 1 : next);
  } else {
    MarkAllLinesDirty();
    m_textEditor->viewport()->update();
  }
  if (m_host.OnChanged) m_host.OnChanged();
}

void CHexEditor::OnKeyPageDownPressed(QKeyEvent*) {
  const U64 l = GetBytesPerLine();
  if (l == 0) return;
  const U64 s = l * U64(std::max(0, FullLines())), v = m_cache.GetViewStart(), p = GetBytesPerPage();
  U64 next = v > s_maxAddr - s ? s_maxAddr : v + s;
  // The last full line of the page ends at M at the most.
  const U64 last = p > 0 && s_maxAddr - (p - 1) <= s_maxAddr - l ? s_maxAddr + l - (p - 1) : 0;
  if (p > l && next >= last) next = last;
  // Within the last page the cursor goes to the last line and keeps its column: a cursor ending in
  // 5 lands on 0xFFFFFFF5 when the last address is 0xFFFFFFFF and lines hold 16 bytes.
  m_cursor = m_cursor > s_maxAddr - s ? (m_cursor % l) + s_maxAddr - (l - 1) : m_cursor + s;
  if (v < next) {
    HideItemEditor();
    SetViewStart(next);
  } else {
    MarkAllLinesDirty();
    m_textEditor->viewport()->update();
  }
  if (m_host.OnChanged) m_host.OnChanged();
}

void CHexEditor::OnHomeKeyPressed(QKeyEvent* e) {
  if (e && (e->modifiers() & Qt::ControlModifier)) {
    GoToStart();
    return;
  }
  const U64 l = GetBytesPerLine();
  // Goes to the last byte of the line's first item, whose digits come first in little-endian
  // order: with 16 bytes per line and 4-byte items 0x12A leads to 0x123.
  if (l != 0) SetCursor(m_cursor - (m_cursor % l) + m_itemSize - 1, 0);
}

void CHexEditor::OnEndKeyPressed(QKeyEvent* e) {
  if (e && (e->modifiers() & Qt::ControlModifier)) {
    GoToEnd();
    return;
  }
  const U64 l = GetBytesPerLine();
  if (l == 0) return;
  const U64 last = m_cursor + l - 1 - (m_cursor % l);
  // The counterpart of Home: from 0x12A the line ends at 0x12F, and the cursor takes the second
  // digit of 0x12C. The test keeps the subtraction from going below 0.
  SetCursor(last < U64(m_itemSize) - 1 ? 0 : last - m_itemSize + 1, 1);
}

void CHexEditor::GoToStart() {
  HideItemEditor();
  SetViewStart(0);
  SetCursor(m_itemSize - 1, 0);
  MarkAllLinesDirty();
  m_textEditor->viewport()->update();
}

// Does nothing while the text is hidden or has no page size, since the start is derived from the
// page.
void CHexEditor::GoToEnd() {
  const U64 p = GetBytesPerPage(), l = GetBytesPerLine();
  if (!m_textEditor->isVisible() || p == 0) return;
  HideItemEditor();
  // M + L - (P - 1), computed so that it cannot wrap.
  const U64 start = p - 1 > s_maxAddr ? 0 : s_maxAddr - (p - 1) + l;
  SetViewStart(start < l ? s_maxAddr + 1 : start);
  SetCursor(s_maxAddr - m_itemSize + 1, 1);
  MarkAllLinesDirty();
  m_textEditor->viewport()->update();
}

void CHexEditor::OnEscapeKeyPressed(QKeyEvent*) {
  QWidget* focus = QApplication::focusWidget();
  // With the focus in the tool bar Escape only returns it to the text and keeps the selection; the
  // next Escape clears it. The parent is checked because an editable combo box gives the focus to
  // its inner line edit.
  if (qobject_cast<QToolButton*>(focus) || qobject_cast<QComboBox*>(focus) ||
      (focus && qobject_cast<QComboBox*>(focus->parentWidget()))) {
    m_textEditor->setFocus();
    return;
  }
  ClearSelection();
  MarkAllLinesDirty();
  m_textEditor->viewport()->update();
}

void CHexEditor::ExtendSelectionWithShift() {
  if (!(QApplication::keyboardModifiers() & Qt::ShiftModifier)) return;
  m_selEnd = m_cursor;
  // Without a selection both ends start at the cursor; otherwise the anchor stays and only the end
  // follows.
  if (m_selLength == 0) m_selAnchor = m_cursor;
  WidenSelectionToItems();
  m_dirtyLines.clear();
  m_textEditor->viewport()->update();
  if (m_host.OnChanged) m_host.OnChanged();
}

// ---- selection ---------------------------------------------------------------------------------------

void CHexEditor::SetSelectionEnds(const QPoint* anchorCell, const QPoint* endCell) {
  const HEX_EDITOR_LAYOUT x = GetLayout();
  if (anchorCell) m_selAnchor = x.GetAddressAt(anchorCell->x(), anchorCell->y());
  if (endCell) m_selEnd = x.GetAddressAt(endCell->x(), endCell->y());
  // Both ends count, in either direction: 0x100 and 0x103 give length 4.
  m_selLength = (m_selEnd > m_selAnchor ? m_selEnd - m_selAnchor : m_selAnchor - m_selEnd) + 1;
  MarkAllLinesDirty();
  m_textEditor->viewport()->update();
  if (m_host.OnChanged) m_host.OnChanged();
}

void CHexEditor::WidenSelectionToItems() {
  const HEX_EDITOR_LAYOUT x = GetLayout();
  const U64 b = m_itemSize;
  const auto lastOfItem = [&](U64 a) {
    const U64 s = x.GetItemStart(a);
    return s > s_maxAddr - (b - 1) ? s_maxAddr : s + b - 1;
  };
  // The ends are pushed outwards whichever way the selection runs. With 4-byte items an anchor at
  // 0x105 and an end at 0x102 become 0x107 and 0x100, length 8. The anchor stays inside its own
  // item, so a later change of direction still includes that item.
  if (m_selEnd < m_selAnchor) {
    m_selAnchor = lastOfItem(m_selAnchor);
    m_selEnd = x.GetItemStart(m_selEnd);
  } else {
    m_selEnd = lastOfItem(m_selEnd);
    m_selAnchor = x.GetItemStart(m_selAnchor);
  }
  m_selLength = (m_selEnd > m_selAnchor ? m_selEnd - m_selAnchor : m_selAnchor - m_selEnd) + 1;
  m_selFirstLineStart = x.GetLineStart(std::min(m_selAnchor, m_selEnd));
  m_selLastLineEnd = x.GetLineStart(std::max(m_selAnchor, m_selEnd)) + x.BytesPerLine - 1;
}

// ---- mouse -------------------------------------------------------------------------------------------

namespace {

// The cell (line, column) under a point of the line area; the column is -1 left of the text.
QPoint CellAt(QPoint point, int lineHeight, int charWidth) {
  const int line = lineHeight > 0 ? point.y() / lineHeight : 0;
  // The sign is tested before dividing, because -1 / 8 rounds to 0 and would look like the first
  // column. With characters 8 wide, x = 35 gives column 33 / 8 = 4.
  const int column =
      charWidth > 0 && point.x() - kLeftMargin >= 0 ? (point.x() - kLeftMargin) / charWidth : -1;
  return QPoint(line, column);
}

}  // namespace

void CHexEditor::SetCursorFromPoint(QPoint point) {
  const QPoint cell = CellAt(point, m_lineHeight, m_charWidth);
  const HEX_EDITOR_LAYOUT x = GetLayout();
  SetCursor(x.GetAddressAt(cell.x(), cell.y()), x.GetNibbleAt(cell.y()));
  if (m_host.OnChanged) m_host.OnChanged();
}

void CHexEditor::OnMouseButtonPressed(QMouseEvent* e) {
  if (!IsEnabled() || e->button() != Qt::LeftButton) return;
  const QPoint point = e->position().toPoint();
  SetCursorFromPoint(point);
  // Kept as the origin for the drag threshold and as the cell where a drag selection begins.
  m_pressPoint = point;
  // The column clicked decides whether later typing replaces characters or opens the item overlay.
  m_textColumn =
      CellAt(point, m_lineHeight, m_charWidth).y() >= static_cast<I32>(GetLayout().CharPartStart());
  MarkAllLinesDirty();
  m_textEditor->viewport()->update();
}

void CHexEditor::OnMouseMoved(QMouseEvent* e) {
  if (!IsEnabled() || !(e->buttons() & Qt::LeftButton)) return;
  const QPoint point = e->position().toPoint();
  SetCursorFromPoint(point);
  // Once a drag runs, the end alone follows the mouse and is widened to whole items on each move.
  if (m_dragging) {
    const QPoint end = CellAt(point, m_lineHeight, m_charWidth);
    SetSelectionEnds(nullptr, &end);
    WidenSelectionToItems();
    MarkAllLinesDirty();
    m_textEditor->viewport()->update();
    return;
  }
  // Small movements remain a click: 3 right and 2 down make 5 and are ignored, 4 and 2 make 6 and
  // start the drag.
  if ((point - m_pressPoint).manhattanLength() <= kDragThreshold) return;
  m_dragging = true;
  const QPoint press = CellAt(m_pressPoint, m_lineHeight, m_charWidth);
  // Both ends start at the press cell and not at the present point, so the item first clicked
  // belongs to the selection.
  SetSelectionEnds(&press, &press);
  WidenSelectionToItems();
  m_autoScrollTimer->start();
}

void CHexEditor::OnMouseButtonReleased(QMouseEvent*) {
  m_dragging = false;
  m_autoScrollTimer->stop();
}

// A mouse held still outside the editor sends no move events, so the timer keeps extending the
// selection and scrolling.
void CHexEditor::OnAutoScrollSelectionTimerTimeout() {
  if (!IsEnabled() || !m_dragging) return;
  const QPoint mouse = m_textEditor->viewport()->mapFromGlobal(QCursor::pos());
  // Inside the editor OnMouseMoved does the work.
  if (mouse.y() <= height() && mouse.y() >= 0) return;
  const QPoint end = CellAt(mouse, m_lineHeight, m_charWidth);
  SetSelectionEnds(nullptr, &end);
  ScrollLines(mouse.y() > height() ? -1 : 1);
}

void CHexEditor::OnMouseWheelScrolled(QWheelEvent* e) {
  if (!IsEnabled() || e->angleDelta().y() == 0) return;
  QScrollBar* bar = WheelScrollBar();
  // The middle of the bar's range leaves room both ways, and the reset makes the new value measure
  // this event alone.
  bar->setValue(500);
  // Qt 6: the event is forwarded as a new event, which the scroll bar turns into the platform's lines.
  QWheelEvent forwarded(QPointF(1, 1), QPointF(1, 1), e->pixelDelta(), e->angleDelta(), e->buttons(),
                        e->modifiers(), e->phase(), e->inverted(), e->source());
  QApplication::sendEvent(bar, &forwarded);
  // Scrolling down raises the bar's value: 503 gives -3, three lines towards higher addresses.
  ScrollLines(500 - bar->value());
}

// ---- scroll bar, size --------------------------------------------------------------------------------

void CHexEditor::OnScrollbarActionTriggered(int action) {
  if (!IsEnabled()) return;
  const I32 n = GetVisibleLines();
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      ScrollLines(-1);
      break;
    case QAbstractSlider::SliderSingleStepSub:
      ScrollLines(1);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      // A page step leaves one line of overlap: 20 visible lines scroll by 19.
      ScrollLines(1 - n);
      break;
    case QAbstractSlider::SliderPageStepSub:
      ScrollLines(n - 1);
      break;
    case QAbstractSlider::SliderToMinimum:
      GoToStart();
      break;
    case QAbstractSlider::SliderToMaximum:
      GoToEnd();
      break;
    case QAbstractSlider::SliderMove: {
      // Placeholders only while dragging: nothing is read until the slider is released.
      m_cache.Reset();
      // The slider position is used as a percentage of the range: position 50 puts the start in
      // its middle.
      const float span = static_cast<float>(s_maxAddr - std::min<U64>(s_maxAddr, GetBytesPerPage()));
      const float at = std::ceil(span * (static_cast<float>(m_scrollBar->sliderPosition()) / 100.0f));
      m_cache.SetViewStart(static_cast<U64>(static_cast<double>(at)));
      MarkAllLinesDirty();
      m_textEditor->viewport()->update();
      break;
    }
    default:
      break;
  }
}

void CHexEditor::OnScrollbarReleased() {
  const U64 p = GetBytesPerPage(), l = GetBytesPerLine();
  const U64 back = p > l ? p - l : 0;
  const float span = static_cast<float>(s_maxAddr - std::min(s_maxAddr, back));
  const double at =
      static_cast<double>(std::ceil(span * (static_cast<float>(m_scrollBar->sliderPosition()) / 100.0f)));
  // Float keeps 24 significant bits, so a product near the top can round above the last address,
  // as 0xFFFFFFFF rounds to 0x100000000. Such a result is replaced by one past the end.
  const U64 start = at > static_cast<double>(s_maxAddr) ? s_maxAddr + 1 : static_cast<U64>(at);
  HideItemEditor();
  SetCursor(start, 0);
  SetViewStart(start);
}

void CHexEditor::OnShow() { ReloadPage(); }

void CHexEditor::OnSizeChanged(int, int) {
  HideItemEditor();
  m_addressBox->setMinimumWidth(24 * m_addressBox->fontMetrics().horizontalAdvance(QLatin1Char('0')));
  // Each size change starts the timer anew, so the page is reloaded after resizing settles and not
  // at each step.
  m_resizeTimer->start();
}

void CHexEditor::OnResizeTimerTimeout() {
  // A resize that leaves the number of bytes per page unchanged needs no new data.
  if (GetBytesPerPage() != m_cache.GetSize()) ReloadPage();
}

// ---- addresses ---------------------------------------------------------------------------------------

void CHexEditor::GotoAddress(U64 address, bool moveCursor, bool recordHistory) {
  // Folds anything beyond the end to a single value, one past the last address.
  if (address > s_maxAddr) address = s_maxAddr + 1;
  HideItemEditor();
  if (moveCursor) SetCursor(address, 0);
  if (recordHistory) {
    // Records the start of the view being left, so this has to precede SetViewStart. A start equal
    // to the latest entry is not stored twice, and Go Back therefore always has somewhere new to
    // go only when the view has moved in between.
    if (m_history.isEmpty() || m_history.last() != m_cache.GetViewStart())
      m_history << m_cache.GetViewStart();
    UpdateActions();
  }
  SetViewStart(address);
}

bool CHexEditor::EvalAddressText(const QString& text, U64* address, U32* size) const {
  *size = 0;
  // The host's evaluator takes the text as it is and reports failure with a negative result.
  // Without one the text is read as hexadecimal with or without a prefix: 100 means 0x100, and no
  // size is returned.
  if (m_host.EvalAddress) return m_host.EvalAddress(text, address, size) >= 0;
  bool ok = false;
  QString t = text.trimmed();
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) t = t.mid(2);
  *address = t.toULongLong(&ok, 16);
  return ok;
}

void CHexEditor::GoToText(const QString& text) {
  U64 address = 0;
  U32 size = 0;
  if (!EvalAddressText(text, &address, &size)) return;
  GotoAddress(address, true, true);
  // Only a text that names a range selects something; a plain address leaves size at 0.
  if (size != 0) SetSelection(address, size);
  MarkAllLinesDirty();
  m_textEditor->viewport()->update();
}

void CHexEditor::OnAddrBoxEditingFinished() {
  // Ignored while the drop-down list is open, and while OnItemEditingFinished has cleared
  // m_addressBoxReady to move the focus itself.
  if (!IsEnabled() || !m_addressBoxReady || m_addressBox->view()->isVisible()) return;
  m_textEditor->setFocus();
  const QString text = m_addressBox->currentText();
  AddAddressBoxItem(text);
  GoToText(text);
}

void CHexEditor::OnDragEnter(QDragEnterEvent* e) {
  if (IsEnabled()) e->acceptProposedAction();
}

void CHexEditor::OnDragDrop(QDropEvent* e) {
  if (!IsEnabled() || !e->mimeData()) return;
  U64 address = 0;
  U32 size = 0;
  // Dropped text goes through the same evaluation as the address box, but is not added to its
  // list; text that fails changes nothing.
  if (!EvalAddressText(e->mimeData()->text(), &address, &size)) return;
  GotoAddress(address, true, true);
  if (size != 0) SetSelection(address, size);
}

void CHexEditor::OnMemZoneMenuActionTriggered(QAction* action) {
  // Removes the space that AddMemZoneMenu puts before each name.
  const QString zone = action->text().trimmed();
  // The default zone is kept as an empty name, whatever the case of the entry's letters.
  SetZoneName(zone.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0
                  ? QString()
                  : QString::fromLatin1(zone.toLatin1().left(127)));
  // The same addresses hold other bytes in another zone, so cached data has to go before the page
  // is reloaded.
  InvalidateCache();
  MarkAllLinesDirty();
  m_textEditor->viewport()->update();
  ReloadPage();
  UpdateTitle();
}
