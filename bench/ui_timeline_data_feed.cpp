// One tick of the timeline's data pane: 25,000 new data-sampling records of four expressions taken from the
// ring into the summaries and statistics of the four graphs, with the view refresh it asks for. Goal: under
// 5 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <cstring>
#include <vector>

#include "project/fifo_buffer.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/sampling/data_sampling_model.h"
#include "ui/windows/timeline/timeline_window.h"

namespace {

constexpr U64 kBatch = 25000;
constexpr int kGraphs = 4;
constexpr U64 kRecordSize = 8 + 8 * kGraphs;

// 1 kHz records: a time stamp in microseconds, then one value per expression.
void AppendDataRecords(U64 first, U64 count) {
  std::vector<U8> bytes(count * kRecordSize);
  for (U64 i = 0; i < count; ++i) {
    const U64 n = first + i;
    const U64 stamp = n * 1000;
    std::memcpy(&bytes[i * kRecordSize], &stamp, 8);
    for (int g = 0; g < kGraphs; ++g) {
      const double v = std::sin(double(n) * 0.001 * (g + 1)) * 100.0 + double((n * 2654435761u) % 7);
      std::memcpy(&bytes[i * kRecordSize + 8 + 8 * g], &v, 8);
    }
  }
  CDataSamplingModel::Ring().Append(bytes.data(), bytes.size());
}

void BM_DataTickFeedFourGraphs(benchmark::State& state) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_ui_timeline";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
  PlotGraph_SetCount(PLOT_PANE_DATA, 0);
  CDataSamplingSetupModel* setup = CDataSamplingWindow::GetInstance()->GetSetupModel();
  for (const char* e : {"bench_a", "bench_b", "bench_c", "bench_d"}) setup->AddExpression(QLatin1String(e));
  CFifoBuffer& ring = CDataSamplingModel::Ring();
  ring.SetRecordLayout(kRecordSize, 0, 8);
  ring.Resize(4000000 * kRecordSize);
  ring.Reset();
  CTimelineWindow window;
  window.GetPeriodicTimer()->stop();
  window.resize(1200, 800);
  I64 now = 1000;
  window.PeriodicUpdateData(now);  // the first tick builds the four graphs
  U64 next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (ring.GetHeldBytes() + kBatch * kRecordSize > ring.GetCapacity()) ring.Reset();
    AppendDataRecords(next, kBatch);
    next += kBatch;
    now += 25;  // past the 20 ms pacing
    state.ResumeTiming();
    benchmark::DoNotOptimize(window.PeriodicUpdateData(now));
  }
  state.counters["graphs"] = PlotGraph_GetCount(PLOT_PANE_DATA);
  state.counters["unread"] = double(ring.GetUnreadBytes() / kRecordSize);
  setup->Clear();
  PlotGraph_SetCount(PLOT_PANE_DATA, 0);
  ring.Reset();
  ring.Resize(0);
}
BENCHMARK(BM_DataTickFeedFourGraphs)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
