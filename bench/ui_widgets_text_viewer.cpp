// The text viewer's two costs: appending lines to its store (the console and terminal append while the
// target runs) and painting a screen of lines straight from the store.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <QApplication>
#include <QScrollBar>
#include <memory>

#include "ui/widgets/line_store.h"
#include "ui/widgets/text_viewer.h"

namespace {

using Format = CFormattedTextLine::TextFormat_t;

void EnsureApp() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_ui_widgets";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
}

QString LineText(int i) {
  return QStringLiteral("%1  0x%2  read  value=%3")
      .arg(i, 7, 10, QLatin1Char('0'))
      .arg(uint(i) * 4u + 0x20000000u, 8, 16, QLatin1Char('0'))
      .arg((i * 7919) % 100000);
}

const QList<Format> kFormats = {
    {0, 7, QColor(0x80, 0x80, 0x80)}, {9, 10, QColor(0, 0x70, 0)}, {21, 4, Qt::blue}};

// Lines made from texts prepared beforehand: the store's own cost (line objects, shared texts, the list).
void BM_StoreAppendLines(benchmark::State& state) {
  const int count = int(state.range(0));
  QStringList texts;
  for (int i = 0; i < 1024; ++i) texts << LineText(i);
  for (auto _ : state) {
    auto store = std::make_unique<CTextViewerStore>();
    for (int i = 0; i < count; ++i) store->Append(new CFormattedTextLine(texts[i & 1023], kFormats));
    benchmark::DoNotOptimize(store->GetLineCount());
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_StoreAppendLines)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same once the process holds the memory already (freed lines are not handed back to the system in
// between), which separates the store's own cost from the first touch of fresh pages; a console that has
// been cleared once appends at this rate.
void BM_StoreAppendLinesWarm(benchmark::State& state) {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  {
    CTextViewerStore warmUp;
    for (int i = 0; i < int(state.range(0)); ++i) warmUp.Append(new CFormattedTextLine(QString(), kFormats));
  }
  BM_StoreAppendLines(state);
}
BENCHMARK(BM_StoreAppendLinesWarm)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same with a text formatted for every line, as an owner that builds each line does.
void BM_StoreAppendFormattedLines(benchmark::State& state) {
  const int count = int(state.range(0));
  for (auto _ : state) {
    auto store = std::make_unique<CTextViewerStore>();
    for (int i = 0; i < count; ++i) store->Append(new CFormattedTextLine(LineText(i), kFormats));
    benchmark::DoNotOptimize(store->GetLineCount());
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_StoreAppendFormattedLines)->Arg(1000000)->Unit(benchmark::kMillisecond);

// One full repaint of a 1200 × 800 viewer over a million coloured lines, alternating between two places so
// that each paint draws other lines; argument 1 adds a selection over the whole screen.
void BM_PaintScreen(benchmark::State& state) {
  EnsureApp();
  CTextViewerStore store;
  for (int i = 0; i < 1000000; ++i) store.Append(new CFormattedTextLine(LineText(i), kFormats));
  CTextViewer viewer;
  viewer.SetFont(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
  viewer.SetStore(&store);
  viewer.resize(1200, 800);
  viewer.show();
  QCoreApplication::processEvents();
  viewer.UpdateScrollBars();
  const int lh = viewer.GetLineHeight();
  const int visible = viewer.GetVisibleLineCount();
  int first = 500000;
  for (auto _ : state) {
    first = first == 500000 ? 700000 : 500000;
    viewer.GetScrollBarY()->setValue(first * lh);
    if (state.range(0)) {
      viewer.SetCursorPos(QPoint(3, first), false, false);
      viewer.SetCursorPos(QPoint(20, first + visible - 2), true, false);
    }
    viewer.GetCanvas()->repaint();
  }
  state.counters["lines"] = visible;
}
BENCHMARK(BM_PaintScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One repaint of a 1200 × 800 viewer whose lines hold 10 million characters each (a terminal fed without
// line breaks), scrolled to the middle of them.
void BM_PaintLongLines(benchmark::State& state) {
  EnsureApp();
  CTextViewerStore store;
  const QString text = QStringLiteral("0123456789").repeated(1000000);
  for (int i = 0; i < 40; ++i) store.Append(new CFormattedTextLine(text, kFormats));
  CTextViewer viewer;
  viewer.SetFont(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
  viewer.SetStore(&store);
  viewer.resize(1200, 800);
  viewer.show();
  QCoreApplication::processEvents();
  viewer.GetCanvas()->repaint();
  viewer.UpdateScrollBars();
  viewer.GetScrollBarX()->setValue(viewer.GetScrollBarX()->maximum() / 2);
  for (auto _ : state) viewer.GetCanvas()->repaint();
  state.counters["lines"] = viewer.GetVisibleLineCount();
}
BENCHMARK(BM_PaintLongLines)->Unit(benchmark::kMillisecond);

}  // namespace
