#include "ui/windows/symbols/call_stack_window.h"

#include "core/call_stack.h"
#include "target/device.h"

namespace {
CCallStackWindow* g_instance = nullptr;
}  // namespace

CCallStackWindow::CCallStackWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Call Stack")) {
  if (!g_instance) g_instance = this;
  CCallStack* stack = CCallStack::GetInstance();
  // Queued: each frame's reads may answer inside the request, and the next frame must not nest in it.
  connect(stack, &CCallStack::UnwindNextFrameDone, this, &CCallStackWindow::OnUnwindNextFrameDone,
          Qt::QueuedConnection);
  connect(stack, &CCallStack::UnwindComplete, this, [this] { m_walking = false; });
}

CCallStackWindow::~CCallStackWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CCallStackWindow* CCallStackWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CCallStackWindow(parent);
  return g_instance;
}

bool CCallStackWindow::Exists() { return g_instance != nullptr; }

void CCallStackWindow::Unwind() {
  // Only a halted target has a stack to walk.
  const CDevice* device = CDevice::GetInstance();
  if (!device->IsConnected() || !device->IsHaltedFlag()) return;
  CCallStack* stack = CCallStack::GetInstance();
  m_walking = true;
  stack->PrepareUnwind();
  stack->UnwindNextFrame();
}

void CCallStackWindow::OnUnwindNextFrameDone() {
  if (!m_walking) return;
  CCallStack* stack = CCallStack::GetInstance();
  if (IsEnabled() && IsOpen())
    stack->UnwindNextFrame();
  else
    stack->FinishUnwind();
}

void CCallStackWindow::OnDeviceHaltDone(U64 pc, HALT_REASONS reason) {
  CWindow::OnDeviceHaltDone(pc, reason);
  Unwind();
}

void CCallStackWindow::OnDeviceStepped(U64 pc) {
  CWindow::OnDeviceStepped(pc);
  Unwind();
}

void CCallStackWindow::OnDeviceResetDone(U64 pc, RESET_MODES mode) {
  CWindow::OnDeviceResetDone(pc, mode);
  Unwind();
}
