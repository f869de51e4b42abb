// The call stack window "Call Stack": one row per frame that the call-stack service unwound for the halted
// target (the innermost first unless the layout preference asks otherwise) and a closing row that tells why
// the walk ended. Cells are computed on demand from the service's frame list; only the parameter texts are
// kept, since building them evaluates symbols. Selecting a row makes its frame the debugger's context, and
// while the window is open it drives unwinding beyond the innermost frame. GUI thread only.
#pragma once

#include <QPixmap>
#include <QStringList>

#include "ui/framework/model_view_window.h"
#include "ui/framework/table_model.h"
#include "ui/widgets/item_delegate.h"

class CCallFrame;

class CCallStackDataModel : public CTableModel {
 public:
  enum { COL_FUNCTION, COL_FRAME, COL_SOURCE, COL_PC, COL_RETURN, COL_USED, COL_COUNT };

  explicit CCallStackDataModel(QObject* view);

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  void Clear() override;

  // Rebuilds the parameter texts of every frame, or only the innermost one's.
  void UpdateParamTexts(bool onlyTop);
  void ReloadIcons();
  void Reset(bool begin) { begin ? BeginResetModel() : EndResetModel(); }

  // The remembered state of the last refresh; Remember answers whether f or c changed.
  I32 GetFrameCount() const { return m_frameCount; }
  bool Remember(I32 frames, U64 topFunction, I32 taskContext);
  const QStringList& GetParamTexts() const { return m_paramTexts; }

  // The text of a cell; exportForm gives hexadecimal numbers with "0x" and ungrouped.
  QString CellText(int row, int column, bool exportForm) const;
  QString FunctionLabel(int row) const;
  QVariant FrameIcon(int row) const;

 private:
  int FrameCount() const;

  QStringList m_paramTexts;
  I32 m_frameCount = 0;
  U64 m_topFunction = 0;
  I32 m_taskContext = 0;
  QPixmap m_icons[5];
};

// Paints the closing row as one text across the row's full width.
class CCallStackItemDelegate : public CItemDelegate {
  Q_OBJECT
 public:
  explicit CCallStackItemDelegate(QAbstractItemView* view) : CItemDelegate(view), m_view(view) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QAbstractItemView* m_view;
};

class CCallStackWindow : public CModelViewWindow {
  Q_OBJECT
 public:
  ~CCallStackWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CCallStackWindow* GetInstance(QWidget* parent = nullptr);

  CCallStackDataModel* GetCallStackModel() const { return m_dataModel; }
  QAction* GetParamNamesAction() const { return m_actionNames; }
  QAction* GetParamValuesAction() const { return m_actionValues; }
  QAction* GetParamTypesAction() const { return m_actionTypes; }
  QAction* GetCurrFrameOnTopAction() const { return m_actionOnTop; }

  // Sorts the rows by frame order, ascending for "Current Frame at Top", descending otherwise.
  void ApplyLayoutSortOrder(bool ascending);
  // Starts a walk of the halted target's stack; the frames arrive through the call-stack service.
  void Unwind();

  void Clear() override;
  void SetColor(int id, QColor& color) override;
  void SetPreference(int id, I64 value) override;
  void Update(U64 pc, U8 status) override;
  bool IsEmpty() override;
  bool IsVisible() override;
  bool IsFlat() override;
  void UpdateActions() override;
  QList<QAction*> GetHeaderMenuActions() override;
  void OnItemClicked(QModelIndex index) override;
  void OnItemActivated(QModelIndex index) override;

  void OnDeviceDisconnectDone() override;
  void OnDeviceResumeDone(RESUME_MODES mode) override;
  void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
  void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
  void OnDebugSnapshotLoaded() override;
  void OnDeviceStepped(U64 pc) override;
  void OnDeviceEvalBPCondition(U64 address) override;
  void OnDeviceWriteAccess(bool isRegAccess) override;
  bool Export(QString path, QString& error) override;

 signals:
  void CallStackChanged();

 public slots:
  void OnProgramFileOpened(QString path) override;
  void OnSysVarChanged(int id, I64 value) override;
  void OnContextMenuRequested(QPoint pos) override;
  void OnVertScrollBarRangeChanged(int min, int max);
  void OnCallFrameEvaluated(int stackPos, U32 count, U64* values, U8* statuses) override;
  void OnCallFrameSelected(int stackPos);
  void OnCallStackUnwinded() override;
  void OnCallFrameUnwinded();
  void OnGuiInitComplete() override;
  void OnVisibilityChanged(bool visible) override;
  void OnFuncParamNamesToggled();
  void OnFuncParamValuesToggled();
  void OnFuncParamTypesToggled();
  void OnActionCurrFrameOnTopTriggered();

 private:
  explicit CCallStackWindow(QWidget* parent);
  QAction* MakeAction(const char* name, const QString& text, const QString& tip);

  CCallStackDataModel* m_dataModel = nullptr;
  QAction* m_actionNames = nullptr;
  QAction* m_actionValues = nullptr;
  QAction* m_actionTypes = nullptr;
  QAction* m_actionOnTop = nullptr;
  bool m_walking = false;
  bool m_walkStarted = false;
  // The walk goes past the innermost frame although the window is closed.
  bool m_walkAll = false;
};
