// The modeless dialog that describes an exception the target is in, as the core support plug-in reports it
// after a halt: the title, the explanatory text and, below it, the registers that tell the cause with their
// current values in a register tree. One per process, below the main window; shown again for every new
// exception. GUI thread only.
#pragma once

#include <QDialog>
#include <QStringList>

#include "core/core_plugin_api.h"

class CFilterHeaderView;
class CTreeView;
class QAbstractItemModel;
class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QModelIndex;
class QPlainTextEdit;
class QSplitter;
class QTreeView;

// The register tree below the text, from the register window family, which lies above the dialogs: the
// program's wiring installs the factory that builds it on the dialog's view.
class CExceptionRegisterSource {
 public:
  virtual ~CExceptionRegisterSource() = default;
  // The model the view shows: a read-only copy of the first register window's registers behind a proxy.
  virtual QAbstractItemModel* GetViewModel() const = 0;
  // Only the named registers (dotted paths of the tree, a repeat counted once), their fields and the
  // groups above them stay visible.
  virtual void SetNameFilter(const QStringList& names) = 0;
  // Takes the first register window's register set again, inside a model reset.
  virtual void CopyRegisterSet() = 0;
  // Forgets the row's request state and reads its value again; index is the view's.
  virtual void RefreshRow(const QModelIndex& index) = 0;
};
using TargetExceptionRegisterFactory = CExceptionRegisterSource* (*)(QTreeView* view, QObject* owner);
void TargetExceptionDialog_SetRegisterFactory(TargetExceptionRegisterFactory factory);  // null removes it
TargetExceptionRegisterFactory TargetExceptionDialog_GetRegisterFactory();

class CTargetExceptionDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kRecordSize = static_cast<int>(sizeof(TARGET_EXCEPTION_INFO));

  // The single dialog, created on the first call below the main window's widget.
  static CTargetExceptionDialog* Instance();
  static bool Exists();
  ~CTargetExceptionDialog() override;

  // Copies the record (when given) and fills the dialog; the caller shows the dialog first.
  void ShowException(const TARGET_EXCEPTION_INFO* record);
  void RefreshRegisterValues();
  void SaveSettings();
  void RestoreSettings();

  // The record's texts, each read no further than its field.
  static QString TitleOf(const TARGET_EXCEPTION_INFO& record);
  static QString DescriptionOf(const TARGET_EXCEPTION_INFO& record);
  static QStringList RegisterNamesOf(const TARGET_EXCEPTION_INFO& record);

  const TARGET_EXCEPTION_INFO& GetRecord() const { return m_record; }
  QCheckBox* GetDoNotShowAgainBox() const { return m_checkBoxDoNotShowAgain; }
  QPlainTextEdit* GetTextEdit() const { return m_textEdit; }
  QSplitter* GetSplitter() const { return m_splitter; }
  CTreeView* GetRegisterView() const { return m_view; }
  CExceptionRegisterSource* GetRegisterSource() const { return m_registers; }

 public slots:
  void OnButtonOkClicked();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  explicit CTargetExceptionDialog(QWidget* parent);
  void SetupUi();
  void Init();

  TARGET_EXCEPTION_INFO m_record{};
  QSplitter* m_splitter = nullptr;
  QPlainTextEdit* m_textEdit = nullptr;
  QLabel* m_labelExceptionRegs = nullptr;
  CFilterHeaderView* m_filterHeader = nullptr;
  QCheckBox* m_checkBoxDoNotShowAgain = nullptr;
  QDialogButtonBox* m_buttonBox = nullptr;
  CTreeView* m_view = nullptr;
  CExceptionRegisterSource* m_registers = nullptr;
};
