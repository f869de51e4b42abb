#include "ui/windows/memory/memory_usage_window.h"

namespace {
CMemoryUsageWindow* g_instance = nullptr;
}  // namespace

CMemoryUsageWindow::CMemoryUsageWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Memory Usage")) {
  if (!g_instance) g_instance = this;
}

CMemoryUsageWindow::~CMemoryUsageWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CMemoryUsageWindow* CMemoryUsageWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CMemoryUsageWindow(parent);
  return g_instance;
}

bool CMemoryUsageWindow::Exists() { return g_instance != nullptr; }
