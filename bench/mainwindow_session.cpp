// The main window's action update over all bound actions (goal: under 1 ms), a debug session's start on
// the demo project: Debug.Start to the halt at main on the simulated board (connect, reset, download, run
// to main), File.Open of a C++ program to ProgramFileOpened beside the symbol store's own open of it
// (goal: at most 20 ms more), the main window's reaction to a halt (goal: under 20 ms) and a project
// script's Break.Set to its return (goal: under 50 ms). Run with
// QT_QPA_PLATFORM=offscreen. Last, a project of 500 Project commands from open to AfterProjectLoad (goal:
// under 100 ms). And Project.SetCorePlugin reconfiguring the loaded plug-in in place on a C++ program, the
// decoding caches emptied and the instruction cache rebuilt (goal: under 100 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/mainwindow/main_window.h"
#include "app/startup.h"
#include "bench/bench_main_window.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core_plugin_host.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "foundation/app.h"
#include "foundation/log.h"
#include "script/zapi.h"
#include "target/device.h"
#include "target/device_event.h"

namespace {

CMainWindow* Main() { return Bench_MainWindow(); }

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

bool OpenDemo() {
  static bool opened = false;
  if (opened) return CorePlugin_IsInitialized();
  CMainWindow* main = Main();
  bool program = false;
  // The open first closes the program before it (the empty path); the project's own program comes later.
  auto c = QObject::connect(main, &CMainWindow::ProgramFileOpened,
                            [&](const QString& path) { program = program || !path.isEmpty(); });
  // A copy: opening the project writes its user file beside it, not into the source tree.
  static QTemporaryDir dir;
  QFile in(QStringLiteral(CORVANE_SOURCE_DIR "/demo/demo.cvproj"));
  if (!in.open(QIODevice::ReadOnly)) return false;
  const QString copy = dir.filePath(QStringLiteral("demo.cvproj"));
  QFile out(copy);
  if (!out.open(QIODevice::WriteOnly)) return false;
  out.write(QString::fromUtf8(in.readAll())
                .replace(QStringLiteral("$(ProjectDir)/.."), QStringLiteral(CORVANE_SOURCE_DIR))
                .toUtf8());
  out.close();
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")), copy);
  WaitFor([&] { return program; }, 30000);
  QObject::disconnect(c);
  opened = true;
  return CorePlugin_IsInitialized();
}

}  // namespace

// One update from the session's state, as every reaction ends.
static void BM_UpdateActions(benchmark::State& state) {
  CMainWindow* main = Main();
  if (!OpenDemo()) state.SkipWithError("the demo project did not configure a core");
  for (auto _ : state) main->UpdateActions();
}
BENCHMARK(BM_UpdateActions)->Unit(benchmark::kMicrosecond);

// The update between two states, so that the applier changes every state the rules tie to the session.
static void BM_UpdateActionsAlternating(benchmark::State& state) {
  CMainWindow* main = Main();
  ACTION_PREDICATES running;
  running.Plugin = running.Conn = true;
  ACTION_PREDICATES halted = running;
  halted.Halt = true;
  bool flip = false;
  for (auto _ : state) {
    main->ApplyActionStates(MainWindow_ComputeActionStates((flip = !flip) ? halted : running));
  }
  main->UpdateActions();
}
BENCHMARK(BM_UpdateActionsAlternating)->Unit(benchmark::kMicrosecond);

// Debug.Start to the halt at main, the session stopped again outside the measured time.
static void BM_DebugStartToHaltAtMain(benchmark::State& state) {
  if (!OpenDemo()) {
    state.SkipWithError("the demo project did not configure a core");
    return;
  }
  CDevice* device = CDevice::GetInstance();
  const int start = CmdTable_FindCommandId(QStringLiteral("Debug.Start"));
  const int stop = CmdTable_FindCommandId(QStringLiteral("Debug.Stop"));
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    CmdTable_ExecuteCommand(start);
    const bool halted = WaitFor(
        [&] {
          return device->IsHaltedFlag() && App_GetSysVarValue(VAR_RUN_TO_SYMBOL_DONE, 0) == 1 &&
                 TargetToGUI_PendingCount() == 0;
        },
        30000);
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    if (!halted) state.SkipWithError("no halt at main");
    CmdTable_ExecuteCommand(stop);
    WaitFor([&] { return !device->IsConnected(); }, 20000);
    WaitFor([] { return TargetToGUI_PendingCount() == 0; }, 5000);
  }
}
BENCHMARK(BM_DebugStartToHaltAtMain)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

namespace {
const QString kCppProgram = QStringLiteral(CORVANE_SOURCE_DIR "/tests/firmware/bin/cm4_cpp.elf");
}  // namespace

// The symbol store's open alone, as File.Open makes it.
static void BM_StoreOpenCpp(benchmark::State& state) {
  if (!OpenDemo()) state.SkipWithError("the demo project did not configure a core");
  Main()->OpenProgramFile(QString());
  for (auto _ : state) {
    if (ELFW_Open(kCppProgram) != 0) state.SkipWithError("the program did not open");
    state.PauseTiming();
    ELFW_Close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StoreOpenCpp)->Unit(benchmark::kMillisecond);

// File.Open as the console runs it, to the announcement that every window reacts to (the main window's own
// reaction included: caches, byte order, break-at addresses, instruction information).
static void BM_FileOpenToProgramFileOpened(benchmark::State& state) {
  if (!OpenDemo()) state.SkipWithError("the demo project did not configure a core");
  CMainWindow* main = Main();
  const int fileOpen = CmdTable_FindCommandId(QStringLiteral("File.Open"));
  for (auto _ : state) {
    main->OpenProgramFile(QString());
    QCoreApplication::processEvents();
    bool announced = false;
    auto c = QObject::connect(main, &CMainWindow::ProgramFileOpened,
                              [&](const QString& path) { announced = path == kCppProgram; });
    QElapsedTimer clock;
    clock.start();
    CmdTable_ExecuteCommand(fileOpen, kCppProgram);
    const bool done = WaitFor([&] { return announced; }, 30000);
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    QObject::disconnect(c);
    if (!done) state.SkipWithError("no ProgramFileOpened");
  }
}
BENCHMARK(BM_FileOpenToProgramFileOpened)->UseManualTime()->Unit(benchmark::kMillisecond);

// Break.Set as a project script calls it, to its return with the breakpoint window's record in place (the
// script's wait for the window included), the breakpoint cleared again outside the measured time. Goal:
// under 50 ms.
static void BM_ScriptBreakSetRoundTrip(benchmark::State& state) {
  if (!OpenDemo()) {
    state.SkipWithError("the demo project did not configure a core");
    return;
  }
  const int set = CmdTable_FindCommandId(QStringLiteral("Break.Set"));
  const int clear = CmdTable_FindCommandId(QStringLiteral("Break.Clear"));
  const QString at = QStringLiteral("0x%1").arg(ELFW_GetSymbolAddr(ELFW_GetMainFunction()) & ~1ull, 0, 16);
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    const bool ok = CmdTable_ExecuteFromScript(set, at) == 0 && _WaitForBpWinUpdateComplete();
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    if (!ok) state.SkipWithError("Break.Set failed");
    CmdTable_ExecuteCommand(clear, at);
    _WaitForBpWinUpdateComplete();
  }
}
BENCHMARK(BM_ScriptBreakSetRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond);

namespace {

// An Intel HEX file of size bytes of a fixed pattern from address 0, with extended linear address records.
QString WriteHexImage(const QString& path, int size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) return QString();
  auto record = [&](int type, U16 address, const QByteArray& data) {
    QByteArray bytes;
    bytes.append(static_cast<char>(data.size()));
    bytes.append(static_cast<char>(address >> 8));
    bytes.append(static_cast<char>(address & 0xFF));
    bytes.append(static_cast<char>(type));
    bytes.append(data);
    U8 sum = 0;
    for (char c : bytes) sum = static_cast<U8>(sum + static_cast<U8>(c));
    bytes.append(static_cast<char>(static_cast<U8>(-sum)));
    f.write(":" + bytes.toHex().toUpper() + "\n");
  };
  for (int at = 0; at < size; at += 16) {
    if (at % 0x10000 == 0) {
      QByteArray upper;
      upper.append(static_cast<char>((at >> 24) & 0xFF));
      upper.append(static_cast<char>((at >> 16) & 0xFF));
      record(4, 0, upper);
    }
    QByteArray data(16, '\0');
    for (int i = 0; i < 16; ++i) data[i] = static_cast<char>((at + i) * 7 + 3);
    record(0, static_cast<U16>(at & 0xFFFF), data);
  }
  record(1, 0, QByteArray());
  return path;
}

}  // namespace

// Exec.Download of 256 KiB into the simulated board's flash, from the command to the end of the download
// delivered (write, programming and the refresh reads behind it). Goal: above 5 MB/s.
static void BM_ExecDownload256KiB(benchmark::State& state) {
  if (!OpenDemo()) {
    state.SkipWithError("the demo project did not configure a core");
    return;
  }
  constexpr int kSize = 256 * 1024;
  static QTemporaryDir dir;
  const QString hex = WriteHexImage(dir.filePath(QStringLiteral("image256k.hex")), kSize);
  CMainWindow* main = Main();
  CDevice* device = CDevice::GetInstance();
  const int start = CmdTable_FindCommandId(QStringLiteral("Debug.Start"));
  const int stop = CmdTable_FindCommandId(QStringLiteral("Debug.Stop"));
  const int download = CmdTable_FindCommandId(QStringLiteral("Exec.Download"));
  CmdTable_ExecuteCommand(start);
  if (!WaitFor([&] { return device->IsHaltedFlag() && App_GetSysVarValue(VAR_RUN_TO_SYMBOL_DONE, 0) == 1; },
               30000)) {
    state.SkipWithError("no session");
    return;
  }
  for (auto _ : state) {
    main->ClearStatusHistory();
    QElapsedTimer clock;
    clock.start();
    if (CmdTable_ExecuteCommand(download, hex) != 0) state.SkipWithError("Exec.Download refused");
    const bool done = WaitFor(
        [&] {
          return main->GetStatusHistory().contains(QStringLiteral("Download Complete.")) &&
                 device->FindQueuedJob(JT_ANY, 4, 0) < 0 && TargetToGUI_PendingCount() == 0;
        },
        60000);
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    if (!done) state.SkipWithError("the download did not complete");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
  CmdTable_ExecuteCommand(stop);
  WaitFor([&] { return !device->IsConnected(); }, 20000);
}
BENCHMARK(BM_ExecDownload256KiB)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The main window's reaction to a completed halt on the halted demo program: status, code window,
// actions, the core support plug-in's after-halt hook and the start-up checks (goal: under 20 ms).
static void BM_HaltReaction(benchmark::State& state) {
  if (!OpenDemo()) {
    state.SkipWithError("the demo project did not configure a core");
    return;
  }
  CMainWindow* main = Main();
  CDevice* device = CDevice::GetInstance();
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Debug.Start")));
  if (!WaitFor([&] { return device->IsHaltedFlag() && TargetToGUI_PendingCount() == 0; }, 30000)) {
    state.SkipWithError("no halt");
    return;
  }
  CDeviceEventListener* listener = main;
  const U64 pc = device->GetCachedPC();
  for (auto _ : state) {
    listener->OnDeviceHaltDone(pc, HR_HALT);
    // The reaction's own queued work, not the 100 ms timer it starts.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 0);
  }
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Debug.Stop")));
  WaitFor([&] { return !device->IsConnected(); }, 20000);
}
BENCHMARK(BM_HaltReaction)->Unit(benchmark::kMillisecond);

// Target.ReadMemory of its largest block (64 MiB) while disconnected: the program image and the memory
// cache answer, and the read ends at the first byte neither holds. Goal: under 200 ms.
static void BM_ReadMemory64MiBFromImage(benchmark::State& state) {
  if (!OpenDemo()) {
    state.SkipWithError("the demo project did not configure a core");
    return;
  }
  if (CDevice::GetInstance()->IsConnected()) {
    state.SkipWithError("a session is running");
    return;
  }
  const int read = CmdTable_FindCommandId(QStringLiteral("Target.ReadMemory"));
  for (auto _ : state) CmdTable_ExecuteCommand(read, QStringLiteral("0"), QStringLiteral("0x4000000"));
  state.counters["bytes_read"] = static_cast<double>(CmdTable_GetCommandData(read).size());
}
BENCHMARK(BM_ReadMemory64MiBFromImage)->Iterations(5)->Unit(benchmark::kMillisecond);

// Target.ReadU32 through the command table on the halted target, 10,000 calls. Goal: under 200 µs each.
static void BM_ReadU32Halted(benchmark::State& state) {
  if (!OpenDemo()) {
    state.SkipWithError("the demo project did not configure a core");
    return;
  }
  CDevice* device = CDevice::GetInstance();
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Debug.Start")));
  if (!WaitFor(
          [&] {
            return device->IsHaltedFlag() && App_GetSysVarValue(VAR_RUN_TO_SYMBOL_DONE, 0) == 1 &&
                   device->FindQueuedJob(JT_ANY, 4, 0) < 0 && TargetToGUI_PendingCount() == 0;
          },
          30000)) {
    state.SkipWithError("no session");
    return;
  }
  const int read = CmdTable_FindCommandId(QStringLiteral("Target.ReadU32"));
  for (auto _ : state) CmdTable_ExecuteCommand(read, QStringLiteral("20000000"));
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("Debug.Stop")));
  WaitFor([&] { return !device->IsConnected(); }, 20000);
}
BENCHMARK(BM_ReadU32Halted)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// A project whose OnProjectLoad holds 500 Project commands, from File.Open to its AfterProjectLoad handler
// (which logs a marker line). Goal: under 100 ms.
namespace {
bool g_afterProjectLoad = false;
}  // namespace

static void BM_OpenProjectOf500ConfigCommands(benchmark::State& state) {
  Main();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("config500.cvproj"));
  {
    const char* const commands[] = {
        "Project.SetTIFSpeed (\"4 MHz\");",
        "Project.SetTargetIF (\"SWD\");",
        "Project.SetHostIF (\"USB\", \"123456\");",
        "Project.SetFlashLoader (\"0x0=Loader_A;0x1000=Loader_B\");",
        "Project.SetJTAGConfig (0, 5);",
        "Project.SetBPType (BP_TYPE_SOFT);",
        "Project.AddKVXSearchRange (0x20000000, 0x1000);",
        "Project.ConfigSWO (\"6 MHz\", \"168 MHz\");",
        "Project.SetTraceTiming (100, 149, 0, 51);",
        "Project.DisableSessionSave (DISABLE_SAVE_BREAKPOINTS);",
    };
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
      state.SkipWithError("cannot write the project");
      return;
    }
    // The lines stand in a function OnProjectLoad calls: repeated in OnProjectLoad itself they would be
    // load findings, whose dialog waits for an answer.
    QByteArray text = "void Configure (void) {\n  Project.SetDevice (\"CVSIM-M4F\");\n";
    for (int i = 0; i < 499; ++i) text += QByteArray("  ") + commands[i % std::size(commands)] + '\n';
    text += "}\n\nvoid OnProjectLoad (void) {\n  Configure ();\n}\n";
    text += "\nvoid AfterProjectLoad (void) {\n  Util.Log (\"AfterProjectLoad done\");\n}\n";
    f.write(text);
  }
  const LOG_CONSOLE_SINK before = Log_GetConsoleSink();
  Log_SetConsoleSink([](const QString& line, I32) {
    if (line.contains(QLatin1String("AfterProjectLoad done"))) g_afterProjectLoad = true;
  });
  const int open = CmdTable_FindCommandId(QStringLiteral("File.Open"));
  for (auto _ : state) {
    g_afterProjectLoad = false;
    CmdTable_ExecuteCommand(open, path);
    if (!WaitFor([] { return g_afterProjectLoad; }, 30000)) {
      state.SkipWithError("AfterProjectLoad did not run");
      break;
    }
  }
  Log_SetConsoleSink(before);
}
BENCHMARK(BM_OpenProjectOf500ConfigCommands)->Iterations(10)->Unit(benchmark::kMillisecond);

// Project.SetCorePlugin with the loaded plug-in's file under a second path: the same plug-in, so it is
// reconfigured in place; every window hears PluginReconfigured and the instruction cache of the open
// program is rebuilt.
static void BM_SetCorePluginReconfigure(benchmark::State& state) {
  CMainWindow* main = Main();
  if (!OpenDemo()) {
    state.SkipWithError("the demo project did not configure a core");
    return;
  }
  if (main->OpenProgramFile(QStringLiteral(CORVANE_SOURCE_DIR "/tests/firmware/bin/cm4_cpp.elf")) != 0) {
    state.SkipWithError("cm4_cpp.elf did not open");
    return;
  }
  static QTemporaryDir dir;
  const QString plugin = QString::fromUtf8(CorePlugin_GetCurrentPath());
  const QString link = dir.filePath(QFileInfo(plugin).fileName());
  QFile::link(plugin, link);
  const QString paths[] = {link, plugin};
  const int id = CmdTable_FindCommandId(QStringLiteral("Project.SetCorePlugin"));
  int reconfigured = 0;
  auto c = QObject::connect(main, &CMainWindow::PluginReconfigured, [&] { ++reconfigured; });
  int i = 0;
  for (auto _ : state) CmdTable_ExecuteCommand(id, paths[i++ % 2]);
  QObject::disconnect(c);
  if (reconfigured != i) state.SkipWithError("the plug-in was not reconfigured in place");
}
BENCHMARK(BM_SetCorePluginReconfigure)->Iterations(20)->Unit(benchmark::kMillisecond);
