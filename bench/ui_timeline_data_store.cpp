// One read completion's worth of data samples into the store: a 200,000-byte read of two 4-byte
// expressions of the demo program (20,000 blocks of 12 bytes), each block evaluated once per expression.
// Goal: under 20 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "expr/expr_hooks.h"
#include "foundation/ctype_info.h"
#include "project/fifo_buffer.h"
#include "ui/windows/timeline/sampling/data_sampling_model.h"

namespace {

I32 Ilp32(U32, U32 baseType, CORE_CTYPE_INFO* info) {
  static const struct {
    U32 size;
    U8 isSigned;
  } kTypes[] = {{0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}, {4, 1}, {4, 0}, {4, 1}, {4, 0},
                {8, 1}, {8, 0}, {4, 1}, {8, 1}, {8, 1}, {1, 0}, {4, 0}, {4, 1}};
  // The table has 17 entries, so types 0 to 16 are answered: type 3 gives 2 bytes, signed. From 17
  // on the result is -1 and info stays untouched.
  if (baseType >= sizeof(kTypes) / sizeof(kTypes[0])) return -1;
  info->ByteSize = kTypes[baseType].size;
  info->IsSigned = kTypes[baseType].isSigned;
  return 0;
}

void BM_DataStoreConvertRead(benchmark::State& state) {
  // The setup model is a window table model, which measures the fonts of its rows.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_ui_timeline";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
  // The reset comes first, as it would otherwise wipe the alignment and pointer size set below.
  Core::GetStaticInfo() = {};
  Core::GetStaticInfo().InstAlignment = 2;
  Core::GetStaticInfo().PointerSize = 4;
  Core::InstallCoreCallbacks();
  // Assigned after InstallCoreCallbacks, so that Ilp32 is the query in force whatever that call
  // installs.
  Core::CTypeInfoQuery = Ilp32;
  ELFW_InstallStoreParts();
  Expr_InstallHooks();
  if (ELFW_Open(QStringLiteral(CORVANE_SOURCE_DIR "/tests/firmware/bin/demo_cm4.elf")) != 0) {
    state.SkipWithError("no demo program");
    return;
  }
  CDataSamplingSetupModel setup(nullptr);
  setup.Clear();
  CDataSamplingModel::Ring().Resize(16000000);
  setup.AddExpression(QStringLiteral("demo_temperature"));
  setup.AddExpression(QStringLiteral("demo_samples"));
  U64 sampled = 0;
  for (const EXPR_RANGE& range : CDataSamplingModel::GetSampledRanges()) sampled += range.Size;
  // A block is a 4-byte stamp followed by the sampled bytes: 4 + 8 = 12.
  const U32 block = 4 + U32(sampled);
  // The fill loop below writes two 4-byte values at fixed offsets 4 and 8, so it is right only for
  // exactly 8 sampled bytes.
  if (sampled != 8) {
    state.SkipWithError("unexpected sampled memory");
    return;
  }
  std::vector<U8> raw(200000);
  // Only whole blocks are written: 200,000 / 12 gives 16,666, and the last 8 bytes stay zero.
  for (U32 i = 0; i + block <= raw.size(); i += block) {
    // Stamps rise by 1000 per block, so offset 24 is block 2 with stamp 2000. The largest,
    // 16,665,000, fits in 32 bits.
    const U32 stamp = i / block * 1000;
    const float t = 20.0f + float(i % 97);
    const U32 n = i / block;
    std::memcpy(raw.data() + i, &stamp, 4);
    std::memcpy(raw.data() + i + 4, &t, 4);
    std::memcpy(raw.data() + i + 8, &n, 4);
  }
  U64 appended = 0;
  // Every pass appends the same bytes, so the stamps start again from 0 each time.
  for (auto _ : state)
    appended += CDataSamplingModel::AppendSamples(raw.data(), static_cast<U32>(raw.size()));
  benchmark::DoNotOptimize(appended);
  state.counters["blocks"] = double(raw.size() / block);
  setup.Clear();
  ELFW_Close();
}
BENCHMARK(BM_DataStoreConvertRead)->Unit(benchmark::kMillisecond);

}  // namespace
