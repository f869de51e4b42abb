#include "ui/windows/symbols/call_graph_window.h"

namespace {
CCallGraphWindow* g_instance = nullptr;
}  // namespace

CCallGraphWindow::CCallGraphWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Call Graph")) {
  if (!g_instance) g_instance = this;
}

CCallGraphWindow::~CCallGraphWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CCallGraphWindow* CCallGraphWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CCallGraphWindow(parent);
  return g_instance;
}

bool CCallGraphWindow::Exists() { return g_instance != nullptr; }
