// The line questions the code profile's instruction export asks of every function of the generated
// c300x120 program (36,000 functions, Arm plug-in loaded): the function's line spans, each span's location
// and that location's address blocks inside the span.
//   BM_FunctionLineUnits/warm:0/units:0  the spans and blocks computed (their caches emptied before each
//   pass) BM_FunctionLineUnits/warm:1/units:0  answered as the export asks them, after the profile tree asked
//   once
//   .../units:1                          the same by ELFW_GetSrcLineUnits, one question per function
//   .../threads:7                        the warm questions split over 7 threads, as the export's workers ask
#include <benchmark/benchmark.h>

#include <QString>

#include <string>
#include <vector>

#include "bench/arm_core_open.h"
#include "bench/generated_programs.h"
#include "debuginfo/elfw.h"
#include "debuginfo/functions.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"

namespace {

struct LINE_SETUP {
  std::vector<ELFW_ADDR_RANGE> functions;
  const char* error = nullptr;
};

LINE_SETUP& Setup() {
  static LINE_SETUP s = [] {
    LINE_SETUP r;
#ifndef CORE_ARM_PLUGIN
    r.error = "Arm plug-in not built";
#else
    std::string elf;
    if ((r.error = bench_programs::LargeProgram(&elf)) != nullptr) return r;
    r.error = bench_programs::OpenOnArmCore(elf, CORE_ARM_PLUGIN);
    if (r.error) return r;
    for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) {
      const ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(f);
      if (range.second != 0) r.functions.push_back(range);
    }
#endif
    return r;
  }();
  return s;
}

U64 AskFunctions(const LINE_SETUP& s, size_t first, size_t step, bool units) {
  U64 blocks = 0;
  for (size_t k = first; k < s.functions.size(); k += step) {
    if (units) {
      for (const ELFW_SRC_LINE_UNIT& unit : ELFW_GetSrcLineUnits({s.functions[k]}))
        blocks += static_cast<U64>(unit.Blocks.size());
      continue;
    }
    for (const ELFW_ADDR_RANGE& span : ELFW_GetSrcLineSpans({s.functions[k]})) {
      const CSrcLoc loc = ELFW_GetSrcLocAt(span.first);
      blocks += static_cast<U64>(ELFW_GetSrcLocAddrBlocks(loc, span).size());
    }
  }
  return blocks;
}

void BM_FunctionLineUnits(benchmark::State& state) {
  LINE_SETUP& s = Setup();
  if (s.error) {
    state.SkipWithError(s.error);
    return;
  }
  const bool warm = state.range(0) != 0;
  const bool units = state.range(1) != 0;
  if (warm && state.thread_index() == 0) AskFunctions(s, 0, 1, units);
  U64 blocks = 0;
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      ELFW_ClearCodePieceCaches();
      state.ResumeTiming();
    }
    blocks = AskFunctions(s, static_cast<size_t>(state.thread_index()), static_cast<size_t>(state.threads()),
                          units);
    benchmark::DoNotOptimize(blocks);
  }
  state.counters["functions"] = static_cast<double>(s.functions.size());
  state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BM_FunctionLineUnits)
    ->ArgNames({"warm", "units"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_FunctionLineUnits)
    ->ArgNames({"warm", "units"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Threads(7)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
