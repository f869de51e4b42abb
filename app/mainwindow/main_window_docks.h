// The order in which F6 and Shift+F6 walk the open debug windows: down the left side, along the bottom, up
// the right side, then the floating rest. Kept apart from the widgets so that the order can be checked
// without a screen.
#pragma once

#include <QList>

enum DOCK_CYCLE_GROUPS : int {
  DOCK_CYCLE_LEFT = 0,
  DOCK_CYCLE_RIGHT = 1,
  DOCK_CYCLE_BOTTOM = 2,
  DOCK_CYCLE_OTHER = 3,
};

// One open debug window: its group, its dock's sort coordinate (top edge on the sides, left edge
// otherwise) and its position in the main window's window list.
struct DOCK_CYCLE_ENTRY {
  DOCK_CYCLE_GROUPS Group = DOCK_CYCLE_OTHER;
  int Coord = 0;
  int ListIndex = 0;
};

// The indices into entries in the order of one cycle, forward or backward.
QList<int> MainWindow_DockCycleOrder(const QList<DOCK_CYCLE_ENTRY>& entries, bool forward);
// The entry after the focused one in the cycle (wrapping), or the first when none has the focus (-1);
// -1 for an empty cycle.
int MainWindow_NextInCycle(const QList<int>& cycle, int focused);
