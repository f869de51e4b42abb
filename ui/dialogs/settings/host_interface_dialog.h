// The host interface dialog "Host Interface Settings": USB with an optional serial number, or TCP/IP with a
// host name, over the lists of the probes found; reads and writes the record's "HostInterface" element.
// GUI thread only.
#pragma once

#include <QDialog>

class QButtonGroup;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

class CHostInterfaceDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CHostInterfaceDialog(QWidget* parent = nullptr);

  void Init();
  void LoadSettings(const QString& recordText);
  // The "HostInterface" element of the controls; empty when it does not fit its room.
  QString GetSettingsXml() const;
  void UpdateControls();
  void UpdateUSBTable();
  void UpdateIPTable();
  QPushButton* GetOkButton() const;
  int GetAcceptedMark() const { return m_accepted; }

 public slots:
  void OnTextBoxSerialNoEdited();
  void OnTextBoxHostNameEdited();
  void OnCheckboxUseSerialNoClicked();
  void OnRadioButtonHostIFClicked();
  void OnTableWidgetIPCellSelected(int row, int column);
  void OnTableWidgetUSBCellSelected(int row, int column);
  void OnEditBoxHostOptionTextChanged(const QString& text);
  void OnAcceptButtonClicked();
  void OnRejectButtonClicked();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateTable(int hostInterface, QTableWidget* table);
  static bool EnumerationAllowed();

  QGroupBox* m_groupUSB = nullptr;
  QGroupBox* m_groupIP = nullptr;
  QRadioButton* m_radioUSB = nullptr;
  QRadioButton* m_radioIP = nullptr;
  QLabel* m_labelSerialNo = nullptr;
  QLabel* m_labelHostName = nullptr;
  QLineEdit* m_editSerialNo = nullptr;
  QLineEdit* m_editHostName = nullptr;
  QTableWidget* m_tableUSB = nullptr;
  QTableWidget* m_tableIP = nullptr;
  QDialogButtonBox* m_buttonBox = nullptr;
  QButtonGroup* m_group = nullptr;
  int m_accepted = 0;
};
