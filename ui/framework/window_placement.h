// The numbered user settings every window keeps in the project's user file: one line per open window with
// its dock's placement and the state of its bars, such as
//   OpenWindow="Memory 1", DockArea=RIGHT, x=0, y=1, w=412, h=300, TabPos=0, TopOfStack=1, ...
// The operations are CWindow's (window.h); this names the ids and the dock-area values they use.
#pragma once

// Ids of the settings the window base knows; concrete windows add their own below 100.
enum WINDOW_USER_SETTING : int {
  USER_SETTING_OPEN_WINDOW = 0,
  USER_SETTING_DOCK_AREA = 1,
  USER_SETTING_X = 2,
  USER_SETTING_Y = 3,
  USER_SETTING_W = 4,
  USER_SETTING_H = 5,
  USER_SETTING_TAB_POS = 6,
  USER_SETTING_TOP_OF_STACK = 7,
  USER_SETTING_FILTER_BAR_SHOWN = 8,
  USER_SETTING_TOTAL_VALUE_BAR_SHOWN = 9,
  USER_SETTING_DISPLAY_FORMAT = 14,
  USER_SETTING_TOOLBAR_SHOWN = 18,
  USER_SETTING_COUNT = 100,
};

// Where a dock stands: the main window's dock areas, and a value of its own for a floating dock.
enum DOCK_AREA : int {
  DOCK_AREA_NONE = 0,
  DOCK_AREA_LEFT = 1,
  DOCK_AREA_RIGHT = 2,
  DOCK_AREA_BOTTOM = 8,
  DOCK_AREA_FLOATING = 22,
};

// The bit of PREF_SESSION_SAVE_FLAGS that keeps the dock placement of the user file instead of the live one.
enum : unsigned { DISABLE_SAVE_WINDOW_LAYOUT = 0x1 };
