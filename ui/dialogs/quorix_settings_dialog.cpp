#include "ui/dialogs/quorix_settings_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <iterator>

#include "target/device.h"
#include "ui/dialogs/device_selection_dialog.h"
#include "target/device_db.h"

CQuorixSettingsDialog::CQuorixSettingsDialog(QWidget* parent) : CDialog(parent) {
  setObjectName(QStringLiteral("QuorixSettingsDialog"));
  setWindowTitle(QStringLiteral("Quorix Settings"));
  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel(QStringLiteral("Probe settings of the current project."), this);
  note->setObjectName(QStringLiteral("labelNote"));
  layout->addWidget(note);
  layout->addStretch(1);
  m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
  layout->addWidget(m_buttonBox);
  connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(420, 200);
}

int CQuorixSettingsDialog::GetResultCode() { return result() == QDialog::Accepted ? 1 : 0; }

U32 CQuorixSettingsDialog::EnumSupportedDevices(DEVICE_TABLE_ENTRY* table, U32 capacity) {
  static const U32 kFamilies[] = {6, 1, 3, 14, 7, 9, 10, 11, 15, 8, 12, 20, 19};
  CDevice* device = CDevice::GetInstance();
  const int n = device->GetQuorixNumDevices();
  if (device->GetNumSupportedCores() == 0) device->UpdateSupportedCoresList();
  const U32 m = device->GetNumSupportedCores();
  const U32* cores = device->GetSupportedCores();
  U32 filled = 0;
  for (int j = 0; j < n && table && filled < capacity; ++j) {
    QUORIXARM_DEVICE_INFO record;
    std::memset(&record, 0, sizeof record);
    record.SizeOfStruct = sizeof record;
    Device_GetDbDeviceInfo(j, &record);
    const U32 core = record.Core;
    const U32 family = core >> 24;
    if (std::find(std::begin(kFamilies), std::end(kFamilies), family) == std::end(kFamilies)) continue;
    if (m > 0 && std::find(cores, cores + m, core) == cores + m) continue;
    CDeviceSelectionDialog::CopyDeviceInfo(&table[filled++], &record);
  }
  return filled;
}
