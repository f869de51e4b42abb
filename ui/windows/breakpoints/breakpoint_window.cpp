#include "ui/windows/breakpoints/breakpoint_window.h"

namespace {
CBreakpointWindow* g_instance = nullptr;
}  // namespace

CBreakpointWindow::CBreakpointWindow(QWidget* parent)
    : CWindow(parent, QStringLiteral("Break & Tracepoints")) {
  if (!g_instance) g_instance = this;
}

CBreakpointWindow::~CBreakpointWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CBreakpointWindow* CBreakpointWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CBreakpointWindow(parent);
  return g_instance;
}

bool CBreakpointWindow::Exists() { return g_instance != nullptr; }
