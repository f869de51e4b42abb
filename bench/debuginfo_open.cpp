// Opening large generated firmware through the symbol store, beside gdb-multiarch -batch loading the
// same file. The programs are generated and built once per machine (arm-none-eabi-gcc) into
// $TMPDIR/corvane-bench-open:
//   c300x120  300 C units x 120 functions, DWARF 5, -O0 (about 14 MB)
//   cpp_inl   160 C++ units sharing a header of classes, templates and inlines, DWARF 5, -O2
// The counters gdb_ms and gdb_peak_MB are gdb's wall time and peak resident size for
// "gdb-multiarch -batch -ex 'info line main' FILE" (read from /usr/bin/time -v); store_peak_MB is
// this process's peak resident size after the opens (a process-wide figure: run one program per
// process, --benchmark_filter=BM_StoreOpen/0 or /1, for each program's own peak); first_open_peak_MB
// is the peak after the first open alone, the figure comparable with gdb's single load.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QDir>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/wiring.h"
#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"

namespace {

std::string WorkDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-bench-open";
  QDir().mkpath(QString::fromStdString(dir));
  return dir;
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

const char* const kStartup =
    "extern int main(void);\n"
    "void Reset_Handler(void) { main(); for (;;) {} }\n"
    "__attribute__((section(\".vectors\"), used)) void (*const vectors[2])(void) = {"
    "(void (*)(void))0x20020000, Reset_Handler};\n";

const char* const kLinkerScript =
    "MEMORY { FLASH (rx) : ORIGIN = 0, LENGTH = 64M  RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 64M }\n"
    "SECTIONS { .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) } > FLASH\n"
    "  .data : { *(.data*) } > RAM AT > FLASH  .bss : { *(.bss*) *(COMMON) } > RAM }\n";

// Builds the program once; the path of the ELF file, or empty when the tool chain is missing.
std::string Program(const std::string& name) {
  std::string dir = WorkDir() + "/" + name;
  std::string elf = dir + ".elf";
  if (std::ifstream(elf).good()) return elf;
  QDir().mkpath(QString::fromStdString(dir));
  const char* flags = "-mcpu=cortex-m4 -mthumb -ffreestanding -gdwarf-5 -g";
  std::ostringstream make;
  make << "all: " << elf << "\n";
  std::string objects;
  bool cpp = name == "cpp_inl";
  int units = cpp ? 160 : 300;
  if (cpp) {
    std::ostringstream h;
    h << "#pragma once\nextern volatile unsigned sink;\n"
         "struct Lock { explicit Lock(unsigned t) : t_(t) { sink = sink + t; } ~Lock() { sink = sink - t_; } "
         "unsigned t_; };\n"
         "template <typename T, int N> struct Ring { T items[N]; int head = 0;\n"
         "  void push(T v) { items[head] = v; head = (head + 1) % N; sink = sink + head; }\n"
         "  T sum() const { T s = 0; for (int i = 0; i < N; ++i) s += items[i]; return s; } };\n"
         "template <typename T> inline T twice(T v) { sink = sink ^ (unsigned)v; return v + v; }\n"
         "static inline unsigned mix(unsigned a, unsigned b) { sink = sink + 1; return a * 31u ^ b; }\n";
    Write(dir + "/common.h", h.str());
  }
  for (int u = 0; u < units; ++u) {
    std::ostringstream src;
    std::string file = dir + "/unit" + std::to_string(u) + (cpp ? ".cpp" : ".c");
    if (cpp) {
      src << "#include \"common.h\"\n";
      for (int f = 0; f < 40; ++f)
        src << "__attribute__((noinline)) unsigned u" << u << "_f" << f << "(unsigned x) {\n"
            << "  Lock l(x); Ring<unsigned, 8> r; for (unsigned i = 0; i < x % 9; ++i) r.push(twice(i + "
               "x));\n"
            << "  auto k = [&](unsigned v) { return mix(v, r.sum()); };\n"
            << "  return k(x) + twice<unsigned>(l.t_);\n}\n";
    } else {
      src << "struct rec" << u << " { int a; unsigned b[4]; struct rec" << u << " *next; };\n"
          << "volatile int g" << u << ";\nstruct rec" << u << " r" << u << ";\n";
      for (int f = 0; f < 120; ++f)
        src << "int u" << u << "_f" << f << "(int x, struct rec" << u << " *p) {\n"
            << "  int local = x * " << f << "; unsigned k;\n"
            << "  for (k = 0; k < 4; ++k) { p->b[k] += (unsigned)local; local ^= (int)k; }\n"
            << "  if (p->next) local += p->next->a;\n  g" << u << " = local;\n  return local + p->a;\n}\n";
    }
    Write(file, src.str());
    std::string object = file + ".o";
    objects += " " + object;
    make << object << ": " << file << "\n\t"
         << (cpp ? "arm-none-eabi-g++ -O2 -std=c++17 -fno-exceptions -fno-rtti" : "arm-none-eabi-gcc -O0")
         << " " << flags << " -c $< -o $@\n";
  }
  std::ostringstream mainSrc;
  mainSrc << (cpp ? "extern \"C\" " : "") << "int main(void) { return 0; }\n";
  if (cpp) mainSrc << "volatile unsigned sink;\n";
  Write(dir + "/main.c", std::string(kStartup) + (cpp ? "" : mainSrc.str()));
  Write(dir + "/main2.cpp", cpp ? mainSrc.str() : "");
  Write(dir + "/link.ld", kLinkerScript);
  make << elf << ":" << objects << "\n\tarm-none-eabi-gcc " << flags << " -O0 -c " << dir << "/main.c -o "
       << dir << "/main.o\n";
  if (cpp)
    make << "\tarm-none-eabi-g++ " << flags << " -c " << dir << "/main2.cpp -o " << dir << "/main2.o\n";
  make << "\tarm-none-eabi-gcc " << flags << " -nostdlib -nostartfiles -Wl,--no-warn-rwx-segments -T " << dir
       << "/link.ld " << dir << "/main.o" << (cpp ? " " + dir + "/main2.o" : "") << objects
       << " -Wl,--unresolved-symbols=ignore-all -o $@\n";
  Write(dir + "/Makefile", make.str());
  if (!Run("make -s -j4 -f " + dir + "/Makefile > /dev/null")) return {};
  return elf;
}

// gdb's wall time and peak resident size loading the file, measured once per file.
void MeasureGdb(const std::string& elf, double* ms, double* peakMb) {
  *ms = *peakMb = 0;
  std::string log = elf + ".gdb-time";
  auto started = std::chrono::steady_clock::now();
  if (!Run("/usr/bin/time -v gdb-multiarch -nx -batch -ex 'info line main' " + elf + " > /dev/null 2> " +
           log))
    return;
  *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find("Maximum resident set size (kbytes): ");
    if (at != std::string::npos) *peakMb = std::stod(line.substr(at + 36)) / 1024.0;
  }
}

double PeakMb() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

const char* const kPrograms[] = {"c300x120", "cpp_inl"};

void BM_StoreOpen(benchmark::State& state) {
  static bool wired = (Wiring_InstallAll(), true);
  (void)wired;
  const char* name = kPrograms[state.range(0)];
  std::string elf = Program(name);
  if (elf.empty()) {
    state.SkipWithError("arm-none-eabi-gcc missing: program not generated");
    return;
  }
  QString path = QString::fromStdString(elf);
  double firstPeak = 0;
  for (auto _ : state) {
    if (ELFW_Open(path) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    if (firstPeak == 0) firstPeak = PeakMb();
    benchmark::DoNotOptimize(ELFW_GetFunctions().size());
    state.PauseTiming();
    ELFW_Close();
    state.ResumeTiming();
  }
  double gdbMs = 0, gdbPeak = 0;
  MeasureGdb(elf, &gdbMs, &gdbPeak);
  std::ifstream size(elf, std::ios::ate | std::ios::binary);
  state.counters["file_MB"] = static_cast<double>(size.tellg()) / (1024.0 * 1024.0);
  state.counters["gdb_ms"] = gdbMs;
  state.counters["gdb_peak_MB"] = gdbPeak;
  state.counters["store_peak_MB"] = PeakMb();
  state.counters["first_open_peak_MB"] = firstPeak;
  state.SetLabel(name);
}
BENCHMARK(BM_StoreOpen)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
