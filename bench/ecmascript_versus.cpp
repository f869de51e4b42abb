// The engine beside Debian's duktape (duk) and node without its compiler (node --jitless) on the
// workloads of plug-in scripts: calls, closures, array growth and shrinkage, property access,
// building long texts, sorting with a comparator, Math and Date, formatting many short texts,
// making many small objects, and sorting texts.
//
// Each program runs once per iteration in a fresh context (so closures and objects are made
// anew, as at the first run of a plug-in). For the other engines the program times itself with
// performance.now() (node) or Date.now() (duk) inside the process, so their figures leave out process
// start-up as the engine's leave out making the context; all figures are the program's own run time (manual
// time). The counter min_ms is the fastest run, the figure to compare on a busy machine. Versus/startup/* is
// the start-up of a context, making one and evaluating an empty script: engine is a later context of the
// process, engine-first the first one (which also builds the table of built-in names; timed in a process of
// its own), engine-process, duk and node-jitless the whole run of a process that does just that (the bench
// program itself for the engine).
//   build/bench/bench_ecmascript --benchmark_filter=Versus
// (duk needs about two minutes for the text made of 16-character pieces).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include "ecmascript/context.h"
#include "ecmascript/exception.h"

namespace {

struct Workload {
  const char* name;
  const char* source;  // defines result
  const char* expected;
  int otherRuns = 5;  // runs of the other engines (a run that takes minutes is made once)
};

const Workload kWorkloads[] = {
    {"fib(25) top level",
     "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\nvar result = fib(25);", "75025"},
    {"fib(25) nested closure",
     "function outer() { function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } return fib(25); }\n"
     "var result = outer();",
     "75025"},
    {"push 1e6, pop all",
     "var a = []; for (var i = 0; i < 1000000; i++) a.push(i);\n"
     "var s = 0; while (a.length > 0) s += a.pop();\nvar result = s;",
     "499999500000"},
    {"1e6 push/pop pairs",
     "var a = []; var s = 0; for (var i = 0; i < 1000000; i++) { a.push(i); s += a.pop(); }\nvar result = s;",
     "499999500000"},
    {"property access 1e6",
     "var o = {x: 1, y: 2, z: 3}; var s = 0;\nfor (var i = 0; i < 1000000; i++) { s += o.x + o.y; o.z = i; "
     "}\n"
     "var result = s;",
     "3000000"},
    {"1 MB text from 1 KB pieces",
     "var p = ''; for (var i = 0; i < 1024; i++) p += 'a';\n"
     "var s = ''; for (var j = 0; j < 1024; j++) s += p;\nvar result = s.length;",
     "1048576"},
    {"1 MB text from 16-character pieces",
     "var s = ''; for (var j = 0; j < 65536; j++) s += '0123456789abcdef';\nvar result = s.length;",
     "1048576", 1},
    {"sort 100,000 numbers with a comparator",
     "var a = []; var x = 1;\n"
     "for (var i = 0; i < 100000; i++) { x = (x * 69069 + 1) % 4294967296; a.push(x); }\n"
     "a.sort(function (p, q) { return p - q; });\nvar result = a[0] + a[99999];",
     "4294931200"},
    {"Math loop 1e6",
     "var s = 0;\nfor (var i = 0; i < 1000000; i++) { s += Math.floor(Math.sqrt(i)) + Math.abs(Math.sin(i)); "
     "}\n"
     "var result = Math.floor(s);",
     "666803119"},
    {"100,000 new Date()", "var d; for (var i = 0; i < 100000; i++) d = new Date();\nvar result = typeof d;",
     "object"},
    {"100,000 new Date() with local getters",
     "var s = 0;\nfor (var i = 0; i < 100000; i++) { var d = new Date(); s += d.getMonth() + d.getDate(); }\n"
     "var result = s > 0;",
     "true"},
    // A register table as a plug-in formats one: short pieces, numbers in hexadecimal, one join.
    {"string building: 100,000 formatted lines",
     "var lines = [];\n"
     "for (var i = 0; i < 100000; i++) {\n"
     "  lines.push('R' + i + ' = 0x' + ((i * 2654435761) % 4294967296).toString(16) + ' (' + (i % 7) + "
     "')');\n"
     "}\n"
     "var text = lines.join('\\n');\nvar result = text.length;",
     "2382219"},
    {"object-heavy: 200,000 records with an object and an array each",
     "function Point(x, y) { this.x = x; this.y = y; }\nvar list = [];\n"
     "for (var i = 0; i < 200000; i++) list.push({id: i, name: 'n' + i, pos: new Point(i, i * 2), tags: [i % "
     "3, "
     "i % 5]});\n"
     "var s = 0; for (var j = 0; j < list.length; j++) s += list[j].pos.y + list[j].tags[1];\nvar result = "
     "s;",
     "40000200000"},
    {"sort 100,000 texts",
     "var a = []; var x = 1;\n"
     "for (var i = 0; i < 100000; i++) { x = (x * 69069 + 1) % 4294967296; a.push('key' + x); }\n"
     "a.sort();\nvar result = a[0] + ' ' + a[99999];",
     "key1000039899 key999969683"},
};

// The fastest of the runs so far, as a counter beside the mean.
struct Fastest {
  double seconds = 0;
  void add(double s) { seconds = seconds == 0 || s < seconds ? s : seconds; }
  void report(benchmark::State& state) const { state.counters["min_ms"] = seconds * 1e3; }
};

constexpr int kWorkloadCount = static_cast<int>(sizeof kWorkloads / sizeof kWorkloads[0]);

void runEngine(benchmark::State& state, int index) {
  const Workload& w = kWorkloads[index];
  state.SetLabel(w.name);
  const QString source = QString::fromLatin1(w.source) + QStringLiteral("\nresult");
  Fastest fastest;
  for (auto _ : state) {
    ESContext cx;
    QElapsedTimer timer;
    timer.start();
    try {
      ESCompletion c = cx.evaluate(QStringLiteral("bench.js"), source);
      const double seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
      state.SetIterationTime(seconds);
      fastest.add(seconds);
      if (c.kind != ES_NORMAL || cx.toString(c.result) != QLatin1String(w.expected)) {
        state.SkipWithError("wrong result");
        break;
      }
    } catch (const ESFatalError&) {
      state.SkipWithError("engine fault");
      break;
    }
  }
  fastest.report(state);
}

// Making a context and evaluating an empty script in it, as a host does for each plug-in script
// it loads (the atom table was built by an earlier run in the process).
void runStartup(benchmark::State& state) {
  state.SetLabel("context start-up");
  Fastest fastest;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    ESContext cx;
    const ESCompletion c = cx.evaluate(QStringLiteral("empty.js"), QString());
    const double seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
    state.SetIterationTime(seconds);
    fastest.add(seconds);
    if (c.kind != ES_NORMAL) {
      state.SkipWithError("wrong result");
      break;
    }
  }
  fastest.report(state);
}

// The first context of this process, when the process was started for it (see runFirstStartup).
const char kFirstContextVariable[] = "CORVANE_BENCH_FIRST_CONTEXT";
const char kFirstContextBenchmark[] = "Versus/startup/first-context-child";

void runFirstContextChild(benchmark::State& state) {
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    ESContext cx;
    const ESCompletion c = cx.evaluate(QStringLiteral("empty.js"), QString());
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) * 1e-9);
    if (c.kind != ES_NORMAL) {
      state.SkipWithError("wrong result");
      break;
    }
  }
}

// Starts this program again to time the first context of a fresh process: engine-first is the
// child's own figure, engine-process the child's whole run.
void runFirstStartup(benchmark::State& state, bool wholeProcess) {
  state.SetLabel(wholeProcess ? "process with one context" : "first context of a process");
  Fastest fastest;
  for (auto _ : state) {
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kFirstContextVariable), QStringLiteral("1"));
    p.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    p.start(QStringLiteral("/proc/self/exe"),
            {QStringLiteral("--benchmark_filter=^%1").arg(QLatin1String(kFirstContextBenchmark)),
             QStringLiteral("--benchmark_format=json")});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
      state.SkipWithError("failed");
      break;
    }
    const double processSeconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
    const QJsonArray runs = QJsonDocument::fromJson(p.readAllStandardOutput())
                                .object()
                                .value(QStringLiteral("benchmarks"))
                                .toArray();
    const QJsonObject run = runs.isEmpty() ? QJsonObject() : runs.first().toObject();
    if (!run.contains(QStringLiteral("real_time")) || run.contains(QStringLiteral("error_occurred"))) {
      state.SkipWithError("wrong result");
      break;
    }
    // The child reports in nanoseconds, its library's default unit.
    const double seconds =
        wholeProcess ? processSeconds : run.value(QStringLiteral("real_time")).toDouble() * 1e-9;
    state.SetIterationTime(seconds);
    fastest.add(seconds);
  }
  fastest.report(state);
}

// Runs the workload in another engine's process, which prints its own run time in milliseconds
// after the result; false when the program is missing, fails or answers wrongly.
bool runOther(const QString& program, const QStringList& options, const Workload& w, double* seconds) {
  QTemporaryFile file(QStringLiteral("bench_XXXXXX.js"));
  if (!file.open()) {
    return false;
  }
  const bool node = program.endsWith(QLatin1String("node"));
  file.write(node ? "var print = console.log;\n" : "");
  // node's clock of fractions of a millisecond where it has one: some runs take less than one.
  file.write(
      "var benchNow = typeof performance == 'object' ? function () { return performance.now(); }"
      " : function () { return Date.now(); };\n");
  file.write("var benchStart = benchNow();\n");
  file.write(w.source);
  file.write("\nvar benchTime = benchNow() - benchStart;\nprint(String(result)); print(benchTime);\n");
  file.flush();
  QProcess p;
  p.start(program, QStringList(options) << file.fileName());
  // duk joins short texts in quadratic time: give it its time rather than a wrong figure.
  if (!p.waitForFinished(1800000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    return false;
  }
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
  if (lines.size() < 2 || lines[0].trimmed() != QLatin1String(w.expected)) {
    return false;
  }
  bool ok = false;
  *seconds = lines[1].trimmed().toDouble(&ok) * 1e-3;
  return ok;
}

// A process of another engine that evaluates an empty script, timed from outside.
void runOtherStartup(benchmark::State& state, const char* name, const QStringList& options) {
  const QString program = QStandardPaths::findExecutable(QString::fromLatin1(name));
  state.SetLabel("process with an empty script");
  if (program.isEmpty()) {
    state.SkipWithError("not installed");
    return;
  }
  QTemporaryFile file(QStringLiteral("bench_XXXXXX.js"));
  if (!file.open()) {
    state.SkipWithError("no temporary file");
    return;
  }
  Fastest fastest;
  for (auto _ : state) {
    QProcess p;
    QElapsedTimer timer;
    timer.start();
    p.start(program, QStringList(options) << file.fileName());
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
      state.SkipWithError("failed");
      break;
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
    state.SetIterationTime(seconds);
    fastest.add(seconds);
  }
  fastest.report(state);
}

void runOtherEngine(benchmark::State& state, int index, const char* name, const QStringList& options) {
  const QString program = QStandardPaths::findExecutable(QString::fromLatin1(name));
  const Workload& w = kWorkloads[index];
  state.SetLabel(w.name);
  if (program.isEmpty()) {
    state.SkipWithError("not installed");
    return;
  }
  Fastest fastest;
  for (auto _ : state) {
    double seconds = 0;
    if (!runOther(program, options, w, &seconds)) {
      state.SkipWithError("failed");
      break;
    }
    state.SetIterationTime(seconds);
    fastest.add(seconds);
  }
  fastest.report(state);
}

// Versus/<engine>/<n>: the engine's figures are means over as many runs as the library asks for,
// the others' over a few runs of their own process.
struct Registrar {
  Registrar() {
    if (qEnvironmentVariableIsSet(kFirstContextVariable)) {
      benchmark::RegisterBenchmark(kFirstContextBenchmark, runFirstContextChild)
          ->UseManualTime()
          ->Iterations(1);
      return;
    }
    benchmark::RegisterBenchmark("Versus/startup/engine", runStartup)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Versus/startup/engine-first",
                                 [](benchmark::State& s) { runFirstStartup(s, false); })
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Versus/startup/engine-process",
                                 [](benchmark::State& s) { runFirstStartup(s, true); })
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Versus/startup/duk",
                                 [](benchmark::State& s) { runOtherStartup(s, "duk", {}); })
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        "Versus/startup/node-jitless",
        [](benchmark::State& s) { runOtherStartup(s, "node", {QStringLiteral("--jitless")}); })
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
    for (int i = 0; i < kWorkloadCount; ++i) {
      const std::string n = std::to_string(i);
      benchmark::RegisterBenchmark(("Versus/engine/" + n).c_str(),
                                   [i](benchmark::State& s) { runEngine(s, i); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("Versus/duk/" + n).c_str(),
                                   [i](benchmark::State& s) { runOtherEngine(s, i, "duk", {}); })
          ->UseManualTime()
          ->Iterations(kWorkloads[i].otherRuns)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(
          ("Versus/node-jitless/" + n).c_str(),
          [i](benchmark::State& s) { runOtherEngine(s, i, "node", {QStringLiteral("--jitless")}); })
          ->UseManualTime()
          ->Iterations(5)
          ->Unit(benchmark::kMillisecond);
    }
  }
} registrar;

}  // namespace
