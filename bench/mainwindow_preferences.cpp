// One Edit.Preference as a window's menu issues it, reaching 30 debug windows: the command's checks, the
// stored value, the signal, every window's SetPreference and its repaint request (goal: under 5 ms). Run
// with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include "app/mainwindow/main_window.h"
#include "app/startup.h"
#include "bench/bench_main_window.h"
#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"

namespace {

CMainWindow* PreferenceWindow() { return Bench_MainWindow(); }

}  // namespace

static void BM_EditPreferenceTo30Windows(benchmark::State& state) {
  CMainWindow* main = PreferenceWindow();
  main->show();
  // Further watch windows until 30 windows besides the main window listen.
  for (int guard = 0; main->GetWindowList().size() < 31 && guard < 30; ++guard) main->AddWatchWindow();
  if (main->GetWindowList().size() < 31) {
    state.SkipWithError("fewer than 30 windows");
    return;
  }
  QCoreApplication::processEvents();
  const int id = CmdTable_FindCommandId(QStringLiteral("Edit.Preference"));
  // Without the console's echo, as a window's own menu switch runs it.
  CCommandConsole::GetInstance()->RemoveCommandListener(main);
  bool on = false;
  for (auto _ : state) {
    on = !on;
    CmdTable_SetActionArgs(
        id, {QStringLiteral("PREF_SHOW_TOOLTIPS"), on ? QStringLiteral("1") : QStringLiteral("0")});
    CmdTable_TriggerCommand(id);
    CmdTable_ResetCommandState(id);
  }
  CCommandConsole::GetInstance()->AddCommandListener(main);
  state.counters["windows"] = static_cast<double>(main->GetWindowList().size() - 1);
}
BENCHMARK(BM_EditPreferenceTo30Windows)->Unit(benchmark::kMicrosecond);
