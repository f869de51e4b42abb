#include "ui/windows/timeline/power_sampling_window.h"

#include <cstring>

#include "project/fifo_buffer.h"
#include "ui/widgets/table_widget.h"
#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/sampling_table_model.h"

namespace {
CPowerSamplingWindow* g_instance = nullptr;

// A power record: U32 time stamp in microseconds, U32 current.
constexpr U64 kRecordSize = 8;

// The held records as the graphs read them, taken once per call: the graphs ask sample by sample.
struct RING_VIEW {
  const U8* Data;
  U64 Size;
  U64 Oldest;  // byte offset of the oldest record
  U64 Count;
};

RING_VIEW View() {
  const CFifoBuffer& ring = CFifoBuffer::PowerSamples();
  const bool ours = ring.GetRecordSize() == kRecordSize && ring.GetData();
  return {ring.GetData(), ring.GetSize(), ring.GetReadOffset(), ours ? ring.GetHeldBytes() / kRecordSize : 0};
}

U32 Field(const RING_VIEW& v, U64 index, int offset) {
  if (index >= v.Count) return 0;
  U64 at = v.Oldest + index * kRecordSize;
  if (at >= v.Size) at -= v.Size;
  U32 value;
  std::memcpy(&value, v.Data + at + offset, 4);
  return value;
}

U64 SampleCount() { return View().Count; }

U64 MaxSampleCount() { return CFifoBuffer::PowerSamples().GetCapacity(); }

// Picoseconds after the oldest sample held.
U64 TimeOf(const RING_VIEW& v, U64 index) { return U64(Field(v, index, 0) - Field(v, 0, 0)) * 1000000; }
U64 SampleTime(U64 index) { return TimeOf(View(), index); }

// Graph 0 the current, graph 1 (while the average is on) its moving average over the samples held.
double SampleValue(U32 id, U64 index) {
  const RING_VIEW v = View();
  if (id == 0) return Field(v, index, 4);
  const int length = g_instance ? g_instance->GetAverageLength() : 0;
  if (id != 1 || length <= 0) return 0;
  const U64 first = index + 1 >= U64(length) ? index + 1 - U64(length) : 0;
  double sum = 0;
  for (U64 i = first; i <= index; ++i) sum += Field(v, i, 4);
  return sum / double(index - first + 1);
}

I64 FindSampleAtTime(U64 time) {
  const RING_VIEW v = View();
  I64 low = 0, high = I64(v.Count) - 1, found = -1;
  while (low <= high) {
    const I64 mid = low + (high - low) / 2;
    if (TimeOf(v, U64(mid)) <= time) {
      found = mid;
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return found;
}

}  // namespace

CPowerSamplingWindow::CPowerSamplingWindow(QWidget* parent)
    : CWindow(parent, QStringLiteral("Power Sampling")) {
  if (!g_instance) g_instance = this;
  CFifoBuffer& ring = CFifoBuffer::PowerSamples();
  if (!ring.GetRecordSize()) ring.SetRecordSize(kRecordSize, 0, 4);
  PLOT_SOURCE_OPS* ops = Plot_GetSourceOps(PLOT_PANE_POWER);
  ops->pfGetSampleCount = SampleCount;
  ops->pfGetMaxSampleCount = MaxSampleCount;
  ops->pfGetSampleTime = SampleTime;
  ops->pfGetSampleValue = SampleValue;
  ops->pfFindSampleAtTime = FindSampleAtTime;

  m_model = new CSamplingTableModel(
      SampleCount,
      [this] {
        QStringList titles;
        for (int c = 0; c < GetColumnCount(); ++c) titles << GetColumnHeader(c);
        return titles;
      },
      [this](U64 row, int column) -> QString {
        if (column == 0) return QString::number(row);
        const RING_VIEW v = View();
        if (column == 1) return QString::number(Field(v, row, 0) - Field(v, 0, 0));
        const bool average = m_averageLength && (column - 2) % 2 == 1;
        if (!average) return QString::number(Field(v, row, 4));
        return QString::number(SampleValue(1, row), 'f', 3);
      },
      this);
  m_table = new CTableWidget(this);
  // The table's own export menu entry finds its command by this name.
  m_table->setObjectName(QStringLiteral("Power Sampling Table"));
  m_table->SetModel(m_model);
  setCentralWidget(m_table);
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

void CPowerSamplingWindow::SetAverageLength(int length) {
  m_averageLength = length > 0 ? length : 0;
  m_model->Refresh();
}

bool CPowerSamplingWindow::ExportTable(const QString& path) {
  m_model->Refresh();
  return m_table->ExportToFile(path);
}

QString CPowerSamplingWindow::GetPowerColumnName(int index) const {
  return GetColumnHeader(index + 2) + QStringLiteral(" [mA]");
}
