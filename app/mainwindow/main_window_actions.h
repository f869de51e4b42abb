// Which of the main window's commands are available to the console and scripts, enabled in menus and tool
// bars, and shown: a pure function of the session's state, so that it can be checked over any state
// without a probe, and the main window's thin applier around it. GUI thread only.
#pragma once

#include <vector>

#include "foundation/types.h"

// The state the rules read, gathered afresh at every update.
struct ACTION_PREDICATES {
  bool Plugin = false;   // a core support plug-in is initialised
  bool Conn = false;     // the probe is connected to the target
  bool Halt = false;     // the target is halted
  bool Proj = false;     // a project has been opened or created in this run
  bool PMod = false;     // the project is modified
  bool Script = false;   // the project script has a path
  bool Doc = false;      // the source window has a document open
  bool DocMod = false;   // its current document is modified
  bool Unsaved = false;  // some document has unsaved changes
  bool Custom = false;   // the custom tool bar holds a button
  bool Rtos = false;     // an RTOS awareness plug-in is loaded
  bool SmartView = false;
  bool PcKnown = false;  // the device's program counter is known
  bool PcLine = false;   // the program counter lies on a source line
  // A context menu left its target on the action.
  bool DataSetNextPC = false, DataSetNextStmnt = false, DataRunTo = false, DataShowCallGraph = false;
  // The expression attached to Show.ValueSource is a pointer or untyped.
  bool ValuePointer = false;
  bool RecentProjects = false, RecentPrograms = false;
  bool ConnectButtonReleased = true;  // the start button is not shown pressed
  U32 BreakpointCount = 0, DataBreakpointCount = 0, TracepointCount = 0;
};

// One object's new state. Name: a command's "Family.Name", or the object name of an action, menu or
// button of the main window. -1 leaves the property as it is.
struct ACTION_STATE {
  const char* Name;
  I8 Available;
  I8 Enabled;
  I8 Visible;
};

// The states in rule order; a later entry for the same name overrides the properties it sets.
std::vector<ACTION_STATE> MainWindow_ComputeActionStates(const ACTION_PREDICATES& p);
