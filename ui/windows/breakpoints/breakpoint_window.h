// The break and tracepoints window. So far only its frame: an empty window named "Break & Tracepoints" that
// the main window docks, shows and addresses by name like every debug window. GUI thread only.
#pragma once

#include "ui/framework/window.h"

class CBreakpointWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CBreakpointWindow(QWidget* parent = nullptr);
  ~CBreakpointWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CBreakpointWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();
};
