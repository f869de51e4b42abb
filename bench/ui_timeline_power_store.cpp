// One read completion's worth of power samples into the store: 10,000 raw probe samples rebased and
// appended to a ring of 10^7 records, with the 1000-sample moving average updated alongside. The ring is
// full, so every append overwrites and the average reads the samples leaving its window from the ring.
// Goal: under 1 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <vector>

#include "project/fifo_buffer.h"
#include "ui/windows/timeline/sampling/power_sampling_model.h"

namespace {

constexpr U64 kRingRecords = 10000000;
constexpr U32 kBatch = 10000;

void BM_PowerStoreAppendWithAverage(benchmark::State& state) {
  CPowerSamplingModel model;
  CFifoBuffer& ring = CPowerSamplingModel::PowerRing();
  if (ring.Resize(kRingRecords * POWER_RECORD_SIZE) != 0) {
    state.SkipWithError("no room for the ring");
    return;
  }
  model.SetAverageLength(1000);
  std::vector<U64> batch(kBatch);
  U32 stamp = 0;
  auto fill = [&] {
    for (U32 i = 0; i < kBatch; ++i, stamp += 100)
      batch[i] = (U64((stamp * 2654435761u) >> 22) << 32) | stamp;
  };
  // The ring full before timing starts.
  for (U64 n = 0; n < kRingRecords; n += kBatch) {
    fill();
    model.AppendSamples(batch.data(), kBatch);
  }
  for (auto _ : state) {
    state.PauseTiming();
    fill();
    state.ResumeTiming();
    benchmark::DoNotOptimize(model.AppendSamples(batch.data(), kBatch));
  }
  state.counters["records"] = double(CPowerSamplingModel::GetSampleCount());
  model.SetAverageLength(0);
  ring.Resize(0);
}
BENCHMARK(BM_PowerStoreAppendWithAverage)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
