/*
 * Holds a list of named memory regions, shows it in a three-column table and records which button
 * closed the dialog. The regions live in two parallel lists, one of address and size pairs and one
 * of names, so both have to grow and shrink together. AddRegion and LoadDefaultRegions change the
 * lists alone; the table follows at the next UpdateTable.
 */
#include "ui/dialogs/mem_map_config_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/conversions.h"
#include "target/device.h"

CMemMapConfigDialog::CMemMapConfigDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Memory Regions"));
  auto* layout = new QVBoxLayout(this);
  m_table = new QTableWidget(0, 3, this);
  m_table->setObjectName(QStringLiteral("tableRegions"));
  m_table->setHorizontalHeaderLabels(
      {QStringLiteral("Name"), QStringLiteral("Address"), QStringLiteral("Size")});
  m_table->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(m_table);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // A button with the action role does not close a dialog by itself, so the slot connected below
  // has to do it.
  QPushButton* save = box->addButton(QStringLiteral(" Save to Project "), QDialogButtonBox::ActionRole);
  layout->addWidget(box);
  connect(box->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
          &CMemMapConfigDialog::OnButtonOkClicked);
  connect(box->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
          &CMemMapConfigDialog::OnButtonCancelClicked);
  connect(save, &QPushButton::clicked, this, &CMemMapConfigDialog::OnButtonSaveToProjectClicked);
}

void CMemMapConfigDialog::ClearRegions() {
  m_regions.clear();
  m_names.clear();
}

void CMemMapConfigDialog::AddRegion(const QString& name, U64 address, U64 size) {
  m_regions.append(qMakePair(address, size));
  m_names.append(name);
}

void CMemMapConfigDialog::LoadDefaultRegions() {
  ClearRegions();
  CDevice* device = CDevice::GetInstance();
  // Names count from zero: two RAM areas become RAM0 and RAM1.
  for (U32 i = 0; i < device->GetNumRamAreas(); ++i)
    AddRegion(QStringLiteral("RAM%1").arg(i), device->GetRamAreas()[i].start, device->GetRamAreas()[i].size);
}

void CMemMapConfigDialog::UpdateTable() {
  m_table->setRowCount(static_cast<int>(m_regions.size()));
  for (int i = 0; i < m_regions.size(); ++i) {
    // value(i) gives an empty name if the name list is the shorter one, and setItem deletes the
    // item it replaces.
    m_table->setItem(i, 0, new QTableWidgetItem(m_names.value(i)));
    m_table->setItem(i, 1, new QTableWidgetItem(Util_FormatHex(m_regions[i].first, 0, true, false, false)));
    m_table->setItem(i, 2, new QTableWidgetItem(Util_FormatHex(m_regions[i].second, 0, true, false, false)));
  }
}

void CMemMapConfigDialog::OnButtonOkClicked() {
  m_lastButton = BUTTON_OK;
  accept();
}

void CMemMapConfigDialog::OnButtonCancelClicked() {
  m_lastButton = BUTTON_CANCEL;
  reject();
}

void CMemMapConfigDialog::OnButtonSaveToProjectClicked() {
  // Save accepts the dialog just as OK does, so the button code is what tells the caller to write
  // to the project; it is set before accept() ends the dialog.
  m_lastButton = BUTTON_SAVE;
  accept();
}
