#include "ui/windows/symbols/watch_window.h"

#include "expr/expr_services.h"
#include "expr/symbol.h"
#include "ui/windows/symbols/symbols_data_model.h"

CWatchWindow::CWatchWindow(QWidget* parent, int number) : CSymbolsWindow(parent, 0) {
  SetName(MakeWindowName(number));
  SetFlag(WINDOW_FLAG_MODIFIABLE, true);
  SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, true);
}

QString CWatchWindow::MakeWindowName(int number) { return QStringLiteral("Watched Data %1").arg(number); }

void CWatchWindow::AddItemByText(QString text) { InsertItemByText(text, -1); }

void CWatchWindow::InsertItemByText(QString text, int position) {
  text = text.trimmed();
  if (text.isEmpty()) return;
  if (position < 0 || position > m_expressions.size()) position = static_cast<int>(m_expressions.size());
  m_expressions.insert(position, text);
  Rebuild();
}

void CWatchWindow::RemoveItemByText(QString text) {
  const qsizetype at = m_expressions.indexOf(text.trimmed());
  if (at < 0) return;
  m_expressions.removeAt(at);
  Rebuild();
}

void CWatchWindow::Clear() {
  m_expressions.clear();
  Rebuild();
  CSymbolsWindow::Clear();
}

void CWatchWindow::OnProgramFileOpened(QString path) {
  CSymbolsWindow::OnProgramFileOpened(path);
  Rebuild();
}

void CWatchWindow::Rebuild() {
  QList<CSymbol*> list;
  for (const QString& expression : m_expressions) {
    auto* node = new CSymbol;
    ELF_SYM_LOC location;
    U64 size = 0;
    // An expression that names nothing (yet) keeps its row, under its own text.
    Expr_GetLocation(expression, &location, &size, node);
    node->SetName(expression);
    list.append(node);
  }
  SetSymbolList(list, true);
  emit ContentChanged();
}
