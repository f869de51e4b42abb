/*
 * Turns the line edit's own signals and key presses into a single end of an item edit. Prepare
 * resets the flags, showing the widget re-arms it, and the key, cursor and text handlers then
 * record how the edit ends before Close or a loss of focus leads to OnEditingFinished, which hides
 * it and emits Closed. While m_closing is set the handlers return at once, so hiding cannot end
 * the same edit twice.
 */
#include "ui/windows/memory/edit_overlay.h"

#include <QKeyEvent>

CEditOverlay::CEditOverlay(QWidget* parent) : QLineEdit(parent) {
  setObjectName(QStringLiteral("pEditOverlay"));
  setStyleSheet(QStringLiteral("QLineEdit {border: 1px solid dark gray; border-radius: 0px;}"));
  connect(this, &QLineEdit::editingFinished, this, &CEditOverlay::OnEditingFinished);
  connect(this, &QLineEdit::cursorPositionChanged, this, &CEditOverlay::OnCursorPosChanged);
  connect(this, &QLineEdit::textEdited, this, &CEditOverlay::OnTextChanged);
  installEventFilter(this);
  hide();
}

CEditOverlay::~CEditOverlay() = default;

void CEditOverlay::Prepare(U64 itemAddress) {
  m_commit = false;
  m_lastDigit = false;
  m_overflowText.clear();
  m_completeText.clear();
  m_itemAddress = itemAddress;
}

void CEditOverlay::MarkComplete() {
  m_lastDigit = true;
  m_completeText = text();
}

void CEditOverlay::Dismiss() {
  m_commit = false;
  m_lastDigit = false;
  m_overflowText.clear();
  m_itemAddress = 0;
  hide();
}

void CEditOverlay::showEvent(QShowEvent* event) {
  m_closing = false;
  QLineEdit::showEvent(event);
}

bool CEditOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this && event->type() == QEvent::KeyPress)
    return OnKeyPressed(static_cast<QKeyEvent*>(event));
  return QLineEdit::eventFilter(watched, event);
}

bool CEditOverlay::OnKeyPressed(QKeyEvent* event) {
  if (m_closing) return false;
  switch (event->key()) {
    case Qt::Key_Escape:
      m_commit = m_lastDigit = false;
      m_overflowText.clear();
      Close();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      m_commit = true;
      m_overflowText.clear();
      Close();
      return false;
    case Qt::Key_Up:
    case Qt::Key_Down:
      m_commit = m_lastDigit = false;
      m_overflowText.clear();
      Close();
      return false;
    case Qt::Key_Backspace:
      if (m_lastDigit) {
        // The cursor was put back on the last digit, so Backspace would delete the one before it;
        // moving behind the text first makes the last digit go. m_closing keeps OnCursorPosChanged
        // from taking this move for typing.
        m_closing = true;
        setCursorPosition(text().size());
        m_closing = false;
      }
      m_lastDigit = false;
      return false;
    case Qt::Key_Delete:
      m_lastDigit = false;
      return false;
    default:
      return false;
  }
}

void CEditOverlay::Close() {
  const U64 closes = m_closeCount;
  hide();
  // Qt 6 reports the loss of focus as the end of editing only after a change by the user; a closing key ends
  // it as well, so that the editor always learns where the overlay's cursor stood. When the loss of focus has
  // ended it already, the editor may have opened the overlay again on the next item.
  if (closes == m_closeCount && hasAcceptableInput()) OnEditingFinished();
}

void CEditOverlay::OnEditingFinished() {
  if (m_closing) return;
  m_closing = true;
  ++m_closeCount;
  hide();
  emit Closed();
}

void CEditOverlay::OnCursorPosChanged(int oldPos, int newPos) {
  if (m_closing) return;
  if (oldPos == maxLength() - 1 && newPos == maxLength()) {
    m_completeText = text();
    m_lastDigit = true;
    // Stepping back re-enters this slot with a falling position, which matches neither branch.
    // With four digits the cursor goes from 3 to 4 and returns to 3, so a further digit overwrites
    // the last.
    setCursorPosition(maxLength() - 1);
  } else if (newPos > oldPos) {
    m_lastDigit = false;
  }
}

void CEditOverlay::OnTextChanged(const QString& edited) {
  if (m_closing) return;
  if (cursorPosition() == maxLength() && m_lastDigit) {
    // With 12AB complete, typing C makes the text 12AC: 12AB is put back and 12AC goes to
    // m_overflowText. setText emits no textEdited, so this slot is not re-entered.
    if (!m_completeText.isEmpty()) setText(m_completeText);
    m_commit = false;
    m_overflowText = edited;
    Close();
  }
}
