// The RTOS window of the OS plug-in. So far only its frame: an empty window named "RTOS" that the main window
// docks, shows and addresses by name like every debug window. GUI thread only.
#pragma once

#include "ui/framework/window.h"

class CRTOSWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CRTOSWindow(QWidget* parent = nullptr);
  ~CRTOSWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CRTOSWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();
};
