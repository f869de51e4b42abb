// The main window as the application's event filter: keys that work wherever the focus is (Escape, F6 and
// the alternative keys of command shortcuts), the tooltip dismissed on leaving a widget, context menus
// routed to the debug window under the mouse, dock tabs pressed and moved, and the window state followed.
#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>

#include "app/mainwindow/main_window.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "ui/framework/dock_window.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/small_views.h"
#include "ui/widgets/tooltip.h"
#include "ui/windows/source/source_window.h"

namespace {

// The debug window a widget or action belongs to; null when it lies in none.
CWindow* OwningWindow(QObject* object) {
  for (QObject* o = object; o; o = o->parent())
    if (auto* window = qobject_cast<CWindow*>(o)) return window;
  return nullptr;
}

// Whether a widget lies in a floating debug window or in a dialog: there the main window does not see the
// context menu event travel up, so it takes it at the receiver.
bool IsInFloatingWindowOrDialog(QWidget* widget) {
  CWindow* window = OwningWindow(widget);
  if (!window) return false;
  if (window->IsFloating()) return true;
  QWidget* top = window->window();
  return top && top->windowType() == Qt::Dialog;
}

// Whether the object is the first widget a key press is delivered to: the focus widget, or the active
// window itself when nothing has the focus.
bool IsKeyReceiver(QObject* watched) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  QWidget* focus = QApplication::focusWidget();
  return focus ? widget == focus : widget->isWindow();
}

}  // namespace

bool CMainWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      // A key press reaches the filter at its window, at the focus widget and at each parent it travels
      // on to: it is looked at once, at the widget it is meant for.
      if (IsKeyReceiver(watched)) return OnKeyPressed(watched, static_cast<QKeyEvent*>(event));
      break;
    case QEvent::Leave:
      if (CToolTip* tip = CToolTip::GetInstance(); tip->isVisible()) tip->Dismiss();
      break;
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (watched == this && mouse->button() == Qt::RightButton)
        UpdateTabBars();
      else if (auto* bar = qobject_cast<QTabBar*>(watched); bar && bar->window() == this)
        OnTabBarClicked(bar, mouse->position().toPoint(), mouse->button() == Qt::RightButton ? 2 : 1);
      break;
    }
    case QEvent::MouseButtonRelease:
      // A tab dragged to another place: the docks follow once the tab bar has settled.
      if (qobject_cast<QTabBar*>(watched) && m_TabMovedToIndex != m_TabClickedIndex)
        m_TabBarUpdateTimer->start();
      break;
    case QEvent::WindowStateChange: {
      if (watched != this) break;
      // Full screen left for maximised (32) counts as maximised.
      auto same = [](int code) { return code == 32 ? 2 : code; };
      const int code = GetWindowStateCode();
      if (same(code) != same(m_LastWindowState) && !m_IgnoreWindowStateChange) {
        m_LastWindowState = code;
        UpdateTabBars();
        m_WindowStateRestoreTimer->start();
      }
      break;
    }
    case QEvent::Show:
      if (qobject_cast<QMenu*>(watched)) ++m_MenusShown;
      break;
    case QEvent::ContextMenu: {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (!widget) break;
      // Qt hands a context-menu event that no receiver accepts on to the receiver's parent, and some windows
      // open their menu without accepting it (a view's signal, a window's filter): once a menu came up for
      // the click, the click ends here, so that no parent and not this window open a second one.
      const QPoint at = static_cast<QContextMenuEvent*>(event)->globalPos();
      const bool onward =
          m_ContextMenuReceiver && widget == m_ContextMenuReceiver->parentWidget() && at == m_ContextMenuPos;
      if (!onward) {
        m_ContextMenuPos = at;
        m_ContextMenuMenusBefore = m_MenusShown;
      }
      m_ContextMenuReceiver = widget;
      if (onward && m_MenusShown != m_ContextMenuMenusBefore) {
        event->accept();
        return true;
      }
      if (watched == this || IsInFloatingWindowOrDialog(widget)) {
        const int before = m_MenusShown;
        OnContextMenuEvent(static_cast<QContextMenuEvent*>(event));
        // The menu came up here: the receiver's own handler must not open it again.
        if (m_MenusShown != before) {
          event->accept();
          return true;
        }
      } else {
        event->ignore();
      }
      break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
      if (watched == this) return CWindow::eventFilter(watched, event);
      break;
    default:
      break;
  }
  return false;
}

int CMainWindow::GetWindowStateCode() const {
  if (isFullScreen()) return 4;
  if (isMaximized()) return 2;
  if (isMinimized()) return 1;
  return m_LastWindowState == 32 ? 32 : 0;
}

void CMainWindow::OnTabBarClicked(QTabBar* tabBar, QPoint pos, int button) {
  Q_UNUSED(button);
  m_TabClickedDock = nullptr;
  if (!tabBar) return;
  const int tab = tabBar->tabAt(pos);
  if (tab < 0) return;
  m_TabClickedIndex = m_TabMovedToIndex = tab;
  for (CDockWindow* dock : m_DockWindows) {
    if (dock->windowTitle() != tabBar->tabText(tab)) continue;
    m_TabClickedDock = dock;
    dock->setFocus(Qt::MouseFocusReason);
  }
}

// The pressed tab's place after a move is where its dock goes. The tab bar's two indices are taken as what
// they are on screen: the pressed tab is looked up by its title in the bar that reports, so a drag that
// reports each step as a pair in either order still ends at the tab's new place, never at its old one.
void CMainWindow::OnTabMoved(int from, int to) {
  auto* bar = qobject_cast<QTabBar*>(sender());
  if (bar && m_TabClickedDock) {
    const QString title = m_TabClickedDock->windowTitle();
    for (int i = 0; i < bar->count(); ++i)
      if (bar->tabText(i) == title) {
        m_TabMovedToIndex = i;
        return;
      }
  }
  // Without the bar: the pressed tab's place follows the pair that names it.
  if (from == m_TabMovedToIndex)
    m_TabMovedToIndex = to;
  else if (to == m_TabMovedToIndex)
    m_TabMovedToIndex = from;
}

void CMainWindow::OnWindowFloatingStateChanged() {
  if (m_TabBarUpdatesHeld > 0) {
    m_TabBarUpdateDue = true;
    return;
  }
  UpdateTabBars();
}

void CMainWindow::UpdateTabBars() {
  // The toolkit may make its dock tab bars movable by itself: every bar reports its moves here.
  for (QTabBar* bar : findChildren<QTabBar*>()) {
    connect(bar, &QTabBar::tabMoved, this, &CMainWindow::OnTabMoved, Qt::UniqueConnection);
    if (bar->isMovable()) continue;
    bar->setMovable(true);
    bar->setElideMode(Qt::ElideNone);
  }
  if (!m_TabClickedDock) return;
  QList<QDockWidget*> docks = tabifiedDockWidgets(m_TabClickedDock);
  m_TabMovedToIndex = std::clamp(m_TabMovedToIndex, 0, static_cast<int>(docks.size()));
  docks.insert(m_TabMovedToIndex, m_TabClickedDock);
  if (m_TabClickedIndex == m_TabMovedToIndex || m_TabClickedIndex >= docks.size() ||
      m_TabMovedToIndex >= docks.size())
    return;
  // Tabified each after its predecessor, the tabs take the list's order.
  for (qsizetype i = 1; i < docks.size(); ++i) tabifyDockWidget(docks[i - 1], docks[i]);
  docks[m_TabMovedToIndex]->raise();
  m_TabClickedDock = nullptr;
  m_TabClickedIndex = m_TabMovedToIndex;
}

void CMainWindow::OnContextMenuEvent(QContextMenuEvent* event) {
  if (!event) return;
  // The platform may hand one right-click to the filter more than once (once per receiver on the way up);
  // only the first delivery opens a menu. A new click at the same place is a new event and opens it again.
  if (event->reason() == QContextMenuEvent::Mouse) {
    if (event->timestamp() == m_lastContextMenuTime && event->globalPos() == m_lastContextMenuPos) return;
    m_lastContextMenuTime = event->timestamp();
    m_lastContextMenuPos = event->globalPos();
  }
  for (QWidget* w = QApplication::widgetAt(event->globalPos()); w && !w->isWindow(); w = w->parentWidget()) {
    auto* window = qobject_cast<CWindow*>(w);
    if (!window) continue;
    const QPoint pos = window->GetContextMenuPos(event);
    if (!pos.isNull()) window->ShowContextMenu(pos);
    return;
  }
}

bool CMainWindow::OnKeyPressed(QObject* source, QKeyEvent* event) {
  Q_UNUSED(source);
  if (!event) return false;
  if (CToolTip* tip = CToolTip::GetInstance(); tip->isVisible()) tip->Dismiss();
  const int key = event->key();
  if (key == Qt::Key_Escape) return OnEscapeKeyPressed();
  if (key == Qt::Key_F6 && isActiveWindow()) {
    ActivateNextWindow(!(event->modifiers() & Qt::ShiftModifier));
    return true;
  }
  if (key == 0 || key == Qt::Key_unknown) return false;
  const QString text = Util_GetKeyText(key, event->modifiers());
  if (text.isEmpty()) return false;
  const QList<CCommandEntry> matches = CmdTable_FindCommandsByAltShortcut(text);
  if (matches.isEmpty()) return false;
  CWindow* sourceWindow = CSourceWindow::Exists() ? CSourceWindow::GetInstance() : nullptr;
  CWindow* focused = OwningWindow(QApplication::focusWidget());
  for (const CCommandEntry& entry : matches) {
    QAction* action = CmdTable_GetAction(static_cast<int>(entry.Id));
    if (!action) continue;
    CWindow* owner = OwningWindow(action);
    if (owner && owner != this && owner != sourceWindow && owner != focused) continue;
    const int id = static_cast<int>(entry.Id);
    CmdTable_TriggerCommand(id);
    return CmdTable_GetCommandResult(id) >= 0;
  }
  return false;
}

bool CMainWindow::OnEscapeKeyPressed() {
  CToolTip::GetInstance()->hide();
  if (CComboBox::s_bPopupClosed) {
    CComboBox::s_bPopupClosed = false;
    return true;
  }
  // An editable text field keeps its Escape.
  QWidget* focus = QApplication::focusWidget();
  if (!focus) focus = focusWidget();
  if (focus && focus->property("maxLength").toInt() > 0) return false;
  if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible() || qobject_cast<QDockWidget*>(top)) continue;
    const Qt::WindowType type = top->windowType();
    if (type == Qt::Popup || type == Qt::Tool || type == Qt::Dialog) return false;
  }
  for (CWindow* window : GetWindowList()) {
    if (window && window->HasFocus() && window->IsEscapeKeyOpActive()) {
      window->CancelOperation();
      return true;
    }
  }
  if (!isActiveWindow()) activateWindow();
  if (CSourceWindow::Exists()) {
    CSourceWindow* source = CSourceWindow::GetInstance();
    SetActiveCodeWindow(source);
    source->SetFocus();
  }
  return true;
}

void CMainWindow::OnActionEditCopyTriggered() {
  const int id = CmdTable_FindCommandId(QStringLiteral("Edit.Copy"));
  CmdTable_SetCommandError(id, QString(), QString());
  // No count is checked: the key and the menu give no argument, a call with an empty list is no error.
  const QString given = CmdTable_GetActionArgs(id).value(0);
  if (!given.isEmpty()) {
    QGuiApplication::clipboard()->setText(given, QClipboard::Clipboard);
    return;
  }
  // A text field copies for itself; outside the debug windows there is nothing to copy.
  QWidget* focus = QApplication::focusWidget();
  CWindow* window = qobject_cast<QLineEdit*>(focus) ? nullptr : OwningWindow(focus);
  if (!window || window == this) {
    CmdTable_SetCommandResult(id, -1);
    return;
  }
  QString text = window->GetSelectedText();
  if (text.isEmpty()) text = window->GetWordUnderCursor();
  CmdTable_SetActionArgs(id, {text});
  QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}
