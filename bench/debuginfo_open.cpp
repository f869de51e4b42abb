// Opening large programs through the symbol store to the first answer of "info line main", beside
// gdb-multiarch -batch answering the same, and 10,000 address-to-line and 10,000 name look-ups over all
// units beside addr2line and gdb. The generated programs are built once per machine
// (arm-none-eabi-gcc) into $TMPDIR/corvane-bench-open:
//   c300x120  300 C units x 120 functions, DWARF 5, -O0 (about 14 MB)
//   cpp_inl   160 C++ units sharing a header of classes, templates and inlines, DWARF 5, -O2
//   self      this build's own program (app/corvane beside bench/), its debug sections decompressed with
//             objcopy and its type made ET_EXEC (the store opens executables; the bytes are the same)
//   cpp_own   debuginfo/, expr/ and core/ of this tree with full DWARF 5 (bench/generated_programs.h)
// The counters gdb_ms, gdb_cpu_ms and gdb_peak_MB are gdb's wall time, CPU time (user and system) and
// peak resident size for "gdb-multiarch -batch -ex 'info line main' FILE" (read from /usr/bin/time -v);
// store_cpu_ms is the open's CPU time over all of this process's threads, the figure to set beside gdb's
// on a loaded machine; store_peak_MB is this process's peak resident size after the opens (a
// process-wide figure: run one program per process, --benchmark_filter=BM_StoreOpen/0 ... /3, for each
// program's own peak); first_open_peak_MB is the peak after the first open alone, the figure comparable
// with gdb's single load. store_addr_cpu_ms and addr2line_cpu_ms are the CPU times of the 10,000
// address questions (the store's after its open, addr2line's whole run); store_open_addr_cpu_ms is the
// store's fresh open and those questions, the figure comparable with addr2line's whole run
// (addr2line_over_store: how many times faster), addr2line_less_load_cpu_ms addr2line's run less a run
// with one question.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QDir>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include <random>
#include <vector>

#include "app/wiring.h"
#include "bench/generated_programs.h"
#include "debuginfo/dwarf_load.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"

namespace {

using namespace bench_programs;

// This build's own program, decompressed and typed as an executable, made once.
std::string SelfProgram() {
  std::string elf = WorkDir() + "/self.elf";
  if (std::ifstream(elf).good()) return elf;
  char exe[4096] = {};
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) return {};
  std::string app = std::string(exe, static_cast<size_t>(n));
  app = app.substr(0, app.rfind('/')) + "/../app/corvane";
  if (!std::ifstream(app).good()) return {};
  if (!Run("objcopy --decompress-debug-sections " + app + " " + elf + ".tmp")) return {};
  std::fstream f(elf + ".tmp", std::ios::in | std::ios::out | std::ios::binary);
  char type[2] = {2, 0};  // e_type ET_EXEC, little endian
  f.seekp(16);
  f.write(type, 2);
  f.close();
  return std::rename((elf + ".tmp").c_str(), elf.c_str()) == 0 ? elf : std::string();
}

// A generated program, or this build's own ("self").
std::string Program(const std::string& name) {
  if (name == "cpp_own") return OwnProgram(CORVANE_SOURCE_DIR, CORVANE_OWN_PROGRAM_FLAGS);
  return name == "self" ? SelfProgram() : GeneratedProgram(name);
}

// Programs for the host are asked of the host's addr2line.
bool HostProgram(const std::string& name) { return name == "self" || name == "cpp_own"; }

// How long gdb may take over the 10,000 name questions; CORVANE_GDB_NAMES_CAP (seconds) sets another cap,
// for runs that compare the address questions only.
int GdbNamesCapSeconds() {
  const char* cap = std::getenv("CORVANE_GDB_NAMES_CAP");
  return cap && std::atoi(cap) > 0 ? std::atoi(cap) : 600;
}

// A tool's wall time, CPU time (user and system, the figure a loaded machine leaves comparable) and peak
// resident size running a command line, measured once.
void MeasureTool(const std::string& command, const std::string& log, double* ms, double* peakMb,
                 double* cpuMs = nullptr) {
  *ms = *peakMb = 0;
  if (cpuMs) *cpuMs = 0;
  auto started = std::chrono::steady_clock::now();
  if (!Run("/usr/bin/time -v " + command + " > /dev/null 2> " + log)) return;
  *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find("Maximum resident set size (kbytes): ");
    if (at != std::string::npos) *peakMb = std::stod(line.substr(at + 36)) / 1024.0;
    for (const char* kind : {"User time (seconds): ", "System time (seconds): "}) {
      at = line.find(kind);
      if (at != std::string::npos && cpuMs) *cpuMs += std::stod(line.substr(at + std::strlen(kind))) * 1000.0;
    }
  }
}

void MeasureGdb(const std::string& elf, double* ms, double* peakMb, double* cpuMs = nullptr) {
  MeasureTool("gdb-multiarch -nx -batch -ex 'info line main' " + elf, elf + ".gdb-time", ms, peakMb, cpuMs);
}

// This process's CPU time, all threads (the loader threads included).
double ProcessCpuMs() {
  timespec t = {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

double PeakMb() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

const char* const kPrograms[] = {"c300x120", "cpp_inl", "self", "cpp_own"};

// The store's answer to "info line main": the main function, its start and the line there.
U32 InfoLineMain() {
  ELF_SYM_HANDLE main = ELFW_GetMainFunction();
  ELFW_ADDR_RANGE range = ELFW_GetSymbolAddrRange(main);
  return ELFW_GetSrcLocAt(range.first).Line;
}

void BM_StoreOpen(benchmark::State& state) {
  static bool wired = (Wiring_InstallAll(), true);
  (void)wired;
  // For comparisons: CORVANE_LOAD_THREADS (the loader threads, 0 their own choice) and CORVANE_SCAN_DIES=0
  // (the loaders walk the DIEs with libdwarf).
  if (const char* threads = std::getenv("CORVANE_LOAD_THREADS")) ELF_SetLoadThreads(std::atoi(threads));
  if (const char* scan = std::getenv("CORVANE_SCAN_DIES")) ELF_SetScanDies(std::atoi(scan) != 0);
  const char* name = kPrograms[state.range(0)];
  std::string elf = Program(name);
  if (elf.empty()) {
    state.SkipWithError("arm-none-eabi-gcc missing: program not generated");
    return;
  }
  QString path = QString::fromStdString(elf);
  double firstPeak = 0, cpuMs = 0;
  for (auto _ : state) {
    const double cpuStart = ProcessCpuMs();
    if (ELFW_Open(path) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    benchmark::DoNotOptimize(InfoLineMain());
    cpuMs += ProcessCpuMs() - cpuStart;
    if (firstPeak == 0) firstPeak = PeakMb();
    state.PauseTiming();
    ELFW_Close();
    state.ResumeTiming();
  }
  double gdbMs = 0, gdbPeak = 0, gdbCpuMs = 0;
  MeasureGdb(elf, &gdbMs, &gdbPeak, &gdbCpuMs);
  state.counters["store_cpu_ms"] = cpuMs / static_cast<double>(state.iterations());
  state.counters["gdb_cpu_ms"] = gdbCpuMs;
  std::ifstream size(elf, std::ios::ate | std::ios::binary);
  state.counters["file_MB"] = static_cast<double>(size.tellg()) / (1024.0 * 1024.0);
  state.counters["gdb_ms"] = gdbMs;
  state.counters["gdb_peak_MB"] = gdbPeak;
  state.counters["store_peak_MB"] = PeakMb();
  state.counters["first_open_peak_MB"] = firstPeak;
  state.SetLabel(name);
}
BENCHMARK(BM_StoreOpen)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

// 10,000 addresses inside the line table and the names of 10,000 functions, over all units of the
// program: the store's time for both (after its open), and addr2line's and gdb's for the same questions
// (their whole runs, and those runs less a run with one question, their load).
void BM_Lookups10k(benchmark::State& state) {
  static bool wired = (Wiring_InstallAll(), true);
  (void)wired;
  const char* name = kPrograms[state.range(0)];
  std::string elf = Program(name);
  // A fresh open, as addr2line's run has one: its CPU time is counted with the address questions, which
  // are asked before anything else touches the store (the names are picked after them).
  const double openCpu0 = ProcessCpuMs();
  if (elf.empty() || ELFW_Open(QString::fromStdString(elf)) != 0) {
    state.SkipWithError("program missing or not opened");
    return;
  }
  const double storeOpenCpuMs = ProcessCpuMs() - openCpu0;
  std::mt19937_64 rng(74);
  const QList<U64>& lines = ELFW_GetLineAddrs();
  std::vector<U64> addrs;
  std::vector<QString> names;
  for (int i = 0; i < 10000 && lines.size() > 1; ++i) addrs.push_back(lines[rng() % (lines.size() - 1)]);
  if (addrs.empty()) {
    state.SkipWithError("no lines");
    ELFW_Close();
    return;
  }
  double storeAddrMs = 0, storeNameMs = 0, storeAddrCpuMs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = ProcessCpuMs();
    for (U64 a : addrs) benchmark::DoNotOptimize(ELFW_GetSrcLocAt(a));
    storeAddrCpuMs = ProcessCpuMs() - cpu0;
    auto t1 = std::chrono::steady_clock::now();
    storeAddrMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    QList<ELF_SYM_HANDLE> functions = ELFW_GetFunctions();
    for (int tries = 0; names.size() < 10000 && !functions.isEmpty() && tries < 100000; ++tries) {
      ELF_SYM_HANDLE f = functions[static_cast<qsizetype>(rng() % functions.size())];
      QString n = ELFW_PlainSymbolName(f);
      if (ELFW_GetSymbolTag(f) == 46 && !n.isEmpty() && !n.contains(QLatin1Char(' '))) names.push_back(n);
    }
    auto t2 = std::chrono::steady_clock::now();
    for (const QString& n : names)
      benchmark::DoNotOptimize(ELFW_FindSymbolsByName(n, true, false, false, true, true));
    storeNameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t2).count();
  }
  ELFW_Close();
  if (names.empty()) {
    state.SkipWithError("no names");
    return;
  }
  // The same questions to the tools, from files.
  std::string dir = WorkDir() + "/" + name;
  std::ofstream addrList(dir + ".addrs"), gdbAddrs(dir + ".gdb-addrs"), gdbNames(dir + ".gdb-names"),
      nameList(dir + ".names");
  for (U64 a : addrs) {
    char text[32];
    std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(a));
    addrList << text << "\n";
    gdbAddrs << "info line *" << text << "\n";
  }
  // A name gdb cannot resolve would end a plain command file there: each question is asked in turn, its
  // error dropped, so that gdb answers all of them as the store does.
  for (const QString& n : names) nameList << n.toStdString() << "\n";
  gdbNames << "python\nfor n in open(\"" << dir << ".names\").read().splitlines():\n"
           << "    try:\n        gdb.execute(\"info line \" + n)\n    except gdb.error:\n        pass\nend\n";
  addrList.close();
  gdbAddrs.close();
  gdbNames.close();
  nameList.close();
  const std::string addr2line = HostProgram(name) ? "addr2line" : "arm-none-eabi-addr2line";
  double peak = 0, a2lMs = 0, a2lOneMs = 0, gdbAddrMs = 0, gdbNameMs = 0, gdbOneMs = 0, a2lCpuMs = 0;
  MeasureTool(addr2line + " -f -i -C -e " + elf + " < " + dir + ".addrs", dir + ".time", &a2lMs, &peak,
              &a2lCpuMs);
  char first[32];
  std::snprintf(first, sizeof(first), "0x%llx", static_cast<unsigned long long>(addrs[0]));
  double a2lOneCpuMs = 0;
  MeasureTool(addr2line + " -f -i -C -e " + elf + " " + first, dir + ".time", &a2lOneMs, &peak, &a2lOneCpuMs);
  MeasureTool("gdb-multiarch -nx -batch -x " + dir + ".gdb-addrs " + elf, dir + ".time", &gdbAddrMs, &peak);
  // gdb answers a name with every instance of it (templates: thousands of lines), so on a large C++ program
  // its run takes hours: capped, and a capped run's figure is a lower bound.
  const auto namesStarted = std::chrono::steady_clock::now();
  const bool namesDone =
      Run("timeout " + std::to_string(GdbNamesCapSeconds()) + " gdb-multiarch -nx -batch -x " + dir +
          ".gdb-names " + elf + " > /dev/null 2>&1");
  gdbNameMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - namesStarted).count();
  state.counters["gdb_name_capped"] = namesDone ? 0 : 1;
  MeasureGdb(elf, &gdbOneMs, &peak);
  state.counters["store_addr_ms"] = storeAddrMs;
  state.counters["store_addr_cpu_ms"] = storeAddrCpuMs;
  state.counters["addr2line_cpu_ms"] = a2lCpuMs;
  // The figure to set beside addr2line's whole run: the open and the 10,000 questions.
  state.counters["store_open_addr_cpu_ms"] = storeOpenCpuMs + storeAddrCpuMs;
  state.counters["addr2line_over_store"] =
      storeOpenCpuMs + storeAddrCpuMs > 0 ? a2lCpuMs / (storeOpenCpuMs + storeAddrCpuMs) : 0;
  state.counters["store_name_ms"] = storeNameMs;
  state.counters["addr2line_ms"] = a2lMs;
  state.counters["addr2line_less_load_ms"] = a2lMs - a2lOneMs;
  state.counters["addr2line_less_load_cpu_ms"] = a2lCpuMs - a2lOneCpuMs;
  state.counters["gdb_addr_ms"] = gdbAddrMs;
  state.counters["gdb_addr_less_load_ms"] = gdbAddrMs - gdbOneMs;
  state.counters["gdb_name_ms"] = gdbNameMs;
  state.counters["gdb_name_less_load_ms"] = gdbNameMs - gdbOneMs;
  state.SetLabel(name);
}
BENCHMARK(BM_Lookups10k)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
