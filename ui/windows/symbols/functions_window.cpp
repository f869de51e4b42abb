#include "ui/windows/symbols/functions_window.h"

namespace {
CFunctionsWindow* g_instance = nullptr;
}  // namespace

CFunctionsWindow::CFunctionsWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Functions")) {
  if (!g_instance) g_instance = this;
}

CFunctionsWindow::~CFunctionsWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CFunctionsWindow* CFunctionsWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CFunctionsWindow(parent);
  return g_instance;
}

bool CFunctionsWindow::Exists() { return g_instance != nullptr; }
