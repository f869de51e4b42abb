// The functions window "Functions": every function of the program file with its address, size,
// instruction count, class and source location, and under a function the places where the compiler
// inlined it. Built from the symbol store when a program file has been opened; it holds no target data and
// is not cleared on disconnect. GUI thread only.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>

#include "debuginfo/elfw.h"
#include "ui/framework/model_view_window.h"
#include "ui/framework/table_model.h"
#include "ui/widgets/status_bar.h"

// One row: a function, or one inlined instance of it.
struct CFunctionItem {
  ~CFunctionItem() { qDeleteAll(Instances); }
  QString ClassName;
  QString SourceName;
  U64 Start = 0;
  U64 Size = 0;
  CSrcLoc SrcLoc;
  ELF_SYM_HANDLE Handle = 0;
  ELF_SYM_HANDLE InlinedIn = 0;
  QList<CFunctionItem*> Instances;
  CFunctionItem* Parent = nullptr;
  I32 InstCount = 0;
  I32 Row = 0;
  bool IsInlined = false;
  QString SourcePath;  // the file SourceName names, for merging entries of one function
};

class QTimer;

class CFunctionsDataModel : public CTableModel {
 public:
  enum { COL_NAME, COL_ADDRESS, COL_SIZE, COL_INSTS, COL_CLASS, COL_SOURCE, COL_COUNT };

  explicit CFunctionsDataModel(QObject* view);
  ~CFunctionsDataModel() override;

  // Fills the rows from the symbol store at once.
  void Rebuild();
  // Fills them in slices between event-loop turns: the model stays empty until the last slice, which
  // shows the rows Rebuild gives. A new fill, Rebuild or Clear drops one that runs.
  enum : int { FILL_PROGRESS = 0, FILL_DONE = 1 };
  void StartRebuild();
  bool IsFillPending() const { return m_fill != nullptr; }
  // Functions built so far, and in all, of the fill that runs.
  qsizetype GetFillDone() const;
  qsizetype GetFillTotal() const;
  void SetFillSlice(int functions) { m_fillSlice = functions > 0 ? functions : 1; }
  // Told of each slice's progress and of the fill's end.
  void SetFillHandler(std::function<void(int)> handler) { m_fillHandler = std::move(handler); }
  // A new item for the handle (the caller owns it).
  static CFunctionItem* BuildItem(ELF_SYM_HANDLE handle);
  void UpdateInstCounts();
  void Clear() override;

  const QList<CFunctionItem*>& GetRows() const { return m_rows; }
  static CFunctionItem* ItemOf(const QModelIndex& index);
  bool HasInstances() const;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool GetRowFunction(const QModelIndex& index, TABLE_FUNCTION_INFO* info) const override;

 private:
  QString DisplayText(const CFunctionItem* item, int column, bool exportForm) const;
  bool IsInstCountUncertain(const CFunctionItem* item) const;

  struct FILL {
    ~FILL() { qDeleteAll(Rows); }
    QList<ELF_SYM_HANDLE> Functions;
    qsizetype Next = 0;
    QList<CFunctionItem*> Rows;
    // The row each name refers to, for gathering the instances of a function that exists only inlined.
    QHash<QString, CFunctionItem*> ByName;
  };
  void BeginFill();
  void FillSome(qsizetype count);
  void EndFill();
  void DropFill();
  void OnFillSlice();

  QList<CFunctionItem*> m_rows;
  FILL* m_fill = nullptr;
  QTimer* m_fillTimer = nullptr;
  // Some 2,000 functions of a large C++ program take about 50 ms.
  int m_fillSlice = 2048;
  std::function<void(int)> m_fillHandler;
};

class CFunctionsWindow : public CModelViewWindow {
  Q_OBJECT
 public:
  ~CFunctionsWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CFunctionsWindow* GetInstance(QWidget* parent = nullptr);

  CFunctionsDataModel* GetFunctionsModel() const { return m_dataModel; }

  void Init() override;
  void OnInstCacheUpdated() override;
  void SetSrcLanguage(ELF_SRC_LANG lang) override;
  void SetPreference(int id, I64 value) override;
  QString GetEmptyWindowText(DEBUG_STATES state) override;
  bool IsFlat() override;
  void OnDeviceDisconnectDone() override;
  void OnItemClicked(QModelIndex index) override;
  void OnItemActivated(QModelIndex index) override;
  void Clear() override;
  bool IsEscapeKeyOpActive() override;
  void CancelOperation() override;

 public slots:
  void OnContextMenuRequested(QPoint pos) override;
  void OnGuiInitComplete() override;
  void OnActionShowSourceTriggered();

 private:
  explicit CFunctionsWindow(QWidget* parent);
  void SetupWindow();
  void OnFillState(int state);

  CFunctionsDataModel* m_dataModel = nullptr;
  CSliceProgress m_fillProgress;
  QElapsedTimer m_fillTimer;
};
