#include "ui/windows/symbols/globals_window.h"

namespace {
CGlobalsWindow* g_instance = nullptr;
}  // namespace

CGlobalsWindow::CGlobalsWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Global Data")) {
  if (!g_instance) g_instance = this;
}

CGlobalsWindow::~CGlobalsWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CGlobalsWindow* CGlobalsWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CGlobalsWindow(parent);
  return g_instance;
}

bool CGlobalsWindow::Exists() { return g_instance != nullptr; }
