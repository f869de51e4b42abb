// The engine beside Debian's duktape (duk) and node without its compiler (node --jitless) on the
// workloads of plug-in scripts: calls, closures, array growth and shrinkage, property access,
// building long texts, sorting with a comparator, Math and Date, formatting many short texts,
// making many small objects, and sorting texts.
//
// Each program runs once per iteration in a fresh context (so closures and objects are made
// anew, as at the first run of a plug-in). Versus/engine is the context plug-in scripts run in
// (CAbortableJSContext, its call started as the host starts one, with a time limit set in the
// preferences); Versus/engine-plain a plain ESContext beside it; Versus/pair both in turns, for their
// ratio. All figures are CPU time (user and system) of the program's own run: the engine's process
// clock around the evaluation, node's process.cpuUsage() around the program, and for duk (which has
// no CPU clock) its whole process's CPU less that of duk on an empty script. Each leaves out process
// start-up, as the engine's leave out making the context. The counter min_ms is the fastest run, the figure
// to compare on a busy machine. Versus/startup/* is the start-up of a context, making one and evaluating an
// empty script (wall time): engine is a later context of the process, engine-first the first one (which also
// builds the table of built-in names; timed in a process of its own), engine-process, duk and
// node-jitless the whole run of a process that does just that (the bench program itself for the
// engine). Versus/memory/* is the peak resident size (peak_mb) of a process that runs one
// callback-heavy program and nothing else: a sort of 100,000 records whose comparator concatenates
// two keys, and a join of 100,000 records whose toString makes an object.
//   build/bench/bench_ecmascript --benchmark_filter=Versus
// (duk needs about two minutes for the text made of 16-character pieces).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <algorithm>
#include <memory>
#include <vector>

#include "ecmascript/context.h"
#include "ecmascript/exception.h"
#include "foundation/sys_var_ids.h"
#include "plugins/javascript.h"
#include "project/sys_var.h"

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
    // What RTOS-awareness plug-ins do at a halt: walk the task records, format addresses in hexadecimal,
    // build the rows of a table of short texts, sort tasks by two keys, concatenate, and numeric code.
    {"walk 10,000 task records 30 times",
     "var tasks = null;\n"
     "for (var i = 0; i < 10000; i++) tasks = {name: 'task' + i, prio: i % 32, state: i % 4, sp: 536870912 + "
     "i "
     "* 256, next: tasks};\n"
     "var s = 0, rows = 0;\n"
     "for (var k = 0; k < 30; k++) for (var t = tasks; t != null; t = t.next) { if (t.state == 1) s += "
     "t.prio "
     "+ (t.sp % 7); rows++; }\n"
     "var result = s + ':' + rows;",
     "1348980:300000"},
    {"hex formatting: 200,000 padded values",
     "function hex(v, w) { var s = v.toString(16).toUpperCase(); while (s.length < w) s = '0' + s; return "
     "'0x' + s; }\n"
     "var n = 0;\n"
     "for (var i = 0; i < 100000; i++) n += hex((i * 2654435761) % 4294967296, 8).length + hex(i % 256, "
     "2).length;\n"
     "var result = n;",
     "1400000"},
    {"table of 50,000 rows of short texts",
     "var states = ['Ready', 'Running', 'Blocked', 'Suspended'];\nvar table = [];\n"
     "for (var i = 0; i < 50000; i++) table.push(['task' + i, states[i % 4], '' + (i % 32), '0x' + "
     "(536870912 "
     "+ i * 256).toString(16), (i % 100) + '%']);\n"
     "var lines = [];\nfor (var j = 0; j < table.length; j++) lines.push(table[j].join(' | '));\n"
     "var result = lines.join('\\n').length;",
     "2168259"},
    {"sort 100,000 tasks by two keys",
     "var a = [];\n"
     "for (var i = 0; i < 100000; i++) a.push({prio: (i * 7919) % 32, name: 'task' + ((i * 104729) % "
     "100003)});\n"
     "a.sort(function (p, q) { if (p.prio != q.prio) return p.prio - q.prio; return p.name < q.name ? -1 : "
     "p.name > q.name ? 1 : 0; });\n"
     "var result = a[0].prio + a[0].name + ' ' + a[99999].prio + a[99999].name;",
     "0task0 31task99982"},
    {"concatenation: 200,000 short pieces",
     "var s = '';\nfor (var i = 0; i < 200000; i++) s += 'r' + (i % 10) + ',';\nvar result = s.length;",
     "600000"},
    {"numeric code: CRC-32 of 100,000 bytes",
     "var crc = 4294967295;\n"
     "for (var i = 0; i < 100000; i++) { var b = (i * 31) & 255; crc = crc ^ b; for (var k = 0; k < 8; k++) "
     "crc = (crc & 1) ? (crc >>> 1) ^ 3988292384 : crc >>> 1; }\n"
     "var result = (crc ^ 4294967295) >>> 0;",
     "3706886731"},
    {"300,000 small objects, one in a hundred kept",
     "var keep = [];\n"
     "for (var i = 0; i < 300000; i++) { var o = {a: i, b: i * 2, c: 'x'}; if (i % 100 == 0) keep.push(o); "
     "}\n"
     "var s = 0; for (var j = 0; j < keep.length; j++) s += keep[j].b;\nvar result = s;",
     "899700000"},
};

// Programs whose natives call back into script at every element, for the peak size of a process that
// runs them (Versus/memory).
const Workload kMemoryWorkloads[] = {
    {"sort 100,000 records by concatenated keys",
     "function R(i) { this.name = 'n' + ((i * 7919) % 100003); this.id = i; }\n"
     "var a = []; for (var i = 0; i < 100000; i++) a.push(new R(i));\n"
     "a.sort(function (p, q) { var x = p.name + p.id; var y = q.name + q.id; return x < y ? -1 : x > y ? 1 : "
     "0; "
     "});\n"
     "var result = a[0].name + a[0].id + ' ' + a[99999].name + a[99999].id;",
     "n00 n9999910734"},
    {"join 100,000 records whose toString makes an object",
     "function R(i) { this.name = 'n' + i; this.id = i; }\n"
     "R.prototype.toString = function () { var o = {a: this.name, b: this.id}; return o.a + ':' + o.b; };\n"
     "var a = []; for (var i = 0; i < 100000; i++) a.push(new R(i));\n"
     "var result = a.join(',').length;",
     "1277779"},
};

constexpr int kMemoryWorkloadCount = static_cast<int>(sizeof kMemoryWorkloads / sizeof kMemoryWorkloads[0]);

// The time limit the benchmarks set for the plug-ins' context: set, and never reached.
constexpr I64 kTimeLimitMs = 3600000;

// CPU seconds this process has used.
double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A context as the plug-in host makes one for a script, its call started as the host starts each call.
std::unique_ptr<ESContext> pluginContext() {
  SysVar_SetValue(SysVar_GetInfo(PREF_PLUGIN_FUNC_EXEC_TIME_LIMIT), kTimeLimitMs);
  auto cx = std::make_unique<CAbortableJSContext>();
  cx->StartCall();
  return cx;
}

// A finished child process: what it wrote to its standard output, its CPU (user and system) and its peak
// resident size, from wait4.
struct ChildRun {
  bool ok = false;
  QByteArray output;
  double cpuSeconds = 0;
  double peakMegabytes = 0;
};

ChildRun runChild(const QStringList& arguments, const QByteArrayList& environmentAdditions = {}) {
  ChildRun run;
  QTemporaryFile out(QStringLiteral("bench_child_XXXXXX.out"));
  if (!out.open()) {
    return run;
  }
  std::vector<QByteArray> storage;
  for (const QString& a : arguments) {
    storage.push_back(a.toLocal8Bit());
  }
  std::vector<char*> argv;
  for (QByteArray& a : storage) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  std::vector<QByteArray> environment(environmentAdditions.begin(), environmentAdditions.end());
  for (char** e = environ; *e; ++e) {
    environment.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (QByteArray& e : environment) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  const QByteArray outPath = out.fileName().toLocal8Bit();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.constData(), O_WRONLY | O_TRUNC, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return run;
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return run;
  }
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  QFile result(out.fileName());
  run.ok = result.open(QIODevice::ReadOnly);
  run.output = result.readAll();
  return run;
}

// The fastest of the runs so far, as a counter beside the mean.
struct Fastest {
  double seconds = 0;
  void add(double s) { seconds = seconds == 0 || s < seconds ? s : seconds; }
  void report(benchmark::State& state) const { state.counters["min_ms"] = seconds * 1e3; }
};

constexpr int kWorkloadCount = static_cast<int>(sizeof kWorkloads / sizeof kWorkloads[0]);

// The engine in the plug-ins' context (plugin) or a plain one.
void runEngine(benchmark::State& state, int index, bool plugin) {
  const Workload& w = kWorkloads[index];
  state.SetLabel(w.name);
  const QString source = QString::fromLatin1(w.source) + QStringLiteral("\nresult");
  // Once untimed, so that the process's heap has grown to the program's size before either context is
  // timed (the first of them would pay for the pages otherwise).
  {
    std::unique_ptr<ESContext> cx = plugin ? pluginContext() : std::make_unique<ESContext>();
    cx->evaluate(QStringLiteral("bench.js"), source);
  }
  Fastest fastest;
  for (auto _ : state) {
    std::unique_ptr<ESContext> cx = plugin ? pluginContext() : std::make_unique<ESContext>();
    const double start = processCpuSeconds();
    try {
      ESCompletion c = cx->evaluate(QStringLiteral("bench.js"), source);
      const double seconds = processCpuSeconds() - start;
      state.SetIterationTime(seconds);
      fastest.add(seconds);
      if (c.kind != ES_NORMAL || cx->wasAborted() || cx->toString(c.result) != QLatin1String(w.expected)) {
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

// Versus/pair/<n>: the plug-ins' context and a plain one in turns within each iteration, the order
// changing every iteration, so that the machine's load falls on both alike: the ratio of their CPU
// times (the sums and the fastest runs) is the cost of the plug-ins' context, which separate
// benchmarks minutes apart measure together with the load's drift. The time is the pair's.
void runPair(benchmark::State& state, int index) {
  const Workload& w = kWorkloads[index];
  state.SetLabel(w.name);
  const QString source = QString::fromLatin1(w.source) + QStringLiteral("\nresult");
  auto once = [&](bool plugin, double* seconds) {
    std::unique_ptr<ESContext> cx = plugin ? pluginContext() : std::make_unique<ESContext>();
    const double start = processCpuSeconds();
    ESCompletion c;
    try {
      c = cx->evaluate(QStringLiteral("bench.js"), source);
    } catch (const ESFatalError&) {
      return false;
    }
    *seconds = processCpuSeconds() - start;
    return c.kind == ES_NORMAL && !cx->wasAborted() && cx->toString(c.result) == QLatin1String(w.expected);
  };
  double unused = 0;
  once(true, &unused);
  once(false, &unused);
  Fastest fastestPlugin;
  Fastest fastestPlain;
  double sumPlugin = 0;
  double sumPlain = 0;
  bool pluginFirst = true;
  for (auto _ : state) {
    double plugin = 0;
    double plain = 0;
    const bool ok =
        pluginFirst ? once(true, &plugin) && once(false, &plain) : once(false, &plain) && once(true, &plugin);
    if (!ok) {
      state.SkipWithError("wrong result");
      break;
    }
    pluginFirst = !pluginFirst;
    state.SetIterationTime(plugin + plain);
    sumPlugin += plugin;
    sumPlain += plain;
    fastestPlugin.add(plugin);
    fastestPlain.add(plain);
  }
  if (sumPlain > 0 && fastestPlain.seconds > 0) {
    state.counters["plugin_ms"] = fastestPlugin.seconds * 1e3;
    state.counters["plain_ms"] = fastestPlain.seconds * 1e3;
    state.counters["ratio"] = sumPlugin / sumPlain;
    state.counters["min_ratio"] = fastestPlugin.seconds / fastestPlain.seconds;
  }
}

// Versus/memory: the child runs one program in the plug-ins' context and prints its result.
const char kMemoryChildVariable[] = "CORVANE_BENCH_MEMORY_WORKLOAD";
const char kMemoryChildBenchmark[] = "Versus/memory-child";

void runMemoryChild(benchmark::State& state) {
  const int index = qEnvironmentVariableIntValue(kMemoryChildVariable);
  if (index < 0 || index >= kMemoryWorkloadCount) {
    state.SkipWithError("no such workload");
    return;
  }
  for (auto _ : state) {
    std::unique_ptr<ESContext> cx = pluginContext();
    const ESCompletion c =
        cx->evaluate(QStringLiteral("memory.js"),
                     QString::fromLatin1(kMemoryWorkloads[index].source) + QStringLiteral("\nresult"));
    if (c.kind != ES_NORMAL || cx->toString(c.result) != QLatin1String(kMemoryWorkloads[index].expected)) {
      state.SkipWithError("wrong result");
    }
  }
}

// The peak resident size of a process running the program: this program again (engine) or another
// engine's.
void runMemory(benchmark::State& state, int index, const char* engine, const QStringList& options) {
  const Workload& w = kMemoryWorkloads[index];
  state.SetLabel(w.name);
  const bool own = QLatin1String(engine) == QLatin1String("engine");
  const QString program =
      own ? QStringLiteral("/proc/self/exe") : QStandardPaths::findExecutable(QString::fromLatin1(engine));
  if (program.isEmpty()) {
    state.SkipWithError("not installed");
    return;
  }
  QTemporaryFile file(QStringLiteral("bench_XXXXXX.js"));
  if (!own) {
    if (!file.open()) {
      state.SkipWithError("no temporary file");
      return;
    }
    file.write(program.endsWith(QLatin1String("node")) ? "var print = console.log;\n" : "");
    file.write(w.source);
    file.write("\nprint(String(result));\n");
    file.flush();
  }
  double peak = 0;
  for (auto _ : state) {
    const ChildRun run =
        own ? runChild({program,
                        QStringLiteral("--benchmark_filter=^%1/").arg(QLatin1String(kMemoryChildBenchmark))},
                       {QByteArray(kMemoryChildVariable) + '=' + QByteArray::number(index)})
            : runChild(QStringList{program} << options << file.fileName());
    // The child lists the run it made, and an error beside it: a child that ran nothing has its start-up size
    // only.
    const bool answered = own ? run.output.contains(QByteArray(kMemoryChildBenchmark) + "/iterations:") &&
                                    !run.output.contains("ERROR")
                              : run.output.trimmed() == QByteArray(w.expected);
    if (!run.ok || !answered) {
      state.SkipWithError("failed");
      break;
    }
    state.SetIterationTime(run.cpuSeconds);
    peak = std::max(peak, run.peakMegabytes);
  }
  state.counters["peak_mb"] = peak;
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

// CPU seconds of a duk process on an empty script: what its run of a program costs besides the program.
double dukStartupCpu(const QString& duk) {
  static double fastest = -1;
  if (fastest < 0) {
    QTemporaryFile file(QStringLiteral("bench_XXXXXX.js"));
    if (!file.open()) {
      return 0;
    }
    fastest = 0;
    for (int i = 0; i < 5; ++i) {
      const ChildRun run = runChild({duk, file.fileName()});
      if (run.ok && (i == 0 || run.cpuSeconds < fastest)) {
        fastest = run.cpuSeconds;
      }
    }
  }
  return fastest;
}

// Runs the workload in another engine's process: its CPU seconds (node measures its own, duk's are its
// process's less its start-up); false when the program is missing, fails or answers wrongly.
bool runOther(const QString& program, const QStringList& options, const Workload& w, double* seconds) {
  QTemporaryFile file(QStringLiteral("bench_XXXXXX.js"));
  if (!file.open()) {
    return false;
  }
  const bool node = program.endsWith(QLatin1String("node"));
  file.write(
      node ? "var print = console.log;\n"
             "var benchCpu = function () { var u = process.cpuUsage(); return (u.user + u.system) / 1000; "
             "};\n"
           : "var benchCpu = function () { return 0; };\n");
  file.write("var benchStart = benchCpu();\n");
  file.write(w.source);
  file.write("\nvar benchTime = benchCpu() - benchStart;\nprint(String(result)); print(benchTime);\n");
  file.flush();
  // duk joins short texts in quadratic time: give it its time rather than a wrong figure.
  const ChildRun run = runChild(QStringList{program} << options << file.fileName());
  const QList<QByteArray> lines = run.output.split('\n');
  if (!run.ok || lines.size() < 2 || lines[0].trimmed() != QByteArray(w.expected)) {
    return false;
  }
  if (!node) {
    *seconds = std::max(0.0, run.cpuSeconds - dukStartupCpu(program));
    return true;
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
    if (qEnvironmentVariableIsSet(kMemoryChildVariable)) {
      benchmark::RegisterBenchmark(kMemoryChildBenchmark, runMemoryChild)->Iterations(1);
      return;
    }
    for (int i = 0; i < kMemoryWorkloadCount; ++i) {
      const std::string n = std::to_string(i);
      const struct {
        const char* name;
        QStringList options;
      } engines[] = {{"engine", {}}, {"duk", {}}, {"node", {QStringLiteral("--jitless")}}};
      for (const auto& e : engines) {
        const std::string label = e.options.isEmpty() ? e.name : "node-jitless";
        const QStringList options = e.options;
        const char* name = e.name;
        benchmark::RegisterBenchmark(
            ("Versus/memory/" + label + "/" + n).c_str(),
            [i, name, options](benchmark::State& s) { runMemory(s, i, name, options); })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
      }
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
                                   [i](benchmark::State& s) { runEngine(s, i, true); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("Versus/engine-plain/" + n).c_str(),
                                   [i](benchmark::State& s) { runEngine(s, i, false); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("Versus/pair/" + n).c_str(), [i](benchmark::State& s) { runPair(s, i); })
          ->UseManualTime()
          ->MinTime(2.0)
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
