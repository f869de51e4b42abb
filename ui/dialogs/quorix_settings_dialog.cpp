#include "ui/dialogs/quorix_settings_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>
#include <cstring>

#include "core/core_plugin_host.h"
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

int CQuorixSettingsDialog::EnumSupportedDevices(DEVICE_TABLE_ENTRY* table, int capacity) {
  if (!table || capacity <= 0) return 0;
  const int count = Device_GetDbDeviceInfo(-1, nullptr);
  int used = 0;
  for (int i = 0; i < count && used < capacity; ++i) {
    QUORIXARM_DEVICE_INFO record;
    std::memset(&record, 0, sizeof record);
    record.SizeOfStruct = sizeof record;
    if (Device_GetDbDeviceInfo(i, &record) != 0 || record.Core == 0) continue;
    // A family is supported when a core support plug-in is known for it.
    char path[1024] = {};
    if (CorePlugin_GetDefaultFileName(record.Core, path) != 0) continue;
    DEVICE_TABLE_ENTRY& e = table[used++];
    e.Name = QString::fromUtf8(record.sName ? record.sName : "");
    e.Vendor = QString::fromUtf8(record.sManu ? record.sManu : "");
    e.CoreId = record.Core;
    e.Index = i;
  }
  return used;
}
