// Debug.ReadIntoInstCache of 512 KiB of flash beyond the demo program on the simulated Cortex-M4, from the
// command to the range held by the instruction cache (goal: under 100 ms). The cache is built again from
// the program between iterations outside the measured time, so that every run reads the target again. Run
// with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "app/mainwindow/main_window.h"
#include "app/startup.h"
#include "bench/bench_main_window.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core_plugin_host.h"
#include "core/inst_cache.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "target/device.h"
#include "target/device_event.h"
#include "target/device_job.h"

namespace {

CMainWindow* InstCacheMain() { return Bench_MainWindow(); }

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

bool HasRange(const QList<ADDR_RANGE>& ranges, U64 address, U64 size) {
  for (const ADDR_RANGE& r : ranges)
    if (r.Start == address && r.Size == size) return true;
  return false;
}

// The demo project in a session halted at main.
bool StartDemoSession() {
  InstCacheMain();
  CDevice* device = CDevice::GetInstance();
  if (device->IsConnected() && device->IsHaltedFlag()) return true;
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")),
                          QStringLiteral(CORVANE_SOURCE_DIR "/demo/demo.cvproj"));
  if (!WaitUntil([] { return CorePlugin_IsInitialized(); }, 30000)) return false;
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Debug.Start")));
  // The start-up's run to main and its cache updates are over before the first measured read.
  return WaitUntil(
      [&] {
        return device->IsHaltedFlag() && App_GetSysVarValue(VAR_RUN_TO_SYMBOL_DONE, 0) == 1 &&
               App_GetSysVarValue(VAR_INITIAL_PROGRAM_OP_COMPLETE, 0) == 1 &&
               device->FindQueuedJob(JT_ANY, 4, 0) < 0 && TargetToGUI_PendingCount() == 0;
      },
      30000);
}

}  // namespace

static void BM_ReadIntoInstCache512K(benchmark::State& state) {
  if (!StartDemoSession()) {
    state.SkipWithError("no session on the demo project");
    return;
  }
  const U64 address = 0x80000, size = 0x80000;
  const int id = CmdTable_FindCommandId(QStringLiteral("Debug.ReadIntoInstCache"));
  const QString addressText = QStringLiteral("0x80000"), sizeText = QStringLiteral("0x80000");
  CDevice* device = CDevice::GetInstance();
  for (auto _ : state) {
    // The cache as the program's load leaves it, without the range: a user's state before the command.
    InstCache_Clear();
    InstCache_Update(0);
    if (!WaitUntil(
            [&] { return InstCache_GetPendingReads().isEmpty() && device->FindQueuedJob(JT_ANY, 4, 0) < 0; },
            30000))
      state.SkipWithError("the cache did not settle");
    QElapsedTimer clock;
    clock.start();
    CmdTable_ExecuteCommand(id, addressText, sizeText);
    const bool read = WaitUntil(
        [&] {
          return InstCache_GetPendingReads().isEmpty() &&
                 HasRange(InstCache_GetRequestedRanges(), address, size);
        },
        30000);
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    if (!read) state.SkipWithError("the range did not reach the cache");
  }
  InstCache_Clear();
  InstCache_Update(1);
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Debug.Stop")));
  WaitUntil([] { return !CDevice::GetInstance()->IsConnected(); }, 20000);
}
BENCHMARK(BM_ReadIntoInstCache512K)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
