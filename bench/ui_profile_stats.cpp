// The code profile's statistics over the generated 36,000-function program (c300x120 of
// bench/generated_programs.h: 300 C units x 120 functions, about 4 MB of code): the tree grouped by source
// files and built complete (every function's lines and instructions loaded), a fetch count on every
// instruction and a not-executed count on every fifth. BM_RecomputeStats times one RecomputeStats after new
// counts arrived (the store's range caches cleared, as a counter update clears them); /warm leaves the
// caches filled. BM_ProcessLiveData times the code profile window's refresh (the data-range check, the
// statistics, the re-sort and the status text) on the same tree, the window's own model, after a trace
// read of /pcs program counters went through the window's intake: a run of consecutive instructions, a
// different one each time, as a loop of a few functions gives. /pcs:0 is a refresh that must recompute
// the whole tree (counts changed where the intake did not see it, as after a snapshot load).
// BM_ExportInstructionsCsv times Profile.ExportCSV's body for the instruction CSV of the whole program into a
// file: the export's outline of the functions, the row records, their disassembly (text and conditional flag
// from one decode each) and the writing (goal: under 3 s). CORVANE_BENCH_KEEP_CSV=FILE keeps a copy of the
// written file, to compare two builds' output.
// BM_LazyRebuildAfterStop times what the window's first build after a stop asks of a model that analyses
// at once: the tree down to the functions, each function's statistics from its range (the window's own
// model analyses the same in slices between event-loop turns).
// Counters: build_ms, the complete build of the tree (once); nodes, the tree's size.
// BM_RecomputeStats/warm:0 has the goal of 60 ms CPU. The statistics live in flat arrays beside the tree
// (breadth first, children contiguous and in address order), laid out once per tree by the first
// computation after it changed; a computation goes level by level from the deepest and reads the layout,
// the counters (through their tables' storage, in address order) and each instruction's conditional flag
// (looked up once per layout), and the nodes fill their records from the arrays when read. Without
// exclusions an instruction keeps only its two counts: its parent computes it, and its records are derived
// from them when read. The functions' data ranges are looked at as the counts around them are read. What
// remains is bound by the reads of the counter tables (8 bytes per 2 bytes of code, two tables).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/arm_core_open.h"
#include "bench/generated_programs.h"
#include "core/code_profile.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "core/exec_counters.h"
#include "core/inst_cache.h"
#include "debuginfo/elfw.h"
#include "foundation/app.h"
#include "ui/windows/profile/code_profile_data_model.h"
#include "ui/windows/profile/code_profile_export.h"
#include "ui/windows/profile/code_profile_window.h"

namespace {

struct PROFILE_SETUP {
  std::unique_ptr<CCodeProfileWindow> window;
  CCodeProfileDataModel* model = nullptr;
  double buildMs = 0;
  U64 nodes = 0;
  std::vector<U64> insts;  // instruction addresses in tree order
  const char* error = nullptr;
};

U64 CountAndFill(CCodeProfileNode& node, U64* instNo, U64* total, std::vector<U64>* insts) {
  U64 n = 1;
  if (node.Kind == CPN_INST) {
    insts->push_back(node.Start);
    const U64 fetched = 1 + (*instNo * 7) % 13;
    CounterTable_Set(CodeProfileFetchCounts, node.Start, fetched);
    CounterTable_Set(CodeProfileAltExecCounts, node.Start, *instNo % 5 == 0 ? 1 : 0);
    *total += fetched;
    ++*instNo;
  }
  for (int i = 0; i < node.ChildCount(); ++i) n += CountAndFill(node.Child(i), instNo, total, insts);
  return n;
}

PROFILE_SETUP& Setup() {
  static PROFILE_SETUP s = [] {
    PROFILE_SETUP r;
#ifndef CORE_ARM_PLUGIN
    r.error = "Arm plug-in not built";
#else
    std::string elf;
    if ((r.error = bench_programs::LargeProgram(&elf)) != nullptr) return r;
    // The table model asks the fonts for its row heights.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_ui_profile";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    App_GuiThreadId = QThread::currentThreadId();
    r.error = bench_programs::OpenOnArmCore(elf, CORE_ARM_PLUGIN);
    if (r.error) return r;
    CodeProfile_CreateTables(Core::GetStaticInfo().AddrSize);
    r.window = std::make_unique<CCodeProfileWindow>();
    r.model = r.window->GetDataModel();
    r.model->SetOptions(CCodeProfileDataModel::OPTION_GROUP_BY_FILES);
    const auto started = std::chrono::steady_clock::now();
    r.model->Rebuild(false, true);
    r.buildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    U64 instNo = 0, total = 0;
    r.nodes = CountAndFill(r.model->GetRoot(), &instNo, &total, &r.insts);
    CounterTable_SetTotal(CodeProfileFetchCounts, total);
    CodeProfile_ClearCaches();
    r.model->RecomputeStats();
#endif
    return r;
  }();
  return s;
}

void BM_RecomputeStats(benchmark::State& state) {
  PROFILE_SETUP& s = Setup();
  if (s.error) {
    state.SkipWithError(s.error);
    return;
  }
  const bool warm = state.range(0) != 0;
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      CodeProfile_ClearCaches();
      state.ResumeTiming();
    }
    s.model->RecomputeStats();
    benchmark::DoNotOptimize(s.model->GetRoot().Stats[1].FetchCount);
  }
  state.counters["build_ms"] = s.buildMs;
  state.counters["nodes"] = static_cast<double>(s.nodes);
  U64 functions = 0;
  const CCodeProfileNode& root = s.model->GetRoot();
  for (int f = 0; f < root.ChildCount(); ++f)
    for (int i = 0; i < root.Child(f).ChildCount(); ++i)
      functions += root.Child(f).Child(i).Kind == CPN_FUNCTION;
  state.counters["functions"] = static_cast<double>(functions);
}
BENCHMARK(BM_RecomputeStats)->ArgName("warm")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ProcessLiveData(benchmark::State& state) {
  PROFILE_SETUP& s = Setup();
  if (s.error) {
    state.SkipWithError(s.error);
    return;
  }
  const size_t pcs = static_cast<size_t>(state.range(0));
  std::vector<U64> read(pcs);
  size_t at = 0;
  // The first refresh after a full recomputation indexes the tree; the loop times the ones that follow.
  s.window->ProcessLiveData();
  for (auto _ : state) {
    state.PauseTiming();
    if (pcs == 0) {
      CodeProfile_ClearCaches();
      s.model->InvalidateStats();
    } else {
      for (size_t k = 0; k < pcs; ++k) read[k] = s.insts[(at + k) % s.insts.size()];
      at = (at + pcs) % s.insts.size();
      s.window->OnDeviceReadInstTraceDone(static_cast<U32>(pcs), static_cast<I64>(pcs), 0, 0, read.data(),
                                          nullptr, 0);
    }
    state.ResumeTiming();
    s.window->ProcessLiveData();
    benchmark::DoNotOptimize(s.model->GetRoot().Stats[1].FetchCount);
  }
  state.counters["nodes"] = static_cast<double>(s.nodes);
}
BENCHMARK(BM_ProcessLiveData)->ArgName("pcs")->Arg(0)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

void BM_ExportInstructionsCsv(benchmark::State& state) {
  PROFILE_SETUP& s = Setup();
  if (s.error) {
    state.SkipWithError(s.error);
    return;
  }
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("insts.csv"));
  for (auto _ : state) {
    U32 options = EXPORT_AS_CSV | EXPORT_CSV_INSTS;
    if (!CCodeProfileWindow::ExportCodeProfile(nullptr, path, options, QString())) {
      state.SkipWithError("export failed");
      return;
    }
  }
  state.counters["bytes"] = static_cast<double>(QFileInfo(path).size());
  // A copy of the written file, to compare the output of two builds byte for byte.
  const QString keep = qEnvironmentVariable("CORVANE_BENCH_KEEP_CSV");
  if (!keep.isEmpty()) {
    QFile::remove(keep);
    QFile::copy(path, keep);
  }
  state.counters["instructions"] = static_cast<double>(s.insts.size());
}
BENCHMARK(BM_ExportInstructionsCsv)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

namespace {

// What the window's first build after a stop does: the tree down to the functions (lines and instructions
// loaded when opened), every function's statistics from the counts of its range.
void BM_LazyRebuildAfterStop(benchmark::State& state) {
  PROFILE_SETUP& s = Setup();
  if (s.error) {
    state.SkipWithError(s.error);
    return;
  }
  CCodeProfileDataModel model(nullptr);
  model.SetOptions(CCodeProfileDataModel::OPTION_GROUP_BY_FILES);
  for (auto _ : state) {
    state.PauseTiming();
    CodeProfile_ClearCaches();
    state.ResumeTiming();
    model.Rebuild(true, false);
    benchmark::DoNotOptimize(model.GetRoot().Stats[1].FetchCount);
  }
  state.counters["instructions"] = static_cast<double>(s.insts.size());
}
BENCHMARK(BM_LazyRebuildAfterStop)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

namespace {

// The same with the window's slicing: the build and first pass, then the slices between event-loop turns
// until the statistics are complete. stall_ms is the longest time the event loop did not turn (a 5 ms
// timer's largest gap); goal: under 250 ms.
void BM_SlicedAnalysisAfterStop(benchmark::State& state) {
  PROFILE_SETUP& s = Setup();
  if (s.error) {
    state.SkipWithError(s.error);
    return;
  }
  CCodeProfileDataModel model(nullptr);
  model.SetOptions(CCodeProfileDataModel::OPTION_GROUP_BY_FILES);
  model.SetSlicedAnalysis(true);
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CodeProfile_ClearCaches();
    state.ResumeTiming();
    auto last = std::chrono::steady_clock::now();
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const auto now = std::chrono::steady_clock::now();
      longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    });
    tick.start();
    model.Rebuild(true, false);
    while (model.IsAnalysisPending()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    longest = std::max(
        longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - last).count());
    benchmark::DoNotOptimize(model.GetRoot().Stats[0].FetchCount);
  }
  state.counters["stall_ms"] = longest;
}
BENCHMARK(BM_SlicedAnalysisAfterStop)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
