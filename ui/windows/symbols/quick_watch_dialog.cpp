#include "ui/windows/symbols/quick_watch_dialog.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/symbol.h"
#include "foundation/app_data.h"
#include "ui/framework/tree_view.h"
#include "ui/windows/symbols/watch_window.h"

namespace {
// The most history entries kept; a new expression beyond them is shown but not remembered.
constexpr int kMaxHistory = 100;

// Whether the text is only the name of a type of the program, which has no value to show.
bool NamesOnlyAType(const QString& text) {
  static const QRegularExpression kName(
      QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*$"));
  if (!kName.match(text).hasMatch()) return false;
  QMutexLocker lock(&ELFW_Lock);
  if (!CSymbol::FindTypeByName(text)) return false;
  // A variable or function of the same name is what an expression names.
  return ELFW_FindSymbolsByName(text, true, true, false, true, false).isEmpty();
}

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
  m_message = new QLabel(this);
  m_message->setObjectName(QStringLiteral("labelMessage"));
  m_message->hide();
  layout->addWidget(m_message);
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
  if (text.trimmed().isEmpty()) {
    // Nothing to show: the field waits for the user's expression, and the history keeps no empty entry.
    m_expressions->setCurrentIndex(-1);
    m_expressions->setEditText(QString());
    m_values->Clear();
    m_message->hide();
    return;
  }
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
  const QString trimmed = text.trimmed();
  const bool typeName = NamesOnlyAType(trimmed);
  m_message->setText(typeName ? QStringLiteral("%1 is a type, not an expression").arg(trimmed) : QString());
  m_message->setVisible(typeName);
  if (!trimmed.isEmpty() && !typeName) {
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
  if (!header) return;
  // The expression and the value get room for a name and a number at first, and a kept width at least the
  // column's title (one saved before the view was laid out kept a few pixels).
  const int readable = fontMetrics().horizontalAdvance(QStringLiteral("demo_temperature_1"));
  const int titled = fontMetrics().horizontalAdvance(QStringLiteral("Expression")) + 16;
  for (int i = 0; i < header->count(); ++i) {
    const int size = i < sizes.size() ? qMin(sizes[i].toInt(), 4000) : 0;
    const int least = i >= 2 ? 0 : size > 0 ? titled : readable;
    if (size > 0 || header->sectionSize(i) < least) header->resizeSection(i, qMax(size, least));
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
