#include "ui/windows/console/console_window.h"

namespace {
CConsoleWindow* g_instance = nullptr;
}  // namespace

CConsoleWindow::CConsoleWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Console")) {
  if (!g_instance) g_instance = this;
}

CConsoleWindow::~CConsoleWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CConsoleWindow* CConsoleWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CConsoleWindow(parent);
  return g_instance;
}

bool CConsoleWindow::Exists() { return g_instance != nullptr; }

QString CConsoleWindow::GetText() const { return m_lines.join(QLatin1Char('\n')); }

void CConsoleWindow::PostText(const QString& line, int) { m_lines << line; }

void CConsoleWindow::Clear() { m_lines.clear(); }
