// Look-ups of the instruction-information store and reads of the target memory cache, both back-ends.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/inst_store.h"
#include "core/mem_cache.h"

namespace {

void BM_InstStoreLookup(benchmark::State& state) {
  const INST_STORE_OPS* ops = InstStore_GetOps(static_cast<U32>(state.range(0)));
  ops->Create();
  CORE_INST_INFO info = {};
  info.Size = 2;
  const U64 base = 0x08000000;
  // Inserts 0x40000 / 2 = 131,072 entries, one for each even offset.
  for (U64 a = 0; a < 0x40000; a += 2) ops->Insert(base + a, &info);
  U64 a = 0;
  for (auto _ : state) {
    CORE_INST_INFO out;
    benchmark::DoNotOptimize(ops->Lookup(&out, base + a));
    // Wraps within the inserted range: 0x3FFFE + 2 = 0x40000, masked to 0. Each lookup therefore
    // asks for an address that was inserted.
    a = (a + 2) & 0x3FFFF;
  }
  ops->Destroy();
}
BENCHMARK(BM_InstStoreLookup)->Arg(4)->Arg(8);

void BM_MemCacheRead(benchmark::State& state) {
  const MEM_CACHE_OPS* c = MemCache_GetOps(static_cast<U32>(state.range(0)));
  c->Create(0);
  std::vector<U8> bytes(0x20000, 0x5A), out(static_cast<size_t>(state.range(1)));
  // Covers 0x20000000 to 0x2001FFFF. The reads start at 0x2000FF00: 16 bytes end at 0x2000FF0F,
  // while 4096 bytes run on to 0x20010EFF and so cross 0x20010000, still inside the written range.
  c->Write("", 0x20000000, static_cast<U32>(bytes.size()), bytes.data(), nullptr);
  for (auto _ : state)
    benchmark::DoNotOptimize(c->Read("", 0x2000FF00, static_cast<U32>(out.size()), out.data(), nullptr));
  state.SetBytesProcessed(state.iterations() * state.range(1));
  c->Destroy();
}
BENCHMARK(BM_MemCacheRead)->Args({4, 16})->Args({8, 16})->Args({4, 4096})->Args({8, 4096});

}  // namespace
