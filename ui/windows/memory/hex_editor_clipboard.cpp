// The hex editor's clipboard and file commands: the four copy formats of the selection, paste, and fill,
// load and save of a memory range with the fill, load and save dialog. Every target access goes through
// the host; results and the equivalent project-script calls go to the host's log.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScopedPointer>
#include <QScrollBar>
#include <memory>

#include "foundation/file.h"
#include "ui/windows/memory/hex_editor.h"
#include "ui/windows/memory/mem_dialog.h"

namespace {

// Shows the wait cursor for the scope.
struct WaitCursor {
  // Qt keeps override cursors on a stack, so each set needs exactly one restore. Tying the pair to
  // a scope restores the cursor on every way out of the block, and nested scopes stay balanced.
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// Gives bare lower-case digits without prefix or padding, so 255 becomes "ff"; the log texts put
// the 0x in front themselves.
QString Hex(U64 v) { return QString::number(v, 16); }

const QString kNoData = QStringLiteral("Copy action could not be performed: no data to copy");
const QString kTooLarge =
    QStringLiteral("Copy action could not be performed: the selection is larger than 256 MiB");

}  // namespace

// ---- selection texts ---------------------------------------------------------------------------------

QStringList CHexEditor::SelectionLines(bool chars) {
  // Stays empty when nothing is selected, the selection is over the limit or a line holds no
  // bytes; the two text getters then join it to an empty string.
  QStringList lines;
  if (m_selLength == 0) return lines;
  if (m_selLength > kMaxRangeBytes) {
    LogWarning(kTooLarge);
    return lines;
  }
  const HEX_EDITOR_LAYOUT x = GetLayout();
  const U32 l = x.BytesPerLine;
  if (l == 0) return lines;
  // A selection can run backwards from its anchor, so the ends are ordered first. Both are
  // inclusive: hi is the last selected byte, not the one after it.
  const U64 lo = std::min(m_selAnchor, m_selEnd), hi = std::max(m_selAnchor, m_selEnd);
  const U64 first = x.GetLineStart(lo), last = x.GetLineStart(hi);
  const I32 itemColumn = static_cast<I32>(2 * x.AddrSize + 2);
  std::vector<U8> data(l), status(l);
  std::vector<char> buffer(x.LineTextLength() + 2 * l + 8);
  for (U64 line = first;; line += l) {
    // The buffers are reused for every line. Without this reset, bytes that a read does not fill
    // would show the previous line's values instead of counting as no data.
    std::fill(data.begin(), data.end(), 0);
    std::fill(status.begin(), status.end(), HEX_BYTE_NO_DATA);
    ReadMemory(line, l, data.data(), status.data());
    char* begin = buffer.data();
    char* end = begin + buffer.size();
    QString text;
    if (chars) {
      text = QString::fromLatin1(begin, x.FormatLineChars(begin, end, l, data.data(), status.data()) - begin);
      // The end is cut before the start because removing leading characters would shift the later
      // positions. With 16-byte lines at 0x1000 and 0x1010 and a selection of 0x1003 to 0x1012,
      // the first line loses 3 characters and keeps 13, and the second keeps 2 + 1 = 3.
      const qsizetype right = hi - line < l ? qsizetype(hi - line) + 1 : text.size();
      text.truncate(right);
      if (line == first) text.remove(0, qsizetype(lo - line));
    } else {
      text = QString::fromLatin1(begin, x.FormatLineItems(begin, end, l, data.data(), status.data()) - begin);
      text.chop(1);
      // The digits of the selected bytes of this line as the view places them.
      I32 minColumn = INT32_MAX, maxColumn = -1;
      // Clips the selection to this line. The leftmost and rightmost digit are then searched over
      // all its selected bytes, because the layout decides the columns and the lowest address need
      // not be the leftmost. Columns count from the start of the whole line, but the text holds
      // only the items, hence the subtraction of itemColumn, which is 18 for 8-byte addresses.
      const U64 a0 = std::max(lo, line), a1 = std::min(hi, line + l - 1);
      for (U64 a = a0; a <= a1; ++a) {
        minColumn = std::min(minColumn, x.GetColumnOfByte(a, 0) - itemColumn);
        maxColumn = std::max(maxColumn, x.GetColumnOfByte(a, 1) - itemColumn);
        // When a1 is the highest 64-bit address, a <= a1 can never become false: the increment
        // would wrap to 0 and the loop would run on.
        if (a == ~0ull) break;
      }
      // As with the characters, the tail goes before the head, so that maxColumn still fits the
      // text when the selection begins and ends on the same line.
      if (line == last && maxColumn >= 0) text.truncate(maxColumn + 1);
      if (line == first && minColumn != INT32_MAX) text.remove(0, minColumn);
    }
    lines << text;
    // The second test stops before line += l could wrap past the top of the address space and
    // start again at low addresses.
    if (line == last || line > ~0ull - l) break;
  }
  return lines;
}

QString CHexEditor::GetSelectionHexText() { return SelectionLines(false).join(QLatin1Char('\n')); }

QString CHexEditor::GetSelectionCharText() { return SelectionLines(true).join(QLatin1Char('\n')); }

QByteArray CHexEditor::GetSelectionBytes() {
  if (m_selLength == 0) return QByteArray();
  // A buffer for any selection could exhaust the memory.
  if (m_selLength > kMaxRangeBytes) {
    LogWarning(kTooLarge);
    return QByteArray();
  }
  // The read starts at the lower end whichever way the selection was made; m_selLength already
  // counts both ends.
  const U64 lo = std::min(m_selAnchor, m_selEnd);
  const U64 n = m_selLength;
  QByteArray bytes(static_cast<qsizetype>(n), '\0');
  std::vector<U8> status(n, HEX_BYTE_NO_DATA);
  ReadMemory(lo, n, reinterpret_cast<U8*>(bytes.data()), status.data());
  return bytes;
}

void CHexEditor::PutOnClipboard(const QString& mime, const QByteArray& data, const QString& format) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Tested before the QMimeData is created, since nothing would own the object on this return.
  // Further down, setMimeData hands its ownership to the clipboard.
  if (!clipboard) return;
  auto* m = new QMimeData;
  if (mime == QLatin1String("text/plain"))
    m->setText(QString::fromLatin1(data));
  else
    m->setData(mime, data);
  clipboard->setMimeData(m);
  LogInfo(QStringLiteral("Memory selection copied to the clipboard (format=%1)").arg(format));
}

void CHexEditor::CopyHex() {
  PutOnClipboard(QStringLiteral("text/plain"), GetSelectionHexText().toLatin1(), QStringLiteral("hex"));
}

void CHexEditor::CopyIntList() {
  // An empty result stands both for no selection and for one over the limit; in the second case
  // the size warning is logged before the no-data warning.
  const QByteArray bytes = GetSelectionBytes();
  if (bytes.isEmpty()) {
    LogWarning(kNoData);
    return;
  }
  const U32 b = m_itemSize;
  // Keeps the shifts below within 64 bits (at most 56 for the eighth byte) and the division by b
  // valid.
  if (b < 1 || b > 8) {
    LogWarning(QStringLiteral("Copy action could not performed: invalid item size"));
    return;
  }
  const U32 l = GetBytesPerLine();
  // A view narrower than one item still breaks after every item.
  const U64 perLine = l >= b ? l / b : 1;
  // Only whole items are listed: 10 bytes with 4-byte items give 2 items, and the last 2 bytes are
  // left out.
  const U64 n = U64(bytes.size()) / b;
  QByteArray text;
  for (U64 i = 0; i < n; ++i) {
    U64 v = 0;
    // The byte at the lowest address becomes the lowest byte of the number: 78 56 34 12 is listed
    // as 0x12345678.
    for (U32 k = 0; k < b; ++k) v |= U64(static_cast<U8>(bytes[qsizetype(i * b + k)])) << (8 * k);
    // Padding to two digits per byte keeps the items equally wide: 0x1f in a 2-byte item becomes
    // 0x001F. Only the digits are turned to upper case, not the prefix.
    text += "0x" + QByteArray::number(v, 16).toUpper().rightJustified(int(2 * b), '0');
    // With 16 bytes per line and 4-byte items, perLine is 4. Of 6 items the fourth ends with a
    // comma and line break, the fifth with a comma and space, and the sixth with nothing. A last
    // item that fills its line still gets the comma and line break.
    if ((i + 1) % perLine == 0)
      text += ",\n";
    else if (i + 1 < n)
      text += ", ";
  }
  PutOnClipboard(QStringLiteral("text/plain"), text, QStringLiteral("hex as C initializer"));
}

void CHexEditor::PasteClipboard() {
  if (!IsEnabled()) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* m = clipboard ? clipboard->mimeData() : nullptr;
  if (!m) return;
  QByteArray data;
  // Text wins when the clipboard offers both formats. Its characters are written as bytes and not
  // parsed as hexadecimal digits: pasting "41" writes 0x34 0x31.
  if (m->hasFormat(QStringLiteral("text/plain"))) {
    data = m->data(QStringLiteral("text/plain"));
  } else if (m->hasFormat(QStringLiteral("application/octet-stream"))) {
    data = m->data(QStringLiteral("application/octet-stream"));
  } else {
    LogWarning(QStringLiteral("Cannot paste clipboard contents: unsupported content type"));
    return;
  }
  if (data.isEmpty()) return;
  const WaitCursor wait;
  WriteMemory(CommandStartAddress(), U64(data.size()), reinterpret_cast<const U8*>(data.constData()));
}

// ---- copy and paste slots ----------------------------------------------------------------------------

void CHexEditor::OnActionCopyTriggered() { CopyHex(); }
void CHexEditor::OnActionCopyHexTriggered() { CopyHex(); }

void CHexEditor::OnActionCopyTextTriggered() {
  // The getter puts a line break between view lines; these are not part of the memory, so the
  // copied text is one unbroken run.
  const QString text = GetSelectionCharText().remove(QLatin1Char('\n'));
  PutOnClipboard(QStringLiteral("text/plain"), text.toLatin1(), QStringLiteral("text"));
}

void CHexEditor::OnActionCopyBinaryTriggered() {
  const QByteArray bytes = GetSelectionBytes();
  if (bytes.isEmpty()) {
    LogWarning(kNoData);
    return;
  }
  PutOnClipboard(QStringLiteral("application/octet-stream"), bytes, QStringLiteral("binary"));
}

void CHexEditor::OnActionCopyIntListTriggered() { CopyIntList(); }
void CHexEditor::OnActionPasteTriggered() { PasteClipboard(); }
void CHexEditor::OnKeyPastePressed(QKeyEvent*) { PasteClipboard(); }

// ---- fill, load, save --------------------------------------------------------------------------------

U64 CHexEditor::CommandStartAddress() const {
  // Among the characters a command starts at the exact byte under the cursor; among the hex items
  // it starts at the beginning of the item, so that a cursor inside an item does not split it.
  return m_textColumn ? m_cursor : GetLayout().GetItemStart(m_cursor);
}

void CHexEditor::GetCommandRange(U64* start, U64* length) const {
  // The cursor counts as on the page only from v up to, but not including, v + page. With v
  // 0x1000, a page of 0x200 and the cursor at 0x1010, the length is 0x1F0. An empty page gives
  // length 0, on which the fill and save commands leave the dialog's range unset.
  const U64 v = m_cache.GetViewStart(), page = GetBytesPerPage();
  if (m_selLength != 0) {
    *start = std::min(m_selAnchor, m_selEnd);
    *length = m_selLength;
  } else if (m_cursor >= v && m_cursor - v < page) {
    *start = m_cursor;
    *length = v + page - m_cursor;
  } else {
    *start = v;
    *length = page;
  }
}

int CHexEditor::ExecMemDialog(CMemDialog* dialog) {
  // The callers compare with 1, which is also what QDialog::exec returns for an accepted dialog,
  // so a replacement must answer the same way.
  return RunMemDialog ? RunMemDialog(dialog) : dialog->exec();
}

bool CHexEditor::FillMemory(U64 a, U64 n, int w, U64 v) {
  if (n == 0) {
    LogWarning(QStringLiteral("failed to fill memory: the range is empty"));
    return false;
  }
  if (n > kMaxRangeBytes) {
    LogWarning(
        QStringLiteral("failed to fill memory: the range is larger than %1 MiB").arg(kMaxRangeBytes >> 20));
    return false;
  }
  // A width up to 8 keeps the largest shift below at 56 bits. Other widths are refused without a
  // log entry.
  if (w < 1 || w > 8) return false;
  std::vector<U8> buffer(n);
  // The pattern is counted from the start of the range, not from aligned addresses, and may be cut
  // at the end: width 4, value 0x11223344 and 6 bytes give 44 33 22 11 44 33.
  for (U64 i = 0; i < n; ++i) buffer[i] = static_cast<U8>(v >> (8 * (w == 1 ? 0 : i % U64(w))));
  int r = 0;
  {
    const WaitCursor wait;
    r = WriteMemory(a, n, buffer.data());
  }
  // Any negative result ends here, so the script call is logged only for a fill that went through.
  if (r < 0) return false;
  if (w == 1)
    LogInfo(QStringLiteral("Target.FillMemory (0x%1, 0x%2, 0x%3);").arg(Hex(a), Hex(n), Hex(v)));
  else
    LogInfo(
        QStringLiteral("Target.FillMemoryEx (0x%1, 0x%2, %3, 0x%4);").arg(Hex(a), Hex(n)).arg(w).arg(Hex(v)));
  return true;
}

void CHexEditor::OnActionFillTriggered() {
  if (!IsEnabled()) return;
  U64 start = 0, length = 0;
  GetCommandRange(&start, &length);
  QScopedPointer<CMemDialog> dialog(new CMemDialog(this, Qt::WindowFlags(), m_host));
  dialog->SetMode(MDM_FILL);
  if (length != 0) {
    dialog->SetStartAddress(start);
    dialog->SetSize(length);
  }
  // Preselects the width that matches the item size checked in the view; 1 stays if none of the
  // four actions is checked.
  unsigned size = 1;
  for (unsigned i = 0; i < 4; ++i)
    if (FindFormAction(QStringLiteral("pActionMemoryView%1ByteItems").arg(1u << i))->isChecked())
      size = 1u << i;
  QComboBox* widths = dialog->GetForm().pComboBoxWidth;
  const int index = widths->findText(QString::number(size), Qt::MatchFixedString);
  // findText gives -1 when the dialog does not offer this width; the first entry is taken then, as
  // index -1 would leave the box without a selection.
  widths->setCurrentIndex(index < 0 ? 0 : index);
  dialog->UpdateControls();
  if (ExecMemDialog(dialog.data()) != 1) return;
  // The value is read as hexadecimal with or without a 0x prefix: "10" fills with 16.
  const U64 v = dialog->GetGenericValue().trimmed().toULongLong(nullptr, 16);
  FillMemory(dialog->GetStartAddress(), dialog->GetSize(), dialog->GetWidth(), v);
}

void CHexEditor::OnActionLoadTriggered() {
  if (!IsEnabled()) return;
  QScopedPointer<CMemDialog> dialog(new CMemDialog(this, Qt::WindowFlags(), m_host));
  // Unlike fill and save, load takes only a start address from the view and presets no size. The
  // dialog's generic value is the file path here.
  dialog->SetStartAddress(CommandStartAddress());
  dialog->SetMode(MDM_LOAD);
  if (ExecMemDialog(dialog.data()) == 1)
    LoadMemoryFromFile(dialog->GetStartAddress(), dialog->GetSize(), dialog->GetGenericValue());
}

bool CHexEditor::LoadMemoryFromFile(U64 a, U64 n, const QString& given) {
  const QString path = m_host.ExpandPath ? m_host.ExpandPath(given) : given;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    LogWarning(QStringLiteral("could not open file for reading"));
    return false;
  }
  if (n == 0) {
    LogWarning(QStringLiteral("failed to load memory data: the range is empty"));
    return false;
  }
  if (n > kMaxRangeBytes) {
    LogWarning(QStringLiteral("failed to load memory data: the range is larger than %1 MiB")
                   .arg(kMaxRangeBytes >> 20));
    return false;
  }
  // Only what the file holds is written: a shorter file must not be read past its end.
  const QByteArray bytes = file.read(static_cast<qint64>(n));
  if (bytes.isEmpty()) {
    LogWarning(QStringLiteral("failed to load memory data: the file is empty"));
    return false;
  }
  // A short file is a warning, not a failure: for 0x100 requested bytes and a file of 0x40, the
  // first 0x40 are written and the rest of the range is left alone.
  if (U64(bytes.size()) < n)
    LogWarning(QStringLiteral("the file holds only 0x%1 of 0x%2 bytes: only these were loaded")
                   .arg(Hex(U64(bytes.size())), Hex(n)));
  int r = 0;
  {
    const WaitCursor wait;
    r = WriteMemory(a, U64(bytes.size()), reinterpret_cast<const U8*>(bytes.constData()));
  }
  if (r < 0) return false;
  LogInfo(QStringLiteral("Target.LoadMemory (\"%1\", 0x%2);").arg(path, Hex(a)));
  return true;
}

void CHexEditor::OnActionSaveTriggered() {
  if (!IsEnabled()) return;
  U64 start = 0, length = 0;
  GetCommandRange(&start, &length);
  QScopedPointer<CMemDialog> dialog(new CMemDialog(this, Qt::WindowFlags(), m_host));
  dialog->SetMode(MDM_SAVE);
  if (length != 0) {
    dialog->SetStartAddress(start);
    dialog->SetSize(length);
  }
  if (ExecMemDialog(dialog.data()) != 1) return;
  const QString path = dialog->GetGenericValue();
  // Zero or a negative answer cancels the save. A host without this service is not asked, and the
  // save goes ahead.
  if (m_host.ConfirmOverwrite && m_host.ConfirmOverwrite(path) <= 0) return;
  SaveMemoryToFile(dialog->GetStartAddress(), dialog->GetSize(), path);
}

bool CHexEditor::SaveMemoryToFile(U64 a, U64 n, const QString& path) {
  if (n == 0) {
    LogWarning(QStringLiteral("failed to save memory data: the range is empty"));
    return false;
  }
  if (n > kMaxRangeBytes) {
    LogWarning(QStringLiteral("failed to save memory data: the range is larger than %1 MiB")
                   .arg(kMaxRangeBytes >> 20));
    return false;
  }
  QByteArray bytes(static_cast<qsizetype>(n), '\0');
  std::vector<U8> status(n, HEX_BYTE_NO_DATA);
  U64 got = 0;
  {
    const WaitCursor wait;
    // The cast through U32 turns a negative result into a large number instead of sign-extending
    // it: -1 becomes 0xFFFFFFFF. That is above the limit of 0x10000000 bytes, so a failed read can
    // never equal n.
    got = U64(static_cast<U32>(ReadMemory(a, n, reinterpret_cast<U8*>(bytes.data()), status.data())));
  }
  // A byte without valid status would be saved as a zero that the target never held.
  const bool allValid = std::all_of(status.begin(), status.end(), [](U8 s) { return s == HEX_BYTE_VALID; });
  // Both the count and every status must agree before the file is touched; a partly readable range
  // leaves no file behind and does not alter an existing one.
  if (got != n || !allValid) {
    LogWarning(
        QStringLiteral("failed to save memory data: not all bytes were sucessfully read from the target"));
    return false;
  }
  return WriteMemoryFile(a, bytes, path);
}

bool CHexEditor::WriteMemoryFile(U64 a, const QByteArray& bytes, const QString& given) {
  const QString path = m_host.ExpandPath ? m_host.ExpandPath(given) : given;
  const QFileInfo info(path);
  // Creates the missing directories of the path. The result is not tested here; a directory that
  // could not be made shows up when the file is opened.
  QDir().mkpath(info.absolutePath());
  // Written beside the old file and put in its place only once every byte reached the disk: a full disk
  // or a killed program leaves the old file as it was.
  const std::unique_ptr<QFileDevice> file = ZFile::NewWriter(path);
  if (!ZFile::Open(QIODevice::WriteOnly, file.get())) {
    LogWarning(QStringLiteral("could not open file for writing"));
    return false;
  }
  const I32 written = ZFile::WriteData(bytes.constData(), static_cast<U32>(bytes.size()), file.get());
  // The order matters: Close is called only after a complete write, and its own failure counts as
  // a failed save. The script call is therefore logged only once the file is closed successfully.
  if (written < 0 || written != bytes.size() || !ZFile::Close(file.get())) {
    LogWarning(QStringLiteral("could not write the file"));
    return false;
  }
  LogInfo(
      QStringLiteral("Target.SaveMemory (\"%1\", 0x%2, 0x%3);").arg(path, Hex(a), Hex(U64(bytes.size()))));
  return true;
}
