// Applying a project's user file of 24 windows spread over the left, right and bottom areas (some tabbed,
// two floating), 5 tool bars in two rows and 20 table headers (goal: under 100 ms). Run with
// QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "app/mainwindow/main_window.h"
#include "app/startup.h"
#include "ui/widgets/table_header.h"

namespace {

CMainWindow* UserFileWindow() {
  static QTemporaryDir settings;
  static CMainWindow* main = [] {
    if (CMainWindow::Exists()) return CMainWindow::GetInstance();
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    static int argc = 1;
    static char arg0[] = "bench_mainwindow";
    static char* argv[] = {arg0, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    return App_StartUp();
  }();
  return main;
}

}  // namespace

static void BM_ConfigureFromUserFile24Windows(benchmark::State& state) {
  CMainWindow* main = UserFileWindow();
  main->show();
  QStringList names;
  for (CWindow* window : main->GetWindowList())
    if (window && window != main && window->GetDock()) names << window->GetName();
  // Two more memory and register windows come from the file itself.
  names << QStringLiteral("Memory 2") << QStringLiteral("Memory 3") << QStringLiteral("Registers 2");
  if (names.size() < 24) {
    state.SkipWithError("fewer than 24 windows");
    return;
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
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("bench.cvproj.user"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    state.SkipWithError("cannot write the user file");
    return;
  }
  file.write(lines.join(QStringLiteral("\r\n")).toUtf8());
  file.close();
  for (auto _ : state) main->ConfigureFromUserFile(path);
}
BENCHMARK(BM_ConfigureFromUserFile24Windows)->Unit(benchmark::kMillisecond);
