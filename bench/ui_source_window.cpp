// The source window's costs: opening a generated C file of 100,000 lines into a new tab (read, decode,
// line-end scan, line offsets, shown in the editor), and one halt on cm4_o0 from the new program counter to
// the repainted PC line and side bar (the PC moves between two lines of compute.c, as a step does).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <memory>

#include "app/wiring.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "ui/windows/source/side_bar.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_window.h"

namespace {

void EnsureWindowApp() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "bench_ui_source";
      static char* argv[] = {name, nullptr};
      return new QApplication(argc, argv);
    }
    return static_cast<QApplication*>(QApplication::instance());
  }();
  (void)app;
}

QString WriteLargeFile(const QTemporaryDir& dir) {
  QByteArray text;
  text.reserve(100000 * 40);
  for (int i = 0; i < 100000; ++i)
    text += "static int value_" + QByteArray::number(i) + " = " + QByteArray::number(i * 7) + "; /* x */\r\n";
  const QString path = dir.filePath(QStringLiteral("large.c"));
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(text);
  return path;
}

void BM_OpenLargeFile(benchmark::State& state) {
  EnsureWindowApp();
  QTemporaryDir dir;
  const QString path = WriteLargeFile(dir);
  CSourceWindow window;
  window.resize(800, 600);
  window.show();
  for (auto _ : state) {
    window.Open(path);
    benchmark::DoNotOptimize(window.GetEditor()->GetRowCount());
    state.PauseTiming();
    window.CloseAll();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenLargeFile)->Unit(benchmark::kMillisecond);

void BM_HaltToRepaintedLine(benchmark::State& state) {
  EnsureWindowApp();
  Wiring_InstallAll();
  if (ELFW_Open(QStringLiteral(CORVANE_SOURCE_DIR "/tests/firmware/bin/cm4_o0.elf")) != 0) {
    state.SkipWithError("fixture not loaded");
    return;
  }
  CSourceWindow window;
  window.resize(800, 600);
  window.show();
  window.SetActive(true);
  // compute.c:44 and :45, the two stops of a 'next' in factorial.
  const U64 pcs[2] = {0x10c, 0x11e};
  QImage canvas(window.GetEditor()->GetCanvas()->size(), QImage::Format_ARGB32);
  QImage bar(window.GetSideBar()->size(), QImage::Format_ARGB32);
  int i = 0;
  for (auto _ : state) {
    window.Update(pcs[i++ & 1], 0);
    window.GetEditor()->GetCanvas()->render(&canvas);
    window.GetSideBar()->render(&bar);
  }
  ELFW_Close();
}
BENCHMARK(BM_HaltToRepaintedLine)->Unit(benchmark::kMillisecond);

}  // namespace
