// The code profile export dialog: scope (whole application or the functions checked in its tree), output
// format (report or one of three CSV kinds), file paths and output file. The same class performs the export
// on its own model, also when it is built only for that and never shown (the command's path). GUI thread.
#pragma once

#include <QHash>
#include <QList>
#include <QStringList>

#include "ui/widgets/dialog_base.h"
#include "ui/windows/profile/code_profile_data_model.h"
#include "ui/windows/profile/code_profile_export.h"

class QCheckBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QTimer;
class QToolButton;
class QTreeView;

// The export's selection model: the profile tree grouped by source files, with a check state per node id.
class CCodeProfileExportDataModel : public CCodeProfileDataModel {
 public:
  explicit CCodeProfileExportDataModel(QObject* view);
  ~CCodeProfileExportDataModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // 0 unchecked, 1 partially checked, 2 checked; only the children's stored states count.
  U32 GetCheckState(CCodeProfileNode& node) const;
  void SetRowsCheckState(const QModelIndex& index, U32 state);
  void CheckSubtree(CCodeProfileNode& node, U32 state);
  void ClearCheckStates() { m_checkStates.clear(); }
  bool HasAnyChecked() const;
  U32 StoredState(CCodeProfileNode& node) const { return m_checkStates.value(node.GetId(), 0); }

 private:
  QHash<U64, U32> m_checkStates;
};

class CCodeProfileExportDialog : public CDialog {
  Q_OBJECT
 public:
  explicit CCodeProfileExportDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~CCodeProfileExportDialog() override;

  // 0 on success, -1 when the output file could not be opened or not every byte reached it.
  int Export(const QString& path, U32 options, const QStringList& items);
  int WriteCsv(const QString& path, U32 options);
  int WriteReport(const QString& path, U32 options, const QStringList& items);
  void ApplyOptions(U32 options, const QStringList& items);
  void SelectItemsByName(const QStringList& items);

  U32 GetOptions() const;
  QString GetFilePath() const;
  QStringList GetSelectedItemNames();
  QString GetDefaultFileName() const;
  // Copies of the window's filter sets, so that the export's statistics honour them.
  void SetFilterSets(const CODE_PROFILE_FILTER_SET& load, const CODE_PROFILE_FILTER_SET& coverage);

  CCodeProfileExportDataModel* GetModel() const { return m_model; }
  QTreeView* GetTreeView() const { return m_treeView; }
  QLineEdit* GetFileEdit() const { return m_editBoxFile; }
  QDialogButtonBox* GetButtonBox() const { return m_buttonBox; }
  QCheckBox* GetFilePathsBox() const { return m_checkBoxExportFilePaths; }
  const QList<CCodeProfileNode*>& GetExportRows() const { return m_rows; }

 public slots:
  void accept() override;
  void ExpandAll();
  void CollapseAll();
  void SelectAll();
  void UnselectAll();
  void OnExportScopeChanged();
  void OnOutputFormatChanged();
  void OnButtonSelectFileClicked();
  void OnCheckboxPathsToggled();
  void OnContextMenuRequested();
  void OnItemCollapsedOrExpanded(QModelIndex index);
  void ValidateInput();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void BuildForm();
  void FitNameColumn();
  void CollectSelectedNames(CCodeProfileNode& node, QStringList& names, int depth);
  void SelectByNameIn(CCodeProfileNode& node, const QStringList& items, int depth);
  CODE_PROFILE_EXPORT_JOB MakeJob(U32 options);
  // The file-paths box and the model's full-path option, as the options ask.
  void ApplyPathOption(U32 options);
  int WriteCsvWith(const QString& path, int rowCount,
                   const std::function<bool(QIODevice*, const std::function<void(int)>&)>& write);

  CCodeProfileExportDataModel* m_model = nullptr;
  QTimer* m_validateTimer = nullptr;
  QList<CCodeProfileNode*> m_rows;
  QRadioButton* m_radioButtonApplication = nullptr;
  QRadioButton* m_radioButtonSelectedFuncs = nullptr;
  QFrame* m_frameTreeView = nullptr;
  QTreeView* m_treeView = nullptr;
  QRadioButton* m_radioButtonFormatText = nullptr;
  QRadioButton* m_radioButtonFormatCSV = nullptr;
  QGroupBox* m_groupBoxCSVOptions = nullptr;
  QRadioButton* m_radioButtonCSVFuncs = nullptr;
  QRadioButton* m_radioButtonCSVLines = nullptr;
  QRadioButton* m_radioButtonCSVInsts = nullptr;
  QCheckBox* m_checkBoxExportFilePaths = nullptr;
  QLineEdit* m_editBoxFile = nullptr;
  QToolButton* m_buttonSelectFile = nullptr;
  QDialogButtonBox* m_buttonBox = nullptr;
};
