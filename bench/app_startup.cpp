// Start-up to the first shown main window, without a project: the program's start-up (wiring, settings,
// the form, every debug window in its dock) and the first show, until the window is exposed and every window
// is wired to the others. The main window is a singleton, so the process measures one start-up; run the
// benchmark several times for a spread.
// Run it with QT_QPA_PLATFORM=offscreen, or under Xvfb for a real X server.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/mainwindow/main_window.h"
#include "app/startup.h"

static void BM_StartUpToFirstShownWindow(benchmark::State& state) {
  static QTemporaryDir settings;
  qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
  static int argc = 1;
  static char arg0[] = "bench_app";
  static char* argv[] = {arg0, nullptr};
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    auto* app = new QApplication(argc, argv);
    CMainWindow* main = App_StartUp();
    // Until the first show has wired every window to the others and announced the completed set-up.
    QSignalSpy initComplete(main, &CMainWindow::InitComplete);
    main->show();
    const bool exposed = QTest::qWaitForWindowExposed(main, 5000) && initComplete.wait(5000);
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    if (!exposed) state.SkipWithError("the main window was not exposed");
    benchmark::DoNotOptimize(app);
  }
}
BENCHMARK(BM_StartUpToFirstShownWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
