// The memory dialog that belongs to no hex editor: a value (a file path, a fill value or a region name) and
// a range given as start with size or end, the three range fields kept consistent while the user types;
// no access width. The main window asks through it for the load address of a binary program file, the
// memory region editor for the name and range of a new region. It remembers the last files loaded and saved
// in the settings store; the range is not remembered. GUI thread only.
#pragma once

#include "foundation/types.h"
#include "ui/widgets/dialog_base.h"
#include "ui/windows/memory/mem_dialog.h"

class QDialogButtonBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

// The form "GenericMemoryDialog".
struct GenericMemoryDialogForm {
  QVBoxLayout* verticalLayout = nullptr;
  QFrame* frameGenericValue = nullptr;
  QLabel* labelFile = nullptr;
  QLineEdit* editBoxGenVal = nullptr;
  QToolButton* buttonSelectFile = nullptr;
  QFrame* frameAddress = nullptr;
  QLabel* labelAddress = nullptr;
  QLineEdit* editBoxAddress = nullptr;
  QFrame* frameEndAddr = nullptr;
  QLabel* labelEndAddr = nullptr;
  QLineEdit* editBoxEndAddr = nullptr;
  QFrame* frameSize = nullptr;
  QLabel* labelSize = nullptr;
  QLineEdit* editBoxSize = nullptr;
  QDialogButtonBox* buttonBox = nullptr;
};

class CGenericMemoryDialog : public CDialog {
  Q_OBJECT
 public:
  explicit CGenericMemoryDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~CGenericMemoryDialog() override;

  void SetGenericValue(const QString& text);
  void SetSize(U64 size);
  U64 GetStartAddress() const;
  // True when the start, end and size fields all read as hexadecimal numbers.
  bool IsRangeValid() const;
  void UpdateControls();
  const GenericMemoryDialogForm& Form() const { return ui; }

  // Callers set the mode before the first SetGenericValue or UpdateControls.
  I32 m_mode = MDM_LOAD;
  QString m_value;
  QString m_savePath;
  QString m_openPath;

 public slots:
  void showEvent(QShowEvent* event) override;
  void OnButtonAcceptClicked();
  void OnButtonCancelClicked();
  void OnButtonSelectFileClicked();
  void OnEditboxGenericValTextChanged(const QString& text);
  void OnEditboxStartAddrTextChanged(const QString& text);
  void OnEditboxEndAddrTextChanged(const QString& text);
  void OnEditboxNumBytesTextChanged(const QString& text);

 private:
  void SetupUi();
  // The rule of a changed start: the end follows start and size, or is emptied near the top.
  void UpdateEndFromStartAndSize();

  GenericMemoryDialogForm ui;
};
