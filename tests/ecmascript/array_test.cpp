// The Array built-in: the length rule, the methods and the text of elements.
#include <gtest/gtest.h>

#include "builtin_calls.h"
#include "ecmascript/atom.h"
#include "eval_helper.h"

TEST(Array, IndexKeys) {
  struct {
    const char* key;
    I64 index;
  } keys[] = {{"0", 0},    {"7", 7},   {"1023", 1023},     {"2147483646", 2147483646},
              {"01", -1},  {"-1", -1}, {"1.0", -1},        {"2147483647", -1},
              {"abc", -1}, {"", -1},   {"99999999999", -1}};
  for (const auto& k : keys) {
    EXPECT_EQ(ESAtom::intern(QString::fromLatin1(k.key))->arrayIndex(), k.index) << k.key;
  }
}

TEST(Array, LengthFollowsStores) {
  static const EvalCase cases[] = {
      {"var a = []; a[5] = 1; a.length", "6"},
      {"var a = []; a[5] = 1; a.length = 2; '' + a.length + a[5] + '|' + a.toString() + '|' + a.join()",
       "21|undefined,undefined|"},
      {"var a = [1, 2]; a.length = '7'; typeof a.length + a.length", "number7"},
      {"var a = []; a['01'] = 1; a.length", "0"},
      {"var a = []; a[2147483646] = 1; a.length", "2147483647"},
      {"var a = [1, 2, 3]; delete a[2]; a.length", "3"},
      {"Array.prototype.length", "0"},
  };
  expectAll(cases, sizeof cases / sizeof cases[0]);
}

TEST(Array, Constructor) {
  static const EvalCase cases[] = {
      {"var a = new Array(3); '' + a.length + a.hasOwnProperty(0)", "3false"},
      {"new Array(-1)", "throw RangeError: bad length in array constructor"},
      {"new Array(1.5)", "throw RangeError: bad length in array constructor"},
      {"Array(0/0)", "throw RangeError: bad length in array constructor"},
      {"var a = new Array('3'); a.length + ':' + a[0]", "1:3"},
      {"Array().length", "0"},
      {"var a = new Array(1, 2); a.length + ':' + a.join()", "2:1,2"},
      {"Array.length", "0"},
  };
  expectAll(cases, sizeof cases / sizeof cases[0]);
}

TEST(Array, JoinAndToString) {
  static const EvalCase cases[] = {
      {"[1, null, 2].join('-')", "1-2"},
      {"[null, 1].join('-')", "-1"},
      {"[].join()", ""},
      {"[1, undefined, 3].toString()", "1,undefined,3"},
      {"[null].toString()", ""},
      {"[1, [2, 3]].toString()", "1,2,3"},
      {"[1, 2].join(0)", "102"},
      {"var o = {length: 2}; o[0] = 'a'; o[1] = 'b'; o.join = Array.prototype.join; o.join('+')", "a+b"},
      {"var o = {}; o.ts = Array.prototype.toString; o.ts()",
       "throw TypeError: Array.prototype.toString requires an array"},
      {"var o = {}; o.ts = Array.prototype.toLocaleString; o.ts()",
       "throw TypeError: Array.prototype.toString requires an array"},
      // An array inside itself is not converted again: it reads as an empty text.
      {"var a = [1, 2]; a[2] = a; a.toString()", "1,2,"},
      {"var a = [1]; var b = [a]; a[1] = b; a.join('-')", "1-"},
  };
  expectAll(cases, sizeof cases / sizeof cases[0]);
}

TEST(Array, Methods) {
  static const EvalCase cases[] = {
      {"[1, undefined, 2].concat([3, undefined], 4).toString()", "1,2,3,4"},
      {"var a = [1].concat([[2, 3]]); a.length + ':' + a[1].length", "2:2"},
      {"var a = [1]; '' + a.push(2, 3) + ':' + a", "3:1,2,3"},
      {"var a = []; '' + a.pop() + a.length", "undefined0"},
      {"var a = [1, 2]; '' + a.pop() + a.length + a.hasOwnProperty(1)", "21false"},
      {"[1, 2, 3].reverse().toString()", "3,2,1"},
      {"var a = [1, 2, 3]; delete a[0]; a.reverse(); '' + a.hasOwnProperty(2) + a[0]", "false3"},
      {"var a = [undefined, 1]; '' + a.shift() + ':' + a.length + ':' + a", "undefined:1:1"},
      {"[1, 2, 3].slice(-2).toString()", "2,3"},
      {"[1, 2, 3].slice(2, 1).length", "0"},
      {"[1, 2, 3, 4].slice(1, -1).toString()", "2,3"},
      {"[3, 1, 2].sort().toString()", "1,2,3"},
      {"[10, 9, 1].sort().toString()", "1,10,9"},
      {"[10, 9, 1].sort(function (a, b) { return a - b; }).toString()", "1,9,10"},
      {"var a = [3, undefined, 1, undefined, 2]; a.sort(); a.length + ':' + a[0] + a[1] + a[2] + ':' +"
       " a.hasOwnProperty(3) + a.hasOwnProperty(4)",
       "5:123:falsefalse"},
      {"[null, 'm', 'z', 'a'].sort().toString()", "a,m,,z"},
      {"[1, 2].sort(5)", "throw Error: Array.prototype.sort argument is not a function"},
      {"[2, 1].sort(function () { throw1(); })", "throw TypeError: not a function object"},
  };
  expectAll(cases, sizeof cases / sizeof cases[0]);
}

// push takes the array up to the longest length there is (4294967295) and no further: past it a RangeError,
// and the array as it was (node stores the elements past the end before it throws).
TEST(Array, PushStopsAtTheLongestLength) {
  builtin_calls::expectScriptsAgreeWithNode({
      "var a = []; a.length = 4294967295; a.push('x', 'y')",
      "a.length",
      "a[0]",
      "a.push()",
      "a.push('z')",
      "var b = ['b']; b.length = 4294967294; b.push('x')",
      "b.length + ':' + b[4294967294] + ':' + b[0]",
      "b.push('y')",
      "b.length",
      "var c = []; c.length = 4294967293; c.push('x', 'y', 'z')",
  });
  ESContext cx;
  EXPECT_EQ(evalText(cx, "var a = ['first']; a.length = 4294967295; a.push('x', 'y')").toStdString(),
            "throw RangeError: array too long");
  EXPECT_EQ(evalText(cx, "a.length + ':' + a[0] + ':' + a[4294967295] + ':' + a[4294967296]").toStdString(),
            "4294967295:first:undefined:undefined");
  EXPECT_EQ(evalText(cx, "var c = []; c.length = 4294967293; c.push('x', 'y', 'z')").toStdString(),
            "throw RangeError: array too long");
  EXPECT_EQ(evalText(cx, "c.length + ':' + c[4294967293] + ':' + c[4294967294]").toStdString(),
            "4294967293:undefined:undefined");
}

// slice reads every position in its range along the chain, also those past the highest array index
// (2147483646), which an array keeps as ordinary properties: an array answers as a plain object does.
// Results as node gives them, except where noted.
TEST(Array, SliceReadsKeysPastTheHighestIndex) {
  static const EvalCase cases[] = {
      {"var a = [1]; a[2147483647] = 'z'; a.length = 2147483648; a.slice(-1)[0]", "z"},
      {"var s = a.slice(2147483646); s.length + ':' + s[0] + ':' + s[1]", "2:undefined:z"},
      {"var o = {length: 2147483648, slice: Array.prototype.slice}; o[2147483647] = 'z'; o.slice(-1)[0]",
       "z"},
      {"var p = {length: 4294967295, slice: Array.prototype.slice}; p[4294967294] = 'y'; p.slice(-2).length "
       "+ "
       "p.slice(-1)[0]",
       "2y"},
      // Found on the prototype, an Array itself.
      {"Array.prototype[2147483648] = 'inherited'; var c = []; c.length = 2147483649;"
       " var r = c.slice(-2); delete Array.prototype[2147483648]; r.length + ':' + r[1]",
       "2:inherited"},
      // The length of the result follows its last element (node gives the length of the range, 3).
      {"var d = [1, 2]; d.length = 2147483650; d.slice(-3).length", "0"},
  };
  expectAll(cases, sizeof cases / sizeof cases[0]);
}

TEST(Array, SortMatchesAReferenceOrderOnLongInputs) {
  ESContext cx;
  // 200 numbers in a scrambled order sort numerically; the gap sequence must end in 1.
  EXPECT_EQ(evalText(cx,
                     "var a = []; for (var i = 0; i < 200; i++) a.push((i * 7919) % 200);"
                     "a.sort(function (x, y) { return x - y; }); var ok = true;"
                     "for (var j = 0; j < 200; j++) if (a[j] != j) ok = false; ok")
                .toStdString(),
            "true");
}

// Elements live in a vector by position; far indices, holes and the prototype chain behave as
// when every element was a property.
TEST(Array, DenseAndSparseElements) {
  static const EvalCase cases[] = {
      {"var a = []; a[100000] = 1; a[5] = 2; a.length + ':' + a[100000] + a[5] + a[6] + ':' + "
       "a.hasOwnProperty(7)",
       "100001:12undefined:false"},
      // Filled from its end: stored as properties at first, then moved into the vector.
      {"var b = []; for (var i = 999; i >= 0; i--) b[i] = i; var s = 0; for (var j = 0; j < 1000; j++) s += "
       "b[j];"
       " s + ':' + b.length + ':' + b.hasOwnProperty(999)",
       "499500:1000:true"},
      {"var c = []; c[70] = 'x'; for (var i = 0; i < 70; i++) c[i] = i; c.length + ':' + c.join('').length",
       "71:131"},
      // A hole reads through the prototype chain; an own element hides the prototype's.
      {"var d = [0, 1, 2]; Array.prototype[1] = 'p'; delete d[1]; var r = d[1] + d.hasOwnProperty(1) + "
       "d.length;"
       " d[1] = 'own'; r += d[1]; delete Array.prototype[1]; r + d[1]",
       "pfalse3ownown"},
      {"var e = [1, 2, 3]; delete e[2]; delete e[1]; e.length + ':' + e.hasOwnProperty(1) + "
       "e.hasOwnProperty(0)",
       "3:falsetrue"},
      // Keys that are not array indices are properties; index keys given as texts are elements.
      {"var f = []; f['01'] = 'a'; f['1'] = 'b'; f[2147483647] = 'c'; f[-1] = 'd';"
       " f.length + ':' + f[1] + f['01'] + f[2147483647] + f[-1]",
       "2:bacd"},
      {"var g = [1, 2]; g[1] += 5; g[3] = g[1]++; ++g[0]; g.join(',') + ':' + g.length", "2,8,7:4"},
      {"var h = [1, 2, 3]; h.length = 1; h[2] + ':' + h.length + ':' + h.join()", "3:1:1"},
      {"var k = []; for (var i = 0; i < 5; i++) k[i * 200] = i; var n = 0;"
       " for (var p in k) if (k.hasOwnProperty(p) && p != 'length') n += k[p]; n + ':' + k.length",
       "10:801"},
      {"function F() {} F.prototype = [7, 8]; var inherit = new F(); inherit[1] + ':' + inherit.length",
       "8:2"},
  };
  expectAll(cases, sizeof cases / sizeof cases[0]);
}

// The sort keeps equal elements in their order (a merge sort): checked against C++'s stable sort
// on many keys with few distinct values.
TEST(Array, SortIsStable) {
  ESContext cx;
  std::vector<int> keys;
  QString source = QStringLiteral("var a = [");
  for (int i = 0; i < 2000; ++i) {
    const int key = (i * 7919 + 13) % 17;
    keys.push_back(key);
    source += QStringLiteral("%1{k: %2, i: %3}").arg(i ? QStringLiteral(",") : QString()).arg(key).arg(i);
  }
  source += QStringLiteral(
      "]; a.sort(function (p, q) { return p.k - q.k; }); var out = []; for (var j = 0; j < a.length; j++)"
      " out.push(a[j].i); out.join(',')");
  std::vector<int> order(keys.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return keys[x] < keys[y]; });
  QStringList expected;
  for (int i : order) expected << QString::number(i);
  EXPECT_EQ(evalText(cx, source).toStdString(), expected.join(QLatin1Char(',')).toStdString());
  // By text too: equal texts keep their order.
  EXPECT_EQ(evalText(cx,
                     "var b = [{t: 'b', n: 1}, {t: 'a', n: 2}, {t: 'b', n: 3}, {t: 'a', n: 4}];"
                     "for (var i = 0; i < b.length; i++) b[i].toString = function () { return this.t; };"
                     "b.sort(); b[0].n + '' + b[1].n + b[2].n + b[3].n")
                .toStdString(),
            "2413");
}

// A comparator that answers without order (or throws) never makes the sort read or write outside
// the array; a throw leaves the array as it was.
TEST(Array, SortSurvivesInconsistentComparators) {
  ESContext cx;
  EXPECT_EQ(evalText(cx,
                     "var a = []; for (var i = 0; i < 500; i++) a.push(i); var x = 7;"
                     "a.sort(function () { x = (x * 69069 + 1) % 65536; return x % 3 - 1; });"
                     "var s = 0; for (var j = 0; j < a.length; j++) s += a[j]; s + ':' + a.length")
                .toStdString(),
            "124750:500");
  EXPECT_EQ(evalText(cx,
                     "var b = [3, 2, 1]; var n = 0;"
                     "b.sort(function (p, q) { if (++n == 2) noSuchFunction(); return p - q; })")
                .toStdString(),
            "throw TypeError: not a function object");
  EXPECT_EQ(evalText(cx, "b.join()").toStdString(), "3,2,1");
}
