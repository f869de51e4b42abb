// The memory usage window over a program of 50,000 sized symbols (generated: 16 to 79 bytes each, runs of
// 500 with a gap after each run, under two segments): BM_UpdateAndPaint is one Update() and one paint of a
// 1200 x 800 canvas at the Show All zoom; BM_RemeasureUpdateAndPaint adds the re-measure that a changed map
// brings (labels sampled, gaps rebuilt); BM_ZoomedIn the same at 1 byte per pixel in the middle of the map.
// Goal: under 20 ms for an update and a paint.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <memory>

#include "core/memory_map.h"
#include "ui/framework/dock_window.h"
#include "ui/theme/theme.h"
#include "ui/windows/memory/memory_usage_window.h"

namespace {

CMemoryUsageWindow* Window() {
  static CMemoryUsageWindow* window = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_memusage";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    auto* dock = new CDockWindow(nullptr);
    auto* w = new CMemoryUsageWindow(dock);
    dock->setWidget(w);
    dock->setFloating(true);
    QFont font(QStringLiteral("DejaVu Sans"), 9);
    Util_SetFont(FONT_APP, font, false);
    w->SetFont(FONT_APP, font);
    U64 address = 0x08000000;
    for (U32 i = 0; i < 50000; ++i) {
      MEMMAP_REGION r = {};
      r.Type = REGION_TYPE_SYMBOL;
      r.Start = r.DisplayPos = address;
      r.Size = 16 + (i * 7919u) % 64;
      r.SourceIndex = i;
      MemMap_AddRegion(&r, nullptr);
      address += r.Size + (i % 500 == 499 ? 0x10000 : 0);
    }
    for (U64 start : {0x08000000ull, 0x20000000ull}) {
      MEMMAP_REGION r = {};
      r.Type = REGION_TYPE_SEGMENT;
      r.Start = r.DisplayPos = start;
      r.Size = 0x200000;
      MemMap_AddRegion(&r, "SEGMENT");
    }
    for (U32 t = 0; t < 3; ++t) MemMap_SortByStart(t);
    MemMap_Renumber();
    dock->resize(1200, 840);
    dock->show();
    w->Update();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    w->ScaleToFitAllRegions();
    return w;
  }();
  return window;
}

void Paint(CMemoryUsageWindow* w, QPixmap& target) { w->GetCanvas()->render(&target); }

void BM_UpdateAndPaint(benchmark::State& state) {
  CMemoryUsageWindow* w = Window();
  w->ScaleToFitAllRegions();
  QPixmap target(w->GetCanvas()->size());
  for (auto _ : state) {
    w->Update();
    Paint(w, target);
  }
  state.counters["items"] = static_cast<double>(w->Layout().Items[2].size());
}
BENCHMARK(BM_UpdateAndPaint)->Unit(benchmark::kMillisecond);

void BM_RemeasureUpdateAndPaint(benchmark::State& state) {
  CMemoryUsageWindow* w = Window();
  w->ScaleToFitAllRegions();
  QPixmap target(w->GetCanvas()->size());
  for (auto _ : state) {
    w->Layout().Measured = false;
    w->Update();
    Paint(w, target);
  }
}
BENCHMARK(BM_RemeasureUpdateAndPaint)->Unit(benchmark::kMillisecond);

void BM_ZoomedIn(benchmark::State& state) {
  CMemoryUsageWindow* w = Window();
  w->ShowRegion(0x08000000 + 25000 * 48, 200);
  QPixmap target(w->GetCanvas()->size());
  for (auto _ : state) {
    w->Update();
    Paint(w, target);
  }
  state.counters["items"] = static_cast<double>(w->Layout().Items[2].size());
}
BENCHMARK(BM_ZoomedIn)->Unit(benchmark::kMillisecond);

}  // namespace
