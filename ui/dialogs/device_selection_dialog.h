// The device selection dialog "Target Device Settings": the supported devices in a sortable table with a
// filter row, a core number and a byte order; every device choice goes through ChooseDevice. GUI thread.
#pragma once

#include <QString>
#include <QTableView>

#include "foundation/types.h"
#include "target/device_db.h"
#include "ui/dialogs/settings/device_table.h"
#include "ui/widgets/dialog_base.h"

class QComboBox;
class QLabel;
class QPushButton;
class CDeviceDataModel;
class CDeviceDataProxyModel;
class UtilFilterHeader;

// The result of a device choice.
struct DEVICE_SELECTION {
  bool Accepted = false;
  bool BigEndian = false;
  I32 Reserved = -1;
  I32 CoreIndex = -1;
  I32 CoreId = -1;
  I32 TableIndex = -1;
  QString DeviceName;
};

// The device table's view: a plain table view with mouse tracking and an arrow cursor.
class CTableViewDeviceSelection : public QTableView {
  Q_OBJECT
 public:
  explicit CTableViewDeviceSelection(QWidget* parent = nullptr);
};

class CDeviceSelectionDialog : public CDialog {
  Q_OBJECT
 public:
  CDeviceSelectionDialog(QWidget* parent, const DEVICE_TABLE_ENTRY* table, int count);

  // Runs the dialog over the table. A non-empty settingsText presets the choices from its "TargetDevice"
  // tags and, when accepted, becomes the "TargetDevice" fragment of the choice; bigEndianDefault presets
  // "Big Endian" when there is no settings text; preselect names the device made current.
  static DEVICE_SELECTION ChooseDevice(QWidget* parent, const DEVICE_TABLE_ENTRY* table, int count,
                                       QString* settingsText, bool bigEndianDefault,
                                       const QString& preselect);

  // Fills entry from a probe-library device record; the flash size in bytes.
  static U32 CopyDeviceInfo(DEVICE_TABLE_ENTRY* entry, const QUORIXARM_DEVICE_INFO* info);

  int FindDevice(const QString& name) const;
  void SelectDevice(int tableIndex);
  void ScrollToDevice(int tableIndex);
  int GetCurrentDevice() const;
  QString GetTargetDeviceXml() const;
  void SetTargetDeviceXml(const QString& text);
  DEVICE_SELECTION GetSelection() const { return m_result; }

  CTableViewDeviceSelection* GetTableView() const { return m_view; }
  UtilFilterHeader* GetFilterHeader() const { return m_header; }
  CDeviceDataModel* GetModel() const { return m_model; }
  CDeviceDataProxyModel* GetProxy() const { return m_proxy; }
  QComboBox* GetEndianCombo() const { return m_comboEndian; }
  QComboBox* GetCoreCombo() const { return m_comboCore; }
  QLabel* GetSelectedDeviceLabel() const { return m_labelSelected; }
  QPushButton* GetOkButton() const { return m_buttonOk; }
  QPushButton* GetCancelButton() const { return m_buttonCancel; }

 public slots:
  void accept() override;
  void reject() override;
  void OnTableSelectionChanged(const QModelIndex& current, const QModelIndex& previous);
  void OnTableCellActivated();
  void OnLabelSelectedDeviceClicked();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildForm();
  int RowOfDevice(int tableIndex) const;

  CDeviceIndex m_index;
  CDeviceDataModel* m_model = nullptr;
  CDeviceDataProxyModel* m_proxy = nullptr;
  UtilFilterHeader* m_header = nullptr;
  CTableViewDeviceSelection* m_view = nullptr;
  QLabel* m_labelSelected = nullptr;
  QComboBox* m_comboEndian = nullptr;
  QComboBox* m_comboCore = nullptr;
  QPushButton* m_buttonOk = nullptr;
  QPushButton* m_buttonCancel = nullptr;
  DEVICE_SELECTION m_result;
};
