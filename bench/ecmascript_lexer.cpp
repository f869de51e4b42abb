// Throughput of the script engine's lexer and of its number conversions.
#include <benchmark/benchmark.h>

#include "ecmascript/atom.h"
#include "ecmascript/code.h"
#include "ecmascript/compiler.h"
#include "ecmascript/context.h"

namespace {

// A plug-in-like script repeated to a few hundred kilobytes.
QString corpusText() {
  // The text is only split into tokens, not run, so undefined names such as a and b do no harm. It
  // mixes both comment styles, both quote styles, an escape, hexadecimal, exponent and leading-dot
  // numbers, and operators of one to three characters.
  static const char* const script =
      "// task list\n"
      "var TASK_STATES = { 0: \"Ready\", 1: \"Running\", 2: 'Blocked', 3: \"Suspended\\tlong\" };\n"
      "function stackUsage(base, size) {\n"
      "  var used = 0, i; /* scan the fill pattern */\n"
      "  for (i = 0; i < size; i += 4) {\n"
      "    if (TargetInterface.peekWord(base + i) != 0xA5A5A5A5) { used = size - i; break; }\n"
      "  }\n"
      "  return (used * 100 / size).toFixed(1) + \"%\";\n"
      "}\n"
      "x = a << 1 >> 2 >>> 3 + 4.5e-3 - .5 * 017 / 7 % 8 && b || !c ? ~d : -e;\n";
  QString text;
  for (int i = 0; i < 500; ++i) text += QString::fromLatin1(script);
  return text;
}

void BM_LexCorpus(benchmark::State& state) {
  ESContext cx;
  ESCode code;
  ESCompiler compiler(&cx);
  // The loop calls nextToken() directly, without compile(), so the code object is attached by
  // hand.
  compiler.currentCode = &code;
  const QString text = corpusText();
  I64 tokens = 0;
  for (auto _ : state) {
    // The previous pass ended at ES_TOK_END, so each iteration has to set the text again to start
    // from its beginning.
    compiler.setSource(text);
    while (compiler.nextToken() != ES_TOK_END) ++tokens;
  }
  // A QString holds UTF-16, two bytes for each unit that size() counts.
  state.SetBytesProcessed(state.iterations() * text.size() * 2);
  // tokens adds up over all iterations; kIsRate divides it by the elapsed time, giving tokens per
  // second.
  state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LexCorpus);

void BM_NumberToString(benchmark::State& state) {
  ESContext cx;
  const double step = state.range(0) ? 0.37 : 1.0;  // fractional or integral values
  double x = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cx.toString(ESValue::number(x)));
    // The value changes every iteration, so the same number is not converted over and over: 1, 2,
    // 3 or 1, 1.37, 1.74.
    x += step;
  }
}
BENCHMARK(BM_NumberToString)->Arg(0)->Arg(1);

void BM_TextToNumber(benchmark::State& state) {
  ESContext cx;
  const ESValue texts[] = {ESValue::atom(ESAtom::intern(QStringLiteral(" 12345 "))),
                           ESValue::atom(ESAtom::intern(QStringLiteral("0x1F2E"))),
                           ESValue::atom(ESAtom::intern(QStringLiteral("-1.5e-3")))};
  size_t i = 0;
  for (auto _ : state) {
    // Converting a copy leaves the array's entries as texts for the next round.
    ESValue v = texts[i++ % 3];
    cx.toNumber(v);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_TextToNumber);

void BM_IndexKey(benchmark::State& state) {
  ESContext cx;
  double key = 0;
  const double limit = static_cast<double>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(cx.toAtom(ESValue::number(key)));
    // Keys run from 0 to limit - 1 and then repeat: with 100, key 98 gives 99, and 99 gives 0.
    key = key + 1 < limit ? key + 1 : 0;
  }
}
BENCHMARK(BM_IndexKey)->Arg(100)->Arg(5000);

}  // namespace
