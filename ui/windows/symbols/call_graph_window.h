// The call graph window. So far only its frame: an empty window named "Call Graph" that the main window
// docks, shows and addresses by name like every debug window. GUI thread only.
#pragma once

#include "ui/framework/window.h"

class CCallGraphWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CCallGraphWindow(QWidget* parent = nullptr);
  ~CCallGraphWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CCallGraphWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();
};
