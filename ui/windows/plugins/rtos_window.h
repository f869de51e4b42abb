// The RTOS window of the OS plug-in. So far its frame (an empty window named "RTOS" that the main window
// docks, shows and addresses by name like every debug window) and the task context the debugger shows. GUI
// thread only.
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

  // Switches the debugger's context to the task of the row; -1 returns it to the target's current state.
  static void ActivateTask(int row);
  // The row of the active task, -1 for the target's own context.
  static int GetActiveTask();
};
