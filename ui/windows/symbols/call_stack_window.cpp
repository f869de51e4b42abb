#include "ui/windows/symbols/call_stack_window.h"

namespace {
CCallStackWindow* g_instance = nullptr;
}  // namespace

CCallStackWindow::CCallStackWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Call Stack")) {
  if (!g_instance) g_instance = this;
}

CCallStackWindow::~CCallStackWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CCallStackWindow* CCallStackWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CCallStackWindow(parent);
  return g_instance;
}

bool CCallStackWindow::Exists() { return g_instance != nullptr; }
