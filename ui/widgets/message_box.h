// The system's message box and its ready-made prompts. Each prompt answers 1 for Yes, 0 for No and 2 for
// anything else (Escape, closing the box).
#pragma once

#include <QMessageBox>
#include <QString>

class QAction;

class CMessageBox : public QMessageBox {
  Q_OBJECT
 public:
  explicit CMessageBox(QWidget* parent = nullptr);

  // Confirms a Clear: the question is the action text and the postfix (see AskClear).
  static int AskClear(const QString& actionText, const QString& postfix);
  // The question for a window's Clear action: its text and the GetClearAllPostfix() of the nearest window
  // that owns the action; "Clear?" without an action.
  static int AskClearForAction(QAction* action);
  // The question AskClear shows.
  static QString ClearQuestion(const QString& actionText, const QString& postfix);
  // The postfix AskClearForAction takes for an action: empty when no window owns it.
  static QString ClearPostfixOf(QAction* action);
};
