// The view state of a model-view window: expansion by row id, column widths, sort indicator, scroll
// positions and the current item's row path, kept across a rebuild of the rows.
#include <QHeaderView>
#include <QScrollBar>

#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "project/sys_var.h"
#include "ui/framework/model_view_window.h"
#include "ui/framework/table_model.h"
#include "ui/framework/tree_view.h"

namespace {
// Bounds both the recursion over the rows and the length of the saved row path. The walks start at
// depth 0 with the invisible root, so top-level rows are depth 1.
constexpr int kMaxStateDepth = 100;
}

// A row whose id role yields 0 is known by the hash of its column 0 text instead. Such rows with
// equal text share one expansion record, and a changed text loses the record.
U32 CModelViewWindow::ViewRowId(const QModelIndex& index) const {
  const U32 id = index.data(ROLE_ROW_ID).toUInt();
  return id != 0 ? id : Util_HashString(index.siblingAtColumn(0).data(Qt::DisplayRole).toString());
}

// Updates the record instead of replacing it: expanded rows are added and collapsed ones removed,
// while ids the walk does not meet keep their earlier entry.
void CModelViewWindow::BackupExpansion(VIEW_STATE* state, const QModelIndex& index, int depth) {
  if (depth > kMaxStateDepth) return;
  QAbstractItemModel* model = m_treeView->model();
  if (!index.isValid()) {
    for (int row = 0; row < model->rowCount(QModelIndex()); ++row)
      BackupExpansion(state, model->index(row, 0), depth + 1);
    return;
  }
  const U32 id = ViewRowId(index);
  // The walk ends at a collapsed row, so what was recorded for the rows below it stays and applies
  // again once the row itself is recorded as expanded.
  if (index.data(ROLE_EXPANDED).toInt() != 1) {
    state->ExpandedRows.remove(id);
    return;
  }
  state->ExpandedRows.insert(id, true);
  for (int row = 0; row < model->rowCount(index); ++row)
    BackupExpansion(state, model->index(row, 0, index), depth + 1);
}

// Stores row positions from the top level down. For row 2 below top-level row 5 the loop prepends
// 2, then 5, which gives [5, 2].
void CModelViewWindow::BackupCurrentRowPath(VIEW_STATE* state) {
  state->CurrentColumn = -1;
  state->CurrentRowPath.clear();
  const QModelIndex current = m_treeView->currentIndex();
  if (!current.isValid()) return;
  state->CurrentColumn = current.column();
  for (QModelIndex i = current; i.isValid() && state->CurrentRowPath.size() < kMaxStateDepth; i = i.parent())
    state->CurrentRowPath.prepend(i.row());
}

// Reuses the record under key 0, so the expansion entries build up over several backups while
// widths and scroll positions are taken afresh. A window that is not open keeps its previous
// record.
void CModelViewWindow::BackupState() {
  if (!m_treeView || !IsOpen()) return;
  VIEW_STATE* state = m_stateBackups.value(0, nullptr);
  if (!state) {
    state = new VIEW_STATE;
    state->HScrollValue = state->VScrollValue = 0;
  }
  state->ColumnWidths.clear();
  state->HScrollValue = -1;
  state->VScrollValue = -1;
  if (m_treeView->model()) BackupExpansion(state, QModelIndex(), 0);
  BackupCurrentRowPath(state);
  // Without rows the width list stays empty, and RestoreState then leaves the column widths alone.
  if (m_header && !IsEmpty() && GetColumnCount() > 0)
    for (int k = 0; k < GetColumnCount(); ++k) state->ColumnWidths.append(m_header->sectionSize(k));
  if (m_treeView->isSortingEnabled() && m_header) {
    state->SortColumn = m_header->sortIndicatorSection();
    state->SortAscending = m_header->sortIndicatorOrder() == Qt::AscendingOrder ? 1 : 0;
  }
  // A hidden scroll bar leaves -1, which RestoreState reads as "do not touch".
  if (m_treeView->horizontalScrollBar()->isVisible())
    state->HScrollValue = m_treeView->horizontalScrollBar()->value();
  if (m_treeView->verticalScrollBar()->isVisible())
    state->VScrollValue = m_treeView->verticalScrollBar()->value();
  m_stateBackups.insert(0, state);
  if (m_model) m_model->BackupRowStates();
}

// Expands recorded rows but collapses none. A row must be expanded before its children are walked,
// so a recorded row below an unrecorded parent stays as it is.
void CModelViewWindow::RestoreExpansion(const VIEW_STATE* state, const QModelIndex& index, int depth) {
  if (!IsVisible() || depth > kMaxStateDepth) return;
  QAbstractItemModel* model = m_treeView->model();
  if (!index.isValid()) {
    for (int row = 0; row < model->rowCount(QModelIndex()); ++row)
      RestoreExpansion(state, model->index(row, 0), depth + 1);
    return;
  }
  if (!state->ExpandedRows.value(ViewRowId(index), false)) return;
  ExpandItem(index);
  const I64 maxMembers = SysVar_GetValue(SysVar_GetInfo(PREF_MAX_SYMBOL_MEMBERS));
  I64 walked = 0;
  // Fetches child after child until the model returns an invalid index, so children that appear
  // through the expansion are met too. The limit counts the children of this one row, not the
  // whole tree.
  for (QModelIndex child = model->index(0, 0, index); child.isValid() && walked < maxMembers;
       child = model->index(child.row() + 1, 0, index), ++walked)
    RestoreExpansion(state, child, depth + 1);
}

// The flags name the parts to leave out. Expansion and sorting come before scroll position and
// current item, because both of these depend on which rows are shown and in what order.
void CModelViewWindow::RestoreState(VIEW_STATE_ELEM_FLAGS flags) {
  const VIEW_STATE* state = m_stateBackups.value(0, nullptr);
  if (!state || !IsOpen()) return;
  if (m_model) m_model->RestoreRowStates();
  if (!(flags & VIEW_STATE_ELEM_EXPANSION) && m_treeView && m_treeView->model()) {
    // Keeps the view from repainting after each expanded row.
    m_treeView->setUpdatesEnabled(false);
    RestoreExpansion(state, QModelIndex(), 0);
    m_treeView->setUpdatesEnabled(true);
  }
  if (!(flags & VIEW_STATE_ELEM_COL_WIDTHS) && m_header) {
    const int columns = GetColumnCount();
    // Both bounds matter when the column count has changed: with 6 saved widths and 4 columns, the
    // first 4 are applied.
    for (int k = 0; k < columns && k < state->ColumnWidths.size(); ++k)
      m_header->resizeSection(k, state->ColumnWidths[k]);
  }
  if (!(flags & VIEW_STATE_ELEM_SORT)) Util_SortView(m_treeView, state->SortColumn, state->SortAscending);
  if (!(flags & VIEW_STATE_ELEM_SCROLL_POS) && m_treeView) {
    if (state->HScrollValue != -1) m_treeView->horizontalScrollBar()->setValue(state->HScrollValue);
    if (state->VScrollValue != -1) m_treeView->verticalScrollBar()->setValue(state->VScrollValue);
  }
  if (!(flags & VIEW_STATE_ELEM_CURRENT_ITEM) && m_treeView && m_treeView->model()) {
    // Children hang below column 0; the chosen column is taken once the row is found.
    if (state->CurrentRowPath.isEmpty()) return;
    const int column =
        state->CurrentColumn != -1 ? state->CurrentColumn : m_treeView->currentIndex().column();
    // A saved row 9 with 5 rows left becomes min(9, 4) = 4, the last row. With no rows the result
    // is -1, the index is invalid and nothing is selected.
    const int top = std::min(state->CurrentRowPath[0], GetRowCount(false) - 1);
    QModelIndex index = m_treeView->model()->index(top, 0);
    const QRect viewport = m_treeView->viewport()->rect();
    for (int i = 1; index.isValid() && i < state->CurrentRowPath.size() &&
                    m_treeView->visualRect(index).intersects(viewport);
         ++i) {
      // A child of a collapsed row is not on screen either: the walk ends at its parent.
      const QModelIndex child = m_treeView->model()->index(state->CurrentRowPath[i], 0, index);
      if (!child.isValid() || !m_treeView->visualRect(child).intersects(viewport)) break;
      index = child;
    }
    if (index.isValid() && column >= 0 && index.column() != column) index = index.siblingAtColumn(column);
    if (index.isValid()) SelectItem(index);
  }
}

// The next BackupState starts a new record; until then RestoreState does nothing.
void CModelViewWindow::ClearStateBackup() {
  qDeleteAll(m_stateBackups);
  m_stateBackups.clear();
}
