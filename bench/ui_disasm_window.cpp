// The disassembly window on the generated 1 MB program: ShowAddress at a function with the first paint of
// the canvas (goal under 10 ms), and a fill of 10,000 instructions (goal under 50 ms), each with the text
// cache emptied first; arm-none-eabi-objdump -d over the same range is timed beside the fill.
#include <benchmark/benchmark.h>

#include <QWidget>

#include <string>
#include <vector>

#include "child_cpu.h"
#include "core/dasm_cache.h"
#include "core/inst_walk.h"
#include "dasm_image.h"
#include "expr/expr_services.h"
#include "generated_programs.h"
#include "ui/windows/disassembly/disassembly_window.h"

namespace {

U64 FunctionAddr(const char* name) {
  U64 address = ~0ull, size = 0;
  if (!Expr_EvaluateAddress(QString::fromLatin1(name), &address, &size)) return ~0ull;
  return address & ~1ull;
}

CDisassemblyWindow* Window() {
  static CDisassemblyWindow* window = [] {
    CDisassemblyWindow* w = CDisassemblyWindow::GetInstance();
    w->resize(900, 600);
    w->show();
    return w;
  }();
  return window;
}

// [start, end) of 10,000 instructions from a function in the middle of the program.
bool FillRange(U64* start, U64* end) {
  *start = FunctionAddr("fn_3000");
  if (*start == ~0ull) return false;
  std::vector<U64> table(10000, ~0ull);
  if (Core::ListInstAddrs(*start, *start + 40000, 10000, table.data()) < 0 || table.back() == ~0ull)
    return false;
  *end = table.back() + 1;
  return true;
}

void BM_ShowAddressAndFirstPaint(benchmark::State& state) {
  if (!OpenGeneratedImage()) {
    state.SkipWithError("no generated program (arm-none-eabi-gcc missing?)");
    return;
  }
  CDisassemblyWindow* w = Window();
  const U64 address = FunctionAddr("fn_4000");
  if (address == ~0ull) {
    state.SkipWithError("no fn_4000");
    return;
  }
  for (auto _ : state) {
    Core::ClearDisasmCache();
    w->ShowAddress(address, true, false);
    w->GetCanvas()->repaint();
  }
  state.counters["lines"] = static_cast<double>(w->GetRange().Lines.size());
}
BENCHMARK(BM_ShowAddressAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_Fill10000Instructions(benchmark::State& state) {
  if (!OpenGeneratedImage()) {
    state.SkipWithError("no generated program (arm-none-eabi-gcc missing?)");
    return;
  }
  CDisassemblyWindow* w = Window();
  U64 start = 0, end = 0;
  if (!FillRange(&start, &end)) {
    state.SkipWithError("no range of 10,000 instructions");
    return;
  }
  for (auto _ : state) {
    Core::ClearDisasmCache();
    w->ArrangeRange(start, end);
  }
  state.counters["lines"] = static_cast<double>(w->GetRange().Lines.size());
}
BENCHMARK(BM_Fill10000Instructions)->Unit(benchmark::kMillisecond);

// The reference: the GNU disassembler over the same 10,000 instructions, its output discarded.
void BM_Fill10000ObjdumpReference(benchmark::State& state) {
  if (!OpenGeneratedImage()) {
    state.SkipWithError("no generated program");
    return;
  }
  U64 start = 0, end = 0;
  if (!FillRange(&start, &end)) {
    state.SkipWithError("no range");
    return;
  }
  const std::vector<std::string> command = {"arm-none-eabi-objdump", "-d",
                                            "--start-address=" + std::to_string(start),
                                            "--stop-address=" + std::to_string(end), GeneratedImage()};
  dasm_image::MeasureChildCpu(state, command);
}
BENCHMARK(BM_Fill10000ObjdumpReference)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace
