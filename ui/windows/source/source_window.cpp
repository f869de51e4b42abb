#include "ui/windows/source/source_window.h"

namespace {
CSourceWindow* g_instance = nullptr;
}  // namespace

CSourceWindow::CSourceWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Source")) {
  if (!g_instance) g_instance = this;
}

CSourceWindow::~CSourceWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CSourceWindow* CSourceWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CSourceWindow(parent);
  return g_instance;
}

bool CSourceWindow::Exists() { return g_instance != nullptr; }
