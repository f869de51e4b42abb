// The instruction trace window. So far only its frame: an empty window named "Instruction Trace" that the
// main window docks, shows and addresses by name like every debug window. GUI thread only.
#pragma once

#include "ui/framework/window.h"

class CInstTraceWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CInstTraceWindow(QWidget* parent = nullptr);
  ~CInstTraceWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CInstTraceWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();
};
