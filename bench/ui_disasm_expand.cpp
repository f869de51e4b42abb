// Expand All in the source window over one unit of the generated 1 MB program (about 5,400 lines, nearly
// all with code): the disassembly text of every line prepared a function at a time, then the inline rows
// inserted (goal under 200 ms). The text cache is emptied before each run.
#include <benchmark/benchmark.h>

#include "core/dasm_cache.h"
#include "dasm_image.h"
#include "generated_programs.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

namespace {

void BM_ExpandAllOfAGeneratedUnit(benchmark::State& state) {
  if (!OpenGeneratedImage()) {
    state.SkipWithError("no generated program (arm-none-eabi-gcc missing?)");
    return;
  }
  CSourceWindow* w = CSourceWindow::GetInstance();
  w->resize(900, 600);
  w->Open(QString::fromStdString(bench_programs::WorkDir() + "/dasm_1mb/unit0.c"));
  CSourceEditor* e = w->GetEditor();
  if (e->GetLineCount() < 5000) {
    state.SkipWithError("the unit's document did not open");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    e->CollapseAll(true);
    Core::ClearDisasmCache();
    state.ResumeTiming();
    w->ExpandAll();
  }
  state.counters["lines"] = e->GetLineCount();
  state.counters["rows"] = e->GetRowCount();
}
BENCHMARK(BM_ExpandAllOfAGeneratedUnit)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
