// The interpreter loop, the call frames and the operator rules, checked through whole scripts.
#include <gtest/gtest.h>

#include "builtin_calls.h"
#include "ecmascript/code.h"
#include "ecmascript/native_error.h"
#include "eval_helper.h"

namespace {

// Answers true a fixed number of times, then false.
class CountingContext : public ESContext {
 public:
  bool continueExecution() override {
    ++asked;
    return asked <= allowed;
  }
  long allowed = 1L << 40;
  long asked = 0;
};

}  // namespace

TEST(Interpreter, OperatorRules) {
  static const EvalCase cases[] = {
      {"1 + '2'", "12"},
      {"'3' * '4'", "12"},
      {"true + 1", "2"},
      {"null + 1", "1"},
      {"undefined + 1", "NaN"},
      {"var o = {valueOf: function () { return 5; }}; (o + 1) + ',' + (o == 5)", "6,true"},
      {"'a' < 'b'", "true"},
      {"'10' < '9'", "true"},
      {"10 < '9'", "false"},
      {"var n = 0/0; '' + (n < 1) + (n <= 1) + (n == n) + (n != n)", "falsefalsefalsetrue"},
      {"'' + (null == undefined) + (null == 0) + (undefined == false) + ('1' == true) + ('0x10' == 16)",
       "truefalsefalsetruetrue"},
      {"'' + (5 % -3) + ',' + (-5 % 3) + ',' + (1 / 0)", "2,-2,Infinity"},
      {"'' + (-1 >>> 0) + ',' + (1 << 33) + ',' + (-8 >> 1)", "4294967295,2,-4"},
      {"'' + !0 + !'' + !1 + !'a' + !{}", "truetruefalsefalsefalse"},
      {"typeof null", "object"},
      {"typeof function () {}", "function"},
      {"typeof ('a' + 'b')", "string"},
      {"typeof undefined + typeof true + typeof 1", "undefinedbooleannumber"},
      {"var o = {p: 1}; o.p += 'x'; o.p", "1x"},
      {"var o = {p: 3}; o.p -= '1'; o.p", "2"},
      {"var o = {p: 6}; o.p <<= 2; o.p >>= 1; o.p |= 1; o.p ^= 2; o.p &= 15; o.p", "15"},
      {"var o = {p: 7}; o.p %= 4; o.p *= 3; o.p /= 2; o.p", "4.5"},
      {"var o = {p: 1}; '' + delete o.p + o.p", "trueundefined"},
      {"g = 1; '' + delete g + g", "false1"},
      {"~5", "-6"},
      {"-'3'", "-3"},
      {"+'0x1f'", "31"},
      {"var o = {p: '5'}; var r = o.p++; '' + r + typeof r + o.p", "5number6"},
      {"var o = {p: 5}; '' + (--o.p) + o.p-- + o.p", "443"},
      {"var a = [1]; a[0]++; a[0]", "2"},
  };
  expectAll(cases, sizeof cases / sizeof cases[0]);
}

TEST(Interpreter, ConversionOrderIsObservable) {
  static const EvalCase cases[] = {
      // b is converted before a for a + b and a < b.
      {"var log = ''; var a = {valueOf: function () { log += 'a'; return 1; }};"
       "var b = {valueOf: function () { log += 'b'; return 2; }}; var r = a + b; r = a < b; r = a * b; log",
       "bababa"},
      // Member forms convert the current value before the right-hand side.
      {"var log = ''; var o = {p: {valueOf: function () { log += 'c'; return 1; }}};"
       "var v = {valueOf: function () { log += 'v'; return 2; }}; o.p -= v; log + o.p",
       "cv-1"},
  };
  expectAll(cases, sizeof cases / sizeof cases[0]);
}

TEST(Interpreter, StatementsAndCalls) {
  static const EvalCase cases[] = {
      {"function f() { return 1; } f()", "1"},
      {"function f() { } typeof f()", "undefined"},
      {"var x = 3; x()", "throw TypeError: not a function object"},
      {"undefinedFunction()", "throw TypeError: not a function object"},
      {"var o = {m: function () { return this.v; }, v: 7}; o.m()", "7"},
      {"var w = {v: 9, m: function () { return this.v; }}; var r; with (w) { r = m(); } r", "9"},
      {"function F(a) { this.a = a; } var o = new F(4); o.a + ',' + (o.constructor == F)", "4,true"},
      {"function F() { return {z: 1}; } (new F()).z", "1"},
      {"function F() { return 5; } typeof new F()", "object"},
      {"function F() {} F.prototype = 3; var o = new F(); Object.prototype.isPrototypeOf(o)", "true"},
      {"new 3", "throw TypeError: new must be given a constructor object"},
      {"function f(a, b) { return b; } typeof f(1)", "undefined"},
      {"function f(a) { return a; } f(1, 2, 3)", "1"},
      {"var s = 0; outer: for (var i = 0; i < 5; i++) { for (var j = 0; j < 5; j++) { if (j == 3) continue "
       "outer;"
       " if (i == 3) break outer; s += j; } } s",
       "9"},
      {"var r = ''; switch (2) { case 1: r += 'a'; case 2: r += 'b'; case 3: r += 'c'; break; default: r += "
       "'d'; } r",
       "bc"},
      {"var r = ''; switch ('x') { case 1: r = 'one'; break; default: r = 'other'; } r", "other"},
      {"var a = [1, 2, 3]; a.length + ',' + a[0] + a[1] + a[2]", "3,123"},
      {"function mk() { var c = 0; return function () { return ++c; }; } var f = mk(); var g = mk(); f(); "
       "f();"
       " '' + f() + g()",
       "31"},
      {"function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); } fact(10)", "3628800"},
      {"var i = 0; while (true) { if (++i > 4) break; } i", "5"},
      {"var f = function (n) { return n ? arguments : 0; }; typeof f(1)", "undefined"},
      {"var o = {b: 1, a: 2}; var k = ''; for (var p in o) { if (o.hasOwnProperty(p)) k += p; } k.length",
       "2"},
      {"for (var p in null) {}", "throw TypeError: can't convert null to an object"},
      {"var o = {}; var s = ''; for (var p in o) s += p + ' '; s",
       "constructor toString toLocaleString valueOf hasOwnProperty isPrototypeOf propertyIsEnumerable "},
      {"function P() {} P.prototype.inherited = 1; var o = new P(); o.own = 2; var s = '';"
       " for (var k in o) { if (k == 'inherited' || k == 'own') s += k; } s.length",
       "12"},
  };
  expectAll(cases, sizeof cases / sizeof cases[0]);
}

TEST(Interpreter, ForInTakesKeysOnce) {
  ESContext cx;
  // b then a: each once; a key deleted before the loop is not listed, one deleted during it is.
  EXPECT_EQ(
      evalText(cx,
               "var o = {b: 1, a: 2, c: 3, d: 4}; delete o.c; var n = 0; var seen = '';"
               "for (var k in o) { if (o.hasOwnProperty(k) || k == 'd') { n++; seen += k; delete o.d; } } n")
          .toStdString(),
      "3");
}

TEST(Interpreter, ClosuresOwnTheirCode) {
  ESContext cx;
  EXPECT_EQ(evalText(cx,
                     "function mk() { return function () {}; } var f = mk(); var g = mk();"
                     "'' + (f.prototype == g.prototype) + (f == g)")
                .toStdString(),
            "falsefalse");
  // Two function objects of one code block hold separate copies of it.
  ESValue f;
  ESValue g;
  cx.lookupName(ESAtom::intern("f"), f);
  cx.lookupName(ESAtom::intern("g"), g);
  ASSERT_TRUE(f.asObject() && g.asObject());
  EXPECT_NE(f.asObject()->functionData->code, g.asObject()->functionData->code);
}

TEST(Interpreter, AbortHookCountsInstructions) {
  CountingContext cx;
  cx.allowed = 5;  // true five times (the first before any instruction), then false
  ESCompletion c = cx.evaluate("t.js", "var a = 1; var b = 2; var c = 3; var d = 4;");
  EXPECT_EQ(c.kind, ES_NORMAL);
  EXPECT_TRUE(cx.wasAborted());
  EXPECT_EQ(cx.asked, 6);
  EXPECT_EQ(cx.stackTop, 0);
  // Five instructions ran: NUM_1 PUTG NUM_2 PUTG NUM_3; the third store did not.
  ESValue v;
  cx.lookupName(ESAtom::intern("b"), v);
  EXPECT_EQ(cx.toString(v).toStdString(), "2");
  cx.lookupName(ESAtom::intern("c"), v);
  EXPECT_TRUE(v.isUndefined());
}

// The sequences the interpreter runs as one step (a variable compared with a number and a jump,
// a variable and a number under +, - or *, a member read or written through a variable) give
// what the instructions they stand for give: in their common case and in every other (texts,
// null, NaN, a value that is no object, a class with a get of its own, a deleted global). With an
// abort hook every instruction runs on its own, so both ways are compared. Expected texts: node.
TEST(Interpreter, FusedSequencesAgreeWithTheInstructionsTheyReplace) {
  static const EvalCase cases[] = {
      {"function f(n) { var k = 0; while (n < 3) { n++; k++; } return k; } '' + f(0) + f('1') + f(null) + "
       "f(5)",
       "3230"},
      {"function g(x) { return x - 1 + ',' + (x * 2) + ',' + (x + 1); } g(4) + '|' + g('7') + '|' + g(null)",
       "3,8,5|6,14,71|-1,0,1"},
      {"var i = 'a'; var s = ''; for (i = 0; i < 3; i++) s = s + i; s + ':' + (i < 'x')", "012:false"},
      {"var t = '10'; var r = 0; if (t < 9) r = 1; else r = 2; r", "2"},
      {"var o = {p: 1}; var q = {x: 2}; var u; var r = o.p + ',' + q.p + ','; r + typeof u",
       "1,undefined,undefined"},
      {"var str = new String('abc'); var n = 'xy'; str.length + n.length", "5"},
      {"var a = [1, 2, 3]; a.length + a.push(4)", "7"},
      {"var w = {}; w.v = 5; var z = 3; z.q = 1; w.v + ',' + z.q", "5,undefined"},
      {"var nn = 0 / 0; var c = 0; if (nn < 1) c++; if (!(nn <= 1)) c += 10; c", "10"},
      {"var g2 = 1; delete this.g2; g2++; g2", "2"},
      {"var lim = 2; function loop() { var c = 0; for (var j = 0; j < lim; j++) c++; return c; } loop()",
       "2"},
      {"var h = 3; h = h * 2 - 1; h + ',' + (h - -1) + ',' + (h * 0.5)", "5,6,2.5"},
      {"function down(m) { var k = 0; while (m <= 2) { m = m + 1; k++; } return k; } down(-1) + down(2.5)",
       "4"},
      {"var e = null; e.p", "throw TypeError: can't convert null to an object"},
  };
  expectAll(cases, sizeof cases / sizeof cases[0]);
  CountingContext hooked;
  for (const EvalCase& c : cases) {
    EXPECT_EQ(evalText(hooked, QString::fromUtf8(c.source)).toStdString(), c.expected)
        << "with a hook: " << c.source;
  }
}

// A new with an argument list constructs from the member expression before the list; what follows
// (members, calls) applies to the new object, as plug-in scripts write new Date().getTime().
TEST(Interpreter, NewTakesItsMemberExpressionUpToTheArguments) {
  builtin_calls::expectScriptsAgreeWithNode({
      "function A(x) { this.x = x; this.twice = function () { return 2 * this.x; }; } new A(1).x",
      "new A(4).twice()",
      "typeof new Date().getTime()",
      "typeof new Date().getMonth()",
      "new Array(3).length",
      "new Array(2, 5)[1]",
      "new Array(2, 5).toString()",
      "new String('abc').length",
      "new Object().constructor == Object",
      "var ns = {A: A}; new ns.A(7).x",
      "new ns.A(7)['x']",
      "function B() { this.y = 2; } B.make = function () { return B; }; new (B.make())().y",
      "function C() { return function () { this.z = 3; }; } new new C()().z",
      "new A(1).x + new A(2).x",
      "var r = new A(1); r.x = new A(5).twice(); r.x",
      "new ns.A",
      "typeof new ns.A(1).nothing",
  });
}

TEST(Interpreter, UnknownOpcodeIsATypeError) {
  ESContext cx;
  ESCode code;
  code.emitByte(73, 1);  // INC: never generated
  code.emitByte(ES_OP_RET, 1);
  cx.sourceText = "x";
  testing::internal::CaptureStdout();
  try {
    cx.run(&code);
    FAIL() << "no error";
  } catch (const ESException& e) {
    EXPECT_EQ(propertyText(cx, e.value, "message").toStdString(), "??");
    EXPECT_EQ(propertyText(cx, e.value, "name").toStdString(), "TypeError");
  }
  EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
}

TEST(Interpreter, MkArrayKeepsOrder) {
  ESContext cx;
  EXPECT_EQ(evalText(cx, "var a = [1, 2, 3]; a.length + ':' + a[0] + a[1] + a[2]").toStdString(), "3:123");
}

// A function written inside a with body captures the with object: names that are not its own
// (nor an enclosing function's) are looked up through it before the globals.
TEST(Interpreter, FunctionsMadeInsideWithSeeTheWithObject) {
  static const EvalCase cases[] = {
      {"var o = {v: 1}; var f; with (o) { f = function () { return v; }; } f()", "1"},
      {"var o2 = {v: 2}; with (o2) { function g() { return v; } } g()", "2"},
      {"var o3 = {w: 'w'}; var h; with (o3) { h = function () { return function () { return w; }; }; } h()()",
       "w"},
      {"var gv = 'global'; var o4 = {}; var k; with (o4) { k = function () { return gv; }; } k()", "global"},
      {"var o5 = {v: 1}; var st; with (o5) { st = function () { v = 7; v++; }; } st(); o5.v", "8"},
      {"var o6 = {v: 1}; var lf; with (o6) { lf = function (v) { return v; }; } lf(9)", "9"},
      {"var o7 = {}; var late; with (o7) { late = function () { return typeof q; }; } o7.q = 1; late()",
       "number"},
      {"var o8 = {m: function () { return this.tag; }, tag: 't8'}; var c8;"
       " with (o8) { c8 = function () { return m(); }; } c8()",
       "t8"},
      {"function outer() { var o9 = {z: 'z9'}; with (o9) { return function () { return z; }; } } outer()()",
       "z9"},
  };
  expectAll(cases, sizeof cases / sizeof cases[0]);
}

// Deleting a global and assigning it again, by name or as a member of the global object, gives
// one variable, not two: compiled code and member access meet in the same slot.
TEST(Interpreter, DeletedGlobalComesBackToItsSlot) {
  static const EvalCase cases[] = {
      {"x = 1; delete this.x; x = 2; this.x", "2"},
      {"y = 1; delete this.y; this.y = 2; y", "2"},
      {"z = 1; var r = delete this.z; r + ':' + typeof z", "true:undefined"},
      {"var v1 = 1; (delete this.v1) + ':' + v1", "false:1"},
      {"u = 1; delete this.u; var seen = false; for (var key in this) if (key == 'u') seen = true;"
       " u = 2; var seen2 = false; for (var key2 in this) if (key2 == 'u') seen2 = true; seen + ':' + seen2",
       "false:true"},
      {"w = 1; delete this.w; w += 5; this.w", "NaN"},
      // Across evaluations: the next text compiles its use of q to the deleted slot.
      {"q = 1; delete this.q", "true"},
      {"q = 5; this.q + ':' + q + ':' + this.hasOwnProperty('q')", "5:5:true"},
      {"t = 1; delete this.t", "true"},
      {"var t; typeof t + ':' + this.hasOwnProperty('t')", "undefined:true"},
  };
  expectAll(cases, sizeof cases / sizeof cases[0]);
}

// Parse trees are made in blocks that grow from a small first one: trees of sizes around the first
// boundaries and far beyond the largest block compile and run whole.
TEST(Interpreter, TreesAcrossNodeBlocks) {
  ESContext cx;
  for (int terms : {1, 7, 8, 9, 15, 16, 17, 24, 25, 56, 57, 500, 1021, 1022, 1023, 5000}) {
    SCOPED_TRACE(terms);
    QString source = QStringLiteral("var s = 0;\n");
    for (int i = 1; i <= terms; ++i) source += QStringLiteral("s = s + %1;\n").arg(i);
    source += QStringLiteral("s\n");
    EXPECT_EQ(evalText(cx, source), QString::number(qint64(terms) * (terms + 1) / 2));
  }
}

// Bitwise operators, and == on numbers, objects, null and undefined, take a short way in the interpreter:
// its results equal node's for integral parts that fit 64 bits and those that do not, NaN, the infinities
// and -0 (the expected texts are what node printed for the same scripts).
TEST(Interpreter, ShortWaysOfBitwiseOperatorsAndEqualityAgreeWithNode) {
  const EvalCase cases[] = {
      {"var xs = [0, -0, 1.9, -1.9, 2147483648, -2147483649, 4294967301, 9007199254740993, 1e20, -1e20, "
       "9223372036854775807, -9223372036854775808, NaN, Infinity, -Infinity]; var ys = [-1, 33, 42949672"
       "95, -0.5]; var r = []; for (var i = 0; i < xs.length; i++) for (var j = 0; j < ys.length; j++) {"
       " var x = xs[i], y = ys[j]; r.push((x & y) + ' ' + (x | y) + ' ' + (x ^ y) + ' ' + (x << y) + ' '"
       " + (x >> y) + ' ' + (x >>> y)); } r.join(',')",
       "0 -1 -1 0 0 0,0 33 33 0 0 0,0 -1 -1 0 0 0,0 0 0 0 0 0,0 -1 -1 0 0 0,0 33 33 0 0 0,0 -1 -1 0 0 0,"
       "0 0 0 0 0 0,1 -1 -2 -2147483648 0 0,1 33 32 2 0 0,1 -1 -2 -2147483648 0 0,0 1 1 1 1 1,-1 -1 0 -2"
       "147483648 -1 1,33 -1 -34 -2 -1 2147483647,-1 -1 0 -2147483648 -1 1,0 -1 -1 -1 -1 4294967295,-214"
       "7483648 -1 2147483647 0 -1 1,0 -2147483615 -2147483615 0 -1073741824 1073741824,-2147483648 -1 2"
       "147483647 0 -1 1,0 -2147483648 -2147483648 -2147483648 -2147483648 2147483648,2147483647 -1 -214"
       "7483648 -2147483648 0 0,33 2147483647 2147483614 -2 1073741823 1073741823,2147483647 -1 -2147483"
       "648 -2147483648 0 0,0 2147483647 2147483647 2147483647 2147483647 2147483647,5 -1 -6 -2147483648"
       " 0 0,1 37 36 10 2 2,5 -1 -6 -2147483648 0 0,0 5 5 5 5 5,0 -1 -1 0 0 0,0 33 33 0 0 0,0 -1 -1 0 0 "
       "0,0 0 0 0 0 0,1661992960 -1 -1661992961 0 0 0,0 1661992993 1661992993 -970981376 830996480 83099"
       "6480,1661992960 -1 -1661992961 0 0 0,0 1661992960 1661992960 1661992960 1661992960 1661992960,-1"
       "661992960 -1 1661992959 0 -1 1,0 -1661992927 -1661992927 970981376 -830996480 1316487168,-166199"
       "2960 -1 1661992959 0 -1 1,0 -1661992960 -1661992960 -1661992960 -1661992960 2632974336,0 -1 -1 0"
       " 0 0,0 33 33 0 0 0,0 -1 -1 0 0 0,0 0 0 0 0 0,0 -1 -1 0 0 0,0 33 33 0 0 0,0 -1 -1 0 0 0,0 0 0 0 0"
       " 0,0 -1 -1 0 0 0,0 33 33 0 0 0,0 -1 -1 0 0 0,0 0 0 0 0 0,0 -1 -1 0 0 0,0 33 33 0 0 0,0 -1 -1 0 0"
       " 0,0 0 0 0 0 0,0 -1 -1 0 0 0,0 33 33 0 0 0,0 -1 -1 0 0 0,0 0 0 0 0 0"},
      {"var o = {}, p = {}; var vs = [o, p, null, undefined, 0, -0, NaN, 1]; var r = ''; for (var i = 0;"
       " i < vs.length; i++) for (var j = 0; j < vs.length; j++) r += (vs[i] == vs[j] ? 1 : 0) + (vs[i] "
       "!= vs[j] ? 'n' : 'e'); r",
       "1e0n0n0n0n0n0n0n0n1e0n0n0n0n0n0n0n0n1e1e0n0n0n0n0n0n1e1e0n0n0n0n0n0n0n0n1e1e0n0n0n0n0n0n1e1e0n0n"
       "0n0n0n0n0n0n0n0n0n0n0n0n0n0n0n1e"},
  };
  expectAll(cases, sizeof cases / sizeof cases[0]);
}
