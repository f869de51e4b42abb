/*
 * Tests the engine's String built-ins, its text search and its clamping of numbers to int. Calls
 * are written as tagged texts such as "s:abc" or "n:5", run through the engine and compared as
 * JSON values or as their printed form. The expected results come from node, from tables written
 * by hand, from Qt's own case mapping or from a plain search at successive positions. Results that
 * differ from ECMAScript on purpose have tests of their own, and the random comparison with node
 * leaves out the calls known to differ. Other tests call the engine's objects directly or run
 * whole scripts.
 */
#include <gtest/gtest.h>

#include <random>

#include "builtin_calls.h"
#include "ecmascript/native_string.h"
#include "ecmascript/text_search.h"

using namespace builtin_calls;

namespace {

// GoogleTest builds a new fixture for each test, so a property stored on a built-in object by one
// test is not seen by the next. Within a test, all calls share cx.
class StringBuiltin : public ::testing::Test {
 protected:
  ESContext cx;

  // Adds the "s:" tag to the receiver only. Arguments must arrive tagged already: "n:" for a
  // number, "s:" for a string, "b:" for a boolean and a bare "u" for undefined.
  QJsonValue run(const QString& s, const char* method, QStringList args) {
    return engineResult(cx, Case{QStringLiteral("s:") + s, QString::fromLatin1(method), args});
  }
  // Gives the printed form, so an expected value carries its tag too: "s:" is the empty string and
  // "n:NaN" the number NaN.
  QString str(const char* s, const char* method, QStringList args) {
    return show(run(QString::fromUtf8(s), method, args));
  }
};

TEST_F(StringBuiltin, MethodsAgreeWithNodeOnRandomCalls) {
  // With a fixed seed, mt19937 yields the same sequence on each run, so a failing call comes back.
  // Adding, removing or reordering a draw changes all the cases that follow it.
  std::mt19937 rng(20260117);
  const QString alphabet = QStringLiteral("ab-, A\u00e9Z");
  // Covers negative, fractional and non-finite positions, undefined, a string that has to be
  // converted, and 3000000000, which exceeds the largest 32-bit signed integer, 2147483647.
  const QStringList positions = {"n:-5",        "n:-1", "n:0",   "n:1",         "n:2",   "n:3",
                                 "n:5",         "n:9",  "n:1.7", "n:-0.5",      "n:NaN", "n:Infinity",
                                 "n:-Infinity", "u",    "s:2",   "n:3000000000"};
  auto pick = [&rng](const QStringList& l) { return l[static_cast<qsizetype>(rng() % l.size())]; };
  auto randomText = [&](int maxLength) {
    QString s;
    // The + 1 makes maxLength itself possible, and 0 too, so empty receivers and empty search
    // texts occur.
    const int n = static_cast<int>(rng() % static_cast<unsigned>(maxLength + 1));
    for (int i = 0; i < n; ++i) s += alphabet[static_cast<qsizetype>(rng() % alphabet.size())];
    return s;
  };
  std::vector<Case> cases;
  for (int i = 0; i < 3000; ++i) {
    const QString s = randomText(8);
    const QString recv = QStringLiteral("s:") + s;
    // A branch that breaks before push_back drops its round, so cases may hold fewer than 3000
    // entries. Two draws inside one braced list are evaluated from left to right, which keeps the
    // arguments reproducible.
    switch (rng() % 11) {
      case 0:
        cases.push_back({recv, "charAt", {pick(positions)}});
        break;
      case 1:
        cases.push_back({recv, "charCodeAt", {pick(positions)}});
        break;
      case 2: {
        const QString t = randomText(2);
        const QString p = pick(positions);
        // An empty search text from beyond the end follows Qt's rule, not node's.
        if (t.isEmpty() && cx.toInteger(decode(p)) > s.size()) break;
        cases.push_back({recv, "indexOf", {QStringLiteral("s:") + t, p}});
        break;
      }
      case 3: {
        // A position that converts to NaN counts as 0 here, where ECMAScript searches from the end.
        const QString p = pick(positions);
        // undefined also converts to NaN but is kept. With the listed positions this leaves out
        // just "n:NaN", whose result is pinned in DeliberateDifferencesFromECMAScript.
        if (std::isnan(decode(p).asNumber()) && p != QLatin1String("u")) break;
        cases.push_back({recv, "lastIndexOf", {QStringLiteral("s:") + randomText(2), p}});
        break;
      }
      case 4:
        cases.push_back({recv, "substring", {pick(positions), pick(positions)}});
        break;
      case 5:
        cases.push_back({recv, "slice", {pick(positions), pick(positions)}});
        break;
      case 6:
        cases.push_back({recv, rng() % 2 ? "toLowerCase" : "toUpperCase", {}});
        break;
      case 7: {
        cases.push_back({recv, "split", {QStringLiteral("s:") + randomText(2)}});
        break;
      }
      case 8: {
        // Inner white space stays as it is only when it is single blanks.
        const QString padded = QStringLiteral("  ") + s + QStringLiteral(" \t");
        // For s = "a  b" the engine's trim would give "a b" and node's "a  b", so such texts are
        // left out. Blanks at the ends of s do no harm, because both sides strip them; that is why
        // the trimmed text is tested.
        if (s.trimmed().contains(QLatin1String("  "))) break;
        cases.push_back({QStringLiteral("s:") + padded, "trim", {}});
        break;
      }
      case 9:
        cases.push_back({recv, "concat", {QStringLiteral("s:") + randomText(3), pick(positions)}});
        break;
      case 10:
        // Apart from the random first argument, 66.7 is cut to 66, 65601 wraps to 65 and -1 wraps
        // to 65535, so conversion and wrapping are exercised in each such call.
        cases.push_back({"S", "fromCharCode", {pick(positions), "n:66.7", "n:65601", "n:-1"}});
        break;
    }
  }
  QString error;
  const std::vector<QJsonValue> expected = nodeResults(cases, &error);
  // An empty result means node gave no answers; the test is then skipped with the reason and does
  // not fail. Past this line, expected[i] belongs to cases[i].
  if (expected.empty()) GTEST_SKIP() << error.toStdString();
  int failures = 0;
  // Stops after 20 mismatches, so that one broken method does not flood the output.
  for (size_t i = 0; i < cases.size() && failures < 20; ++i) {
    const QJsonValue mine = engineResult(cx, cases[i]);
    if (mine != expected[i]) {
      ++failures;
      ADD_FAILURE() << "'" << cases[i].receiver.toStdString() << "'." << cases[i].method.toStdString() << "("
                    << cases[i].args.join(", ").toStdString() << ")\n engine: " << show(mine).toStdString()
                    << "\n node:   " << show(expected[i]).toStdString();
    }
  }
}

// Fixed results that need no node. The pairs with equal arguments show the rules apart: slice(4,
// 1) on "abcdef" is empty, while substring(4, 1) swaps its bounds and gives "bcd".
// lastIndexOf("b", 3) on "abcabc" finds 1, because the match at 4 starts after the limit.
TEST_F(StringBuiltin, PositionsAndSearches) {
  const struct {
    const char* s;
    const char* method;
    QStringList args;
    const char* expected;
  } cases[] = {
      {"abc", "charAt", {"n:5"}, "s:"},
      {"abc", "charCodeAt", {"n:5"}, "n:NaN"},
      {"abc", "charAt", {"n:-1"}, "s:"},
      {"abc", "charAt", {}, "s:a"},
      {"abcabc", "lastIndexOf", {"s:b"}, "n:4"},
      {"abcabc", "lastIndexOf", {"s:b", "n:3"}, "n:1"},
      {"abcabc", "lastIndexOf", {"s:b", "n:100"}, "n:4"},
      {"abcabc", "lastIndexOf", {"s:b", "n:-5"}, "n:-1"},
      {"abc", "lastIndexOf", {"s:"}, "n:3"},
      {"abcabc", "indexOf", {"s:b", "n:2"}, "n:4"},
      {"abc", "indexOf", {"s:x"}, "n:-1"},
      {"abc", "search", {"s:c"}, "n:2"},
      {"abc", "search", {"s:."}, "n:-1"},
      {"abcdef", "slice", {"n:-2"}, "s:ef"},
      {"abcdef", "slice", {"n:4", "n:1"}, "s:"},
      {"abcdef", "substring", {"n:4", "n:1"}, "s:bcd"},
      {"abcdef", "slice", {"n:2", "n:Infinity"}, "s:cdef"},
      {"abcdef", "substring", {"n:-Infinity", "n:2"}, "s:ab"},
      {"abc", "concat", {"n:1", "u", "b:true"}, "s:abc1undefinedtrue"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(str(c.s, c.method, c.args), QString::fromLatin1(c.expected)) << c.s << "." << c.method;
  }
}

TEST_F(StringBuiltin, FromCharCodeKeepsTheLow16Bits) {
  // 66.7 is truncated to 66, the code of "B", and not rounded to 67.
  EXPECT_EQ(show(engineResult(cx, {"S", "fromCharCode", {"n:65", "n:66.7"}})), QStringLiteral("s:AB"));
  // 65601 - 65536 = 65, the code of "A".
  EXPECT_EQ(show(engineResult(cx, {"S", "fromCharCode", {"n:65601"}})), QStringLiteral("s:A"));  // 0x10041
  EXPECT_EQ(show(engineResult(cx, {"S", "fromCharCode", {}})), QStringLiteral("s:"));
}

// Where the engine deliberately leaves ECMAScript: the engine's result, and node's, which the
// test confirms so that the table stays honest.
TEST_F(StringBuiltin, DeliberateDifferencesFromECMAScript) {
  // A row holds the call, the engine's printed result and node's. A "?" in the last column means
  // that node's result is not compared.
  const struct {
    Case call;
    const char* engine;
    const char* ecmascript;
  } table[] = {
      {{"s:a-b-c", "replace", {"s:-", "s:+"}}, "s:a+b+c", "s:a+b-c"},   // every occurrence
      {{"s:a$b", "replace", {"s:$", "s:$&$&"}}, "s:a$&$&b", "s:a$$b"},  // no replacement patterns
      {{"s: a   b ", "trim", {}}, "s:a b", "s:a   b"},                  // inner runs collapse
      {{"s:abc", "match", {"s:b"}}, "u", "?"},       // no regular expressions: node gives an array
      {{"s:a.c", "search", {"s:."}}, "n:1", "n:0"},  // literal text, not a pattern
      {{"s:a,b,c", "split", {"s:,", "n:1"}}, "[\"s:a\",\"s:b\",\"s:c\"]", "[\"s:a\"]"},  // no limit
      {{"s:abc", "indexOf", {"s:", "n:10"}}, "n:-1", "n:3"},           // Qt's rule past the end
      {{"s:abcabc", "lastIndexOf", {"s:b", "n:NaN"}}, "n:-1", "n:4"},  // NaN is position 0
  };
  // Filled in table order, since the loop below pairs cases, node and table by index.
  std::vector<Case> cases;
  for (const auto& row : table) cases.push_back(row.call);
  QString error;
  const std::vector<QJsonValue> node = nodeResults(cases, &error);
  // The engine's column is checked even without node; only the comparison with the ECMAScript
  // column depends on node having answered.
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(show(engineResult(cx, cases[i])), QString::fromLatin1(table[i].engine))
        << cases[i].method.toStdString();
    if (!node.empty() && QString::fromLatin1(table[i].ecmascript) != QLatin1String("?")) {
      EXPECT_EQ(show(node[i]), QString::fromLatin1(table[i].ecmascript)) << cases[i].method.toStdString();
    }
  }
}

TEST_F(StringBuiltin, ConstructorAndConversion) {
  ESObject* ctor = globalFunction(cx, "String");
  ASSERT_NE(ctor, nullptr);
  // A call without arguments gives the text "undefined", where ECMAScript gives the empty string.
  EXPECT_EQ(cx.toString(callFunction(cx, ctor, nullptr, {})), QStringLiteral("undefined"));
  EXPECT_EQ(cx.toString(callFunction(cx, ctor, nullptr, {ESValue::null()})), QStringLiteral("null"));
  EXPECT_EQ(cx.toString(callFunction(cx, ctor, nullptr, {num(1.5)})), QStringLiteral("1.5"));

  // Construction makes an object that holds the converted text in value, and the same rule for a
  // missing argument applies.
  ESObject* empty = constructWith(cx, ctor, {});
  EXPECT_EQ(empty->objectClass, cx.stringClass);
  EXPECT_EQ(empty->prototype, cx.stringPrototype);
  EXPECT_EQ(cx.toString(empty->value), QStringLiteral("undefined"));

  ESObject* abc = constructWith(cx, ctor, {text("abc")});
  EXPECT_EQ(member(cx, abc, "length").asNumber(), 3);
  // The put is made directly on the class. It must neither change the answer, which stays 3, nor
  // leave an own property behind that could hide the computed length.
  cx.stringClass->put(&cx, abc, ES_lengthAtom, num(5));
  EXPECT_EQ(member(cx, abc, "length").asNumber(), 3);
  EXPECT_FALSE(ESObject::hasOwnProperty(abc, ES_lengthAtom));
  // Other keys are ordinary properties; an index finds nothing unless stored.
  EXPECT_TRUE(member(cx, abc, "0").isUndefined());
  cx.stringClass->put(&cx, abc, ESAtom::intern("x"), num(7));
  EXPECT_EQ(member(cx, abc, "x").asNumber(), 7);

  // The prototype is itself a String-class object, and its text is empty.
  EXPECT_EQ(member(cx, cx.stringPrototype, "length").asNumber(), 0);
  // Every String-class object answers "length" from its text, the methods included.
  ESObject* charAt = member(cx, cx.stringPrototype, "charAt").asObject();
  // 23 is the number of characters in "String.prototype.charAt": 6 + 1 + 9 + 1 + 6. It is not the
  // parameter count that ECMAScript would give.
  EXPECT_EQ(member(cx, charAt, "length").asNumber(), 23);
  EXPECT_EQ(member(cx, ctor, "prototype").asObject(), cx.stringPrototype);
  EXPECT_EQ(member(cx, cx.stringPrototype, "constructor").asObject(), ctor);
}

TEST_F(StringBuiltin, ErrorsOfTheWrongReceiverAndSignature) {
  ESObject* toString = member(cx, cx.stringPrototype, "toString").asObject();
  ESObject* valueOf = member(cx, cx.stringPrototype, "valueOf").asObject();
  ESObject* plain = cx.objectConstruct(0, nullptr);
  // Turns an engine exception into its text. A call that throws nothing yields a marker that
  // equals none of the expected messages, so a missing exception fails the comparison. Exceptions
  // of other types are not caught here.
  auto thrown = [this](auto&& f) {
    try {
      f();
    } catch (const ESException& e) {
      return thrownText(cx, e);
    }
    return QStringLiteral("<no exception>");
  };
  // toString and valueOf insist on a String object, unlike charAt below, which accepts the same
  // plain object.
  EXPECT_EQ(thrown([&] { callFunction(cx, toString, plain, {}); }),
            QStringLiteral("TypeError: String.prototype.toString called on non-String object"));
  EXPECT_EQ(thrown([&] { callFunction(cx, valueOf, plain, {}); }),
            QStringLiteral("TypeError: String.prototype.valueOf called on non-String object"));
  // A built-in method may be called but not used as a constructor.
  EXPECT_EQ(thrown([&] { cx.construct(toString, 0, nullptr); }),
            QStringLiteral("Error: bad signature in builtin construct"));
  // Generic methods read any object through ToPrimitive.
  EXPECT_EQ(cx.toString(callMethod(cx, ESValue::object(plain), "toString", {})),
            QStringLiteral("[object Object]"));
  ESObject* charAt = member(cx, cx.stringPrototype, "charAt").asObject();
  // The plain object converts to "[object Object]", whose character at index 1 is "o".
  EXPECT_EQ(cx.toString(callFunction(cx, charAt, plain, {num(1)})), QStringLiteral("o"));
  // No receiver at all reads the global object instead of touching a missing one.
  EXPECT_EQ(cx.toString(callFunction(cx, charAt, nullptr, {num(1)})), QStringLiteral("o"));
}

TEST_F(StringBuiltin, CaseMappingAndLocaleCompare) {
  EXPECT_EQ(str("Hello World 123", "toUpperCase", {}), QStringLiteral("s:HELLO WORLD 123"));
  EXPECT_EQ(str("Hello World 123", "toLocaleLowerCase", {}), QStringLiteral("s:hello world 123"));
  // Only the sign of localeCompare is fixed, so the number is taken back out of the printed result
  // and compared with 0.
  EXPECT_LT(decode(show(run("a", "localeCompare", {"s:b"}))).asNumber(), 0);
  EXPECT_EQ(decode(show(run("a", "localeCompare", {"s:a"}))).asNumber(), 0);
  EXPECT_GT(decode(show(run("b", "localeCompare", {"s:a"}))).asNumber(), 0);
}

// Case mapping works on long texts in pieces of 64 code units: the result must be Qt's mapping of
// the whole text, also where a character that grows (sharp s, dotted capital I, ligatures), a
// final sigma or a surrogate pair falls on the border between two pieces.
TEST_F(StringBuiltin, CaseMappingOfLongTextsIsQtsMappingOfTheWhole) {
  // Single characters that change length or depend on their neighbours are mixed with plain
  // letters and blanks. The last two entries are surrogate pairs of two code units each.
  const QString units[] = {QStringLiteral("\u00df"),
                           QStringLiteral("\u0130"),
                           QStringLiteral("\u03a3"),
                           QStringLiteral("\u03c2"),
                           QStringLiteral("\ufb03"),
                           QStringLiteral("\u0149"),
                           QStringLiteral("a"),
                           QStringLiteral("Z"),
                           QStringLiteral(" "),
                           QString::fromUcs4(U"\U00010428"),
                           QString::fromUcs4(U"\U00010400")};
  // The first fill draws from these only, so it stops at exactly 62 units; a pair could overshoot
  // to 63 and shift what follows. An entry of two units must therefore be added behind them.
  const size_t singleUnits = 9;  // the first nine are one code unit each
  std::mt19937 rng(158);
  for (int round = 0; round < 6; ++round) {
    // After 62 units the sharp s takes index 62 and the pair takes 63 and 64. A first piece of 64
    // units ends at index 63, between the two halves of the pair. The rest is random, so later
    // borders fall on varying characters.
    QString s;
    while (s.size() < 62) s += units[rng() % singleUnits];
    // A growing character, then a pair across the first border.
    s += QStringLiteral("\u00df") + QString::fromUcs4(U"\U00010428");
    while (s.size() < 3000) s += units[rng() % std::size(units)];
    for (const char* method : {"toUpperCase", "toLowerCase"}) {
      // Qt maps the whole text in one call, which gives the result that the pieces must add up to.
      const QString expected =
          QLatin1String(method) == QLatin1String("toUpperCase") ? s.toUpper() : s.toLower();
      const QJsonValue mine = run(s, method, {});
      // A plain truth test reports the method and the round, without printing two texts of
      // thousands of units.
      EXPECT_TRUE(mine.toString() == QStringLiteral("s:") + expected) << method << " round " << round;
    }
  }
}

TEST(StringScripts, CaseMappingKeepsLoneSurrogates) {
  // The last script builds 1 + 3 * 333 = 1000 units. In upper case the first sharp s becomes 2
  // units and each group of 3 becomes 4, so the length is 2 + 4 * 333 = 1334. No U+FFFD may
  // appear, hence -1, and index 301 is the second S of a group, code 83.
  expectScriptsAgreeWithNode({
      "'\\u00df\\ud800\\u00df'.toUpperCase() == 'SS\\ud800SS'",
      "'a\\udc00\\u00df'.toUpperCase() == 'A\\udc00SS'",
      "'\\u0130\\udbff'.toLowerCase().length",
      "var t = '\\u00df'; while (t.length < 1000) t += '\\ud801x\\u00df';"
      " var u = t.toUpperCase(); u.length + ':' + u.indexOf('\\ufffd') + ':' + u.charCodeAt(301)",
  });
}

// Every start position of random patterns over a two-letter alphabet, against a comparison at
// each position: short texts of few letters are full of periodic patterns (aaa, abab), which the
// search must not skip past.
TEST(TextSearch, FindsWhatAComparisonAtEveryPositionFinds) {
  ESContext cx;
  std::mt19937 rng(20260217);
  auto word = [&rng](qsizetype n) {
    QString w;
    // About one letter in four is "b", so long runs of "a" are frequent.
    for (qsizetype i = 0; i < n; ++i) w += QLatin1Char(rng() % 4 == 0 ? 'b' : 'a');
    return w;
  };
  for (int round = 0; round < 4000; ++round) {
    // Lengths run from 0 to 25, so the empty text is tried too.
    const QString text = word(static_cast<qsizetype>(rng() % 26));
    // A third of the patterns are taken from the text, so that most of them occur.
    const QString pattern = round % 3 == 0 ? text.mid(static_cast<qsizetype>(rng() % (text.size() + 1)),
                                                      static_cast<qsizetype>(rng() % 9))
                                           : word(static_cast<qsizetype>(rng() % 8));
    const qsizetype n = text.size();
    const qsizetype m = pattern.size();
    // Valid only for k + m <= n, which both loops below respect; closer to the end, mid would
    // return a shorter piece.
    auto at = [&](qsizetype k) { return QStringView(text).mid(k, m) == pattern; };
    // One search object serves all start positions in both directions, so a result that depended
    // on an earlier call would show up.
    ESTextSearch search(&cx, pattern);
    // Goes two positions past the end of the text, where a forward search finds nothing even for
    // an empty pattern.
    for (qsizetype from = 0; from <= n + 2; ++from) {
      qsizetype first = -1;
      // An empty pattern matches at from itself as long as from <= n: in a text of 3 units, from =
      // 3 gives 3 and from = 4 gives -1.
      for (qsizetype k = from; k + m <= n; ++k) {
        if (at(k)) {
          first = k;
          break;
        }
      }
      qsizetype last = -1;
      // from limits where a match may start, not where it ends. For "ab" in "abab" with from = 3,
      // the last possible start is min(3, 2) = 2, and it matches. A pattern longer than the text
      // makes the start negative, so last stays -1.
      for (qsizetype k = std::min(from, n - m); k >= 0; --k) {
        if (at(k)) {
          last = k;
          break;
        }
      }
      // An ASSERT ends the whole test at the first mismatch, whose text, pattern and start
      // position are printed.
      ASSERT_EQ(search.indexIn(text, from), first)
          << text.toStdString() << " / " << pattern.toStdString() << " from " << from;
      ASSERT_EQ(search.lastIndexIn(text, from), last)
          << text.toStdString() << " / " << pattern.toStdString() << " from " << from;
    }
  }
}

TEST(StringScripts, AgreeWithNode) {
  // Many of these repeat calls from the fixture's tables, but as script source, so parsing,
  // property lookup on primitive strings and conversion to String objects take part as well.
  expectScriptsAgreeWithNode({
      "'abc'.charAt(5)",
      "'abc'.charCodeAt(5)",
      "'abc'.charAt(-1)",
      "'abc'.charAt()",
      "'abc'.charCodeAt(1)",
      "'abcabc'.lastIndexOf('b')",
      "'abcabc'.lastIndexOf('b', 3)",
      "'abcabc'.lastIndexOf('b', 100)",
      "'abcabc'.lastIndexOf('b', -5)",
      "'abc'.lastIndexOf('')",
      "'abcabc'.indexOf('b', 2)",
      "'abc'.indexOf('x')",
      "'abc'.search('c')",
      "'a.b'.replace('.', '')",
      "'a,b,,c'.split(',')",
      "'a,b,,c'.split(',').length",
      "'abc'.split('x')",
      "'abcdef'.slice(-2)",
      "'abcdef'.slice(4, 1)",
      "'abcdef'.substring(4, 1)",
      "'abcdef'.slice(2, Infinity)",
      "String.fromCharCode(65, 66.7)",
      "String.fromCharCode(65601)",
      "String(null)",
      "String(12)",
      "typeof String(1)",
      "typeof (new String('x'))",
      "(new String('abc')).length",
      "var s = new String('abc'); s.length = 5; s.length",
      "'abc'.length",
      "(new String('abc')).toString()",
      "(new String('abc')).valueOf() == 'abc'",
      "'x'.concat(1, 2, 'y')",
      "'MiXeD 123'.toLowerCase()",
      "'MiXeD 123'.toUpperCase()",
      "'  a b  '.trim()",
      "'ab' + 'cd'.charAt(0)",
      "var t = 'hello world'; t.substring(t.indexOf(' ') + 1)",
      "'a-b'.split('-')[1]",
      "String.prototype.length",
  });
}

// Where the engine deliberately differs from ECMAScript.
TEST(StringScripts, DeliberateDifferences) {
  // All scripts below run in this one context, so a script that changed a built-in would affect
  // those after it.
  ESContext cx;
  EXPECT_EQ(show(runScript(cx, "String.prototype.charAt.length")), QStringLiteral("n:23"));
  EXPECT_EQ(show(runScript(cx, "'abc'.match('b')")), QStringLiteral("u"));
  EXPECT_EQ(show(runScript(cx, "'a-b-c'.replace('-', '+')")), QStringLiteral("s:a+b+c"));
  EXPECT_EQ(show(runScript(cx, "' a   b '.trim()")), QStringLiteral("s:a b"));
  EXPECT_EQ(show(runScript(cx, "'a,b,c'.split(',', 1).length")), QStringLiteral("n:3"));
  // An omitted argument is converted like undefined, so the object holds that word and not an
  // empty text.
  EXPECT_EQ(show(runScript(cx, "(new String()).valueOf()")), QStringLiteral("s:undefined"));
  EXPECT_EQ(show(runScript(cx, "String.length")), QStringLiteral("n:6"));     // the text "String"
  EXPECT_EQ(show(runScript(cx, "String()")), QStringLiteral("s:undefined"));  // the argument rule
  // length is answered from the text and not stored as a property; ECMAScript would report true
  // here.
  EXPECT_EQ(show(runScript(cx, "(new String('abc')).hasOwnProperty('length')")), QStringLiteral("b:false"));
}

TEST(StringClamp, ToIntClamped) {
  // Values beyond the int range saturate at its ends and do not wrap, fractions are cut towards
  // zero, so -2.9 gives -2 and not -3, and NaN becomes 0.
  EXPECT_EQ(ES_toIntClamped(INFINITY), 2147483647);
  // The minimum is written as a subtraction because 2147483648 does not fit in an int before the
  // minus sign is applied.
  EXPECT_EQ(ES_toIntClamped(-INFINITY), -2147483647 - 1);
  EXPECT_EQ(ES_toIntClamped(-2.9), -2);
  EXPECT_EQ(ES_toIntClamped(1e20), 2147483647);
  EXPECT_EQ(ES_toIntClamped(NAN), 0);
}

}  // namespace
