#include "ui/windows/disassembly/disassembly_window.h"

namespace {
CDisassemblyWindow* g_instance = nullptr;
}  // namespace

CDisassemblyWindow::CDisassemblyWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Disassembly")) {
  if (!g_instance) g_instance = this;
}

CDisassemblyWindow::~CDisassemblyWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CDisassemblyWindow* CDisassemblyWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CDisassemblyWindow(parent);
  return g_instance;
}

bool CDisassemblyWindow::Exists() { return g_instance != nullptr; }
