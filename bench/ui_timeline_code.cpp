// One repaint of a 1920 x 400 code pane at Fit Width over 10^6 traced instructions: the call levels of the
// call-level fixture's traced run, repeated, analysed with the Arm plug-in. The painter looks up one block
// per pixel column and level and jumps past every block it finds, so its cost follows the pane's width, not
// the trace. Goal: under 20 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include "code_pane_harness.h"

QFont TestPlotFont() { return QFont(QStringLiteral("DejaVu Sans Mono"), 9); }

namespace {

constexpr size_t kInstructions = 1000000;

void BM_CodePaneRepaintFitWidth(benchmark::State& state) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_ui_timeline";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
  const std::string error = codepane::LoadFixture(0, nullptr, kInstructions);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  {
    codepane::CodePane pane(QSize(1920, 400));
    pane.painter()->setFixedSize(1920, 400);
    pane.FitWidth();
    QImage target(1920, 400, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
      pane.painter()->render(&target);
      benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["instructions"] = double(ITrace_GetAnalysedCount());
    state.counters["levels"] = double(ITrace_GetTopLevel() - ITrace_GetBaseLevel() + 1);
    state.counters["blocks"] = double(pane.painter()->GetCollectedBlocks().size());
  }
  codepane::UnloadFixture();
}
BENCHMARK(BM_CodePaneRepaintFitWidth)->Unit(benchmark::kMillisecond);

}  // namespace
