// Keyboard and mouse input of the model-view window's tree view, the announcements of the item the user
// works with (always as the model's index), the drag of an item's text and the placing of context menus.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "ui/framework/filter_header.h"
#include "ui/framework/model_view_window.h"
#include "ui/framework/table_model.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/tooltip.h"

namespace {

// Scroll hints of m_keyScrollHint.
constexpr int kNoKeyScroll = -1;
// These two values equal Qt's EnsureVisible and PositionAtTop, because OnSelectionChanged casts
// the stored hint straight to QAbstractItemView::ScrollHint.
constexpr int kKeyScrollEnsureVisible = 0;
constexpr int kKeyScrollToTop = 1;

// A missing or hidden widget gives a null rectangle, which contains no point and adds nothing to a
// union; HeaderAreaRect and ShowContextMenu build on that.
QRect RectInWindow(const QWidget* widget, const QWidget* window) {
  if (!widget || !widget->isVisible()) return QRect();
  return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

}  // namespace

// The handlers run before Qt's own handling of the event, which still follows unless true is
// returned. Keys are taken from the view and its viewport, mouse events from the viewport alone,
// whose coordinates the handlers expect.
bool CModelViewWindow::eventFilter(QObject* watched, QEvent* event) {
  if (m_treeView && event) {
    QWidget* viewport = m_treeView->viewport();
    const bool onView = watched == m_treeView || watched == viewport;
    switch (event->type()) {
      case QEvent::KeyPress:
        if (onView) {
          auto* key = static_cast<QKeyEvent*>(event);
          OnViewKeyPressed(key);
          // Qt's own "+" and "-" would expand and collapse again past the window's vetoes.
          const Qt::Key code = key->keyCombination().key();
          if (code == Qt::Key_Plus || code == Qt::Key_Minus) {
            // The base class still gets to see the key, but its answer is dropped: the event stops
            // here either way.
            CWindow::eventFilter(watched, event);
            return true;
          }
        }
        break;
      case QEvent::MouseMove:
        if (watched == viewport) OnViewMouseMoved(static_cast<QMouseEvent*>(event));
        break;
      case QEvent::MouseButtonPress:
        if (watched == viewport) OnViewMousePressed(static_cast<QMouseEvent*>(event));
        break;
      case QEvent::MouseButtonDblClick:
        if (watched == viewport) OnViewMouseDoubleClicked(static_cast<QMouseEvent*>(event));
        break;
      default:
        break;
    }
  }
  // Context menus of the view, the header and the window's own area all end here, in window coordinates.
  if (watched == this && event && event->type() == QEvent::ContextMenu) {
    ShowContextMenu(GetContextMenuPos(static_cast<QContextMenuEvent*>(event)));
    return true;
  }
  return CWindow::eventFilter(watched, event);
}

// Runs before the view moves its current row, so for the moving keys it only leaves a scroll hint
// behind; OnSelectionChanged picks it up once the row has changed.
void CModelViewWindow::OnViewKeyPressed(QKeyEvent* event) {
  if (!event || !m_treeView) return;
  switch (event->keyCombination().key()) {
    case Qt::Key_Plus:
      ExpandCurrentItem(event);
      break;
    case Qt::Key_Minus:
      CollapseCurrentItem(event);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      OnItemActivated(MapToSourceIndex(m_treeView->currentIndex()));
      break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
      m_keyScrollHint = kKeyScrollEnsureVisible;
      break;
    case Qt::Key_PageUp:
      ScrollBy(0, -(GetRowsPerPage() + 1));
      break;
    case Qt::Key_PageDown:
      ScrollBy(0, GetRowsPerPage());
      break;
    default:
      // Any key not listed above, such as Home or a letter that starts Qt's search by typing,
      // brings the row it leads to up to the top of the view.
      m_keyScrollHint = kKeyScrollToTop;
      break;
  }
  m_treeView->viewport()->update();
}

// The first argument has to be read before SelectItem is called; afterwards the comparison could
// not tell whether the current row moved.
void CModelViewWindow::AnnounceUnlessMoved(const QModelIndex& before, const QModelIndex& item) {
  // A current row that moved was announced by the selection change; the item is announced once.
  if (m_treeView->currentIndex() == before) OnItemClicked(MapToSourceIndex(item));
}

void CModelViewWindow::ExpandCurrentItem(QKeyEvent*) {
  if (!m_treeView || !m_treeView->model()) return;
  const QModelIndex current = m_treeView->currentIndex();
  // Children hang on the row's first column, whatever column is current, so the first child is
  // looked for there. A row without children is left alone and not announced.
  if (!current.isValid() || !m_treeView->model()->index(0, 0, current.siblingAtColumn(0)).isValid()) return;
  m_treeView->expand(current.siblingAtColumn(0));
  SelectItem(current);
  AnnounceUnlessMoved(current, current);
}

// An expanded row with children collapses itself; any other row collapses its parent and hands the
// selection to it. Pressing "-" repeatedly on a nested row thus climbs up level by level until a
// top-level row has no parent left and nothing happens.
void CModelViewWindow::CollapseCurrentItem(QKeyEvent*) {
  if (!m_treeView || !m_treeView->model()) return;
  const QModelIndex current = m_treeView->currentIndex();
  if (!current.isValid()) return;
  const QModelIndex row = current.siblingAtColumn(0);
  const bool expandedParent =
      m_treeView->model()->index(0, 0, row).isValid() && row.data(ROLE_EXPANDED).toInt() == 1;
  const QModelIndex item = expandedParent ? current : current.parent();
  if (!item.isValid()) return;
  m_treeView->collapse(item.siblingAtColumn(0));
  SelectItem(item);
  AnnounceUnlessMoved(current, item);
}

void CModelViewWindow::OnViewMousePressed(QMouseEvent* event) {
  if (!m_treeView || !event) return;
  CToolTip::GetInstance()->Dismiss();
  // Drops a hint left by an earlier key that moved no row; otherwise the selection made by this
  // click would scroll the row away from under the pointer.
  m_keyScrollHint = kNoKeyScroll;
  // Kept for a drag that may follow: OnViewMouseMoved finds the dragged item by it, and
  // CreateDragObject places the picture with it.
  m_pressPos = event->position().toPoint();
  const QModelIndex index = m_treeView->indexAt(m_pressPos);
  // Pressing on the item that is already current causes no selection change, so it is announced
  // here. A press on empty space while nothing is current matches too, but has nothing to
  // announce.
  if (index == m_treeView->currentIndex()) {
    if (index.isValid()) OnItemClicked(MapToSourceIndex(index));
  } else {
    // The selection change announces it.
    SelectItem(index);
  }
}

void CModelViewWindow::OnViewMouseDoubleClicked(QMouseEvent* event) {
  if (!m_treeView || !event) return;
  const QPoint pos = event->position().toPoint();
  const QModelIndex index = m_treeView->indexAt(pos);
  if (!index.isValid()) return;
  // A double click on the indentation or the expand marker toggles the row but activates nothing.
  const int left =
      m_treeView->visualRect(index).left() - m_treeView->visualRect(m_treeView->rootIndex()).left();
  // With the root's left edge at 0 and the cell starting at 40, a double click at x = 30 is
  // ignored and one at 45 activates the item.
  if (pos.x() < left) return;
  OnItemDoubleClicked(MapToSourceIndex(index));
}

void CModelViewWindow::OnViewMouseMoved(QMouseEvent* event) {
  if (!m_treeView || !event || !(event->buttons() & Qt::LeftButton)) return;
  // The item under the press is dragged, not the one the pointer has reached by now. Until the
  // pointer has travelled the system's drag distance, the movement still counts as part of a
  // click.
  const QModelIndex index = m_treeView->indexAt(m_pressPos);
  if (!index.isValid()) return;
  if ((event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
    return;
  QDrag* drag = CreateDragObject(index);
  if (!drag) return;
  drag->exec(Qt::CopyAction);
  drag->deleteLater();
}

// Builds a drag that carries the cell's display text and shows a framed picture of its icon and
// text. The drag belongs to the tree view and takes over the MIME data; an invalid index gives
// null, on which the caller gives up.
QDrag* CModelViewWindow::CreateDragObject(QModelIndex index) {
  if (!m_treeView || !m_treeView->model() || !index.isValid()) return nullptr;
  const QString text = index.data(Qt::DisplayRole).toString();
  const QVariant decoration = index.data(Qt::DecorationRole);
  QPixmap icon = decoration.value<QPixmap>();
  if (icon.isNull()) icon = decoration.value<QIcon>().pixmap(16, QIcon::Normal, QIcon::Off);
  const QVariant fontData = index.data(Qt::FontRole);
  const QFont font = fontData.isValid() ? fontData.value<QFont>() : m_treeView->font();

  const QRect cell = m_treeView->visualRect(index);
  // With a 16-pixel icon and a text 60 wide the picture is 22 + 60 + 12 = 94 pixels wide and the
  // text starts at 22; without an icon it is 72 wide and the text starts at 6.
  const int iconWidth = icon.width() > 0 ? icon.width() + 6 : 0;
  // A cell that is not laid out has an empty rectangle, and a pixmap of height 0 would be null and
  // could not be painted on.
  const int height = std::max(1, cell.height());
  QPixmap image(iconWidth + QFontMetrics(font).horizontalAdvance(text) + 12, height);
  {
    // The inner block ends the painter before the pixmap is handed to the drag.
    QPainter painter(&image);
    painter.setFont(font);
    painter.setBrush(Util_GetBaseColor());
    painter.setPen(Util_GetTextColor(true));
    painter.drawRect(0, 0, image.width() - 1, height - 1);
    if (icon.width() > 0) painter.drawPixmap(0, 0, icon);
    painter.drawText(QRect(QPoint(icon.width() + 6, 1), QPoint(image.width() - 1, height - 1)),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
  }
  auto* drag = new QDrag(m_treeView);
  auto* mime = new QMimeData;
  mime->setText(text);
  drag->setMimeData(mime);
  drag->setPixmap(image);
  // The press position within the cell: a press at (50, 110) in a cell at (40, 100) gives (10,
  // 10), so the picture hangs from the pointer at the spot that was grabbed.
  drag->setHotSpot(m_pressPos - cell.topLeft());
  return drag;
}

// Announces a changed current item, whether a key or a click moved it, which is why the input
// handlers announce only when nothing moved. Without a current item just the actions are
// refreshed.
void CModelViewWindow::OnSelectionChanged(QModelIndex current, QModelIndex) {
  if (m_keyScrollHint != kNoKeyScroll && m_treeView) {
    const int section = Util_GetFirstVisibleSection(m_treeView);
    // scrollTo() also moves sideways to show the column it is given, hence the section picked here
    // in place of the current cell's own column.
    if (section >= 0 && current.isValid())
      m_treeView->scrollTo(current.siblingAtColumn(section),
                           static_cast<QAbstractItemView::ScrollHint>(m_keyScrollHint));
    // A hint serves one selection change only; later changes made by code must not scroll the
    // view.
    m_keyScrollHint = kNoKeyScroll;
  }
  if (current.isValid())
    OnItemClicked(MapToSourceIndex(current));
  else
    UpdateActions();
}

QRect CModelViewWindow::HeaderAreaRect() const {
  if (m_filterHeader && m_filterHeader->isVisible()) {
    // The bars sit above the view's own header; together they are the header area.
    QRect area = RectInWindow(m_filterHeader->GetFilterBarFrame(), this);
    if (m_treeView && m_treeView->isVisible()) area = area.united(RectInWindow(m_header, this));
    return area;
  }
  if (m_treeView && m_treeView->isVisible()) return RectInWindow(m_header, this);
  return QRect();
}

// Takes window coordinates and passes them on relative to the area that was hit. While a cell is
// being edited no menu of the window opens.
void CModelViewWindow::ShowContextMenu(QPoint pos) {
  if (m_treeView && m_treeView->IsEditing()) return;
  const QRect header = HeaderAreaRect();
  if (!header.isNull() && header.contains(pos)) {
    OnHeaderContextMenuRequested(pos - header.topLeft());
    return;
  }
  QWidget* viewport = m_treeView ? m_treeView->viewport() : nullptr;
  // Without a visible view the whole window counts as the row area, so its context menu stays
  // reachable.
  const QRect rows = viewport && viewport->isVisible() ? RectInWindow(viewport, this) : rect();
  if (rows.contains(pos)) OnContextMenuRequested(pos - rows.topLeft());
}

// A menu asked for by keyboard opens below the current row instead of at the pointer: with the
// row's bottom at 59 in a viewport that starts 100 below the window's top, at (5, 159). A mouse
// request, or having no current row, uses the event's own position.
QPoint CModelViewWindow::GetContextMenuPos(QContextMenuEvent* event) {
  if (!event) return QPoint();
  const QModelIndex current = m_treeView ? m_treeView->currentIndex() : QModelIndex();
  if (event->reason() != QContextMenuEvent::Mouse && current.isValid()) {
    const int bottom = m_treeView->visualRect(current).bottom();
    return QPoint(5, m_treeView->viewport()->mapTo(this, QPoint(0, bottom)).y());
  }
  return mapFromGlobal(event->globalPos());
}

void CModelViewWindow::AddItemDisplayFormatMenu(QPoint, QMenu* menu) {
  if (!menu) return;
  // The submenu is a child of the menu and is deleted with it; the format actions are only listed
  // in it and outlive both.
  auto* sub = new QMenu(tr("Displa&y As"), menu);
  for (QAction* a : {actionDisplayAsDefault, actionDisplayAsHex, actionDisplayAsDec, actionDisplayAsBinary,
                     actionDisplayAsChar})
    sub->addAction(a);
  menu->addMenu(sub);
  AddDisplayFormatMenu(menu);
}

void CModelViewWindow::OnItemClicked(QModelIndex) { UpdateActions(); }
// Double click and Enter meet in OnItemActivated, which does nothing here; the index has already
// been mapped to the model's by the callers.
void CModelViewWindow::OnItemDoubleClicked(QModelIndex index) { OnItemActivated(index); }
void CModelViewWindow::OnItemActivated(QModelIndex) {}
