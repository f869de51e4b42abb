// The command console window. So far only its frame: an empty window named "Console" that the main window
// docks, shows and addresses by name like every debug window. GUI thread only.
#pragma once

#include "ui/framework/window.h"

class CConsoleWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CConsoleWindow(QWidget* parent = nullptr);
  ~CConsoleWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CConsoleWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();
};
