// The probe settings dialog "Quorix Settings": summaries of the target device, target interface, host
// interface and probe script of a working copy of the probe settings record, the sub-dialogs that replace
// one element of the copy each, and OK / "  Save to Project  ", which run the commands of the changed
// groups (and write them into the project). GUI thread only.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "foundation/types.h"
#include "ui/dialogs/settings/device_table.h"
#include "ui/widgets/dialog_base.h"

class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The parsed form of a settings record text; defaults for what is missing or unreadable.
struct QUORIX_DIALOG_SETTINGS {
  I32 ConnectMode = 1;
  I32 UseSerialNo = 0;
  U32 USBSerialNo = 0;
  I32 CoreIndex = 0;
  I32 Endian = 0;
  I32 TargetIF = 1;
  I32 DRPre = 0;
  I32 IRPre = 0;
  I32 Speed = 0;  // Hz; 0xFFFF adaptive, 0 automatic
  bool MultipleTargets = false;
  bool UseAdaptive = false;
  bool UseMaxSpeed = false;
  QString HostName;
  QString DeviceName;
};

class CQuorixSettingsDialog : public CDialog {
  Q_OBJECT
 public:
  explicit CQuorixSettingsDialog(QWidget* parent = nullptr);

  // 1 after OK or Save to Project, 0 otherwise: the caller withdraws its command then.
  int GetResultCode() override;
  QDialogButtonBox* GetButtonBox() const { return m_buttonBox; }
  QPushButton* GetDialogButton(int standardButton) const;

  static QUORIX_DIALOG_SETTINGS ParseSettings(const QString& text);
  // Splices a whole element into the working copy in place of the span between its head (first 14
  // characters) and tail (last 14); false, with the copy unchanged, for a fragment too short to have both
  // or one whose head or tail the copy lacks.
  bool ReplaceSettingsElement(const QString& fragment);
  QList<int> GetTargetDeviceSettings() const;
  QList<int> GetTargetInterfaceSettings() const;
  QList<int> GetHostInterfaceSettings() const;
  QStringList GetProjectSettings() const;
  void ApplyChanges();
  QString GetHostInterfaceSummary() const;
  QString GetTargetInterfaceSummary() const;
  QString GetTargetDeviceSummary() const;
  void UpdateSummaries();
  static QString GetDeviceScriptFile();
  // The probe library version number as text: 61603 gives "6.16c", 70200 "7.02".
  static QString VersionText(U32 version);

  QString GetWorkingCopy() const { return m_workingCopy; }
  void SetWorkingCopy(const QString& text) { m_workingCopy = text; }
  QString GetShownCopy() const { return m_shownCopy; }
  QString GetScriptFile() const { return m_scriptFile; }
  // The core id of the last accepted device selection, kept across openings; -1 before any.
  static I32 GetRememberedCoreId() { return s_rememberedCoreId; }

  // Fills table (room for capacity entries) with the database's devices whose core the system supports, in
  // database order; the number filled.
  static U32 EnumSupportedDevices(DEVICE_TABLE_ENTRY* table, U32 capacity);

 public slots:
  void accept() override;
  void reject() override;
  void OnButtonSelectDeviceClicked();
  void OnButtonSelectHostInterfaceClicked();
  void OnButtonSelectTargetInterfaceClicked();
  void OnButtonSelectQuorixScriptFileClicked();
  void OnButtonOkClicked();
  void OnButtonCancelClicked();
  void OnButtonSaveToProjectClicked();
  void OnEditBoxQuorixScriptFileChanged(const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Init();
  QLineEdit* AddSettingRow(const char* label, const char* labelText, const char* outer, const char* inner,
                           const char* edit, const char* button, QToolButton** toolButton,
                           QFrame** innerFrame);
  bool CheckScriptFile();

  // A cancelled choice reports -1, which must not reach the core support plug-in: accepted ones only.
  static inline I32 s_rememberedCoreId = -1;

  int m_resultCode = 0;
  bool m_connected = false;
  QString m_workingCopy;
  QString m_shownCopy;
  QString m_scriptFile;
  QString m_initialScriptFile;

  QGroupBox* m_frameInfo = nullptr;
  QLabel* m_labelModel = nullptr;
  QLabel* m_labelSerialNo = nullptr;
  QLabel* m_labelDLLVersionText = nullptr;
  QLabel* m_labelDLLVersion = nullptr;
  QLabel* m_labelDLLPathText = nullptr;
  QLabel* m_labelDLLPath = nullptr;
  QLabel* m_labelTargetDevice = nullptr;
  QLabel* m_labelHostInterface = nullptr;
  QLineEdit* m_editTargetDevice = nullptr;
  QLineEdit* m_editTargetInterface = nullptr;
  QLineEdit* m_editHostInterface = nullptr;
  QLineEdit* m_editScriptFile = nullptr;
  QToolButton* m_buttonSelectDevice = nullptr;
  QToolButton* m_buttonSelectTargetIF = nullptr;
  QToolButton* m_buttonSelectHostIF = nullptr;
  QToolButton* m_buttonSelectScript = nullptr;
  QFrame* m_frameTargetDevice = nullptr;
  QFrame* m_line = nullptr;
  QDialogButtonBox* m_buttonBox = nullptr;
};
