#include "ui/windows/symbols/locals_window.h"

namespace {
CLocalsWindow* g_instance = nullptr;
}  // namespace

CLocalsWindow::CLocalsWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Local Data")) {
  if (!g_instance) g_instance = this;
}

CLocalsWindow::~CLocalsWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CLocalsWindow* CLocalsWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CLocalsWindow(parent);
  return g_instance;
}

bool CLocalsWindow::Exists() { return g_instance != nullptr; }
