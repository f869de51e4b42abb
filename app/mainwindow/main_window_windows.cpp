// The Window commands that address debug windows by name: finding, showing and closing windows, the item
// commands of tree and table windows and the wait for every window's update. GUI thread only.
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QSet>
#include <QTabBar>
#include <QThread>
#include <QUrl>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "target/device.h"
#include "ui/framework/dock_window.h"
#include "ui/framework/model_view_window.h"
#include "ui/windows/source/source_window.h"

using MainWindowSession::Cmd;

namespace {

constexpr I32 MSG_INVALID_PARAMETER = 35;
constexpr I32 MSG_UNKNOWN_WINDOW = 53;
constexpr I32 MSG_UNKNOWN_SYMBOL = 55;

QString Catalogue(I32 id) {
  char buffer[256];
  return QString::fromUtf8(Msg_Format(id, buffer, sizeof buffer));
}

// The text that names the probe's web page in the View menu and in Window.Show.
const QLatin1String kControlPanel("Quorix Control Panel");

// The kinds whose bare name asks for a window of the kind (compared exactly).
const char* const kKindNames[] = {"Memory", "Registers", "Watched Data", "SmartView"};

// A tree or table window whose contents the user may change: the one kind the item commands address.
CModelViewWindow* ItemWindow(CWindow* window) {
  auto* view = qobject_cast<CModelViewWindow*>(window);
  return view && view->IsContentsModifiable() ? view : nullptr;
}

// Puts a shown dock in front where it stands: its tab made current in its tab group. raise() selects the
// tab only when it changes the stacking order of the main window's children, which an earlier raise or a
// docking again may have left as it is.
void BringTabToFront(QDockWidget* dock) {
  QWidget* parent = dock->parentWidget();
  if (dock->isFloating() || !parent) return;
  const quintptr address = reinterpret_cast<quintptr>(dock);
  for (QTabBar* bar : parent->findChildren<QTabBar*>()) {
    for (int i = 0; i < bar->count(); ++i) {
      const QVariant data = bar->tabData(i);
      if (data.canConvert<quintptr>() && data.value<quintptr>() == address) {
        bar->setCurrentIndex(i);
        return;
      }
    }
  }
}

}  // namespace

CWindow* CMainWindow::FindWindowByName(const QString& name, bool onlyOpen) const {
  const QString wanted = Util_UnquoteString(name);
  QList<CWindow*> candidates = findChildren<CWindow*>();
  for (CWindow* w : GetWindowList())
    if (!candidates.contains(w)) candidates.append(w);
  QList<CWindow*> found;
  for (CWindow* w : candidates) {
    if (w == this) continue;
    if (onlyOpen && !w->IsVisible()) continue;
    if (!w->IsMatched(wanted)) continue;
    // Without onlyOpen a hidden window is preferred, so that showing one of two equally named windows
    // brings a new one forward; with it the last visible match wins.
    if (w->IsVisible() == onlyOpen)
      found.prepend(w);
    else
      found.append(w);
  }
  return found.value(0);
}

CWindow* CMainWindow::GetFocusedWindow() const {
  for (QWidget* w = QApplication::focusWidget(); w && !w->isWindow(); w = w->parentWidget())
    if (auto* window = qobject_cast<CWindow*>(w)) return window;
  return nullptr;
}

void CMainWindow::ShowWindow(CWindow* window, bool activate) {
  if (!window) return;
  if (CDockWindow* dock = window->GetDock()) {
    if (dock->isHidden()) {
      dock->show();
      emit WindowOpened(window);
    }
    dock->raise();
    BringTabToFront(dock);
  }
  window->show();
  if (activate) {
    window->setFocus(Qt::OtherFocusReason);
    if (window->IsFloating()) {
      window->window()->activateWindow();
    } else if (!isActiveWindow()) {
      activateWindow();
    }
  }
  UpdateTabBars();
}

void CMainWindow::CloseWindow(CWindow* window, bool restoreFocus) {
  if (!window) return;
  if (restoreFocus && window->HasFocus()) {
    if (m_PrevFocusWindow && m_PrevFocusWindow != window)
      m_PrevFocusWindow->setFocus(Qt::OtherFocusReason);
    else
      ActivateNextWindow(true);
  }
  CDockWindow* dock = window->GetDock();
  if (!dock) {
    UpdateTabBars();
    return;
  }
  if (dock->isHidden()) return;
  dock->hide();
  emit WindowClosed(window);
  UpdateTabBars();
}

void CMainWindow::CloseAllWindows() {
  CWindow* source = CSourceWindow::Exists() ? CSourceWindow::GetInstance() : nullptr;
  for (CWindow* window : GetWindowList())
    if (window != this && window != source) CloseWindow(window, false);
}

void CMainWindow::OnActionWindowShowTriggered() {
  const int id = Cmd("Window.Show");
  CmdTable_SetCommandError(id, QString(), QString());
  const QStringList args = CmdTable_GetActionArgs(id);
  if (args.size() > 2) {
    CmdTable_SetCommandError(id, Catalogue(34), QString());
    return;
  }
  const QString text = args.value(0);
  const bool focus = args.size() > 1 && Util_ParseBool(args[1]);
  CWindow* window = nullptr;
  for (const char* kind : kKindNames)
    if (text == QLatin1String(kind)) window = ShowWindowOfKind(text);
  if (!window && text == kControlPanel) {
    const char* url = CDevice::GetInstance()->GetQuorixWebserverURL();
    if (url && *url) QDesktopServices::openUrl(QUrl(QString::fromUtf8(url)));
    return;
  }
  if (!window) window = FindWindowByName(text, false);
  if (!window) {
    CmdTable_SetCommandError(id, Catalogue(MSG_UNKNOWN_WINDOW), Util_QuotePathIfSpaced(text));
    return;
  }
  CmdTable_SetActionArgs(id, {window->GetName()});
  ShowWindow(window, true);
  if (focus) window->ApplyEditFocus();
}

void CMainWindow::OnActionWindowCloseTriggered() {
  const int id = Cmd("Window.Close");
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, 0)) return;
  const QString name = CmdTable_GetActionArgs(id).value(0);
  CWindow* window = name.isEmpty() ? GetFocusedWindow() : FindWindowByName(name, true);
  CWindow* source = CSourceWindow::Exists() ? CSourceWindow::GetInstance() : nullptr;
  if (window && (window == source || window == this)) {
    CmdTable_ClearActionArgs(id);
    return;
  }
  if (!window) {
    CmdTable_SetCommandError(id, Catalogue(MSG_UNKNOWN_WINDOW), Util_QuotePathIfSpaced(name));
    return;
  }
  CmdTable_SetActionArgs(id, {window->GetName()});
  CloseWindow(window, true);
}

void CMainWindow::OnActionWindowCloseAllTriggered() {
  const int id = Cmd("Window.CloseAll");
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, -1)) return;
  CloseAllWindows();
}

// Window.Add, Window.Insert and Window.Remove: 0 add, 1 insert, 2 remove.
void CMainWindow::RunItemCommand(int id, int op) {
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, -1)) return;
  const QStringList args = CmdTable_GetActionArgs(id);
  CWindow* window = FindWindowByName(args.value(0), false);
  if (!window) {
    CmdTable_SetCommandError(id, Catalogue(MSG_UNKNOWN_WINDOW), Util_QuotePathIfSpaced(args.value(0)));
    return;
  }
  CModelViewWindow* view = ItemWindow(window);
  if (!view) {
    CmdTable_SetCommandError(id, Catalogue(MSG_INVALID_PARAMETER), Util_QuotePathIfSpaced(window->GetName()));
    return;
  }
  const QString symbol = args.value(1);
  if (symbol.isEmpty()) {
    CmdTable_SetCommandError(id, Catalogue(MSG_UNKNOWN_SYMBOL), QString());
    return;
  }
  if (op == 2) {
    view->RemoveItemByText(symbol);
    return;
  }
  if (op == 1) {
    bool ok = false;
    const int row = args.value(2).trimmed().toInt(&ok, 10);
    view->InsertItemByText(symbol, ok ? row : 0);
  } else {
    view->AddItemByText(symbol);
  }
  if (!view->IsOpen()) ShowWindow(view, false);
}

void CMainWindow::OnActionWindowAddTriggered() { RunItemCommand(Cmd("Window.Add"), 0); }
void CMainWindow::OnActionWindowInsertTriggered() { RunItemCommand(Cmd("Window.Insert"), 1); }
void CMainWindow::OnActionWindowRemoveTriggered() { RunItemCommand(Cmd("Window.Remove"), 2); }

void CMainWindow::OnActionWindowWaitForUpdateTriggered() {
  const int id = Cmd("Window.WaitForUpdateComplete");
  CmdTable_SetCommandError(id, QString(), QString());
  if (!CmdTable_CheckArgCount(id, -1)) return;
  bool ok = false;
  U32 limit = CmdTable_GetActionArgs(id).value(0).trimmed().toUInt(&ok, 0);
  if (!ok) limit = 0;
  Log_InfoToFile(QStringLiteral("Entering Window.WaitForUpdateComplete loop, Timeout=%1").arg(limit));
  const U64 start = static_cast<U64>(QDateTime::currentMSecsSinceEpoch());
  for (;;) {
    bool updating = false;
    for (CWindow* window : GetWindowList())
      if (window->IsUpdating()) {
        updating = true;
        break;
      }
    if (!updating || IsAppClosing()) break;
    if (limit != 0 && static_cast<U64>(QDateTime::currentMSecsSinceEpoch()) - start >= limit) break;
    QThread::yieldCurrentThread();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  Log_InfoToFile(QStringLiteral("Leaving Window.WaitForUpdateComplete loop, Timeout=%1").arg(limit));
}
