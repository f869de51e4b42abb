// Disassembly with the script hooks in place: every instruction of cm4_o2.elf's .text through
// Core::GetInstAsmText, once with no disassembly script loaded and once with one whose override patterns
// match nothing (goal: at most 10 % slower). The override pass asks the script for every instruction; the
// plug-in then answers, so the pass after it never runs.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <vector>

#include "arm_program.h"
#include "plugins/javascript_kinds.h"
#include "plugins/javascript_manager.h"

namespace {

// A pattern no Thumb instruction of the program has: three bytes.
const char kScript[] =
    "function init() { Debug.enableOverrideInst([1, 2, 3], [0xFF, 0xFF, 0xFF]); }\n"
    "function printInstAsm(address, inst, mode) { return 'never'; }\n";

// The instruction addresses of .text, empty when the fixture or the plug-in is missing.
const std::vector<U64>& Instructions() {
  static const std::vector<U64> addresses = [] {
    std::vector<U64> out;
#if defined(CORE_ARM_PLUGIN) && defined(CORVANE_FIXTURE_DIR)
    bench_arm::EnsureCoreApp("bench_plugins");
    if (!bench_arm::InitArmPlugin()) return out;
    CorePlugin_SetDasmScriptHooks(JS_GetDasmScriptHooks());
    U64 start = 0, end = 0;
    if (!bench_arm::OpenProgram(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o2.elf"), &start, &end))
      return out;
    Core::AnalyzeAdd(start, end);
    for (U64 a = start; a < end;) {
      out.push_back(a);
      const U32 size = Core::GetInstSize(a);
      a += size ? size : 2;
    }
#endif
    return out;
  }();
  return addresses;
}

void BM_DisassembleWithScript(benchmark::State& state) {
  const std::vector<U64>& addresses = Instructions();
  if (addresses.empty()) {
    state.SkipWithError("Arm core support plug-in or fixture missing");
    return;
  }
  QTemporaryDir dir;
  CJavaScriptManager* scripts = CJavaScriptManager::Instance();
  CJavaScript* script = nullptr;
  if (state.range(0) != 0) {
    const QString path = bench_arm::WriteScript(dir, "nomatch.js", kScript);
    if (path.isEmpty()) {
      state.SkipWithError("cannot write the script");
      return;
    }
    if (scripts->LoadScript(SCRIPT_PLUGIN_DASM, path) != 0) {
      state.SkipWithError("the script did not load");
      return;
    }
    script = scripts->FindScript(path);
    script->CallInit();
  }
  char text[256];
  for (auto _ : state) {
    for (U64 a : addresses) benchmark::DoNotOptimize(Core::GetInstAsmText(a, text, sizeof text));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * addresses.size()));
  state.counters["instructions"] = double(addresses.size());
  if (script) scripts->UnloadScript(script);
}
BENCHMARK(BM_DisassembleWithScript)->Arg(0)->Arg(1)->ArgName("script")->Unit(benchmark::kMillisecond);

}  // namespace
