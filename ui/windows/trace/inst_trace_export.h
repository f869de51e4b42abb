// The trace export dialog: the maximum instruction count and the output file. The window's export action
// shows it; the export entry behind the command creates it without showing it and lets it write the CSV
// file. GUI thread only.
#pragma once

#include <QString>

#include "foundation/types.h"
#include "ui/widgets/dialog_base.h"

class CInstTraceModel;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

class CInstTraceExportDialog : public CDialog {
  Q_OBJECT
 public:
  explicit CInstTraceExportDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~CInstTraceExportDialog() override;

  // The count text as a number with an optional metric unit ("4M", "2.2G"); group separators, including
  // the half space and the comma the grouped texts carry, are ignored. 0 when unreadable.
  static U64 ParseCount(const QString& text);
  // A path the export can write: Util_IsValidFilePath's test, and a folder that exists or can be made
  // (no file on the way, no folder named as the file).
  static bool IsValidPath(const QString& path);
  // The text of the file field with path macros expanded.
  QString GetFilePath() const;
  // "Corvane_Instruction_Trace_<yymmdd>.csv".
  static QString GetDefaultFileName();
  void ValidateInput();

  // What WriteCsv exports: the model, the current PC and at most maxRows rows.
  void SetSource(const CInstTraceModel* model, U64 currentPC, U64 maxRows);
  // 0 written; -1 for an invalid path, a file that cannot be opened or a failed write (the old file then
  // stays as it was).
  int WriteCsv(const QString& path);

  QLineEdit* GetCountEdit() const { return m_editCount; }
  QLineEdit* GetFileEdit() const { return m_editFile; }
  QDialogButtonBox* GetButtonBox() const { return m_buttons; }

 public slots:
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private slots:
  void OnButtonSelectFileClicked();
  void OnValidateTimerTimeout();

 private:
  QLineEdit* m_editCount = nullptr;
  QLineEdit* m_editFile = nullptr;
  QToolButton* m_buttonFile = nullptr;
  QDialogButtonBox* m_buttons = nullptr;
  QTimer* m_validateTimer = nullptr;
  const CInstTraceModel* m_model = nullptr;
  U64 m_currentPC = ~0ull;
  U64 m_maxRows = 0;
};
