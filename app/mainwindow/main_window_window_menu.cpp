// The Window menu, rebuilt each time it opens: the layout commands, one entry per open debug window, the
// document-layout commands and the open documents; and Window.Show, which its window entries run.
#include <QDockWidget>
#include <QMenu>

#include "app/mainwindow/main_window.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/messages.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"
#include "ui/framework/dock_window.h"
#include "ui/theme/ui_util.h"
#include "ui/windows/source/source_window.h"

namespace {

// Window.Close, Window.CloseAll, Window.Undock; File.Close, File.CloseAll, File.CloseAllUnedited.
const int kLayoutCommands[] = {107, 108, 110};
const int kDocLayoutCommands[] = {6, 7, 9};

void AddCommandActions(QMenu* menu, const int* ids, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (QAction* action = CmdTable_GetAction(ids[i])) menu->addAction(action);
}

QString WithoutAmpersands(QString text) { return text.remove(u'&'); }

}  // namespace

void CMainWindow::UpdateWindowMenu() {
  QMenu* menu = ui.menuWindow;
  if (!menu) return;
  UpdateActions();
  menu->clear();
  AddLayoutGroupToWindowMenu(menu);
  CWindow::AddMenuSection(menu, QString());
  AddWindowGroupToWindowMenu(menu);
  CWindow::AddMenuSection(menu, QString());
  AddDocLayoutGroupToWindowMenu(menu);
  CWindow::AddMenuSection(menu, QString());
  AddDocGroupToWindowMenu(menu);
}

void CMainWindow::AddLayoutGroupToWindowMenu(QMenu* menu) {
  if (menu) AddCommandActions(menu, kLayoutCommands, std::size(kLayoutCommands));
}

void CMainWindow::AddDocLayoutGroupToWindowMenu(QMenu* menu) {
  if (menu) AddCommandActions(menu, kDocLayoutCommands, std::size(kDocLayoutCommands));
}

void CMainWindow::GetOpenWindows(QMap<QString, CWindow*>& map) {
  CWindow* source = CSourceWindow::GetInstance();
  for (CWindow* window : GetWindowList()) {
    if (!window || window == this || window == source) continue;
    if (window->IsOpen()) map[window->GetDisplayName()] = window;
  }
}

void CMainWindow::AddWindowGroupToWindowMenu(QMenu* menu) {
  if (!menu) return;
  QMap<QString, CWindow*> open;
  GetOpenWindows(open);
  // QMap orders its keys by UTF-16 code units, as the menu wants.
  for (auto it = open.cbegin(); it != open.cend(); ++it)
    menu->addAction(CreateWindowMenuAction(menu, it.value(), GetWindowMnemonic(it.value())));
}

void CMainWindow::AddDocGroupToWindowMenu(QMenu* menu) {
  if (!menu || !CSourceWindow::Exists()) return;
  const CSourceWindow* source = CSourceWindow::GetInstance();
  const QString active = source->GetActiveFile().Path;
  int number = 1;
  // Documents known to the source window without a tab get no entry and no number.
  for (const QString& path : source->GetFilePaths()) {
    const CSrcFile& doc = source->GetFile(path);
    if (doc.TabNo == -1) continue;
    QString text = QStringLiteral("&%1 %2").arg(number).arg(Util_FileNameOfPath(path));
    if (doc.HasUnsavedChanges) text += u'*';
    QAction* entry = menu->addAction(text);
    entry->setData(path);
    if (!active.isEmpty() && path == active) {
      entry->setCheckable(true);
      entry->setChecked(true);
    }
    ++number;
  }
}

char CMainWindow::GetWindowMnemonic(CWindow* window) const {
  if (!window || !ui.menuView) return 0;
  const QString name = WithoutAmpersands(window->GetDisplayName());
  for (const QAction* action : ui.menuView->actions()) {
    if (!action) continue;
    const QString text = action->text();
    if (WithoutAmpersands(text) != name) continue;
    const qsizetype at = text.indexOf(u'&') + 1;
    if (at > 0 && at < text.size()) return static_cast<char>(text.at(at).toLatin1());
  }
  return 0;
}

QAction* CMainWindow::CreateWindowMenuAction(QMenu* menu, CWindow* window, char mnemonic) {
  if (!window) return nullptr;
  QString text = window->GetDisplayName();
  text.replace(QLatin1String("&"), QLatin1String("&&"));
  if (mnemonic > 0) {
    const qsizetype at = text.indexOf(QLatin1Char(mnemonic));
    if (at >= 0) text.insert(at, u'&');
  }
  auto* action = new QAction(menu);
  action->setText(text);
  action->setCheckable(true);
  // Checked while the user can see the window: a dock behind another tab or off the screen is not seen.
  const QWidget* shown = window->GetDock() ? static_cast<QWidget*>(window->GetDock()) : window;
  action->setChecked(window->HasFocus() || (shown->isVisible() && !shown->visibleRegion().isEmpty()));
  action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  return action;
}

void CMainWindow::OnWindowMenuActionTriggered(QAction* action) {
  if (!action) return;
  // A document entry ("&1 main.c*") carries its path: the source window makes its tab current.
  const QString path = action->data().toString();
  if (!path.isEmpty()) {
    if (CSourceWindow::Exists() && CSourceWindow::GetInstance()->IsOpen(path))
      CSourceWindow::GetInstance()->Open(path);
    return;
  }
  QString text = action->text();
  const qsizetype first = text.indexOf(u'&');
  if (first >= 0 && !(first + 1 < text.size() && text.at(first + 1) == u'&')) text.remove(first, 1);
  text.replace(QLatin1String("&&"), QLatin1String("&"));
  if (FindWindowByName(text))
    CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Window.Show")), text);
}
