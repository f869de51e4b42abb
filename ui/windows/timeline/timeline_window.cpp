#include "ui/windows/timeline/timeline_window.h"

#include "project/fifo_buffer.h"

namespace {
CTimelineWindow* g_instance = nullptr;
}  // namespace

CTimelineWindow::CTimelineWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Timeline")) {
  if (!g_instance) g_instance = this;
}

CTimelineWindow::~CTimelineWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CTimelineWindow* CTimelineWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CTimelineWindow(parent);
  return g_instance;
}

bool CTimelineWindow::Exists() { return g_instance != nullptr; }

void CTimelineWindow::ResetData() {
  CFifoBuffer::DataSamples().Reset();
  CFifoBuffer::PowerSamples().Reset();
  ++m_resets;
}
