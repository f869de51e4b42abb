// Elf.GetExprValue of a struct member of a C++ program, as a project script asks it, while no target is
// connected (the value comes from the program image): 10,000 calls, goal under 100 us each. Run with
// QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "app/mainwindow/main_window.h"
#include "app/startup.h"
#include "bench/bench_main_window.h"
#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"

namespace {

CMainWindow* Main() { return Bench_MainWindow(); }

bool OpenCppProgram() {
  CMainWindow* main = Main();
  const QString elf = QStringLiteral(CORVANE_SOURCE_DIR "/tests/firmware/bin/cm4_cpp.elf");
  // A project of the simulated Cortex-M4 that opens the program, as a user's project does.
  static QTemporaryDir dir;
  const QString project = dir.filePath(QStringLiteral("value.cvproj"));
  QFile file(project);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  file.write(
      QStringLiteral(
          "void OnProjectLoad (void) {\n  Project.SetDevice (\"CVSIM-M4F\");\n  File.Open (\"%1\");\n}\n")
          .arg(elf)
          .toUtf8());
  file.close();
  bool opened = false;
  auto c = QObject::connect(main, &CMainWindow::ProgramFileOpened,
                            [&](const QString& path) { opened = opened || path.endsWith("cm4_cpp.elf"); });
  CmdTable_ExecuteCommand(CmdTable_FindCommandId(QStringLiteral("File.Open")), project);
  QElapsedTimer t;
  t.start();
  while (!opened && t.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  QObject::disconnect(c);
  return opened;
}

}  // namespace

static void BM_ElfGetExprValueStructMember(benchmark::State& state) {
  if (!OpenCppProgram()) {
    state.SkipWithError("cm4_cpp.elf did not open");
    return;
  }
  const int id = CmdTable_FindCommandId(QStringLiteral("Elf.GetExprValue"));
  const QStringList args{QStringLiteral("sensors[1].gain")};
  I64 value = 0;
  // The console's echo and after-step are not what is timed (and the after-step would clear the error).
  CCommandConsole::GetInstance()->RemoveCommandListener(Main());
  for (auto _ : state) {
    CmdTable_SetActionArgs(id, args);
    CmdTable_TriggerCommand(id);
    value = CmdTable_GetCommandResult(id);
    benchmark::DoNotOptimize(value);
  }
  CCommandConsole::GetInstance()->AddCommandListener(Main());
  // gdb-multiarch: print sensors[1].gain gives 7.
  if (value != 7)
    state.SkipWithError(
        ("unexpected value " + std::to_string(value) + ": " + CmdTable_GetCommandError(id).toStdString())
            .c_str());
}
BENCHMARK(BM_ElfGetExprValueStructMember)->Iterations(10000)->Unit(benchmark::kMicrosecond);
