#include "ui/widgets/input_tracker.h"

#include <QApplication>
#include <QKeyCombination>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QTextCursor>

CInput* CInput::GetInstance() {
  static CInput* instance = [] {
    auto* input = new CInput;
    if (qApp) qApp->installEventFilter(input);
    return input;
  }();
  return instance;
}

bool CInput::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
      m_LastInput = INPUT_MOUSE_BUTTON;
      break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      m_LastInput = INPUT_KEYBOARD;
      break;
    case QEvent::Wheel:
      m_LastInput = INPUT_WHEEL;
      break;
    default:
      break;
  }
  return false;
}

QPlainTextEdit* CInput::Scratch() {
  static QPlainTextEdit* edit = new QPlainTextEdit;  // hidden, lives until the end of the process
  return edit;
}

bool CInput::IsEditKey(const QKeyEvent* event) {
  if (!event) return false;
  const Qt::KeyboardModifiers mods = event->modifiers();
  // Compared as key combinations rather than as texts: the key text puts Shift before Alt, the platform's
  // portable text Alt before Shift, so bindings such as Alt+Shift+Backspace would never match as texts.
  const Qt::KeyboardModifiers held =
      mods & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
  const QKeyCombination pressed(held, Qt::Key(event->key()));
  static const QKeySequence::StandardKey kEditKeys[] = {
      QKeySequence::Redo,
      QKeySequence::Undo,
      QKeySequence::Cut,
      QKeySequence::Paste,
      QKeySequence::Delete,
      QKeySequence::AddTab,
      QKeySequence::Replace,
      QKeySequence::DeleteStartOfWord,
      QKeySequence::DeleteEndOfWord,
      QKeySequence::DeleteEndOfLine,
      QKeySequence::InsertParagraphSeparator,
      QKeySequence::InsertLineSeparator,
  };
  for (QKeySequence::StandardKey standard : kEditKeys) {
    for (const QKeySequence& seq : QKeySequence::keyBindings(standard))
      if (seq.count() == 1 && seq[0] == pressed) return true;
  }
  // Ctrl with Alt is AltGr on many keyboards, which types characters; Ctrl or Alt alone does not.
  const bool ctrl = mods & Qt::ControlModifier;
  const bool alt = mods & Qt::AltModifier;
  if (ctrl != alt) return false;
  QPlainTextEdit* edit = Scratch();
  edit->setPlainText(QStringLiteral("w1 w2 w3 \n w4 w5 \n w6"));
  QTextCursor cursor = edit->textCursor();
  cursor.movePosition(QTextCursor::Start);
  cursor.movePosition(QTextCursor::NextCharacter);
  edit->setTextCursor(cursor);
  QKeyEvent copy(event->type(), event->key(), mods, event->text(), event->isAutoRepeat(), event->count());
  QApplication::sendEvent(edit, &copy);
  return edit->document()->isModified();
}
