#include "ui/windows/source/find_results_window.h"

namespace {
CFindResultsWindow* g_instance = nullptr;
}  // namespace

CFindResultsWindow::CFindResultsWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Find Results")) {
  if (!g_instance) g_instance = this;
}

CFindResultsWindow::~CFindResultsWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CFindResultsWindow* CFindResultsWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CFindResultsWindow(parent);
  return g_instance;
}

bool CFindResultsWindow::Exists() { return g_instance != nullptr; }

// The window has no result tabs of its own yet: nothing to close.
void CFindResultsWindow::CloseTraceResultTabs() {}
