// The hex editor's item editing: typing over an item in the edit overlay or over a character, and the edit
// queue that writes the typed bytes as contiguous blocks 500 ms after the last change.
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "ui/windows/memory/edit_overlay.h"
#include "ui/windows/memory/hex_editor.h"

namespace {

// Turns typed characters into queued memory writes. In the text column a key replaces one byte at
// once; in the hex column it opens the overlay on the whole item, and OnItemEditingFinished
// converts the finished digits back to bytes. Both ways queue the bytes, put them into the
// displayed data and mark them as changed, so the view shows them before they are written.
// QueueEdit restarts a timer, and FlushEdits later merges the queue into blocks and issues the
// write requests.
constexpr int kLeftMargin = 2;

// The 2B upper-case digits of an item's value.
QString ItemDigits(U64 value, U32 size) {
  // The width in arg only pads, so right() is what cuts longer values: with size 2, 0x1F becomes
  // 001F and 0x12345 becomes 2345.
  return QStringLiteral("%1").arg(value, int(2 * size), 16, QLatin1Char('0')).toUpper().right(int(2 * size));
}

}  // namespace

void CHexEditor::OnKeyOtherPressed(QKeyEvent* e) {
  const QString text = e->text();
  const bool backspace = e->key() == Qt::Key_Backspace;
  if (m_textColumn) {
    // Only characters with a Latin-1 code become bytes: anything above U+00FF would be written as 0.
    const bool printable = !text.isEmpty() && text.at(0).isPrint() && text.at(0).unicode() <= 0xFF;
    if (!printable && !backspace) return;
    // Backspace in the text column overwrites the byte with 0 and then steps left instead of
    // right.
    const U8 c = backspace ? 0 : static_cast<U8>(text.at(0).toLatin1());
    QueueEdit(m_cursor, QByteArray(1, static_cast<char>(c)));
    const U8 valid = HEX_BYTE_VALID;
    ApplyMemoryData(m_cursor, 1, &c, &valid);
    MarkChanged(m_cursor, 1);
    // Relies on OnKeyPressed having stored the key in m_lastKey before it dispatched here.
    if (m_lastKey == Qt::Key_Backspace)
      OnKeyLeftPressed(e);
    else
      OnKeyRightPressed(e);
    return;
  }
  bool hex = false;
  const QByteArray latin = text.toLatin1();
  // The conversion serves only as a test for a hex digit; its value is dropped and the text goes
  // to the overlay.
  if (!latin.isEmpty()) latin.toULongLong(&hex, 16);
  if (hex)
    StartItemEdit(m_cursor, m_nibble, text);
  else if (backspace || e->key() == Qt::Key_Delete)
    StartItemEdit(m_cursor, m_nibble, QString());
}

void CHexEditor::StartItemEdit(U64 a, U8 k, const QString& typed) {
  const HEX_EDITOR_LAYOUT x = GetLayout();
  const U32 b = m_itemSize;
  const U64 p = x.GetItemStart(a);
  // Index of the digit under the cursor within the item: a byte of digit order 1 with nibble 1
  // gives 1 + 2 * 1 = 3, the fourth digit.
  int u = k + 2 * x.GetDigitOrderOfByte(a);
  const int width = 2 * (m_overlay->textMargins().left() + int(b) * m_charWidth) + 5;
  m_overlay->setFixedSize(width, m_lineHeight + 4);
  // The left edge belongs to the byte printed first. When a 4-byte item shows its highest byte
  // first, the order of p is 3 and the column is that of p + 3.
  const int left = kLeftMargin + m_charWidth * x.GetColumnOfByte(p + x.GetDigitOrderOfByte(p), 0);
  const int top = m_lineHeight * x.GetLineOfAddress(p);
  U64 value = 0;
  QString text;
  if (ReadItemValue(p, b, &value)) {
    text = ItemDigits(value, b);
    // The typed character replaces one digit of the old value: an A at index 2 turns 12345678 into
    // 12A45678.
    if (!typed.isEmpty() && u < text.size()) text[u] = typed.at(0).toUpper();
  } else {
    text = typed.toUpper();
  }
  if (!typed.isEmpty() || u == text.size() - 1) ++u;
  m_overlay->Prepare(p);
  // The mask demands one hex digit per position, so other characters are refused by the line edit
  // itself.
  m_overlay->setInputMask(QString(int(2 * b), QLatin1Char('H')));
  m_overlay->setMaxLength(int(2 * b));
  m_overlay->setText(text);
  m_overlay->show();
  m_overlay->move(left, top);
  m_overlay->setFocus();
  // Typing the last digit would put the caret behind the text. It is held on that digit and the
  // overlay is told that the item is complete: a 1-byte item has length 2, so u = 2 becomes 1.
  if (u == m_overlay->maxLength()) {
    u = m_overlay->maxLength() - 1;
    m_overlay->MarkComplete();
  }
  m_overlay->setCursorPosition(u);
}

// Call this before the view start moves. The overlay sits at fixed pixels, and
// OnItemEditingFinished works out the item's address from them.
void CHexEditor::HideItemEditor() {
  if (m_overlay && m_overlay->isVisible()) m_overlay->Dismiss();
}

void CHexEditor::OnItemEditingFinished() {
  MarkAllLinesDirty();
  m_textEditor->viewport()->update();
  // All three serve as divisors or item sizes below; leaving here also precedes the change of
  // m_addressBoxReady, which therefore stays as it was.
  if (m_lineHeight == 0 || m_charWidth == 0 || m_itemSize == 0) return;
  // Focus moves below, and while this is false OnAddrBoxEditingFinished ignores any signal that
  // the move causes.
  m_addressBoxReady = false;
  const HEX_EDITOR_LAYOUT x = GetLayout();
  const QString overflow = m_overlay->GetOverflowText();
  const int c = m_overlay->cursorPosition();
  const int line = m_overlay->y() / m_lineHeight;
  const int column = m_overlay->x() - kLeftMargin < 0 ? -1 : (m_overlay->x() - kLeftMargin) / m_charWidth;
  const U64 h = x.GetItemStart(x.GetAddressAt(line, column));
  const U64 l = x.GetAddressAt(line, column + c);
  const U8 m = x.GetNibbleAt(column + c);
  const U64 b = m_itemSize;
  // Start of the following item, held at the last address where h + b would pass it.
  const U64 n = h > s_maxAddr - b ? s_maxAddr : h + b;
  const I32 order = x.GetDigitOrderOfByte(n);
  // The cursor belongs on the next item's leading digits: for h = 0x100, 4-byte items and a digit
  // order of 3, n is 0x104 and o is 0x107.
  const U64 o = n > s_maxAddr - U64(order) ? s_maxAddr : n + U64(order);
  const bool continues = m_overlay->IsLastDigitTyped() && !overflow.isEmpty();
  SetCursor(continues ? o : l, m);
  m_textEditor->setFocus();
  // An edit that was neither committed nor typed to its last digit queues nothing.
  if (m_overlay->IsCommitted() || m_overlay->IsLastDigitTyped()) {
    const U64 value = m_overlay->text().toULongLong(nullptr, 16);
    QByteArray bytes(static_cast<qsizetype>(b), '\0');
    for (U64 i = 0; i < b; ++i) {
      // The inverse of ReadItemValue: 0x12345678 is stored as 78 56 34 12 in little-endian order
      // and as 12 34 56 78 in big-endian order.
      const U64 shift = 8 * (m_bigEndian ? b - 1 - i : i);
      bytes[static_cast<qsizetype>(i)] = static_cast<char>((value >> shift) & 0xFF);
    }
    QueueEdit(h, bytes);
    const QByteArray valid(static_cast<qsizetype>(b), '\0');
    ApplyMemoryData(h, b, reinterpret_cast<const U8*>(bytes.constData()),
                    reinterpret_cast<const U8*>(valid.constData()));
    MarkChanged(h, b);
  }
  // Comes last because it reuses the same overlay and replaces the text and position read above.
  // Only the final overflow character is carried into the next item.
  if (continues) StartItemEdit(o, 0, overflow.right(1));
  m_addressBoxReady = true;
  MarkAllLinesDirty();
  m_textEditor->viewport()->update();
}

void CHexEditor::QueueEdit(U64 address, const QByteArray& bytes) {
  HEX_EDIT_RECORD r;
  r.Address = address;
  r.Bytes = bytes;
  r.Status = QByteArray(bytes.size(), '\0');
  // Zone and width are taken at the time of typing, so switching either before the flush does not
  // redirect the edit.
  r.Zone = m_zone;
  r.AccessWidth = m_accessWidth;
  m_editQueue.push_back(std::move(r));
  // Starting a running timer restarts it: edits at 0 and 300 ms are written together at 800 ms.
  m_editUpdateTimer->start(500);
}

void CHexEditor::MergeEdits(std::vector<HEX_EDIT_RECORD>& records) {
  // Stable, so that of two edits of one byte the later one is copied last and wins; records of another zone
  // or width never join a block.
  std::stable_sort(records.begin(), records.end(), [](const HEX_EDIT_RECORD& a, const HEX_EDIT_RECORD& b) {
    if (a.Zone != b.Zone) return a.Zone < b.Zone;
    if (a.AccessWidth != b.AccessWidth) return a.AccessWidth < b.AccessWidth;
    return a.Address < b.Address;
  });
  std::vector<HEX_EDIT_RECORD> blocks;
  size_t i = 0;
  while (i < records.size()) {
    const HEX_EDIT_RECORD& first = records[i];
    // The end is exclusive, so a record that begins exactly there is adjacent: after 4 bytes at
    // 0x100 a record at 0x104 joins the block, while one at 0x105 starts a new block. No unedited
    // byte is therefore written to fill a gap.
    U64 end = first.Address + U64(first.Bytes.size());
    size_t j = i + 1;
    while (j < records.size() && records[j].Zone == first.Zone &&
           records[j].AccessWidth == first.AccessWidth && records[j].Address <= end) {
      // A later record may lie wholly inside the block, hence the maximum.
      end = std::max(end, records[j].Address + U64(records[j].Bytes.size()));
      ++j;
    }
    HEX_EDIT_RECORD block;
    block.Address = first.Address;
    block.Zone = first.Zone;
    block.AccessWidth = first.AccessWidth;
    block.Bytes = QByteArray(static_cast<qsizetype>(end - first.Address), '\0');
    block.Status = QByteArray(block.Bytes.size(), '\0');
    for (size_t r = i; r < j; ++r)
      std::memcpy(block.Bytes.data() + (records[r].Address - first.Address), records[r].Bytes.constData(),
                  static_cast<size_t>(records[r].Bytes.size()));
    blocks.push_back(std::move(block));
    i = j;
  }
  records = std::move(blocks);
}

void CHexEditor::FlushEdits() {
  if (m_editUpdateTimer) m_editUpdateTimer->stop();
  if (m_editQueue.empty()) return;
  std::vector<HEX_EDIT_RECORD> blocks;
  // Empties the queue before writing, so an edit queued during the writes waits for the next
  // flush.
  blocks.swap(m_editQueue);
  MergeEdits(blocks);
  // MergeEdits orders by zone and width first; this puts the writes of all zones in address order.
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const HEX_EDIT_RECORD& a, const HEX_EDIT_RECORD& b) { return a.Address < b.Address; });
  for (const HEX_EDIT_RECORD& block : blocks) {
    HEX_MEM_REQUEST r = MakeRequest(block.Address, U64(block.Bytes.size()));
    // The request is built first and then given the width and zone stored with the edit in place
    // of what MakeRequest filled in.
    r.AccessWidth = block.AccessWidth;
    // Cleared first, so that a shorter name leaves no remains of what was there.
    std::memset(r.acZone, 0, sizeof r.acZone);
    const QByteArray zone = block.Zone.toUtf8().left(63);
    std::memcpy(r.acZone, zone.constData(), static_cast<size_t>(zone.size()));
    WriteRequest(r, reinterpret_cast<const U8*>(block.Bytes.constData()));
  }
}

void CHexEditor::OnEditUpdateTimerTimeout() { FlushEdits(); }
