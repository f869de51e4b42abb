// The tabbed source window, the main window's central widget. So far only its frame: an empty window named
// "Source" that the main window docks, shows and addresses by name like every debug window. GUI thread only.
#pragma once

#include "ui/framework/window.h"

class CSourceWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CSourceWindow(QWidget* parent = nullptr);
  ~CSourceWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CSourceWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  // The central widget has no dock: its own name, not its parent's.
  QString GetName() override { return objectName(); }
};
