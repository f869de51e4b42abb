// Lookups of the ELF module: the 64-bit key map, the function index and the section indexes.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "debuginfo/elf.h"
#include "debuginfo/u64map.h"

namespace {

std::string FixturePath() {
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../tests/firmware/bin/cm4_cpp.elf";
}

void BM_U64MapInsert(benchmark::State& state) {
  const U64 n = static_cast<U64>(state.range(0));
  for (auto _ : state) {
    U64MAP* map = U64MAP_New(n / 10, 1, false);
    // The product is the key that BM_U64MapFind looks up, and k + 1 is the value, which is
    // therefore never 0. Multiplying by an odd constant modulo 2^64 maps different k to different
    // keys, so no insert meets a duplicate; k = 0 gives key 0.
    for (U64 k = 0; k < n; ++k) U64MAP_Insert(map, k + 1, k * 0x9E3779B97F4A7C15ull);
    benchmark::DoNotOptimize(map->count);
    U64MAP_Free(map);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_U64MapInsert)->Arg(1000)->Arg(100000);

void BM_U64MapFind(benchmark::State& state) {
  const U64 n = static_cast<U64>(state.range(0));
  U64MAP* map = U64MAP_New(n / 10, 1, false);
  for (U64 k = 0; k < n; ++k) U64MAP_Insert(map, k + 1, k * 0x9E3779B97F4A7C15ull);
  std::mt19937_64 rng(1);
  // rng() % n lies in 0 to n - 1, the range of k inserted above, so the lookups ask for present
  // keys only. The cost of drawing the number is part of the measured time.
  for (auto _ : state) benchmark::DoNotOptimize(U64MAP_Find(map, (rng() % n) * 0x9E3779B97F4A7C15ull));
  U64MAP_Free(map);
}
BENCHMARK(BM_U64MapFind)->Arg(1000)->Arg(100000);

void BM_FindFunctionByAddr(benchmark::State& state) {
  ELF_FILE* file = ELF_Open(FixturePath().c_str(), 1);
  if (!file) {
    state.SkipWithError("fixture missing");
    return;
  }
  // The fixed seed makes each run ask for the same sequence of addresses.
  std::mt19937_64 rng(2);
  for (auto _ : state) benchmark::DoNotOptimize(ELF_FindElfSymbolByAddr(file, rng() % 0x2000, false));
  ELF_Close(file);
}
BENCHMARK(BM_FindFunctionByAddr);

// Ascending addresses, as a disassembly walk asks: the cursor keeps each step short.
void BM_NextSectionStartAscending(benchmark::State& state) {
  ELF_FILE* file = ELF_Open(FixturePath().c_str(), 1);
  if (!file) {
    state.SkipWithError("fixture missing");
    return;
  }
  U64 address = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ELF_GetNextSectionStart(address, nullptr));
    // Wraps from 0x3FFE to 0, so one step in 8,192 goes backwards and the others ascend by 2.
    address = (address + 2) & 0x3FFF;
  }
  ELF_Close(file);
}
BENCHMARK(BM_NextSectionStartAscending);

}  // namespace
