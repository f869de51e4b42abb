// The script context: evaluation, calls, constructions, host conversions, and how it stays sound
// after errors, stopped runs and runaway recursion.
#include <gtest/gtest.h>

#include <pthread.h>

#include <QElapsedTimer>
#include <functional>
#include <memory>

#include "ecmascript/native_error.h"
#include "eval_helper.h"

namespace {

// Stops every run once the time limit has passed, as the plug-in host does.
class TimedContext : public ESContext {
 public:
  bool continueExecution() override { return limitMs <= 0 || timer.elapsed() < limitMs; }
  QElapsedTimer timer;
  qint64 limitMs = 0;
};

ESObject* global(ESContext& cx, const char* name) {
  ESValue v;
  cx.lookupName(ESAtom::intern(QString::fromLatin1(name)), v);
  return v.asObject();
}

}  // namespace

TEST(Context, EvaluateAnswersCompletionRecords) {
  ESContext cx;
  ESCompletion c = cx.evaluate("empty.js", "");
  EXPECT_EQ(c.kind, ES_NORMAL);
  EXPECT_TRUE(c.value()->isUndefined());
  EXPECT_TRUE(c.message.isEmpty());

  c = cx.evaluate("calc.js", "6 * 7");
  EXPECT_EQ(c.kind, ES_NORMAL);
  EXPECT_EQ(cx.toString(c.result).toStdString(), "42");

  c = cx.evaluate("plugin.js", "var a = 1;\nnoSuchFunction();\n");
  ASSERT_EQ(c.kind, ES_THROW);
  EXPECT_EQ(propertyText(cx, c.result, "message").toStdString(), "not a function object");
  EXPECT_EQ(propertyText(cx, c.result, "name").toStdString(), "TypeError");
  EXPECT_EQ(propertyText(cx, c.result, "fileName").toStdString(), "plugin.js");
  EXPECT_EQ(propertyText(cx, c.result, "lineNumber").toStdString(), "2");
  EXPECT_EQ(propertyText(cx, c.result, "sourceLine").toStdString(), "noSuchFunction();");

  c = cx.evaluate("bad.js", "var = 3;");
  ASSERT_EQ(c.kind, ES_THROW);
  EXPECT_EQ(propertyText(cx, c.result, "name").toStdString(), "SyntaxError");
  EXPECT_EQ(propertyText(cx, c.result, "lineNumber").toStdString(), "1");
}

TEST(Context, LaterEvaluationsSeeEarlierFunctions) {
  ESContext cx;
  ASSERT_EQ(cx.evaluate("lib.js", "function twice(x) { return 2 * x; }").kind, ES_NORMAL);
  EXPECT_EQ(evalText(cx, "twice(21)").toStdString(), "42");
}

TEST(Context, FailedEvaluationsRestoreTheRegisters) {
  ESContext cx;
  ESObject* thisBefore = cx.thisObject;
  for (int i = 0; i < 1000; ++i) {
    // Throws from inside a with scope, three calls deep, with temporaries on the stack.
    ESCompletion c = cx.evaluate("t.js",
                                 "function g() { with ({}) { return 1 + [2, 3, h()]; } }"
                                 "function f(a, b) { return 1 + g(); } 5 + f(1, 2)");
    ASSERT_EQ(c.kind, ES_THROW);
    EXPECT_EQ(cx.stackTop, 0);
    EXPECT_EQ(cx.scopeChain, nullptr);
    EXPECT_EQ(cx.thisObject, thisBefore);
    EXPECT_EQ(cx.argumentCount, 0);
    EXPECT_EQ(cx.argumentsBase, nullptr);
    EXPECT_EQ(cx.callDepth, 0);
  }
  // A with scope left over would make x resolve to the with object here.
  EXPECT_EQ(evalText(cx, "var x = 'global'; x").toStdString(), "global");
}

namespace {

// Runs fn on a thread of its own with a native stack of the given size.
void OnSmallStack(size_t bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace

// Calls from script to script nest as deep as the value stack holds them, on a thread whose native
// stack could not hold a thousand native frames of the interpreter; endless recursion is the value
// stack's engine fault, and recursion that goes through natives stops as a script error before the
// native stack runs out.
TEST(Context, RecursionIsBoundedByTheValueStackNotTheNativeStack) {
  OnSmallStack(size_t(256) << 10, [] {
    ESContext cx;
    const EvalCase cases[] = {
        {"function d(n) { return n == 0 ? 0 : 1 + d(n - 1); } d(1000)", "1000"},
        {"d(200000)", "200000"},
        // A walk of a list made by a recursive constructor, as a plug-in walks task records.
        {"function T(n) { this.next = n ? new T(n - 1) : null; }"
         "function len(t) { return t ? 1 + len(t.next) : 0; } len(new T(100000))",
         "100001"},
        {"function odd(n) { return n == 0 ? false : even(n - 1); }"
         "function even(n) { return n == 0 ? true : odd(n - 1); } even(150001)",
         "false"},
        {"function f(n) { return f(n + 1) + 1; } f(0)", "fatal: virtual machine stack too small"},
        {"function C() { return new C(); } new C()", "fatal: virtual machine stack too small"},
        {"function g(a, b, c, d) { var x, y, z; return g(a, b, c, d); } g(1, 2, 3, 4)",
         "fatal: virtual machine stack too small"},
        // Through natives: toString that converts its own object, a comparator that sorts again.
        {"var o = {}; o.toString = function () { return '' + o; }; '' + o",
         "throw RangeError: too much recursion"},
        {"function s(n) { var r = 0; [2, 1].sort(function (a, b) { r = s(n + 1); return a - b; }); return r; "
         "}"
         " s(0)",
         "throw RangeError: too much recursion"},
        {"function s2(n) { var r = 0; if (n) [2, 1].sort(function (a, b) { r = s2(n - 1) + 1; return a - b; "
         "});"
         " return r; } s2(20)",
         "20"},
        {"d(300000) - d(5)", "299995"},
    };
    for (const EvalCase& c : cases) {
      EXPECT_EQ(evalText(cx, QString::fromUtf8(c.source)).toStdString(), c.expected) << c.source;
      EXPECT_EQ(cx.stackTop, 0) << c.source;
      EXPECT_EQ(cx.callDepth, 0) << c.source;
      EXPECT_EQ(cx.scopeChain, nullptr) << c.source;
    }
    cx.collectGarbage();
    EXPECT_EQ(evalText(cx, "1 + 1").toStdString(), "2");
  });
}

TEST(Context, AbortHookStopsEndlessLoopsAndTheContextStaysUsable) {
  TimedContext cx;
  cx.limitMs = 100;
  cx.timer.start();
  QElapsedTimer wall;
  wall.start();
  ESCompletion c = cx.evaluate("loop.js", "function spin() { var i = 0; while (true) { i++; } } 1 + spin()");
  EXPECT_EQ(c.kind, ES_NORMAL);
  EXPECT_TRUE(cx.wasAborted());
  EXPECT_LT(wall.elapsed(), 5000);
  EXPECT_EQ(cx.stackTop, 0);
  EXPECT_EQ(cx.scopeChain, nullptr);
  // An endless loop inside a native's callback (sort's comparator) stops as well.
  cx.timer.restart();
  c = cx.evaluate("sort.js", "[3, 2, 1, 5, 4, 6, 7].sort(function (a, b) { for (;;) {} })");
  EXPECT_TRUE(cx.wasAborted());
  EXPECT_EQ(cx.stackTop, 0);
  // So does a native loop over a script-chosen length (the longest an array may have: a longer
  // one is refused at once, as the sort refuses it).
  cx.timer.restart();
  wall.restart();
  c = cx.evaluate("join.js", "var a = []; a.length = 16777216; a.join('x')");
  EXPECT_TRUE(cx.wasAborted());
  EXPECT_LT(wall.elapsed(), 5000);
  EXPECT_EQ(cx.stackTop, 0);
  cx.timer.restart();
  EXPECT_EQ(evalText(cx, "spin; 40 + 2").toStdString(), "42");
  EXPECT_FALSE(cx.wasAborted());
}

TEST(Context, NativeArgumentRule) {
  ESContext cx;
  // join is declared with length 1: called without arguments it sees undefined and uses ",".
  EXPECT_EQ(evalText(cx, "[1, 2].join()").toStdString(), "1,2");
  // Calling Function.prototype answers undefined.
  ESValue out;
  cx.invoke(cx.functionPrototype, cx.globalObject, 0, nullptr, out);
  EXPECT_TRUE(out.isUndefined());
  EXPECT_EQ(cx.stackTop, 0);
}

TEST(Context, CallingANonFunctionThrows) {
  ESContext cx;
  cx.sourceText = "x";
  ESObject* plain = cx.objectConstruct(0, nullptr);
  try {
    cx.callFunction(plain, cx.globalObject, 0);
    FAIL() << "no error";
  } catch (const ESException& e) {
    EXPECT_EQ(propertyText(cx, e.value, "message").toStdString(), "can only call function objects");
    EXPECT_EQ(propertyText(cx, e.value, "name").toStdString(), "TypeError");
  }
}

TEST(Context, ConstructOfSourceFunctions) {
  ESContext cx;
  ASSERT_EQ(cx.evaluate("c.js",
                        "function N() { return 5; } function O() { return {k: 1}; }"
                        "function P() {} P.prototype = 3;")
                .kind,
            ES_NORMAL);
  ESObject* n = cx.construct(global(cx, "N"), 0, nullptr);
  ESObject* o = cx.construct(global(cx, "O"), 0, nullptr);
  ESObject* p = cx.construct(global(cx, "P"), 0, nullptr);
  ESValue nProto;
  global(cx, "N")->objectClass->get(nProto, &cx, global(cx, "N"), ES_prototypeAtom);
  EXPECT_EQ(n->prototype, nProto.asObject());
  EXPECT_EQ(propertyText(cx, ESValue::object(o), "k").toStdString(), "1");
  EXPECT_EQ(p->prototype, cx.objectPrototype);
  EXPECT_EQ(cx.stackTop, 0);
}

TEST(Context, LookupAndHostArrays) {
  ESContext cx;
  ESValue v = ESValue::number(1);
  EXPECT_EQ(cx.lookupName(ESAtom::intern("nowhereAtAll"), v), cx.globalObject);
  EXPECT_TRUE(v.isUndefined());

  ESCompletion c = cx.evaluate("a.js", "[1, 'a', undefined]");
  ASSERT_EQ(c.kind, ES_NORMAL);
  EXPECT_EQ(cx.getStringArray(c.result).join(QLatin1Char(',')).toStdString(), "1,a,undefined");

  c = cx.evaluate("a.js", "[-1, 7.9, 4294967297]");
  I32 count = -1;
  std::unique_ptr<U32[]> values(cx.getUint32Array(c.result, count));
  ASSERT_EQ(count, 3);
  EXPECT_EQ(values[0], 4294967295u);
  EXPECT_EQ(values[1], 7u);
  EXPECT_EQ(values[2], 1u);

  c = cx.evaluate("a.js", "[]");
  EXPECT_EQ(cx.getUint32Array(c.result, count), nullptr);
  EXPECT_EQ(count, 0);

  c = cx.evaluate("a.js", "({})");
  ASSERT_EQ(c.kind, ES_NORMAL);
  try {
    cx.getStringArray(c.result);
    FAIL() << "no error";
  } catch (const ESException& e) {
    EXPECT_EQ(propertyText(cx, e.value, "message").toStdString(), "array argument expected");
  }
  // A script-chosen length cannot make the host allocate without bound.
  c = cx.evaluate("a.js", "var big = []; big.length = 4000000000; big");
  EXPECT_THROW(cx.getUint32Array(c.result, count), ESException);
  EXPECT_THROW(cx.getStringArray(c.result), ESException);
}

TEST(Context, StackBoundIsAnEngineFaultNotACrash) {
  ESContext cx;
  // A literal with more elements than the value stack has slots.
  QString source = QStringLiteral("[");
  for (int i = 0; i < ES_STACK_SLOTS + 10; ++i) source += QStringLiteral("0,");
  source += QStringLiteral("0]");
  try {
    ESCompletion c = cx.evaluate("big.js", source);
    FAIL() << "completed with kind " << c.kind;
  } catch (const ESFatalError& e) {
    EXPECT_EQ(e.message.toStdString(), "virtual machine stack too small");
  }
  EXPECT_EQ(cx.stackTop, 0);
  EXPECT_EQ(evalText(cx, "1 + 1").toStdString(), "2");
}

TEST(Context, NestedEvaluationKeepsTheOuterFileAndText) {
  ESContext cx;
  // eval evaluates its text as an evaluation of its own; the outer error must still name the
  // outer file and index the outer text.
  ESCompletion c = cx.evaluate("outer.js", "var a = eval('1 +\\n 2');\nnoSuchFunction(a);");
  ASSERT_EQ(c.kind, ES_THROW);
  EXPECT_EQ(propertyText(cx, c.result, "fileName").toStdString(), "outer.js");
  EXPECT_EQ(propertyText(cx, c.result, "lineNumber").toStdString(), "2");
  EXPECT_EQ(propertyText(cx, c.result, "sourceLine").toStdString(), "noSuchFunction(a);");
  EXPECT_EQ(cx.fileName.toStdString(), "outer.js");
}

namespace {

// Lets every run go, but counts the asks made while a native runs (a call is in progress at top
// level) and, when told, refuses the first of them.
class NativeLoopContext : public ESContext {
 public:
  bool continueExecution() override {
    if (refused) {
      ++askedAfterRefusal;
    }
    if (callDepth > 0) {
      ++askedInside;
      if (refuseInside) {
        refused = true;
        return false;
      }
    }
    return true;
  }
  bool refuseInside = false;
  bool refused = false;
  long askedInside = 0;
  long askedAfterRefusal = 0;
};

}  // namespace

// Natives that loop over a script-chosen amount of data ask the abort hook as they go, so a
// refusal stops them inside the loop rather than after it (the host's limit is a time limit).
TEST(Context, LongNativeLoopsAskTheAbortHook) {
  const char* const setup =
      "var s = 'a,'; for (var i = 0; i < 15; i++) s = s + s; var a = s.split(''); var n = a.length;";
  const char* const calls[] = {
      "s.split('')",         "s.split(',')", "a.join('-')",        "a.toString()",
      "a.concat(a)",         "a.slice(0)",   "a.reverse()",        "a.sort()",
      "s.replace(',', ';')", "a.shift()",    "[].concat(a, a, a)",
  };
  for (const char* call : calls) {
    NativeLoopContext cx;
    ASSERT_EQ(cx.evaluate("setup.js", setup).kind, ES_NORMAL);
    ASSERT_EQ(evalText(cx, "n").toStdString(), "65536");
    cx.askedInside = 0;
    ESCompletion c = cx.evaluate("call.js", QString::fromLatin1(call));
    ASSERT_EQ(c.kind, ES_NORMAL) << call;
    // Asked regularly: a time limit is checked at least every few thousand elements.
    EXPECT_GE(cx.askedInside, 8) << call;

    NativeLoopContext stopped;
    ASSERT_EQ(stopped.evaluate("setup.js", setup).kind, ES_NORMAL);
    stopped.refuseInside = true;
    c = stopped.evaluate("call.js", QString::fromLatin1(call) + QStringLiteral("; 'finished'"));
    EXPECT_EQ(c.kind, ES_NORMAL);
    EXPECT_TRUE(c.result.isUndefined()) << call;
    EXPECT_TRUE(stopped.wasAborted()) << call;
    EXPECT_TRUE(stopped.refused) << call;
    EXPECT_EQ(stopped.askedAfterRefusal, 0) << call;
    EXPECT_EQ(stopped.stackTop, 0);
    stopped.refuseInside = false;
    EXPECT_EQ(evalText(stopped, "typeof a").toStdString(), "object");
  }
}

// Once the hook refuses inside a comparator, the sort ends: the comparator is not called again
// (no more asks), and the array keeps its order rather than taking half-sorted garbage.
TEST(Context, SortEndsAtARefusalInsideTheComparator) {
  class StopAtCall : public ESContext {
   public:
    bool continueExecution() override {
      if (refused) {
        ++askedAfterRefusal;
        return false;
      }
      ESValue calls;
      globalObject->objectClass->get(calls, this, globalObject, ESAtom::intern("calls"));
      if (calls.isNumber() && calls.asNumber() >= 10) {
        refused = true;
        return false;
      }
      return true;
    }
    bool refused = false;
    long askedAfterRefusal = 0;
  } cx;
  ESCompletion c = cx.evaluate("sort.js",
                               "var calls = 0; var a = [5, 3, 9, 1, 7, 2, 8, 6, 4, 0, 11, 10];"
                               "a.sort(function (p, q) { calls++; return p - q; }); 'sorted'");
  EXPECT_EQ(c.kind, ES_NORMAL);
  EXPECT_TRUE(c.result.isUndefined());
  EXPECT_TRUE(cx.wasAborted());
  EXPECT_EQ(cx.askedAfterRefusal, 0);
  cx.refused = false;
  cx.globalObject->objectClass->put(&cx, cx.globalObject, ESAtom::intern("calls"), ESValue::number(-1000));
  EXPECT_EQ(evalText(cx, "a.join(',')").toStdString(), "5,3,9,1,7,2,8,6,4,0,11,10");
}

// A hook asked every so many steps (jumps and calls) still stops every kind of endless run, at the ask that
// refuses; a counted loop asks about once per interval of turns, never with an interval of 0, and after every
// instruction when a derived context chooses nothing.
TEST(Context, HookIntervalAsksEverySoManySteps) {
  class CountingContext : public ESContext {
   public:
    bool continueExecution() override { return ++asks < refuseAt; }
    long asks = 0;
    long refuseAt = 1L << 40;
  };
  const char* const endless[] = {
      "for (;;) {}",
      "var i = 0; while (i < 10) { i = i - 1; }",
      "var o = {n: 0}; do { o.n++; } while (o.n > 0)",
      "function f(n) { return n > 60 ? 0 : f(n + 1) + f(n + 1); } f(0)",
      "[3, 1, 2].sort(function (p, q) { for (;;) {} })",
      "var s = 'xy'; while (true) s = s.split('').join('')",
      "var a = []; a.length = 16777215; a.join('x')",
  };
  for (const char* source : endless) {
    SCOPED_TRACE(source);
    CountingContext cx;
    cx.setHookInterval(1000);
    cx.refuseAt = 5;
    const ESCompletion c =
        cx.evaluate("endless.js", QString::fromLatin1(source) + QStringLiteral("; 'ended'"));
    EXPECT_EQ(c.kind, ES_NORMAL);
    EXPECT_TRUE(c.result.isUndefined());
    EXPECT_TRUE(cx.wasAborted());
    EXPECT_EQ(cx.asks, 5);
    EXPECT_EQ(cx.stackTop, 0);
  }

  const char* const counted = "var s = 0; for (var i = 0; i < 1000000; i++) { s += i; } s";
  const struct {
    int interval;  // -1: none chosen
    long fewest;
    long most;
  } intervals[] = {{0, 0, 0}, {1000, 400, 2100}, {-1, 3000000, 1L << 40}};
  for (const auto& t : intervals) {
    SCOPED_TRACE(t.interval);
    CountingContext cx;
    if (t.interval >= 0) {
      cx.setHookInterval(static_cast<U32>(t.interval));
    }
    EXPECT_EQ(evalText(cx, counted).toStdString(), "499999500000");
    EXPECT_GE(cx.asks, t.fewest);
    EXPECT_LE(cx.asks, t.most);
  }
}
