// The target interface dialog "Target Interface Settings": the interface (JTAG, cJTAG, SWD), its speed and
// the target's place in a JTAG scan chain; reads and writes the record's "TargetInterface" element. GUI
// thread.
#pragma once

#include <QDialog>

class QButtonGroup;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class CTargetInterfaceDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CTargetInterfaceDialog(QWidget* parent = nullptr);

  void Init();
  void SetTargetInterfaceXml(const QString& recordText);
  // The "TargetInterface" element of the controls; empty when it does not fit its room.
  QString GetTargetInterfaceXml() const;
  void UpdateControls();
  void SetConnected(bool connected) { m_connected = connected; }
  int GetAcceptedMark() const { return m_accepted; }

 public slots:
  void OnComboBoxDRPreItemChanged();
  void OnTextBoxIRPreEdited();
  void OnRadioButtonSpeedClicked();
  void OnAcceptButtonClicked();
  void OnRejectButtonClicked();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QGroupBox* m_groupTargetIF = nullptr;
  QGroupBox* m_groupSpeed = nullptr;
  QGroupBox* m_groupMultiple = nullptr;
  QComboBox* m_comboTargetIF = nullptr;
  QComboBox* m_comboSpeed = nullptr;
  QComboBox* m_comboDRPre = nullptr;
  QLineEdit* m_editIRPre = nullptr;
  QRadioButton* m_radioAuto = nullptr;
  QRadioButton* m_radioAdaptive = nullptr;
  QRadioButton* m_radioManual = nullptr;
  QDialogButtonBox* m_buttonBox = nullptr;
  bool m_connected = false;
  int m_accepted = 0;
  // A stored interface or speed that the boxes cannot show is written back as it was unless the user
  // picks another entry; -1 / empty when the boxes show the stored value.
  long long m_unlistedTargetIF = -1;
  QString m_unlistedSpeed;
};
