// The break and tracepoints window. So far only its frame: an empty window named "Break & Tracepoints" that
// the main window docks, shows and addresses by name like every debug window. GUI thread only.
#pragma once

#include "target/device_types.h"
#include "ui/framework/window.h"

// Breakpoint, data-breakpoint and tracepoint jobs posted and not yet completed: raised just before each
// such job is scheduled, lowered by the breakpoint window when its completion arrives. GUI thread only.
extern I32 OutstandingBreakpointJobs;

class CBreakpointWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CBreakpointWindow(QWidget* parent = nullptr);
  ~CBreakpointWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CBreakpointWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  // Whether the breakpoint at the address has the state and, unless type is 0, that implementation. Until
  // the window keeps its own records it answers from the probe thread's table.
  bool HasBreakpointAtAddr(U64 address, BP_STATES state, int type);
  bool IsUpdating() override { return OutstandingBreakpointJobs > 0; }
  void OnDeviceJobProcessed(DEVICE_JOB* job) override;
};
