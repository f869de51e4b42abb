// How compile time grows with the size of a script: 10,000 to 80,000 declared names (parameters,
// locals of one function, globals) and a script of many statements. Each iteration compiles into
// a fresh context (a global declared once stays declared). The counter ratio_to_10k of the 80,000
// rows is their time over the 10,000 row's time: linear growth keeps it near 8 (on a busy machine
// caches blur it; bench/ecmascript_compile_counts.py counts instructions instead). The counter
// peak_mb of CompileStatements is how far compiling raised the process's resident size.
//   build/bench/bench_ecmascript --benchmark_filter=Compile
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <map>
#include <memory>

#include "ecmascript/code.h"
#include "ecmascript/compiler.h"
#include "ecmascript/context.h"

namespace {

enum Kind { kParameters, kLocals, kGlobals };

QString namesScript(Kind kind, int n) {
  QString text;
  switch (kind) {
    case kParameters: {
      QStringList names;
      for (int i = 0; i < n; ++i) names << QStringLiteral("p%1").arg(i);
      text =
          QStringLiteral("function f(") + names.join(QLatin1Char(',')) + QStringLiteral(") { return p0; }\n");
      break;
    }
    case kLocals:
      text = QStringLiteral("function f() {\n");
      for (int i = 0; i < n; ++i) text += QStringLiteral("var l%1 = %1;\n").arg(i);
      text += QStringLiteral("return l0; }\n");
      break;
    case kGlobals:
      for (int i = 0; i < n; ++i) text += QStringLiteral("var g%1 = %1;\n").arg(i);
      break;
  }
  return text;
}

// Seconds of one compilation of the text into a fresh context.
double timeCompile(const QString& text) {
  ESContext cx;
  QElapsedTimer timer;
  timer.start();
  ESCompiler compiler(&cx);
  compiler.setSource(text);
  std::unique_ptr<ESCode> top(compiler.compile());
  return static_cast<double>(timer.nsecsElapsed()) * 1e-9;
}

// A size line of /proc/self/status ("VmRSS:", "VmHWM:") in kilobytes, -1 when unreadable.
qint64 residentKilobytes(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(field))
      return line.mid(static_cast<qsizetype>(qstrlen(field))).trimmed().split(' ')[0].toLongLong();
  }
  return -1;
}

// Seconds of the fastest compilation of each kind at 10,000 names, for the ratio.
std::map<int, double>& fastestAt10k() {
  static std::map<int, double> times;
  return times;
}

void compileNames(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  static const char* const kLabels[] = {"parameters", "locals", "globals"};
  state.SetLabel(kLabels[kind]);
  const QString text = namesScript(kind, n);
  double fastest = 0;
  for (auto _ : state) {
    const double seconds = timeCompile(text);
    state.SetIterationTime(seconds);
    fastest = fastest == 0 || seconds < fastest ? seconds : fastest;
  }
  state.counters["min_ms"] = fastest * 1e3;
  if (n == 10000) {
    fastestAt10k()[kind] = fastest;
  } else if (fastestAt10k().count(kind)) {
    state.counters["ratio_to_10k"] = fastest / fastestAt10k()[kind];
  }
}

void compileStatements(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  state.SetLabel("statements");
  QString text = QStringLiteral("var x = 0;\n");
  for (int i = 0; i < n; ++i) text += QStringLiteral("x = x + %1;\n").arg(i % 7);
  // The peak of the process's resident size while compiling, counted from the size before.
  const qint64 before = residentKilobytes("VmRSS:");
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  const bool peakReset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
  clear.close();
  for (auto _ : state) {
    state.SetIterationTime(timeCompile(text));
  }
  if (peakReset && before > 0) {
    state.counters["peak_mb"] = static_cast<double>(residentKilobytes("VmHWM:") - before) / 1024.0;
  }
}

}  // namespace

BENCHMARK(compileNames)
    ->Name("CompileNames")
    ->ArgsProduct({{kParameters, kLocals, kGlobals}, {10000, 20000, 40000, 80000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(compileStatements)
    ->Name("CompileStatements")
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
