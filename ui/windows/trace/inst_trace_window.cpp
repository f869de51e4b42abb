#include "ui/windows/trace/inst_trace_window.h"

namespace {
CInstTraceWindow* g_instance = nullptr;
}  // namespace

CInstTraceWindow::CInstTraceWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Instruction Trace")) {
  if (!g_instance) g_instance = this;
}

CInstTraceWindow::~CInstTraceWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CInstTraceWindow* CInstTraceWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CInstTraceWindow(parent);
  return g_instance;
}

bool CInstTraceWindow::Exists() { return g_instance != nullptr; }
