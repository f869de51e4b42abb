// The call stack window. So far only its frame: an empty window named "Call Stack" that the main window
// docks, shows and addresses by name like every debug window. GUI thread only.
#pragma once

#include "ui/framework/window.h"

class CCallStackWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CCallStackWindow(QWidget* parent = nullptr);
  ~CCallStackWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CCallStackWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();
};
