// The "Breakpoint Properties" dialog: edits one code breakpoint's state, permitted type, skip count, task
// filter, condition and extra actions. The breakpoint window runs it and applies an accepted edit through
// the Break commands (ShowBreakpointDialog). GUI thread only.
#pragma once

#include <QString>

#include "target/breakpoint.h"
#include "ui/widgets/dialog_base.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QDialogButtonBox;
class QTimer;

// The task name an item text or a typed text stands for: parenthesised spans removed, white space
// collapsed, "none" in any letter case empty.
QString Breakpoints_CleanTaskName(const QString& text);

class CBreakpointDialog : public CDialog {
  Q_OBJECT
 public:
  explicit CBreakpointDialog(QWidget* parent = nullptr);

  void Init();
  void FillTaskFilter();
  void SetBreakpoint(const CBreakpoint& bp);
  CBreakpoint GetBreakpoint() const;
  void SaveSettings();
  void UpdateExtraActionsSize();

  QGroupBox* groupBox = nullptr;
  QLabel* labelLocationStatic = nullptr;
  QLabel* labelLocation = nullptr;
  QCheckBox* checkBoxEnabled = nullptr;
  QComboBox* comboBoxType = nullptr;
  QLineEdit* lineEditSkipCount = nullptr;
  QCheckBox* checkBoxReloadSkip = nullptr;
  QComboBox* comboBoxTaskFilter = nullptr;
  QComboBox* comboBoxExpression = nullptr;
  QRadioButton* radioButtonTriggerWhenTrue = nullptr;
  QRadioButton* radioButtonTriggerWhenChanged = nullptr;
  QGroupBox* groupBoxExtraActions = nullptr;
  QFrame* frameMessageBox_2 = nullptr;
  QFrame* frameConsoleText = nullptr;
  QFrame* frameMessageBox = nullptr;
  QLabel* labelMsgBox = nullptr;
  QLabel* labelConsoleMsg = nullptr;
  QLabel* labelScriptCallback = nullptr;
  QLineEdit* lineEditMsgBoxText = nullptr;
  QLineEdit* lineEditConsoleText = nullptr;
  QLineEdit* lineEditScriptCallback = nullptr;
  QDialogButtonBox* buttonBox = nullptr;

 public slots:
  void accept() override;
  void OnCheckBoxExtraActionsStateChanged();
  void OnCheckBoxEnabledStateChanged();
  void OnSizeUpdateTimerTimeout();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildForm();

  QTimer* m_sizeTimer = nullptr;
  CBreakpoint m_bp;
};
