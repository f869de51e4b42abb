// The memory region editor importing a memory-map file of 5,000 segments into an empty editor, the table
// rebuilt once for the import (BM_ImportSegments). Goal: under 200 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "ui/windows/memory/mem_map_config_dialog.h"

namespace {

// Makes the QApplication that the dialog's widgets need, then writes the XML once; later calls
// return the same path. If the file cannot be opened the path is empty, and the count check in
// BM_ImportSegments reports it.
QString SegmentFile() {
  if (!QCoreApplication::instance()) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and uses argv for its whole life, so both are static.
    static int argc = 1;
    static char name[] = "bench_memregions";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
  }
  static QTemporaryDir dir;
  static const QString path = [] {
    const QString p = dir.filePath(QStringLiteral("segments.xml"));
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly)) return QString();
    f.write("<!DOCTYPE MemoryMap>\n<MemoryMap>\n");
    // Segments adjoin without overlapping: i = 1 starts at 0x20000100, and i = 4999 at 0x20138700.
    for (int i = 0; i < 5000; ++i)
      f.write(
          QStringLiteral("  <MemorySegment start=\"0x%1\" size=\"0x100\" access=\"rw\" name=\"SEG%2\"/>\n")
              .arg(0x20000000 + i * 0x100, 0, 16)
              .arg(i)
              .toLatin1());
    f.write("</MemoryMap>\n");
    return p;
  }();
  return path;
}

void BM_ImportSegments(benchmark::State& state) {
  const QString path = SegmentFile();
  for (auto _ : state) {
    // Building and deleting the dialog stay untimed; a new one per iteration keeps the editor
    // empty.
    state.PauseTiming();
    auto* dialog = new CMemMapConfigDialog;
    state.ResumeTiming();
    const int n = dialog->ImportMemoryMap(path);
    state.PauseTiming();
    if (n != 5000) state.SkipWithError("the file did not import");
    delete dialog;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportSegments)->Unit(benchmark::kMillisecond);

}  // namespace
