// The "Source Files" window: every source file the debug information of the open program names, one row per
// cleaned path, with its status (compiled, included, external), code size and instruction count. Return or
// a double click opens a file in the source window (File.Open), a missing file offers File.Locate, and
// editing the Path cell adds a file alias (Project.AddFileAlias). The model is also the program's list of
// source files for the rest of the system (FindFile, GetFilePaths). GUI thread only.
#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QStringList>
#include <QTreeView>

#include "debuginfo/src_docs.h"
#include "ui/framework/model_view_window.h"
#include "ui/framework/table_model.h"

class QAction;

class CSourceFilesDataModel : public CTableModel {
 public:
  enum COLUMNS { COL_FILE, COL_STATUS, COL_SIZE, COL_INSTS, COL_PATH, COL_COUNT };

  explicit CSourceFilesDataModel(QObject* view);
  ~CSourceFilesDataModel() override;

  // Rebuilds the list from the symbol store, in the order the store names the files.
  void Load();
  // Re-resolves missing files and re-reads the counts.
  void Update();
  void ReplaceFilePath(const QString& oldPath, const QString& newPath);
  void Clear() override;

  // The record of a file number, or a shared empty record.
  const CSrcFile& FindFile(U32 fileNo) const;
  // The record of an index's row, or the shared empty record.
  const CSrcFile& GetFileAt(const QModelIndex& index) const;
  int GetFileCount() const { return static_cast<int>(m_files.size()); }
  const QList<CSrcFile>& GetFiles() const { return m_files; }
  // Whether a row's #Insts cell warns that the count may be wrong (code in RAM not yet set up).
  bool IsInstCountUncertain(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  QIcon StatusIcon(const CSrcFile& file) const;
  // Whether code of the file lies in a section the start-up code fills (bytes in the file differ from
  // what the target runs, as for a function copied into RAM).
  static bool HasRuntimeCode(const CSrcFile& file);
  void Reindex();

  QList<CSrcFile> m_files;
  QHash<U32, int> m_index;
};

class CSourceFilesWindow : public CModelViewWindow {
  Q_OBJECT
 public:
  explicit CSourceFilesWindow(QWidget* parent = nullptr);
  ~CSourceFilesWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CSourceFilesWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  // The recorded paths of all rows, in row order.
  QStringList GetFilePaths() const;
  CSourceFilesDataModel* GetDataModel() const { return m_dataModel; }
  QAction* GetOpenAction() const { return m_actionOpen; }

  void OnProgramFileOpened(QString path) override;
  void OnInstCacheUpdated() override;
  QString GetEmptyWindowText(DEBUG_STATES state) override;
  void UpdateActions() override;
  void OnItemActivated(QModelIndex index) override;
  void OnItemClicked(QModelIndex index) override;

 public slots:
  void Init() override;
  void Update();
  bool IsFlat() override;
  void OnActionOpenTriggered();
  void OnContextMenuRequested(QPoint pos) override;

 private:
  CSourceFilesDataModel* m_dataModel = nullptr;
  QAction* m_actionOpen = nullptr;
};
