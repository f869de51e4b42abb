// The Window menu rebuilt as it is about to open, with 30 open debug windows and 50 documents in tabs
// (goal: under 10 ms). Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "app/mainwindow/main_window.h"
#include "app/startup.h"
#include "bench/bench_main_window.h"
#include "ui/windows/source/source_window.h"

namespace {

CMainWindow* MenuWindow() { return Bench_MainWindow(); }

// An open debug window of its own display name, without a dock.
class COpenWindow : public CWindow {
 public:
  explicit COpenWindow(int n)
      : CWindow(nullptr, QStringLiteral("BenchWindow")), m_name(QStringLiteral("Window %1").arg(n)) {}
  QString GetDisplayName() override { return m_name; }
  bool IsOpen() override { return true; }

 private:
  QString m_name;
};

}  // namespace

static void BM_WindowMenu30Windows50Documents(benchmark::State& state) {
  CMainWindow* main = MenuWindow();
  main->show();
  std::vector<std::unique_ptr<COpenWindow>> windows;
  for (int i = 0; i < 30; ++i) {
    windows.push_back(std::make_unique<COpenWindow>(i));
    main->AddWindow(windows.back().get());
  }
  QTemporaryDir docs;
  CSourceWindow* source = CSourceWindow::GetInstance();
  for (int i = 0; i < 50; ++i) {
    const QString path = docs.filePath(QStringLiteral("doc%1.c").arg(i));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
      state.SkipWithError("cannot write a document");
      return;
    }
    f.write("int main(void) { return 0; }\n");
    f.close();
    source->Open(path, DOC_OPEN_MODE_APPEND);
  }
  QMenu* menu = main->GetForm().menuWindow;
  for (auto _ : state) {
    main->UpdateWindowMenu();
    benchmark::DoNotOptimize(menu->actions().size());
  }
  state.counters["entries"] = static_cast<double>(menu->actions().size());
  source->CloseAll();
  windows.clear();
}
BENCHMARK(BM_WindowMenu30Windows50Documents)->Unit(benchmark::kMillisecond);
