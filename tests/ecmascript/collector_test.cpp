// The collector: what it reclaims, what it must keep (values that only a run in progress, a native
// or the host holds), the limits on texts and arrays, and memory over many evaluations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>

#include "ecmascript/code.h"
#include "ecmascript/string_cell.h"
#include "eval_helper.h"
#include "failing_allocations.h"

namespace {

// A helper every case below can call to make garbage: with a collection at every safe point,
// anything only a native stack frame holds across it would be reclaimed under the script.
const char* const kChurn =
    "function churn() { var junk = []; for (var i = 0; i < 50; i++) junk.push({n: i, t: 'x' + i});"
    " return 0; }\n";

I64 liveFunctionCodes(const ESContext& cx) {
  I64 n = 0;
  for (const ESCode* c : cx.functionCodes) n += c ? 1 : 0;
  return n;
}

// Resident set size of this process in bytes, from the kernel's own counters.
qint64 residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  if (fields.size() < 2) return -1;
  return fields[1].toLongLong() * sysconf(_SC_PAGESIZE);
}

// Live values of every kind the marking follows (objects, arrays, a long chain, a text built piece
// by piece, a closure), enough for the mark stacks to grow many times, and garbage beside them.
const char* const kMixedHeap =
    "var live = []; for (var i = 0; i < 3000; i++) live.push({n: i, name: 'n' + i});\n"
    "var chain = null; for (var j = 0; j < 3000; j++) chain = {next: chain, j: j};\n"
    "var text = ''; for (var k = 0; k < 2000; k++) text = text + 'piece' + k + ';';\n"
    "function make(x) { return function () { return x; }; } var kept = make(7);\n"
    "var garbage; for (var g = 0; g < 3000; g++) garbage = {g: g, t: 'garbage' + g, f: make(g)};\n"
    "(function () { var tmp = []; for (var h = 0; h < 2000; h++) tmp.push([h]); })(); garbage = null; 0";
const char* const kMixedHeapValues =
    "live[2999].name + ':' + chain.next.j + ':' + text.length + ':' + kept()";

}  // namespace

TEST(Collector, ReclaimsWhatNoRootReaches) {
  ESContext cx;
  cx.collectGarbage();
  const ESHeapStats before = cx.heapStats();
  // Closures with activation objects, texts built piece by piece, arrays: all garbage at the end
  // except what the global k keeps.
  EXPECT_EQ(evalText(cx,
                     "function mk(n) { var c = n; return function () { return c++; }; }"
                     "for (var i = 0; i < 2000; i++) { var f = mk(i); f(); var s = ''; "
                     "for (var j = 0; j < 40; j++) s = s + 'abcdefgh' + j; var a = [s, f, {s: s}]; }"
                     "var k = {keep: [1, 2, 3], text: s.slice(0, 8) + '!'}; k.text")
                .toStdString(),
            "abcdefgh!");
  // Nothing of the loop outlives it but the last f, a and s.
  cx.collectGarbage();
  const ESHeapStats after = cx.heapStats();
  EXPECT_GT(after.collections, before.collections + 1);  // also on its own, during the loop
  EXPECT_LT(after.objects - before.objects, 40);
  EXPECT_LT(after.texts - before.texts, 20);
  EXPECT_LT(after.textUnits - before.textUnits, 2000);
  // What the globals hold is intact.
  EXPECT_EQ(evalText(cx, "k.keep.join('-') + k.text + a[1]() + a[2].s.length").toStdString(),
            "1-2-3abcdefgh!2000" + std::to_string(40 * 8 + 10 + 30 * 2));
}

// Values that only a run in progress holds (a caller's frame, temporaries on the value stack, a
// with object, the object under construction, a native's arguments) survive collections that
// happen while they are held. Each case also runs without the forced collections: both must agree.
TEST(Collector, KeepsValuesThatRunsInProgressHold) {
  static const EvalCase cases[] = {
      {"function outer() { var o = {v: 'kept'}; var t = 'a' + 'b' + o.v; churn(); return o.v + t; } outer()",
       "keptabkept"},
      {"function g() { return [{a: 1}, churn(), {b: 2}, churn()]; } var r = g(); r[0].a + r[2].b", "3"},
      {"'' + {x: 1}.x + churn() + ['p', 'q'].concat([churn()]).join('')", "10pq0"},
      {"var ws; with ({w: 5, s: 'w' + 5}) { churn(); ws = w + s; } ws", "5w5"},
      {"function C() { this.x = 'c'; churn(); this.y = 2; } var c = new C(); c.x + c.y", "c2"},
      {"function mk() { var n = {k: 10}; return function () { churn(); return n.k++; }; }"
       " var f = mk(); churn(); f(); f() + f()",
       "23"},
      {"function f() { var o = {q: 3}; return eval('churn(); 1') + o.q; } f()", "4"},
      {"var o = {valueOf: function () { churn(); return 2; }}; 'x' + o + (o * o)", "x24"},
      {"var a = [3, 1, 2]; a.sort(function (p, q) { churn(); return p - q; }); a.join()", "1,2,3"},
      {"function r(n) { if (n == 0) { churn(); return 'end'; } var t = 't' + n; return r(n - 1) + t; } r(30)",
       "endt1t2t3t4t5t6t7t8t9t10t11t12t13t14t15t16t17t18t19t20t21t22t23t24t25t26t27t28t29t30"},
      {"var big = ''; for (var i = 0; i < 30; i++) { big = big + 'chunk of text ' + i + ';'; churn(); }"
       " big.length + ':' + big.slice(-5)",
       "500:t 29;"},
      {"var failing = function () { churn(); return [].sort(5); }; typeof eval('failing()')", "undefined"},
  };
  for (const bool always : {false, true}) {
    ESContext cx;
    cx.setCollectAtEverySafePoint(always);
    ASSERT_EQ(cx.evaluate("churn.js", kChurn).kind, ES_NORMAL);
    for (const EvalCase& c : cases) {
      EXPECT_EQ(evalText(cx, QString::fromUtf8(c.source)).toStdString(), c.expected)
          << (always ? "with collections: " : "") << c.source;
      EXPECT_EQ(cx.stackTop, 0);
    }
    if (always) {
      EXPECT_GT(cx.heapStats().collections, 1000);
    }
  }
}

// A native's callbacks are collected in as the script around them is: a sort's comparisons and a join's
// element texts make garbage at every call, and what the native holds meanwhile (the elements being sorted,
// even once the comparator emptied the array; the array; the text so far) stays. Results as node gives
// them for 2000 records; with a collection at every safe point, as the same script gives them on 60.
TEST(Collector, CollectsInsideANativesCallbacks) {
  const char* const setup =
      "function Rec(i) { this.k = 'k' + ((i * 7919) % 2003); this.i = i; }\n"
      "Rec.prototype.toString = function () { var box = {t: 'r' + this.i}; churn(); return box.t; };\n"
      "function fill(n) { var a = []; for (var i = 0; i < n; i++) a.push(new Rec(i)); return a; }\n"
      "function byKeys(p, q) { var x = p.k + ':' + p.i; var y = q.k + ':' + q.i; var junk = {x: x, y: y};\n"
      "  return x < y ? -1 : x > y ? 1 : 0; }\n";
  const struct {
    const char* source;
    const char* expected;  // for N = 2000
  } cases[] = {
      {"var a = fill(N); a.sort(byKeys); a[0].k + '/' + a[0].i + ',' + a[N - 1].k + '/' + a[N - 1].i + ',' + "
       "a[N >> 1].k",
       "k0/0,k9/1486,k1901"},
      {"var b = fill(N); var t = b.join(';'); t.length + ':' + t.slice(0, 12) + ':' + t.slice(-6)",
       "10889:r0;r1;r2;r3;:;r1999"},
      {"var c = fill(N); var s = c.toString(); s.length + ':' + s.slice(-6)", "10889:,r1999"},
      {"var d = fill(N); d.sort(function (p, q) { d.length = 0; return byKeys(q, p); });"
       " d.length + ':' + d[0].k + '/' + d[0].i",
       "2000:k9/1486"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    ESContext cx;
    ASSERT_EQ(cx.evaluate("churn.js", QString::fromLatin1(kChurn) + setup + "var N = 2000;").kind, ES_NORMAL);
    const I64 before = cx.heapStats().collections;
    EXPECT_EQ(evalText(cx, QString::fromUtf8(c.source)).toStdString(), c.expected);
    // Held off until the native returns, there would be one collection at most.
    EXPECT_GE(cx.heapStats().collections - before, 3);

    QString small[2];
    for (const bool always : {false, true}) {
      ESContext stressed;
      stressed.setCollectAtEverySafePoint(always);
      ASSERT_EQ(stressed.evaluate("churn.js", QString::fromLatin1(kChurn) + setup + "var N = 60;").kind,
                ES_NORMAL);
      small[always] = evalText(stressed, QString::fromUtf8(c.source));
    }
    EXPECT_EQ(small[true].toStdString(), small[false].toStdString());
  }
}

TEST(Collector, PinnedValuesOutliveEvaluations) {
  ESContext cx;
  ESCompletion c = cx.evaluate("host.js", "({name: 'task list', rows: [1, 2, 3]})");
  ASSERT_EQ(c.kind, ES_NORMAL);
  ESPinned pin(&cx, c.result);
  ESPinned copy = pin;
  ESValue text = cx.newString(QStringLiteral("a text the host keeps"));
  ESPinned pinnedText(&cx, text);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(
        cx.evaluate("garbage.js", "for (var i = 0; i < 5000; i++) { var o = {i: i, s: 'g' + i}; }").kind,
        ES_NORMAL);
    cx.collectGarbage();
  }
  EXPECT_EQ(propertyText(cx, pin.value(), "name").toStdString(), "task list");
  EXPECT_EQ(cx.toString(pinnedText.value()).toStdString(), "a text the host keeps");
  // Handed back to a script, the object is whole.
  ESObject* global = cx.globalObject;
  global->objectClass->put(&cx, global, ESAtom::intern("fromHost"), copy.value());
  pin.reset();
  copy.reset();
  EXPECT_EQ(evalText(cx, "fromHost.rows.join('+')").toStdString(), "1+2+3");
  cx.collectGarbage();
  const I64 withGlobal = cx.heapStats().objects;
  ASSERT_EQ(cx.evaluate("drop.js", "fromHost = null").kind, ES_NORMAL);
  cx.collectGarbage();
  EXPECT_LT(cx.heapStats().objects, withGlobal);  // the object and its rows array went
}

TEST(Collector, HandlesDetachFromTheirContext) {
  ESPinned outlives;
  {
    ESContext cx;
    outlives = ESPinned(&cx, ESValue::number(1));
  }
  EXPECT_EQ(outlives.value().asNumber(), 1);
  outlives.reset();  // nothing to unlink any more
}

TEST(Collector, ReleasesTheCodeOfFunctionsNoLongerMade) {
  ESContext cx;
  ASSERT_EQ(cx.evaluate("keep.js", "function keeper() { return function (x) { return x * 2; }; }").kind,
            ES_NORMAL);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(cx.evaluate("run.js",
                          "function once(a) { return function () { return a; }; } once(1)();"
                          "var g = function () { return 'anon'; }; g()")
                  .kind,
              ES_NORMAL);
  }
  cx.collectGarbage();
  // keeper and its inner function; once, its inner function and g of the last run only.
  EXPECT_LE(liveFunctionCodes(cx), 5);
  EXPECT_EQ(evalText(cx, "keeper()(21) + g()").toStdString(), "42anon");
}

// Atoms go with the last thing that holds them: a property key or value, a code block's name,
// a pinned value, another context. A context collecting at every point sweeps atoms whenever
// one was made since the last sweep.
TEST(Collector, ReleasesAtomsNothingHolds) {
  ESContext other;
  ASSERT_EQ(other.evaluate("other.js", "var mine = {}; mine['held by the other context'] = 1;").kind,
            ES_NORMAL);
  ESContext cx;
  cx.setCollectAtEverySafePoint(true);
  ESPinned pinned(&cx, ESValue::atom(ESAtom::intern(QStringLiteral("held by a pin"))));
  ASSERT_EQ(cx.evaluate("names.js",
                        "var keep = {}; keep['held as ' + 'a key'] = 'held as ' + 'a value';"
                        " keep.v = keep['held as a key']; keep.t = typeof keep;"
                        " var list = []; for (var k in keep) list.push(k);"
                        " var drop = {}; drop['dropped ' + 'key'] = 1; drop = null;"
                        " function f() { return 'held by ' + 'code'.length + g.named; }")
                .kind,
            ES_NORMAL);
  cx.collectGarbage();
  for (const char* held : {"held as a key", "keep", "named", "code", "held by the other context",
                           "held by a pin", "length", "undefined", "Object.prototype.toString"}) {
    EXPECT_NE(ESAtom::find(QString::fromLatin1(held)), nullptr) << held;
  }
  EXPECT_EQ(ESAtom::find(QStringLiteral("dropped key")), nullptr);
  // The pin lets go, the global is overwritten: their atoms go at the next sweep.
  pinned.reset();
  EXPECT_EQ(evalText(cx, "keep = null; list = null; 'x' + 1").toStdString(), "x1");
  cx.collectGarbage();
  EXPECT_EQ(ESAtom::find(QStringLiteral("held by a pin")), nullptr);
  EXPECT_EQ(ESAtom::find(QStringLiteral("held as a key")), nullptr);
  EXPECT_NE(ESAtom::find(QStringLiteral("held by the other context")), nullptr);
  // What the scripts hold still works, in both contexts.
  EXPECT_EQ(evalText(cx, "typeof f + f.length").toStdString(), "function0");
  EXPECT_EQ(evalText(other, "mine['held by the other ' + 'context']").toStdString(), "1");
}

// Hostile uses of names while atoms are swept at every point where a collection may happen:
// keys that for-in lists while its body deletes them and makes new ones, names held only by a
// text, by compiled code before any object has them, by a thrown error's message, by eval'd
// closures, sparse indices above the prebuilt atoms, names made inside a sort comparator. Each
// round runs in a fresh context, the names of the last one released, while another context
// lives; the answer is node's. (Under the sanitizer, a name released while held is a use after
// free.)
TEST(Collector, NamesStayWhileHeldUnderSweepsAtEveryPoint) {
  static const char kScript[] = R"js(
var out = [];
// keys listed by for-in while the body deletes them and makes new names
var o = {}; for (var i = 0; i < 50; i++) o['k' + i] = i;
var seen = 0; for (var k in o) { if (!o.hasOwnProperty(k)) continue; delete o[k]; o['new' + k] = 1; seen++; }
out.push(seen);
// names held only by a string value, then used again as keys
var held = []; for (var i = 0; i < 200; i++) { var t = {}; t['s' + i] = 1; for (var q in t) if (t.hasOwnProperty(q)) held.push(q); }
var back = {}; for (var i = 0; i < held.length; i++) back[held[i]] = i;
out.push(back['s199'] + ':' + held[150]);
// a name held by compiled code before any object has it
function later() { return this.neverMadeYet; }
var g = {}; g['never' + 'MadeYet'] = 'found'; g.later = later; out.push(g.later());
// sparse index keys above the prebuilt ones, deleted and written again
var a = []; for (var i = 0; i < 100; i++) a[5000 + i * 7] = i;
var n = 0; for (var k in a) if (a.hasOwnProperty(k) && k != 'length') n += +k; out.push(n);
for (var i = 0; i < 100; i += 2) delete a[5000 + i * 7];
var m = 0; for (var k in a) if (a.hasOwnProperty(k) && k != 'length') m++; out.push(m);
// a name held by a thrown error's message
var err = new Error('msg' + 42); out.push(err.message);
// names made by eval, read back by a closure
var get = eval('(function () { var v' + 'x = 7; return function () { return vx; }; })()');
out.push(get());
// sort comparator making names
var words = []; for (var i = 0; i < 30; i++) words.push('w' + ((i * 7) % 30));
words.sort(function (p, q) { var z = {}; z[p + q] = 1; return p < q ? -1 : p > q ? 1 : 0; });
out.push(words[0] + words[29]);
out.join(',');
)js";
  ESContext other;
  ASSERT_EQ(evalText(other, "var keep = {}; keep['k' + 1] = 's' + 150; keep.k1").toStdString(), "s150");
  for (int round = 0; round < 3; ++round) {
    ESContext cx;
    cx.setCollectAtEverySafePoint(true);
    EXPECT_EQ(evalText(cx, QString::fromLatin1(kScript)).toStdString(),
              "50,199:s150,found,534650,50,msg42,7,w0w9")
        << "round " << round;
    EXPECT_EQ(cx.stackTop, 0);
  }
  EXPECT_EQ(evalText(other, "keep['k1'] + keep.k1.length").toStdString(), "s1504");
}

TEST(Limits, TextsAndArraysRaiseRangeErrorBeforeAllocating) {
  static const EvalCase cases[] = {
      {"var s = 'x'; while (true) s = s + s;", "throw RangeError: text too long"},
      {"var t = 'y'; for (var i = 0; i < 16; i++) t += t; t.length", "65536"},
      {"t + 'z'", "throw RangeError: text too long"},
      {"t.concat('z')", "throw RangeError: text too long"},
      {"t.slice(0, 40000).replace('y', 'yy')", "throw RangeError: text too long"},
      {"[t, 'z'].join('')", "throw RangeError: text too long"},
      {"[t.slice(1), 'z'].join('').length", "65536"},
      {"var a = []; for (var i = 0; i < 5000; i++) a.push(i);", "throw RangeError: array too long"},
      {"a.length", "4096"},
      {"var b = new Array(100000); b.length", "100000"},
      {"b.sort()", "throw RangeError: array too long"},
      {"t.slice(0, 5000).split('').length", "throw RangeError: array too long"},
      {"var c = []; c[3000000] = 1; c.length + ':' + c[3000000]", "3000001:1"},
  };
  ESContext cx;
  cx.maxTextLength = 1 << 16;
  cx.maxArrayLength = 4096;
  for (const EvalCase& c : cases) {
    EXPECT_EQ(evalText(cx, QString::fromUtf8(c.source)).toStdString(), c.expected) << c.source;
  }
}

TEST(Limits, DefaultTextLimitStopsDoublingEarly) {
  // Doubling makes concatenations, not copies, so the limit is reached without the memory.
  ESContext cx;
  const qint64 rss = residentBytes();
  EXPECT_EQ(evalText(cx, "var s = 'x'; var n = 0; while (true) { s = s + s; n++; }").toStdString(),
            "throw RangeError: text too long");
  EXPECT_EQ(evalText(cx, "n + ':' + s.length").toStdString(), "26:67108864");
  if (rss > 0) {
    EXPECT_LT(residentBytes() - rss, qint64(64) << 20);
  }
}

// A plug-in script runs at every halt of a session that can last hours: evaluating a closure- and
// text-heavy script over and over must leave the heap, the atom table and the process as they were.
TEST(Memory, RepeatedEvaluationStaysFlat) {
  const QString script = QStringLiteral(
      "function makeCounter(start) { var n = start; return function (d) { n = n + d; return n; }; }\n"
      "var texts = [];\n"
      "for (var i = 0; i < 60; i++) {\n"
      "  var c = makeCounter(i); var s = '';\n"
      "  for (var j = 0; j < 12; j++) s = s + 'piece' + c(j) + ',';\n"
      "  texts.push({text: s, next: function () { return c(1); }});\n"
      "}\n"
      "texts.length + ':' + texts[59].text.split(',').length");
  ESContext cx;
  ESHeapStats settled;
  qint64 settledRss = 0;
  I32 atoms = 0;
  I64 codes = 0;
  for (int run = 1; run <= 1000; ++run) {
    ESCompletion c = cx.evaluate("repeat.js", script);
    ASSERT_EQ(c.kind, ES_NORMAL);
    ASSERT_EQ(cx.toString(c.result).toStdString(), "60:13");
    if (run == 10) {
      cx.collectGarbage();
      settled = cx.heapStats();
      settledRss = residentBytes();
      atoms = ESAtom::count();
      codes = liveFunctionCodes(cx);
    }
  }
  cx.collectGarbage();
  const ESHeapStats end = cx.heapStats();
  EXPECT_GT(end.collections, settled.collections + 1);  // it collected on its own on the way
  EXPECT_EQ(end.objects, settled.objects);
  EXPECT_EQ(end.texts, settled.texts);
  EXPECT_EQ(end.textUnits, settled.textUnits);
  EXPECT_EQ(ESAtom::count(), atoms);
  EXPECT_EQ(liveFunctionCodes(cx), codes);
  std::printf("resident size after run 10: %lld bytes, after run 1000: %lld bytes\n",
              static_cast<long long>(settledRss), static_cast<long long>(residentBytes()));
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizer keeps freed memory in quarantine, so the process's size says nothing there.
  ASSERT_GT(settledRss, 0);
  EXPECT_LE(residentBytes(), settledRss + settledRss / 10)
      << "resident size after run 10: " << settledRss << ", after run 1000: " << residentBytes();
#endif
}

// A collection that runs out of memory, at each of its own allocations in turn (the mark stacks,
// the lists of live code, the atom sweep), still finishes: it keeps every live value, reclaims the
// garbage, and the context and the others collect on as before (a collection that gave up once
// used to leave its context unable to collect again, and other contexts unable to sweep atoms).
TEST(Collector, FinishesWhenItsOwnAllocationsFail) {
  ESContext reference;
  ASSERT_EQ(evalText(reference, kMixedHeap).toStdString(), "0");
  reference.collectGarbage();
  const ESHeapStats expected = reference.heapStats();
  const std::string values = evalText(reference, kMixedHeapValues).toStdString();
  ESContext other;
  // Until the collection makes fewer allocations than the one to fail (how many the atom sweep
  // makes depends on the atoms the earlier rounds left).
  long n = 1;
  for (bool failed = true; failed; ++n) {
    ESContext cx;
    ASSERT_EQ(evalText(cx, kMixedHeap).toStdString(), "0");
    const I64 collections = cx.heapStats().collections;
    failing_allocations::failAt(n);
    EXPECT_NO_THROW(cx.collectGarbage()) << "allocation " << n;
    failing_allocations::stop();
    failed = failing_allocations::failed();
    EXPECT_EQ(cx.heapStats().collections, collections + 1) << "allocation " << n;
    EXPECT_EQ(cx.heapStats().objects, expected.objects) << "allocation " << n;
    EXPECT_EQ(cx.heapStats().texts, expected.texts) << "allocation " << n;
    EXPECT_EQ(evalText(cx, kMixedHeapValues).toStdString(), values) << "allocation " << n;

    EXPECT_EQ(evalText(cx, "for (var x = 0; x < 3000; x++) garbage = {x: x, t: 'x' + x}; garbage = null; 0")
                  .toStdString(),
              "0");
    cx.collectGarbage();
    EXPECT_EQ(cx.heapStats().collections > collections + 1 && cx.heapStats().objects == expected.objects,
              true)
        << "allocation " << n;
    const I32 atoms = ESAtom::count();
    EXPECT_EQ(
        evalText(other, QStringLiteral("var o = {}; for (var i = 0; i < 500; i++) o['fresh%1_' + i] = i;"
                                       " o = null; 0")
                            .arg(n))
            .toStdString(),
        "0");
    other.collectGarbage();
    EXPECT_LE(ESAtom::count(), atoms + 10) << "allocation " << n;
  }
  EXPECT_GT(n, 12);  // the mark stacks alone grow more often
}

// An evaluation that runs out of memory at any of its allocations (compiling, running, in the
// collections that happen on the way) ends with std::bad_alloc for the host, or finishes where the
// engine could do without; either way the context runs the script again and collects on. With a
// collection at every safe point, one allocation in 100 fails in turn.
TEST(Collector, ContextRunsOnAfterAnEvaluationRanOutOfMemory) {
  const QString script = QStringLiteral(
      "function Item(i) { this.i = i; this.s = 'v' + i; } var o = {list: []};"
      " for (var i = 0; i < 40; i++) o.list.push(new Item(i));"
      " var t = ''; for (var j = 0; j < 40; j++) t = t + o.list[j].s + ',';"
      " o.list.length + ':' + t.split(',').length + ':' + o.list[39].s");
  for (const bool everySafePoint : {false, true}) {
    long n = 1;
    for (bool failed = true; failed; n += everySafePoint ? 100 : 1) {
      ESContext cx;
      cx.setCollectAtEverySafePoint(everySafePoint);
      failing_allocations::failAt(n);
      try {
        evalText(cx, script);
      } catch (const std::bad_alloc&) {
      }
      failing_allocations::stop();
      failed = failing_allocations::failed();
      ASSERT_EQ(evalText(cx, script).toStdString(), "40:41:v39") << "allocation " << n;
      const I64 collections = cx.heapStats().collections;
      cx.collectGarbage();
      EXPECT_GT(cx.heapStats().collections, collections) << "allocation " << n;
      EXPECT_EQ(cx.stackTop, 0) << "allocation " << n;
    }
    std::printf("%s: %ld allocations\n",
                everySafePoint ? "collecting at every safe point" : "collecting as usual", n);
    EXPECT_GT(n, 200);
  }
}

// Freed text cells keep their short texts' buffers for the next joined texts: a buffer the host still
// shares (a copy of a value's text) is never written again, and each new text is its own, however
// the buffers are handed round.
TEST(Collector, ReusedTextBuffersAreNeverShared) {
  ESContext cx;
  const ESCompletion held = cx.evaluate(QStringLiteral("test.js"), QStringLiteral("var h = 'ab' + 1; h"));
  ASSERT_EQ(held.kind, ES_NORMAL);
  ASSERT_TRUE(held.result.asString());
  const QString copy = held.result.text();  // shares the cell's buffer
  EXPECT_EQ(evalText(cx, QStringLiteral("h = null; 0")), QStringLiteral("0"));
  cx.collectGarbage();
  cx.setCollectAtEverySafePoint(true);
  EXPECT_EQ(
      evalText(cx, QStringLiteral("var t = []; for (var i = 0; i < 300; i++) t.push('x' + (i % 7) + ';');\n"
                                  "var u = []; for (var j = 0; j < 300; j++) u.push('zz' + j);\n"
                                  "var ok = 0; for (var k = 0; k < 300; k++) {\n"
                                  "  if (t[k] == 'x' + (k % 7) + ';' && u[k] == 'zz' + k) ok++; }\n"
                                  "ok + ':' + t.join('').length + ':' + u.join('').length")),
      QStringLiteral("300:900:1390"));
  cx.setCollectAtEverySafePoint(false);
  cx.collectGarbage();
  EXPECT_EQ(evalText(cx, QStringLiteral("var w = ''; for (var m = 0; m < 500; m++) w = 'a' + m; w")),
            QStringLiteral("a499"));
  EXPECT_EQ(copy, QStringLiteral("ab1"));
}
