// Dock window cycling: F6 and Shift+F6 move the focus along the open debug windows in the order of their
// docks on the screen; closing the focused window moves on the same way.
#include <QDockWidget>
#include <algorithm>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_docks.h"
#include "ui/framework/dock_window.h"
#include "ui/windows/source/source_window.h"

QList<int> MainWindow_DockCycleOrder(const QList<DOCK_CYCLE_ENTRY>& entries, bool forward) {
  // Each group ascending by its coordinate; tabs of one group share it and come later window first.
  QList<int> groups[4];
  for (int i = 0; i < entries.size(); ++i) groups[entries[i].Group].append(i);
  for (QList<int>& group : groups)
    std::sort(group.begin(), group.end(), [&](int a, int b) {
      if (entries[a].Coord != entries[b].Coord) return entries[a].Coord < entries[b].Coord;
      return entries[a].ListIndex > entries[b].ListIndex;
    });
  auto reversed = [](QList<int> list) {
    std::reverse(list.begin(), list.end());
    return list;
  };
  if (forward)
    return groups[DOCK_CYCLE_LEFT] + groups[DOCK_CYCLE_BOTTOM] + reversed(groups[DOCK_CYCLE_RIGHT]) +
           groups[DOCK_CYCLE_OTHER];
  return groups[DOCK_CYCLE_RIGHT] + reversed(groups[DOCK_CYCLE_BOTTOM]) + reversed(groups[DOCK_CYCLE_LEFT]) +
         reversed(groups[DOCK_CYCLE_OTHER]);
}

int MainWindow_NextInCycle(const QList<int>& cycle, int focused) {
  if (cycle.isEmpty()) return -1;
  const qsizetype at = cycle.indexOf(focused);
  return at < 0 ? cycle.first() : cycle[(at + 1) % cycle.size()];
}

void CMainWindow::ActivateNextWindow(bool forward) {
  CWindow* source = CSourceWindow::Exists() ? CSourceWindow::GetInstance() : nullptr;
  const QList<CWindow*> list = GetWindowList();
  QList<CWindow*> windows;
  QList<DOCK_CYCLE_ENTRY> entries;
  int focused = -1;
  for (int i = 0; i < list.size(); ++i) {
    CWindow* window = list[i];
    if (!window || window == this || window == source || !window->IsOpen()) continue;
    QWidget* frame = window->GetDock();
    if (!frame) frame = window;
    auto* dock = qobject_cast<QDockWidget*>(frame);
    DOCK_CYCLE_ENTRY entry;
    entry.ListIndex = i;
    const int area = dock && !dock->isFloating() ? int(dockWidgetArea(dock)) : 0;
    // A tab behind the top of its group lies outside the visible area; it takes its group's place.
    if (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea) {
      entry.Group = area == Qt::LeftDockWidgetArea ? DOCK_CYCLE_LEFT : DOCK_CYCLE_RIGHT;
      entry.Coord = Dock_GetFrameY(dock);
    } else {
      entry.Group = area == Qt::BottomDockWidgetArea ? DOCK_CYCLE_BOTTOM : DOCK_CYCLE_OTHER;
      entry.Coord = dock ? Dock_GetFrameX(dock) : frame->frameGeometry().left();
    }
    if (window->HasFocus()) focused = static_cast<int>(entries.size());
    entries.append(entry);
    windows.append(window);
  }
  const int next = MainWindow_NextInCycle(MainWindow_DockCycleOrder(entries, forward), focused);
  if (next >= 0) ActivateWindow(windows[next], true);
}

void CMainWindow::ActivateWindow(CWindow* window, bool focus) {
  if (!window) return;
  if (CDockWindow* dock = window->GetDock()) {
    const bool wasHidden = dock->isHidden();
    dock->show();
    dock->raise();
    if (wasHidden) emit WindowOpened(window);
  }
  window->show();
  if (focus) {
    if (QWidget* top = window->window(); top && !top->isActiveWindow()) top->activateWindow();
    window->setFocus(Qt::OtherFocusReason);
  }
}
