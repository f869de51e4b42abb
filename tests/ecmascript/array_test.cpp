// The Array built-in: the length rule, the methods and the text of elements.
#include <gtest/gtest.h>

#include "ecmascript/native_array.h"
#include "eval_helper.h"

TEST(Array, IndexKeys) {
  struct {
    const char* key;
    I64 index;
  } keys[] = {{"0", 0},    {"7", 7},   {"1023", 1023},     {"2147483646", 2147483646},
              {"01", -1},  {"-1", -1}, {"1.0", -1},        {"2147483647", -1},
              {"abc", -1}, {"", -1},   {"99999999999", -1}};
  for (const auto& k : keys) {
    EXPECT_EQ(ESNativeArray::arrayIndex(ESAtom::intern(QString::fromLatin1(k.key))), k.index) << k.key;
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
