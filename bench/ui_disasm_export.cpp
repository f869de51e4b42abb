// The assembler-source export of a generated program of about 1 MB of Cortex-M code, beside
// arm-none-eabi-objdump -d on the same file (goal: the export within 2x objdump's time), and the CSV
// export of the whole program against the same goal.
// The program is generated once per machine (dasm_image.h).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QThread>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/wiring.h"
#include "child_cpu.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/inst_cache.h"
#include "dasm_image.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "foundation/app.h"
#include "foundation/file.h"
#include "generated_programs.h"
#include "ui/windows/disassembly/dasm.h"
#include "ui/windows/disassembly/disassembly_export_dialog.h"

namespace {

struct OpenProgram {
  bool ok = false;
  OpenProgram() {
    static int argc = 1;
    static char name[] = "bench_ui_disasm";
    static char* argv[] = {name, nullptr};
    // The disassembly window's benchmarks in the same program need widgets.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    App_GuiThreadId = QThread::currentThreadId();
    const std::string elf = GeneratedImage();
    if (elf.empty()) return;
    Wiring_InstallAll();
    CORE_PLUGIN_CONFIG config;
    CorePlugin_FillConfig(0x0E0000FF, &config);
    if (CorePlugin_CheckConfig(&config) != 0 || CorePlugin_Init(&config) != 0) return;
    if (ELFW_Open(QString::fromStdString(elf)) != 0) return;
    InstCache_UpdateFromSections();
    ok = true;
  }
};

}  // namespace

bool OpenGeneratedImage() {
  static OpenProgram program;
  return program.ok;
}

namespace {

void BM_AsmSourceExport(benchmark::State& state) {
  if (!OpenGeneratedImage()) {
    state.SkipWithError("no generated program (arm-none-eabi-gcc missing?)");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    CDASM* context = nullptr;
    const CDASM_OPTIONS options{0, 0x7FFFFFFF, 33400};
    if (CDASM::Create(ELF_GetCurrentFile(), "bench", &options, &context) != 0) {
      state.SkipWithError("create failed");
      return;
    }
    const char* text = nullptr;
    CDASM::Export(context, "bench.s", &text);
    bytes = text ? std::char_traits<char>::length(text) : 0;
    CDASM::Destroy(context);
  }
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AsmSourceExport)->Unit(benchmark::kMillisecond)->Iterations(3);

// The CSV export of the whole program, as Export.Disassembly runs it: the hidden dialog, an in-memory
// file, every function a range.
void BM_CsvExportWholeProgram(benchmark::State& state) {
  if (!OpenGeneratedImage()) {
    state.SkipWithError("no generated program (arm-none-eabi-gcc missing?)");
    return;
  }
  qint64 bytes = 0;
  for (auto _ : state) {
    CDisassemblyExportDialog dialog;
    CDasmExportSettings settings;
    settings.EntityText = QStringLiteral("whole program");
    settings.Options = DASM_EXPORT_AS_CSV;
    dialog.SetSettings(settings);
    QString written;
    QObject::connect(&dialog, &CDialog::FileExported, [&](const QString& name) { written = name; });
    if (dialog.ExportCsv() != 0) {
      state.SkipWithError("export failed");
      return;
    }
    bytes = ZFile::VirtualFileData(written).size();
  }
  state.counters["csv_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CsvExportWholeProgram)->Unit(benchmark::kMillisecond)->Iterations(3);

// The reference: the GNU disassembler over the same file, its output discarded. Its time is the child
// process's CPU time (also as child_cpu_ms), the figure the exports' CPU column compares with.
void BM_ObjdumpReference(benchmark::State& state) {
  const std::string elf = GeneratedImage();
  if (elf.empty()) {
    state.SkipWithError("no generated program");
    return;
  }
  dasm_image::MeasureChildCpu(state, {"arm-none-eabi-objdump", "-d", elf});
}
BENCHMARK(BM_ObjdumpReference)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace
