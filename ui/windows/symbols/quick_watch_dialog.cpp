#include "ui/windows/symbols/quick_watch_dialog.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/app_data.h"
#include "ui/framework/tree_view.h"
#include "ui/windows/symbols/watch_window.h"

namespace {
// The most history entries kept; a new expression beyond them is shown but not remembered.
constexpr int kMaxHistory = 100;
}  // namespace

CQuickWatchDialog::CQuickWatchDialog(QWidget* parent) : CDialog(parent) {
  setObjectName(QStringLiteral("QuickWatchDialog"));
  setWindowTitle(QStringLiteral("Quick Watch"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Expression:"), this));
  m_expressions = new QComboBox(this);
  m_expressions->setEditable(true);
  m_expressions->setInsertPolicy(QComboBox::NoInsert);
  m_expressions->setMaxCount(kMaxHistory);
  layout->addWidget(m_expressions);
  layout->addWidget(new QLabel(QStringLiteral("Value:"), this));
  auto* frame = new QFrame(this);
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  m_values = new CWatchWindow(frame, 0);
  m_values->SetName(QStringLiteral("Quick Watch"));
  frameLayout->addWidget(m_values);
  layout->addWidget(frame, 1);
  m_close = new QPushButton(QStringLiteral("Close"), this);
  layout->addWidget(m_close, 0, Qt::AlignRight);
  setTabOrder(m_expressions, m_values);
  setTabOrder(m_values, m_close);
  setTabOrder(m_close, m_expressions);
  connect(m_close, &QPushButton::clicked, this, &CQuickWatchDialog::OnButtonCloseClicked);
  connect(m_expressions, &QComboBox::activated, this, &CQuickWatchDialog::OnExpressionChanged);
  connect(m_expressions->lineEdit(), &QLineEdit::returnPressed, this,
          &CQuickWatchDialog::OnExpressionChanged);
  if (QTreeView* view = m_values->GetTreeView()) {
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
  }
  resize(700, 400);
}

bool CQuickWatchDialog::eventFilter(QObject* watched, QEvent* event) {
  // A key in the value tree reads the value again; the key still does its work there.
  QTreeView* view = m_values->GetTreeView();
  if (event->type() == QEvent::KeyPress && view && (watched == view || watched == view->viewport())) {
    // An update alone re-reads nothing an earlier read answered.
    m_values->ClearRequestStates();
    m_values->Update(0, 0);
  }
  return CDialog::eventFilter(watched, event);
}

void CQuickWatchDialog::SetExpression(const QString& text) {
  int at = m_expressions->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  // The history keeps the order of first use; picking an old entry does not move it.
  if (at < 0 && m_expressions->count() < kMaxHistory) {
    m_expressions->addItem(text);
    at = m_expressions->count() - 1;
  }
  if (at >= 0)
    m_expressions->setCurrentIndex(at);
  else
    m_expressions->setEditText(text);
  m_values->Clear();
  if (!text.trimmed().isEmpty()) {
    m_values->AddItemByText(text);
    m_values->ExpandAll();
    m_values->SelectRow(0);
  }
}

QStringList CQuickWatchDialog::GetHistory() const {
  QStringList history;
  for (int i = 0; i < m_expressions->count(); ++i) history << m_expressions->itemText(i);
  return history;
}

void CQuickWatchDialog::OnButtonCloseClicked() { accept(); }

void CQuickWatchDialog::OnExpressionChanged() { SetExpression(m_expressions->currentText()); }

void CQuickWatchDialog::RestoreSettings() {
  const QStringList group{objectName()};
  const QStringList history = AppData_GetValue(group, QStringLiteral("Expressions")).toStringList();
  m_expressions->clear();
  m_expressions->addItems(history.mid(0, kMaxHistory));
  const int width = AppData_GetValue(group, QStringLiteral("Width")).toInt();
  const int height = AppData_GetValue(group, QStringLiteral("Height")).toInt();
  if (width > 0 && height > 0) resize(qMin(width, 4000), qMin(height, 4000));
  const QVariantList sizes = AppData_GetValue(group, QStringLiteral("ColumnSizes")).toList();
  QHeaderView* header = m_values->GetTreeView() ? m_values->GetTreeView()->header() : nullptr;
  for (int i = 0; header && i < sizes.size() && i < header->count(); ++i) {
    const int size = sizes[i].toInt();
    if (size > 0) header->resizeSection(i, qMin(size, 4000));
  }
}

void CQuickWatchDialog::SaveSettings() {
  const QStringList group{objectName()};
  // The current text first, even when typed and never confirmed, so the next opening offers it on top.
  QStringList history{m_expressions->currentText()};
  history << GetHistory();
  history.removeAll(QString());
  history.removeDuplicates();
  AppData_SetValue(group, QStringLiteral("Expressions"), history);
  QVariantList sizes;
  if (QHeaderView* header = m_values->GetTreeView() ? m_values->GetTreeView()->header() : nullptr)
    for (int i = 0; i < header->count(); ++i) sizes << header->sectionSize(i);
  AppData_SetValue(group, QStringLiteral("ColumnSizes"), sizes);
  AppData_SetValue(group, QStringLiteral("Width"), width());
  AppData_SetValue(group, QStringLiteral("Height"), height());
}

void CQuickWatchDialog::done(int result) {
  SaveSettings();
  CDialog::done(result);
}
