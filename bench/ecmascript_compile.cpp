// How compile time grows with the size of a script: 10,000 to 80,000 declared names (parameters,
// locals of one function, globals) and a script of many statements. Each iteration compiles into
// a fresh context (a global declared once stays declared). The counter ratio_to_10k of the 80,000
// rows is their time over the 10,000 row's time: linear growth keeps it near 8.
//   build/bench/bench_ecmascript --benchmark_filter=Compile
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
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
    ESContext cx;
    QElapsedTimer timer;
    timer.start();
    ESCompiler compiler(&cx);
    compiler.setSource(text);
    std::unique_ptr<ESCode> top(compiler.compile());
    const double seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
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
  for (auto _ : state) {
    ESContext cx;
    QElapsedTimer timer;
    timer.start();
    ESCompiler compiler(&cx);
    compiler.setSource(text);
    std::unique_ptr<ESCode> top(compiler.compile());
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) * 1e-9);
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
