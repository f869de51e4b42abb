#include "ui/windows/timeline/data_sampling_window.h"

namespace {
CDataSamplingWindow* g_instance = nullptr;
}  // namespace

CDataSamplingWindow::CDataSamplingWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Data Sampling")) {
  if (!g_instance) g_instance = this;
}

CDataSamplingWindow::~CDataSamplingWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CDataSamplingWindow* CDataSamplingWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CDataSamplingWindow(parent);
  return g_instance;
}

bool CDataSamplingWindow::Exists() { return g_instance != nullptr; }
