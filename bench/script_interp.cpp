// Speed of the script interpreter: loading a text and running loops, calls and a recursive function; and a
// loop of 1,000,000 Util.Log calls, each passing a string literal, with the process's resident size before
// and after (goal: flat, the script heap's both ends where they started).
#include <benchmark/benchmark.h>

#include <QString>
#include <cstdio>
#include <string>

#include "script/interp.h"
#include "script/script_host.h"

namespace {

const char* kScript =
    "__int64 total;\n"
    "U8 table[256];\n"
    "int add(int a, int b) { return a + b; }\n"
    "int fib(int n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); }\n"
    "int loop(int n) {\n"
    "  int i;\n"
    "  i = 0;\n"
    "  total = 0;\n"
    "  while (i < n) {\n"
    "    table[i & 255] = i;\n"
    "    total += (i * 3) ^ table[(i + 1) & 255];\n"
    "    i += 1;\n"
    "  }\n"
    "  return total;\n"
    "}\n"
    "int calls(int n) { int i; i = 0; while (i < n) { i = add(i, 1); } return i; }\n";

I64 CallOne(const char* name, I64 arg) {
  I32 kind = 0;
  I64 result = 0;
  Interp_CallFunctionByName(name, 1, &kind, &arg, &result);
  return result;
}

void BM_LoopPasses(benchmark::State& state) {
  Script_Load(kScript);
  for (auto _ : state) benchmark::DoNotOptimize(CallOne("loop", state.range(0)));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoopPasses)->Arg(10000);

void BM_ScriptCalls(benchmark::State& state) {
  Script_Load(kScript);
  for (auto _ : state) benchmark::DoNotOptimize(CallOne("calls", state.range(0)));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScriptCalls)->Arg(10000);

void BM_Fib(benchmark::State& state) {
  Script_Load(kScript);
  for (auto _ : state) benchmark::DoNotOptimize(CallOne("fib", state.range(0)));
}
BENCHMARK(BM_Fib)->Arg(20);

void BM_LoadLargeScript(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += "int g" + std::to_string(i) + ";\nint f" + std::to_string(i) + "(int a) { return a + g" +
            std::to_string(i) + "; }\n";
  QString q = QString::fromStdString(text);
  for (auto _ : state) benchmark::DoNotOptimize(Script_Load(q));
  state.SetBytesProcessed(state.iterations() * I64(text.size()));
}
BENCHMARK(BM_LoadLargeScript);

// The process's resident set size in KiB, from the kernel's status file.
long ResidentKiB() {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, f))
    if (sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  fclose(f);
  return kib;
}

void BM_LogLoopHeap(benchmark::State& state) {
  Script_Load(
      "int logs(int n) {\n"
      "  int i;\n"
      "  i = 0;\n"
      "  while (i < n) {\n"
      "    Util.Log (\"a line of the loop, logged as the user's script logs it\");\n"
      "    i += 1;\n"
      "  }\n"
      "  return i;\n"
      "}\n");
  // A first pass settles the allocator, so that the measured passes show growth only.
  CallOne("logs", 1000);
  const U8* bottom = Script_Context->Bottom;
  const U8* top = Script_Context->Top;
  const long before = ResidentKiB();
  I64 calls = 0;
  for (auto _ : state) calls = CallOne("logs", state.range(0));
  state.counters["calls"] = double(calls);
  state.counters["rss_growth_KiB"] = double(ResidentKiB() - before);
  state.counters["heap_ends_moved"] = double(Script_Context->Bottom != bottom || Script_Context->Top != top);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LogLoopHeap)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
