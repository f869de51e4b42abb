// The global data window. So far only its frame: an empty window named "Global Data" that the main window
// docks, shows and addresses by name like every debug window. GUI thread only.
#pragma once

#include "ui/framework/window.h"

class CGlobalsWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CGlobalsWindow(QWidget* parent = nullptr);
  ~CGlobalsWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CGlobalsWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();
};
