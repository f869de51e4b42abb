#include "ui/windows/registers/register_selection_dialog.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/windows/registers/registers_data_model.h"

CRegisterSelectionDialog::CRegisterSelectionDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Select Registers"));
  auto* layout = new QVBoxLayout(this);
  m_list = new QListWidget(this);
  m_list->setObjectName(QStringLiteral("listRegisters"));
  layout->addWidget(m_list);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* save = box->addButton(QStringLiteral(" Save to Project "), QDialogButtonBox::ActionRole);
  layout->addWidget(box);
  connect(box->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
          &CRegisterSelectionDialog::OnButtonOkClicked);
  connect(box->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
          &CRegisterSelectionDialog::OnButtonCancelClicked);
  connect(save, &QPushButton::clicked, this, &CRegisterSelectionDialog::OnButtonSaveToProjectClicked);
}

void CRegisterSelectionDialog::Reset() {
  CRegistersDataModel* model = CRegistersDataModel::GetInstance();
  model->Rebuild();
  m_list->clear();
  for (const REGISTER_NODE& n : model->GetNodes()) {
    auto* item = new QListWidgetItem(n.Name, m_list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  TakeSelection();
}

void CRegisterSelectionDialog::SelectByNames(const QStringList& names) {
  if (m_list->count() == 0) Reset();
  for (int i = 0; i < m_list->count(); ++i) {
    QListWidgetItem* item = m_list->item(i);
    bool selected = false;
    for (const QString& name : names)
      selected = selected || name.compare(item->text(), Qt::CaseInsensitive) == 0;
    item->setCheckState(selected ? Qt::Checked : Qt::Unchecked);
  }
  TakeSelection();
}

void CRegisterSelectionDialog::TakeSelection() {
  m_cpuRegs.clear();
  m_memRegs.clear();
  m_names.clear();
  const CRegistersDataModel* model = CRegistersDataModel::GetInstance();
  for (int i = 0; i < m_list->count(); ++i) {
    const QListWidgetItem* item = m_list->item(i);
    if (item->checkState() != Qt::Checked) continue;
    const REGISTER_NODE* node = model->FindByName(item->text());
    if (!node) continue;
    m_names << node->Name;
    if (node->Cpu)
      m_cpuRegs << node->Index;
    else
      m_memRegs << qMakePair(node->Address, node->Size);
  }
}

void CRegisterSelectionDialog::OnButtonOkClicked() {
  m_lastButton = BUTTON_OK;
  TakeSelection();
  accept();
}

void CRegisterSelectionDialog::OnButtonCancelClicked() {
  m_lastButton = BUTTON_CANCEL;
  reject();
}

void CRegisterSelectionDialog::OnButtonSaveToProjectClicked() {
  m_lastButton = BUTTON_SAVE;
  TakeSelection();
  accept();
}
