#include "ui/windows/source/source_files_window.h"

namespace {
CSourceFilesWindow* g_instance = nullptr;
}  // namespace

CSourceFilesWindow::CSourceFilesWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Source Files")) {
  if (!g_instance) g_instance = this;
}

CSourceFilesWindow::~CSourceFilesWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CSourceFilesWindow* CSourceFilesWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CSourceFilesWindow(parent);
  return g_instance;
}

bool CSourceFilesWindow::Exists() { return g_instance != nullptr; }
