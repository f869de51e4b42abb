#include "ui/widgets/quick_find_widget.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace {
CQuickFindWidget* g_open = nullptr;
}  // namespace

CQuickFindWidget::CQuickFindWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("QuickFindWidget"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_matchList = new QListWidget(this);
  m_matchList->setObjectName(QStringLiteral("listWidgetMatches"));
  layout->addWidget(m_matchList);
  g_open = this;
}

CQuickFindWidget::~CQuickFindWidget() {
  if (g_open == this) g_open = nullptr;
}

CQuickFindWidget* CQuickFindWidget::GetOpenInstance() { return g_open; }

void CQuickFindWidget::SelectNextMatch() {
  const int n = m_matchList->count();
  if (n == 0) return;
  const int row = m_matchList->currentRow();
  m_matchList->setCurrentRow(row < 0 || row + 1 >= n ? 0 : row + 1);
}

void CQuickFindWidget::SelectPrevMatch() {
  const int n = m_matchList->count();
  if (n == 0) return;
  const int row = m_matchList->currentRow();
  m_matchList->setCurrentRow(row <= 0 ? n - 1 : row - 1);
}
