// Opening the data breakpoint dialog on cm4_store.elf: the expression list takes every variable of the
// program (sorted by lower-cased name), the remembered settings are read, the record shown and the dialog
// put on screen (off screen here), then closed, which writes the settings. Goal: under 50 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>

#include "app/wiring.h"
#include "debuginfo/elfw.h"
#include "ui/windows/breakpoints/watchpoint_dialog.h"

namespace {

void BM_OpenDataBreakpointDialog(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "bench_ui_breakpoint_dialogs";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  Wiring_InstallAll();
  if (ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_store.elf")) != 0) {
    state.SkipWithError("cm4_store.elf does not open");
    return;
  }
  int items = 0;
  for (auto _ : state) {
    auto* dialog = new CWatchpointDialog;
    dialog->SetWatchpoint(CWatchpoint());
    dialog->SetMode(0);
    dialog->show();
    QApplication::processEvents();
    items = dialog->comboBoxExpression->count();
    dialog->close();
    delete dialog;
  }
  state.counters["items"] = items;
  state.counters["variables"] = static_cast<double>(ELFW_VariableSymbols().size());
  ELFW_Close();
}
BENCHMARK(BM_OpenDataBreakpointDialog)->Unit(benchmark::kMillisecond);

}  // namespace
