// The device selection dialog: a modal list of the supported devices with a byte-order choice.
#pragma once

#include <QString>

#include "foundation/types.h"
#include "ui/widgets/dialog_base.h"

class QCheckBox;
class QTableWidget;
struct DEVICE_TABLE_ENTRY;

// Flags of ChooseDevice.
constexpr int DEVICE_SELECTION_BIG_ENDIAN = 1;

struct DEVICE_SELECTION {
  bool Accepted = false;
  bool BigEndian = false;
  I32 CoreId = 0;
  QString Name;
  QString Vendor;
};

class CDeviceSelectionDialog : public CDialog {
  Q_OBJECT
 public:
  CDeviceSelectionDialog(QWidget* parent, const DEVICE_TABLE_ENTRY* table, int count);

  // Runs the dialog modally over parent with the table's devices and preselect chosen (when listed); the
  // flag DEVICE_SELECTION_BIG_ENDIAN presets the byte-order choice, the interface text presets nothing yet.
  static DEVICE_SELECTION ChooseDevice(QWidget* parent, const DEVICE_TABLE_ENTRY* table, int count,
                                       const QString& interfaceText, int flags, const QString& preselect);

  // Called with the open dialog once its modal loop runs; lets a driver choose without a user. Null: none.
  typedef void (*PRESENT_HOOK)(CDeviceSelectionDialog* dialog);
  static void SetPresentHook(PRESENT_HOOK hook);

  // Makes the row of the named device (case ignored) current; false when none is listed.
  bool SelectDevice(const QString& name);
  void SetBigEndian(bool bigEndian);
  DEVICE_SELECTION GetSelection() const;

 private:
  QTableWidget* m_table = nullptr;
  QCheckBox* m_bigEndian = nullptr;
  QList<U32> m_cores;
};
