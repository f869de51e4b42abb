// The semihosting settings dialog: the four file permissions and whether they reach beyond the project's
// folder, how semihosting traps are recognised, where console input comes from and the advanced numbers.
// OK and "Save to Project" run Project.ConfigSemihosting with the edited settings, so that the change takes
// the road of a typed command; Save also writes the line into the project file. Every showing reloads the
// widgets from the settings. GUI thread only.
#pragma once

#include "foundation/types.h"
#include "ui/widgets/dialog_base.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

class CSemihostSettingsDialog : public CDialog {
  Q_OBJECT
 public:
  explicit CSemihostSettingsDialog(QWidget* parent = nullptr);

  void LoadSettings();
  void StoreSettings();
  // StoreSettings, then Project.ConfigSemihosting with the settings text.
  void Apply();
  void UpdateAdvancedGroup();
  // Semihosting off for every kind of trap: the last entry of the BKPT, SVC and breakpoint lists.
  void SetLastChoices();
  // The BKPT row's label for a core family (top byte of the core id).
  static QString ModeBKPTLabel(U32 coreFamily);

  QComboBox* GetComboBoxAllowFileRead() const { return m_allowRead; }
  QComboBox* GetComboBoxAllowFileWrite() const { return m_allowWrite; }
  QComboBox* GetComboBoxAllowFileRename() const { return m_allowRename; }
  QComboBox* GetComboBoxAllowFileRemove() const { return m_allowRemove; }
  // The permissions reach beyond the project's folder (kept in the project's user file).
  QCheckBox* GetCheckBoxAllowEverywhere() const { return m_everywhere; }
  QComboBox* GetComboBoxModeSVC() const { return m_modeSVC; }
  QComboBox* GetComboBoxModeBKPT() const { return m_modeBKPT; }
  QComboBox* GetComboBoxModeBP() const { return m_modeBP; }
  QComboBox* GetComboBoxInputMode() const { return m_inputMode; }
  QLineEdit* GetLineEditThumbSVCNumber() const { return m_thumbSVC; }
  QLineEdit* GetLineEditArmSVCNumber() const { return m_armSVC; }
  QLineEdit* GetLineEditBKPTNumber() const { return m_bkptNumber; }
  QLineEdit* GetLineEditBPAddr() const { return m_bpAddr; }
  QGroupBox* GetGroupBoxAdvanced() const { return m_advanced; }
  QLabel* GetLabelModeBKPT() const { return m_labelModeBKPT; }
  QPushButton* GetButtonSave() const { return m_save; }
  QPushButton* GetButtonOk() const { return m_ok; }
  QPushButton* GetButtonCancel() const { return m_cancel; }

 public slots:
  void OnButtonSaveToProjectClicked();
  void OnButtonCancelClicked();
  void OnButtonOkClicked();
  void OnCheckBoxAdvancedClicked();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetupUi();

  QComboBox* m_allowRead = nullptr;
  QComboBox* m_allowWrite = nullptr;
  QComboBox* m_allowRename = nullptr;
  QComboBox* m_allowRemove = nullptr;
  QCheckBox* m_everywhere = nullptr;
  QComboBox* m_modeSVC = nullptr;
  QComboBox* m_modeBKPT = nullptr;
  QComboBox* m_modeBP = nullptr;
  QComboBox* m_inputMode = nullptr;
  QLabel* m_labelModeBKPT = nullptr;
  QGroupBox* m_advanced = nullptr;
  QFrame* m_frameAdvanced = nullptr;
  QLineEdit* m_thumbSVC = nullptr;
  QLineEdit* m_armSVC = nullptr;
  QLineEdit* m_bkptNumber = nullptr;
  QLineEdit* m_bpAddr = nullptr;
  QPushButton* m_save = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
};
