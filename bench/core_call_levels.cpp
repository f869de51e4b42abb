// Call-level analysis of 10 million trace entries, fed in batches of 200,000 from the newest entry
// backwards as the timeline feeds it. The trace repeats the traced run of the call-level fixture from
// main's first call on (mutual recursion, SysTick and PendSV interrupts, a tail call), analysed with the
// Arm plug-in and the fixture's function table.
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

constexpr U64 kEntries = 10000000;
constexpr U32 kBatch = 200000;

// The trace, newest first; empty when the fixture or the plug-in is missing.
const std::vector<U64>& Trace() {
  static const std::vector<U64> trace = [] {
    std::vector<U64> out;
#ifdef CORE_ARM_PLUGIN
    if (!bench_arm::InitArmPlugin()) return out;
    U64 textStart = 0, textEnd = 0;
    ELF_FILE* file = bench_arm::OpenProgram(
        QStringLiteral(CORVANE_SOURCE_DIR "/tests/firmware/bin/cm4_calllevels.elf"), &textStart, &textEnd);
    if (!file) return out;
    Core::AnalyzeAdd(0, textEnd);
    ITrace_ResetFunctionRanges(file);
    ITrace_BuildHandlerCallees();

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
    while (out.size() < kEntries)
      for (size_t i = first; i < last && out.size() < kEntries; ++i) out.push_back(run[i]);
    std::reverse(out.begin(), out.end());
#endif
    return out;
  }();
  return trace;
}

void BM_CallLevels10M(benchmark::State& state) {
  const std::vector<U64>& trace = Trace();
  if (trace.size() != kEntries) {
    state.SkipWithError("call-level fixture or Arm plug-in missing");
    return;
  }
  U64 segments = 0;
  for (auto _ : state) {
    ITrace_ResetCallLevels();
    for (U64 p = 0; p < trace.size(); p += kBatch)
      ITrace_UpdateCallLevels(static_cast<U32>(std::min<U64>(kBatch, trace.size() - p)), trace.data() + p);
    benchmark::DoNotOptimize(ITrace_GetAnalysedCount());
    segments = 0;
    for (int l = ITrace_GetBaseLevel(); l <= ITrace_GetTopLevel(); ++l)
      segments += static_cast<U64>(ITrace_GetCallLevelEntryCount(static_cast<U8>(l)));
  }
  state.counters["entries"] = static_cast<double>(ITrace_GetAnalysedCount());
  state.counters["segments"] = static_cast<double>(segments);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * trace.size()));
}
BENCHMARK(BM_CallLevels10M)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
