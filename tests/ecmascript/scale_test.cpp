// The engine at the sizes hostile or careless plug-in scripts reach: many thousand declared names,
// a Function constructor with 200,000 parameters, new property names at every evaluation, millions
// of reads of a sparse array's holes and array methods given a length no array can have. (How
// compile time grows with the number of names is measured by bench_ecmascript, CompileNames.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>

#include "eval_helper.h"

namespace {

// Resident set size of this process in bytes, from the kernel's own counters.
qint64 residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  if (fields.size() < 2) return -1;
  return fields[1].toLongLong() * sysconf(_SC_PAGESIZE);
}

const qint64 kFiveMegabytes = qint64(5) << 20;

QString names(const char* prefix, int count, const char* separator) {
  QStringList list;
  for (int i = 0; i < count; ++i) list << QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i);
  return list.join(QLatin1String(separator));
}

// Refuses every ask made while a native runs (the Function constructor compiles inside one), and
// counts them.
class RefuseInsideNatives : public ESContext {
 public:
  bool continueExecution() override {
    if (callDepth == 0 || !refuse) return true;
    ++refused;
    return false;
  }
  bool refuse = false;
  long refused = 0;
};

}  // namespace

// Parameters, locals and globals by the ten thousand, all in one context: every name gets its
// own slot and reads back its own value.
TEST(Scale, ManyDeclaredNames) {
  ESContext cx;
  for (int n : {10000, 20000, 40000, 80000}) {
    const QString count = QString::number(n);
    const QString params = QStringLiteral("function p%1(%2) { return p0 + ':' + p%3; } p%1(%4)")
                               .arg(count, names("p", n, ","), QString::number(n - 1), names("", n, ","));
    EXPECT_EQ(evalText(cx, params).toStdString(), "0:" + std::to_string(n - 1)) << n << " parameters";

    QString locals = QStringLiteral("function l%1() {\n").arg(count);
    for (int i = 0; i < n; ++i) locals += QStringLiteral("var l%1 = %1;\n").arg(i);
    locals += QStringLiteral("return l0 + l%1; } l%2()").arg(n - 1).arg(count);
    EXPECT_EQ(evalText(cx, locals).toStdString(), std::to_string(n - 1)) << n << " locals";

    QString globals;
    for (int i = 0; i < n; ++i) globals += QStringLiteral("var g%1_%2 = %2;\n").arg(count).arg(i);
    globals += QStringLiteral("g%1_0 + g%1_%2").arg(count).arg(n - 1);
    EXPECT_EQ(evalText(cx, globals).toStdString(), std::to_string(n - 1)) << n << " globals";
    EXPECT_EQ(cx.stackTop, 0);
  }
}

// The compiler asks the abort hook as it goes: a time limit stops a Function constructor with
// 200,000 parameters while it compiles, and the context stays usable.
TEST(Scale, FunctionConstructorCompilationStopsAtTheAbortHook) {
  RefuseInsideNatives cx;
  ASSERT_EQ(cx.evaluate("setup.js",
                        "var names = []; for (var i = 0; i < 200000; i++) names.push('a' + i);"
                        " var list = names.join(',');")
                .kind,
            ES_NORMAL);
  cx.refuse = true;
  ESCompletion c = cx.evaluate("make.js", "var made = new Function(list, 'return a199999;'); 'made'");
  EXPECT_EQ(c.kind, ES_NORMAL);
  EXPECT_TRUE(c.result.isUndefined());
  EXPECT_TRUE(cx.wasAborted());
  EXPECT_EQ(cx.refused, 1);  // the first refusal ends the compilation
  EXPECT_EQ(cx.stackTop, 0);
  EXPECT_EQ(evalText(cx, "typeof made").toStdString(), "undefined");
  // Without the limit the same function is made, with all its parameters.
  cx.refuse = false;
  EXPECT_EQ(evalText(cx, "var f = new Function(list, 'return a0 + a199999;'); f.length + ':' + f(1, 2)")
                .toStdString(),
            "200000:NaN");
}

// Generated scripts lean left: a sum of a million terms compiles and runs, as do long chains of
// every kind that leans left (member reads, method calls, index reads, logical operators and
// comparisons, whose right operand is generated first); node's own stack ends some of them at a
// few thousand terms. A deep operand inside a long chain is still refused.
TEST(Scale, LeftLeaningExpressionsOfAnyLength) {
  ESContext cx;
  QString sum = QStringLiteral("var x = 0");
  sum.reserve(4000020);
  for (int i = 0; i < 1000000; ++i) {
    sum += QStringLiteral(" + ") + QChar(u'0' + i % 10);
  }
  EXPECT_EQ(evalText(cx, sum + QStringLiteral("; x")).toStdString(), "4500000");
  const int n = 100000;
  static const struct {
    const char* setup;
    const char* first;
    const char* term;
    const char* last;
    const char* expected;
  } chains[] = {
      {"var a = {}; a.b = a; a.n = 'end'", "a", ".b", ".n", "end"},
      {"var o = {f: function () { return this; }, n: 'end'}", "o", ".f()", ".n", "end"},
      {"var r = ['end']; r[0] = r", "r", "[0]", " == r", "true"},
      {"var s = 'x'", "(s", " + 'ab'", ").length", "200001"},
      {"var z = 0", "(z", " || z && 1", ") + 'end'", "0end"},
      {"", "(1", " > 0", ") + 'end'", "trueend"},
      {"", "(0", " >= 1", ") + 'end'", "falseend"},
  };
  for (const auto& c : chains) {
    const QString text = QString::fromLatin1(c.setup) + QStringLiteral("; ") + QString::fromLatin1(c.first) +
                         QString::fromLatin1(c.term).repeated(n) + QString::fromLatin1(c.last);
    EXPECT_EQ(evalText(cx, text).toStdString(), c.expected) << c.first << c.term;
    EXPECT_EQ(cx.stackTop, 0) << c.first << c.term;
  }
  const QString deep = QStringLiteral("var y = 1") + QStringLiteral(" + 1").repeated(n) +
                       QStringLiteral(" + ") + QString(2000, QLatin1Char('(')) + QStringLiteral("1") +
                       QString(2000, QLatin1Char(')'));
  EXPECT_EQ(evalText(cx, deep).toStdString(), "throw SyntaxError: nesting too deep");
}

// Names made at every evaluation go again when nothing holds them: the process's size after a
// thousand evaluations that each make a thousand new property names stays within 5 MB of its
// size after ten, in one long-lived context and with a fresh context per run.
TEST(Scale, NewNamesAtEveryEvaluationAreReleased) {
  auto script = [](int run) {
    return QStringLiteral(
               "var o = {}; for (var i = 0; i < 1000; i++) o['name%1_' + i] = i;"
               " var live = []; for (var j = 0; j < 136; j++) live.push({k: j});"
               " o['name%1_999'] + live.length")
        .arg(run);
  };
  for (const bool fresh : {false, true}) {
    ESContext kept;
    qint64 settled = 0;
    I32 atoms = 0;
    for (int run = 1; run <= 1000; ++run) {
      std::unique_ptr<ESContext> own(fresh ? new ESContext : nullptr);
      ESContext& cx = fresh ? *own : kept;
      ASSERT_EQ(evalText(cx, script(run)).toStdString(), "1135") << run;
      if (run == 10) {
        settled = residentBytes();
        atoms = ESAtom::count();
      }
    }
    // Never more names than a few evaluations made, whatever the moment of the last sweep.
    EXPECT_LT(ESAtom::count(), atoms + 20000) << (fresh ? "fresh contexts" : "one context");
    std::printf("%s: resident size after run 10: %lld bytes, after run 1000: %lld bytes\n",
                fresh ? "fresh contexts" : "one context", static_cast<long long>(settled),
                static_cast<long long>(residentBytes()));
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed memory in quarantine, so the process's size says nothing there.
    ASSERT_GT(settled, 0);
    EXPECT_LE(residentBytes(), settled + kFiveMegabytes) << (fresh ? "fresh contexts" : "one context");
#endif
  }
}

// Reading holes of a sparse array makes no names: 16 million reads leave nothing behind once
// the array is gone.
TEST(Scale, HoleReadsOfASparseArrayLeaveNothingBehind) {
  ESContext cx;
  ASSERT_EQ(evalText(cx, "var warm = []; warm[5000000] = 1; warm[4000] == undefined").toStdString(), "true");
  cx.collectGarbage();
  const I32 atoms = ESAtom::count();
  const qint64 before = residentBytes();
  EXPECT_EQ(evalText(cx,
                     "var a = []; a[20000000] = 1; var n = 0;"
                     " for (var i = 1024; i < 16000000 + 1024; i++) { if (a[i] == undefined) n++; } n")
                .toStdString(),
            "16000000");
  EXPECT_EQ(evalText(cx, "a = null; 0").toStdString(), "0");
  cx.collectGarbage();
  EXPECT_LE(ESAtom::count(), atoms + 10);
#if !defined(__SANITIZE_ADDRESS__)
  ASSERT_GT(before, 0);
  EXPECT_LE(residentBytes(), before + kFiveMegabytes);
#endif
}

// Every context starts small, also once the allocator has a freed context's stack to hand out
// again, and gives back what its scripts' deepest calls took: the value stack's pages are only
// touched as scripts reach them and go back to the system with the context (clearing a reused
// 16 MB stack made each later context take 100 ms and its full size in memory).
TEST(Scale, ContextsMadeOneAfterAnotherStartSmallAndGiveTheirStackBack) {
  const QString deep = QStringLiteral("function d(n) { var %1; return n ? d(n - 1) + 1 : 0; } d(900)")
                           .arg(names("v", 1000, ","));
  for (int round = 0; round < 5; ++round) {
    const qint64 before = residentBytes();
    {
      ESContext cx;
      EXPECT_EQ(evalText(cx, "").toStdString(), "undefined");
#if !defined(__SANITIZE_ADDRESS__)
      ASSERT_GT(before, 0);
      EXPECT_LT(residentBytes(), before + (qint64(4) << 20)) << "new context " << round;
#endif
      // A thousand locals in each of 900 calls reach 14 MB into the stack.
      EXPECT_EQ(evalText(cx, deep).toStdString(), "900");
    }
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(residentBytes(), before + (qint64(4) << 20)) << "destroyed context " << round;
#endif
  }
}

// Array methods given a length no array can have refuse it as sort does, instead of walking four
// billion indices until the time limit ends the run; an array within the limit still works.
TEST(Scale, ArrayMethodsRefuseLengthsNoArrayCanHave) {
  static const EvalCase cases[] = {
      {"var a = []; a.length = 4294967295; a.join()", "throw RangeError: array too long"},
      {"a.join('')", "throw RangeError: array too long"},
      {"a.toString()", "throw RangeError: array too long"},
      {"a.reverse()", "throw RangeError: array too long"},
      {"a.slice(0)", "throw RangeError: array too long"},
      {"[].concat(a)", "throw RangeError: array too long"},
      {"a.shift()", "throw RangeError: array too long"},
      {"a.sort()", "throw RangeError: array too long"},
      // The slice's range counts, not the array's length.
      {"var c = []; c.length = 4294967295; c[7] = 'x'; c.slice(5, 9)[2]", "x"},
      {"a.length + ':' + c.length", "4294967295:4294967295"},
      {"var b = [1, 2, 3]; b.length = 5; b.reverse().length + ':' + b[4]", "5:1"},
  };
  expectAll(cases, sizeof cases / sizeof cases[0]);
}

namespace {

// The worst inputs of the text operations: megabytes of "a" searched for a pattern that almost
// matches everywhere, texts whose every character grows when its case is mapped. `s` is `unit`
// doubled up to the size; `ab` is 2048 "a" and a "b", `ba` a "b" and 2048 "a".
struct TextWork {
  const char* unit;
  const char* operation;
};

const TextWork kTextWork[] = {
    {"\u00df", "s.toUpperCase()"},
    {"\u0130", "s.toLowerCase()"},
    {"a", "s.indexOf(ab)"},
    {"a", "s.indexOf(ba)"},
    {"a", "s.lastIndexOf(ab)"},
    {"a", "s.lastIndexOf(ba)"},
    {"a", "s.search(ab)"},
    {"a", "s.split(ab)"},
    {"a", "s.split(ba)"},
    {"a", "s.replace(ab, 'x')"},
    {"a", "s.replace(ba, 'x')"},
    {" a", "s.trim()"},
    // Sorting texts that differ only at their ends compares them whole.
    {"a", "[s + 3, s + 1, s + 4, s + 1, s + 5, s + 9, s + 2, s + 6].sort()"},
};

QString textWorkSetup(const TextWork& w, qsizetype size) {
  return QStringLiteral(
             "var s = '%1'; while (s.length < %2) s = s + s;"
             " var q = 'a'; while (q.length < 2048) q = q + q; var ab = q + 'b'; var ba = 'b' + q; var r;")
      .arg(QString::fromUtf8(w.unit))
      .arg(size);
}

}  // namespace

// The text operations count their work as they go, in proportion to what they compare, scan and
// make: on their worst inputs from 2^16 to 2^22 characters, each doubling of the text at most
// doubles the work counted (a search that compared the whole pattern at every position would grow
// with the pattern as well, and counted nothing at all before). Instructions under callgrind for
// the same table: bench/ecmascript_text_counts.py.
TEST(Scale, TextOperationsWorkInLinearTime) {
  for (const TextWork& w : kTextWork) {
    U64 previous = 0;
    for (qsizetype size = qsizetype(1) << 16; size <= (qsizetype(1) << 22); size *= 2) {
      ESContext cx;
      ASSERT_EQ(evalText(cx, textWorkSetup(w, size)).toStdString(), "undefined") << w.operation;
      const U64 before = cx.workDone();
      ASSERT_EQ(evalText(cx, QStringLiteral("r = %1; 0").arg(QLatin1String(w.operation))).toStdString(), "0")
          << w.operation;
      const U64 work = cx.workDone() - before;
      EXPECT_GE(work, static_cast<U64>(size) / 256) << w.operation << " at " << size;
      if (previous > 0) {
        EXPECT_LT(static_cast<double>(work) / static_cast<double>(previous), 2.5)
            << w.operation << " at " << size;
      }
      previous = work;
    }
  }
}

// A host that holds each run to a budget of the work the natives count, as a time limit would
// hold it to a time.
class WorkBudget : public ESContext {
 public:
  bool continueExecution() override {
    if (budget == 0 || workDone() < start + budget) return true;
    ++refused;
    stoppedAt = workDone();
    return false;
  }
  U64 start = 0;
  U64 budget = 0;
  U64 stoppedAt = 0;
  long refused = 0;
};

// The limit stops every text operation while it runs, soon after the budget is spent (the hook
// is asked every 4096 units of work), and the context stays usable.
TEST(Scale, TextOperationsStopAtTheAbortHook) {
  const qsizetype size = qsizetype(1) << 22;
  const QString operation = QStringLiteral("r = %1; 'done'");
  for (const TextWork& w : kTextWork) {
    WorkBudget whole;
    ASSERT_EQ(evalText(whole, textWorkSetup(w, size)).toStdString(), "undefined") << w.operation;
    whole.start = whole.workDone();
    ASSERT_EQ(evalText(whole, operation.arg(QLatin1String(w.operation))).toStdString(), "done")
        << w.operation;
    const U64 full = whole.workDone() - whole.start;

    WorkBudget cx;
    ASSERT_EQ(evalText(cx, textWorkSetup(w, size)).toStdString(), "undefined") << w.operation;
    cx.start = cx.workDone();
    cx.budget = 1024;
    const ESCompletion c = cx.evaluate("op.js", operation.arg(QLatin1String(w.operation)));
    EXPECT_EQ(c.kind, ES_NORMAL) << w.operation;
    EXPECT_TRUE(cx.wasAborted()) << w.operation;
    EXPECT_EQ(cx.refused, 1) << w.operation;
    // Stopped half-way at the latest: well before it, but a single comparison of two long texts
    // counts as much work as they are long.
    EXPECT_LT(cx.stoppedAt - cx.start, full / 2) << w.operation;
    cx.budget = 0;
    EXPECT_EQ(evalText(cx, "typeof r + ':' + s.charAt(1)").toStdString(),
              std::string("undefined:") + (w.unit[0] == ' ' ? "a" : QString::fromUtf8(w.unit).toStdString()))
        << w.operation;
  }
}
