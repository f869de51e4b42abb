// The find results window. So far only its frame: an empty window named "Find Results" that the main window
// docks, shows and addresses by name like every debug window. GUI thread only.
#pragma once

#include "ui/framework/window.h"

class CFindResultsWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CFindResultsWindow(QWidget* parent = nullptr);
  ~CFindResultsWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CFindResultsWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  // Closes every result tab of an instruction-trace search: new trace data leaves them stale.
  void CloseTraceResultTabs();
};
