// The RTOS window's refresh after a halt: BM_RTOSTaskListRefresh runs an RTOS script's "update" that lists
// 32 tasks through "Threads" into the shown window, then lets the view lay out and paint the rows with
// their state icons; goal: under 30 ms. The task records come from a table inside the script, so the
// figure leaves out the target memory reads a real script makes (one per peek).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "bench/bench_app.h"
#include "foundation/app.h"
#include "plugins/javascript_manager.h"
#include "plugins/rtos_host.h"
#include "ui/windows/plugins/rtos_window.h"

namespace {

const char kScript[] = R"js(
var STATES = ["Ready", "Running", "Delayed", "Waiting (queue)"];
var tasks = [];
for (var i = 0; i < 32; i++)
  tasks[i] = [0x20000000 + 32 * i, "task" + i, i % 8, i == 5 ? 1 : i % 4 == 1 ? 0 : i % 4, 0x10 + i];
function getOSName() { return "Bench RTOS"; }
function init() {}
function update() {
  Threads.clear();
  Threads.setColumns("ID", "Name", "Priority", "State");
  Threads.setSortByNumber("Priority");
  for (var i = 0; i < tasks.length; i++) {
    var t = tasks[i];
    Threads.add(t[4].toString(16), t[1], t[2], STATES[t[3]], t[3] == 1 ? undefined : t[0]);
  }
}
)js";

void BM_RTOSTaskListRefresh(benchmark::State& state) {
  Bench_App();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("bench_rtos.js"));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    state.SkipWithError("script not written");
    return;
  }
  f.write(kScript);
  f.close();
  CRTOSWindow window(nullptr);
  // As the program's wiring does: the script's Threads reach this window.
  static CRTOSWindow* current = nullptr;
  current = &window;
  RTOSHost_SetAccessor([]() -> IRTOSHost* { return current; });
  if (CJavaScriptManager::Instance()->LoadScript(SCRIPT_PLUGIN_RTOS, path) != 0) {
    state.SkipWithError("script not loaded");
    return;
  }
  window.resize(600, 700);
  window.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    window.UpdatePage(false);
    QCoreApplication::processEvents();  // the view lays out and paints the rows and icons
  }
  if (window.GetNumRows() != 32) state.SkipWithError("rows missing");
  state.counters["rows"] = window.GetNumRows();
  CJavaScriptManager::Instance()->UnloadScript(CJavaScriptManager::Instance()->FindScript(path));
  RTOSHost_SetAccessor(nullptr);
  current = nullptr;
}
BENCHMARK(BM_RTOSTaskListRefresh)->Unit(benchmark::kMillisecond);

}  // namespace
