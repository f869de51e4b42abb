#include "ui/windows/timeline/power_sampling_window.h"

namespace {
CPowerSamplingWindow* g_instance = nullptr;
}  // namespace

CPowerSamplingWindow::CPowerSamplingWindow(QWidget* parent)
    : CWindow(parent, QStringLiteral("Power Sampling")) {
  if (!g_instance) g_instance = this;
}

CPowerSamplingWindow::~CPowerSamplingWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CPowerSamplingWindow* CPowerSamplingWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CPowerSamplingWindow(parent);
  return g_instance;
}

bool CPowerSamplingWindow::Exists() { return g_instance != nullptr; }

int CPowerSamplingWindow::GetColumnCount() const { return 2 + m_channels * (m_averageLength ? 2 : 1); }

QString CPowerSamplingWindow::GetColumnHeader(int column) const {
  if (column == 0) return QStringLiteral("Index");
  if (column == 1) return QStringLiteral("Time");
  if (column < 2 || column >= GetColumnCount()) return QString();
  const int perChannel = m_averageLength ? 2 : 1;
  const int channel = (column - 2) / perChannel;
  const bool average = (column - 2) % perChannel == 1;
  return QStringLiteral("Ch %1%2").arg(channel).arg(average ? QStringLiteral(" Avg") : QString());
}

QString CPowerSamplingWindow::GetPowerColumnName(int index) const {
  return GetColumnHeader(index + 2) + QStringLiteral(" [mA]");
}
