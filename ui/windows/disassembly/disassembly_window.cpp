#include "ui/windows/disassembly/disassembly_window.h"

#include <cstring>

#include "core/core.h"
#include "target/device.h"
#include "target/device_event.h"

namespace {
CDisassemblyWindow* g_instance = nullptr;
}  // namespace

CDisassemblyWindow::CDisassemblyWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Disassembly")) {
  if (!g_instance) g_instance = this;
}

CDisassemblyWindow::~CDisassemblyWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CDisassemblyWindow* CDisassemblyWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CDisassemblyWindow(parent);
  return g_instance;
}

bool CDisassemblyWindow::Exists() { return g_instance != nullptr; }

namespace {

int QueueJob(DEVICE_JOB* job) { return CDevice::GetInstance()->ScheduleJob(job, 3); }

}  // namespace

int CDisassemblyWindow::StepInstAsync() {
  TargetToGUI_AboutToStep();
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = JT_STEP_INST;
  return QueueJob(&job);
}

int CDisassemblyWindow::StepOverInstAsync() {
  CDevice* device = CDevice::GetInstance();
  const U64 pc = device->GetCachedPC();
  CORE_INST_INFO info;
  if (pc == ~0ull || Core::GetInstInfo(Core::GetImageModeAt(pc), pc, &info) < 0 || info.Size == 0 ||
      !(info.Flags & CORE_INST_FLAG_CALL))
    return StepInstAsync();
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = JT_RUN_TO;
  job.input1 = pc + info.Size;
  job.input2 = device->GetCachedSP();
  return QueueJob(&job);
}
