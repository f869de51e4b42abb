// The disassembly window. So far only its frame: an empty window named "Disassembly" that the main window
// docks, shows and addresses by name like every debug window. GUI thread only.
#pragma once

#include "ui/framework/window.h"

class CDisassemblyWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CDisassemblyWindow(QWidget* parent = nullptr);
  ~CDisassemblyWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CDisassemblyWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  // Instruction steps of the halted target. StepInstAsync: the step-started notification and one
  // instruction step. StepOverInstAsync: a call at the program counter runs to the instruction after it
  // (with the stack pointer, so that a recursive call does not stop early); anything else steps one
  // instruction. 0 queued, -1 refused.
  int StepInstAsync();
  int StepOverInstAsync();
};
