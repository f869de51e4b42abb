// RestoreWindowState of a layout with 20 docks spread over the four dock areas, some tabified (goal: under
// 50 ms), the same layout applied again in its mode, and the toolkit's own restoreState between two
// layouts as the floor under the first. Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include "app/mainwindow/main_window.h"
#include "app/startup.h"
#include "bench/bench_main_window.h"
#include "ui/framework/dock_window.h"

namespace {

CMainWindow* LayoutWindow() { return Bench_MainWindow(); }

}  // namespace

static void BM_RestoreWindowState20Docks(benchmark::State& state) {
  CMainWindow* main = LayoutWindow();
  main->show();
  QList<CDockWindow*> docks = main->GetDockWindows();
  if (docks.size() > 20) docks = docks.mid(0, 20);
  if (docks.size() < 20) {
    state.SkipWithError("fewer than 20 docks");
    return;
  }
  const Qt::DockWidgetArea areas[] = {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea, Qt::TopDockWidgetArea,
                                      Qt::BottomDockWidgetArea};
  // Normal mode: the docks in the four areas, every second one tabified with its neighbour.
  main->RestoreWindowState(false, false, true);
  for (int i = 0; i < docks.size(); ++i) {
    docks[i]->show();
    main->addDockWidget(areas[i % 4], docks[i]);
    if (i >= 4 && i % 2 == 0) main->tabifyDockWidget(docks[i - 4], docks[i]);
  }
  QCoreApplication::processEvents();
  main->SaveWindowState();
  // Maximised mode: all of them on the left, saved as the maximised layout.
  main->RestoreWindowState(false, true, false);
  for (CDockWindow* dock : docks) main->addDockWidget(Qt::LeftDockWidgetArea, dock);
  QCoreApplication::processEvents();
  main->SaveWindowState();
  bool maximised = false;
  for (auto _ : state) {
    main->RestoreWindowState(false, maximised, true);
    maximised = !maximised;
  }
  main->RestoreWindowState(false, false, true);
  for (CDockWindow* dock : docks) dock->hide();
  main->hide();
}
BENCHMARK(BM_RestoreWindowState20Docks)->Unit(benchmark::kMillisecond);

// The same layout applied again in the mode the window is in: no mode change, only the docks' places.
static void BM_RestoreWindowStateSameMode20Docks(benchmark::State& state) {
  CMainWindow* main = LayoutWindow();
  main->show();
  QList<CDockWindow*> docks = main->GetDockWindows().mid(0, 20);
  main->RestoreWindowState(false, false, true);
  for (int i = 0; i < docks.size(); ++i) {
    docks[i]->show();
    main->addDockWidget(i % 2 ? Qt::LeftDockWidgetArea : Qt::BottomDockWidgetArea, docks[i]);
  }
  QCoreApplication::processEvents();
  main->SaveWindowState();
  for (auto _ : state) main->RestoreWindowState(false, false, false);
  for (CDockWindow* dock : docks) dock->hide();
  main->hide();
}
BENCHMARK(BM_RestoreWindowStateSameMode20Docks)->Unit(benchmark::kMillisecond);

// Two different layouts in turn within one mode: the docks' moves alone, without a change of the window's
// size.
static void BM_RestoreLayoutOnly20Docks(benchmark::State& state) {
  CMainWindow* main = LayoutWindow();
  main->show();
  QList<CDockWindow*> docks = main->GetDockWindows().mid(0, 20);
  main->RestoreWindowState(false, false, true);
  for (int i = 0; i < docks.size(); ++i) {
    docks[i]->show();
    main->addDockWidget(i % 2 ? Qt::LeftDockWidgetArea : Qt::BottomDockWidgetArea, docks[i]);
  }
  QCoreApplication::processEvents();
  const QByteArray first = main->saveState();
  for (CDockWindow* dock : docks) main->addDockWidget(Qt::RightDockWidgetArea, dock);
  QCoreApplication::processEvents();
  const QByteArray second = main->saveState();
  bool which = false;
  for (auto _ : state) {
    main->restoreState(which ? first : second);
    which = !which;
  }
  for (CDockWindow* dock : docks) dock->hide();
  main->hide();
}
BENCHMARK(BM_RestoreLayoutOnly20Docks)->Unit(benchmark::kMillisecond);
