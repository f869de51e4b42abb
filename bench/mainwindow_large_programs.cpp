// The main window with the large programs users bring (bench/large_firmware.h: the generated C++ firmware
// for the 2 MB-flash MK66FN2M0XXX18 and the 36,000-function C program), each opened through its project as
// File.Open does it: the open to a window that answers (the console's open completed and a posted event
// served), with the Functions window shown first as a saved layout shows it, a re-open of the same
// project, and a sort by each column of Functions and Global Data. Each reports the process's CPU time
// (cpu_s; filled_cpu_s until the Functions window's list and a shown Call Graph are complete), the longest
// time the GUI thread did not turn its event loop (stall_ms, from a 5 ms timer), and the peak resident size
// (peak_mb) beside gdb's `info functions` on the same file (gdb_mb), where gdb-multiarch is installed. Goals:
// no stall over 250 ms; the open of the firmware at most 2 s of CPU; peak at most 1.5x gdb's. Run with
// QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <ctime>
#include <string>

#include "app/mainwindow/main_window.h"
#include "bench/bench_main_window.h"
#include "bench/large_firmware.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/app.h"
#include "ui/framework/tree_view.h"
#include "ui/windows/symbols/call_graph_window.h"
#include "ui/windows/symbols/functions_window.h"
#include "ui/windows/symbols/globals_window.h"

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double PeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The longest gap between two turns of the GUI thread's event loop while it lives.
class CStallMeter {
 public:
  CStallMeter() {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    m_clock.start();
    m_timer.start();
  }
  double LongestMs() {
    Tick();
    return static_cast<double>(m_longest) / 1e6;
  }

 private:
  void Tick() {
    const qint64 now = m_clock.nsecsElapsed();
    m_longest = std::max(m_longest, now - m_last);
    m_last = now;
  }
  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_last = 0;
  qint64 m_longest = 0;
};

bool Serve(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

// Until the window serves an event posted now: what a key pressed at this moment waits for.
bool Answers(int timeoutMs) {
  bool served = false;
  QTimer::singleShot(0, [&served] { served = true; });
  return Serve([&served] { return served; }, timeoutMs);
}

// gdb's peak resident size listing every function of the file, in MB; 0 without gdb-multiarch.
double GdbPeakMb(const std::string& elf) {
  static std::map<std::string, double> known;
  if (known.count(elf)) return known[elf];
  const std::string command = "/usr/bin/time -f %M gdb-multiarch -nx -batch -ex 'info functions' '" + elf +
                              "' 2>&1 >/dev/null | tail -1";
  double mb = 0;
  if (FILE* p = popen(command.c_str(), "r")) {
    char line[64] = {};
    if (std::fgets(line, sizeof line, p)) mb = std::atof(line) / 1024.0;
    pclose(p);
  }
  return known[elf] = mb;
}

const bench_programs::LARGE_PROGRAM& Program(int which) {
  static const bench_programs::LARGE_PROGRAM firmware = bench_programs::LargeFirmware();
  static const bench_programs::LARGE_PROGRAM c = bench_programs::LargeCProgram();
  return which == 0 ? firmware : c;
}

// Opens the project and waits for the program and a window that answers; the open's figures in counters.
bool OpenProject(benchmark::State& state, const bench_programs::LARGE_PROGRAM& p) {
  CMainWindow* main = Bench_MainWindow();
  bool opened = false;
  auto c = QObject::connect(main, &CMainWindow::ProgramFileOpened,
                            [&](const QString& path) { opened = opened || !path.isEmpty(); });
  CStallMeter stalls;
  const double cpu = CpuSeconds();
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")),
                          QString::fromStdString(p.Project));
  bool done = Serve([&] { return opened; }, 600000) && Answers(600000);
  state.counters["cpu_s"] = CpuSeconds() - cpu;
  // The windows' lists go on filling in slices after the window answers: their end counts for the stall.
  const CFunctionsDataModel* functions = CFunctionsWindow::GetInstance()->GetFunctionsModel();
  const CCallGraphWindow* graph = CCallGraphWindow::GetInstance();
  done = done && Serve([&] { return !functions->IsFillPending() && !graph->IsBuildPending(); }, 600000) &&
         Answers(600000);
  state.counters["filled_cpu_s"] = CpuSeconds() - cpu;
  state.counters["stall_ms"] = stalls.LongestMs();
  state.counters["peak_mb"] = PeakMb();
  QObject::disconnect(c);
  return done;
}

// arg 0: 0 the firmware, 1 the C program; arg 1: 1 with the Functions window shown first.
void BM_LargeOpen(benchmark::State& state) {
  const bench_programs::LARGE_PROGRAM& p = Program(static_cast<int>(state.range(0)));
  if (p.Elf.empty()) {
    state.SkipWithError("the Arm tool chain is missing");
    return;
  }
  CMainWindow* main = Bench_MainWindow();
  main->show();
  if (state.range(1) != 0)
    CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Window.Show")),
                            QStringLiteral("Functions"));
  for (auto _ : state)
    if (!OpenProject(state, p)) state.SkipWithError("the open did not finish");
  state.counters["gdb_mb"] = GdbPeakMb(p.Elf);
}
BENCHMARK(BM_LargeOpen)
    ->ArgNames({"c", "functions"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The same project opened again, the program open already.
void BM_LargeReopen(benchmark::State& state) {
  const bench_programs::LARGE_PROGRAM& p = Program(0);
  if (p.Elf.empty()) {
    state.SkipWithError("the Arm tool chain is missing");
    return;
  }
  Bench_MainWindow()->show();
  if (!OpenProject(state, p)) state.SkipWithError("the first open did not finish");
  for (auto _ : state)
    if (!OpenProject(state, p)) state.SkipWithError("the open did not finish");
}
BENCHMARK(BM_LargeReopen)->Iterations(1)->Unit(benchmark::kSecond);

// A click on each column header of the window in turn, each until the window answers; the stall of each
// column and the figures of the slowest.
void SortEachColumn(benchmark::State& state, CModelViewWindow* window) {
  QTreeView* view = window->GetTreeView();
  view->setSortingEnabled(true);
  double worstCpu = 0, worstStall = 0;
  for (auto _ : state) {
    for (int column = 0; column < view->model()->columnCount(); ++column) {
      if (view->isColumnHidden(column)) continue;
      CStallMeter stalls;
      const double cpu = CpuSeconds();
      view->header()->setSortIndicator(column, Qt::AscendingOrder);
      Answers(600000);
      // The values a sort brings into view are read before the next column.
      for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      const double stall = stalls.LongestMs();
      worstCpu = std::max(worstCpu, CpuSeconds() - cpu);
      worstStall = std::max(worstStall, stall);
      const QString title = view->model()->headerData(column, Qt::Horizontal).toString();
      state.counters["stall_ms_" + title.toStdString()] = stall;
    }
  }
  state.counters["rows"] = view->model()->rowCount();
  state.counters["worst_cpu_s"] = worstCpu;
  state.counters["stall_ms"] = worstStall;
}

void BM_LargeSortFunctions(benchmark::State& state) {
  const bench_programs::LARGE_PROGRAM& p = Program(static_cast<int>(state.range(0)));
  if (p.Elf.empty() || !OpenProject(state, p)) {
    state.SkipWithError("no program");
    return;
  }
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Window.Show")), QStringLiteral("Functions"));
  Answers(600000);
  SortEachColumn(state, CFunctionsWindow::GetInstance());
}
BENCHMARK(BM_LargeSortFunctions)->ArgName("c")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

void BM_LargeSortGlobals(benchmark::State& state) {
  const bench_programs::LARGE_PROGRAM& p = Program(static_cast<int>(state.range(0)));
  if (p.Elf.empty() || !OpenProject(state, p)) {
    state.SkipWithError("no program");
    return;
  }
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Window.Show")),
                          QStringLiteral("Global Data"));
  Answers(600000);
  SortEachColumn(state, CGlobalsWindow::GetInstance());
}
BENCHMARK(BM_LargeSortGlobals)->ArgName("c")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
