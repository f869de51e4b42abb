// Parsing chains of casts: "(int)" repeated n times before an operand. Every chain longer than the tree
// depth limit is refused, at the limit, so the time stays that of the first 256 casts.
#include <benchmark/benchmark.h>

#include <QString>

#include "expr/expression.h"

namespace {

// The unit repeated n times before an operand.
void ParseRepeated(benchmark::State& state, const char* unit) {
  const QString text = QString::fromLatin1(unit).repeated(static_cast<qsizetype>(state.range(0))) + u'x';
  for (auto _ : state) {
    CExpression expression(text);
    benchmark::DoNotOptimize(expression.GetStatus());
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK_CAPTURE(ParseRepeated, CastChain, "(int)")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// "(a)-" is no cast (no operand begins with a minus) but a subtraction of parenthesised names: a chain of
// binary operators, read whole before the depth check refuses it.
BENCHMARK_CAPTURE(ParseRepeated, ParenthesisedDifference, "(int)-")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// The same casts spread over a sum, so that the tree stays shallow and the parse succeeds.
void BM_ParseCastSum(benchmark::State& state) {
  QString text = QStringLiteral("(int)x");
  text += QString(QStringLiteral(" + (int)x")).repeated(static_cast<qsizetype>(state.range(0)) - 1);
  for (auto _ : state) {
    CExpression expression(text);
    benchmark::DoNotOptimize(expression.GetStatus());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseCastSum)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
