// A watched data window (one of several, numbered). So far only its frame: an empty window named "Watched
// Data" and its number, which the main window docks, shows and addresses by name like every debug window. GUI
// thread only.
#pragma once

#include "ui/framework/window.h"

class CWatchWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CWatchWindow(QWidget* parent = nullptr, int number = 1);

  // The name of the window with the number: the kind's name, one blank and the number.
  static QString MakeWindowName(int number);
};
