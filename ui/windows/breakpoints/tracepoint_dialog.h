// The "Set Tracepoint" dialog: whether the tracepoint starts or stops the instruction trace, and where it
// is. The breakpoint window runs it and sets or clears the tracepoint by the Trace commands
// (OpenTracepointDialog). OK stays disabled until the location text names an address or a source line.
// Escape closes it with result code 2, as every dialog of the program.
// GUI thread only.
#pragma once

#include "ui/widgets/dialog_base.h"

class QAbstractButton;
class QDialogButtonBox;
class QLineEdit;
class QRadioButton;

class CTracepointDialog : public CDialog {
  Q_OBJECT
 public:
  explicit CTracepointDialog(QWidget* parent = nullptr);

  QRadioButton* radioButtonStart = nullptr;
  QRadioButton* radioButtonStop = nullptr;
  QLineEdit* lineEditLocation = nullptr;
  QDialogButtonBox* buttonBox = nullptr;

 public slots:
  void OnButtonClicked(QAbstractButton* button);

 private:
  void OnLocationChanged();
};
