// The program at rest under Xvfb on the demo project: its CPU time from /proc/PID/stat over a quiet span
// (goal: under 0.5 % of one core), first connected to the simulated board and halted at main, then with the
// project open and no connection, then halted with the caret blinking in the source window (the demo's
// demo.c shown and the editor given the keyboard), and so with the instruction trace on. Two phases let the
// demo run (its OnStartupComplete continues it) and set the program's cost beside the simulator's own, the
// CPU time of the board's emulation thread (goal: the rest under 5 % of a core): with every window closed
// first, so that none shows live data, and with the windows the demo project opens. The session starts
// through the project script: a copy of the demo project whose AfterProjectLoad runs Debug.Start. Each phase
// waits for its log line, lets start-up work settle, then measures. Set CORVANE_IDLE_SECONDS for a shorter
// span than the default 30 s, and CORVANE_IDLE_PROGRAM to measure another build of the program.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/large_firmware.h"

namespace {

constexpr int kDeadlineMs = 300000;
constexpr int kSettleMs = 5000;

int MeasureSeconds() {
  const char* text = std::getenv("CORVANE_IDLE_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 30;
}

// utime + stime from a stat file of /proc, in clock ticks; -1 when it is gone.
long long StatTicks(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray stat = file.readAll();
  // The fields after the command name, which may hold blanks and parentheses, start after its last ')'.
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  // Fields 14 and 15 of the whole line: 12 and 13 counted from the state (field 3).
  if (fields.size() < 13) return -1;
  return fields[11].toLongLong() + fields[12].toLongLong();
}

long long CpuTicks(pid_t pid) { return StatTicks(QStringLiteral("/proc/%1/stat").arg(pid)); }

// The same summed over the process's threads of that name.
long long ThreadCpuTicks(pid_t pid, const QByteArray& name) {
  long long sum = 0;
  QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
  while (tasks.hasNext()) {
    const QString task = tasks.next();
    QFile comm(task + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name) continue;
    const long long ticks = StatTicks(task + QStringLiteral("/stat"));
    if (ticks > 0) sum += ticks;
  }
  return sum;
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int keepFd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (const std::string& e : env) putenv(strdup(e.c_str()));
  const int devnull = open("/dev/null", O_RDWR);
  dup2(devnull, 0);
  dup2(devnull, 1);
  dup2(devnull, 2);
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keepFd) close(fd);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  QElapsedTimer clock;
  clock.start();
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (clock.elapsed() > 20000) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return;
    }
    QThread::msleep(50);
  }
}

// An X server of its own on a free display; the display number, or -1.
int StartXvfb(pid_t* pid) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  *pid = Spawn(
      {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, {},
      fds[1]);
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  return number.empty() ? -1 : std::atoi(number.c_str());
}

struct IDLE_RUN {
  double cpuPercent = -1;
  double simulatorPercent = 0;
  double seconds = 0;
  QString error;
};

enum class PHASE { Halted, Disconnected, Caret, Running, RunningWithWindows, HaltedWithTrace };

// The simulated board's emulation thread names itself so.
const QByteArray kEmulationThread = QByteArrayLiteral("qx-emu");

IDLE_RUN MeasureIdle(PHASE phase) {
  const bool connect = phase != PHASE::Disconnected;
  IDLE_RUN run;
  QTemporaryDir dir;
  QFile in(QStringLiteral(CORVANE_SOURCE_DIR "/demo/demo.cvproj"));
  if (!dir.isValid() || !in.open(QIODevice::ReadOnly)) {
    run.error = QStringLiteral("cannot copy the demo project");
    return run;
  }
  QString text = QString::fromUtf8(in.readAll())
                     .replace(QStringLiteral("$(ProjectDir)/.."), QStringLiteral(CORVANE_SOURCE_DIR));
  if (connect) text += QStringLiteral("\nvoid AfterProjectLoad (void) {\n  Debug.Start ();\n}\n");
  if (phase == PHASE::Running)
    // No window open that shows live data: what remains is the program's own cost of a running target.
    text +=
        QStringLiteral("\nvoid OnStartupComplete (void) {\n  Window.CloseAll ();\n  Debug.Continue ();\n}\n");
  if (phase == PHASE::RunningWithWindows)
    text += QStringLiteral("\nvoid OnStartupComplete (void) {\n  Debug.Continue ();\n}\n");
  if (phase == PHASE::HaltedWithTrace)
    // The instruction trace on (Trace Pins), the target stopped after a run, the source window in front.
    text.replace(QStringLiteral("  Project.SetDevice (\"CVSIM-M4F\");"),
                 QStringLiteral(
                     "  Project.SetDevice (\"CVSIM-M4F\");\n  Project.SetTraceSource (\"Trace Pins\");"))
        .append(QStringLiteral(
            "\nvoid OnStartupComplete (void) {\n  Show.Source (\"demo.c:244\");\n  Window.Show "
            "(\"Source\");\n}\n"));
  if (phase == PHASE::Caret)
    // The source window shows the line and takes the keyboard: its caret blinks while the rest is quiet.
    text += QStringLiteral(
        "\nvoid OnStartupComplete (void) {\n  Show.Source (\"demo.c:244\");\n  Window.Show "
        "(\"Source\");\n}\n");
  const QString project = dir.filePath(QStringLiteral("demo.cvproj"));
  QFile out(project);
  if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0) {
    run.error = QStringLiteral("cannot write the project copy");
    return run;
  }
  out.close();
  const QString log = dir.filePath(QStringLiteral("log.txt"));
  QDir(dir.path()).mkpath(QStringLiteral("home"));
  QDir(dir.path()).mkpath(QStringLiteral("runtime"));

  pid_t xvfb = 0;
  const int display = StartXvfb(&xvfb);
  if (display < 0) {
    Stop(xvfb);
    run.error = QStringLiteral("Xvfb did not start");
    return run;
  }
  const std::string home = dir.filePath(QStringLiteral("home")).toStdString();
  const char* program = std::getenv("CORVANE_IDLE_PROGRAM");
  // With the trace on, under a window manager: the program's window is active and the source window has
  // the keyboard, as at a user's desk.
  const pid_t wm =
      phase == PHASE::HaltedWithTrace ? Spawn({"openbox"}, {"DISPLAY=:" + std::to_string(display)}) : 0;
  const pid_t app = Spawn({program && *program ? program : CORVANE_APP, project.toStdString(), "-logfile",
                           log.toStdString(), "-loginterval", "0"},
                          {"DISPLAY=:" + std::to_string(display), "QT_QPA_PLATFORM=xcb", "HOME=" + home,
                           "XDG_CONFIG_HOME=" + home + "/.config", "XDG_DATA_HOME=" + home + "/.local/share",
                           "XDG_CACHE_HOME=" + home + "/.cache",
                           "XDG_RUNTIME_DIR=" + dir.filePath(QStringLiteral("runtime")).toStdString()});
  // Connected: halted at main after the start-up; else the project's load done.
  const QByteArray ready =
      connect ? QByteArrayLiteral("Startup complete") : QByteArrayLiteral("AfterProjectLoad");
  QElapsedTimer clock;
  clock.start();
  bool seen = false;
  while (!seen && clock.elapsed() < kDeadlineMs && waitpid(app, nullptr, WNOHANG) == 0) {
    QFile file(log);
    seen = file.open(QIODevice::ReadOnly) && file.readAll().contains(ready);
    if (!seen) QThread::msleep(100);
  }
  if (seen) {
    QThread::msleep(kSettleMs);
    const long long before = CpuTicks(app);
    const long long simBefore = ThreadCpuTicks(app, kEmulationThread);
    QElapsedTimer span;
    span.start();
    QThread::msleep(static_cast<unsigned long>(MeasureSeconds()) * 1000);
    const long long after = CpuTicks(app);
    const long long simAfter = ThreadCpuTicks(app, kEmulationThread);
    run.seconds = static_cast<double>(span.nsecsElapsed()) / 1e9;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    if (before >= 0 && after >= before) {
      run.cpuPercent = 100.0 * static_cast<double>(after - before) / tick / run.seconds;
      run.simulatorPercent =
          100.0 * static_cast<double>(std::max(simAfter - simBefore, 0ll)) / tick / run.seconds;
    } else
      run.error = QStringLiteral("the program ended while it was measured");
  } else {
    run.error = QStringLiteral("the program did not reach the state: no \"%1\" in its log")
                    .arg(QString::fromLatin1(ready));
  }
  Stop(app);
  Stop(wm);
  Stop(xvfb);
  return run;
}

// The programs of the busy-target benchmarks: the demo, stream_cm4 (its main loop never sleeps) and the
// generated large C++ firmware (bench/large_firmware.h) on its 2 MB-flash device.
enum class BUSY { Demo, Stream, LargeFirmware };

// The program's project with the instruction trace on (Trace Pins), as a user sets it, and the session
// started by the project script; empty, with *error set, when it cannot be had.
QString BusyProject(BUSY program, QString* error) {
  QString text;
  if (program == BUSY::LargeFirmware) {
    const bench_programs::LARGE_PROGRAM large = bench_programs::LargeFirmware();
    QFile in(QString::fromStdString(large.Project));
    if (large.Project.empty() || !in.open(QIODevice::ReadOnly)) {
      *error = QStringLiteral("the large firmware could not be built (cross tool chain missing?)");
      return {};
    }
    text = QString::fromUtf8(in.readAll());
  } else {
    QFile in(QStringLiteral(CORVANE_SOURCE_DIR "/demo/demo.cvproj"));
    if (!in.open(QIODevice::ReadOnly)) {
      *error = QStringLiteral("cannot copy the demo project");
      return {};
    }
    text = QString::fromUtf8(in.readAll())
               .replace(QStringLiteral("$(ProjectDir)/.."), QStringLiteral(CORVANE_SOURCE_DIR));
    if (program == BUSY::Stream)
      text.replace(QStringLiteral("demo_cm4.elf"), QStringLiteral("stream_cm4.elf"));
  }
  const QRegularExpression device(QStringLiteral("  Project\\.SetDevice \\(\"[^\"]*\"\\);"));
  const QRegularExpressionMatch found = device.match(text);
  if (!found.hasMatch()) {
    *error = QStringLiteral("the project selects no device");
    return {};
  }
  text.insert(found.capturedEnd(), QStringLiteral("\n  Project.SetTraceSource (\"Trace Pins\");"));
  return text + QStringLiteral("\nvoid AfterProjectLoad (void) {\n  Debug.Start ();\n}\n");
}

// The resident size of a process in MB, -1 when it is gone.
double ResidentMb(pid_t pid) {
  QFile file(QStringLiteral("/proc/%1/status").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
  return -1;
}

// Closing the main window while the target runs with the instruction trace on: under a window manager,
// Alt+F4 on the running program (its OnStartupComplete continues it), Return to the "Stop Debugging"
// question (and to any question after it) every 100 ms; the seconds from the key to the program's exit, or
// -1 when it did not exit within a minute (goal: it exits).
double MeasureCloseWhileRunning(BUSY program, QString* error) {
  QTemporaryDir dir;
  if (!dir.isValid()) {
    *error = QStringLiteral("no temporary folder");
    return -1;
  }
  QString text = BusyProject(program, error);
  if (text.isEmpty()) return -1;
  text += QStringLiteral("\nvoid OnStartupComplete (void) {\n  Debug.Continue ();\n}\n");
  const QString project = dir.filePath(QStringLiteral("demo.cvproj"));
  QFile out(project);
  if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0) {
    *error = QStringLiteral("cannot write the project copy");
    return -1;
  }
  out.close();
  const QString log = dir.filePath(QStringLiteral("log.txt"));
  QDir(dir.path()).mkpath(QStringLiteral("home"));
  QDir(dir.path()).mkpath(QStringLiteral("runtime"));
  pid_t xvfb = 0;
  const int display = StartXvfb(&xvfb);
  if (display < 0) {
    Stop(xvfb);
    *error = QStringLiteral("Xvfb did not start");
    return -1;
  }
  const std::string shown = "DISPLAY=:" + std::to_string(display);
  const pid_t wm = Spawn({"openbox"}, {shown});
  const std::string home = dir.filePath(QStringLiteral("home")).toStdString();
  const pid_t app =
      Spawn({CORVANE_APP, project.toStdString(), "-logfile", log.toStdString(), "-loginterval", "0"},
            {shown, "QT_QPA_PLATFORM=xcb", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
             "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CACHE_HOME=" + home + "/.cache",
             "XDG_RUNTIME_DIR=" + dir.filePath(QStringLiteral("runtime")).toStdString()});
  QElapsedTimer clock;
  clock.start();
  bool seen = false;
  while (!seen && clock.elapsed() < kDeadlineMs && waitpid(app, nullptr, WNOHANG) == 0) {
    QFile file(log);
    seen = file.open(QIODevice::ReadOnly) && file.readAll().contains("Startup complete");
    if (!seen) QThread::msleep(100);
  }
  double seconds = -1;
  if (!seen) {
    *error = QStringLiteral("the program did not start its session");
  } else {
    QThread::msleep(kSettleMs);
    const auto xdotool = [&](std::vector<std::string> args) {
      args.insert(args.begin(), "xdotool");
      const pid_t p = Spawn(args, {shown});
      waitpid(p, nullptr, 0);
    };
    xdotool({"search", "--sync", "--onlyvisible", "--pid", std::to_string(app), "windowactivate", "--sync"});
    QElapsedTimer closing;
    closing.start();
    xdotool({"key", "--clearmodifiers", "alt+F4"});
    bool exited = false;
    int status = 0;
    while (!exited && closing.elapsed() < 60000) {
      QThread::msleep(100);
      exited = waitpid(app, &status, WNOHANG) == app;
      if (!exited) xdotool({"key", "Return"});
    }
    if (exited && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      seconds = static_cast<double>(closing.nsecsElapsed()) / 1e9;
    else if (exited)
      *error = QStringLiteral("the program ended abnormally after Alt+F4");
    else
      *error = QStringLiteral("the program did not exit within a minute of Alt+F4");
  }
  Stop(app);
  Stop(wm);
  Stop(xvfb);
  return seconds;
}

struct HALT_RUN {
  double longestMs = -1;
  double residentAtRunMb = -1;  // when the first run has settled
  double residentPeakMb = -1;   // the most while it ran, before the first halt
};

// Halt with the trace on while the target is busy, the Code Profile window reading its statistics: the
// program runs `runSeconds` (its resident size sampled meanwhile), then Ctrl+F5 three times, each after 3 s
// of running (F5 resumes); the longest time from the key to the log's line of the reported halt, -1 when
// one did not come within 30 s (goal: within 1 s).
HALT_RUN MeasureHaltWhileBusy(BUSY program, int runSeconds, QString* error) {
  HALT_RUN run;
  QTemporaryDir dir;
  if (!dir.isValid()) {
    *error = QStringLiteral("no temporary folder");
    return run;
  }
  QString text = BusyProject(program, error);
  if (text.isEmpty()) return run;
  // The large firmware's Code Profile window is not opened: its first fill alone takes minutes there.
  text += program == BUSY::LargeFirmware
              ? QStringLiteral("\nvoid OnStartupComplete (void) {\n  Debug.Continue ();\n}\n")
              : QStringLiteral(
                    "\nvoid OnStartupComplete (void) {\n  Window.Show (\"Code Profile\");\n  Debug.Continue "
                    "();\n}\n");
  const QString project = dir.filePath(QStringLiteral("demo.cvproj"));
  QFile out(project);
  if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0) {
    *error = QStringLiteral("cannot write the project copy");
    return run;
  }
  out.close();
  const QString log = dir.filePath(QStringLiteral("log.txt"));
  QDir(dir.path()).mkpath(QStringLiteral("home"));
  QDir(dir.path()).mkpath(QStringLiteral("runtime"));
  pid_t xvfb = 0;
  const int display = StartXvfb(&xvfb);
  if (display < 0) {
    Stop(xvfb);
    *error = QStringLiteral("Xvfb did not start");
    return run;
  }
  const std::string shown = "DISPLAY=:" + std::to_string(display);
  const pid_t wm = Spawn({"openbox"}, {shown});
  const std::string home = dir.filePath(QStringLiteral("home")).toStdString();
  const pid_t app =
      Spawn({CORVANE_APP, project.toStdString(), "-logfile", log.toStdString(), "-loginterval", "0"},
            {shown, "QT_QPA_PLATFORM=xcb", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
             "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CACHE_HOME=" + home + "/.cache",
             "XDG_RUNTIME_DIR=" + dir.filePath(QStringLiteral("runtime")).toStdString()});
  const auto logText = [&] {
    QFile file(log);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  QElapsedTimer clock;
  clock.start();
  bool seen = false;
  while (!seen && clock.elapsed() < kDeadlineMs && waitpid(app, nullptr, WNOHANG) == 0) {
    seen = logText().contains("Startup complete");
    if (!seen) QThread::msleep(100);
  }
  if (!seen) {
    *error = QStringLiteral("the program did not start its session");
  } else {
    const auto xdotool = [&](std::vector<std::string> args) {
      args.insert(args.begin(), "xdotool");
      const pid_t p = Spawn(args, {shown});
      waitpid(p, nullptr, 0);
    };
    QThread::msleep(kSettleMs);
    xdotool({"search", "--sync", "--onlyvisible", "--pid", std::to_string(app), "windowactivate", "--sync"});
    run.residentAtRunMb = run.residentPeakMb = ResidentMb(app);
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < 1000ll * runSeconds) {
      QThread::msleep(200);
      run.residentPeakMb = std::max(run.residentPeakMb, ResidentMb(app));
    }
    const QByteArray halted = QByteArrayLiteral("all halt conditions were passed");
    for (int round = 0; round < 3 && error->isEmpty(); ++round) {
      QThread::msleep(3000);
      const qsizetype before = logText().count(halted);
      QElapsedTimer halting;
      halting.start();
      xdotool({"key", "ctrl+F5"});
      while (logText().count(halted) == before && halting.elapsed() < 30000) QThread::msleep(5);
      if (logText().count(halted) == before) {
        *error = QStringLiteral("a halt did not come within 30 s of Ctrl+F5");
        run.longestMs = -1;
        break;
      }
      run.longestMs = std::max(run.longestMs, static_cast<double>(halting.nsecsElapsed()) / 1e6);
      xdotool({"key", "F5"});
    }
  }
  Stop(app);
  Stop(wm);
  Stop(xvfb);
  return run;
}

// Argument 0: stream_cm4 after 3 s of running; 1: the large firmware after 30 s.
void BM_HaltWhileBusyWithTrace(benchmark::State& state) {
  const bool large = state.range(0) == 1;
  QString error;
  HALT_RUN run;
  for (auto _ : state) {
    run = MeasureHaltWhileBusy(large ? BUSY::LargeFirmware : BUSY::Stream, large ? 30 : 0, &error);
    state.SetIterationTime(run.longestMs > 0 ? run.longestMs / 1000 : 1e-9);
  }
  if (run.longestMs < 0) {
    state.SkipWithError(error.toUtf8().constData());
    return;
  }
  state.counters["longest_halt_ms"] = run.longestMs;
  state.counters["resident_at_run_mb"] = run.residentAtRunMb;
  state.counters["resident_peak_running_mb"] = run.residentPeakMb;
}

// Argument 0: the demo; 1: the large firmware.
void BM_CloseWhileRunningWithTrace(benchmark::State& state) {
  QString error;
  double seconds = -1;
  for (auto _ : state) {
    seconds = MeasureCloseWhileRunning(state.range(0) == 1 ? BUSY::LargeFirmware : BUSY::Demo, &error);
    state.SetIterationTime(seconds > 0 ? seconds : 1e-9);
  }
  if (seconds < 0) {
    state.SkipWithError(error.toUtf8().constData());
    return;
  }
  state.counters["close_to_exit_s"] = seconds;
}

void Report(benchmark::State& state, PHASE phase) {
  IDLE_RUN run;
  for (auto _ : state) {
    run = MeasureIdle(phase);
    state.SetIterationTime(run.seconds > 0 ? run.seconds : 1e-9);
  }
  if (!run.error.isEmpty()) {
    state.SkipWithError(run.error.toUtf8().constData());
    return;
  }
  state.counters["cpu_percent_of_core"] = run.cpuPercent;
  if (phase == PHASE::Running || phase == PHASE::RunningWithWindows) {
    state.counters["simulator_percent_of_core"] = run.simulatorPercent;
    state.counters["beyond_simulator_percent"] = run.cpuPercent - run.simulatorPercent;
  }
  state.counters["measured_s"] = run.seconds;
}

void BM_IdleConnectedHalted(benchmark::State& state) { Report(state, PHASE::Halted); }
void BM_IdleDisconnected(benchmark::State& state) { Report(state, PHASE::Disconnected); }
void BM_IdleCaretInSource(benchmark::State& state) { Report(state, PHASE::Caret); }
void BM_IdleConnectedRunning(benchmark::State& state) { Report(state, PHASE::Running); }
void BM_RunningDemoWithItsWindows(benchmark::State& state) { Report(state, PHASE::RunningWithWindows); }
void BM_IdleHaltedWithTrace(benchmark::State& state) { Report(state, PHASE::HaltedWithTrace); }

}  // namespace

BENCHMARK(BM_IdleConnectedHalted)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleDisconnected)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleCaretInSource)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleConnectedRunning)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_RunningDemoWithItsWindows)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleHaltedWithTrace)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_CloseWhileRunningWithTrace)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_HaltWhileBusyWithTrace)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
