// The modeless dialog that tells of an exception the core support plug-in found at a halt. One per
// process, below the main window. GUI thread only.
#pragma once

#include "ui/widgets/dialog_base.h"

class QCheckBox;
class QPlainTextEdit;

class CTargetExceptionDialog : public CDialog {
  Q_OBJECT
 public:
  // The size of the plug-in's exception record: a zero-terminated text.
  static constexpr int kRecordSize = 3173;

  // Created on the first call, with the parent given then.
  static CTargetExceptionDialog* Instance(QWidget* parent = nullptr);
  static bool Exists();
  ~CTargetExceptionDialog() override;

  // Fills the dialog from the record and shows it without blocking.
  void ShowException(const char* record);
  // The check box "Do not show again for this session".
  bool IsSuppressed() const;
  void SetSuppressed(bool suppressed);
  QString GetText() const;

 private:
  explicit CTargetExceptionDialog(QWidget* parent);

  QPlainTextEdit* m_text = nullptr;
  QCheckBox* m_doNotShow = nullptr;
};
