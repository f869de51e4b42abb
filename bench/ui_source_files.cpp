// The source files model's load for a generated program of 2,000 source files (existing files in a
// temporary folder, named in the symbol store in load order): records, existence checks and the row index.
// Goal: under 50 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "debuginfo/elfw.h"
#include "debuginfo/symbol_store.h"
#include "ui/windows/source/source_files_window.h"

namespace {

void EnsureCoreApp() {
  static QCoreApplication* app = [] {
    static int argc = 1;
    static char name[] = "bench_ui_source";
    static char* argv[] = {name, nullptr};
    return QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  }();
  (void)app;
}

void BM_SourceFilesLoad(benchmark::State& state) {
  EnsureCoreApp();
  QTemporaryDir dir;
  const int files = static_cast<int>(state.range(0));
  {
    QMutexLocker lock(&ELFW_Lock);
    ELFW_STATE& s = ELFW_State();
    for (int n = 0; n < files; ++n) {
      // Sources and headers in a few folders, as a generated program spreads them.
      const QString path = dir.filePath(QStringLiteral("module_%1/file_%2.%3")
                                            .arg(n % 40)
                                            .arg(n)
                                            .arg(n % 4 == 0 ? QStringLiteral("h") : QStringLiteral("c")));
      QDir().mkpath(QFileInfo(path).path());
      QFile f(path);
      f.open(QIODevice::WriteOnly);
      const U32 number = ELFW_SrcQPathToFileNo(path);
      s.PathTable.insert(number, path);
      s.PathOrder.append(number);
      s.FileNameTable.insert(number, ELFW_GetFileNameOfPath(path));
    }
  }
  QObject view;
  CSourceFilesDataModel model(&view);
  for (auto _ : state) {
    model.Load();
    benchmark::DoNotOptimize(model.rowCount());
  }
  state.counters["rows"] = model.rowCount();
  QMutexLocker lock(&ELFW_Lock);
  ELFW_State().PathTable.clear();
  ELFW_State().PathOrder.clear();
  ELFW_State().FileNameTable.clear();
}
BENCHMARK(BM_SourceFilesLoad)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
