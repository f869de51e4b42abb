// The base of every tree and table window: a CWindow bound to one CTreeView with its CTableHeader, an
// optional filter header and one CTableModel behind one CSortFilter. It loads row data lazily (only rows
// on screen, folded by a 10 ms update timer and retried by a 1000 ms watchdog), marks values that changed
// between halts, re-initialises itself when a program file was opened while it was hidden, keeps a view
// state across rebuilds and writes what it shows as CSV. Concrete windows override the virtual operations.
// GUI thread only.
#pragma once

#include <QAbstractItemView>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QPoint>
#include <QSet>

#include "ui/framework/filter_header.h"
#include "ui/framework/window.h"

class CModelViewWindow;
class CSortFilter;
class CTableModel;
class CTreeView;
class QDrag;
class QHeaderView;
class QKeyEvent;
class QMouseEvent;

// The width a cell's icon or check box takes before its text; 0 without a view or style.
int Util_GetCellDecorationWidth(const QModelIndex& index, QAbstractItemView* view);

// Parts of a view state that RestoreState keeps instead of restoring.
enum : U32 {
  VIEW_STATE_ELEM_NONE = 0x1,
  VIEW_STATE_ELEM_COL_WIDTHS = 0x2,
  VIEW_STATE_ELEM_EXPANSION = 0x4,
  VIEW_STATE_ELEM_SCROLL_POS = 0x8,
  VIEW_STATE_ELEM_SORT = 0x10,
  VIEW_STATE_ELEM_CURRENT_ITEM = 0x20,
};

// One backed-up view: rows by row id, not by position, so that a rebuilt model finds them again.
struct VIEW_STATE {
  QHash<U32, bool> ExpandedRows;
  I32 HScrollValue = 0;
  I32 VScrollValue = 0;
  QList<I32> ColumnWidths;
  QList<I32> CurrentRowPath;  // top-level row first
  I32 CurrentColumn = 0;
  I32 SortColumn = 0;
  I32 SortAscending = 0;
};

// The filter header of a model-view window: leaving a bar selects row 0 of the column left.
class CModelViewWindowFilterHeaderView : public CFilterHeaderView {
  Q_OBJECT
 public:
  CModelViewWindowFilterHeaderView(CModelViewWindow* window, const QList<QAction*>& headerMenuActions);

  void LeaveFilterBar() override;
  void LeaveTotalValueBar() override;

 private:
  void SelectColumnOfBar(QTableWidget* bar);

  CModelViewWindow* m_window;
};

class CModelViewWindow : public CWindow {
  Q_OBJECT

 public:
  CModelViewWindow(QWidget* parent, QString name, Qt::WindowFlags flags = Qt::WindowFlags());
  ~CModelViewWindow() override;

  // ---- own virtual operations ----
  virtual void InstallWindowActions();
  virtual void ClearCurrentItem();
  virtual void ScrollToItem(QModelIndex index,
                            QAbstractItemView::ScrollHint hint = QAbstractItemView::EnsureVisible);
  virtual void AddItemByText(QString text);
  virtual void AddItemDisplayFormatMenu(QPoint pos, QMenu* menu);
  virtual QDrag* CreateDragObject(QModelIndex index);
  virtual void OnItemTextEdited(QModelIndex index, QString text);
  virtual void ExpandItem(QModelIndex index);
  virtual void ExpandTopLevelItems();
  virtual void InsertItemByText(QString text, int position);
  virtual void ClearRequestStates();
  virtual QModelIndex MapToSourceIndex(QModelIndex index);
  virtual QModelIndex MapFromSourceIndex(QModelIndex index);
  virtual void RemoveItemByText(QString text);
  virtual void ResizeColumnToContents(int column);
  virtual void ClearItemCaches();
  virtual void RepaintView();
  virtual void RestoreStateKeepExpansion();
  virtual bool RestoreHeaderState(QByteArray state);
  virtual void ShowFilterBar(bool on);
  virtual void ShowValueBar(bool on);
  virtual void SetTreeView(CTreeView* view, bool withFilterHeader);
  virtual void SetDataModel(CTableModel* model, CSortFilter* proxy);
  virtual void SetFilterHeaderView(CFilterHeaderView* filterHeader);
  virtual void OpenFilterCell(int column);
  virtual void SetSyntaxColoring(bool on);
  virtual void SetColumnVisible(int column, bool visible, bool fit);
  virtual void SetColumnAvailable(int column, bool available);
  virtual void SetColumnEditable(int column, bool editable);
  virtual void SetGridLines(bool horizontal, bool vertical);
  virtual void SelectRow(int row);
  virtual void SelectItem(QModelIndex index);
  virtual void RefreshVisibleItems();
  virtual void LoadData();
  virtual void AdjustColumnWidths();
  virtual bool IsFlat();
  virtual int GetColumnCount();
  virtual int GetRowCount(bool withEntryRow);
  virtual QVariant GetItemDisplayFormat(QModelIndex index);
  virtual QModelIndex FindItem(QString text, Qt::CaseSensitivity cs);

 public slots:
  virtual void OnActionExpandAllTriggered();
  virtual void OnActionCollapseAllTriggered();
  virtual void OnActionRefreshItemTriggered();
  virtual void OnActionRefreshAllTriggered();
  virtual void OnActionToggleFilterBarTriggered();
  virtual void OnActionToggleValueBarTriggered();
  virtual void OnItemDisplayFormatActTriggered();
  virtual void OnWatchdogTimerTimeout();
  virtual void OnUpdateTimerTimeout();
  virtual void OnItemAboutToExpand(QModelIndex index, bool& allow);
  virtual void OnItemAboutToCollapse(QModelIndex index, bool& allow);
  virtual void OnItemExpanded(QModelIndex index);
  virtual void OnItemCollapsed(QModelIndex index);
  virtual void OnScrollBarValueChanged();
  virtual void OnSortIndicatorChanged(int column, Qt::SortOrder order);
  virtual void OnColumnResized(int column);
  virtual void OnDataChanged(QModelIndex topLeft, QModelIndex bottomRight);
  virtual void OnSelectionChanged(QModelIndex current, QModelIndex previous);
  void OnContentChanged() override;
  void OnDisplayFormatChanged(int format) override;
  virtual void OnTableHeaderColDivDblClick(int column);
  virtual void OnHeaderMenuActionTriggered();
  virtual void OnHeaderContextMenuRequested(QPoint pos);
  virtual void OnHeaderContextMenuRequested(QPoint pos, QList<QAction*> actions);
  virtual void OnDropDownItemSelected(QModelIndex index, int item, QString text);
  void OnFocusChanged(bool hasFocus) override;
  void OnFlagChanged(WINDOW_FLAGS flag, bool value) override;
  void OnVisibilityChanged(bool visible) override;
  void OnSizeChanged(int w, int h) override;

 public:
  virtual void OnViewKeyPressed(QKeyEvent* event);
  virtual void ExpandCurrentItem(QKeyEvent* event);
  virtual void CollapseCurrentItem(QKeyEvent* event);
  virtual void OnViewMouseMoved(QMouseEvent* event);
  virtual void OnViewMousePressed(QMouseEvent* event);
  virtual void OnViewMouseDoubleClicked(QMouseEvent* event);
  virtual void OnItemClicked(QModelIndex index);
  virtual void OnItemDoubleClicked(QModelIndex index);
  virtual void OnItemActivated(QModelIndex index);
  virtual QList<QAction*> GetHeaderMenuActions();

  // ---- CWindow operations ----
  bool eventFilter(QObject* watched, QEvent* event) override;
  void ApplyEditFocus() override;
  void BackupState() override;
  void Clear() override;
  void ClearStateBackup() override;
  void CollapseAll() override;
  bool Export(QString path, QString& error) override;
  void ExpandAll() override;
  void Repaint() override;
  void RestoreState(VIEW_STATE_ELEM_FLAGS flags = VIEW_STATE_ELEM_NONE) override;
  void SetFont(int role, QFont& font) override;
  void SetPreference(int id, I64 value) override;
  void ShowContextMenu(QPoint pos) override;
  void SetSrcLanguage(ELF_SRC_LANG lang) override;
  void SetEnabled(bool on) override;
  void SetActive(bool on) override;
  void ScrollToTop() override;
  void ScrollToBottom() override;
  void ScrollBy(int dx, int dy) override;
  void UnselectAll() override;
  void Update(U64 pc, U8 flags) override;
  QPoint GetContextMenuPos(QContextMenuEvent* event) override;
  bool IsEmpty() override;
  void OnCallFrameEvaluated(int stackPos, U32 count, U64* values, U8* statuses) override;
  void OnPluginReconfigured(QString path, PLUGIN_TYPES type) override;
  void OnProgramFileOpened(QString path) override;
  void UpdateActions() override;

  // ---- device events ----
  void OnDeviceDisconnectDone() override;
  void OnDeviceResumeDone(RESUME_MODES mode) override;
  void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
  void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
  void OnDeviceStepped(U64 pc) override;
  void OnDeviceSetExecStateDone(U64 pc, U8 statusPC, U64 sp, U8 statusSP) override;
  void OnDeviceWriteAccess(bool write) override;

  // ---- further operations ----
  void AddExpandActionsToMenu(QMenu* menu);
  void AddHeaderActionsToMenu(QMenu* menu);
  QAction* AddHeaderMenuSeparator();
  void RunPendingReinit();
  bool IsAllExpanded();
  bool IsAllCollapsed();
  int GetVisibleColumnCount();
  int GetRowsPerPage();
  bool HasStateBackup() const { return !m_stateBackups.isEmpty(); }

  // ---- bound objects and state, for concrete windows and tests ----
  CTreeView* GetTreeView() const { return m_treeView; }
  QHeaderView* GetHeader() const { return m_header; }
  CFilterHeaderView* GetFilterHeader() const { return m_filterHeader; }
  CTableModel* GetModel() const { return m_model; }
  CSortFilter* GetProxy() const { return m_proxy; }
  QTimer* GetUpdateTimer() const { return m_updateTimer; }
  QTimer* GetWatchdogTimer() const { return m_watchdogTimer; }
  int GetRowHeight() const { return m_rowHeight; }
  int GetPendingReinit() const { return m_pendingReinit; }
  const VIEW_STATE* GetStateBackup() const { return m_stateBackups.value(0, nullptr); }
  QAction* GetFormAction(const QString& objectName) const;

 protected:
  // Form actions, in the form's order.
  QAction* actionExpandAll = nullptr;
  QAction* actionCollapseAll = nullptr;
  QAction* actionDisplayAsBinary = nullptr;
  QAction* actionDisplayAsDec = nullptr;
  QAction* actionDisplayAsDefault = nullptr;
  QAction* actionDisplayAsHex = nullptr;
  QAction* actionDisplayAsChar = nullptr;
  QAction* actionRefreshItem = nullptr;
  QAction* actionRefreshAll = nullptr;
  QAction* actionToggleFilterBar = nullptr;
  QAction* actionToggleTotalValueBar = nullptr;

  CFilterHeaderView* m_filterHeader = nullptr;
  QHeaderView* m_header = nullptr;
  CTreeView* m_treeView = nullptr;
  CTableModel* m_model = nullptr;
  CSortFilter* m_proxy = nullptr;
  QTimer* m_updateTimer = nullptr;
  QTimer* m_watchdogTimer = nullptr;
  I32 m_headerSeparatorCount = 0;
  QList<QAction*> m_headerSeparators;
  QMap<int, VIEW_STATE*> m_stateBackups;
  I32 m_keyScrollHint = -1;
  QPoint m_pressPos;
  I32 m_rowHeight = 0;
  I32 m_indentation = 14;
  I32 m_pendingReinit = 0;

 private:
  void BuildForm();
  bool IsStepJobQueued();
  void AgeOrDropChangeLevels(int times);
  // The view state walks; depth guards trees deeper than 100 levels.
  void BackupExpansion(VIEW_STATE* state, const QModelIndex& index, int depth);
  void BackupCurrentRowPath(VIEW_STATE* state);
  void RestoreExpansion(const VIEW_STATE* state, const QModelIndex& index, int depth);
  U32 ViewRowId(const QModelIndex& index) const;
  QAbstractItemModel* ColumnSource() const;
  // The visible columns in display order (logical indexes).
  QList<int> VisibleColumnsInOrder() const;
  // The logical index of the rightmost visible column; -1 when none, 0 without a header.
  int LastVisibleColumn();
  // Whether expanding or collapsing the row fits its column: the row's role when valid, else the flag.
  bool FitOnRowToggle(const QModelIndex& index, int role, WINDOW_FLAGS flag);
  void AnnounceUnlessMoved(const QModelIndex& before, const QModelIndex& item);
  // The header area and the viewport in window coordinates; null rectangles when not shown.
  QRect HeaderAreaRect() const;
};
