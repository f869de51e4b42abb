// The assembler-source export of a generated program of about 1 MB of Cortex-M code, beside
// arm-none-eabi-objdump -d on the same file (goal: the export within 2x objdump's time).
// The program is generated once per machine into $TMPDIR/corvane-bench-open/dasm_1mb.elf: 24 C units of
// 320 functions each, with switches (branch tables), literals, calls between the functions and data.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QThread>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/wiring.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/inst_cache.h"
#include "dasm_image.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "foundation/app.h"
#include "generated_programs.h"
#include "ui/windows/disassembly/dasm.h"

namespace {

constexpr int kUnits = 24;
constexpr int kFunctions = 320;

std::string UnitSource(int unit) {
  std::ostringstream c;
  c << "extern volatile unsigned sink;\n";
  c << "const unsigned table_" << unit << "[16] = {";
  for (int i = 0; i < 16; ++i) c << (i ? ", " : "") << (unit * 977 + i * 131) % 65521;
  c << "};\n";
  for (int f = 0; f < kFunctions; ++f) {
    const int id = unit * kFunctions + f;
    if (f > 0) c << "int fn_" << id - 1 << "(int a, int b);\n";
    c << "int __attribute__((noinline)) fn_" << id << "(int a, int b) {\n"
      << "  unsigned r = (unsigned)a * " << (id % 97 + 3) << "u + 0x" << std::hex << (0x12340000 + id)
      << std::dec << "u;\n"
      << "  switch (b & 7) {\n";
    for (int k = 0; k < 7; ++k)
      c << "    case " << k << ": r ^= table_" << unit << "[" << (k + id) % 16 << "] + " << k
        << "u; break;\n";
    c << "    default: r += sink; break;\n  }\n"
      << "  for (int i = 0; i < (a & 3); ++i) r = r * 33u + (unsigned)i;\n";
    if (f > 0) c << "  if (r & 1u) r += (unsigned)fn_" << id - 1 << "(b, a);\n";
    c << "  sink = r;\n  return (int)(r >> 3);\n}\n";
  }
  return c.str();
}

}  // namespace

// The ELF file's path, or empty when the tool chain is missing.
std::string GeneratedImage() {
  const std::string dir = bench_programs::WorkDir() + "/dasm_1mb";
  const std::string elf = dir + ".elf";
  if (std::ifstream(elf).good()) return elf;
  bench_programs::Run("mkdir -p " + dir);
  std::ostringstream make;
  std::string objects;
  make << "all: " << elf << "\n";
  for (int u = 0; u < kUnits; ++u) {
    const std::string src = dir + "/unit" + std::to_string(u) + ".c";
    bench_programs::Write(src, UnitSource(u));
    objects += " " + src + ".o";
    make << src << ".o: " << src
         << "\n\tarm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -ffreestanding -O1 -g -c $< -o $@\n";
  }
  bench_programs::Write(dir + "/start.c", std::string(bench_programs::kStartup) +
                                              "volatile unsigned sink;\nint fn_0(int, int);\n"
                                              "int main(void) { return fn_0(1, 2); }\n");
  bench_programs::Write(dir + "/link.ld", bench_programs::kLinkerScript);
  make << dir << "/start.c.o: " << dir
       << "/start.c\n\tarm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -ffreestanding -O1 -g -c $< -o $@\n";
  make << elf << ":" << objects << " " << dir
       << "/start.c.o\n\tarm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -nostartfiles "
       << "-nostdlib -Wl,--no-warn-rwx-segments -T " << dir << "/link.ld $^ -lgcc -o $@\n";
  bench_programs::Write(dir + "/Makefile", make.str());
  if (!bench_programs::Run("make -s -j3 -f " + dir + "/Makefile > /dev/null")) return std::string();
  return elf;
}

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

// The reference: the GNU disassembler over the same file, its output discarded.
void BM_ObjdumpReference(benchmark::State& state) {
  const std::string elf = GeneratedImage();
  if (elf.empty()) {
    state.SkipWithError("no generated program");
    return;
  }
  for (auto _ : state) bench_programs::Run("arm-none-eabi-objdump -d " + elf + " > /dev/null");
}
BENCHMARK(BM_ObjdumpReference)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
