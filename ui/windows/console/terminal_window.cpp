#include "ui/windows/console/terminal_window.h"

namespace {
CTerminalWindow* g_instance = nullptr;
}  // namespace

CTerminalWindow::CTerminalWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Terminal")) {
  if (!g_instance) g_instance = this;
}

CTerminalWindow::~CTerminalWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CTerminalWindow* CTerminalWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CTerminalWindow(parent);
  return g_instance;
}

bool CTerminalWindow::Exists() { return g_instance != nullptr; }

void CTerminalWindow::AddText(const QString& text, const QColor&) { m_text += text; }

void CTerminalWindow::Clear() { m_text.clear(); }
