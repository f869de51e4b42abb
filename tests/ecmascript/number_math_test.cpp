/*
 * Checks the Math, Number and Boolean built-ins of the engine against the C library, against node,
 * and against literal values where the engine departs from ECMAScript. Some tests call function
 * objects of an ESContext directly. Others describe a call as tokens (n: for a number, s: a
 * string, b: a boolean, u for undefined, e: a thrown error), which engineResult and nodeResults
 * both evaluate so that the answers can be compared. Cases for node are collected first and its
 * answers are matched by position, so the list must not change in between. When node gives no
 * answers, the comparison with it is skipped, but checks made before that point still count.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

#include "builtin_calls.h"

using namespace builtin_calls;

namespace {

U64 bitsOf(double x) {
  U64 b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Equality for results where the sign of zero matters: two NaNs match whatever their bits, and
// other values must match bit for bit. So 0.0 and -0.0 differ here, though == and EXPECT_EQ take
// them as equal.
bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b); }

// GoogleTest builds a new fixture for each test, so every test has its own context, and a change
// to a built-in, such as the store to Math.PI below, does not reach the next test.
class NumberMath : public ::testing::Test {
 protected:
  ESContext cx;
  ESObject* math() { return member(cx, cx.globalObject, "Math").asObject(); }
  // Looks the function up on Math by name at each call and passes Math as the this value, as a
  // script's Math.name(...) would.
  double mathCall(const char* name, std::initializer_list<ESValue> args) {
    return callFunction(cx, member(cx, math(), name).asObject(), math(), args).asNumber();
  }
  QString thrown(const Case& c) { return show(engineResult(cx, c)); }
};

TEST_F(NumberMath, MathFunctionsAgreeWithTheCLibrary) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> wide(-1e6, 1e6);
  // Reaches past 1 on both sides so that asin and acos also get arguments outside their domain,
  // where the answer is NaN.
  std::uniform_real_distribution<double> unit(-1.2, 1.2);
  // The fixed values cover both zeros, a subnormal, both infinities and NaN. Their order matters
  // too, since neighbours become the pairs for atan2 and pow below. No 1.0 or -1.0 stands before
  // an infinity: there C's pow gives 1 and ECMAScript asks for NaN.
  std::vector<double> xs = {0.0,   -0.0,     1.0,       -1.0, 0.5,  1e-310,
                            1e308, INFINITY, -INFINITY, NAN,  M_PI, -M_PI_2};
  for (int i = 0; i < 400; ++i) {
    xs.push_back(wide(rng));
    xs.push_back(unit(rng));
  }
  // The pointer type of f selects the double overload of each std function.
  const struct {
    const char* name;
    double (*f)(double);
  } unary[] = {{"acos", std::acos}, {"asin", std::asin}, {"atan", std::atan},  {"cos", std::cos},
               {"exp", std::exp},   {"log", std::log},   {"sin", std::sin},    {"tan", std::tan},
               {"sqrt", std::sqrt}, {"ceil", std::ceil}, {"floor", std::floor}};
  // Counts mismatches over both loops. The count rises only on a mismatch, and the first 19 are
  // printed; later ones stay silent, as the test has failed by then.
  int failures = 0;
  for (const auto& u : unary) {
    for (double x : xs) {
      const double mine = mathCall(u.name, {num(x)});
      // There is no tolerance: the engine must return the very double that the C library returns
      // in this process, down to the sign of a zero, as in ceil(-0.5), which is -0.
      if (!sameNumber(mine, u.f(x)) && ++failures < 20)
        ADD_FAILURE() << u.name << "(" << x << ") " << mine << " vs " << u.f(x);
    }
  }
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    const double y = xs[i], x = xs[i + 1];
    if (!sameNumber(mathCall("atan2", {num(y), num(x)}), std::atan2(y, x)) && ++failures < 20)
      ADD_FAILURE() << "atan2";
    // Dividing by 1e5 brings an exponent from the wide range, up to 1e6 in size, down to at most
    // 10. Unscaled, many of the powers would just overflow or vanish to zero.
    if (!sameNumber(mathCall("pow", {num(y), num(x / 1e5)}), std::pow(y, x / 1e5)) && ++failures < 20)
      ADD_FAILURE() << "pow";
  }
  // Arguments go through ToNumber.
  EXPECT_EQ(mathCall("sqrt", {text("16")}), 4);
  EXPECT_TRUE(std::isnan(mathCall("sin", {})));
}

TEST_F(NumberMath, ExactMathFunctionsAgreeWithNode) {
  std::mt19937_64 rng(7);
  // Several values defeat rounding by floor(x + 0.5). For 0.49999999999999994 the sum rounds up to
  // 1, though the answer is 0. For 4503599627370497, which is 2^52 + 1, adding 0.5 is a tie that
  // goes to the even neighbour 4503599627370498, though the value is already whole.
  std::vector<QString> values = {"n:0",
                                 "n:-0",
                                 "n:0.5",
                                 "n:-0.5",
                                 "n:2.5",
                                 "n:-2.5",
                                 "n:-0.3",
                                 "n:NaN",
                                 "n:1.5",
                                 "n:-1.5",
                                 "n:0.49999999999999994",
                                 "n:4503599627370497",
                                 "n:-4503599627370497",
                                 "n:Infinity",
                                 "n:-Infinity",
                                 "s:7",
                                 "u",
                                 "n:1e300"};
  std::uniform_real_distribution<double> d(-100, 100);
  // Gives multiples of 1/8 between -50 and 50, which binary holds exactly, so exact halves turn up
  // often. For example, 10.3 * 4 = 41.2 rounds to 41, and 41 / 8 = 5.125.
  for (int i = 0; i < 60; ++i) values.push_back(numberToken(std::round(d(rng) * 4) / 8));
  std::vector<Case> cases;
  for (const QString& v : values) {
    for (const char* f : {"round", "abs", "ceil", "floor"}) cases.push_back({"M", f, {v}});
  }
  // Takes zero to three arguments from the same pool, so the empty call, NaN among numbers, and 0
  // beside -0 can all occur.
  for (int i = 0; i < 300; ++i) {
    QStringList args;
    const int n = static_cast<int>(rng() % 4);
    for (int k = 0; k < n; ++k) args << values[rng() % values.size()];
    cases.push_back({"M", rng() % 2 ? "max" : "min", args});
  }
  QString error;
  const std::vector<QJsonValue> node = nodeResults(cases, &error);
  // An empty result means that node gave no answers; GTEST_SKIP leaves the test here, before
  // node[i] is read.
  if (node.empty()) GTEST_SKIP() << error.toStdString();
  int failures = 0;
  for (size_t i = 0; i < cases.size() && failures < 20; ++i) {
    const QJsonValue mine = engineResult(cx, cases[i]);
    if (mine != node[i]) {
      ++failures;
      ADD_FAILURE() << "Math." << cases[i].method.toStdString() << "("
                    << cases[i].args.join(", ").toStdString() << ") engine " << show(mine).toStdString()
                    << " node " << show(node[i]).toStdString();
    }
  }
}

TEST_F(NumberMath, MathEdgeCasesAndConstants) {
  // With no arguments the answer is the neutral start value, which any number given to max would
  // exceed; min mirrors it.
  EXPECT_TRUE(sameNumber(mathCall("max", {}), -INFINITY));
  EXPECT_TRUE(sameNumber(mathCall("min", {}), INFINITY));
  EXPECT_TRUE(std::isnan(mathCall("max", {num(1), num(NAN), num(3)})));
  EXPECT_EQ(mathCall("max", {num(1.5), num(2.7)}), 2.7);
  // An ordinary < finds 0 and -0 equal, so min has to look at the sign. The check needs
  // sameNumber, because EXPECT_EQ would accept either zero.
  EXPECT_TRUE(sameNumber(mathCall("min", {num(0), num(-0.0)}), -0.0));
  EXPECT_TRUE(sameNumber(mathCall("round", {num(-0.5)}), -0.0));
  EXPECT_TRUE(sameNumber(mathCall("abs", {num(-0.0)}), 0.0));
  EXPECT_EQ(mathCall("atan2", {num(1), num(0)}), M_PI / 2);

  ESObject* m = math();
  EXPECT_EQ(member(cx, m, "E").asNumber(), std::exp(1.0));
  EXPECT_EQ(member(cx, m, "LN2").asNumber(), std::log(2.0));
  EXPECT_EQ(member(cx, m, "LOG10E").asNumber(), 1 / std::log(10.0));
  EXPECT_EQ(member(cx, m, "PI").asNumber(), 3.141592653589793);
  EXPECT_EQ(member(cx, m, "SQRT2").asNumber(), std::sqrt(2.0));
  EXPECT_EQ(m->objectClass, cx.objectClass);
  // Math itself has the class of a plain object, while its functions carry mathClass.
  EXPECT_EQ(member(cx, m, "abs").asObject()->objectClass, cx.mathClass);
  cx.objectClass->put(&cx, m, ESAtom::intern("PI"), num(3));  // no read-only attribute
  EXPECT_EQ(member(cx, m, "PI").asNumber(), 3);

  try {
    cx.construct(member(cx, m, "abs").asObject(), 1, nullptr);
    // Reached only if construct returns. ADD_FAILURE records the failure, so a missing exception
    // cannot pass unnoticed.
    ADD_FAILURE() << "new Math.abs did not throw";
  } catch (const ESException& e) {
    EXPECT_EQ(thrownText(cx, e), QStringLiteral("Error: bad signature in builtin construct"));
  }
}

TEST_F(NumberMath, RandomIsInTheUnitIntervalOnTheGrid) {
  std::set<double> seen;
  for (int i = 0; i < 20000; ++i) {
    const double r = mathCall("random", {});
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 1);
    // Multiplying by a power of two is exact here, so equality with the floor proves that r is k /
    // 32768 for a whole k. With the bounds above, k runs from 0 to 32767.
    ASSERT_EQ(r * 32768, std::floor(r * 32768)) << r;
    seen.insert(r);
  }
  // 20000 even draws from 32768 values should hit about 14970 different ones, so 10000 leaves a
  // wide margin yet catches a generator with a short cycle.
  EXPECT_GT(seen.size(), 10000u);
  // The set is ordered, so its last element is the largest value drawn; this shows that the upper
  // end of the interval is reached.
  EXPECT_GT(*seen.rbegin(), 0.99);
}

// The texts of Number.prototype.toString and toFixed. Expected values: the C library's printf
// for toFixed; node for whole values in a radix; six significant digits (printf %g) otherwise.
TEST_F(NumberMath, NumberTexts) {
  // Large enough for the longest text below: a sign, 15 whole digits, a point and 20 + 60
  // decimals.
  char buffer[512];
  // The rows also fix how arguments are read. A radix that is undefined or 0 means ten, while 1,
  // 37 and -16 throw. The digit count of toFixed is cut to a whole number, 2.9 to 2 and NaN to 0,
  // and then -1 and 21 throw.
  const struct {
    Case call;
    QString expected;
  } table[] = {
      {{"n:255", "toString", {"n:16"}}, "s:ff"},
      {{"n:255", "toString", {}}, "s:255"},
      {{"n:255", "toString", {"u"}}, "s:255"},
      {{"n:255", "toString", {"n:0"}}, "s:255"},
      {{"n:-255", "toString", {"n:2"}}, "s:-11111111"},
      {{"n:0.5", "toString", {"n:2"}}, "s:0.5"},
      {{"n:3.14159265", "toString", {"n:16"}}, "s:3.14159"},
      {{"n:123456.7", "toString", {}}, "s:123457"},
      {{"n:1234567.5", "toString", {}}, "s:1.23457e+06"},
      {{"n:0.0000123456789", "toString", {}}, "s:1.23457e-05"},
      {{"n:NaN", "toString", {"n:16"}}, "s:NaN"},
      {{"n:-Infinity", "toString", {"n:2"}}, "s:-Infinity"},
      {{"n:-0", "toString", {"n:36"}}, "s:0"},
      {{"n:1e21", "toString", {"n:36"}}, "s:5v1j4f4ds79m9s"},
      {{"n:35", "toString", {"n:36"}}, "s:z"},
      {{"n:255", "toString", {"n:1"}}, "e:RangeError"},
      {{"n:255", "toString", {"n:37"}}, "e:RangeError"},
      {{"n:255", "toString", {"n:-16"}}, "e:RangeError"},
      {{"n:12345.678", "toFixed", {"n:1"}}, "s:12345.7"},
      {{"n:5", "toFixed", {"n:2"}}, "s:5.00"},
      {{"n:5", "toFixed", {"n:21"}}, "e:RangeError"},
      {{"n:5", "toFixed", {"n:-1"}}, "e:RangeError"},
      {{"n:5", "toFixed", {"n:NaN"}}, "s:5"},
      {{"n:5", "toFixed", {"n:2.9"}}, "s:5.00"},
      {{"n:2.5", "toFixed", {}}, "s:2"},  // printf rounds the exact tie to even
      {{"n:1e21", "toFixed", {"n:2"}}, "s:1000000000000000000000.00"},
      {{"n:NaN", "toFixed", {"n:2"}}, "s:NaN"},
      {{"n:-Infinity", "toFixed", {}}, "s:-Infinity"},
  };
  for (const auto& row : table) {
    EXPECT_EQ(show(engineResult(cx, row.call)), row.expected)
        << row.call.receiver.toStdString() << "." << row.call.method.toStdString() << "("
        << row.call.args.join(",").toStdString() << ")";
  }
  // toFixed is printf's fixed form, trimmed: compare over random values and precisions.
  std::mt19937_64 rng(3);
  // The power of ten is drawn evenly, so tiny and huge values are equally common. Small ones with
  // few digits test the sign of a result that rounds to zero, such as -0.00.
  std::uniform_real_distribution<double> mag(-12, 15);
  std::vector<Case> fixedCases;
  for (int i = 0; i < 2000; ++i) {
    const double v = (rng() % 2 ? -1 : 1) * std::pow(10.0, mag(rng));
    const int digits = static_cast<int>(rng() % 21);
    // The * takes the precision from an argument that must be an int, which is why digits is cast.
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, v);
    const QJsonValue mine = engineResult(cx, {numberToken(v), "toFixed", {numberToken(digits)}});
    ASSERT_EQ(show(mine), QStringLiteral("s:") + QString::fromLatin1(buffer)) << v << " " << digits;
    // Where the decimal expansion is no exact tie, ECMAScript's rounding is printf's too.
    std::snprintf(buffer, sizeof buffer, "%.*f", digits + 60, v);
    // Keeps the 60 decimals after those that toFixed shows. For 2.5 with 0 digits the tail is a 5
    // and 59 zeros, so it is a tie. For 1.005 with 2 digits the stored double lies just below, the
    // tail starts with 4, and it is no tie.
    const QString tail = QString::fromLatin1(buffer).section(QLatin1Char('.'), 1).mid(digits);
    const bool tie =
        tail.startsWith(QLatin1Char('5')) && tail.mid(1).count(QLatin1Char('0')) == tail.size() - 1;
    // Ties stay out because printf takes the even neighbour and ECMAScript the larger one: 2.5
    // gives 2 and 3. From 1e21 on, ECMAScript's toFixed changes to exponent form; the values drawn
    // here stay below 1e15.
    if (!tie && std::fabs(v) < 1e21) fixedCases.push_back({numberToken(v), "toFixed", {numberToken(digits)}});
  }
  QString error;
  const std::vector<QJsonValue> node = nodeResults(fixedCases, &error);
  // All 2000 comparisons with printf have run by now, so a machine without node still gets those.
  if (node.empty()) GTEST_SKIP() << error.toStdString();
  for (size_t i = 0; i < fixedCases.size(); ++i) {
    ASSERT_EQ(show(engineResult(cx, fixedCases[i])), show(node[i]))
        << fixedCases[i].receiver.toStdString() << " " << fixedCases[i].args[0].toStdString();
  }
}

// Radix texts of whole values agree with node's digits; values with a fraction are the
// deliberate difference (six significant decimal digits whatever the radix).
TEST_F(NumberMath, RadixTextsOfWholeValuesAgreeWithNode) {
  std::mt19937_64 rng(11);
  std::vector<Case> cases;
  for (int i = 0; i < 500; ++i) {
    // The shift by 11 leaves 53 random bits, which a double holds exactly. Scaling down by 0 to 52
    // bits and cutting the fraction then gives whole numbers of all lengths: a scale of 50 leaves
    // 0 to 7. Without it nearly all values would be close to the 53-bit limit.
    const double v = std::trunc(std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 53))) *
                     (rng() % 2 ? -1 : 1);
    // The remainder runs from 0 to 34, so the radix covers the full range from 2 to 36.
    cases.push_back({numberToken(v), "toString", {numberToken(2 + static_cast<int>(rng() % 35))}});
  }
  QString error;
  const std::vector<QJsonValue> node = nodeResults(cases, &error);
  if (node.empty()) GTEST_SKIP() << error.toStdString();
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_EQ(show(engineResult(cx, cases[i])), show(node[i]))
        << cases[i].receiver.toStdString() << " radix " << cases[i].args[0].toStdString();
  }
  // The deliberate difference, confirmed against node.
  const std::vector<Case> fractional = {{"n:0.1", "toString", {"n:2"}}};
  const std::vector<QJsonValue> nodeFraction = nodeResults(fractional, &error);
  EXPECT_EQ(show(engineResult(cx, fractional[0])), QStringLiteral("s:0.1"));
  // A plain condition instead of a skip, since the engine's own text has been checked already.
  // Node writes binary digits here, beginning 0.00011; the test asks only that they differ from
  // the engine's text.
  if (!nodeFraction.empty()) {
    EXPECT_NE(show(nodeFraction[0]), QStringLiteral("s:0.1"));
  }
}

TEST_F(NumberMath, NumberConstructorAndMethods) {
  ESObject* number = globalFunction(cx, "Number");
  // The number of arguments decides: no argument gives 0, but undefined passed explicitly, as in
  // the next line, gives NaN.
  EXPECT_EQ(callFunction(cx, number, nullptr, {}).asNumber(), 0);
  EXPECT_TRUE(std::isnan(callFunction(cx, number, nullptr, {ESValue()}).asNumber()));
  EXPECT_EQ(callFunction(cx, number, nullptr, {text("0x1A")}).asNumber(), 26);
  EXPECT_TRUE(std::isnan(callFunction(cx, number, nullptr, {text("")}).asNumber()));
  EXPECT_EQ(member(cx, number, "length").asNumber(), 1);

  // Under new the result is a wrapper object, and its primitive number sits in the value field.
  ESObject* empty = constructWith(cx, number, {});
  EXPECT_EQ(empty->objectClass, cx.numberClass);
  EXPECT_EQ(empty->prototype, cx.numberPrototype);
  EXPECT_TRUE(sameNumber(empty->value.asNumber(), 0));
  ESObject* seven = constructWith(cx, number, {text("7")});
  EXPECT_EQ(seven->value.asNumber(), 7);
  EXPECT_TRUE(std::isnan(constructWith(cx, number, {ESValue()})->value.asNumber()));

  EXPECT_EQ(member(cx, number, "MAX_VALUE").asNumber(), 1.7976931348623157e308);
  // Bit pattern 1 is the smallest subnormal double, about 5e-324. Comparing bits makes it plain
  // that the constant has not become zero.
  EXPECT_EQ(bitsOf(member(cx, number, "MIN_VALUE").asNumber()), 1u);
  EXPECT_TRUE(std::isnan(member(cx, number, "NaN").asNumber()));
  EXPECT_EQ(member(cx, number, "NEGATIVE_INFINITY").asNumber(), -INFINITY);
  EXPECT_EQ(member(cx, number, "POSITIVE_INFINITY").asNumber(), INFINITY);
  EXPECT_EQ(member(cx, cx.numberPrototype, "valueOf").asObject() != nullptr, true);
  EXPECT_EQ(cx.numberPrototype->value.asNumber(), 0);

  ESObject* plain = cx.objectConstruct(0, nullptr);
  ESObject* toString = member(cx, cx.numberPrototype, "toString").asObject();
  ESObject* valueOf = member(cx, cx.numberPrototype, "valueOf").asObject();
  ESObject* toFixed = member(cx, cx.numberPrototype, "toFixed").asObject();
  // Calls f with self as the this value and returns the text of what it throws. If nothing is
  // thrown, the marker text makes the comparison fail with a readable message.
  auto thrownBy = [this](ESObject* f, ESObject* self) {
    try {
      callFunction(cx, f, self, {});
    } catch (const ESException& e) {
      return thrownText(cx, e);
    }
    return QStringLiteral("<no exception>");
  };
  EXPECT_EQ(thrownBy(toString, plain),
            QStringLiteral("TypeError: Number.prototype.toString called on non-Number object"));
  EXPECT_EQ(thrownBy(valueOf, plain),
            QStringLiteral("TypeError: Number.prototype.valueOf called on non-Number object"));
  // toFixed has no class test: a plain object's missing value formats as NaN.
  EXPECT_EQ(cx.toString(callFunction(cx, toFixed, plain, {})), QStringLiteral("NaN"));
  // A null this value takes the same path to NaN, even with a digit count given.
  EXPECT_EQ(cx.toString(callFunction(cx, toFixed, nullptr, {num(2)})), QStringLiteral("NaN"));
}

TEST_F(NumberMath, BooleanConstructorAndMethods) {
  ESObject* boolean = globalFunction(cx, "Boolean");
  auto call = [&](std::initializer_list<ESValue> args) { return callFunction(cx, boolean, nullptr, args); };
  EXPECT_FALSE(call({text("")}).asBoolean());
  EXPECT_TRUE(call({text("0")}).asBoolean());
  EXPECT_FALSE(call({}).asBoolean());
  // Checks the type tag as well as the value, since the call must yield a primitive boolean and
  // not a wrapper.
  EXPECT_EQ(call({}).type, ES_BOOLEAN);
  ESObject* falseObject = constructWith(cx, boolean, {ESValue::boolean(false)});
  EXPECT_EQ(falseObject->objectClass, cx.booleanClass);
  EXPECT_TRUE(call({ESValue::object(falseObject)}).asBoolean());  // an object is true
  EXPECT_FALSE(constructWith(cx, boolean, {})->value.asBoolean());
  EXPECT_EQ(member(cx, cx.booleanPrototype, "length").asNumber(), 1);
  // The receiver is a primitive, so the method has to be found without a wrapper made by the
  // script; the next call takes the wrapper instead.
  EXPECT_EQ(cx.toString(callMethod(cx, ESValue::boolean(true), "toString", {})), QStringLiteral("true"));
  EXPECT_EQ(cx.toString(callMethod(cx, ESValue::object(falseObject), "toString", {})),
            QStringLiteral("false"));
  const ESValue v = callMethod(cx, ESValue::boolean(true), "valueOf", {});
  EXPECT_EQ(v.type, ES_BOOLEAN);
  EXPECT_TRUE(v.asBoolean());
  ESObject* plain = cx.objectConstruct(0, nullptr);
  try {
    // The function is taken from the Boolean prototype and called on a plain object directly,
    // because a lookup on that object would not lead to it.
    callFunction(cx, member(cx, cx.booleanPrototype, "toString").asObject(), plain, {});
    ADD_FAILURE() << "no TypeError";
  } catch (const ESException& e) {
    EXPECT_EQ(thrownText(cx, e),
              QStringLiteral("TypeError: Boolean.prototype.toString called on non-Boolean object"));
  }
}

TEST(NumberMathScripts, AgreeWithNode) {
  // Math.random appears only inside a range test, as its value differs between the two programs.
  // In the remainder scripts, dividing 1 by the result shows the sign of a zero: -10 % 5 is -0 and
  // gives -Infinity, while 10 % -5 is 0 and gives Infinity.
  expectScriptsAgreeWithNode({
      "Boolean('')",
      "Boolean('0')",
      "Boolean(new Boolean(false))",
      "Boolean()",
      "typeof (new Boolean(false))",
      "(new Boolean(false)).toString()",
      "(true).toString()",
      "(new Boolean(true)).valueOf()",
      "Number('0x1A')",
      "Number()",
      "Number(undefined)",
      "Number(null)",
      "Number(' 12 ')",
      "typeof (new Number(1))",
      "(new Number()).valueOf()",
      "(255).toString(16)",
      "(255).toString()",
      "(-255).toString(36)",
      "(12345.678).toFixed(1)",
      "(5).toFixed(2)",
      "(5).toFixed(NaN)",
      "(1.005).toFixed(2)",
      "(-1.5).toFixed(3)",
      "Number.MAX_VALUE",
      "Number.MIN_VALUE",
      "Number.NaN",
      "Number.NEGATIVE_INFINITY",
      "Number.POSITIVE_INFINITY",
      "Math.max()",
      "Math.max(1, NaN, 3)",
      "Math.max(1.5, 2.7)",
      "Math.min(0, -0)",
      "Math.max(-0, 0)",
      "Math.round(-0.5)",
      "Math.round(2.5)",
      "Math.round(-2.5)",
      "Math.round(0.49999999999999994)",
      "Math.abs(-0)",
      "Math.abs('-3')",
      "Math.atan2(1, 0)",
      "Math.floor(-1.5)",
      "Math.ceil(-1.5)",
      "Math.sqrt(2)",
      "Math.pow(2, 10)",
      "Math.pow(2, 0.5)",
      "Math.exp(0)",
      "Math.log(1)",
      "Math.PI",
      "Math.E",
      "Math.LN2",
      "Math.LN10",
      "Math.LOG2E",
      "Math.SQRT1_2",
      "Math.SQRT2",
      "var r = Math.random(); r >= 0 && r < 1",
      "(255).toString(37)",
      "(255).toString(1)",
      "(5).toFixed(-1)",
      // A remainder has the sign of its dividend, zeros included, on every path (constant, variable,
      // member form).
      "1 / (-0 % 5)",
      "1 / (-0 % -5)",
      "1 / (0 % 5)",
      "1 / (-10 % 5)",
      "1 / (10 % -5)",
      "var z = -0; 1 / (z % 3)",
      "var mo = {p: -0}; mo.p %= 7; 1 / mo.p",
      "-0 % 5 == 0",
  });
}

// Where the engine deliberately differs from ECMAScript.
TEST(NumberMathScripts, DeliberateDifferences) {
  // One context serves all the scripts below, so what one changes the later ones see: after the
  // store, Math.PI stays 3 to the end of the test. Node is not run here; the expected texts are
  // literals.
  ESContext cx;
  EXPECT_EQ(show(runScript(cx, "(0.1).toString(2)")), QStringLiteral("s:0.1"));
  // In true binary 0.5 is written 0.1; the engine keeps the decimal text for a value with a
  // fraction.
  EXPECT_EQ(show(runScript(cx, "(0.5).toString(2)")), QStringLiteral("s:0.5"));
  EXPECT_EQ(show(runScript(cx, "(5).toFixed(21)")), QStringLiteral("e:RangeError"));  // node allows up to 100
  EXPECT_EQ(show(runScript(cx, "Math.PI = 3; Math.PI")), QStringLiteral("n:3"));  // no read-only attribute
  EXPECT_EQ(show(runScript(cx, "(1234567.5).toString()")), QStringLiteral("s:1.23457e+06"));
  EXPECT_EQ(show(runScript(cx, "(2.5).toFixed(0)")), QStringLiteral("s:2"));  // node: 3
  // ECMAScript gives 1e+21 here, as its toFixed falls back to the ordinary number text from 1e21
  // on.
  EXPECT_EQ(show(runScript(cx, "(1e21).toFixed(2)")), QStringLiteral("s:1000000000000000000000.00"));
  EXPECT_EQ(show(runScript(cx, "Boolean.prototype.length")), QStringLiteral("n:1"));
  EXPECT_EQ(show(runScript(cx, "Number.length")), QStringLiteral("n:1"));
  // In ECMAScript this is a function inherited from Function.prototype; here the lookup gives
  // undefined.
  EXPECT_EQ(show(runScript(cx, "Number.prototype.toFixed.call")), QStringLiteral("u"));
  // The same grid of 1/32768 as in the direct test, now seen from a script; a generator with finer
  // steps would nearly always fail it.
  EXPECT_EQ(show(runScript(cx, "var r = Math.random() * 32768; r == Math.floor(r)")),
            QStringLiteral("b:true"));
}

}  // namespace
