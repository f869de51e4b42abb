/*
 * Moves a child widget inside its parent by filtering the events of both. Dragging and the
 * widget's own resizing go through MoveTo, which snaps the position and records the edge distances
 * and anchor flags. FollowParentResize later reads that record to reposition the widget when the
 * parent changes size. The parent's first showing starts a single-shot timer that applies the
 * pending position.
 */
#include "ui/widgets/dockable_widget.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <algorithm>

namespace {

// Marks the pending position as used up, so later showings of the parent leave the widget where it
// is.
const QPoint kNoPendingPosition(-1, -1);

}  // namespace

CDockableWidget::CDockableWidget(QWidget* parent) : QWidget(parent) {
  m_ShowTimer.setSingleShot(true);
  m_ShowTimer.setInterval(SHOW_DELAY_MS);
  connect(&m_ShowTimer, &QTimer::timeout, this, &CDockableWidget::OnShowAndDelay);
  installEventFilter(this);
  if (parent) parent->installEventFilter(this);
}

// With a parent 400 wide and a widget 100 wide, x = 295 snaps to 300 because 395 > 394, x = 294
// stays, and x = 6 snaps to 0.
void CDockableWidget::MoveTo(const QPoint& pos) {
  const QWidget* parent = parentWidget();
  if (!parent) {
    move(pos);
    return;
  }
  const int W = parent->width();
  const int H = parent->height();
  const int w = width();
  const int h = height();
  int x;
  int y;
  if (pos.x() + w > W - 6)
    x = W - w;
  else
    x = pos.x() < 7 ? 0 : pos.x();
  if (pos.y() + h > H - 6)
    y = H - h;
  else
    y = pos.y() < 7 ? 0 : pos.y();
  move(x, y);
  const QRect r = geometry();
  // QRect::right() is left + width - 1, hence the extra 1. At x = 294 in the example above the
  // distance is 399 - 393 = 6, and as 294 > 6 the right edge becomes the anchor.
  m_EdgeDistances = QPoint(W - 1 - r.right(), H - 1 - r.bottom());
  m_AnchorFlags = 0;
  if (r.left() > m_EdgeDistances.x()) m_AnchorFlags |= ANCHOR_RIGHT;
  if (r.top() > m_EdgeDistances.y()) m_AnchorFlags |= ANCHOR_BOTTOM;
}

void CDockableWidget::OnShowAndDelay() {
  // The initial (10000, -10000) overshoots the far right and the top, so snapping turns it into x
  // = W - w and y = 0.
  MoveTo(m_PendingPosition);
  m_PendingPosition = kNoPendingPosition;
}

bool CDockableWidget::FilterOwnEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Global coordinates, since the widget moves under the mouse during the drag and local ones
      // would shift with it.
      m_PressPosition = mouse->globalPosition().toPoint();
      m_PositionAtPress = pos();
      QWidget* child = childAt(mouse->position().toPoint());
      m_PressOnControl = qobject_cast<QComboBox*>(child) || qobject_cast<QCheckBox*>(child) ||
                         qobject_cast<QAbstractButton*>(child) || qobject_cast<QAbstractSlider*>(child);
      if (parentWidget()) parentWidget()->setFocus(Qt::MouseFocusReason);
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!m_PressOnControl && (mouse->buttons() & Qt::LeftButton))
        MoveTo(m_PositionAtPress + (mouse->globalPosition().toPoint() - m_PressPosition));
      return true;
    }
    case QEvent::MouseButtonRelease:
      return true;
    case QEvent::Resize:
      // A new size changes the edge distances, so they are taken again.
      MoveTo(pos());
      return false;
    default:
      return false;
  }
}

void CDockableWidget::FollowParentResize() {
  const QWidget* parent = parentWidget();
  const int W = parent->width();
  const int H = parent->height();
  int x = this->x();
  int y = this->y();
  if (m_AnchorFlags & ANCHOR_RIGHT) x = W - width() - m_EdgeDistances.x();
  if (m_AnchorFlags & ANCHOR_BOTTOM) y = H - height() - m_EdgeDistances.y();
  if (x + width() > W) x = W - width();
  if (y + height() > H) y = H - height();
  // Uses move, not MoveTo, so the recorded distances survive a parent too small to honour them.
  // With distance 6 and width 100, a parent growing to 500 gives x = 394. In a parent smaller than
  // the widget, the top-left corner stays visible.
  move(std::max(x, 0), std::max(y, 0));
}

bool CDockableWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this) return FilterOwnEvent(event);
  if (watched == parentWidget()) {
    if (event->type() == QEvent::Show) {
      if (m_PendingPosition != kNoPendingPosition) m_ShowTimer.start();
    } else if (event->type() == QEvent::Resize) {
      FollowParentResize();
    }
  }
  return false;
}
