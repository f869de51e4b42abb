// One repaint of a 1920 x 400 graph pane with 4 graphs over 10^7 samples at Fit Width: the drawing asks the
// block summaries once per pixel column and graph, so its cost follows the pane's width, not the samples.
// Goal: under 15 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include "plot_harness.h"

namespace {

constexpr U64 kSamples = 10000000;
constexpr int kGraphs = 4;

// Samples 1 ns apart; values from a hash, so that every column holds a different minimum and maximum.
U64 Count() { return kSamples; }
U64 Time(U64 i) { return i * 1000; }
double Value(U32 id, U64 i) {
  U64 x = (i + 1) * 0x9E3779B97F4A7C15ull ^ (U64(id) << 40);
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  return double(x % 20001) / 100.0 - 100.0 + id * 50;
}
I64 Find(U64 t) { return t / 1000 < kSamples ? I64(t / 1000) : I64(kSamples - 1); }

void BM_GraphPaneRepaintFitWidth(benchmark::State& state) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_ui_timeline";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
  *Plot_GetSourceOps(PLOT_PANE_DATA) = PLOT_SOURCE_OPS{Count, Count, Time, Value, Find, nullptr};
  PlotGraph_SetCount(PLOT_PANE_DATA, 0);
  PlotHarness h(1, QFont(QStringLiteral("DejaVu Sans Mono"), 9), QSize(1920, 400));
  for (int g = 0; g < kGraphs; ++g) h.painter(0)->AddGraph(QStringLiteral("g%1").arg(g), 0, 0, 4, 1, "V");
  h.comboTimeScale->setCurrentIndex(PLOT_TIME_SCALE_FIT);
  h.Refresh();
  QImage target(1920, 400, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    h.painter(0)->render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.counters["columns"] = double(h.painter(0)->GetPlotRect().width());
  PlotGraph_SetCount(PLOT_PANE_DATA, 0);
}
BENCHMARK(BM_GraphPaneRepaintFitWidth)->Unit(benchmark::kMillisecond);

}  // namespace
