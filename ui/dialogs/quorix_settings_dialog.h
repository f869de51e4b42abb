// The probe settings dialog: so far the device table it builds from the probe library's database and an
// empty form whose result code tells whether the settings were applied.
#pragma once

#include <QString>

#include "foundation/types.h"
#include "ui/widgets/dialog_base.h"

class QDialogButtonBox;

// One device of the probe library's device database.
struct DEVICE_TABLE_ENTRY {
  QString Name;
  QString Vendor;
  U32 CoreId = 0;
  I32 Index = -1;  // index in the device database
};

class CQuorixSettingsDialog : public CDialog {
  Q_OBJECT
 public:
  explicit CQuorixSettingsDialog(QWidget* parent = nullptr);
  // 1 when the settings were applied (OK), 0 when the dialog was left without applying them, Escape
  // included: the caller withdraws its command then.
  int GetResultCode() override;
  QDialogButtonBox* GetButtonBox() const { return m_buttonBox; }

  // Fills table (room for capacity entries) with the devices whose core family has a core support
  // plug-in, in database order; the number filled.
  static int EnumSupportedDevices(DEVICE_TABLE_ENTRY* table, int capacity);

 private:
  QDialogButtonBox* m_buttonBox = nullptr;
};
