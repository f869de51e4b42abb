/*
 * Puts a titled row into a menu: a widget that draws its text at the left and a line through the
 * remaining width, wrapped in a disabled action. An empty title gives Qt's plain separator
 * instead. SetText has to run before CreateWidgetAction, which copies the text into the action
 * once.
 */
#include "ui/widgets/menu_separator.h"

#include <QPainter>
#include <QWidgetAction>

namespace {
const int kMargin = 6;
}

CMenuSeparator::CMenuSeparator(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CMenuSeparator::SetText(const QString& text) {
  m_text = text;
  updateGeometry();
  update();
}

QWidgetAction* CMenuSeparator::CreateWidgetAction(QObject* parent) {
  auto* action = new QWidgetAction(parent);
  // The action takes ownership of the widget, so one separator can serve only one action.
  action->setDefaultWidget(this);
  action->setText(m_text);
  action->setEnabled(false);  // a title, not an entry to choose
  return action;
}

QSize CMenuSeparator::sizeHint() const {
  const QFontMetrics fm(font());
  return QSize(fm.horizontalAdvance(m_text) + 4 * kMargin, fm.height() + 4);
}

void CMenuSeparator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = rect().adjusted(kMargin, 0, -kMargin, 0);
  painter.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
  QRect textRect;
  painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, m_text, &textRect);
  // textRect holds the bounds of the drawn text, so the line starts kMargin after it.
  const int x = m_text.isEmpty() ? area.left() : textRect.right() + kMargin;
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(x, height() / 2, area.right(), height() / 2);
}

void Util_AddMenuSeparator(QWidget* menu, const QString& title) {
  if (!menu) return;
  if (title.isEmpty()) {
    auto* separator = new QAction(menu);
    separator->setSeparator(true);
    menu->addAction(separator);
    return;
  }
  auto* widget = new CMenuSeparator(menu);
  widget->SetText(title);
  menu->addAction(widget->CreateWidgetAction(menu));
}
