// A SmartView window's refresh: BM_SmartViewRefresh reads a page of 10,000 rows of 8 columns from a script
// into the shown window (the script's calls, the table and the column sizing); goal: under 300 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "bench/bench_app.h"
#include "foundation/app.h"
#include "plugins/javascript_manager.h"
#include "ui/widgets/small_views.h"
#include "ui/windows/plugins/smart_view_window.h"

namespace {

const char kScript[] = R"(
var cursor = 0;
function init() {}
function getName() { return "Bench"; }
function getPages() { return ["Rows"]; }
function getColHeaders(page) { return ["Index", "Name", "Address", "Size", "State", "Prio", "Stack", "Note"]; }
function row() {
  if (cursor >= 10000) return [];
  var i = cursor;
  cursor = cursor + 1;
  return ["" + i, "task" + i, "0x2000" + i, "" + (i * 4), "Ready", "" + (i % 32), "" + (1024 + i), "note " + i];
}
function getFirstRow(page) { cursor = 0; return row(); }
function getNextRow(page) { return row(); }
function onTargetChanged() {}
)";

void BM_SmartViewRefresh(benchmark::State& state) {
  Bench_App();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("bench.js"));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    state.SkipWithError("script not written");
    return;
  }
  f.write(kScript);
  f.close();
  if (CJavaScriptManager::Instance()->LoadScript(SCRIPT_PLUGIN_SMARTVIEW, path) != 0) {
    state.SkipWithError("script not loaded");
    return;
  }
  CSmartViewWindow window(nullptr, 1);
  window.CreateToolBar();
  window.resize(800, 600);
  window.show();
  window.GetDropDown()->setCurrentIndex(window.GetDropDown()->findText(QStringLiteral("Bench/Rows")));
  QCoreApplication::processEvents();
  for (auto _ : state) {
    window.OnActionRefreshTriggered();
    QCoreApplication::processEvents();  // the view lays out and paints the new rows
  }
  if (window.GetNumRows() != 10000) state.SkipWithError("rows missing");
  state.counters["rows"] = window.GetNumRows();
  CJavaScriptManager::Instance()->UnloadScript(CJavaScriptManager::Instance()->FindScript(path));
}
BENCHMARK(BM_SmartViewRefresh)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
