// A watch window of 100 expressions (the globals of demo_cm4.elf, members and elements among them)
// re-evaluated as at a halt: every expression evaluated and the rows handed to the model, off screen,
// without a target. Goal: under 10 ms.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "app/wiring.h"
#include "debuginfo/elfw.h"
#include "ui/windows/symbols/watch_window.h"

namespace {

void BM_WatchReevaluate100(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "bench_ui_symbols";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
  Wiring_InstallAll();
  if (ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/demo_cm4.elf")) != 0) {
    state.SkipWithError("demo_cm4.elf does not open");
    return;
  }
  QStringList texts;
  for (ELF_SYM_HANDLE handle : ELFW_GlobalVariables()) texts << ELFW_GetSymbolName(handle);
  texts << QStringLiteral("sensors[1].name[0]") << QStringLiteral("matrix[1][2]")
        << QStringLiteral("status_flags.level") << QStringLiteral("*active_sensor");
  auto* window = new CWatchWindow(nullptr, 1);
  window->resize(800, 600);
  for (int i = 0; i < 100 && !texts.isEmpty(); ++i) window->AddItemByText(texts[i % texts.size()]);
  for (auto _ : state) {
    window->OnUpdateTimerTimeout();
    benchmark::DoNotOptimize(window->GetWatchModel()->rowCount());
  }
  state.counters["rows"] = window->GetWatchModel()->rowCount() - 1;
  delete window;
  ELFW_Close();
}
BENCHMARK(BM_WatchReevaluate100)->Unit(benchmark::kMillisecond);

}  // namespace
