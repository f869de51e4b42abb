// The DWARF load of a program file, and handle queries on the loaded lists.
#include <benchmark/benchmark.h>

#include <string>

#include "debuginfo/dwarf_die.h"

namespace {

std::string Fixture(const char* name) {
  // The path is built from the source path the compiler was given. If that was relative, the
  // fixture is found only from a matching working directory.
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../tests/firmware/bin/" + name + ".elf";
}

// Indexed by the benchmark argument, so the DenseRange(0, 2) below must grow with this list.
const char* const kFixtures[] = {"cm4_o0", "cm4_cpp", "rv64"};

void BM_OpenWithDwarfAndClose(benchmark::State& state) {
  std::string path = Fixture(kFixtures[state.range(0)]);
  for (auto _ : state) {
    ELF_FILE* file = ELF_Open(path.c_str(), 1);
    if (!file) {
      state.SkipWithError("fixture missing");
      return;
    }
    benchmark::DoNotOptimize(ELF_GetDieListCount(file, ELF_DIE_LIST_FUNCTIONS));
    ELF_Close(file);
  }
  state.SetLabel(kFixtures[state.range(0)]);
}
BENCHMARK(BM_OpenWithDwarfAndClose)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_HandleQueries(benchmark::State& state) {
  ELF_FILE* file = ELF_Open(Fixture("cm4_cpp").c_str(), 1);
  if (!file) {
    state.SkipWithError("fixture missing");
    return;
  }
  // Runs on over the iterations, so the total goes to SetItemsProcessed without multiplying by the
  // iteration count. One item is one handle with its four queries, not one query.
  U64 items = 0;
  for (auto _ : state) {
    for (U32 key : {16u, 46u, 52u}) {
      U64 n = ELF_GetDieListCount(file, key);
      for (U64 i = 0; i < n; ++i) {
        ELF_SYM_HANDLE h = ELF_MakeDieHandle(file, ELF_GetDieListEntry(file, key, i));
        benchmark::DoNotOptimize(ELF_GetSymbolTag(h));
        benchmark::DoNotOptimize(ELF_GetSymbolRawName(h));
        benchmark::DoNotOptimize(ELF_GetSymbolSize(h));
        benchmark::DoNotOptimize(ELF_GetResolvedType(h, false));
        ++items;
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(items));
  ELF_Close(file);
}
BENCHMARK(BM_HandleQueries);

}  // namespace
