#include "ui/windows/timeline/data_sampling_window.h"

#include <cstring>

#include "project/fifo_buffer.h"
#include "ui/widgets/table_widget.h"
#include "ui/windows/timeline/sampling_table_model.h"

namespace {
CDataSamplingWindow* g_instance = nullptr;

// The ring's records as the table reads them: 8 bytes time stamp, then 8 bytes per expression.
U64 RecordCount() {
  const CFifoBuffer& ring = CFifoBuffer::DataSamples();
  const U64 size = ring.GetRecordSize();
  return size && ring.GetData() ? ring.GetHeldBytes() / size : 0;
}

U64 RecordField(U64 index, U64 offset) {
  const CFifoBuffer& ring = CFifoBuffer::DataSamples();
  const U64 recordSize = ring.GetRecordSize();
  if (!ring.GetData() || recordSize < offset + 8 || index >= RecordCount()) return 0;
  U64 at = ring.GetReadOffset() + index * recordSize;
  if (at >= ring.GetSize()) at -= ring.GetSize();
  U64 value;
  std::memcpy(&value, ring.GetData() + at + offset, 8);
  return value;
}

}  // namespace

CDataSamplingWindow::CDataSamplingWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Data Sampling")) {
  if (!g_instance) g_instance = this;
  m_model = new CSamplingTableModel(
      RecordCount,
      [this] {
        return QStringList{QStringLiteral("Index"), QStringLiteral("Time")} + m_expressions;
      },
      [](U64 row, int column) -> QString {
        if (column == 0) return QString::number(row);
        if (column == 1) return QString::number(RecordField(row, 0));
        return QString::number(static_cast<I64>(RecordField(row, 8 * static_cast<U64>(column - 1))));
      },
      this);
  m_table = new CTableWidget(this);
  // The table's own export menu entry finds its command by this name.
  m_table->setObjectName(QStringLiteral("Data Sampling Table"));
  m_table->SetModel(m_model);
  setCentralWidget(m_table);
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
  m_model->Refresh();
}

bool CDataSamplingWindow::ExportTable(const QString& path) {
  m_model->Refresh();
  return m_table->ExportToFile(path);
}
