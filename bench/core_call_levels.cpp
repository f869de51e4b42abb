// Call-level analysis of 10 million and of 100 million trace entries, fed in batches of 200,000 from the
// newest entry backwards as the timeline feeds it. The trace repeats the traced run of the call-level
// fixture from main's first call on (mutual recursion, SysTick and PendSV interrupts, a tail call), one loop
// body of main after the other, analysed with the Arm plug-in and the fixture's function table.
#include <benchmark/benchmark.h>

#include <QString>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "arm_program.h"
#include "core/func_ranges.h"
#include "core/trace_call_levels.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"

namespace {

constexpr U32 kBatch = 200000;

// One loop body of main, newest first: repeated, it is the trace of a run that never ends. Empty when the
// fixture or the plug-in is missing.
const std::vector<U64>& Period() {
  static const std::vector<U64> period = [] {
    std::vector<U64> out;
#ifdef CORE_ARM_PLUGIN
    if (!bench_arm::InitArmPlugin()) return out;
    U64 textStart = 0, textEnd = 0;
    ELF_FILE* file = bench_arm::OpenProgram(
        QStringLiteral(CORVANE_SOURCE_DIR "/tests/firmware/bin/cm4_calllevels.elf"), &textStart, &textEnd);
    if (!file) return out;
    Core::AnalyzeAdd(0, textEnd);
    ITrace_ResetFunctionRanges(file);

    std::vector<U64> run;
    std::ifstream in(CORVANE_SOURCE_DIR "/tests/core/calllevels/cm4_calllevels.trace");
    std::string line;
    while (std::getline(in, line))
      if (!line.empty() && line[0] != '#') run.push_back(std::stoull(line, nullptr, 16));
    // From main's first call to the return of its last ping_f call: a loop body of main.
    const I32 main = ELF_FindElfSymbolByName("main");
    if (main < 0 || run.empty()) return out;
    const U64 mainStart = ELF_RoundSymbolValue(ELF_GetElfSymbol(file, static_cast<U32>(main)));
    const U32 mainFn = ITrace_FindFunctionIndex(mainStart);
    size_t first = 0, last = run.size();
    while (first < run.size() && ITrace_FindFunctionIndex(run[first]) != mainFn) ++first;
    const U32 tail = ITrace_FindFunctionIndex(
        ELF_RoundSymbolValue(ELF_GetElfSymbol(file, static_cast<U32>(ELF_FindElfSymbolByName("tail_step")))));
    for (size_t i = run.size(); i-- > first;)
      if (ITrace_FindFunctionIndex(run[i]) == tail) {
        last = i;  // main's own call of tail_step, after its ping_f calls
        break;
      }
    while (last > first && ITrace_FindFunctionIndex(run[last - 1]) != mainFn) --last;
    out.assign(run.begin() + static_cast<std::ptrdiff_t>(first),
               run.begin() + static_cast<std::ptrdiff_t>(last));
    std::reverse(out.begin(), out.end());
#endif
    return out;
  }();
  return period;
}

// Feeds `total` entries of the endless run, newest first, and settles what waits for older ones.
U64 Feed(U64 total) {
  const std::vector<U64>& period = Period();
  std::vector<U64> batch(kBatch);
  size_t next = 0;
  ITrace_ResetCallLevels();
  for (U64 fed = 0; fed < total;) {
    const U32 n = static_cast<U32>(std::min<U64>(kBatch, total - fed));
    for (U32 i = 0; i < n; ++i) {
      batch[i] = period[next];
      if (++next == period.size()) next = 0;
    }
    ITrace_UpdateCallLevels(n, batch.data());
    fed += n;
  }
  ITrace_FlushCallLevels();
  U64 segments = 0;
  for (int l = ITrace_GetBaseLevel(); l <= ITrace_GetTopLevel(); ++l)
    segments += static_cast<U64>(ITrace_GetCallLevelEntryCount(static_cast<U8>(l)));
  return segments;
}

void BM_CallLevels(benchmark::State& state) {
  const U64 total = static_cast<U64>(state.range(0));
  if (Period().empty()) {
    state.SkipWithError("call-level fixture or Arm plug-in missing");
    return;
  }
  U64 segments = 0;
  for (auto _ : state) {
    segments = Feed(total);
    benchmark::DoNotOptimize(ITrace_GetAnalysedCount());
  }
  state.counters["entries"] = static_cast<double>(ITrace_GetAnalysedCount());
  state.counters["segments"] = static_cast<double>(segments);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * total));
  ITrace_ResetCallLevels();
}
BENCHMARK(BM_CallLevels)->Arg(10000000)->Arg(100000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
