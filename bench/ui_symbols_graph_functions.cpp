// The call graph window's Init on cm4_cpp.elf (the engine's node table, edges from every function's code
// through the core support plug-in's decoder, roots, the top-level rows with their totals and children) and
// the functions window's Rebuild on cm4_store.elf (every function with its inlined instances), off screen,
// without a target. Goals: under 100 ms and under 50 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstring>

#include "app/wiring.h"
#include "core/core_plugin_host.h"
#include "core/inst_cache.h"
#include "debuginfo/elfw.h"
#include "ui/windows/symbols/call_graph_window.h"
#include "ui/windows/symbols/functions_window.h"

namespace {

QApplication* App() {
  static int argc = 1;
  static char name[] = "bench_ui_symbols";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// The program file with the Cortex-M core support plug-in and its code in the instruction store.
bool OpenProgram(benchmark::State& state, const char* fixture) {
  App();
  Wiring_InstallAll();
  CORE_PLUGIN_CONFIG config;
  std::memset(&config, 0, sizeof config);
  CorePlugin_FillConfig(0x0E000001, &config);
  if (CorePlugin_Init(&config) != 0) {
    state.SkipWithError("no core support plug-in");
    return false;
  }
  if (ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/%1.elf").arg(QLatin1String(fixture))) != 0) {
    state.SkipWithError("the program file does not open");
    return false;
  }
  InstCache_Clear();
  InstCache_UpdateFromSections();
  return true;
}

void CloseProgram() {
  InstCache_Clear();
  ELFW_Close();
  CorePlugin_Deinit();
}

void BM_CallGraphInit(benchmark::State& state) {
  if (!OpenProgram(state, "cm4_cpp")) return;
  CCallGraphWindow* window = CCallGraphWindow::GetInstance();
  for (auto _ : state) {
    window->Init();
    window->EnsureBuilt();
    benchmark::DoNotOptimize(window->GetCallGraphModel()->rowCount());
  }
  state.counters["functions"] = CallGraph_RowCount;
  state.counters["roots"] = window->GetCallGraphModel()->rowCount();
  window->Clear();
  CloseProgram();
}
BENCHMARK(BM_CallGraphInit)->Unit(benchmark::kMillisecond);

void BM_FunctionsRebuild(benchmark::State& state) {
  if (!OpenProgram(state, "cm4_store")) return;
  CFunctionsWindow* window = CFunctionsWindow::GetInstance();
  for (auto _ : state) {
    window->GetFunctionsModel()->Rebuild();
    benchmark::DoNotOptimize(window->GetFunctionsModel()->rowCount());
  }
  state.counters["rows"] = window->GetFunctionsModel()->rowCount();
  window->Clear();
  CloseProgram();
}
BENCHMARK(BM_FunctionsRebuild)->Unit(benchmark::kMillisecond);

}  // namespace
