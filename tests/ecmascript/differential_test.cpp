// The engine against node on generated programs from the part of the language where both must
// agree: int32 arithmetic, ASCII strings, closures, recursion, switch, labels, for-in with
// sorted keys and arrays without holes. Each program ends in one summary string.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <random>
#include <vector>

#include "eval_helper.h"
#include "node_runner.h"

namespace {

class DiffGenerator {
 public:
  explicit DiffGenerator(U32 seed) : m_rng(seed) {}

  QString program() {
    m_loop = 0;
    m_lines.clear();
    for (int i = 0; i < kNumbers; ++i) add(QStringLiteral("var v%1 = %2;").arg(i).arg(smallInt()));
    for (int i = 0; i < kStrings; ++i) add(QStringLiteral("var s%1 = '%2';").arg(i).arg(word()));
    for (int i = 0; i < kArrays; ++i) {
      QStringList items;
      const int n = pick(5);
      for (int k = 0; k < n; ++k) items << QString::number(smallInt());
      add(QStringLiteral("var a%1 = [%2];").arg(i).arg(items.join(QStringLiteral(", "))));
    }
    add(QStringLiteral("var o0 = {p0: %1, p1: '%2'};").arg(smallInt()).arg(word()));
    add(QStringLiteral(
        "function f0(x, y) { var t = (x * 3 - y) | 0; if (t > 100) { t = t % 97; } return t; }"));
    add(QStringLiteral(
        "function f1(x) { var r = ''; for (var j = 0; j < (x & 3); j++) { r = r + j; } return r; }"));
    add(QStringLiteral("function r0(n) { if (n <= 0) return %1; return (r0(n - 1) * 3 + n) %% 1009; }")
            .arg(smallInt())
            .replace(QStringLiteral("%%"), QStringLiteral("%")));
    add(QStringLiteral("function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }"));
    add(QStringLiteral(
        "function mk(k) { var c = k; return function (d) { c = (c + d) % 9973; return c; }; }"));
    add(QStringLiteral("var cl0 = mk(%1); var cl1 = mk(%2);").arg(pick(50)).arg(pick(50)));
    const int count = 4 + pick(10);
    for (int i = 0; i < count; ++i) add(statement(0));
    add(QStringLiteral(
        "var ks = []; for (var k in o0) { if (o0.hasOwnProperty(k)) ks.push(k + ':' + o0[k]); } ks.sort();"));
    QStringList parts;
    for (int i = 0; i < kNumbers; ++i) parts << QStringLiteral("v%1").arg(i);
    for (int i = 0; i < kStrings; ++i) parts << QStringLiteral("s%1").arg(i);
    for (int i = 0; i < kArrays; ++i) parts << QStringLiteral("a%1.join(',')").arg(i);
    parts << QStringLiteral("ks.join(',')") << QStringLiteral("cl0(0)") << QStringLiteral("cl1(0)");
    add(QStringLiteral("'' + ") + parts.join(QStringLiteral(" + '|' + ")) + QLatin1Char(';'));
    return m_lines.join(QLatin1Char('\n'));
  }

 private:
  static constexpr int kNumbers = 4;
  static constexpr int kStrings = 2;
  static constexpr int kArrays = 2;

  int pick(int n) { return static_cast<int>(m_rng() % static_cast<U32>(n)); }
  bool chance(int percent) { return pick(100) < percent; }
  void add(const QString& line) { m_lines << line; }
  int smallInt() { return chance(15) ? -pick(100) : pick(1000); }
  QString word() {
    static const char* const words[] = {"a", "b", "xy", "q", "zz", "k9", "", "1", "10", "9"};
    return QString::fromLatin1(words[pick(10)]);
  }
  QString num() { return QStringLiteral("v%1").arg(pick(kNumbers)); }
  QString str() { return QStringLiteral("s%1").arg(pick(kStrings)); }
  QString arr() { return QStringLiteral("a%1").arg(pick(kArrays)); }

  // An expression whose value is a number or a boolean.
  // pure: no closure calls, whose counters make the order of evaluation visible (the engine
  // evaluates the right-hand side of a member store before the member's key).
  QString numeric(int depth, bool pure = false) {
    if (depth > 2 || chance(30)) {
      switch (pick(8)) {
        case 0: {
          const int n = smallInt();
          return n < 0 ? QStringLiteral("(%1)").arg(n) : QString::number(n);
        }
        case 1:
          return arr() + QStringLiteral(".length");
        case 2:
          return QStringLiteral("(o0.p%1 | 0)").arg(pick(4));
        default:
          return num();
      }
    }
    const QString a = numeric(depth + 1, pure);
    const QString b = numeric(depth + 1, pure);
    switch (pick(pure ? 23 : 24)) {
      case 0:
      case 1:
        return QStringLiteral("(%1 + %2)").arg(a, b);
      case 2:
      case 3:
        return QStringLiteral("(%1 - %2)").arg(a, b);
      case 4:
        return QStringLiteral("((%1 * %2) | 0)").arg(a, b);
      case 5:
        return QStringLiteral("(%1 % (%2 | 1))").arg(a, b);
      case 6:
        return QStringLiteral("((%1 / (%2 | 1)) | 0)").arg(a, b);
      case 7:
        return QStringLiteral("(%1 & %2)").arg(a, b);
      case 8:
        return QStringLiteral("(%1 | %2)").arg(a, b);
      case 9:
        return QStringLiteral("(%1 ^ %2)").arg(a, b);
      case 10:
        return QStringLiteral("(%1 << (%2 & 7))").arg(a, b);
      case 11:
        return QStringLiteral("(%1 >> %2)").arg(a, b);
      case 12:
        return QStringLiteral("((%1 >>> %2) | 0)").arg(a, b);
      case 13:
        return QStringLiteral("(%1 < %2 ? %1 : %2)").arg(a, b);
      // Not >= or >: the engine evaluates their operands right to left.
      case 14:
        return QStringLiteral("(%1 <= %2)").arg(a, b);
      case 15:
        return QStringLiteral("(%1 == %2)").arg(a, b);
      case 16:
        return QStringLiteral("(%1 != %2)").arg(a, b);
      case 17:
        return QStringLiteral("(%1 && %2)").arg(a, b);
      case 18:
        return QStringLiteral("(%1 || %2)").arg(a, b);
      case 19:
        return QStringLiteral("(- %1)").arg(a);
      case 20:
        return QStringLiteral("(~%1)").arg(a);
      case 21:
        return QStringLiteral("(!%1)").arg(a);
      case 22:
        return QStringLiteral("f0(%1, %2)").arg(a, b);
      default:
        return QStringLiteral("cl%1(%2 & 7)").arg(pick(2)).arg(a);
    }
  }

  QString text(int depth) {
    switch (pick(depth > 1 ? 4 : 9)) {
      case 0:
        return str();
      case 1:
        return QStringLiteral("'%1'").arg(word());
      case 2:
        return QStringLiteral("('' + %1)").arg(numeric(depth + 1));
      case 3:
        return QStringLiteral("typeof %1").arg(chance(50) ? num() : str());
      case 4:
        return QStringLiteral("(%1 + %2)").arg(text(depth + 1), text(depth + 1));
      case 5:
        return arr() + QStringLiteral(".join('%1')").arg(word());
      case 6:
        return QStringLiteral("(%1 < %2 ? 'lt' : 'ge')").arg(text(depth + 1), text(depth + 1));
      // A leading '0' keeps the text from being empty, which converts to NaN here and to 0 in node.
      case 7:
        return QStringLiteral("('' + ('0' + %1 == %2))").arg(text(depth + 1), numeric(depth + 1));
      default:
        return QStringLiteral("f1(%1)").arg(numeric(depth + 1));
    }
  }

  QString block(int depth) {
    QStringList body;
    const int n = 1 + pick(3);
    for (int i = 0; i < n; ++i) body << statement(depth + 1);
    return QStringLiteral("{ ") + body.join(QLatin1Char(' ')) + QStringLiteral(" }");
  }

  QString statement(int depth) {
    const int kinds = depth >= 3 ? 10 : 19;
    switch (pick(kinds)) {
      case 0:
      case 1:
        return QStringLiteral("%1 = %2 | 0;").arg(num(), numeric(0));
      case 2: {
        static const char* const ops[] = {"+=", "-=", "&=", "|=", "^=", "<<=", ">>="};
        return QStringLiteral("%1 %2 %3; %1 = %1 | 0;")
            .arg(num(), QString::fromLatin1(ops[pick(7)]), numeric(1));
      }
      case 3:
        return QStringLiteral("%1%2;").arg(num(), chance(50) ? QStringLiteral("++") : QStringLiteral("--"));
      case 4:
        return QStringLiteral("%1 = %2;").arg(str(), text(0));
      case 5:
        return QStringLiteral("%1.push(%2 | 0);").arg(arr(), numeric(1));
      case 6: {
        switch (pick(6)) {
          case 0:
            return QStringLiteral("%1 = %2.pop() | 0;").arg(num(), arr());
          case 1:
            return QStringLiteral("%1.reverse();").arg(arr());
          case 2:
            return QStringLiteral("%1 = %1.slice(%2 & 3);").arg(arr(), numeric(1));
          case 3:
            return QStringLiteral("%1 = %1.concat([%2 | 0]);").arg(arr(), numeric(1));
          case 4:
            return QStringLiteral("%1.sort(function (p, q) { return p - q; });").arg(arr());
          default:
            return QStringLiteral("%1 = %2.shift() | 0;").arg(num(), arr());
        }
      }
      case 7: {
        const QString a = arr();
        return QStringLiteral("%1[(%2 & 3) % (%1.length + 1)] = %3 | 0;")
            .arg(a, numeric(1, true), numeric(1));
      }
      case 8: {
        switch (pick(4)) {
          case 0:
            return QStringLiteral("o0.p%1 = %2;").arg(pick(4)).arg(numeric(1));
          case 1:
            return QStringLiteral("o0['p' + (%1 & 3)] = %2;").arg(numeric(1, true), text(1));
          case 2:
            return QStringLiteral("delete o0.p%1;").arg(pick(4));
          default:
            return QStringLiteral("o0.p%1 += %2;").arg(pick(4)).arg(numeric(1));
        }
      }
      case 9:
        return QStringLiteral("%1 = r0(%2 & 15);").arg(num(), numeric(1));
      case 10:
      case 11: {
        QString s = QStringLiteral("if (%1) ").arg(numeric(0)) + block(depth);
        if (chance(50)) s += QStringLiteral(" else ") + block(depth);
        return s;
      }
      case 12: {
        const QString i = QStringLiteral("i%1").arg(m_loop++);
        return QStringLiteral("for (var %1 = 0; %1 < %2; %1++) ").arg(i).arg(1 + pick(4)) + loopBody(depth);
      }
      case 13: {
        const QString w = QStringLiteral("w%1").arg(m_loop++);
        return QStringLiteral("var %1 = 0; while (%1 < %2) { %1++; ").arg(w).arg(1 + pick(4)) +
               loopBody(depth) + QStringLiteral(" }");
      }
      case 14: {
        const QString label = QStringLiteral("L%1").arg(m_loop);
        const QString i = QStringLiteral("i%1").arg(m_loop++);
        const QString j = QStringLiteral("i%1").arg(m_loop++);
        return QStringLiteral(
                   "%1: for (var %2 = 0; %2 < %3; %2++) { for (var %4 = 0; %4 < %5; %4++) { "
                   "if (%6) continue %1; if (%7) break %1; %8 } }")
            .arg(label, i)
            .arg(1 + pick(4))
            .arg(j)
            .arg(1 + pick(4))
            .arg(numeric(1), numeric(1), statement(depth + 2));
      }
      case 15: {
        QString s = QStringLiteral("switch (%1 & 3) { ").arg(numeric(1));
        for (int c = 0; c < 3; ++c) {
          s += QStringLiteral("case %1: %2 ").arg(pick(4)).arg(statement(depth + 1));
          if (chance(60)) s += QStringLiteral("break; ");
        }
        if (chance(60)) s += QStringLiteral("default: ") + statement(depth + 1);
        return s + QStringLiteral(" }");
      }
      case 16: {
        const QString k = QStringLiteral("k%1").arg(m_loop++);
        const QString l = QStringLiteral("l%1").arg(m_loop++);
        return QStringLiteral(
                   "var %2 = []; for (var %1 in %3) { if (%3.hasOwnProperty(%1) && %1 != 'length') "
                   "%2.push(%1); } %2.sort(); "
                   "%4 = %4 + %2.join('');")
            .arg(k, l, chance(50) ? arr() : QStringLiteral("o0"), str());
      }
      case 17:
        return QStringLiteral("with (o0) { %1 = (typeof p0 == 'number' ? p0 : 0) + %2 | 0; }")
            .arg(num(), numeric(2));
      default:
        return QStringLiteral("%1 = fib(%2 & 7) + %1 | 0;").arg(num(), numeric(1));
    }
  }

  QString loopBody(int depth) {
    QString s = QStringLiteral("{ ");
    if (chance(25)) s += QStringLiteral("if (%1) continue; ").arg(numeric(1));
    if (chance(20)) s += QStringLiteral("if (%1) break; ").arg(numeric(1));
    return s + statement(depth + 1) + QStringLiteral(" }");
  }

  std::mt19937 m_rng;
  QStringList m_lines;
  int m_loop = 0;
};

// Stops a run after a fixed number of instructions, so a generator slip cannot hang the test.
class BoundedContext : public ESContext {
 public:
  bool continueExecution() override { return ++steps < 20000000; }
  long steps = 0;
};

// The result in a context of the given kind: the bounded one asks its hook after every instruction,
// so it runs every instruction on its own; a plain context runs frequent sequences as one step.
template <class Context>
QString resultIn(const QString& source) {
  Context cx;
  try {
    ESCompletion c = cx.evaluate(QStringLiteral("diff.js"), source);
    if (cx.wasAborted()) return QStringLiteral("aborted");
    if (c.kind == ES_THROW) {
      return QStringLiteral("throw ") + propertyText(cx, c.result, "name");
    }
    return cx.toString(c.result);
  } catch (const ESFatalError& e) {
    return QStringLiteral("fatal ") + e.message;
  }
}

QString engineResult(const QString& source) { return resultIn<BoundedContext>(source); }

QStringList nodeResults(const QStringList& programs, QString* error) {
  QJsonArray array;
  for (const QString& p : programs) array.append(p);
  const QString out = runNodeScript(QStringLiteral("run_programs.js"), QJsonDocument(array).toJson(), error);
  if (out.isNull()) return {};
  QStringList results;
  for (const QJsonValue& v : QJsonDocument::fromJson(out.toUtf8()).array()) results << v.toString();
  return results;
}

// Engine and node differ on a program (node's own errors are the generator's fault, not the engine's).
bool differs(const QString& source, const QString& expected) { return engineResult(source) != expected; }

// Removes lines while the difference stays, so a failure reports a short program.
QString minimise(QString source) {
  for (bool progress = true; progress;) {
    progress = false;
    const QStringList lines = source.split(QLatin1Char('\n'));
    QStringList candidates;
    for (int i = 0; i + 1 < lines.size(); ++i) {  // the summary line stays
      QStringList shorter = lines;
      shorter.removeAt(i);
      candidates << shorter.join(QLatin1Char('\n'));
    }
    QString error;
    const QStringList expected = nodeResults(candidates, &error);
    for (int i = 0; i < expected.size(); ++i) {
      if (!expected[i].startsWith(QLatin1String("throw")) && differs(candidates[i], expected[i])) {
        source = candidates[i];
        progress = true;
        break;
      }
    }
  }
  return source;
}

}  // namespace

// The generated programs give the same results when the collector runs at every point where it
// may run: a value that only a native stack frame holds would be reclaimed under the program.
TEST(Differential, GeneratedProgramsAgreeWithCollectionsEverywhere) {
  DiffGenerator gen(20261215);
  for (int i = 0; i < 150; ++i) {
    const QString program = gen.program();
    const QString plain = engineResult(program);
    BoundedContext cx;
    cx.setCollectAtEverySafePoint(true);
    QString stressed;
    try {
      ESCompletion c = cx.evaluate(QStringLiteral("diff.js"), program);
      stressed = c.kind == ES_THROW ? QStringLiteral("throw ") + propertyText(cx, c.result, "name")
                                    : cx.toString(c.result);
    } catch (const ESFatalError& e) {
      stressed = QStringLiteral("fatal ") + e.message;
    }
    EXPECT_EQ(stressed.toStdString(), plain.toStdString()) << program.toStdString();
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(Differential, GeneratedProgramsAgreeWithNode) {
  if (nodeProgram().isEmpty()) GTEST_SKIP() << "node not installed";
  const int kPrograms = 3000;
  DiffGenerator gen(qEnvironmentVariableIsSet("DIFF_SEED") ? qEnvironmentVariableIntValue("DIFF_SEED")
                                                           : 20261214);
  QStringList programs;
  for (int i = 0; i < kPrograms; ++i) programs << gen.program();
  QString error;
  const QStringList expected = nodeResults(programs, &error);
  ASSERT_EQ(expected.size(), programs.size()) << error.toStdString();
  int nodeErrors = 0;
  int failures = 0;
  for (int i = 0; i < programs.size(); ++i) {
    if (expected[i].startsWith(QLatin1String("throw"))) {
      if (++nodeErrors <= 2) std::printf("node refused program %d: %s\n", i, qPrintable(expected[i]));
      continue;
    }
    const QString got = engineResult(programs[i]);
    // A program that ends (the generator's always do) gives the same in a plain context.
    if (got != QLatin1String("aborted")) {
      const QString plain = resultIn<ESContext>(programs[i]);
      if (plain != got && ++failures <= 3) {
        ADD_FAILURE() << "program " << i << "\nbounded: " << got.toStdString()
                      << "\nplain:   " << plain.toStdString() << "\n"
                      << programs[i].toStdString();
      }
    }
    if (got != expected[i] && ++failures <= 3) {
      const QString small = minimise(programs[i]);
      ADD_FAILURE() << "program " << i << "\nengine: " << got.toStdString()
                    << "\nnode:   " << expected[i].toStdString() << "\nminimised:\n"
                    << small.toStdString() << "\nengine on it: " << engineResult(small).toStdString();
    }
  }
  EXPECT_EQ(failures, 0);
  // The generator writes programs node accepts; a few errors would mean it drifted.
  EXPECT_LT(nodeErrors, kPrograms / 100);
}

// Programs that once set engine and node apart, minimised; node gives the expected text.
TEST(Differential, Regressions) {
  if (nodeProgram().isEmpty()) GTEST_SKIP() << "node not installed";
  const QStringList programs = {
      // A deleted member read inside with falls back to the global lookup.
      QStringLiteral("var o0 = {p0: 1, p1: 'zz'}; var v = 0; delete o0.p0;\n"
                     "with (o0) { v = (typeof p0 == 'number' ? p0 : 0) + 1 | 0; }\n'' + v + o0.p1"),
      // Fall-through from a case into a labelled loop and out of it with continue.
      QStringLiteral(
          "var v = 0; switch (2) { case 2: L: for (var i = 0; i < 3; i++) { for (var j = 0; j < 3; j++) {"
          " if (j == 1) continue L; v += 10; } } case 3: v++; break; default: v = -1; }\n'' + v"),
      // Closure counters shared by two function objects made by one factory call.
      QStringLiteral("function mk(k) { var c = k; return function (d) { c = (c + d) % 9973; return c; }; }\n"
                     "var f = mk(3); var g = mk(3); f(1); f(2); '' + f(0) + ',' + g(0)"),
      // Sorting numbers with a comparator, then as texts.
      QStringLiteral(
          "var a = [10, 9, 1, 100, -3]; var b = a.concat([]); a.sort(function (p, q) { return p - q; });"
          " b.sort(); a.join(',') + '|' + b.join(',')"),
      // Shifts and the unsigned shift of negative numbers.
      QStringLiteral("'' + ((-5 >>> 28) | 0) + ',' + (-17 >> 2) + ',' + (3 << 31) + ',' + (-1 >>> 0)"),
      // A function made inside with sees the with object, and stores through it.
      QStringLiteral("var o = {v: 1}; var f; with (o) { f = function () { return v; }; } f()"),
      QStringLiteral("var o5 = {v: 1}; var st; with (o5) { st = function () { v = 7; }; } st(); o5.v"),
      QStringLiteral("var o7 = {}; var late; with (o7) { late = function () { return typeof q; }; }"
                     " o7.q = 1; late()"),
      // A global deleted and assigned again is one variable.
      QStringLiteral("x = 1; delete this.x; x = 2; this.x"),
      QStringLiteral("y = 1; delete this.y; this.y = 2; y"),
      // setFullYear repairs an invalid date; the other setters do not.
      QStringLiteral("var d = new Date(); d.setTime(NaN); d.setFullYear(2020, 5, 15);"
                     " d.getFullYear() + '-' + d.getMonth() + '-' + d.getDate() + ' ' + d.getHours()"),
      QStringLiteral("var d = new Date(); d.setTime(NaN); isNaN(d.setMonth(3)) + ':' + isNaN(d.setDate(3))"),
      // Splitting into code units.
      QStringLiteral("'abc'.split('').join('|') + ':' + ''.split('').length + ':' + 'a'.split('').length"),
      // A stable sort with a comparator.
      QStringLiteral("var a = []; for (var i = 0; i < 300; i++) a.push({k: i % 7, i: i});"
                     " a.sort(function (p, q) { return p.k - q.k; }); var r = [];"
                     " for (var j = 0; j < a.length; j += 13) r.push(a[j].i); r.join(',')"),
      // Arrays filled from their end and with far indices.
      QStringLiteral("var a = []; for (var i = 999; i >= 0; i--) a[i] = i; var s = 0;"
                     " for (var j = 0; j < 1000; j++) s += a[j]; s + ':' + a.length"),
      QStringLiteral("var a = [0, 1, 2]; Array.prototype[1] = 'p'; delete a[1];"
                     " var r = a[1] + a.hasOwnProperty(1) + a.length; delete Array.prototype[1]; r"),
  };
  QString error;
  const QStringList expected = nodeResults(programs, &error);
  ASSERT_EQ(expected.size(), programs.size()) << error.toStdString();
  for (int i = 0; i < programs.size(); ++i) {
    EXPECT_EQ(engineResult(programs[i]).toStdString(), expected[i].toStdString())
        << programs[i].toStdString();
  }
}
