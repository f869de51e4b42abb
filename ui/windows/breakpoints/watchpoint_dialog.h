// The data breakpoint dialog: sets a new data breakpoint or edits one, on a symbol expression or a manual
// address with its mask, with the access condition and an optional value match. The breakpoint window runs
// it and applies an accepted result by one Break command (ShowDataBreakpointDialog). Its inputs are
// remembered in the application settings on every close. GUI thread only.
#pragma once

#include "ui/widgets/dialog_base.h"
#include "ui/windows/breakpoints/watchpoint.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// The access width that fits an object of the byte size: 1 and 2 bytes their own, 3 and 4 a word, any
// other size the automatic width.
ACCESS_WIDTHS Watchpoint_AccessWidthForSize(I32 bytes);

class CWatchpointDialog : public CDialog {
  Q_OBJECT
 public:
  explicit CWatchpointDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~CWatchpointDialog() override;

  void Init();
  void LoadSettings();
  void SaveSettings();
  // 0 sets a data breakpoint, 1 edits one (its location cannot change).
  void SetMode(int mode);
  int GetMode() const { return m_mode; }
  // Writes the record into the widgets. In edit mode its address mask and value condition are shown too, so
  // that an accepted edit names the data breakpoint that is there.
  void SetWatchpoint(const CWatchpoint& wp);
  // The record the inputs describe, or the empty record.
  CWatchpoint GetWatchpoint() const;
  // 0 with the byte size and address of the expression's symbol; -1 when it has no address.
  int EvaluateExpression(I64* size, U64* address) const;
  void UpdateControls();

  QGroupBox* groupBoxDataLocation = nullptr;
  QRadioButton* radioButtonExpression = nullptr;
  QRadioButton* radioButtonManual = nullptr;
  QButtonGroup* buttonGroup = nullptr;
  QFrame* frameExpression = nullptr;
  QFrame* frameAddress = nullptr;
  QComboBox* comboBoxExpression = nullptr;
  QLineEdit* editBoxAddress = nullptr;
  QComboBox* comboBoxAddrMask = nullptr;
  QComboBox* comboBoxAccessType = nullptr;
  QComboBox* comboBoxAccessSize = nullptr;
  QCheckBox* checkBoxIgnoreValue = nullptr;
  QFrame* frameValue = nullptr;
  QLineEdit* editBoxValue = nullptr;
  QComboBox* comboBoxValueMask = nullptr;
  QDialogButtonBox* buttonBox = nullptr;
  QLabel *labelAddress = nullptr, *labelAddrMask = nullptr, *labelValue = nullptr, *labelValueMask = nullptr;

 public slots:
  void OnRadioGroupSelectionChanged();
  void OnCheckboxIgnoreValueClicked();
  void OnComboBoxExpressionTextChanged();
  void OnInputFieldTextChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildForm();

  int m_mode = 0;
  // The record SetWatchpoint was given; edit mode shows its mask and value condition.
  CWatchpoint m_shown;
};
