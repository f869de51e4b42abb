// The global data window's Init on cm4_store.elf (every global of the program made a node, duplicates by
// address and by constant name dropped, the model reset with state backup and restore), off screen, without
// a target. Goal: under 50 ms.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "app/wiring.h"
#include "debuginfo/elfw.h"
#include "ui/windows/symbols/globals_window.h"
#include "ui/windows/symbols/symbols_data_model.h"

namespace {

void BM_GlobalsInit(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "bench_ui_symbols";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  Wiring_InstallAll();
  if (ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_store.elf")) != 0) {
    state.SkipWithError("cm4_store.elf does not open");
    return;
  }
  CGlobalsWindow* window = CGlobalsWindow::GetInstance();
  window->resize(800, 600);
  for (auto _ : state) {
    window->Init();
    benchmark::DoNotOptimize(window->GetSymbolsModel()->rowCount());
  }
  state.counters["rows"] = window->GetSymbolsModel()->rowCount();
  state.counters["globals"] = static_cast<double>(ELFW_GlobalVariables().size());
  window->Clear();
  ELFW_Close();
}
BENCHMARK(BM_GlobalsInit)->Unit(benchmark::kMillisecond);

}  // namespace
