// Storing instruction trace the way trace reads arrive (200,000 entries a read, a timestamp every 16
// entries) and summing the code profile of a program of 100,000 functions.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "arm_program.h"
#include "core/code_profile.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/trace_store.h"

namespace {

constexpr U64 kRead = 200000;
constexpr U64 kStampEvery = 16;

struct TraceRead {
  std::vector<U64> entries;
  std::vector<QUORIX_STRACE_TIMESTAMP_INFO> stamps;
  std::vector<QUORIX_STRACE_TIMESTAMP_INFO> scratch;
};

// One read of a stretch whose cycles fall by 3 per instruction towards older entries.
TraceRead MakeRead(U64 firstCycle) {
  TraceRead r;
  r.entries.resize(kRead);
  for (U64 i = 0; i < kRead; ++i) r.entries[i] = 0x08000000 + (i * 2 % 0x10000);
  for (U64 i = 0; i < kRead; i += kStampEvery)
    r.stamps.push_back({static_cast<I64>(firstCycle - 3 * i), static_cast<U32>(i), 0});
  return r;
}

U64 StoreBytes() {
  const CHUNK_ARRAY* arrays[] = {&ITraceEntries, &ITraceBlockEnds, &ITraceBlockReasons, &ITraceTimestamps};
  U64 bytes = 0;
  for (const CHUNK_ARRAY* a : arrays)
    bytes += static_cast<U64>(a->NumChunks) * a->ChunkBytes + a->NumChunks * sizeof(void*);
  return bytes;
}

// Stretches of state.range(0) entries, read after each halt; the store holds at most 10 million entries,
// so from the second stretch on every read pushes out the oldest data behind it.
void BM_TraceStoreStretches(benchmark::State& state) {
  const U64 perStretch = static_cast<U64>(state.range(0));
  const int stretches = static_cast<int>(state.range(1));
  U64 stored = 0, bytes = 0, entries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ITrace_FreeBlockLayout();
    ITrace_SetMaxEntries(ITRACE_DEFAULT_MAX_ENTRIES);
    std::vector<TraceRead> reads;
    U64 cycle = 1ull << 40;
    for (U64 n = 0; n < perStretch; n += kRead, cycle -= 3 * kRead) reads.push_back(MakeRead(cycle));
    state.ResumeTiming();
    for (int s = 0; s < stretches; ++s) {
      bool first = true;
      for (TraceRead& r : reads) {
        r.scratch = r.stamps;  // the store writes the records' bases
        stored += ITrace_AddTraceData(r.entries.size(), r.entries.data(), r.scratch.size(), r.scratch.data(),
                                      first, 0, 2, nullptr);
        first = false;
      }
    }
    benchmark::DoNotOptimize(ITraceEntries.NumItems);
    bytes = StoreBytes();
    entries = ITrace_GetLength();
  }
  state.SetItemsProcessed(static_cast<int64_t>(stored));
  state.counters["bytes_per_entry"] = entries ? static_cast<double>(bytes) / static_cast<double>(entries) : 0;
  ITrace_FreeBlockLayout();
}
BENCHMARK(BM_TraceStoreStretches)
    ->Args({10000000, 1})
    ->Args({10000000, 2})
    ->Args({2000000, 10})
    ->Unit(benchmark::kMillisecond);

// 100,000 functions of 64 bytes each (32 two-byte instructions), every instruction counted.
constexpr U64 kFunctions = 100000, kFunctionBytes = 64, kCodeStart = 0x08000000;

void BM_ProfileSumPerFunction(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  if (!bench_arm::InitArmPlugin()) {
    state.SkipWithError("Arm core support plug-in not built");
    return;
  }
  CodeProfile_CreateTables(4);
  for (U64 a = kCodeStart; a < kCodeStart + kFunctions * kFunctionBytes; a += 2)
    CounterTable_Set(CodeProfileFetchCounts, a, (a >> 1) % 7 + 1);
  U64 total = 0;
  if (cached)
    for (U64 f = 0; f < kFunctions; ++f)
      CodeProfile_AnalyzeRange(kCodeStart + f * kFunctionBytes, kCodeStart + (f + 1) * kFunctionBytes);
  for (auto _ : state) {
    if (!cached) {
      state.PauseTiming();
      CodeProfile_ClearCaches();
      state.ResumeTiming();
    }
    total = 0;
    for (U64 f = 0; f < kFunctions; ++f)
      total +=
          CodeProfile_AnalyzeRange(kCodeStart + f * kFunctionBytes, kCodeStart + (f + 1) * kFunctionBytes);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFunctions));
  state.counters["functions"] = static_cast<double>(kFunctions);
  CodeProfile_DestroyTables();
  CorePlugin_Deinit();
}
BENCHMARK(BM_ProfileSumPerFunction)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
