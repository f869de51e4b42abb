#include "ui/windows/profile/code_profile_window.h"

namespace {
CCodeProfileWindow* g_instance = nullptr;
}  // namespace

CCodeProfileWindow::CCodeProfileWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Code Profile")) {
  if (!g_instance) g_instance = this;
}

CCodeProfileWindow::~CCodeProfileWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CCodeProfileWindow* CCodeProfileWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CCodeProfileWindow(parent);
  return g_instance;
}

bool CCodeProfileWindow::Exists() { return g_instance != nullptr; }
