#include "ui/widgets/dockable_popup.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWindow>
#include <cmath>

namespace {

// Where a press starts no drag: the controls that take the mouse themselves.
bool IsInputControl(QWidget* child) {
  return qobject_cast<QComboBox*>(child) || qobject_cast<QCheckBox*>(child) ||
         qobject_cast<QAbstractButton*>(child) || qobject_cast<QAbstractSlider*>(child) ||
         qobject_cast<QLineEdit*>(child);
}

}  // namespace

CDockablePopup::CDockablePopup(QWidget* parent) : QWidget(parent, Qt::Popup) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

CDockablePopup::~CDockablePopup() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

QWidget* CDockablePopup::GetReferenceWidget() const {
  if (QWidget* parent = parentWidget()) return parent;
  return m_anchor.data();
}

QPoint CDockablePopup::CenterInReference() const {
  const QWidget* reference = GetReferenceWidget();
  if (!reference) return QPoint();
  const QRect r = reference->rect();
  return QPoint((r.left() + r.right()) / 2 - width() / 2, (r.top() + r.bottom()) / 2 - height() / 2);
}

void CDockablePopup::MoveTo(const QPoint& global) {
  QPoint target = global;
  if (QWidget* reference = GetReferenceWidget()) {
    QPoint local = reference->mapFromGlobal(global);
    const QRect r = reference->rect();
    if (std::abs(double(local.x()) + width() - r.right()) < SNAP_DISTANCE &&
        std::abs(local.y()) < SNAP_DISTANCE)
      local = QPoint(r.right() - width() - 4, 2);
    target = reference->mapToGlobal(local);
  }
  PlaceAt(target);
}

void CDockablePopup::PlaceAt(const QPoint& global) {
  // A panel is a window whose position is global; one embedded as a plain child is placed in its parent.
  if (isWindow() || !parentWidget())
    move(global);
  else
    move(parentWidget()->mapFromGlobal(global));
}

QPoint CDockablePopup::GlobalTopLeft() const { return isWindow() ? pos() : mapToGlobal(QPoint(0, 0)); }

bool CDockablePopup::eventFilter(QObject* watched, QEvent* event) {
  // Every event of the program passes here: all but presses and moves leave after one test.
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint global = mouse->globalPosition().toPoint();
      const QPoint local = mapFromGlobal(global);
      // Only a press that reaches this visible panel starts a drag; any other press ends the last one, so
      // that a later drag elsewhere (a selection in the editor) never moves the panel.
      const bool ours = watched->isWidgetType() ? static_cast<QWidget*>(watched)->window() == window()
                                                : watched == window()->windowHandle();
      m_pressInside = ours && isVisible() && rect().contains(local);
      if (!m_pressInside) return false;
      m_pressPosition = global;
      m_geometryAtPress = GlobalTopLeft();
      m_pressOnControl = IsInputControl(childAt(local));
      return false;
    }
    case QEvent::MouseMove: {
      if (!m_pressInside || m_pressOnControl) return false;
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->buttons() & Qt::LeftButton)
        MoveTo(m_geometryAtPress + (mouse->globalPosition().toPoint() - m_pressPosition));
      return false;
    }
    default:
      return false;
  }
}
