// The console under a flood: a worker thread posts 1,000,000 lines while the GUI thread adds them. Reported:
// lines/s from the first post until the last line is stored, and the event loop's latency meanwhile (the
// longest and the mean delay of a call that a second thread queues to the GUI thread every 5 ms), and the GUI
// thread's CPU time per line, which a loaded machine does not inflate as it does the wall-time rate.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "ui/widgets/line_store.h"
#include "ui/windows/console/console_window.h"

namespace {

void EnsureApp() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_ui_console";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
}

double ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

void BM_ConsoleFloodFromWorker(benchmark::State& state) {
  EnsureApp();
  const int count = int(state.range(0));
  double linesPerSecond = 0;
  double maxLatencyMs = 0;
  double meanLatencyMs = 0;
  double guiCpuNsPerLine = 0;
  for (auto _ : state) {
    auto* console = new CConsoleWindow;
    console->resize(800, 400);
    console->show();
    QCoreApplication::processEvents();
    QObject receiver;
    QElapsedTimer clock;
    clock.start();
    std::atomic<bool> done{false};
    std::atomic<qint64> worst{0};
    std::atomic<qint64> total{0};
    std::atomic<int> probes{0};
    // Probes: each records how long its queued call waited for the GUI thread.
    std::thread prober([&] {
      while (!done.load()) {
        const qint64 sent = clock.nsecsElapsed();
        QMetaObject::invokeMethod(
            &receiver,
            [&, sent] {
              const qint64 delay = clock.nsecsElapsed() - sent;
              qint64 w = worst.load();
              while (delay > w && !worst.compare_exchange_weak(w, delay)) {
              }
              total += delay;
              ++probes;
            },
            Qt::QueuedConnection);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    const qint64 start = clock.nsecsElapsed();
    const double cpuStart = ThreadCpuNs();
    std::thread worker([count] {
      for (int i = 0; i < count; ++i)
        CConsoleWindow::PostText(QStringLiteral("line %1 of the flood").arg(i), 12);
    });
    while (console->GetStore()->GetLineCount() < count)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 end = clock.nsecsElapsed();
    guiCpuNsPerLine = (ThreadCpuNs() - cpuStart) / count;
    worker.join();
    done = true;
    prober.join();
    QCoreApplication::processEvents();
    linesPerSecond = count / ((end - start) / 1e9);
    maxLatencyMs = worst.load() / 1e6;
    meanLatencyMs = probes.load() ? total.load() / 1e6 / probes.load() : 0;
    state.PauseTiming();
    delete console;
    state.ResumeTiming();
  }
  state.counters["lines_per_s"] = linesPerSecond;
  state.counters["max_latency_ms"] = maxLatencyMs;
  state.counters["mean_latency_ms"] = meanLatencyMs;
  state.counters["gui_cpu_ns_per_line"] = guiCpuNsPerLine;
}
BENCHMARK(BM_ConsoleFloodFromWorker)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
