// The fill, load and save memory dialog of the hex editor: a value (fill value or file path), for Fill an
// access width, and a range given as start and size or as start and end, the three range fields kept
// consistent while the user types. It remembers per editor the last files and range through the editor's
// host. The caller reads and writes memory and files. GUI thread only.
#pragma once

#include <QDialog>
#include <functional>

#include "ui/windows/memory/hex_editor.h"

class QComboBox;
class QDialogButtonBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

enum MEM_DIALOG_MODES : int {
  MDM_LOAD = 0,
  MDM_SAVE = 1,
  MDM_FILL = 2,
  MDM_ADD_REGION = 3,  // the generic dialog only: a name and a range for a new memory region
};

// The dialog's widgets; each dialog builds its own.
// One row of the memory dialogs: a sunken frame with a label, a vertical line and the field, added to rows.
// The row's layout is returned for widgets that follow the field.
QHBoxLayout* MemDialog_AddFieldRow(QWidget* owner, QVBoxLayout* rows, const char* frameName,
                                   const char* layoutName, const char* labelName, const QString& text,
                                   const QString& tip, const char* lineName, QWidget* field, QFrame** frame,
                                   QLabel** label);

struct MEM_DIALOG_FORM {
  QVBoxLayout* pVLayout = nullptr;
  QFrame* pFrameGenericValue = nullptr;
  QLabel* labelFile = nullptr;
  QLineEdit* pEditBoxGenVal = nullptr;
  QToolButton* pButtonSelectFile = nullptr;
  QFrame* pFrameWidth = nullptr;
  QLabel* pLabelWidth = nullptr;
  QComboBox* pComboBoxWidth = nullptr;
  QFrame* pFrameAddr = nullptr;
  QLabel* pLabelAddr = nullptr;
  QLineEdit* pEditBoxAddr = nullptr;
  QFrame* pFrameEndAddr = nullptr;
  QLabel* pLabelEndAddr = nullptr;
  QLineEdit* editBoxEndAddr = nullptr;
  QFrame* pFrameSize = nullptr;
  QLabel* pLabelSize = nullptr;
  QLineEdit* pEditBoxSize = nullptr;
  QDialogButtonBox* buttonBox = nullptr;
};

class CMemDialog : public QDialog {
  Q_OBJECT
 public:
  CMemDialog(QWidget* parent, Qt::WindowFlags flags, const CHexEditorHostApi& host);
  ~CMemDialog() override;

  void SetMode(MEM_DIALOG_MODES mode);
  MEM_DIALOG_MODES GetMode() const { return m_mode; }
  void SetGenericValue(const QString& text);
  QString GetGenericValue() const { return m_value; }
  void SetStartAddress(U64 address);
  void SetSize(U64 size);
  // 1, 2, 3, 4 or 8 when the width box holds one of its items; -1 otherwise.
  int GetWidth() const;
  U64 GetStartAddress() const;
  U64 GetSize() const;
  void UpdateControls();
  const MEM_DIALOG_FORM& GetForm() const { return m_form; }
  QString GetSavePath() const { return m_savePath; }
  QString GetOpenPath() const { return m_openPath; }

  // The address text of the dialog: 2S upper-case digits, cut to S bytes.
  static QString FormatAddress(U64 value);
  // How the dialog reports a refused fill value or width; tests replace it.
  static std::function<void(const QString& text)> ShowWarning;

 public slots:
  void showEvent(QShowEvent* event) override;
  void OnButtonAcceptClicked();
  void OnButtonCancelClicked();
  void OnButtonSelectFileClicked();
  void OnEditboxGenericValTextChanged(const QString& text);
  void OnComboboxWidthTextChanged(const QString& text);
  void OnEditboxStartAddrTextChanged(const QString& text);
  void OnEditboxEndAddrTextChanged(const QString& text);
  void OnEditboxNumBytesTextChanged(const QString& text);

 protected:
  virtual void SetupUi();

 private:
  void ReadSettings();
  void WriteSettings();
  // The rule of a changed start: the end field follows start and size, or is emptied at the top.
  void UpdateEndFromSize();

  MEM_DIALOG_FORM m_form;
  MEM_DIALOG_MODES m_mode = MDM_LOAD;
  CHexEditorHostApi m_host;
  QString m_value;
  QString m_savePath;
  QString m_openPath;
};
