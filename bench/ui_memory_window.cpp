// The memory window on the simulated board, halted: BM_PageReloadHalted reloads the page of a floating
// window as large as the offscreen screen lets it be, while the data cache holds the page, so that the answer
// arrives inside the request (goal: under 1 ms); BM_Save128K saves 128 KiB of RAM to a file through the
// window's host (goal: under 100 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QThread>
#include <cstring>

#include "app/wiring.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "foundation/app.h"
#include "foundation/sys_var_ids.h"
#include "target/device.h"
#include "target/device_data_manager.h"
#include "target/device_event.h"
#include "ui/framework/dock_window.h"
#include "ui/windows/memory/hex_editor.h"
#include "ui/windows/memory/memory_window.h"

#include "sim_bench_session.h"

namespace {

using bench_sim::DrainOnce;
using bench_sim::DrainUntil;
using bench_sim::RunCommand;

bool SysVars(I32 id, I64* value) {
  if (id != VAR_INITIAL_PROGRAM_OP_COMPLETE && id != VAR_STARTUP_COMPLETE) return false;
  *value = 1;
  return true;
}

// A shown memory window on the halted board; null when the plug-in is not there.
CMemoryWindow* Window() {
  static CMemoryWindow* window = []() -> CMemoryWindow* {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char arg0[] = "bench_ui_memory";
    static char* argv[] = {arg0, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    App_GuiThreadId = QThread::currentThreadId();
    Wiring_InstallAll();
    static const APP_HOOKS appHooks = {SysVars, nullptr, nullptr, nullptr, nullptr};
    App_SetHooks(&appHooks);
#ifndef CORE_ARM_PLUGIN
    return nullptr;
#else
    CORE_PLUGIN_CONFIG config;
    memset(&config, 0, sizeof config);
    config.CoreId = 0x0E000001;
    strncpy(config.acPluginPath, CORE_ARM_PLUGIN, sizeof config.acPluginPath - 1);
    if (CorePlugin_Init(&config) != 0) return nullptr;
    CDevice* device = CDevice::GetInstance();
    device->StartScheduler();
    RunCommand("device=CVSIM-M4F");
    RunCommand("SimRealTimePacing=0");
    DEVICE_JOB connect = {};
    connect.type = JT_CONNECT;
    connect.input1 = CM_ATTACH;
    device->ScheduleJob(&connect, 3);
    if (!DrainUntil([device] { return device->IsConnected() && device->IsHaltedFlag(); })) return nullptr;
    auto* dock = new CDockWindow(nullptr);
    dock->setObjectName(CMemoryWindow::MakeWindowName(1));
    auto* w = new CMemoryWindow(dock, 1);
    w->SetupEditor();
    w->centralWidget()->setVisible(true);
    dock->setWidget(w);
    dock->setFloating(true);
    dock->resize(1920, 1080);
    dock->show();
    // A floating dock takes its size once it is shown.
    dock->resize(1920, 1080);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    w->GetEditor()->GotoAddress(0x20000000, true, false);
    DrainUntil([w] {
      return w->GetEditor()->GetPageCache().GetStatus().size() > 0 &&
             w->GetEditor()->GetPageCache().GetStatus()[0] == HEX_BYTE_VALID;
    });
    return w;
#endif
  }();
  return window;
}

void BM_PageReloadHalted(benchmark::State& state) {
  CMemoryWindow* w = Window();
  if (!w) {
    state.SkipWithError("no session on the simulated board");
    return;
  }
  CHexEditor* e = w->GetEditor();
  e->ReloadPage();
  DrainUntil([] { return true; });
  for (auto _ : state) e->ReloadPage();
  state.counters["page_bytes"] = static_cast<double>(e->GetPageCache().GetSize());
  state.counters["bytes_per_line"] = static_cast<double>(e->GetBytesPerLine());
}
BENCHMARK(BM_PageReloadHalted)->Unit(benchmark::kMicrosecond);

void BM_Save128K(benchmark::State& state) {
  CMemoryWindow* w = Window();
  if (!w) {
    state.SkipWithError("no session on the simulated board");
    return;
  }
  const QString path = QDir::tempPath() + QStringLiteral("/bench_ui_memory_save.bin");
  for (auto _ : state)
    if (!w->GetEditor()->SaveMemoryToFile(0x20000000, 128 * 1024, path)) state.SkipWithError("save failed");
  QFile::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 128 * 1024);
}
BENCHMARK(BM_Save128K)->Unit(benchmark::kMillisecond);

}  // namespace
