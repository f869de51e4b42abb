// The trace window's rebuild of its display model from the store: 2,000,000 entries in runs over 5,000
// functions, without the event slices' pauses. Goal: under 250 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/trace_store.h"
#include "ui/windows/trace/inst_trace_model.h"

namespace {

constexpr I64 kEntries = 2000000;
constexpr U64 kFunctions = 5000;
constexpr U64 kFunctionSize = 0x200;

// Functions of kFunctionSize bytes from address 0.
ELF_SYM_HANDLE FunctionAt(U64 address) {
  return address / kFunctionSize < kFunctions ? address / kFunctionSize + 1 : 0;
}
void Range(ELF_SYM_HANDLE function, U64* start, U64* size) {
  *start = function ? (function - 1) * kFunctionSize : 0;
  *size = function ? kFunctionSize : 0;
}

// Runs of 400 instructions, each in the next function of a scattered order: 5,000 function blocks.
void FillStore() {
  ITrace_FreeBlockLayout();
  ITrace_SetMaxEntries(kEntries * 2);
  std::vector<U64> pcs(static_cast<size_t>(kEntries));
  for (I64 i = 0; i < kEntries; ++i) {
    const U64 function = (static_cast<U64>(i / 400) * 2654435761u) % kFunctions;
    pcs[static_cast<size_t>(i)] = function * kFunctionSize + 2 * static_cast<U64>(i % 200);
  }
  ITrace_AddTraceData(pcs.size(), pcs.data(), 0, nullptr, 1, 0, 2, nullptr);
}

void BM_TraceRebuild(benchmark::State& state) {
  FillStore();
  I64 functionBlocks = 0;
  for (auto _ : state) {
    CInstTraceModel model;
    model.SetFuncLookup({&FunctionAt, &Range});
    model.RebuildFromStore(0, {});
    benchmark::DoNotOptimize(model.GetInstCount());
    if (model.GetInstCount() != kEntries + 1) state.SkipWithError("wrong row count");
    functionBlocks = model.GetFuncBlockCount();
  }
  state.counters["function_blocks"] = static_cast<double>(functionBlocks);
}
BENCHMARK(BM_TraceRebuild)->Unit(benchmark::kMillisecond);

}  // namespace
