// Export.DataGraphs of a data sampling table of 1,000,000 rows (two expressions) to a file on disk, through
// the command as the console runs it (goal: above 20 MB/s of CSV written). Run with
// QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <cstring>

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/mainwindow/main_window.h"
#include "app/startup.h"
#include "bench/bench_main_window.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "project/fifo_buffer.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/sampling/data_sampling_model.h"

namespace {

CMainWindow* ExportMain() { return Bench_MainWindow(); }

void BM_ExportDataGraphs(benchmark::State& state) {
  ExportMain();
  constexpr U64 kRows = 1000000;
  CDataSamplingWindow* window = CDataSamplingWindow::GetInstance();
  window->Clear();
  // Straight into the store: without a program the window would refuse both names.
  window->GetSetupModel()->AddExpression(QStringLiteral("counter"));
  window->GetSetupModel()->AddExpression(QStringLiteral("level"));
  CFifoBuffer& ring = CFifoBuffer::DataSamples();
  if (ring.Resize(24 * kRows) != 0) {
    state.SkipWithError("no room for the samples");
    return;
  }
  for (U64 i = 0; i < kRows; ++i) {
    const I64 time = static_cast<I64>(i * 125);
    const double values[2] = {double(i * 7), -double(i % 1000)};
    U8 record[24];
    std::memcpy(record, &time, 8);
    std::memcpy(record + 8, values, 16);
    ring.Append(record, sizeof record);
  }
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("data.csv"));
  const int id = CmdTable_FindCommandId(QStringLiteral("Export.DataGraphs"));
  qint64 bytes = 0;
  for (auto _ : state) {
    if (CmdTable_ExecuteCommand(id, path) != 0) {
      state.SkipWithError("export failed");
      break;
    }
    bytes += QFileInfo(path).size();
  }
  state.SetBytesProcessed(bytes);
  state.counters["rows"] = static_cast<double>(kRows);
  window->Clear();
  ring.Resize(0);
}
BENCHMARK(BM_ExportDataGraphs)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
