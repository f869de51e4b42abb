// The frame a tree or table window puts around its tree view when it offers column filters and totals:
// the view's own column header, a one-row filter bar with an editable cell per visible column, a one-row
// total-value bar, then the view; the view's vertical scroll bar spans them all on the right. Both bars
// follow the visible sections (order, widths, hidden columns, horizontal scrolling); every filter is
// handed to the view's sort and filter proxy, which decides which rows pass. Signals only set counters
// and flags; a single-shot 10 ms timer does the work in passes, so bursts of layout changes cost one
// pass. GUI thread only.
#pragma once

#include <QList>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include "ui/widgets/item_delegate.h"

class QAction;
class QFrame;
class QGridLayout;
class QKeyEvent;
class QScrollArea;
class QTableWidget;
class QVBoxLayout;
class CFilterHeaderDialog;
class CSortFilter;

// The delegate of both bars' cells: the editor keeps one pixel clear of the cell's right and bottom
// lines, and the editor's own context menu is left to the filter header's event filter.
class CFilterHeaderItemDelegate : public CItemDelegate {
  Q_OBJECT
 public:
  explicit CFilterHeaderItemDelegate(QAbstractItemView* view) : CItemDelegate(view) {}
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  bool ShowEditorContextMenu(const QPoint& pos) override;
};

// Takes no width of its own: the filter header gives the tree's vertical scroll bar its own column.
class CFilterHeaderViewVerticalScrollBar : public QScrollBar {
  Q_OBJECT
 public:
  explicit CFilterHeaderViewVerticalScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}
  QSize sizeHint() const override { return QSize(0, QScrollBar::sizeHint().height()); }
};

class CFilterHeaderView : public QWidget {
  Q_OBJECT

 public:
  explicit CFilterHeaderView(QWidget* parent, const QList<QAction*>& headerMenuActions = {});
  ~CFilterHeaderView() override;

  void SetTreeView(QTreeView* view);
  QTreeView* GetTreeView() const { return m_treeView; }
  void SetFilterBarVisible(bool visible);
  void SetTotalValueBarWanted(bool wanted) { m_totalValueBarWanted = wanted; }
  void UpdateValueBarVisibility();
  void OpenFilterCell(int column);
  void OpenValueCell(int column);
  QString GetFilterText(int column) const;
  void SetFilterText(int column, const QString& text);
  void ClearFilters();
  void ShowFilterDialog();
  void SyncColumns();
  void UpdateFilterTexts();
  // Works the totals out from every row now.
  void UpdateTotalValues();
  void ApplyFonts();

  virtual void LeaveFilterBar();
  virtual void LeaveTotalValueBar();

  QTableWidget* GetFilterBar() const { return m_filterBar; }
  QTableWidget* GetTotalValueBar() const { return m_totalValueBar; }
  QScrollArea* GetScrollArea() const { return m_scrollArea; }
  QFrame* GetFilterBarFrame() const { return m_frameFilterBar; }
  CFilterHeaderItemDelegate* GetFilterBarDelegate() const { return m_filterDelegate; }
  QTimer* GetUpdateTimer() { return &m_timer; }
  int GetCurrentFilterColumn() const { return m_currentFilterColumn; }
  QAction* GetClearAllFiltersAction() const { return m_actionClearAll; }
  QAction* GetSetFilterAction() const { return m_actionSetFilter; }
  // The dialog while it runs; tests answer it from a queued call.
  CFilterHeaderDialog* GetOpenDialog() const { return m_dialog; }
  // Whether a pass has work left: layout or scroll-bar passes, or deferred work.
  bool HasPendingWork() const;

 signals:
  void FilterEdited(int logicalColumn);

 public slots:
  void OnSectionLayoutChanged();
  void OnSectionCountChanged();
  void OnSectionVisibilityChanged(int logicalIndex, bool visible);
  void OnHScrollBarValueChanged(int value);
  void OnHScrollBarRangeChanged();
  void OnVScrollBarRangeChanged();
  void OnFilterCellEditorClosed(QWidget* editor, QAbstractItemDelegate::EndEditHint hint);
  void OnFilterCellClicked(int row, int column);
  void OnTotalValueBarCellClicked(int row, int column);
  bool OnTreeViewKeyPressed(QKeyEvent* event);
  bool OnFilterBarKeyPressed(QKeyEvent* event);
  void OnFilterBarTextChanged(QString text);
  void OnFilterBarEditingFinished();
  bool OnTotalValueBarKeyPressed(QKeyEvent* event);
  void OnDataModelReset();
  void OnTimerTimeout();
  void OnActionClearAllFiltersTriggered();
  void OnActionSetFilterTriggered();
  void OnDataModelAssigned(QAbstractItemModel* model);
  void OnTableDataChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  CSortFilter* GetProxy() const;
  int VisualToLogical(int column) const;
  int LogicalToBar(int logical) const;
  int VisibleSectionCount() const;
  int BarHeight() const;
  void SetupBar(QTableWidget* bar, CFilterHeaderItemDelegate* delegate);
  void SetBarColumnCount();
  void StartTimer();
  void RestartTimer();
  void ScrollBarStep();
  void ApplyFilterBarVisibility();
  void OpenCell(QTableWidget* bar, int column);
  // The bar's logical columns in bar order.
  QList<int> TotalColumns() const;
  // Works the totals out again where the rows or columns changed since, while the bar is shown.
  void UpdateStaleTotals();
  void MarkTotalsStale() { m_totalsStale = true; }

  QTimer m_timer;
  CFilterHeaderItemDelegate* m_filterDelegate = nullptr;
  CFilterHeaderItemDelegate* m_totalDelegate = nullptr;
  QPointer<QTreeView> m_treeView;
  QGridLayout* m_grid = nullptr;
  QFrame* m_frameTableHeader = nullptr;
  QFrame* m_frameFilterBar = nullptr;
  QScrollArea* m_scrollArea = nullptr;
  QFrame* m_frameTableView = nullptr;
  QFrame* m_frameVerticalScrollBar = nullptr;
  QTableWidget* m_filterBar = nullptr;
  QTableWidget* m_totalValueBar = nullptr;
  QAction* m_actionClearAll = nullptr;
  QAction* m_actionSetFilter = nullptr;
  CFilterHeaderDialog* m_dialog = nullptr;
  int m_currentFilterColumn = -1;
  bool m_filterBarWanted = false;
  bool m_totalValueBarWanted = false;
  bool m_updatingTexts = false;
  bool m_filterDialogPending = false;
  bool m_leaveAfterReturn = false;
  bool m_leaveAfterEscape = false;
  bool m_totalsPending = false;
  // Whether the rows changed since the totals were worked out, and the columns they were worked out for.
  bool m_totalsStale = true;
  QList<int> m_totalsColumns;
  int m_layoutPasses = 0;
  int m_scrollBarPasses = 0;
  QList<QAction*> m_headerMenuActions;
};
