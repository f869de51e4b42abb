// The load, save and fill memory dialog. So far its load mode only: the file, its size and the start
// address that the file's bytes go to; the caller reads the address after the dialog was accepted.
#pragma once

#include "foundation/types.h"
#include "ui/widgets/dialog_base.h"

class QDialogButtonBox;
class QLabel;
class QLineEdit;

enum GENERIC_MEMORY_MODES : int {
  GENERIC_MEMORY_MODE_LOAD = 0,
};

class CGenericMemoryDialog : public CDialog {
  Q_OBJECT
 public:
  CGenericMemoryDialog(QWidget* parent, GENERIC_MEMORY_MODES mode);

  void SetFilePath(const QString& path);
  void SetSize(U64 size);
  // Hexadecimal, with or without "0x".
  void SetStartAddress(const QString& text);
  // All ones while the text is not a hexadecimal number.
  U64 GetStartAddress() const;

 public slots:
  void accept() override;

 private:
  QLineEdit* lineEditFile = nullptr;
  QLabel* labelSize = nullptr;
  QLineEdit* lineEditStartAddress = nullptr;
  QDialogButtonBox* buttonBox = nullptr;
};
