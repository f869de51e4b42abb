#include "ui/windows/plugins/rtos_window.h"

namespace {
CRTOSWindow* g_instance = nullptr;
}  // namespace

CRTOSWindow::CRTOSWindow(QWidget* parent) : CWindow(parent, QStringLiteral("RTOS")) {
  if (!g_instance) g_instance = this;
}

CRTOSWindow::~CRTOSWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CRTOSWindow* CRTOSWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CRTOSWindow(parent);
  return g_instance;
}

bool CRTOSWindow::Exists() { return g_instance != nullptr; }
