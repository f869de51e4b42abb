// The local data window. So far only its frame: an empty window named "Local Data" that the main window
// docks, shows and addresses by name like every debug window. GUI thread only.
#pragma once

#include "ui/framework/window.h"

class CLocalsWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CLocalsWindow(QWidget* parent = nullptr);
  ~CLocalsWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CLocalsWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();
};
