// The quick-find popup of the code views: a text field over a list of the matches in the shown document.
// It exists only while it is open; GetOpenInstance answers the open one, or null. What the source window
// needs of it so far: its match list, whose current row its find next and previous actions step. GUI
// thread only.
#pragma once

#include <QWidget>

class QListWidget;

class CQuickFindWidget : public QWidget {
  Q_OBJECT
 public:
  explicit CQuickFindWidget(QWidget* parent = nullptr);
  ~CQuickFindWidget() override;

  // The open popup; null while none is open.
  static CQuickFindWidget* GetOpenInstance();

  QListWidget* GetMatchList() const { return m_matchList; }
  // The current row of the match list one down, from the last back to the first, or one up, from the first
  // to the last; nothing with an empty list.
  void SelectNextMatch();
  void SelectPrevMatch();

 private:
  QListWidget* m_matchList = nullptr;
};
