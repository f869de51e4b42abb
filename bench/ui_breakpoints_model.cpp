// The breakpoints model's rebuild from full probe tables: 256 code breakpoints (the first line starts of the
// -O0 fixture, each under a source breakpoint of its line), 256 data breakpoints and 256 tracepoints, with
// the instruction texts already in the disassembly cache, as every rebuild after the first finds them.
// Goal: under 10 ms.
// The breakpoint window's icons of 100 source lines over the same 256 code breakpoints, all of them
// address breakpoints to the window (it keeps no source breakpoints here), so that every line asks each
// breakpoint's lines: the worst case of a source view's side bar. Goal: under 5 ms.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QTemporaryDir>

#include <cstring>

#include "app/wiring.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "foundation/app.h"
#include "project/user_file.h"
#include "target/device.h"
#include "ui/framework/tree_view.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/breakpoints_data_model.h"
#include "ui/windows/breakpoints/tracepoint_text.h"

namespace {

bool SysVars(I32, I64*) { return false; }

CBreakpointsDataModel* Model() {
  static CBreakpointsDataModel* model = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char* argv[] = {const_cast<char*>("bench_ui_breakpoints"), nullptr};
    new QApplication(argc, argv);
    App_GuiThreadId = QThread::currentThreadId();
    Wiring_InstallAll();
    static const APP_HOOKS hooks = {SysVars, nullptr, nullptr, nullptr, nullptr};
    App_SetHooks(&hooks);
    CORE_PLUGIN_CONFIG config;
    memset(&config, 0, sizeof config);
    CorePlugin_FillConfig(0x0E000001, &config);
    CorePlugin_Init(&config);
    ELFW_Open(QStringLiteral(CORVANE_FIXTURE_DIR "/bin/cm4_o0.elf"));

    // Unconnected, the probe thread's tables take the entries as they are.
    CDevice* dev = CDevice::GetInstance();
    auto* view = new CTreeView(nullptr, true);
    auto* m = new CBreakpointsDataModel(view);
    // Line starts under source breakpoints first, then other line addresses as plain address breakpoints.
    QList<U64> addrs, others;
    for (U64 a : ELFW_GetLineAddrs()) (ELFW_IsLineStartAddr(a) ? addrs : others).append(a);
    addrs = addrs.mid(0, DEVICE_BP_COUNT);
    for (U64 a : addrs) m->SetSourceBreakpoint(ELFW_GetSrcLocAt(a), BP_STATE_ON, BP_TYPE_ANY);
    addrs += others.mid(0, DEVICE_BP_COUNT - addrs.size());
    for (U64 a : addrs) dev->SetBreakpoint(a, BP_STATE_ON, BP_TYPE_ANY);
    for (U32 i = 0; i < DEVICE_WP_COUNT; ++i) {
      CWatchpoint wp;
      CWatchpoint::FromArgList(
          {QStringLiteral("0x%1").arg(0x20000000 + 4 * i, 0, 16), QStringLiteral("0"),
           QStringLiteral("Write"), QStringLiteral("4"), QString::number(i, 16), QStringLiteral("FF")},
          &wp);
      wp.State = BP_STATE_ON;
      WP entry = wp.ToWP();
      dev->SetWatchpoint(entry);
    }
    for (U32 i = 0; i < DEVICE_TP_COUNT && i < static_cast<U32>(addrs.size()); ++i) {
      // One per address, each with the source line it was set on.
      const U64 a = addrs[static_cast<qsizetype>(i)];
      TP tp = TP_FromLocationText(i % 2 ? TP_OP_STOP_TRACE : TP_OP_START_TRACE, QString::number(a, 16));
      const CSrcLoc loc = ELFW_GetSrcLocAt(a);
      tp.SrcFile = loc.FileNo;
      tp.SrcLine = loc.Line;
      tp.State = BP_STATE_ON;
      dev->SetTracepoint(tp);
    }
    m->Rebuild();  // fills the disassembly cache
    return m;
  }();
  return model;
}

void BM_Rebuild(benchmark::State& state) {
  CBreakpointsDataModel* model = Model();
  for (auto _ : state) {
    model->Rebuild();
    benchmark::DoNotOptimize(model->rowCount());
  }
  int children = 0;
  for (int r = 0; r < model->rowCount(); ++r) children += model->rowCount(model->index(r, 0));
  state.counters["code"] = static_cast<double>(CDevice::GetInstance()->BpListGetCount());
  state.counters["rows"] = model->rowCount();
  state.counters["children"] = children;
  state.counters["data"] = static_cast<double>(model->GetDataBreakpoints().size());
  state.counters["trace"] = static_cast<double>(model->GetTracepoints().size());
}
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond);

void BM_IconsOf100Lines(benchmark::State& state) {
  Model();
  CBreakpointWindow* win = CBreakpointWindow::GetInstance();
  win->BreakpointsModel->Rebuild();
  QList<CSrcLoc> lines;
  for (U64 a : ELFW_GetLineAddrs()) {
    const CSrcLoc loc = ELFW_GetSrcLocAt(a);
    bool seen = false;
    for (const CSrcLoc& l : lines) seen = seen || (l.FileNo == loc.FileNo && l.Line == loc.Line);
    if (!seen && loc.IsValid()) lines.append(loc);
    if (lines.size() == 100) break;
  }
  int icons = 0;
  for (auto _ : state) {
    icons = 0;
    for (const CSrcLoc& loc : lines) icons += win->GetBreakpointIconAtSrcLoc(loc).isValid() ? 1 : 0;
    benchmark::DoNotOptimize(icons);
  }
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["icons"] = icons;
  state.counters["code"] = static_cast<double>(CDevice::GetInstance()->BpListGetCount());
}
BENCHMARK(BM_IconsOf100Lines)->Unit(benchmark::kMillisecond);

}  // namespace

// Reading a user file of 200 code breakpoints (200 source lines of the -O0 fixture, each with a line of its
// own) into the breakpoint window while the probe is not connected: every line is set on the probe
// thread's tables, waited for and merged with its settings. Goal: under 1 s.
void BM_ReadUserFile200(benchmark::State& state) {
  Model();
  CDevice* dev = CDevice::GetInstance();
  dev->StartScheduler();
  CBreakpointWindow* win = CBreakpointWindow::GetInstance();
  QStringList lines;
  QList<U64> keys;
  for (U64 a : ELFW_GetLineAddrs()) {
    if (!ELFW_IsLineStartAddr(a)) continue;
    CBreakpoint bp;
    bp.SrcLoc = ELFW_GetSrcLocAt(a);
    const U64 key = CBreakpointsDataModel::SourceKey(bp.SrcLoc);
    if (!bp.SrcLoc.IsValid() || keys.contains(key)) continue;
    keys.append(key);
    bp.State = BP_STATE_ON;
    lines << bp.ToUserFileLine();
    if (lines.size() == 200) break;
  }
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("bench.cvproj.user"));
  CUserFile::Write(path, lines);
  const CUserFile file(path);
  const auto clearAll = [&] {
    DEVICE_JOB job;
    memset(&job, 0, sizeof job);
    job.type = JT_CLEAR_ALL_BPS;
    if (dev->ScheduleJob(&job, 3) == 0) dev->WaitForJobCompletionOrTO(JT_CLEAR_ALL_BPS, 0, -1);
    win->BreakpointsModel->Clear();
  };
  for (auto _ : state) {
    state.PauseTiming();
    clearAll();
    state.ResumeTiming();
    win->ConfigureUser(file);
  }
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["code"] = static_cast<double>(dev->BpListGetCount());
}
BENCHMARK(BM_ReadUserFile200)->Unit(benchmark::kMillisecond)->Iterations(3);
