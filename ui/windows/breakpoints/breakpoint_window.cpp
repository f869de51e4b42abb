#include "ui/windows/breakpoints/breakpoint_window.h"

#include "target/device.h"
#include "target/device_bp.h"
#include "target/device_job.h"

I32 OutstandingBreakpointJobs = 0;

namespace {
CBreakpointWindow* g_instance = nullptr;
}  // namespace

CBreakpointWindow::CBreakpointWindow(QWidget* parent)
    : CWindow(parent, QStringLiteral("Break & Tracepoints")) {
  if (!g_instance) g_instance = this;
}

CBreakpointWindow::~CBreakpointWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CBreakpointWindow* CBreakpointWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CBreakpointWindow(parent);
  return g_instance;
}

bool CBreakpointWindow::Exists() { return g_instance != nullptr; }

bool CBreakpointWindow::HasBreakpointAtAddr(U64 address, BP_STATES state, int type) {
  const BP bp = CDevice::GetInstance()->BpListGetByAddr(address);
  return bp.InUse != 0 && bp.Address == address && bp.State == state && (type == 0 || bp.ActualType == type);
}

void CBreakpointWindow::OnDeviceJobProcessed(DEVICE_JOB* job) {
  CWindow::OnDeviceJobProcessed(job);
  if (job && job->type >= JT_SET_BP && job->type <= JT_CLEAR_ALL_TPS && job->type != JT_RESET_BPS &&
      OutstandingBreakpointJobs > 0)
    --OutstandingBreakpointJobs;
}
