#include "ui/windows/timeline/power_sampling_window.h"

namespace {
CPowerSamplingWindow* g_instance = nullptr;
}  // namespace

CPowerSamplingWindow::CPowerSamplingWindow(QWidget* parent)
    : CWindow(parent, QStringLiteral("Power Sampling")) {
  if (!g_instance) g_instance = this;
}

CPowerSamplingWindow::~CPowerSamplingWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CPowerSamplingWindow* CPowerSamplingWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CPowerSamplingWindow(parent);
  return g_instance;
}

bool CPowerSamplingWindow::Exists() { return g_instance != nullptr; }
