// Applying a project's user file of 24 windows spread over the left, right and bottom areas (some tabbed,
// two floating), 5 tool bars in two rows and 20 table headers (goal: under 100 ms). Run with
// QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "app/mainwindow/main_window.h"
#include "app/startup.h"
#include "bench/bench_main_window.h"
#include "project/user_file.h"
#include "ui/widgets/table_header.h"

namespace {

CMainWindow* UserFileWindow() { return Bench_MainWindow(); }

// The user file of 24 windows, 5 tool bars and 20 table headers in dir; empty when it cannot be written.
QString WriteBenchUserFile(benchmark::State& state, CMainWindow* main, const QTemporaryDir& dir) {
  main->show();
  QStringList names;
  for (CWindow* window : main->GetWindowList())
    if (window && window != main && window->GetDock()) names << window->GetName();
  // Two more memory and register windows come from the file itself.
  names << QStringLiteral("Memory 2") << QStringLiteral("Memory 3") << QStringLiteral("Registers 2");
  if (names.size() < 24) {
    state.SkipWithError("fewer than 24 windows");
    return QString();
  }
  names = names.mid(0, 24);
  const char* const areas[] = {"LEFT", "RIGHT", "BOTTOM"};
  QStringList lines;
  for (int i = 0; i < names.size(); ++i) {
    const bool floating = i >= 22;
    lines << QStringLiteral(
                 "OpenWindow=\"%1\", DockArea=%2, x=%3, y=%4, w=%5, h=%6, TabPos=%7, TopOfStack=%8")
                 .arg(names[i])
                 .arg(floating ? "FLOATING" : areas[i % 3])
                 .arg(floating ? 100 + i * 10 : (i / 3) % 2)
                 .arg(floating ? 80 : (i / 6) % 2)
                 .arg(floating ? 300 : 220)
                 .arg(floating ? 200 : 160)
                 .arg(i / 12)
                 .arg(i / 12 == 0 ? 1 : 0);
  }
  const char* const bars[] = {"File", "View", "Debug", "Breakpoints", "Custom"};
  for (int i = 0; i < 5; ++i)
    lines << QStringLiteral("OpenToolbar=\"%1\", Floating=0, x=%2, y=%3").arg(bars[i]).arg(i % 3).arg(i / 3);
  int headers = 0;
  for (CTableHeader* header : main->findChildren<CTableHeader*>()) {
    if (headers == 20) break;
    const QString line = header->GetUserConfigStr();
    if (line.isEmpty()) continue;
    lines << line;
    ++headers;
  }
  state.counters["headers"] = headers;
  const QString path = dir.filePath(QStringLiteral("bench.cvproj.user"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    state.SkipWithError("cannot write the user file");
    return QString();
  }
  file.write(lines.join(QStringLiteral("\r\n")).toUtf8());
  return path;
}

}  // namespace

// The layout rebuilt every time: the file and its own saved form alternate, so no application finds the
// docks where the file puts them.
static void BM_ConfigureFromUserFile24Windows(benchmark::State& state) {
  CMainWindow* main = UserFileWindow();
  main->show();
  QTemporaryDir dir;
  const QString path = WriteBenchUserFile(state, main, dir);
  if (path.isEmpty()) return;
  const QString other = dir.filePath(QStringLiteral("other.cvproj.user"));
  main->ConfigureFromUserFile(path);
  // The same windows one area further round: left to right, right to bottom, bottom to left.
  QStringList lines = CUserFile(path).GetLines();
  for (QString& line : lines) {
    line.replace(QStringLiteral("DockArea=LEFT"), QStringLiteral("DockArea=@R"));
    line.replace(QStringLiteral("DockArea=RIGHT"), QStringLiteral("DockArea=@B"));
    line.replace(QStringLiteral("DockArea=BOTTOM"), QStringLiteral("DockArea=LEFT"));
    line.replace(QStringLiteral("DockArea=@R"), QStringLiteral("DockArea=RIGHT"));
    line.replace(QStringLiteral("DockArea=@B"), QStringLiteral("DockArea=BOTTOM"));
  }
  if (CUserFile::Write(other, lines) != 0) {
    state.SkipWithError("cannot write the second user file");
    return;
  }
  bool flip = false;
  for (auto _ : state) {
    main->ConfigureFromUserFile(flip ? other : path);
    // The program's event loop deletes what the rebuild left for deletion (the docks' animations); without
    // it they would pile up and slow every later search of the window's widgets.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    flip = !flip;
  }
}
BENCHMARK(BM_ConfigureFromUserFile24Windows)->Unit(benchmark::kMillisecond);

// A project opened with the layout it closed with, the usual case: the file written from the layout it
// describes, applied again.
static void BM_ConfigureFromUserFile24WindowsInPlace(benchmark::State& state) {
  CMainWindow* main = UserFileWindow();
  main->show();
  QTemporaryDir dir;
  const QString path = WriteBenchUserFile(state, main, dir);
  if (path.isEmpty()) return;
  main->ConfigureFromUserFile(path);
  const QString saved = dir.filePath(QStringLiteral("saved.cvproj.user"));
  if (main->SaveUserFile(saved) != 0) {
    state.SkipWithError("cannot save the user file");
    return;
  }
  main->ConfigureFromUserFile(saved);
  for (auto _ : state) {
    main->ConfigureFromUserFile(saved);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
BENCHMARK(BM_ConfigureFromUserFile24WindowsInPlace)->Unit(benchmark::kMillisecond);
