// Host calls of a plug-in script: 10,000 calls of a small script function through CJavaScript::CallFunction,
// each evaluating its call text and converting the result (goal: under 50 ms for all of them). Reported
// beside the time: the script heap the collector found alive after them, in objects and texts.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "arm_program.h"

#include "plugins/javascript_kinds.h"
#include "plugins/javascript_manager.h"

namespace {

const char kScript[] =
    "var calls = 0;\n"
    "function init() {}\n"
    "function printInstAsm(address, inst, mode) {\n"
    "  calls++;\n"
    "  return 'mov r' + (mode & 7) + ', #' + (address & 255);\n"
    "}\n";

void BM_PluginHostCalls(benchmark::State& state) {
  bench_arm::EnsureCoreApp("bench_plugins");
  QTemporaryDir dir;
  const QString path = bench_arm::WriteScript(dir, "calls.js", kScript);
  if (path.isEmpty()) {
    state.SkipWithError("cannot write the script");
    return;
  }
  CJavaScriptManager* scripts = CJavaScriptManager::Instance();
  if (scripts->LoadScript(SCRIPT_PLUGIN_DASM, path) != 0) {
    state.SkipWithError("the script did not load");
    return;
  }
  CJavaScript* script = scripts->FindScript(path);
  const int count = int(state.range(0));
  const QStringList args{QStringLiteral("0x8000120"), QStringLiteral("aInst"), QStringLiteral("3")};
  QVariant result;
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) {
      if (script->CallFunction(SCRIPT_CB_DASM_PRINTINSTASM, args, &result) != 0) {
        state.SkipWithError("a call failed");
        break;
      }
    }
  }
  script->GetContext()->collectGarbage();
  const ESHeapStats heap = script->GetContext()->heapStats();
  state.counters["heap_objects"] = double(heap.objects);
  state.counters["heap_texts"] = double(heap.texts);
  state.counters["heap_text_units"] = double(heap.textUnits);
  state.counters["collections"] = double(heap.collections);
  state.counters["calls_per_s"] =
      benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
  scripts->UnloadScript(script);
}
BENCHMARK(BM_PluginHostCalls)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
