// What a user waits for when a large program is opened, each a cold process of its own timed as a whole
// (CPU time, user and system, and peak resident size from /usr/bin/time -v), beside the tool that answers
// the same in the same run:
//   BM_FirstAnswerCold/P/0  open to the line and function at a PC that starts no line row (a halt that is
//                           no breakpoint: Ctrl+F5, a fault, a watchpoint), beside gdb "info line *PC"
//   BM_FirstAnswerCold/P/1  open to the line of main, beside gdb "info line main"
//   BM_Addresses10kCold/P   open and 10,000 random addresses inside line rows, none a row start (line,
//                           function and inlined callers), beside addr2line -f -i -C on the same list
//   BM_HaltsInUnitsCold/P   open and the first answers at 20 PCs that start no row, each in a different unit
//                           (a session halted all over the program), beside the same process answering the
//                           first of them alone: halts_ratio is the 20 halts' CPU over the one's
// (bench/store_probe.cpp is the store's process.) Goals: the first answer at or under gdb's CPU and at most
// 1.5x its peak (cpu_ratio, peak_ratio); the 10,000 addresses at least as fast as addr2line (over_store
// at least 1); the 20 halts within 1.2x the one (halts_ratio). BM_Names10k asks the names of 10,000 functions
// of an open store beside gdb. The programs (bench/generated_programs.h) are built once per machine into
// $TMPDIR/corvane-bench-open:
//   c300x120  300 C units x 120 functions, DWARF 5, -O0 (about 14 MB)
//   cpp_inl   160 C++ units sharing a header of classes, templates and inlines, DWARF 5, -O2
//   self      this build's own program (app/corvane beside bench/), its debug sections decompressed with
//             objcopy and its type made ET_EXEC (the store opens executables; the bytes are the same)
//   cpp_own   debuginfo/, expr/ and core/ of this tree with full DWARF 5 (about 30 MB)
//   cpp_big   cpp_own with six more folders of the tree (over 60 MB)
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

#include <algorithm>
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
  if (name == "cpp_own" || name == "cpp_big")
    return OwnProgram(CORVANE_SOURCE_DIR, CORVANE_OWN_PROGRAM_FLAGS, name == "cpp_big");
  return name == "self" ? SelfProgram() : GeneratedProgram(name);
}

// Programs for the host are asked of the host's addr2line.
bool HostProgram(const std::string& name) { return name == "self" || name == "cpp_own" || name == "cpp_big"; }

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

const char* const kPrograms[] = {"c300x120", "cpp_inl", "self", "cpp_own", "cpp_big"};

// A row's addresses past its start (all ones when the row is one byte): the addresses a halt meets that
// start no row, in steps of the program's instruction alignment.
U64 InsideRow(const QList<U64>& rows, qsizetype i, U64 step, U64 pick) {
  const U64 start = rows[i], next = rows[i + 1];
  if (next <= start + step) return ~0ull;
  return start + step * (1 + pick % ((next - start - 1) / step));
}

// Row starts of the program, read by an open of this process that the timed runs do not share.
QList<U64> RowStarts(const std::string& elf, bool* arm) {
  static bool wired = (Wiring_InstallAll(), true);
  (void)wired;
  QList<U64> rows;
  if (ELFW_Open(QString::fromStdString(elf)) != 0) return rows;
  {
    QMutexLocker lock(&ELFW_Lock);
    rows = ELFW_GetLineAddrs();
  }
  *arm = ELFW_GetByteOrder() == 0 && ELFW_GetEntryPoint() < 0x100000000ull && !HostProgram(elf);
  ELFW_Close();
  return rows;
}

void SetRatios(benchmark::State& state, double storeCpu, double storePeak, double toolCpu, double toolPeak) {
  state.counters["store_cpu_ms"] = storeCpu;
  state.counters["store_peak_MB"] = storePeak;
  state.counters["tool_cpu_ms"] = toolCpu;
  state.counters["tool_peak_MB"] = toolPeak;
  state.counters["cpu_ratio"] = toolCpu > 0 ? storeCpu / toolCpu : 0;
  state.counters["peak_ratio"] = toolPeak > 0 ? storePeak / toolPeak : 0;
}

void BM_FirstAnswerCold(benchmark::State& state) {
  const char* name = kPrograms[state.range(0)];
  const bool atMain = state.range(1) == 1;
  const std::string elf = Program(name);
  bool arm = false;
  const QList<U64> rows = elf.empty() ? QList<U64>() : RowStarts(elf, &arm);
  if (rows.size() < 2) {
    state.SkipWithError("program missing or without lines");
    return;
  }
  // A PC in the middle of the program, inside a row of more than one instruction.
  U64 pc = ~0ull;
  for (qsizetype i = rows.size() / 2; i + 1 < rows.size() && pc == ~0ull; ++i) pc = InsideRow(rows, i, 2, 0);
  char text[32];
  std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(pc));
  const std::string dir = WorkDir() + "/" + name;
  const std::string question = atMain ? std::string("main") : std::string("*") + text;
  std::ostringstream probe, gdb;
  probe << STORE_PROBE << (atMain ? " main " : " pc ") << elf << (atMain ? "" : " ") << (atMain ? "" : text);
  gdb << "gdb-multiarch -nx -batch -ex 'info line " << question << "' " << elf;
  double storeMs = 0, storePeak = 0, storeCpu = 0, gdbMs = 0, gdbPeak = 0, gdbCpu = 0;
  for (auto _ : state) {
    MeasureTool(probe.str(), dir + ".probe-time", &storeMs, &storePeak, &storeCpu);
    state.SetIterationTime(storeCpu / 1000.0);
  }
  MeasureTool(gdb.str(), dir + ".gdb-time", &gdbMs, &gdbPeak, &gdbCpu);
  SetRatios(state, storeCpu, storePeak, gdbCpu, gdbPeak);
  std::ifstream size(elf, std::ios::ate | std::ios::binary);
  state.counters["file_MB"] = static_cast<double>(size.tellg()) / (1024.0 * 1024.0);
  state.SetLabel(std::string(name) + (atMain ? " main" : " pc ") + (atMain ? "" : text));
}
BENCHMARK(BM_FirstAnswerCold)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Addresses10kCold(benchmark::State& state) {
  const char* name = kPrograms[state.range(0)];
  const std::string elf = Program(name);
  bool arm = false;
  const QList<U64> rows = elf.empty() ? QList<U64>() : RowStarts(elf, &arm);
  if (rows.size() < 2) {
    state.SkipWithError("program missing or without lines");
    return;
  }
  std::mt19937_64 rng(74);
  const std::string dir = WorkDir() + "/" + name;
  {
    std::ofstream list(dir + ".inside-addrs");
    for (int n = 0, tries = 0; n < 10000 && tries < 1000000; ++tries) {
      const U64 a =
          InsideRow(rows, static_cast<qsizetype>(rng() % static_cast<U64>(rows.size() - 1)), 2, rng());
      if (a == ~0ull) continue;
      char text[32];
      std::snprintf(text, sizeof(text), "0x%llx\n", static_cast<unsigned long long>(a));
      list << text;
      ++n;
    }
  }
  const std::string addr2line = HostProgram(name) ? "addr2line" : "arm-none-eabi-addr2line";
  double storeMs = 0, storePeak = 0, storeCpu = 0, toolMs = 0, toolPeak = 0, toolCpu = 0;
  std::ostringstream probe;
  probe << STORE_PROBE << " addrs " << elf << " " << dir << ".inside-addrs";
  for (auto _ : state) {
    MeasureTool(probe.str(), dir + ".probe-time", &storeMs, &storePeak, &storeCpu);
    state.SetIterationTime(storeCpu / 1000.0);
  }
  MeasureTool(addr2line + " -f -i -C -e " + elf + " < " + dir + ".inside-addrs", dir + ".a2l-time", &toolMs,
              &toolPeak, &toolCpu);
  SetRatios(state, storeCpu, storePeak, toolCpu, toolPeak);
  state.counters["over_store"] = storeCpu > 0 ? toolCpu / storeCpu : 0;
  state.SetLabel(name);
}
BENCHMARK(BM_Addresses10kCold)
    ->DenseRange(0, 4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// PCs that start no row, spread evenly over the program, each in a source file none of the others is in
// (read by an open of this process that the timed runs do not share).
std::vector<U64> PcsInUnits(const std::string& elf, const QList<U64>& rows, size_t count) {
  std::vector<U64> pcs;
  if (ELFW_Open(QString::fromStdString(elf)) != 0) return pcs;
  std::vector<U32> units;
  for (size_t k = 0; k < count; ++k) {
    const qsizetype from =
        static_cast<qsizetype>((2 * k + 1) * static_cast<size_t>(rows.size()) / (2 * count));
    for (qsizetype i = from; i + 1 < rows.size(); ++i) {
      const U64 pc = InsideRow(rows, i, 2, 0);
      if (pc == ~0ull) continue;
      // The generated units are a source file each; a header's inline code is no unit of its own.
      const U32 unit = ELFW_GetSrcLocAt(pc).FileNo;
      if (!unit || std::find(units.begin(), units.end(), unit) != units.end()) continue;
      units.push_back(unit);
      pcs.push_back(pc);
      break;
    }
  }
  ELFW_Close();
  return pcs;
}

void BM_HaltsInUnitsCold(benchmark::State& state) {
  const char* name = kPrograms[state.range(0)];
  const std::string elf = Program(name);
  bool arm = false;
  const QList<U64> rows = elf.empty() ? QList<U64>() : RowStarts(elf, &arm);
  const std::vector<U64> pcs = rows.size() < 2 ? std::vector<U64>() : PcsInUnits(elf, rows, 20);
  if (pcs.size() < 20) {
    state.SkipWithError("program missing, without lines or in fewer than 20 units");
    return;
  }
  const std::string dir = WorkDir() + "/" + name;
  {
    std::ofstream one(dir + ".halt-1"), all(dir + ".halts-20");
    for (size_t i = 0; i < pcs.size(); ++i) {
      char text[32];
      std::snprintf(text, sizeof(text), "0x%llx\n", static_cast<unsigned long long>(pcs[i]));
      all << text;
      if (i == 0) one << text;
    }
  }
  const std::string probe = std::string(STORE_PROBE) + " addrs " + elf + " " + dir;
  double ms = 0, peak20 = 0, cpu20 = 0, peak1 = 0, cpu1 = 0;
  for (auto _ : state) {
    MeasureTool(probe + ".halts-20", dir + ".probe-time", &ms, &peak20, &cpu20);
    state.SetIterationTime(cpu20 / 1000.0);
  }
  MeasureTool(probe + ".halt-1", dir + ".probe-time", &ms, &peak1, &cpu1);
  state.counters["halts20_cpu_ms"] = cpu20;
  state.counters["halt1_cpu_ms"] = cpu1;
  state.counters["halts20_peak_MB"] = peak20;
  state.counters["halt1_peak_MB"] = peak1;
  state.counters["halts_ratio"] = cpu1 > 0 ? cpu20 / cpu1 : 0;
  state.SetLabel(name);
}
BENCHMARK(BM_HaltsInUnitsCold)
    ->DenseRange(0, 4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The names of 10,000 functions over all units, asked of an open store (the questions only: a user asks
// them of a program already open), beside gdb's run over the same names less its run with one question.
void BM_Names10k(benchmark::State& state) {
  static bool wired = (Wiring_InstallAll(), true);
  (void)wired;
  const char* name = kPrograms[state.range(0)];
  std::string elf = Program(name);
  if (elf.empty() || ELFW_Open(QString::fromStdString(elf)) != 0) {
    state.SkipWithError("program missing or not opened");
    return;
  }
  std::mt19937_64 rng(74);
  std::vector<QString> names;
  const QList<ELF_SYM_HANDLE> functions = ELFW_GetFunctions();
  for (int tries = 0; names.size() < 10000 && !functions.isEmpty() && tries < 100000; ++tries) {
    ELF_SYM_HANDLE f = functions[static_cast<qsizetype>(rng() % static_cast<U64>(functions.size()))];
    QString n = ELFW_PlainSymbolName(f);
    if (ELFW_GetSymbolTag(f) == 46 && !n.isEmpty() && !n.contains(QLatin1Char(' '))) names.push_back(n);
  }
  if (names.empty()) {
    ELFW_Close();
    state.SkipWithError("no names");
    return;
  }
  double storeNameCpuMs = 0;
  for (auto _ : state) {
    const double cpu0 = ProcessCpuMs();
    for (const QString& n : names)
      benchmark::DoNotOptimize(ELFW_FindSymbolsByName(n, true, false, false, true, true));
    storeNameCpuMs = ProcessCpuMs() - cpu0;
  }
  ELFW_Close();
  // A name gdb cannot resolve would end a plain command file there: each question is asked in turn, its
  // error dropped, so that gdb answers all of them as the store does.
  const std::string dir = WorkDir() + "/" + name;
  {
    std::ofstream nameList(dir + ".names"), gdbNames(dir + ".gdb-names");
    for (const QString& n : names) nameList << n.toStdString() << "\n";
    gdbNames
        << "python\nfor n in open(\"" << dir << ".names\").read().splitlines():\n"
        << "    try:\n        gdb.execute(\"info line \" + n)\n    except gdb.error:\n        pass\nend\n";
  }
  // gdb answers a name with every instance of it (templates: thousands of lines), so on a large C++ program
  // its run takes hours: capped, and a capped run's figure is a lower bound.
  double gdbNameMs = 0, gdbOneMs = 0, peak = 0;
  const auto namesStarted = std::chrono::steady_clock::now();
  const bool namesDone =
      Run("timeout " + std::to_string(GdbNamesCapSeconds()) + " gdb-multiarch -nx -batch -x " + dir +
          ".gdb-names " + elf + " > /dev/null 2>&1");
  gdbNameMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - namesStarted).count();
  MeasureGdb(elf, &gdbOneMs, &peak);
  state.counters["store_name_cpu_ms"] = storeNameCpuMs;
  state.counters["gdb_name_capped"] = namesDone ? 0 : 1;
  state.counters["gdb_name_less_load_ms"] = gdbNameMs - gdbOneMs;
  state.SetLabel(name);
}
BENCHMARK(BM_Names10k)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
