// The source editor's keyboard: navigation in view mode, and edit mode, where each edited file has a hidden
// plain-text buffer that takes the editing keys and whose text the rows are rebuilt from.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

#include "foundation/file_finder.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "ui/widgets/input_tracker.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/tooltip.h"
#include "ui/windows/source/source_editor.h"

namespace {

// Turns key presses into caret moves, selection changes and text edits. Navigation keys go to the
// view-mode handlers, which put a caret move between ApplyShiftBeforeMove and ApplyShiftAfterMove.
// An editing key passes the edit checks and then makes a round trip: the caret or selection is
// copied into the file's hidden buffer, the buffer handles a copy of the event, SetDocument
// rebuilds the rows from its text, and the buffer's cursor is read back. That order matters,
// because positions are converted with the rows as they stand. Modified state is kept per file
// number and compares undo steps with the count at the last save.
I64 Pref(int id) { return SysVar_GetValue(SysVar_GetInfo(id)); }

bool DeviceConnected() { return CDevice::GetInstance()->IsConnected(); }

int UndoSteps(const QPlainTextEdit* buffer) { return buffer ? buffer->document()->availableUndoSteps() : 0; }

}  // namespace

// ---- entry

bool CSourceEditor::OnKeyPressed(QKeyEvent* event) {
  // Restarting gives the caret a full blink interval after each key; a stopped timer stays
  // stopped.
  if (m_blinkTimer->isActive()) m_blinkTimer->start();
  if (!CInput::IsEditKey(event)) return OnKeyPressedViewMode(event);
  // Nothing is shown: there is no document to edit.
  if (m_filePath.isEmpty()) return false;
  // 2 refuses editing outright, 1 refuses it while a device is connected; false tells the caller
  // the key was not used.
  const I64 restrict = Pref(PREF_RESTRICT_SRC_EDIT);
  if (restrict == 2) return false;
  if (restrict == 1 && DeviceConnected()) return false;
  if (CFileFinder::Instance()->IsProgramSourcePath(m_filePath) && !ConfirmEditing()) return true;
  return OnKeyPressedEditMode(event);
}

bool CSourceEditor::SimulateKeyPress(int key, Qt::KeyboardModifiers modifiers) {
  QString text;
  // Ctrl with a letter carries its control character as text: X is the 24th letter, so Ctrl+X gets
  // character 24.
  if (key >= Qt::Key_A && key <= Qt::Key_Z && (modifiers & Qt::ControlModifier))
    text = QChar(key - Qt::Key_A + 1);
  QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
  return OnKeyPressed(&event);
}

void CSourceEditor::OnKeyReleased(QKeyEvent*) {}

// ---- view mode

bool CSourceEditor::OnKeyPressedViewMode(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_A:
      if (event->modifiers() & Qt::ControlModifier) SelectAll();
      return true;
    case Qt::Key_Home:
    case Qt::Key_End:
      OnHomeEndKeyPressedViewMode(event);
      return true;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
      OnArrowKeyPressedViewMode(event);
      return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      OnPageKeyPressedViewMode(event);
      return true;
    default:
      return false;
  }
}

bool CSourceEditor::IsBlockMove(const QKeyEvent* event) const {
  const Qt::KeyboardModifiers m = event->modifiers();
  return (m & Qt::ShiftModifier) && ((m & Qt::AltModifier) || m_selection.Block);
}

void CSourceEditor::ApplyShiftBeforeMove(const QKeyEvent* event) {
  // Without a caret the move starts from the program counter's line.
  if (m_cursor.y() < 0) MoveCursorToPc();
  const Qt::KeyboardModifiers m = event->modifiers();
  if (!(m & Qt::ShiftModifier)) {
    m_selection.Clear();
    return;
  }
  if (m_selection.IsSet()) return;
  m_selection.Block = (m & Qt::AltModifier) || m_selection.Block;
  // Anchor and end both start at the caret: from column 4, row 10, Shift+Down leaves the anchor
  // there and ApplyShiftAfterMove sets the end to row 11.
  m_selection.AnchorCol = m_selection.EndCol = m_cursor.x();
  m_selection.AnchorRow = m_selection.EndRow = m_cursor.y();
  emit TextSelectionChanged();
}

void CSourceEditor::ApplyShiftAfterMove(const QKeyEvent* event) {
  const Qt::KeyboardModifiers m = event->modifiers();
  if (!(m & Qt::ShiftModifier)) return;
  if (m_selection.AnchorCol < 0 || m_selection.AnchorRow < 0) {
    m_selection.AnchorCol = 0;
    m_selection.AnchorRow = 0;
  }
  m_selection.EndCol = m_cursor.x();
  m_selection.EndRow = m_cursor.y();
  // Alt pressed during a Shift selection turns it into a block, and it stays one after Alt is
  // released.
  m_selection.Block = (m & Qt::AltModifier) || m_selection.Block;
  m_canvas->update();
  emit TextSelectionChanged();
}

void CSourceEditor::OnArrowKeyPressedViewMode(QKeyEvent* event) {
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const int key = event->key();
  // Ctrl+Up and Ctrl+Down scroll; the caret and the selection stay.
  if (ctrl && (key == Qt::Key_Up || key == Qt::Key_Down)) {
    if (m_vBar) {
      const int step = key == Qt::Key_Up ? -1 : 1;
      m_vBar->setValue(std::clamp(m_vBar->value() + step, 0, std::max(m_vBar->maximum(), 0)));
    }
    CToolTip::GetInstance()->Dismiss();
    return;
  }
  const bool block = IsBlockMove(event);
  ApplyShiftBeforeMove(event);
  switch (key) {
    case Qt::Key_Left:
      if (ctrl)
        MoveCursorWordLeft();
      else
        MoveCursorLeft(block);
      break;
    case Qt::Key_Right:
      if (ctrl)
        MoveCursorWordRight();
      else
        MoveCursorRight(block);
      break;
    default: {
      const int row = m_cursor.y();
      const bool up = key == Qt::Key_Up;
      if ((up && row <= 0) || (!up && row >= GetRowCount() - 1)) break;
      const int to = up ? row - 1 : row + 1;
      // The sticky column survives short rows: with 40 remembered, a row of width 12 puts the
      // caret at 12 and a following row of width 60 puts it back at 40. A block selection may
      // stand past the row's end, so its column is not limited.
      int column = m_stickyColumn;
      if (!block) column = std::min(column, GetRowWidth(to));
      PlaceCursor(std::max(column, 0), to, std::nullopt);
      break;
    }
  }
  ApplyShiftAfterMove(event);
  EnsureCursorVisible();
}

void CSourceEditor::OnPageKeyPressedViewMode(QKeyEvent* event) {
  ApplyShiftBeforeMove(event);
  const bool up = event->key() == Qt::Key_PageUp;
  if (event->modifiers() & Qt::ControlModifier) {
    if (up)
      MoveCursorToFirstVisibleRow();
    else
      MoveCursorToLastVisibleRow();
  } else {
    const int step = m_vBar ? m_vBar->pageStep() : 0;
    if (m_vBar && step != 0) {
      // View and caret move by the same step, so the caret keeps its place on the screen except
      // where either is stopped at an end.
      const int value = m_vBar->value() + (up ? -step : step);
      m_vBar->setValue(std::clamp(value, 0, std::max(m_vBar->maximum(), 0)));
      CToolTip::GetInstance()->Dismiss();
    }
    // With 100 rows, a caret on row 90 and a step of 30, Page Down ends on row 99; the outer limit
    // gives row 0 for an empty document.
    const int row =
        up ? std::max(m_cursor.y() - step, 0) : std::max(std::min(m_cursor.y() + step, GetRowCount() - 1), 0);
    const int column = std::max(std::min(m_stickyColumn, GetRowWidth(row)), 0);
    PlaceCursor(column, row, std::nullopt);
  }
  ApplyShiftAfterMove(event);
}

void CSourceEditor::OnHomeEndKeyPressedViewMode(QKeyEvent* event) {
  ApplyShiftBeforeMove(event);
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  if (event->key() == Qt::Key_Home) {
    if (ctrl)
      MoveCursorToTextStart();
    else
      MoveCursorToRowStart();
  } else {
    if (ctrl)
      MoveCursorToTextEnd();
    else
      MoveCursorToRowEnd();
  }
  ApplyShiftAfterMove(event);
  EnsureCursorVisible();
}

// ---- edit buffers

QPlainTextEdit* CSourceEditor::GetEditBuffer() {
  // Callers get a usable buffer even before the file has one; an edit needs CreateEditBuffer
  // first, or it would land in the shared empty buffer.
  if (QPlainTextEdit* buffer = m_editBuffers.value(m_fileNo, nullptr)) return buffer;
  if (!m_emptyBuffer) m_emptyBuffer = new QPlainTextEdit();
  return m_emptyBuffer;
}

QString CSourceEditor::GetEditBufferText(U32 fileNo) const {
  const QPlainTextEdit* buffer = m_editBuffers.value(fileNo, nullptr);
  return buffer ? buffer->toPlainText() : QString();
}

void CSourceEditor::CreateEditBuffer() {
  if (m_editBuffers.contains(m_fileNo)) return;
  auto* buffer = new QPlainTextEdit();
  // setPlainText clears the undo history, so a new buffer starts at 0 undo steps, which matches
  // the default SavedUndoCount.
  buffer->setPlainText(m_text);
  buffer->document()->setMetaInformation(QTextDocument::DocumentUrl, m_filePath);
  buffer->document()->setModified(false);
  m_editBuffers.insert(m_fileNo, buffer);
}

void CSourceEditor::DiscardEditBuffer(U32 fileNo) {
  QPlainTextEdit* buffer = m_editBuffers.take(fileNo);
  if (!buffer) return;
  delete buffer;
  m_editStates.remove(fileNo);
  emit DocumentStateChanged(fileNo, false);
  m_canvas->update();
}

void CSourceEditor::DiscardAllEditBuffers() {
  qDeleteAll(m_editBuffers);
  m_editBuffers.clear();
  m_editStates.clear();
}

bool CSourceEditor::IsModified(U32 fileNo) const {
  // Saved at 5 undo steps, a file reads as modified at 4 or 6; Edited covers a new edit that
  // brings the count back to 5.
  const auto state = m_editStates.constFind(fileNo);
  if (state == m_editStates.constEnd()) return false;
  // The file's own buffer: a file saved while another was shown compares against its own history.
  return state->Edited != 0 || UndoSteps(m_editBuffers.value(fileNo, nullptr)) != state->SavedUndoCount;
}

void CSourceEditor::RecordSavedState(U32 fileNo) {
  QPlainTextEdit* buffer = m_editBuffers.value(fileNo, nullptr);
  EDIT_STATE& state = m_editStates[fileNo];
  state.SavedUndoCount = UndoSteps(buffer);
  state.Edited = 0;
  if (buffer) buffer->document()->setModified(false);
  emit DocumentStateChanged(fileNo, IsModified(fileNo));
}

void CSourceEditor::OnDocumentEdited(EDIT_EVENT) {
  // The document's clean mark follows undo and redo back to the saved text, and an edit made after undoing
  // past it makes it unreachable: a new edit that restores the saved undo count still reads as modified.
  QPlainTextEdit* buffer = m_editBuffers.value(m_fileNo, nullptr);
  m_editStates[m_fileNo].Edited = buffer && buffer->document()->isModified() ? 1 : 0;
  emit DocumentStateChanged(m_fileNo, IsModified(m_fileNo));
}

bool CSourceEditor::ConfirmEditing() {
  if (!DeviceConnected()) return true;
  // One yes per file number is enough; a no is not stored here, so a later editing key asks again.
  if (m_editConfirmed.contains(m_fileNo)) return true;
  const int answer = CMessageBox::AskYesNoRemember(
      QStringLiteral("Corvane - The Quorix Debugger"),
      QStringLiteral("You are about to edit this document. Note that edited documents might not match\n"
                     "the debug information until the application is recompiled and programmed.\n"
                     "Continue editing?"),
      0, QStringLiteral("document-pencil-32.png"),
      QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::RestoreDefaults, QString(), QString());
  if (answer == 1) {
    m_editConfirmed.insert(m_fileNo);
    return true;
  }
  m_canvas->setFocus();
  return false;
}

// ---- edit mode

QPoint CSourceEditor::PosToBufferPos(QPoint pos) {
  // Below the last row (the end of Select All) is the end of the text.
  if (pos.y() >= GetRowCount() && GetRowCount() > 0)
    return QPoint(static_cast<int>(m_text.size()) + 1, std::max(Row(GetRowCount() - 1).Line - 1, 0));
  const SRC_EDIT_ROW& r = Row(pos.y());
  return QPoint(CharIndexOfColumn(pos.y(), pos.x()), std::max(r.Line - 1, 0));
}

QPoint CSourceEditor::BufferPosToPos(int block, int index) {
  // Goes through the rows because inline rows push later lines down; the block number alone is not
  // the row.
  const int row = SrcLocToPos(CSrcLoc{m_fileNo, static_cast<U32>(block + 1)}).y();
  // The character index becomes a display column: behind one leading tab of width 4, index 1 is
  // column 4.
  return QPoint(Util_TabColumn(Row(row).Text, index, m_tabWidth), row);
}

namespace {

// From the document start down to the block and right to the character, keeping or moving the anchor.
void MoveTo(QTextCursor* cursor, QPoint bufferPos, QTextCursor::MoveMode mode) {
  // With KeepAnchor these steps move only the position, so a second call selects from where the
  // first one ended. Steps beyond the end of the text stop there, which the end-of-text position
  // of PosToBufferPos relies on.
  cursor->movePosition(QTextCursor::Start, mode);
  cursor->movePosition(QTextCursor::Down, mode, bufferPos.y());
  cursor->movePosition(QTextCursor::StartOfLine, mode);
  cursor->movePosition(QTextCursor::Right, mode, bufferPos.x());
}

}  // namespace

void CSourceEditor::SyncEditCursor() {
  QPlainTextEdit* buffer = GetEditBuffer();
  QTextCursor cursor(buffer->document());
  // Anchor and end go over in their own order, so a selection made upwards stays one in the
  // buffer.
  if (m_selection.IsSet()) {
    MoveTo(&cursor, PosToBufferPos(QPoint(m_selection.AnchorCol, m_selection.AnchorRow)),
           QTextCursor::MoveAnchor);
    MoveTo(&cursor, PosToBufferPos(QPoint(m_selection.EndCol, m_selection.EndRow)), QTextCursor::KeepAnchor);
  } else {
    MoveTo(&cursor, PosToBufferPos(m_cursor), QTextCursor::MoveAnchor);
  }
  buffer->setTextCursor(cursor);
}

void CSourceEditor::SyncFromEditCursor() {
  const QTextCursor cursor = GetEditBuffer()->textCursor();
  const QTextBlock block = cursor.block();
  const QPoint pos = BufferPosToPos(block.blockNumber(), cursor.position() - block.position());
  const int column = std::min(pos.x(), std::max(GetRowWidth(pos.y()), 0));
  if (pos.x() != m_cursor.x()) m_stickyColumn = pos.x();
  m_cursor = QPoint(column, pos.y());
  if (cursor.hasSelection()) {
    const QTextBlock anchorBlock = cursor.document()->findBlock(cursor.anchor());
    const QPoint anchor = BufferPosToPos(anchorBlock.blockNumber(), cursor.anchor() - anchorBlock.position());
    m_selection.AnchorCol = anchor.x();
    m_selection.AnchorRow = anchor.y();
  } else {
    m_selection.AnchorCol = m_cursor.x();
    m_selection.AnchorRow = m_cursor.y();
  }
  m_selection.EndCol = m_cursor.x();
  m_selection.EndRow = m_cursor.y();
}

void CSourceEditor::ApplyKeyToBlock(QKeyEvent* event) {
  QPoint start, end;
  m_selection.Normalize(&start, &end);
  const int c1 = start.x(), r1 = start.y(), c2 = end.x(), r2 = end.y();
  QPlainTextEdit* buffer = GetEditBuffer();
  QTextCursor cursor = buffer->textCursor();
  // Joins the changes on all lines into one undo step. The edit block belongs to the document, so
  // it stays open while the loop replaces the cursor.
  cursor.beginEditBlock();
  cursor.clearSelection();
  // The walk goes down from the block's top line, wherever the selection put the cursor.
  MoveTo(&cursor, QPoint(0, std::max(Row(r1).Line - 1, 0)), QTextCursor::MoveAnchor);
  // r2 is exclusive: a block over rows 3 to 5 has r1 = 3 and r2 = 6.
  for (int i = r1; i < r2; ++i) {
    const int j1 = CharIndexOfColumn(i, c1), j2 = CharIndexOfColumn(i, c2);
    // length() includes the line separator. With j1 = 2, j2 = 6 and n = 4 the key acts on
    // characters 2 and 3; on a line of one character nothing is selected and the cursor stands at
    // its end.
    const int n = cursor.block().length() - 1;
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, std::min(j1, n));
    cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, std::min(j2, n) - std::min(j1, n));
    buffer->setTextCursor(cursor);
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                   static_cast<ushort>(event->count()));
    QCoreApplication::sendEvent(buffer, &copy);
    // The key moved the widget's cursor and may have changed the text, so the walk goes on from
    // there.
    cursor = buffer->textCursor();
    if (i != r2 - 1) {
      cursor.movePosition(QTextCursor::Down);
      cursor.movePosition(QTextCursor::StartOfLine);
    }
  }
  cursor.endEditBlock();
  // The block again as a selection over its lines, so that the editor keeps it in block mode.
  const int lines = r2 - 1 - r1;
  // The walk ended on the last line. An anchor above needs the cursor back at the top before
  // selecting downwards; otherwise selecting upwards leaves the anchor at the bottom.
  const bool anchorAbove = m_selection.AnchorRow < m_selection.EndRow;
  if (anchorAbove) {
    cursor.movePosition(QTextCursor::Up, QTextCursor::MoveAnchor, lines);
    cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, lines);
  } else {
    cursor.movePosition(QTextCursor::Up, QTextCursor::KeepAnchor, lines);
  }
  buffer->setTextCursor(cursor);
}

bool CSourceEditor::OnKeyPressedEditMode(QKeyEvent* event) {
  // Comes first, because SyncEditCursor and GetEditBuffer would otherwise work on the shared empty
  // buffer.
  CreateEditBuffer();
  const int lines = m_lineCount;
  const int hValue = m_hBar ? m_hBar->value() : 0;
  const int vValue = m_vBar ? m_vBar->value() : 0;
  SyncEditCursor();
  QPlainTextEdit* buffer = GetEditBuffer();
  // Undo and redo act on the history once, not once per row of a block.
  const bool history = event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo);
  if (m_selection.Block && m_selection.IsSet() && !history) {
    ApplyKeyToBlock(event);
  } else {
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                   static_cast<ushort>(event->count()));
    QCoreApplication::sendEvent(buffer, &copy);
  }
  // The expanded lines stay keyed by the file number, and SetDocument takes the buffer's text.
  SetDocument(buffer->toPlainText(), m_filePath);
  SyncFromEditCursor();
  // The new text can be shorter, so the old scroll values are limited to the new range.
  // EnsureCursorVisible comes later and wins if the caret would be out of view.
  if (m_hBar) m_hBar->setValue(std::clamp(hValue, 0, std::max(m_hBar->maximum(), 0)));
  if (m_vBar) m_vBar->setValue(std::clamp(vValue, 0, std::max(m_vBar->maximum(), 0)));
  CToolTip::GetInstance()->Dismiss();
  EnsureCursorVisible();
  m_canvas->update();
  EDIT_EVENT edit;
  // Enter in a 10-line text gives delta 1; with the caret now on row 6, Row is 5. Removing two
  // lines with the caret now on row 4 gives delta -2 and Row 6.
  const int delta = m_lineCount - lines;
  if (delta != 0) {
    edit.Kind = delta > 0 ? 1 : 2;
    edit.LineDelta = delta;
    edit.Row = m_cursor.y() - delta;
  }
  emit DocumentEdited(edit);
  emit DocumentStateChanged(m_fileNo, IsModified(m_fileNo));
  return true;
}
