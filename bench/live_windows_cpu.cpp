// The program under Xvfb on the demo project while the demo runs with the live windows open: Data Sampling
// with two expressions, Timeline and Power Sampling. What the user waits for is the GUI thread: its CPU time
// over a quiet span, read from /proc/PID/task/PID/stat (the main thread's id is the process id), as a share
// of one core (goal: under 10 %), beside the whole program's and the simulated board's emulation thread's.
// The session starts through a copy of the demo project whose handlers start it and open the windows. Set
// CORVANE_LIVE_SECONDS for another span than the default 20 s, CORVANE_LIVE_PROGRAM to measure another
// build of the program.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>

namespace {

constexpr int kStartDeadlineMs = 300000;
constexpr int kSettleMs = 5000;

// Clock ticks of user and system time in a stat file of /proc; -1 when it cannot be read.
long long TicksOf(const QString& statPath) {
  QFile file(statPath);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray line = file.readAll();
  // The command name may hold blanks: the fields are counted from the last ')'.
  const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
  return rest.size() > 12 ? rest.at(11).toLongLong() + rest.at(12).toLongLong() : -1;
}

long long EmulationTicks(qint64 pid) {
  long long sum = 0;
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "qx-emu")
      sum += std::max(0ll, TicksOf(tasks.filePath(task + QStringLiteral("/stat"))));
  }
  return sum;
}

// A display of its own: the first number whose lock file is free.
bool StartDisplay(QProcess* xvfb, QString* display) {
  for (int n = 120; n < 200; ++n) {
    if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) continue;
    xvfb->start(QStringLiteral("Xvfb"),
                {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                 QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!xvfb->waitForStarted(10000)) return false;
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) && clock.elapsed() < 20000)
      QThread::msleep(50);
    *display = QStringLiteral(":%1").arg(n);
    return xvfb->state() == QProcess::Running;
  }
  return false;
}

struct LIVE_RUN {
  double GuiPercent = -1, ProgramPercent = -1, EmulationPercent = -1, Seconds = 0;
  QString Error;
};

LIVE_RUN Measure() {
  LIVE_RUN run;
  QTemporaryDir dir;
  QFile in(QStringLiteral(CORVANE_SOURCE_DIR "/demo/demo.cvproj"));
  if (!dir.isValid() || !in.open(QIODevice::ReadOnly)) {
    run.Error = QStringLiteral("cannot copy the demo project");
    return run;
  }
  QString text = QString::fromUtf8(in.readAll())
                     .replace(QStringLiteral("$(ProjectDir)/.."), QStringLiteral(CORVANE_SOURCE_DIR));
  text += QStringLiteral(
      "\nvoid AfterProjectLoad (void) {\n  Debug.Start ();\n}\n"
      "\nvoid OnStartupComplete (void) {\n  Window.Show (\"Data Sampling\");\n"
      "  Window.Add (\"Data Sampling\", \"demo_samples\");\n  Window.Add (\"Data Sampling\", "
      "\"demo_filtered\");\n"
      "  Window.Show (\"Timeline\");\n  Window.Show (\"Power Sampling\");\n  Debug.Continue ();\n}\n");
  const QString project = dir.filePath(QStringLiteral("demo.cvproj"));
  QFile out(project);
  if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0) {
    run.Error = QStringLiteral("cannot write the project copy");
    return run;
  }
  out.close();
  QProcess xvfb;
  QString display;
  if (!StartDisplay(&xvfb, &display)) {
    run.Error = QStringLiteral("Xvfb did not start");
    return run;
  }
  const QString log = dir.filePath(QStringLiteral("log.txt"));
  const QString home = dir.filePath(QStringLiteral("home"));
  QDir().mkpath(home + QStringLiteral("/.config"));
  QDir().mkpath(dir.filePath(QStringLiteral("runtime")));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
  QProcess app;
  app.setProcessEnvironment(env);
  app.setStandardOutputFile(QProcess::nullDevice());
  app.setStandardErrorFile(QProcess::nullDevice());
  const char* program = std::getenv("CORVANE_LIVE_PROGRAM");
  app.start(QString::fromLocal8Bit(program && *program ? program : CORVANE_APP),
            {project, QStringLiteral("-logfile"), log, QStringLiteral("-loginterval"), QStringLiteral("0")});
  const qint64 pid = app.waitForStarted(30000) ? app.processId() : 0;
  QElapsedTimer clock;
  clock.start();
  bool started = false;
  while (pid && !started && clock.elapsed() < kStartDeadlineMs && app.state() == QProcess::Running) {
    QFile file(log);
    started = file.open(QIODevice::ReadOnly) && file.readAll().contains("Startup complete");
    if (!started) QThread::msleep(100);
  }
  if (started) {
    QThread::msleep(kSettleMs);
    const char* span = std::getenv("CORVANE_LIVE_SECONDS");
    const int seconds = span && std::atoi(span) > 0 ? std::atoi(span) : 20;
    const QString gui = QStringLiteral("/proc/%1/task/%1/stat").arg(pid);
    const QString whole = QStringLiteral("/proc/%1/stat").arg(pid);
    const long long gui0 = TicksOf(gui), whole0 = TicksOf(whole), emu0 = EmulationTicks(pid);
    QElapsedTimer measured;
    measured.start();
    QThread::msleep(static_cast<unsigned long>(seconds) * 1000);
    const long long gui1 = TicksOf(gui), whole1 = TicksOf(whole), emu1 = EmulationTicks(pid);
    run.Seconds = static_cast<double>(measured.nsecsElapsed()) / 1e9;
    const double perCore = 100.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / run.Seconds;
    if (gui0 >= 0 && gui1 >= gui0 && whole1 >= whole0) {
      run.GuiPercent = static_cast<double>(gui1 - gui0) * perCore;
      run.ProgramPercent = static_cast<double>(whole1 - whole0) * perCore;
      run.EmulationPercent = static_cast<double>(std::max(0ll, emu1 - emu0)) * perCore;
    } else {
      run.Error = QStringLiteral("the program ended while it was measured");
    }
  } else {
    run.Error = QStringLiteral("the session did not start: no \"Startup complete\" in the log");
  }
  app.terminate();
  if (!app.waitForFinished(20000)) app.kill();
  app.waitForFinished(5000);
  xvfb.terminate();
  xvfb.waitForFinished(10000);
  return run;
}

void BM_LiveWindowsGuiCpu(benchmark::State& state) {
  LIVE_RUN run;
  for (auto _ : state) {
    run = Measure();
    state.SetIterationTime(run.Seconds > 0 ? run.Seconds : 1e-9);
  }
  if (!run.Error.isEmpty()) {
    state.SkipWithError(run.Error.toUtf8().constData());
    return;
  }
  state.counters["gui_thread_percent_of_core"] = run.GuiPercent;
  state.counters["program_percent_of_core"] = run.ProgramPercent;
  state.counters["emulation_percent_of_core"] = run.EmulationPercent;
  state.counters["measured_s"] = run.Seconds;
}

}  // namespace

BENCHMARK(BM_LiveWindowsGuiCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
