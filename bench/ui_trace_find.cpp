// Find All in the trace: a literal over 1,000,000 instruction rows in 2,500 function blocks, the rows
// repeating 4,000 addresses as loops do, so that the row texts come from the search's cache. Without the
// find results window and the event slices. Goal: under 1 s.
#include <benchmark/benchmark.h>

#include <QString>
#include <vector>

#include "ui/windows/source/find_replace_dialog.h"
#include "ui/windows/trace/trace_search.h"

namespace {

constexpr I64 kBlocks = 2500;
constexpr I64 kRowsPerBlock = 400;
constexpr U64 kAddresses = 4000;

class Rows : public CTraceSearchRows {
 public:
  I64 GetFuncBlockCount() const override { return kBlocks; }
  I64 GetFuncBlockInstCount(I64) const override { return kRowsPerBlock; }
  bool IsExpanded(I64) const override { return true; }
  U64 GetRowAddress(I64 f, I64 r) const override {
    return 0x08000000 + 2 * ((static_cast<U64>(f) * 37 + static_cast<U64>(r)) % kAddresses);
  }
  QString GetHeaderText(I64 f) const override { return QStringLiteral("  function_%1 400 ").arg(f); }
  QString GetInstText(U64 a) const override {
    const QString text =
        QStringLiteral("%1   %2  ").arg(a, 8, 16, QLatin1Char('0')).arg(QStringLiteral("2d e9 f0 41"), -12) +
        (a % 6 == 0 ? QStringLiteral("bl      main") : QStringLiteral("ldr     r3, [r7, #4]"));
    return text.leftJustified(50) + QStringLiteral("x = table[i] + offset;");
  }
  I32 GetSourceColumn(U64) const override { return 50; }
  I32 GetEncodingStart() const override { return 11; }
  I32 GetAsmStart() const override { return 23; }
};

void BM_FindAllLiteral(benchmark::State& state) {
  Rows rows;
  CTraceSearch search(rows);
  FIND_OPTIONS options;
  const QRegularExpression pattern =
      CFindReplaceDialog::BuildPattern(QStringLiteral("bl      main"), options);
  I64 matches = 0;
  for (auto _ : state) {
    matches = 0;
    search.FindAll(pattern, TRACE_LOOK_IN_ALL, [&](const TRACE_MATCH&, const QString&, U64) { ++matches; });
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["rows"] = static_cast<double>(kBlocks * (kRowsPerBlock + 1));
}
BENCHMARK(BM_FindAllLiteral)->Unit(benchmark::kMillisecond);

}  // namespace
