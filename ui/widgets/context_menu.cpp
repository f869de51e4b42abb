/*
 * Runs context menus modally and decorates their entries. ExecAt prepares the check icon, raises
 * s_bMenuOpen and lowers it once exec returns, so the flag covers exactly the time the menu is
 * open.
 */
#include "ui/widgets/context_menu.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include "ui/theme/theme.h"

bool CPopupMenu::s_bMenuOpen = false;

namespace {
// A function-local static, so the icon is first constructed when asked for and not during static
// initialisation, before the application exists.
QIcon& CheckIcon() {
  static QIcon icon;
  return icon;
}
}  // namespace

void CPopupMenu::EnsureCheckIcon() {
  if (!CheckIcon().isNull()) return;
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QApplication::palette().color(QPalette::Text));
  painter.drawRect(2, 2, 11, 11);
  painter.end();
  CheckIcon() = QIcon(pixmap);
}

CPopupMenu::CPopupMenu(const QPoint& globalPos) : QMenu(QApplication::widgetAt(globalPos)) {}

CPopupMenu::CPopupMenu(QWidget* parent) : QMenu(parent) {}

QAction* CPopupMenu::ExecAt(QMenu* menu, const QPoint& globalPos) {
  if (!menu) return nullptr;
  EnsureCheckIcon();
  s_bMenuOpen = true;
  // Blocks until the menu closes; the result is null when it was dismissed without a choice.
  QAction* chosen = menu->exec(globalPos);
  s_bMenuOpen = false;
  return chosen;
}

QAction* CPopupMenu::FindAction(QWidget* widget, const QString& text) {
  if (!widget) return nullptr;
  for (QAction* action : widget->actions()) {
    // "&Copy" matches "Copy", but so does any longer text beginning with it.
    if (action && action->text().remove(QLatin1Char('&')).startsWith(text)) return action;
  }
  return nullptr;
}

void CPopupMenu::SetCopyPasteIcons(QWidget* menu) {
  if (QAction* copy = FindAction(menu, QStringLiteral("Copy")))
    copy->setIcon(Util_GetIcon(QStringLiteral("document-copy.png")));
  if (QAction* paste = FindAction(menu, QStringLiteral("Paste")))
    paste->setIcon(Util_GetIcon(QStringLiteral("clipboard-paste-document-text.png")));
}

void CPopupMenu::mousePressEvent(QMouseEvent* event) { QMenu::mousePressEvent(event); }
