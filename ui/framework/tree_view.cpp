/*
 * Adds its own mouse, keyboard, editing and branch-drawing behaviour to QTreeView, plus helpers
 * that walk or change a view's rows. Clicks and keys that open or close a row end in expand or
 * collapse, which ask listeners first, then store the state in the model under ROLE_EXPANDED, and
 * then change the view. Drop-down items, tooltips, branch icons and check states are read through
 * model roles at the moment of use. A press on a drop-down cell stores that cell before the shared
 * combo box opens, and the later choice is reported for it.
 */
#include "ui/framework/tree_view.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

#include "ui/framework/table_model.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/item_delegate.h"
#include "ui/widgets/small_views.h"
#include "ui/widgets/table_header.h"
#include "ui/widgets/tooltip.h"

namespace {

// Becomes null by itself when the view is destroyed, which turns Util_SetTopLevelCheckState into a
// no-op.
QPointer<QTreeView> g_checkStateView;

bool IsTrue(const QModelIndex& index, int role) {
  const QVariant v = index.data(role);
  return v.isValid() && v.toBool();
}

}  // namespace

CTreeView::CTreeView(QWidget* parent, bool sortable) : QTreeView(parent) {
  auto* header = new CTableHeader(this);
  setHeader(header);
  header->setSectionsMovable(true);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  // Qt then measures one row and uses its height for all, so rows of differing height would be
  // laid out wrongly.
  setUniformRowHeights(true);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFrameShape(QFrame::NoFrame);
  setFrameShadow(QFrame::Sunken);
  setLineWidth(1);
  setAutoScroll(false);
  setAcceptDrops(true);
  setAutoFillBackground(false);
  setIndentation(14);
  setExpandsOnDoubleClick(false);
  setFocusPolicy(Qt::StrongFocus);
  setItemDelegate(new CItemDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  // Stops Qt from opening rows on user input by itself; the handlers below do it through expand
  // and collapse, so listeners and the model's stored state are not bypassed.
  setItemsExpandable(false);
  setSortingEnabled(sortable);
  header->setSortIndicatorShown(sortable);
}

// The box is also a child of this view. Deleting it here detaches it from its parent, so the child
// cleanup that follows does not meet it again; before the first drop-down the pointer is null and
// nothing happens.
CTreeView::~CTreeView() { delete m_dropDown; }

void CTreeView::setModel(QAbstractItemModel* model) {
  QTreeView::setModel(model);
  // Emitted after the base call, so a handler already gets the new model from model().
  emit ModelAssigned(model);
}

// A handler may change the model under the row (a preference that re-sorts or re-filters the proxy frees its
// old mapping), so the row is followed through a persistent index.
void CTreeView::expand(const QModelIndex& index) {
  const QPersistentModelIndex row(index);
  bool allow = true;
  emit AboutToExpand(index, allow);
  if (!allow || !row.isValid()) return;
  // Stored before the view changes, and only once listeners have agreed, so a refused expansion
  // leaves the stored state as it was.
  if (QAbstractItemModel* m = model()) m->setData(row, 1, ROLE_EXPANDED);
  QTreeView::expand(row);
}

void CTreeView::collapse(const QModelIndex& index) {
  const QPersistentModelIndex row(index);
  bool allow = true;
  emit AboutToCollapse(index, allow);
  if (!allow || !row.isValid()) return;
  if (QAbstractItemModel* m = model()) m->setData(row, 0, ROLE_EXPANDED);
  QTreeView::collapse(row);
}

bool CTreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  const bool opened = QTreeView::edit(index, trigger, event);
  // Both members follow the result of this call, so a request Qt turns down leaves no cell
  // recorded as edited.
  m_editing = opened;
  m_editedIndex = opened ? QModelIndex(index) : QModelIndex();
  return opened;
}

void CTreeView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  // Cleared before the base call because a hint such as EditNextItem makes Qt open the next editor
  // from inside it, through edit(); clearing afterwards would erase that new state.
  m_editing = false;
  m_editedIndex = QModelIndex();
  QTreeView::closeEditor(editor, hint);
}

// Covers an editor deleted without passing through closeEditor.
void CTreeView::editorDestroyed(QObject* editor) {
  m_editing = false;
  m_editedIndex = QModelIndex();
  QTreeView::editorDestroyed(editor);
}

void CTreeView::OnDropDownIndexChanged(int item) {
  if (!m_dropDown) return;
  emit DropDownItemSelected(m_dropDownIndex, item, m_dropDown->itemText(item));
}

// Acts on the first visible checkable cell of the row. The result says that such a cell was found,
// not that the model accepted the change; false lets the Space key go on to look for an editable
// cell.
bool CTreeView::ToggleCheckState(const QModelIndex& index) {
  QAbstractItemModel* m = model();
  if (!index.isValid() || !m) return false;
  const int columns = m->columnCount(rootIndex());
  for (int column = 0; column < columns; ++column) {
    if (isColumnHidden(column)) continue;
    const QModelIndex cell = index.siblingAtColumn(column);
    if (!(m->flags(cell) & Qt::ItemIsUserCheckable)) continue;
    const int state = cell.data(Qt::CheckStateRole).toInt();
    // Partly checked (1) counts as set: 0 becomes 2, while 1 and 2 both become 0.
    m->setData(cell, state == 0 ? 2 : 0, Qt::CheckStateRole);
    return true;
  }
  return false;
}

void CTreeView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Select: {
      if (ToggleCheckState(current)) return;
      QAbstractItemModel* m = model();
      if (!current.isValid() || !m) return;
      const int columns = m->columnCount(rootIndex());
      for (int column = 0; column < columns; ++column) {
        const QModelIndex cell = current.siblingAtColumn(column);
        if (m->flags(cell) & Qt::ItemIsEditable) {
          // AllEditTriggers opens the editor whatever triggers the view is configured with, as no
          // click or edit key stands behind this call.
          edit(cell, QAbstractItemView::AllEditTriggers, nullptr);
          return;
        }
      }
      return;
    }
    // Left does the first of three things that applies: scroll back, collapse the current row, or
    // collapse the parent and move to it. The scroll bar clamps its value, so a step of 20 from
    // position 5 ends at 0.
    case Qt::Key_Left: {
      QScrollBar* bar = horizontalScrollBar();
      if (bar && bar->value() > 0) {
        bar->setValue(bar->value() - bar->singleStep());
        return;
      }
      // Expansion belongs to a row's first cell, whichever cell is current.
      const QModelIndex row = current.siblingAtColumn(0);
      // A row can still be marked expanded after losing its children; the check for a first child
      // sends such a row on to the parent step instead of spending the key press on an invisible
      // collapse.
      if (row.isValid() && isExpanded(row) && row.model()->index(0, 0, row).isValid()) {
        collapse(row);
        scrollTo(current);
        return;
      }
      const QModelIndex parent = current.parent();
      if (parent.isValid()) {
        collapse(parent);
        setCurrentIndex(parent);
        scrollTo(parent);
      }
      return;
    }
    case Qt::Key_Right:
      // Unlike Left, the key still goes on to QTreeView afterwards.
      if (current.isValid()) expand(current.siblingAtColumn(0));
      break;
    default:
      break;
  }
  QTreeView::keyPressEvent(event);
}

// Tells whether x falls in the indentation before a cell. The root has no rectangle of its own, so
// its left is 0: for a cell starting at 28, x = 20 answers true and x = 28 false. Only the tree
// column is indented, so a cell that indexAt found in another column answers false.
bool CTreeView::IsLeftOfCell(int x, const QModelIndex& index) const {
  const QRect root = visualRect(rootIndex());
  return x < visualRect(index).left() - root.left();
}

void CTreeView::ToggleExpanded(const QModelIndex& index) {
  if (isExpanded(index))
    collapse(index);
  else
    expand(index);
}

bool CTreeView::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::ToolTip:
      if (ShowCellToolTip(static_cast<QHelpEvent*>(event))) return true;
      CToolTip::GetInstance()->Dismiss();
      break;
    case QEvent::Leave:
      CToolTip::GetInstance()->Dismiss();
      m_dropMarkerRow = -1;
      break;
    case QEvent::MouseButtonPress:
      if (HandleMousePress(static_cast<QMouseEvent*>(event))) return true;
      break;
    case QEvent::MouseButtonRelease: {
      const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
      const QModelIndex cell = indexAt(pos);
      if (cell.isValid() && model() && (model()->flags(cell) & Qt::ItemIsUserCheckable)) {
        const int left = visualRect(cell).left() - visualRect(rootIndex()).left();
        const int width = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
        // Both bounds are exclusive: with left 14 and an indicator 13 wide, x from 15 to 26
        // toggles. Returning true keeps the release from Qt, whose delegate handling could
        // otherwise toggle the box a second time.
        if (pos.x() > left && pos.x() < left + width) {
          model()->setData(cell, cell.data(Qt::CheckStateRole).toInt() == 0 ? 2 : 0, Qt::CheckStateRole);
          return true;
        }
      }
      break;
    }
    // The second press of a fast pair arrives as a double click, not as a press, so without this
    // case every other quick click on an expander would be lost.
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      const QPoint pos = mouse->position().toPoint();
      const QModelIndex cell = indexAt(pos);
      if (cell.isValid() && IsLeftOfCell(pos.x(), cell)) {
        ToggleExpanded(cell.siblingAtColumn(0));
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QTreeView::viewportEvent(event);
}

bool CTreeView::HandleMousePress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  const QPoint pos = event->position().toPoint();
  const QModelIndex cell = indexAt(pos);
  if (!cell.isValid()) return false;
  const QRect rect = visualRect(cell);
  // The button area is a square as wide as the row is high, at the cell's right end: right 199 and
  // height 20 give x from 180 to 199. It is tested before the indentation, and true keeps the
  // press from Qt, so the click neither selects nor edits.
  if (cell.data(ROLE_DROP_DOWN_ITEMS).isValid() && pos.x() > rect.right() - rect.height()) {
    m_dropDownIndex = cell;
    ShowDropDown(cell);
    return true;
  }
  if (IsLeftOfCell(pos.x(), cell)) {
    ToggleExpanded(cell.siblingAtColumn(0));
    return true;
  }
  return false;
}

void CTreeView::ShowDropDown(const QModelIndex& index) {
  const QRect rect = visualRect(index);
  if (!m_dropDown) {
    m_dropDown = new CComboBox(this);
    m_dropDown->hide();
    // activated fires only for a user's choice, so the clear and addItem calls below cannot report
    // a selection.
    connect(m_dropDown, &QComboBox::activated, this, &CTreeView::OnDropDownIndexChanged);
  }
  m_dropDown->clear();
  m_dropDown->setFixedHeight(rect.height());
  const QVariantList items = index.data(ROLE_DROP_DOWN_ITEMS).toList();
  if (items.isEmpty()) return;
  const QFontMetrics metrics(Util_GetFont(FONT_ITEM_NAME));
  int widest = 0;
  for (const QVariant& item : items) {
    const QString text = item.toString();
    m_dropDown->addItem(text);
    widest = std::max(widest, metrics.horizontalAdvance(text));
  }
  m_dropDown->setFixedWidth(widest + 10);
  // Right edge on the cell's right edge, unless the cell is too narrow: then from its left edge.
  const int x = rect.left() + std::max(0, rect.right() - (rect.left() + widest + 9));
  // The cell rectangle is in viewport coordinates but the box is a child of the view, hence the
  // mapping.
  m_dropDown->move(viewport()->mapTo(this, QPoint(x, rect.top())));
  m_dropDown->showPopup();
}

bool CTreeView::ShowCellToolTip(QHelpEvent* event) {
  CToolTip* tip = CToolTip::GetInstance();
  const QModelIndex cell = indexAt(event->pos());
  if (!cell.isValid() || IsLeftOfCell(event->pos().x(), cell)) {
    tip->Dismiss();
    return false;
  }
  const QVariant answer = cell.data(Qt::ToolTipRole);
  if (!answer.isValid()) {
    tip->Dismiss();
    return false;
  }
  const QString text = answer.toString();
  // A valid but empty answer skips Clear and SetTitle, and the tip is shown with the content it
  // already has; an invalid answer dismisses it.
  if (!text.isEmpty()) {
    tip->Clear();
    tip->SetTitle(text);
  }
  tip->ShowAt(event->globalPos(), 0);
  return true;
}

// Replaces Qt's branch drawing completely. Background and grid line come first so the symbol lies
// on top, and a branch icon takes the place of the expander even when the row has children.
void CTreeView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
  if (indentation() == 0) return;
  const QVariant background = index.data(Qt::BackgroundRole);
  if (background.isValid()) painter->fillRect(rect, background.value<QBrush>());
  auto* delegate = qobject_cast<CItemDelegate*>(itemDelegate());
  if (!delegate || delegate->HasHorizontalGridLines()) {
    painter->setPen(QPen(Util_GetThemeColor(COLOR_TABLE_GRID_LINES), 1));
    painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
  }
  if (delegate && delegate->IsMemberLimitRow(index)) return;
  const QVariant icon = index.data(ROLE_BRANCH_ICON);
  if (icon.isValid()) {
    QRect square(0, 0, 12, 12);
    square.moveCenter(QPoint(rect.right() - 7, (rect.top() + rect.bottom()) / 2));
    painter->drawPixmap(square, icon.value<QPixmap>());
    return;
  }
  if (!model() || model()->rowCount(index) <= 0) return;
  const int height = rect.bottom() - rect.top() + 1;
  const int margin = static_cast<int>(0.3 * height);
  // Evens out the side so the square has a symmetric centre. Height 20 gives margin 6 and side 8;
  // height 21 also gives margin 6 but leaves 9, so odd is 1, the side becomes 10, and the top and
  // right edges each move out by one pixel.
  const int odd = (height - 2 * margin) % 2;
  const int side = height - 2 * margin + odd;
  QRect square;
  square.setTop(rect.top() + margin - odd);
  square.setBottom(rect.bottom() - margin);
  square.setRight(rect.right() - margin + odd);
  square.setLeft(square.right() - side + 1);
  // Keeps the square inside a narrow indentation: 14 wide and 20 high would put its left edge
  // exactly on the rectangle's, so it moves right by one.
  if (square.left() <= rect.left()) square.moveLeft(rect.left() + 1);
  painter->save();
  painter->setPen(Qt::black);
  painter->setBrush(Qt::NoBrush);
  Util_DrawTreeExpander(square, painter, isExpanded(index));
  painter->restore();
}

// ---- utilities

void Util_ExpandTopLevelRows(QTreeView* view) {
  QAbstractItemModel* model = view ? view->model() : nullptr;
  if (!model) return;
  // QTreeView::expand is not virtual; called through the base pointer it would skip the listeners
  // and the stored state, so a CTreeView is called by its own type.
  auto* tree = qobject_cast<CTreeView*>(view);
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row, 0);
    if (IsTrue(index, ROLE_ENTRY_ROW)) continue;
    if (tree)
      tree->expand(index);
    else
      view->expand(index);
  }
}

void Util_SetTopLevelCheckStateView(QTreeView* view) { g_checkStateView = view; }

// Works on the view registered last and writes column 1 of each top-level row, except those
// answering true for ROLE_ENTRY_ROW.
void Util_SetTopLevelCheckState(bool checked) {
  QAbstractItemModel* model = g_checkStateView ? g_checkStateView->model() : nullptr;
  if (!model) return;
  for (int row = 0; row < model->rowCount(); ++row) {
    if (IsTrue(model->index(row, 0), ROLE_ENTRY_ROW)) continue;
    model->setData(model->index(row, 1), checked ? 2 : 0, Qt::CheckStateRole);
  }
}

// Searches in logical order, not in the order on screen. Sections at 0, 120 and 240 give 1; a lone
// section at 0 gives 0. Sections starting left of the viewport are passed over, and -1 means none
// was found.
int Util_GetFirstVisibleSection(const QTreeView* view) {
  const QHeaderView* header = view ? view->header() : nullptr;
  if (!header) return -1;
  const int count = header->count();
  for (int section = 0; section < count; ++section)
    if (!header->isSectionHidden(section) && header->sectionViewportPosition(section) > 0) return section;
  // A view whose only visible section starts at 0 would otherwise show no rows at all.
  for (int section = 0; section < count; ++section)
    if (!header->isSectionHidden(section) && header->sectionViewportPosition(section) == 0) return section;
  return -1;
}

// Follows indexBelow from the first row, so children of collapsed rows are left out while rows
// scrolled out of view are included.
QList<QModelIndex> Util_GetRowIndexesInColumn(const QTreeView* view, int column) {
  QList<QModelIndex> rows;
  QAbstractItemModel* model = view ? view->model() : nullptr;
  if (!model) return rows;
  for (QModelIndex index = model->index(0, column, view->rootIndex()); index.isValid();
       index = view->indexBelow(index).siblingAtColumn(column))
    rows.append(index);
  return rows;
}

QList<QModelIndex> Util_GetVisibleCellIndexes(const QTreeView* view, int column) {
  QList<QModelIndex> cells;
  const int section = Util_GetFirstVisibleSection(view);
  if (section < 0) return cells;
  const QRect viewportRect = view->viewport()->rect();
  const int x = view->header()->sectionViewportPosition(section);
  for (QModelIndex index = view->indexAt(QPoint(x, 0)); index.isValid();
       index = view->indexBelow(index).siblingAtColumn(section)) {
    // Visibility is tested in a shown section because a hidden column has an empty rectangle; the
    // requested column may therefore be hidden. A column of -1 returns the tested cells
    // themselves.
    if (!view->visualRect(index).intersects(viewportRect)) break;
    cells.append(column == -1 ? index : index.siblingAtColumn(column));
  }
  return cells;
}

QList<QModelIndex> Util_GetAllRowIndexes(const QTreeView* view) {
  QList<QModelIndex> rows;
  const int section = Util_GetFirstVisibleSection(view);
  if (section < 0) return rows;
  QModelIndex index = view->indexAt(QPoint(view->header()->sectionViewportPosition(section), 0));
  if (!index.isValid()) return rows;
  // Climbs from the row at the viewport's top to the very first one, so the list below runs from
  // first to last whatever the scroll position.
  for (QModelIndex above = view->indexAbove(index); above.isValid(); above = view->indexAbove(index))
    index = above.siblingAtColumn(section);
  for (; index.isValid(); index = view->indexBelow(index).siblingAtColumn(section)) rows.append(index);
  return rows;
}

// An ascending of 0 sorts descending, -1 keeps the current order and any other value sorts
// ascending. An empty model returns early, leaving the indicator untouched.
void Util_SortView(QTreeView* view, int section, int ascending) {
  QAbstractItemModel* model = view ? view->model() : nullptr;
  if (!model || !view->isSortingEnabled() || model->rowCount() == 0) return;
  QHeaderView* header = view->header();
  Qt::SortOrder order = header->sortIndicatorOrder();
  if (ascending == 0)
    order = Qt::DescendingOrder;
  else if (ascending != -1)
    order = Qt::AscendingOrder;
  if (section < 0 || section >= header->count()) section = header->sortIndicatorSection();
  // No direct sort call is needed: with sorting enabled, the view sorts when the header's
  // indicator changes.
  header->setSortIndicator(section, order);
}
