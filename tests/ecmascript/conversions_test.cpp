/*
 * Checks how the script context converts values between numbers, texts, booleans, integers,
 * property keys, objects and primitives. Fixed tables pin the engine's own results, and large sets
 * of numbers and texts from seeded generators are compared with node's answers line by line. The
 * fixture gives a test its own context and a probe class whose native methods return chosen
 * results and log their calls, which makes the order of valueOf and toString visible. Where node
 * cannot be run, the comparisons are skipped, while the fixed expectations still count.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "ecmascript/atom.h"
#include "ecmascript/class.h"
#include "ecmascript/context.h"
#include "ecmascript/exception.h"
#include "ecmascript/native_error.h"
#include "ecmascript/number_text.h"
#include "ecmascript/object.h"
#include "node_runner.h"

namespace {

// Comparing bit patterns as text tells -0 from 0, which == on doubles does not, and lets NaN equal
// NaN by folding its many patterns into "nan". For example, 1.0 gives "3ff0000000000000".
QString bitsText(double x) {
  if (std::isnan(x)) return QStringLiteral("nan");
  U64 b;
  std::memcpy(&b, &x, 8);
  return QString::asprintf("%016llx", static_cast<unsigned long long>(b));
}

double fromBits(U64 b) {
  double x;
  std::memcpy(&x, &b, 8);
  return x;
}

ESValue str(const char* s) { return ESValue::atom(ESAtom::intern(QString::fromUtf8(s))); }

// toNumber converts its argument in place; taking v by value leaves the caller's value as it was.
double number(ESContext& cx, ESValue v) {
  cx.toNumber(v);
  return v.asNumber();
}

// Reads the message through the object's class, as a script's property access would. A thrown
// primitive has no such property and gives a marker text, so the comparison fails with a readable
// result.
QString errorMessage(ESContext& cx, const ESException& e) {
  ESObject* o = e.value.asObject();
  if (!o) return QStringLiteral("<not an object>");
  ESValue m;
  o->objectClass->get(m, &cx, o, ESAtom::intern(QStringLiteral("message")));
  return cx.toString(m);
}

// Natives whose results the toPrimitive tests choose: method id 1 answers undefined, 2 an object,
// 10 + n the number n, 100 + n the text "t<n>". Each call is logged by its method name.
class ProbeClass : public ESClass {
 public:
  ProbeClass() : ESClass("Probe") {}
  // The result is handed back by overwriting argv[0], whatever argc says. The test for 100 and
  // above must come before the last branch: id 101 gives the text "t1", while id 15 falls through
  // to the number 5.
  void call(ESContext* cx, ESObject* f, ESObject* self, I32 argc, ESValue* argv) override {
    log << cx->toString(f->value);
    const I32 id = f->methodId;
    if (id == 1)
      argv[0] = ESValue();
    else if (id == 2)
      argv[0] = ESValue::object(self);
    else if (id >= 100)
      argv[0] = ESValue::atom(ESAtom::intern(QStringLiteral("t%1").arg(id - 100)));
    else
      argv[0] = ESValue::number(id - 10);
  }
  // Grows across calls until a test clears it, so a test that makes several conversions must clear
  // it before the one whose order it checks.
  QStringList log;
};

// The test framework builds a new fixture for each test, so neither globals, stack state nor the
// probe's log carry over from one test to another.
class Conversions : public ::testing::Test {
 protected:
  // An object whose valueOf and toString are probes with the given ids (0 = absent).
  ESObject* probeObject(I32 valueOfId, I32 toStringId, ESClass* objectClass = nullptr) {
    ESObject* o = cx.allocObject();
    o->prototype = cx.objectPrototype;
    // Replacing just the class makes an otherwise plain object count as a Date in toPrimitive,
    // without needing a real date value.
    o->objectClass = objectClass ? objectClass : cx.objectClass;
    auto define = [&](const char* name, I32 id) {
      // An absent method is merely not defined on the object itself; a lookup can still reach the
      // one on Object.prototype unless the test also cuts the prototype link.
      if (!id) return;
      ESNativeMethodDesc d;
      d.name = ESAtom::intern(QString::fromLatin1(name));
      d.qualifiedName = d.name;
      d.methodId = id;
      // Passing the probe as the class of the method is what routes its call to ProbeClass::call,
      // with the id choosing the answer.
      cx.defineNativeMethod(o, d, cx.functionPrototype, &probe);
    };
    define("valueOf", valueOfId);
    define("toString", toStringId);
    return o;
  }

  ESContext cx;
  ProbeClass probe;
};

TEST_F(Conversions, ToNumberOfTexts) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {" 42 ", 42},      {"", ES_NaN},      {"   ", ES_NaN},
      {"0x1F", 31},      {"0X10", 16},      {"0x100000000", ES_NaN},
      {"0x", ES_NaN},    {"12abc", ES_NaN}, {"0xFFFFFFFF", 4294967295.0},
      {"-1.5e3", -1500}, {".5", 0.5},       {"5.", 5},
      {"+7", 7},         {"-0", -0.0},      {"\t\n 3 \r", 3},
  };
  for (const Case& c : cases) {
    const double got = number(cx, str(c.text));
    // Bits are compared because the table holds NaN, which is unequal to itself, and "-0", whose
    // sign a plain comparison would miss.
    EXPECT_EQ(bitsText(got), bitsText(c.expected)) << c.text;
  }
  EXPECT_TRUE(std::isnan(number(cx, ESValue())));
  EXPECT_EQ(number(cx, ESValue::null()), 0);
  EXPECT_EQ(number(cx, ESValue::boolean(true)), 1);
  // The rows above use interned texts; this one sends a heap string through the same conversion,
  // since the two are different value types.
  EXPECT_EQ(number(cx, ESValue::heapString(QStringLiteral("0x10"))), 16);
}

// The rows cover two printing paths. Integral numbers print exact digits in the given radix, even
// past 64 bits: 2^64 in radix 16 is a 1 followed by sixteen zeros. Numbers with a fraction print
// six significant digits and ignore the radix, so 2.5 stays "2.5" in radix 16.
TEST_F(Conversions, ToStringOfNumbersAndPrimitives) {
  struct Case {
    double x;
    int radix;
    const char* expected;
  } cases[] = {
      {255, 16, "ff"},
      {-255, 16, "-ff"},
      {-7, 10, "-7"},
      {2.5, 16, "2.5"},
      {1e15, 10, "1000000000000000"},
      {-0.0, 10, "0"},
      {ES_NaN, 10, "NaN"},
      {ES_Infinity, 10, "Infinity"},
      {-ES_Infinity, 10, "-Infinity"},
      {1.0 / 3, 10, "0.333333"},
      {0.1, 10, "0.1"},
      {1234567.5, 10, "1.23457e+06"},
      {0.0000015, 10, "1.5e-06"},
      {35, 36, "z"},
      {-9223372036854775808.0, 10, "-9223372036854775808"},
      {9223372036854775808.0, 10, "9223372036854775808"},
      {18446744073709551616.0, 16, "10000000000000000"},
      {18446744073709551616.0, 10, "18446744073709551616"},
      {1e21, 10, "1000000000000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cx.toString(ESValue::number(c.x), c.radix), QString::fromLatin1(c.expected))
        << c.x << " radix " << c.radix;
  }
  EXPECT_EQ(cx.toString(ESValue()), "undefined");
  EXPECT_EQ(cx.toString(ESValue::null()), "null");
  EXPECT_EQ(cx.toString(ESValue::boolean(false)), "false");
  EXPECT_EQ(cx.toString(ESValue::boolean(true)), "true");
  EXPECT_EQ(cx.toString(str("abc")), "abc");
  // The largest double has exact digits too.
  EXPECT_EQ(cx.toString(ESValue::number(1.7976931348623157e308)),
            QString::asprintf("%.0f", 1.7976931348623157e308));
}

TEST_F(Conversions, ToBoolean) {
  EXPECT_FALSE(cx.toBoolean(ESValue::number(ES_NaN)));
  EXPECT_FALSE(cx.toBoolean(ESValue::number(-0.0)));
  // Truth of a text depends on its length and not on its numeric value, so "0" is true although it
  // converts to the number 0.
  EXPECT_TRUE(cx.toBoolean(str("0")));
  EXPECT_FALSE(cx.toBoolean(str("")));
  EXPECT_FALSE(cx.toBoolean(ESValue::heapString(QString())));
  EXPECT_TRUE(cx.toBoolean(ESValue::heapString(QStringLiteral("x"))));
  EXPECT_FALSE(cx.toBoolean(ESValue()));
  EXPECT_FALSE(cx.toBoolean(ESValue::null()));
  EXPECT_TRUE(cx.toBoolean(ESValue::object(cx.objectPrototype)));
}

TEST_F(Conversions, IntegerConversions) {
  // Results wrap modulo 2^32 and are then read as signed: 2147483648 becomes -2147483648, and
  // -2147483649 + 4294967296 gives 2147483647. The expected minimum is written as a subtraction
  // because 2147483648 does not fit an int literal.
  EXPECT_EQ(cx.toInt32(ESValue::number(2147483648.0)), -2147483647 - 1);
  EXPECT_EQ(cx.toInt32(ESValue::number(-2147483649.0)), 2147483647);
  EXPECT_EQ(cx.toInt32(ESValue::number(3000000000.0)), static_cast<I32>(3000000000LL - 4294967296LL));
  EXPECT_EQ(cx.toInt32(ESValue::number(4294967296.0)), 0);
  EXPECT_EQ(cx.toUint32(ESValue::number(-1)), 4294967295u);
  EXPECT_EQ(cx.toUint32(ESValue::number(4294967296.0)), 0u);
  EXPECT_EQ(cx.toUint64(ESValue::number(-1)), 18446744073709551615ull);
  for (double x : {-4294967296.0, -4294967295.0, -65536.0, -1.0}) {
    // Adding 2^32 brings these inputs into the range of U32, where the cast is well defined:
    // -4294967296 becomes 0 and -1 becomes 4294967295. Casting the negative double directly would
    // be undefined behaviour.
    EXPECT_EQ(cx.toUint32(ESValue::number(x)), static_cast<U32>(x + 4294967296.0)) << x;
  }
  EXPECT_EQ(cx.toUint32(ESValue::number(ES_Infinity)), 0u);
  EXPECT_EQ(cx.toInteger(ESValue::number(ES_NaN)), 0);
  // Truncation goes toward zero, so -2.7 gives -2 and not the -3 that rounding down would give.
  EXPECT_EQ(bitsText(cx.toInteger(ESValue::number(-2.7))), bitsText(-2));
  EXPECT_EQ(cx.toInteger(ESValue::number(-ES_Infinity)), -ES_Infinity);
  // A text first passes through the number conversion, which trims blanks and understands the 0x
  // prefix, before it is cut to 32 bits.
  EXPECT_EQ(cx.toInt32(str(" 0x10 ")), 16);
}

TEST_F(Conversions, ToAtomUsesPrebuiltKeysBelow100) {
  // Atoms are compared by pointer here, so a number used as a key must yield the very atom that
  // its text yields; otherwise one property could be stored under two keys.
  EXPECT_EQ(cx.toAtom(ESValue::number(7)), ESAtom::forIndex(7));
  EXPECT_EQ(cx.toAtom(ESValue::number(7))->index(), 7);
  EXPECT_EQ(cx.toAtom(ESValue::number(7.5))->text(), "7.5");
  // 100 is the first index past the prebuilt keys and must agree with the interned text "100".
  // Below, -0 has to share the key of 0.
  EXPECT_EQ(cx.toAtom(ESValue::number(100)), ESAtom::intern(QStringLiteral("100")));
  EXPECT_EQ(cx.toAtom(ESValue::number(-0.0)), ESAtom::forIndex(0));
  EXPECT_EQ(cx.toAtom(ESValue::heapString(QStringLiteral("k"))), ESAtom::intern(QStringLiteral("k")));
  EXPECT_EQ(cx.toAtom(ESValue::boolean(true)), ESAtom::intern(QStringLiteral("true")));
}

TEST_F(Conversions, ToObjectWrapsPrimitives) {
  ESValue v = ESValue::number(5);
  // toObject replaces the value in place, so v is the wrapper from here on and the primitive is
  // found in the wrapper's value field.
  cx.toObject(v);
  ASSERT_TRUE(v.isObject());
  EXPECT_EQ(v.asObject()->prototype, cx.numberPrototype);
  EXPECT_EQ(v.asObject()->objectClass, cx.numberClass);
  EXPECT_EQ(v.asObject()->value.asNumber(), 5);

  v = ESValue::boolean(true);
  cx.toObject(v);
  EXPECT_EQ(v.asObject()->objectClass, cx.booleanClass);
  EXPECT_EQ(v.asObject()->prototype, cx.booleanPrototype);
  EXPECT_TRUE(v.asObject()->value.isBoolean());

  v = ESValue::heapString(QStringLiteral("hs"));
  cx.toObject(v);
  EXPECT_EQ(v.asObject()->objectClass, cx.stringClass);
  // The wrapper keeps the text value itself; interning would keep every such text for good.
  EXPECT_EQ(v.asObject()->value.type, ES_STRING);
  EXPECT_EQ(v.asObject()->value.text().toStdString(), "hs");

  ESObject* o = cx.objectPrototype;
  v = ESValue::object(o);
  cx.toObject(v);
  // An object passes through unchanged: the same pointer comes back, not a wrapper or a copy.
  EXPECT_EQ(v.asObject(), o);

  // The loop variable is a copy that toObject may modify. The expected message is chosen from it
  // after the throw, so a failed conversion must leave the value as it was.
  for (ESValue bad : {ESValue(), ESValue::null()}) {
    try {
      cx.toObject(bad);
      ADD_FAILURE() << "no throw";
    } catch (const ESException& e) {
      EXPECT_EQ(errorMessage(cx, e),
                bad.isNull() ? "can't convert null to an object" : "can't convert undefined to an object");
      // The prototype tells a TypeError from other error objects that could carry the same
      // message.
      EXPECT_EQ(e.value.asObject()->prototype, cx.typeErrorClass->prototypeObject());
    }
  }
}

TEST_F(Conversions, InternalValuesAreEngineFaults) {
  ESValue in = ESValue::internal();
  // Runs one conversion and returns the text of its engine fault, or a marker when it finishes
  // normally. A script exception is not caught here, so it would escape and fail the test: an
  // internal value must raise ESFatalError.
  auto fault = [&](auto fn) -> QString {
    try {
      fn();
    } catch (const ESFatalError& e) {
      return e.message;
    }
    return QStringLiteral("<none>");
  };
  EXPECT_EQ(fault([&] { cx.toBoolean(in); }), "bad type in toBoolean");
  EXPECT_EQ(fault([&] {
              // A conversion that works in place gets its own copy, so that the later checks still
              // start from an internal value.
              ESValue v = in;
              cx.toNumber(v);
            }),
            "bad type in toNumber");
  EXPECT_EQ(fault([&] { cx.toString(in); }), "unknown type in toString");
  EXPECT_EQ(fault([&] {
              ESValue v = in;
              cx.toObject(v);
            }),
            "unknown type in toObject");
  // toInt32 converts through toNumber, which is why the fault carries toNumber's text and not one
  // of its own.
  EXPECT_EQ(fault([&] { cx.toInt32(in); }), "bad type in toNumber");
}

TEST_F(Conversions, ToPrimitiveOrderAndFallbacks) {
  // No hint: valueOf first on a plain object.
  ESValue v = ESValue::object(probeObject(15, 101));
  // ES_INTERNAL as the hint means that no preference is given, and the object's class then decides
  // which method is tried first.
  cx.toPrimitive(v, ES_INTERNAL);
  EXPECT_EQ(v.asNumber(), 5);
  EXPECT_EQ(probe.log, QStringList{"valueOf"});

  // No hint: toString first on a Date object.
  probe.log.clear();
  v = ESValue::object(probeObject(15, 101, cx.dateClass));
  cx.toPrimitive(v, ES_INTERNAL);
  EXPECT_EQ(v.text(), "t1");
  EXPECT_EQ(probe.log, QStringList{"toString"});

  // valueOf answering undefined counts as no result.
  probe.log.clear();
  // Id 1 makes valueOf answer undefined, so the search moves on to toString, whose id 102 gives
  // "t2". The log proves that both ran, in that order.
  v = ESValue::object(probeObject(1, 102));
  cx.toPrimitive(v, ES_NUMBER);
  EXPECT_EQ(v.text(), "t2");
  EXPECT_EQ(probe.log, (QStringList{"valueOf", "toString"}));

  // String hint; conversions of objects go through it.
  probe.log.clear();
  EXPECT_EQ(cx.toString(ESValue::object(probeObject(17, 103))), "t3");
  // The same pair of methods gives "t3" for a string conversion and 17 - 10 = 7 for a number
  // conversion, so the hint alone picks the method.
  EXPECT_EQ(number(cx, ESValue::object(probeObject(17, 103))), 7);
  EXPECT_TRUE(std::isnan(number(cx, ESValue::object(probeObject(2, 107)))));  // "t7" is no number

  // Both answering objects, or both absent (not even inherited from Object.prototype): a TypeError.
  ESObject* bare = probeObject(0, 0);
  // With both ids 0 the object has no methods of its own, but it would still inherit those of
  // Object.prototype; cutting the link leaves nothing to call.
  bare->prototype = nullptr;
  for (ESObject* o : {probeObject(2, 2), bare}) {
    ESValue w = ESValue::object(o);
    try {
      cx.toPrimitive(w, ES_INTERNAL);
      ADD_FAILURE() << "no throw";
    } catch (const ESException& e) {
      EXPECT_EQ(errorMessage(cx, e), "type error: no default value");
    }
  }

  // The global object becomes the heap string "[object global]" without calling anything.
  probe.log.clear();
  ESValue g = ESValue::object(cx.globalObject);
  cx.toPrimitive(g, ES_NUMBER);
  EXPECT_EQ(g.type, ES_STRING);
  EXPECT_EQ(g.text(), "[object global]");
  EXPECT_TRUE(probe.log.isEmpty());
  // These two checks cover the whole test: after the native calls and the two conversions that
  // threw, no value may remain in the accumulator or on the stack.
  EXPECT_EQ(cx.accumulator.type, ES_UNDEFINED);
  EXPECT_EQ(cx.stackTop, 0);
}

// The engine's own choices that differ from ECMAScript as node implements it. Each row is checked
// against the engine and, when node is installed, against node, so that the table stays true.
TEST_F(Conversions, DeliberateDifferencesFromNode) {
  // The engine column is computed while the table is built, through the lambdas below. Its fixed
  // expectation is kept in expectedEngine, so a row is complete only with an entry there.
  struct Row {
    const char* expression;  // evaluated by node
    QString engine;          // what the engine gives
    const char* node;        // what node gives
    const char* why;
  };
  auto text = [&](double x, int radix = 10) { return cx.toString(ESValue::number(x), radix); };
  // Parses the text to a number and prints that number again, mirroring String(Number(...)) in the
  // node expression.
  auto numText = [&](const QString& s) {
    return cx.toString(ESValue::number(number(cx, ESValue::heapString(s))));
  };
  auto num = [&](const char* s) { return numText(QString::fromUtf8(s)); };
  const Row rows[] = {
      {"String(1/3)", text(1.0 / 3), "0.3333333333333333",
       "numbers with a fraction print six significant digits"},
      {"String(1234567.5)", text(1234567.5), "1234567.5", "six significant digits, %g layout"},
      {"String(0.000001)", text(0.000001), "0.000001", "%g switches to exponent form below 1e-4"},
      {"(2.5).toString(16)", text(2.5, 16), "2.8", "the radix applies to integral numbers only"},
      {"String(2**60)", text(1152921504606846976.0), "1152921504606847000",
       "integral numbers print exact digits"},
      {"String(1e21)", text(1e21), "1e+21", "integral numbers never use exponent form"},
      {"String(Number('Infinity'))", num("Infinity"), "Infinity",
       "texts convert by Qt's rules, which lack Infinity"},
      {"String(Number('inf'))", num("inf"), "NaN", "Qt accepts inf"},
      {"String(Number('-inf'))", num("-inf"), "NaN", "Qt accepts -inf"},
      {"String(Number('1e400'))", num("1e400"), "Infinity", "Qt refuses out-of-range texts"},
      {"String(Number('1e-400'))", num("1e-400"), "0", "Qt refuses out-of-range texts"},
      {"String(Number('0b101'))", num("0b101"), "5", "binary and octal prefixes are later than ES3"},
      {"String(Number('0o17'))", num("0o17"), "15", "binary and octal prefixes are later than ES3"},
      {"String(Number('0x 10'))", num("0x 10"), "NaN", "Qt's base-16 conversion skips blanks"},
      {"String(Number('0x+10'))", num("0x+10"), "NaN", "Qt's base-16 conversion takes a sign"},
      {"String(Number('0x0x10'))", num("0x0x10"), "NaN", "Qt's base-16 conversion takes its own 0x"},
      {"String(Number('\\ufeff1'))", numText(QChar(0xFEFF) + QStringLiteral("1")), "1",
       "Qt's trimming keeps U+FEFF"},
      {"String(Number('\\u00851'))", numText(QChar(0x85) + QStringLiteral("1")), "NaN",
       "Qt's trimming removes U+0085"},
      {"String(Number(''))", num(""), "0", "an empty or blank text is NaN, not 0"},
      {"String(Number(' '))", num(" "), "0", "an empty or blank text is NaN, not 0"},
      {"String(Number('0x100000000'))", num("0x100000000"), "4294967296",
       "hexadecimal texts are limited to 32 bits"},
  };
  // Matched to rows by position, so a row that is added, moved or removed needs the same change
  // here. A shorter array would be read past its end.
  const QString expectedEngine[] = {"0.333333",
                                    "1.23457e+06",
                                    "1e-06",
                                    "2.5",
                                    "1152921504606846976",
                                    "1000000000000000000000",
                                    "NaN",
                                    "Infinity",
                                    "-Infinity",
                                    "NaN",
                                    "NaN",
                                    "NaN",
                                    "NaN",
                                    "16",
                                    "16",
                                    "16",
                                    "NaN",
                                    "1",
                                    "NaN",
                                    "NaN",
                                    "NaN"};
  QByteArray script;
  int i = 0;
  for (const Row& r : rows) {
    EXPECT_EQ(r.engine, expectedEngine[i]) << r.expression << ": " << r.why;
    // A row whose two columns become equal no longer documents a difference, and this check makes
    // it fail so that it gets removed.
    EXPECT_NE(r.engine, QString::fromLatin1(r.node)) << r.expression << " is no difference";
    // One console.log per row gives one output line per row, which lets line k be compared with
    // row k later.
    script += QByteArray("console.log(") + r.expression + ");\n";
    ++i;
  }
  // The engine's column has already been checked at this point; skipping gives up the comparison
  // with node's column and nothing else.
  if (nodeProgram().isEmpty()) GTEST_SKIP() << "node not installed: node's column not checked";
  QProcess p;
  p.start(nodeProgram(), {QStringLiteral("-e"), QString::fromUtf8(script)});
  ASSERT_TRUE(p.waitForFinished(-1));
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  // Empty output lines are dropped by the split, so an expression that printed an empty text would
  // show up as a wrong count here.
  ASSERT_EQ(lines.size(), static_cast<qsizetype>(std::size(rows)));
  for (size_t k = 0; k < std::size(rows); ++k) {
    EXPECT_EQ(lines[static_cast<qsizetype>(k)], QString::fromLatin1(rows[k].node)) << rows[k].expression;
  }
}

// 100,000 doubles from every region that matters: random bit patterns, integers of every width
// around the 32- and 64-bit edges, and fractions.
std::vector<double> randomDoubles() {
  // The fixed seed repeats the same generator sequence in each run, so a failure can be
  // reproduced. The 20 values listed first put the signed zeros, the infinities and the integer
  // limits in the set whatever the generator yields.
  std::mt19937_64 rng(20261214);
  std::vector<double> xs = {0.0,
                            -0.0,
                            ES_NaN,
                            ES_Infinity,
                            -ES_Infinity,
                            2147483647.0,
                            2147483648.0,
                            -2147483648.0,
                            -2147483649.0,
                            4294967295.0,
                            4294967296.0,
                            9007199254740992.0,
                            9223372036854775808.0,
                            18446744073709551616.0,
                            123456.5,
                            0.5,
                            -0.5,
                            1e-7,
                            5e-324,
                            1.7976931348623157e308};
  while (xs.size() < 100000) {
    const U64 r = rng();
    switch (r % 5) {
      case 0:
        xs.push_back(fromBits(rng()));
        break;
      case 1: {  // an integer of 0 to 70 bits, possibly negative
        const int width = static_cast<int>(rng() % 71);
        // The shift keeps 53 random bits, as many as a double holds exactly, and ldexp scales them
        // below 2^width before the fraction is cut off. Width 3 gives 0 to 7; width 70 gives
        // integers beyond the 64-bit range.
        double v = std::ldexp(static_cast<double>(rng() >> 11), width - 53);
        v = std::trunc(v);
        // The sign comes from another part of r than the remainder that chose this case. Negating
        // a zero gives -0, so that value turns up here as well.
        xs.push_back((r >> 8) & 1 ? -v : v);
        break;
      }
      case 2: {  // near a power of two
        const int p = static_cast<int>(rng() % 70);
        // The offset runs from -3 to 3; the cast to I64 comes before the subtraction because an
        // unsigned 0 - 3 would wrap. With p = 32 the results lie between 4294967293 and
        // 4294967299. For large p a small offset can vanish in rounding.
        const double d = static_cast<double>(static_cast<I64>(rng() % 7) - 3);
        xs.push_back(std::ldexp(1.0, p) + d);
        break;
      }
      case 3: {  // a fraction with a decimal look
        // An integer from -1000000 to 1000000 is divided by a power of ten from 10^0 to 10^11, so
        // 1234567 is out of reach but values such as 12.345 are not.
        const double v = static_cast<double>(static_cast<I64>(rng() % 2000001) - 1000000) /
                         std::pow(10.0, static_cast<double>(rng() % 12));
        xs.push_back(v);
        break;
      }
      default: {  // a uniform double of moderate size
        std::uniform_real_distribution<double> u(-1e7, 1e7);
        // The exponent runs from -20 to 19, which spreads the values from tiny fractions to about
        // 1e26.
        xs.push_back(u(rng) * std::pow(10.0, static_cast<double>(static_cast<int>(rng() % 40) - 20)));
        break;
      }
    }
  }
  return xs;
}

TEST_F(Conversions, AgreeWithNodeOnRandomDoubles) {
  const std::vector<double> xs = randomDoubles();
  QByteArray input;
  std::vector<int> radixes;
  for (size_t i = 0; i < xs.size(); ++i) {
    // Cycles through the radixes 2 to 36: index 0 gets 2, index 34 gets 36 and index 35 starts
    // again at 2. The value is kept because the comparison below needs the same radix.
    const int radix = 2 + static_cast<int>(i % 35);
    radixes.push_back(radix);
    // Numbers travel as bit patterns, which avoids rounding on the way. bitsText writes NaN as a
    // word, so it is replaced with a quiet NaN pattern of 16 digits like the others.
    input += "d " +
             bitsText(xs[i]).replace(QStringLiteral("nan"), QStringLiteral("7ff8000000000000")).toLatin1() +
             ' ' + QByteArray::number(radix) + '\n';
  }
  QString error;
  const QString out = runNodeScript(QStringLiteral("conversions.js"), input, &error);
  if (out.isNull()) GTEST_SKIP() << error.toStdString();
  const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), static_cast<qsizetype>(xs.size()));
  int failures = 0;
  // The limit of 20 keeps a broken conversion from flooding the report with up to 100,000
  // failures.
  for (size_t i = 0; i < xs.size() && failures < 20; ++i) {
    const ESValue v = ESValue::number(xs[i]);
    // The seven results are joined in the order in which the node script prints its own, since the
    // lines are compared as whole texts. A change to the fields or their order has to be made on
    // both sides.
    const QString mine = QStringList{cx.toString(v),
                                     cx.toString(v, radixes[i]),
                                     QString::number(cx.toBoolean(v) ? 1 : 0),
                                     QString::number(cx.toInt32(v)),
                                     QString::number(cx.toUint32(v)),
                                     QString::number(cx.toUint64(v)),
                                     bitsText(cx.toInteger(v))}
                             .join(' ');
    // ToObject: a Number wrapper that keeps the value bit for bit, as Object(x).valueOf() is x.
    ESValue wrapped = v;
    cx.toObject(wrapped);
    // The bit comparison also catches a wrapper that loses the sign of -0, which == would accept.
    if (wrapped.asObject()->objectClass != cx.numberClass ||
        bitsText(wrapped.asObject()->value.asNumber()) != bitsText(xs[i])) {
      ++failures;
      ADD_FAILURE() << "toObject of " << bitsText(xs[i]).toStdString();
    }
    if (mine != lines[static_cast<qsizetype>(i)]) {
      ++failures;
      ADD_FAILURE() << "x=" << bitsText(xs[i]).toStdString() << " radix " << radixes[i]
                    << "\n engine: " << mine.toStdString()
                    << "\n node:   " << lines[static_cast<qsizetype>(i)].toStdString();
    }
  }
}

TEST_F(Conversions, ToNumberAgreesWithNodeOnTexts) {
  QStringList texts = {"42",          " 42 ",      "",
                       "  ",          "0x1F",      "0X10",
                       "0x100000000", "0x",        "12abc",
                       "1e5",         "1E+2",      "-1.5",
                       ".5",          "5.",        "+.5",
                       "-.5e-3",      "00012",     "1e",
                       "1e+",         "e5",        "--1",
                       "1 2",         "0xg",       "-0x10",
                       "+0x10",       "0.0000015", "1.7976931348623157e308",
                       "4.9e-324",    "\t7\n",     "0xffffffff",
                       "0xFFFFFFFF",  "1,000",     "1_0",
                       "٣",           "NaN",       "nan"};
  std::mt19937_64 rng(7);
  const char alphabet[] = "0123456789.eE+- ";
  const char hex[] = "0123456789abcdefABCDEF";
  for (int i = 0; i < 3000; ++i) {
    QString s;
    const int n = static_cast<int>(rng() % 10);
    // The texts rotate through three kinds: a hexadecimal prefix with 0 to 9 digits, random
    // strings over the characters of decimal numbers, and printed doubles. The first kind includes
    // a bare prefix and, with 9 digits, values past 32 bits.
    if (i % 3 == 0) {
      s = i % 2 ? QStringLiteral("0x") : QStringLiteral("0X");
      // The moduli 22 here and 16 below are the lengths of the character arrays without their
      // terminating zero, so that zero is not picked. Changing an array means changing its
      // modulus.
      for (int k = 0; k < n; ++k) s += QLatin1Char(hex[rng() % 22]);
    } else if (i % 3 == 1) {
      for (int k = 0; k < n; ++k) s += QLatin1Char(alphabet[rng() % 16]);
    } else {
      // Setting the lowest bit rules out the zero pattern. Precision runs from 1 to 17 digits, and
      // 17 are enough to identify a double exactly; rounding to few digits can push a value near
      // the maximum up to 2e+308.
      s = QString::number(fromBits(rng() | 1), 'g', 1 + static_cast<int>(rng() % 17));
      if (s.contains(QLatin1String("inf")) || s.contains(QLatin1String("nan"))) continue;
    }
    texts << s;
  }
  QByteArray input;
  for (const QString& t : texts) {
    input += "s ";
    // Each UTF-16 unit is sent as four hexadecimal digits, so "42" becomes "s 00340032". Sent raw,
    // a text containing a line break would split into two requests and shift the answers after it.
    for (QChar c : t) input += QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    input += '\n';
  }
  QString error;
  const QString out = runNodeScript(QStringLiteral("conversions.js"), input, &error);
  if (out.isNull()) GTEST_SKIP() << error.toStdString();
  const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), texts.size());
  // Texts in the categories of the differences table are left out: blank texts, hexadecimal
  // texts beyond 32 bits and decimal texts beyond the range of a double.
  auto deliberate = [](const QString& t) {
    const QString trimmed = t.trimmed();
    if (trimmed.isEmpty()) return true;
    if (trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
      bool ok = false;
      const qulonglong v = trimmed.mid(2).toULongLong(&ok, 16);
      // "0x100000000" parses but exceeds 32 bits and is left out. When parsing fails, more than 16
      // characters after the prefix also count as too large, whereas "0xg" is short and stays in
      // the comparison.
      return ok ? v > 0xFFFFFFFFull : trimmed.mid(2).size() > 16;
    }
    bool ok = false;
    const double v = trimmed.toDouble(&ok);
    return !ok && (std::isinf(v) || v == 0);
  };
  int failures = 0;
  int compared = 0;
  for (qsizetype i = 0; i < texts.size() && failures < 20; ++i) {
    if (deliberate(texts[i])) continue;
    ++compared;
    const QString mine = bitsText(number(cx, ESValue::heapString(texts[i])));
    // Node answered the left-out texts too, so its lines are indexed by i and not by the number of
    // texts compared.
    if (mine != lines[i]) {
      ++failures;
      ADD_FAILURE() << "text '" << texts[i].toStdString() << "' engine " << mine.toStdString() << " node "
                    << lines[i].toStdString();
    }
  }
  // Guards the test itself: if the filter grew too broad, few texts would be compared and the loop
  // could pass without having shown much.
  EXPECT_GT(compared, 2000);
}

}  // namespace
