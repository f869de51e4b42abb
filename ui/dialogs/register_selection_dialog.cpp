/*
 * Offers registers supplied by an installed source as rows with a check mark each, and turns the
 * checked rows into probe indexes, address ranges and names. Reset copies the source's list into
 * the choices and the model. Check marks live in the model and reach the result lists only through
 * TakeSelection, which looks each checked name up in the copied choices. Reset, SelectByNames, OK
 * and Save to Project take the selection; Cancel does not.
 */
#include "ui/dialogs/register_selection_dialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "ui/framework/tree_view.h"

namespace {

// Model columns, whatever place the header shows them in: the name stays column 0 although the
// check column is displayed before it.
enum : int { COLUMN_NAME = 0, COLUMN_CHECK = 1 };

REGISTER_CHOICE_SOURCE g_source = nullptr;

}  // namespace

void RegisterSelection_SetSource(REGISTER_CHOICE_SOURCE source) { g_source = source; }
REGISTER_CHOICE_SOURCE RegisterSelection_GetSource() { return g_source; }

// Leaves the list empty: rows appear with the first Reset, or with SelectByNames, which calls
// Reset when there are none.
CRegisterSelectionDialog::CRegisterSelectionDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Select Registers"));
  auto* layout = new QVBoxLayout(this);
  m_model = new QStandardItemModel(0, 2, this);
  m_model->setHorizontalHeaderLabels({QStringLiteral("Name"), QString()});
  m_view = new CTreeView(this, false);
  m_view->setObjectName(QStringLiteral("treeRegisters"));
  m_view->setRootIsDecorated(false);
  m_view->setModel(m_model);
  // The check column stands first.
  m_view->header()->moveSection(COLUMN_CHECK, COLUMN_NAME);
  // The last section is counted as displayed, so after the move it is the name column that takes
  // the spare width.
  m_view->header()->setStretchLastSection(true);
  // Select all and unselect all work on this view; it is forgotten when it is destroyed.
  Util_SetTopLevelCheckStateView(m_view);
  auto* selectAll = new QAction(QStringLiteral("Select All"), this);
  selectAll->setObjectName(QStringLiteral("actionSelectAll"));
  auto* unselectAll = new QAction(QStringLiteral("Unselect All"), this);
  unselectAll->setObjectName(QStringLiteral("actionUnselectAll"));
  connect(selectAll, &QAction::triggered, this, &CRegisterSelectionDialog::OnActionSelectAllTriggered);
  connect(unselectAll, &QAction::triggered, this, &CRegisterSelectionDialog::OnActionUnselectAllTriggered);
  m_view->addAction(selectAll);
  m_view->addAction(unselectAll);
  m_view->setContextMenuPolicy(Qt::ActionsContextMenu);
  layout->addWidget(m_view);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* save = box->addButton(QStringLiteral(" Save to Project "), QDialogButtonBox::ActionRole);
  layout->addWidget(box);
  // The buttons are wired one by one instead of through the box's accepted and rejected signals,
  // so each slot can record its own button before closing. The save button has the action role and
  // would emit neither signal.
  connect(box->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
          &CRegisterSelectionDialog::OnButtonOkClicked);
  connect(box->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
          &CRegisterSelectionDialog::OnButtonCancelClicked);
  connect(save, &QPushButton::clicked, this, &CRegisterSelectionDialog::OnButtonSaveToProjectClicked);
}

void CRegisterSelectionDialog::Reset() {
  // Without a source the list is empty, which also clears the rows and the selection below.
  m_choices = g_source ? g_source() : QList<REGISTER_CHOICE>();
  m_model->removeRows(0, m_model->rowCount());
  for (const REGISTER_CHOICE& n : m_choices) {
    auto* check = new QStandardItem;
    // Enabled and checkable but neither selectable nor editable, so the cell can only be ticked.
    check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    check->setCheckState(Qt::Unchecked);
    auto* name = new QStandardItem(n.Name);
    name->setEditable(false);
    m_model->appendRow({name, check});
  }
  // All rows are new and unchecked here, so this empties the lists left from an earlier selection.
  TakeSelection();
}

void CRegisterSelectionDialog::SelectByNames(const QStringList& names) {
  if (m_model->rowCount() == 0) Reset();
  for (int row = 0; row < m_model->rowCount(); ++row) {
    const QString text = m_model->item(row, COLUMN_NAME)->text();
    bool selected = false;
    // Compares one row with all wanted names; a row that matches none is unchecked below, so
    // earlier ticks do not survive.
    for (const QString& name : names) selected = selected || name.compare(text, Qt::CaseInsensitive) == 0;
    m_model->item(row, COLUMN_CHECK)->setCheckState(selected ? Qt::Checked : Qt::Unchecked);
  }
  TakeSelection();
}

// Rebuilds the three lists from the check marks in row order. Names holds CPU and memory-mapped
// registers alike, so its positions do not line up with either of the other lists.
void CRegisterSelectionDialog::TakeSelection() {
  m_cpuRegs.clear();
  m_memRegs.clear();
  m_names.clear();
  for (int row = 0; row < m_model->rowCount(); ++row) {
    if (m_model->item(row, COLUMN_CHECK)->checkState() != Qt::Checked) continue;
    const REGISTER_CHOICE* node = FindChoice(m_model->item(row, COLUMN_NAME)->text());
    if (!node) continue;
    m_names << node->Name;
    // A CPU register with index 3 adds 3 to the CPU list; a 4-byte one at 0x40000000 adds the pair
    // (0x40000000, 4) to the memory list.
    if (node->Cpu)
      m_cpuRegs << node->Index;
    else
      m_memRegs << qMakePair(node->Address, node->Size);
  }
}

// The pointer refers into the copied choices, so it must not be kept across a Reset, which
// replaces them.
const REGISTER_CHOICE* CRegisterSelectionDialog::FindChoice(const QString& name) const {
  for (const REGISTER_CHOICE& c : m_choices)
    if (c.Name.compare(name, Qt::CaseInsensitive) == 0) return &c;
  return nullptr;
}

void CRegisterSelectionDialog::OnButtonOkClicked() {
  m_lastButton = BUTTON_OK;
  // Taken before accept, so whoever reacts to the dialog closing already reads the new lists.
  TakeSelection();
  accept();
}

// Leaves the result lists as last taken, although ticks changed since then stay in the model.
void CRegisterSelectionDialog::OnButtonCancelClicked() {
  m_lastButton = BUTTON_CANCEL;
  reject();
}

void CRegisterSelectionDialog::OnButtonSaveToProjectClicked() {
  m_lastButton = BUTTON_SAVE;
  TakeSelection();
  accept();
}

// Changes check marks only; the result lists follow when OK or Save to Project takes the
// selection.
void CRegisterSelectionDialog::OnActionSelectAllTriggered() { Util_SetTopLevelCheckState(true); }

void CRegisterSelectionDialog::OnActionUnselectAllTriggered() { Util_SetTopLevelCheckState(false); }
