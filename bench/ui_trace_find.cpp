// Find All in the trace: a literal over 1,000,000 instruction rows in 2,500 function blocks, the rows
// repeating 4,000 addresses as loops do, so that the row texts come from the search's cache. Without the
// find results window and the event slices. Goal: under 1 s.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <utility>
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

namespace {

long RssKiB() {
  FILE* f = fopen("/proc/self/statm", "r");
  long pages = 0, rss = 0;
  if (f) {
    if (fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
    fclose(f);
  }
  return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

// A busy loop's trace at users' size: 4,200,000 instruction rows in 10,000 function blocks over 6,000
// addresses, an Assembly Code search for a mnemonic 1.8 % of the rows hold (as 76,879 of 4,194,305 did).
// The walk serves events as the find dialog does (each hundredth of the rows, or 20 ms after the last time,
// looked at every 256 rows); "stall_ms" is the longest stretch between two servings, "rss_growth_MiB" the
// resident size it added (and that in per cent of this small process; the figure is of a 750 MB one).
// Goals: within 2 s, growth under 10 %, no stall over 250 ms.
class BusyRows : public CTraceSearchRows {
 public:
  I64 GetFuncBlockCount() const override { return 10000; }
  I64 GetFuncBlockInstCount(I64) const override { return 420; }
  bool IsExpanded(I64) const override { return true; }
  U64 GetRowAddress(I64 f, I64 r) const override {
    return 0x00000400 + 2 * ((static_cast<U64>(f) * 53 + static_cast<U64>(r)) % 6000);
  }
  QString GetHeaderText(I64 f) const override {
    return QStringLiteral("  Loop::step_%1() 420 ").arg(f % 300);
  }
  QString GetInstText(U64 a) const override {
    const QString text =
        QStringLiteral("%1   ").arg(a, 8, 16, QLatin1Char('0')) +
        (a % 112 == 0 ? QStringLiteral("movs    r0, #1") : QStringLiteral("ldr     r3, [r7, #4]"));
    return a % 4 == 0 ? text.leftJustified(42) + QStringLiteral("state = next(state);") : text;
  }
  I32 GetSourceColumn(U64) const override { return 42; }
  I32 GetEncodingStart() const override { return 8; }
  I32 GetAsmStart() const override { return 11; }
};

void BM_FindAllAssemblyIn4MRows(benchmark::State& state) {
  BusyRows rows;
  FIND_OPTIONS options;
  const QRegularExpression pattern = CFindReplaceDialog::BuildPattern(QStringLiteral("movs"), options);
  const I64 total = rows.GetFuncBlockCount() * (rows.GetFuncBlockInstCount(0) + 1);
  I64 matches = 0;
  double stallMs = 0, growth = 0, growthMiB = 0;
  for (auto _ : state) {
    CTraceSearch search(rows);
    std::vector<std::pair<TRIPLE, int>> found;  // what the results window keeps of each match
    matches = 0;
    const long before = RssKiB();
    QElapsedTimer clock, slice;
    clock.start();
    slice.start();
    I64 counted = 0, sinceClock = 0;
    qint64 longest = 0;
    search.FindAll(
        pattern, TRACE_LOOK_IN_ASM,
        [&](const TRACE_MATCH& m, const QString&, U64) {
          ++matches;
          found.emplace_back(m.Pos, m.Length);
        },
        [&] {
          bool serve = ++counted >= total / 100;
          if (serve) counted = 0;
          if (++sinceClock >= 256) {
            sinceClock = 0;
            serve = serve || slice.elapsed() >= 20;
          }
          if (serve) {
            longest = std::max(longest, slice.nsecsElapsed());
            slice.restart();
          }
          return true;
        });
    longest = std::max(longest, slice.nsecsElapsed());
    stallMs = static_cast<double>(longest) / 1e6;
    const long after = RssKiB();
    growth = 100.0 * static_cast<double>(after - before) / static_cast<double>(std::max(before, 1L));
    growthMiB = static_cast<double>(after - before) / 1024.0;
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["rows"] = static_cast<double>(total);
  state.counters["stall_ms"] = stallMs;
  state.counters["rss_growth_pct"] = growth;
  state.counters["rss_growth_MiB"] = growthMiB;
}
BENCHMARK(BM_FindAllAssemblyIn4MRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
