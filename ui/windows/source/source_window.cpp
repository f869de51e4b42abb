#include "ui/windows/source/source_window.h"

#include <cstring>

#include "target/device.h"
#include "target/device_event.h"

namespace {
CSourceWindow* g_instance = nullptr;
}  // namespace

CSourceWindow::CSourceWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Source")) {
  if (!g_instance) g_instance = this;
}

CSourceWindow::~CSourceWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CSourceWindow* CSourceWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CSourceWindow(parent);
  return g_instance;
}

bool CSourceWindow::Exists() { return g_instance != nullptr; }

bool CSourceWindow::HasModifiedDocument(bool) const { return false; }

bool CSourceWindow::HasDocumentWithUnsavedChanges(bool) const { return false; }

namespace {

int QueueStep(U32 type) {
  TargetToGUI_AboutToStep();
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = type;
  return CDevice::GetInstance()->ScheduleJob(&job, 3);
}

}  // namespace

int CSourceWindow::StepIntoAsync() { return QueueStep(JT_STEP_INTO); }
int CSourceWindow::StepOverAsync() { return QueueStep(JT_STEP_OVER); }
int CSourceWindow::StepOutAsync() { return QueueStep(JT_STEP_OUT); }
