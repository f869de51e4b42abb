// Symbol store lookups on a large program: 10,000 address-to-line and 10,000 name lookups.
// The program is CORVANE_BENCH_ELF (an ELF executable with full DWARF, e.g. a -g build of the
// application linked with -no-pie); without it the fixture cm4_cpp serves.
#include <benchmark/benchmark.h>

#include <QString>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "debuginfo/functions.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"

namespace {

std::string ProgramPath() {
  // The variable wins whenever it is set, even to a path that does not open; the fixture is used
  // only when it is unset.
  if (const char* env = std::getenv("CORVANE_BENCH_ELF")) return env;
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../tests/firmware/bin/cm4_cpp.elf";
}

struct Program {
  // Stays false on each early return below, so the benchmarks must check it before they use the
  // lists.
  bool ok = false;
  std::vector<U64> addrs;
  std::vector<QString> names;
};

Program& Opened() {
  // Opens the store once per process and leaves it open, because the lookups ask the open store
  // and not this struct. The fixed seed picks the same addresses and names for the same program on
  // each run.
  static Program p = [] {
    Program r;
    Wiring_InstallAll();
    if (ELFW_Open(QString::fromStdString(ProgramPath())) != 0) return r;
    std::mt19937_64 rng(1);
    const QList<U64>& lines = ELFW_GetLineAddrs();
    QList<ELF_SYM_HANDLE> functions = ELFW_GetFunctions();
    // Each pick needs a line address and its successor, hence at least two.
    if (lines.size() < 2 || functions.isEmpty()) return r;
    // The upper bound is inclusive, so size - 2 keeps lines[k + 1] inside the list.
    std::uniform_int_distribution<qsizetype> pickLine(0, lines.size() - 2);
    for (int i = 0; i < 10000; ++i) {
      qsizetype k = pickLine(rng);
      U64 span = lines[k + 1] - lines[k];
      // Picks a spot anywhere between two neighbouring line addresses: for 0x100 and 0x106 the
      // span is 6 and the result is 0x100 to 0x105. A span of 0 or 1 takes the start itself, which
      // also avoids a modulo by zero.
      r.addrs.push_back(lines[k] + (span > 1 ? rng() % span : 0));
    }
    std::uniform_int_distribution<qsizetype> pickFn(0, functions.size() - 1);
    // Draws with repetition, so a program with fewer functions still yields 10,000 names. Empty
    // names are drawn again.
    while (r.names.size() < 10000) {
      QString n = ELFW_PlainSymbolName(functions[pickFn(rng)]);
      if (!n.isEmpty()) r.names.push_back(n);
    }
    r.ok = true;
    return r;
  }();
  return p;
}

// Registered ahead of the lookups, and benchmarks run in registration order by default. The order
// matters: the ELFW_Close here would otherwise shut the store that Opened opens only once.
void BM_OpenStore(benchmark::State& state) {
  Wiring_InstallAll();
  for (auto _ : state) {
    if (ELFW_Open(QString::fromStdString(ProgramPath())) != 0) {
      state.SkipWithError("program file not found");
      return;
    }
    state.counters["line addrs"] = static_cast<double>(ELFW_GetLineAddrCount());
    state.counters["functions"] = static_cast<double>(ELFW_GetFunctions().size());
    ELFW_Close();
  }
}
BENCHMARK(BM_OpenStore)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AddressToLine10k(benchmark::State& state) {
  // Called outside the timed loop, so opening the program and picking the addresses are not
  // measured.
  Program& p = Opened();
  if (!p.ok) {
    state.SkipWithError("program file not found");
    return;
  }
  for (auto _ : state)
    for (U64 a : p.addrs) benchmark::DoNotOptimize(ELFW_GetSrcLocAt(a));
  state.SetItemsProcessed(state.iterations() * static_cast<I64>(p.addrs.size()));
}
BENCHMARK(BM_AddressToLine10k)->Unit(benchmark::kMillisecond);

void BM_FunctionAt10k(benchmark::State& state) {
  Program& p = Opened();
  if (!p.ok) {
    state.SkipWithError("program file not found");
    return;
  }
  // Asks for the same addresses as BM_AddressToLine10k, so the two times can be compared directly.
  for (auto _ : state)
    for (U64 a : p.addrs) benchmark::DoNotOptimize(ELFW_GetFunctionAt(a, false));
  state.SetItemsProcessed(state.iterations() * static_cast<I64>(p.addrs.size()));
}
BENCHMARK(BM_FunctionAt10k)->Unit(benchmark::kMillisecond);

void BM_NameLookup10k(benchmark::State& state) {
  Program& p = Opened();
  if (!p.ok) {
    state.SkipWithError("program file not found");
    return;
  }
  for (auto _ : state)
    for (const QString& n : p.names)
      benchmark::DoNotOptimize(ELFW_FindSymbolsByName(n, true, false, false, true, true));
  state.SetItemsProcessed(state.iterations() * static_cast<I64>(p.names.size()));
}
BENCHMARK(BM_NameLookup10k)->Unit(benchmark::kMillisecond);

}  // namespace
