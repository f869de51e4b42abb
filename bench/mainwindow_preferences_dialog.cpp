// Tools.Preferences from the console until the dialog is shown: the 19 pages with their preference tables,
// font and colour boxes built, the tree filled and the remembered page made current (goal: under 150 ms).
// The dialog is closed as soon as it shows; only the way up is timed. Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <chrono>

#include "app/mainwindow/main_window.h"
#include "bench/bench_main_window.h"
#include "commands/command_console.h"
#include "ui/dialogs/settings/preferences_dialog.h"

namespace {

// Notes the moment the preferences dialog is shown and closes it from its own event loop.
class CShownWatcher : public QObject {
 public:
  qint64 shownAt = -1;
  QElapsedTimer* clock = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && shownAt < 0)
      if (auto* dialog = qobject_cast<CPreferencesDialog*>(watched)) {
        shownAt = clock->nsecsElapsed();
        QTimer::singleShot(0, dialog, &QDialog::reject);
      }
    return false;
  }
};

}  // namespace

static void BM_PreferencesDialogOpenUntilShown(benchmark::State& state) {
  CMainWindow* main = Bench_MainWindow();
  main->show();
  QCoreApplication::processEvents();
  CShownWatcher watcher;
  QElapsedTimer clock;
  watcher.clock = &clock;
  qApp->installEventFilter(&watcher);
  for (auto _ : state) {
    watcher.shownAt = -1;
    clock.start();
    CCommandConsole::GetInstance()->ExecuteCommand(QStringLiteral("Tools.Preferences()"));
    if (watcher.shownAt < 0) {
      state.SkipWithError("the dialog was not shown");
      break;
    }
    state.SetIterationTime(static_cast<double>(watcher.shownAt) / 1e9);
  }
  qApp->removeEventFilter(&watcher);
}
BENCHMARK(BM_PreferencesDialogOpenUntilShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
