// The probe settings dialog: so far the device table it builds from the probe library's database and an
// empty form whose result code tells whether the settings were applied.
#pragma once

#include <QString>

#include "foundation/types.h"
#include "ui/dialogs/settings/device_table.h"
#include "ui/widgets/dialog_base.h"

class QDialogButtonBox;


class CQuorixSettingsDialog : public CDialog {
  Q_OBJECT
 public:
  explicit CQuorixSettingsDialog(QWidget* parent = nullptr);
  // 1 when the settings were applied (OK), 0 when the dialog was left without applying them, Escape
  // included: the caller withdraws its command then.
  int GetResultCode() override;
  QDialogButtonBox* GetButtonBox() const { return m_buttonBox; }

  // Fills table (room for capacity entries) with the database's devices whose core the system supports, in
  // database order; the number filled.
  static U32 EnumSupportedDevices(DEVICE_TABLE_ENTRY* table, U32 capacity);

 private:
  QDialogButtonBox* m_buttonBox = nullptr;
};
