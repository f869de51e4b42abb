#include "ui/dialogs/device_selection_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/dialogs/quorix_settings_dialog.h"

namespace {
CDeviceSelectionDialog::PRESENT_HOOK g_presentHook = nullptr;
}

void CDeviceSelectionDialog::SetPresentHook(PRESENT_HOOK hook) { g_presentHook = hook; }

CDeviceSelectionDialog::CDeviceSelectionDialog(QWidget* parent, const DEVICE_TABLE_ENTRY* table, int count)
    : CDialog(parent) {
  setObjectName(QStringLiteral("DeviceSelectionDialog"));
  setWindowTitle(QStringLiteral("Target Device"));
  resize(460, 360);
  auto* layout = new QVBoxLayout(this);
  m_table = new QTableWidget(this);
  m_table->setObjectName(QStringLiteral("tableWidgetDevices"));
  m_table->setColumnCount(2);
  m_table->setHorizontalHeaderLabels({QStringLiteral("Device"), QStringLiteral("Manufacturer")});
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::SingleSelection);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->horizontalHeader()->setStretchLastSection(true);
  m_table->verticalHeader()->hide();
  const int n = table ? qMax(0, count) : 0;
  m_table->setRowCount(n);
  for (int i = 0; i < n; ++i) {
    m_table->setItem(i, 0, new QTableWidgetItem(table[i].Name));
    m_table->setItem(i, 1, new QTableWidgetItem(table[i].Vendor));
    m_cores.append(table[i].CoreId);
  }
  m_table->resizeColumnToContents(0);
  layout->addWidget(m_table);
  m_bigEndian = new QCheckBox(QStringLiteral("Big Endian"), this);
  m_bigEndian->setObjectName(QStringLiteral("checkBoxBigEndian"));
  layout->addWidget(m_bigEndian);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_table, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
}

bool CDeviceSelectionDialog::SelectDevice(const QString& name) {
  for (int row = 0; row < m_table->rowCount(); ++row) {
    if (m_table->item(row, 0)->text().compare(name, Qt::CaseInsensitive) == 0) {
      m_table->setCurrentCell(row, 0);
      m_table->scrollToItem(m_table->item(row, 0));
      return true;
    }
  }
  return false;
}

void CDeviceSelectionDialog::SetBigEndian(bool bigEndian) { m_bigEndian->setChecked(bigEndian); }

DEVICE_SELECTION CDeviceSelectionDialog::GetSelection() const {
  DEVICE_SELECTION s;
  const int row = m_table->currentRow();
  s.Accepted = result() == QDialog::Accepted && row >= 0;
  if (row < 0) return s;
  s.BigEndian = m_bigEndian->isChecked();
  s.Name = m_table->item(row, 0)->text();
  s.Vendor = m_table->item(row, 1)->text();
  s.CoreId = static_cast<I32>(m_cores.value(row));
  return s;
}

DEVICE_SELECTION CDeviceSelectionDialog::ChooseDevice(QWidget* parent, const DEVICE_TABLE_ENTRY* table,
                                                      int count, const QString&, int flags,
                                                      const QString& preselect) {
  CDeviceSelectionDialog dialog(parent, table, count);
  if (!preselect.isEmpty()) dialog.SelectDevice(preselect);
  if (flags & DEVICE_SELECTION_BIG_ENDIAN) dialog.SetBigEndian(true);
  if (g_presentHook) {
    const PRESENT_HOOK hook = g_presentHook;
    QTimer::singleShot(0, &dialog, [hook, &dialog] { hook(&dialog); });
  }
  dialog.exec();
  return dialog.GetSelection();
}
