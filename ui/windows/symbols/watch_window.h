// A watched data window (one of several, numbered "Watched Data" and its number): the expressions the user
// watches, each a top-level row of the symbol tree, evaluated again when a program file opens. Adding,
// inserting and removing go through the Window commands. GUI thread only.
#pragma once

#include <QStringList>

#include "ui/windows/symbols/symbols_window.h"

class CWatchWindow : public CSymbolsWindow {
  Q_OBJECT
 public:
  explicit CWatchWindow(QWidget* parent = nullptr, int number = 1);

  // The name of the window with the number: the kind's name, one blank and the number.
  static QString MakeWindowName(int number);

  // The watched expressions in row order.
  QStringList GetExpressions() const { return m_expressions; }

  // ---- CModelViewWindow ----
  void AddItemByText(QString text) override;
  // A row outside 0 to the row count goes to the end.
  void InsertItemByText(QString text, int position) override;
  // Removes the first row whose expression equals the text.
  void RemoveItemByText(QString text) override;
  void Clear() override;
  void OnProgramFileOpened(QString path) override;

 private:
  // Rebuilds the rows from the expressions.
  void Rebuild();

  QStringList m_expressions;
};
