// The RTOS window of the OS plug-in. So far its frame, its name after the loaded plug-in (an empty window
// named "RTOS" that the main window docks, shows and addresses by name like every debug window) and the task
// context the debugger shows. GUI thread only.
#pragma once

#include "ui/windows/plugins/plugin_window.h"

class CRTOSWindow : public CPluginWindow {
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

  // The name of the loaded RTOS plug-in (the RTOS-awareness script's, else the native plug-in's); "RTOS"
  // while none is loaded. The window keeps its object name "RTOS", by which commands address it.
  QString GetDisplayName() override;
};
