// One tick of the timeline's power pane over a full ring of 10^7 power records: 10,000 new samples fed into
// the two power graphs (the current and its 10-sample moving average) and the "10 ms" average caption
// updated at the hover time. Feeding takes only the unread records, so the ring's size does not count.
// Goal: under 2 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <vector>

#include "project/fifo_buffer.h"
#include "ui/windows/timeline/plot/graph_data.h"
#include "ui/windows/timeline/power_sampling_window.h"
#include "ui/windows/timeline/sampling/power_sampling_model.h"
#include "ui/windows/timeline/timeline_window.h"

namespace {

constexpr U64 kRingRecords = 10000000;
constexpr U64 kBatch = 10000;

// 10 kHz samples: time stamps 100 us apart, currents from a hash.
void AppendPowerRecords(U64 first, U64 count) {
  std::vector<POWER_SAMPLE_RECORD> records;
  records.reserve(count);
  for (U64 i = first; i < first + count; ++i)
    records.push_back({i * 100, U32(((i + 1) * 0x9E3779B97F4A7C15ull) >> 54), 0});
  CFifoBuffer::PowerSamples().Append(records.data(), records.size() * sizeof(POWER_SAMPLE_RECORD));
}

void BM_PowerTickFeedAndAverage(benchmark::State& state) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_ui_timeline";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
  CFifoBuffer& ring = CFifoBuffer::PowerSamples();
  ring.SetRecordSize(POWER_RECORD_SIZE, 0, 8);
  ring.Resize(kRingRecords * POWER_RECORD_SIZE);
  ring.Reset();
  PlotGraph_SetCount(PLOT_PANE_POWER, 0);
  CPowerSamplingWindow::GetInstance();
  CTimelineWindow window;
  window.GetPeriodicTimer()->stop();
  window.GetUi().comboBoxAvgFilterLen->setCurrentIndex(1);
  window.GetUi().comboBoxAvgFilterTime->setCurrentText(QStringLiteral("10 ms"));
  AppendPowerRecords(0, kRingRecords);
  ring.Consume(ring.GetUnreadBytes());
  I64 now = 1000;
  window.PeriodicUpdatePower(now);
  U64 next = kRingRecords;
  PLOT_VIEW& view = window.GetView(TIMELINE_PANE_POWER);
  for (auto _ : state) {
    state.PauseTiming();
    AppendPowerRecords(next, kBatch);
    next += kBatch;
    view.DataMax = I64(kRingRecords - 1) * 100000000;
    view.MouseTime = view.DataMax / 2;
    now += 250;  // past every throttle: feed, repaint request, status and caption all run
    state.ResumeTiming();
    benchmark::DoNotOptimize(window.PeriodicUpdatePower(now));
  }
  state.counters["graphs"] = PlotGraph_GetCount(PLOT_PANE_POWER);
  PlotGraph_SetCount(PLOT_PANE_POWER, 0);
  ring.Reset();
  ring.Resize(0);
}
BENCHMARK(BM_PowerTickFeedAndAverage)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
