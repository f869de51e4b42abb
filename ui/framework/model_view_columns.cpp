// Column sizing and the header's column menu of the model-view window. Columns are fitted from character
// counts and one precomputed character width, so that fitting a long tree lays out no row.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QStyle>

#include <algorithm>

#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/framework/model_view_window.h"
#include "ui/framework/table_model.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/context_menu.h"
#include "ui/widgets/menu_separator.h"
#include "ui/widgets/table_header.h"

namespace {

// The padding right of a cell's text, and again for the branch area of an indented cell.
constexpr int kCellPadding = 14;
// This floor is applied after the title and the cells are measured, so a fitted column never ends
// up below 100 pixels, however short its texts are.
constexpr int kMinFittedWidth = 100;
constexpr int kHeaderWidthWithoutModel = 27;
// Sections this narrow (but not hidden) were squeezed by Qt: every column is fitted again.
constexpr int kNarrowSectionMax = 26;

// Any nonzero value counts as set; GetHeaderMenuActions uses this to leave out the entries of bars
// the user disabled.
bool PrefSet(int id) { return SysVar_GetValue(SysVar_GetInfo(id)) != 0; }

// A style may answer -1 for the layout spacings to say that the spacing depends on the controls
// involved. Clamping to 0 keeps such an answer from making a fitted width smaller; a missing style
// counts as 0 too.
int PixelMetric(QStyle* style, QStyle::PixelMetric metric, const QWidget* widget = nullptr) {
  return style ? std::max(0, style->pixelMetric(metric, nullptr, widget)) : 0;
}

}  // namespace

// Gives the width taken up left of a cell's text, which ResizeColumnToContents adds to the text's
// estimated width. Without a view, a decoration or a check state the answer is 0.
int Util_GetCellDecorationWidth(const QModelIndex& index, QAbstractItemView* view) {
  QStyle* style = view ? view->style() : nullptr;
  if (!style) return 0;
  int width = 0;
  const QVariant decoration = index.data(Qt::DecorationRole);
  if (decoration.isValid()) {
    const int spacing = PixelMetric(style, QStyle::PM_LayoutHorizontalSpacing, view);
    const QIcon icon = decoration.canConvert<QIcon>() ? decoration.value<QIcon>() : QIcon();
    if (!icon.isNull()) {
      // The icon may hold only smaller pictures than the 16 pixels asked for, so its actual width
      // is used: a 12-pixel icon with a spacing of 6 counts as 18.
      width = icon.actualSize(QSize(16, 16)).width() + spacing;
    } else {
      const QPixmap pixmap = decoration.value<QPixmap>();
      width = pixmap.isNull() ? 0 : pixmap.width() + spacing;
    }
  }
  if (index.data(Qt::CheckStateRole).isValid()) width = PixelMetric(style, QStyle::PM_IndicatorWidth, view);
  return width;
}

// Sets the column to the widest of its title, its cells and the minimum. Cell texts are not
// measured but estimated as character count times one character width, which keeps long trees
// cheap. A column outside the header's range is ignored.
void CModelViewWindow::ResizeColumnToContents(int column) {
  if (!m_header || !m_treeView || column < 0 || column >= m_header->count()) return;
  QAbstractItemModel* viewModel = m_treeView->model();
  // The section's left edge in viewport coordinates, the same system visualRect() uses below, so
  // the difference of the two is the cell's indentation whatever the horizontal scroll position.
  const int x = m_header->sectionViewportPosition(column);

  int width = kHeaderWidthWithoutModel;
  int charWidth = Util_GetAverageCharWidth();
  if (viewModel) {
    const QString title = viewModel->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    QStyle* appStyle = QApplication::style();
    width = m_header->fontMetrics().horizontalAdvance(title) +
            2 * PixelMetric(appStyle, QStyle::PM_LayoutHorizontalSpacing);
    if (m_treeView->isSortingEnabled()) width += PixelMetric(appStyle, QStyle::PM_IndicatorWidth);
    if (viewModel->headerData(column, Qt::Horizontal, ROLE_VALUE_COLUMN).toInt() != 0)
      charWidth = Util_GetTextWidth(FONT_ITEM_VALUE, QStringLiteral("0"));
  }

  // Every displayed row counts, on screen or not; walking the rows (rather than probing positions a row
  // height apart) stays right should a row's painted height differ from the window's row height.
  for (const QModelIndex& index : Util_GetRowIndexesInColumn(m_treeView, column)) {
    const int n = static_cast<int>(index.data(Qt::DisplayRole).toString().size());
    const int left = m_treeView->visualRect(index).left();
    const int decoration = Util_GetCellDecorationWidth(index, m_treeView);
    int cell = decoration + kCellPadding + n * charWidth;
    // Only an indented cell, as in the tree's branch column, starts right of the section's edge.
    // With 20 characters of 7 pixels and no decoration a cell needs 14 + 140 = 154; indented by 40
    // it needs 40 + 14 more, 208 in all.
    if (left != x) cell += (left - x) + kCellPadding;
    width = std::max(width, cell);
  }
  width = std::max(width, kMinFittedWidth);

  if (m_model) m_model->setHeaderData(column, Qt::Horizontal, width, Qt::SizeHintRole);
  m_header->resizeSection(column, width);
}

// Gives a logical column, found by its position among the visible ones, so moved and hidden
// columns are accounted for. Callers check for a negative answer before they use it.
int CModelViewWindow::LastVisibleColumn() {
  auto* header = qobject_cast<CTableHeader*>(m_header);
  if (!header) return 0;
  return header->VisualToLogicalVisible(GetVisibleColumnCount() - 1);
}

void CModelViewWindow::AdjustColumnWidths() {
  QWidget* central = centralWidget();
  if (central && central->isVisible() && m_header) {
    const int count = m_header->count();
    bool narrow = false;
    for (int i = 0; i < count && !narrow; ++i) {
      const int size = m_header->sectionSize(i);
      // Hidden sections report a size of 0 and must not trigger a refit, hence the lower bound of
      // 1. One section between 1 and 26 pixels is enough to refit them all.
      narrow = size >= 1 && size <= kNarrowSectionMax;
    }
    if (narrow)
      for (int i = 0; i < count; ++i) ResizeColumnToContents(i);
  }
  // The last visible column is fitted on every call, even when no section was squeezed or the
  // central widget is not shown.
  const int last = LastVisibleColumn();
  if (last >= 0) ResizeColumnToContents(last);
}

void CModelViewWindow::SetColumnVisible(int column, bool visible, bool fit) {
  if (!m_treeView || !m_header) return;
  const int count = GetColumnCount();
  if (count <= 0 || column < 0 || column >= count) return;
  if (!visible && GetVisibleColumnCount() <= 1) return;  // the last visible column stays
  // Qt lets code set a section's width only in the Interactive and Fixed modes; in the others the
  // resizeSection() call in ResizeColumnToContents would not hold.
  for (int i = 0; i < m_header->count(); ++i) m_header->setSectionResizeMode(i, QHeaderView::Interactive);
  m_header->setSectionHidden(column, !visible);
  // Emitted after the section was hidden or shown, so that receivers who ask the header find the
  // new state.
  if (auto* header = qobject_cast<CTableHeader*>(m_header))
    emit header->SectionVisibilityChanged(column, visible);
  if (!fit) return;
  ResizeColumnToContents(column);
  // Hiding or showing a column can change which one is last, so it is looked up again after the
  // change.
  const int last = LastVisibleColumn();
  if (last >= 0) ResizeColumnToContents(last);
}

// A barred column gets no entry in the header's column menu.
void CModelViewWindow::SetColumnAvailable(int column, bool available) {
  auto* header = qobject_cast<CTableHeader*>(m_header);
  if (header) header->SetColumnBarred(column, !available);
}

void CModelViewWindow::OnColumnResized(int) {
  // Turning the stretch on resizes the last section itself; the check keeps a resize reported for
  // that from setting it again.
  if (m_header && !m_header->stretchLastSection()) m_header->setStretchLastSection(true);
}

void CModelViewWindow::OnTableHeaderColDivDblClick(int column) { ResizeColumnToContents(column); }

// A row's own answer wins over the window's flag, also when it is false: a row that returns false
// is not fitted although the flag is set. Only a row without an answer falls back to the flag.
bool CModelViewWindow::FitOnRowToggle(const QModelIndex& index, int role, WINDOW_FLAGS flag) {
  const QVariant own = index.data(role);
  return own.isValid() ? own.toBool() : TestFlag(flag);
}

// ---- header menu ----------------------------------------------------------------------------------------

QAction* CModelViewWindow::AddHeaderMenuSeparator() {
  // Separators are pooled: the count says how many were handed out since GetHeaderMenuActions last
  // reset it, and a new one is made only when the pool runs short. They have no parent, so
  // deleting a menu leaves them usable for the next one.
  if (m_headerSeparators.size() <= m_headerSeparatorCount) {
    auto* separator = new QAction(nullptr);
    separator->setSeparator(true);
    m_headerSeparators.append(separator);
  }
  return m_headerSeparators.value(m_headerSeparatorCount++, nullptr);
}

QList<QAction*> CModelViewWindow::GetHeaderMenuActions() {
  // Starting again at 0 reuses the pooled separators; otherwise each request for the actions would
  // add another.
  m_headerSeparatorCount = 0;
  QAction* separator = AddHeaderMenuSeparator();
  QAction* filterBar = PrefSet(PREF_FILTER_BARS_DISABLED) ? nullptr : actionToggleFilterBar;
  QAction* valueBar = PrefSet(PREF_TOTAL_VALUE_BARS_DISABLED) ? nullptr : actionToggleTotalValueBar;
  // A disabled bar leaves a null entry in the list, so whoever walks it has to skip nulls.
  return {separator, filterBar, valueBar};
}

void CModelViewWindow::AddHeaderActionsToMenu(QMenu* menu) {
  if (!menu) return;
  for (QAction* action : GetHeaderMenuActions())
    if (action) menu->addAction(action);
  CPopupMenu::SetCopyPasteIcons(menu);
}

void CModelViewWindow::OnHeaderContextMenuRequested(QPoint pos) {
  OnHeaderContextMenuRequested(pos, GetHeaderMenuActions());
}

// Lists a checkable entry per column that is not barred, then the given actions. The checks are
// read from the header each time, so a change that SetColumnVisible refused does not linger in the
// next menu.
void CModelViewWindow::OnHeaderContextMenuRequested(QPoint pos, QList<QAction*> actions) {
  auto* menu = new QMenu(this);
  auto* header = qobject_cast<CTableHeader*>(m_header);
  QAbstractItemModel* titles = m_treeView ? m_treeView->model() : nullptr;
  const int count = GetColumnCount();
  for (int i = 0; i < count; ++i) {
    if (header && header->IsColumnBarred(i)) continue;
    auto* action = new QAction(menu);
    action->setText(titles ? titles->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString() : QString());
    action->setCheckable(true);
    action->setChecked(m_header ? !m_header->isSectionHidden(i) : false);
    connect(action, SIGNAL(triggered()), this, SLOT(OnHeaderMenuActionTriggered()));
    menu->addAction(action);
  }
  bool first = true;
  for (QAction* action : actions) {
    if (!action) continue;
    if (first && !menu->isEmpty()) Util_AddMenuSeparator(menu, QString());
    first = false;
    menu->addAction(action);
  }
  if (!menu->isEmpty()) {
    QWidget* origin = m_header ? static_cast<QWidget*>(m_header) : static_cast<QWidget*>(this);
    CPopupMenu::ExecAt(menu, origin->mapToGlobal(pos));
  }
  // The column entries are children of the menu and go with it; the given actions were only
  // listed, since addAction() takes no ownership.
  delete menu;
}

// The entry carries no column number, so the column is found again by its title, and the first
// match is taken. This relies on sender(), so the slot works only when called through the entry's
// signal.
void CModelViewWindow::OnHeaderMenuActionTriggered() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action || !m_treeView || !m_treeView->model()) return;
  const int count = GetColumnCount();
  for (int i = 0; i < count; ++i) {
    if (m_treeView->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString() == action->text()) {
      // Qt flips the check mark before it emits triggered(), so isChecked() already is the state
      // the user wants.
      SetColumnVisible(i, action->isChecked(), true);
      return;
    }
  }
}
