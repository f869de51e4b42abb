// The tree view of every tree and table window. It takes expansion into its own hands, so that windows
// may veto or prepare every expand and collapse and the model records which rows are expanded; it adds
// check-box toggling by keyboard and mouse, a drop-down list for cells that offer choices, the row tooltip,
// branch painting with an expand indicator and a drop-marker row. Beside it, the utilities windows use to
// walk the rows they show and to re-sort. GUI thread only.
#pragma once

#include <QList>
#include <QModelIndex>
#include <QTreeView>

#include "ui/widgets/item_delegate_queries.h"

class CComboBox;
class QHelpEvent;
class QMouseEvent;

class CTreeView : public QTreeView, public CDropMarkerView {
  Q_OBJECT

 public:
  CTreeView(QWidget* parent, bool sortable);
  ~CTreeView() override;

  // The top-level row above which the delegate draws the drop marker; -1 for none.
  int GetDropMarkerRow() const override { return m_dropMarkerRow; }
  void SetDropMarkerRow(int row) { m_dropMarkerRow = row; }
  bool IsEditing() const { return m_editing; }
  QModelIndex GetEditedIndex() const { return m_editedIndex; }
  QModelIndex GetDropDownIndex() const { return m_dropDownIndex; }
  CComboBox* GetDropDownEditor() const { return m_dropDown; }

  // Toggles the first visible checkable cell of the index's row; false when there is none.
  bool ToggleCheckState(const QModelIndex& index);
  bool ShowCellToolTip(QHelpEvent* event);
  bool HandleMousePress(QMouseEvent* event);
  void ShowDropDown(const QModelIndex& index);

 signals:
  void AboutToExpand(QModelIndex index, bool& allow);
  void AboutToCollapse(QModelIndex index, bool& allow);
  void ModelAssigned(QAbstractItemModel* model);
  void DropDownItemSelected(QModelIndex index, int item, QString text);

 public slots:
  void setModel(QAbstractItemModel* model) override;
  void expand(const QModelIndex& index);
  void collapse(const QModelIndex& index);
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void OnDropDownIndexChanged(int item);

 protected:
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  void editorDestroyed(QObject* editor) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

 private:
  // The branch area lies left of a cell's left edge, measured from the root's visual rectangle.
  bool IsLeftOfCell(int x, const QModelIndex& index) const;
  void ToggleExpanded(const QModelIndex& index);

  int m_dropMarkerRow = -1;
  bool m_editing = false;
  QModelIndex m_editedIndex;
  QModelIndex m_dropDownIndex;
  CComboBox* m_dropDown = nullptr;
};

// Expands (with the view's vetoes) every top-level row that is not an entry row, in row order.
void Util_ExpandTopLevelRows(QTreeView* view);
// The register selection dialog names its tree view here when it builds its form; select all and
// unselect all then work on it.
void Util_SetTopLevelCheckStateView(QTreeView* view);
// Checks or unchecks column 1 of every top-level row, entry rows excepted, of that dialog's tree.
void Util_SetTopLevelCheckState(bool checked);
// The first section in logical order whose viewport position is above 0, else the first visible one at
// 0; -1 when no section is visible.
int Util_GetFirstVisibleSection(const QTreeView* view);
// Every row in display order (collapsed subtrees skipped), taken at the column.
QList<QModelIndex> Util_GetRowIndexesInColumn(const QTreeView* view, int column);
// The rows inside the viewport, top to bottom, taken at the column (-1: at the first visible section).
QList<QModelIndex> Util_GetVisibleCellIndexes(const QTreeView* view, int column);
// Every row reachable in display order, taken at the first visible section.
QList<QModelIndex> Util_GetAllRowIndexes(const QTreeView* view);
// Re-sorts through the header's sort indicator: ascending -1 keeps the order, 0 descending, else
// ascending; a section outside the header keeps the current one.
void Util_SortView(QTreeView* view, int section, int ascending);
