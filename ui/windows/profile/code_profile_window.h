// The code profile window. So far only its frame: an empty window named "Code Profile" that the main window
// docks, shows and addresses by name like every debug window. GUI thread only.
#pragma once

#include "ui/framework/window.h"

class CCodeProfileWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CCodeProfileWindow(QWidget* parent = nullptr);
  ~CCodeProfileWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CCodeProfileWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();
};
