// The hex editor's item editor: a line edit laid over one item of the line area, in which the user overtypes
// the item's digits. It closes on Return or Enter (commit), Escape, Up or Down (no commit), a loss of focus,
// or a digit typed after the last one (commit, and the digit goes on into the next item); the editor applies
// the result when it emits Closed().
#pragma once

#include <QLineEdit>

#include "foundation/types.h"

class CEditOverlay : public QLineEdit {
  Q_OBJECT
 public:
  explicit CEditOverlay(QWidget* parent);
  ~CEditOverlay() override;

  bool eventFilter(QObject* watched, QEvent* event) override;

  // What the editor reads when the overlay has closed, and sets when it opens one.
  bool IsCommitted() const { return m_commit; }
  bool IsLastDigitTyped() const { return m_lastDigit; }
  bool IsClosing() const { return m_closing; }
  QString GetOverflowText() const { return m_overflowText; }
  U64 GetItemAddress() const { return m_itemAddress; }
  // Opens with fresh flags on an item (the caller sets text, mask, geometry and shows it).
  void Prepare(U64 itemAddress);
  // The last digit was typed when the overlay opened.
  void MarkComplete();
  // Closes without writing: the flags and the overflow text are cleared, then the overlay hides.
  void Dismiss();

 signals:
  void Closed();

 protected:
  void showEvent(QShowEvent* event) override;

 public slots:
  void OnEditingFinished();
  void OnCursorPosChanged(int oldPos, int newPos);
  void OnTextChanged(const QString& text);
  bool OnKeyPressed(QKeyEvent* event);

 private:
  // Hides the overlay and ends the edit when its text is complete.
  void Close();
  U64 m_closeCount = 0;
  bool m_commit = false;
  bool m_lastDigit = false;
  bool m_closing = false;
  QString m_completeText;
  QString m_overflowText;
  U64 m_itemAddress = 0;
};
