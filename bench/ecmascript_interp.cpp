// The interpreter on a few classic small programs, next to Debian's duktape (duk) running the
// same texts. duk is timed as a whole process run, so its figures include its start-up (measured
// alone as Duktape/startup); the engine's include compiling.
#include <benchmark/benchmark.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <cstdio>

#include "ecmascript/context.h"
#include "ecmascript/exception.h"

namespace {

struct Program {
  const char* name;
  const char* source;  // ends in an expression; duk prints it through print()
};

const Program kPrograms[] = {
    {"fib", "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\nvar result = fib(22);"},
    {"array_loops",
     "var a = []; for (var i = 0; i < 1000; i++) a.push(i % 97);\n"
     "var result = 0; for (var pass = 0; pass < 20; pass++) { for (var j = 0; j < a.length; j++) result += "
     "a[j]; }"},
    {"string_building",
     "var s = ''; for (var i = 0; i < 2000; i++) { s = s + i + ','; }\nvar result = s.length;"},
    {"property_access",
     "var o = {x: 1, y: 2, z: 3}; var result = 0;\n"
     "for (var i = 0; i < 100000; i++) { o.x = o.y + o.z; o.y = o.x - i; result = result + o.y; }"},
};

void BM_Engine(benchmark::State& state) {
  const Program& p = kPrograms[state.range(0)];
  state.SetLabel(p.name);
  ESContext cx;
  const QString source = QString::fromLatin1(p.source) + QStringLiteral("\nresult");
  for (auto _ : state) {
    try {
      ESCompletion c = cx.evaluate(QStringLiteral("bench.js"), source);
      if (c.kind != ES_NORMAL) state.SkipWithError("script error");
      benchmark::DoNotOptimize(c.result);
    } catch (const ESFatalError&) {
      state.SkipWithError("engine fault");
    }
  }
}

// Runs duk on a file holding the text; false when duk is missing or fails.
bool runDuk(const QString& duk, const QString& path) {
  QProcess p;
  p.start(duk, {path});
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void BM_Duktape(benchmark::State& state) {
  const QString duk = QStandardPaths::findExecutable(QStringLiteral("duk"));
  if (duk.isEmpty()) {
    state.SkipWithError("duk not installed (Debian package duktape)");
    return;
  }
  const bool startupOnly = state.range(0) < 0;
  state.SetLabel(startupOnly ? "startup" : kPrograms[state.range(0)].name);
  QTemporaryFile file(QStringLiteral("bench_XXXXXX.js"));
  if (!file.open()) {
    state.SkipWithError("no temporary file");
    return;
  }
  file.write(startupOnly ? QByteArray("var result = 0;\n") : QByteArray(kPrograms[state.range(0)].source));
  file.write("\nprint(result);\n");
  file.flush();
  for (auto _ : state) {
    if (!runDuk(duk, file.fileName())) {
      state.SkipWithError("duk failed");
      break;
    }
  }
}

}  // namespace

BENCHMARK(BM_Engine)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Duktape)->DenseRange(-1, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
