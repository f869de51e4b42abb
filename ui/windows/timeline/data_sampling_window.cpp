#include "ui/windows/timeline/data_sampling_window.h"

#include "project/fifo_buffer.h"

namespace {
CDataSamplingWindow* g_instance = nullptr;
}  // namespace

CDataSamplingWindow::CDataSamplingWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Data Sampling")) {
  if (!g_instance) g_instance = this;
}

CDataSamplingWindow::~CDataSamplingWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CDataSamplingWindow* CDataSamplingWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CDataSamplingWindow(parent);
  return g_instance;
}

bool CDataSamplingWindow::Exists() { return g_instance != nullptr; }

bool CDataSamplingWindow::IsSampleableExpression(const QString& expression) {
  return !expression.trimmed().isEmpty();
}

void CDataSamplingWindow::AddItemByText(const QString& text) {
  m_expressions << text;
  UpdateRecordSize();
}

void CDataSamplingWindow::Clear() {
  m_expressions.clear();
  UpdateRecordSize();
}

void CDataSamplingWindow::UpdateRecordSize() {
  CFifoBuffer::DataSamples().SetRecordSize(8 + 8 * static_cast<U32>(m_expressions.size()), 0, 8);
}
