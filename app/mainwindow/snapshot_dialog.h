// The one dialog for saving and loading a debug snapshot: what a save holds (content boxes, memory regions
// and registers through two selection dialogs), the file, the info of a snapshot to load, and the
// diagnostics collected while a snapshot is loaded or saved. The selections live in the project's user
// file, the content boxes in the application settings.
#pragma once

#include <QStringList>

#include "foundation/types.h"
#include "ui/widgets/dialog_base.h"

class QCheckBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;
class CMemMapConfigDialog;
class CRegisterSelectionDialog;
class CWarningsDialog;

class CSnapshotDialog : public CDialog {
  Q_OBJECT
 public:
  static CSnapshotDialog* GetInstance();  // created on first use, below the main window
  static bool Exists();
  explicit CSnapshotDialog(QWidget* parent = nullptr);
  ~CSnapshotDialog() override;

  void SetSaveMode(bool save);
  bool IsSaveMode() const { return m_saveMode; }
  U32 GetFlags() const;
  void ClearSelections();
  // The diagnostics of the load of a snapshot file, which they name.
  void ShowLoadDiagnostics(const QString& loadedPath);
  void AddLoadWarning(const QString& text);
  CWarningsDialog* GetLoadDiagnostics() const { return m_diagnostics; }
  int GetLoadWarningCount() const;

  void ConfigureUser(CUserFile file) override;
  QString GetUserConfigStr(CUserFile file) override { return GetUserSettings(); }
  QString GetUserSettings() const;
  // <project name>_<yymmdd>.cvsnap for today.
  static QString GetDefaultFileName();

  CMemMapConfigDialog* GetRegionDialog() const { return m_regionDialog; }
  CRegisterSelectionDialog* GetRegisterDialog() const { return m_registerDialog; }
  QString GetFilePath() const;

 public slots:
  void OnFilePathInputChanged();
  void OnCheckboxSelectAllToggled();
  void OnButtonSelectFileClicked();
  void OnButtonSelectRegionsClicked();
  void OnButtonSelectRegsClicked();
  void OnButtonOkClicked();
  void OnButtonCancelClicked();
  void UpdateCheckboxSelectAll();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void LoadSettings();
  void SaveSettings();
  void ParseRegionLine(const QString& line, int position);
  QList<QCheckBox*> ContentBoxes() const;
  static QString NewestSnapshotBeside(const QString& path);

  CMemMapConfigDialog* m_regionDialog = nullptr;
  CRegisterSelectionDialog* m_registerDialog = nullptr;
  CWarningsDialog* m_diagnostics = nullptr;
  QFrame* m_frameSave = nullptr;
  QCheckBox* m_selectAll = nullptr;
  QGroupBox* m_groupFile = nullptr;
  QGroupBox* m_groupInfo = nullptr;
  QLineEdit* m_editFile = nullptr;
  QLabel* m_labelProperty = nullptr;
  QLabel* m_labelValue = nullptr;
  QDialogButtonBox* m_buttonBox = nullptr;
  QStringList m_regionLines, m_registerLines;
  bool m_infoValid = false;
  bool m_selectAllReacting = true;
  int m_selectAllLastState = 2;
  bool m_saveMode = false;
};
