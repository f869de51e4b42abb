// The call stack window. So far its frame (an empty window named "Call Stack" that the main window docks,
// shows and addresses by name like every debug window) and its part in unwinding: after every halt it
// starts a walk of the stack, which goes beyond the innermost frame only while the window is open. GUI
// thread only.
#pragma once

#include "ui/framework/window.h"

class CCallStackWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CCallStackWindow(QWidget* parent = nullptr);
  ~CCallStackWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CCallStackWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();

  // Starts a walk of the halted target's stack; the frames arrive through the call-stack service.
  void Unwind();

  void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
  void OnDeviceStepped(U64 pc) override;
  void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;

 private:
  void OnUnwindNextFrameDone();
  bool m_walking = false;
};
