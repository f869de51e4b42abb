// The memory usage window. So far only its frame: an empty window named "Memory Usage" that the main window
// docks, shows and addresses by name like every debug window. GUI thread only.
#pragma once

#include "ui/framework/window.h"

class CMemoryUsageWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CMemoryUsageWindow(QWidget* parent = nullptr);
  ~CMemoryUsageWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CMemoryUsageWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();
};
