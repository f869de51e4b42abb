// The Object and Function built-ins and the shape all built-in classes share.
#include <gtest/gtest.h>

#include "eval_helper.h"

// Storing toString on a value makes that value the receiver, while the plain call ts() runs with
// the global object. The answer is the name of the receiver's class. Math.abs therefore gives
// Math, since a native function object carries the class that implements it, but a script function
// gives Function.
TEST(BuiltinObject, ToStringShowsTheClassName) {
  // Without Function.prototype.call, a method is borrowed by storing it on the object.
  static const EvalCase cases[] = {
      {"var a = []; a.ts = Object.prototype.toString; a.ts()", "[object Array]"},
      {"var e = new RangeError('r'); e.ts = Object.prototype.toString; e.ts()", "[object Error]"},
      {"Math.ts = Object.prototype.toString; Math.ts()", "[object Object]"},
      {"ts = Object.prototype.toString; ts()", "[object global]"},
      {"Math.abs.ts = Object.prototype.toString; Math.abs.ts()", "[object Math]"},
      {"({}).toString()", "[object Object]"},
      {"({}).toLocaleString()", "[object Object]"},
      {"var f = function () {}; f.ts = Object.prototype.toString; f.ts()", "[object Function]"},
  };
  expectAll(cases, sizeof cases / sizeof cases[0]);
}

// Joining results with '' turns several booleans into one text, so a single case checks them in
// order. In the first case typeof binds tighter than +, giving 'number' + 4 = number4; had valueOf
// returned the wrapper, the text would begin with object.
TEST(BuiltinObject, Methods) {
  static const EvalCase cases[] = {
      {"var n = new Number(4); n.vo = Object.prototype.valueOf; typeof n.vo() + n.vo()", "number4"},
      {"var d = new Date(0); d.vo = Object.prototype.valueOf; d.vo() == d", "true"},
      {"(new String('abc')).hasOwnProperty('length')", "false"},
      {"var o = {a: 1}; '' + o.hasOwnProperty('a') + o.hasOwnProperty('toString') + o.hasOwnProperty('b')",
       "truefalsefalse"},
      {"var a = [5]; '' + a.hasOwnProperty(0) + a.hasOwnProperty('0')", "truetrue"},
      {"function F() {} var o = new F(); '' + F.prototype.isPrototypeOf(o) + "
       "Object.prototype.isPrototypeOf(o) +"
       " o.isPrototypeOf(o) + F.prototype.isPrototypeOf(3)",
       "truetruefalsefalse"},
      {"var o = {a: 1}; '' + o.propertyIsEnumerable('a') + o.propertyIsEnumerable('toString')", "truefalse"},
      {"typeof new Object(5) + (new Object(5) + 1)", "object6"},
      {"var o = {}; new Object(o) == o", "true"},
      {"var a = Object(); var b = Object(); '' + (a == b) + typeof a", "falseobject"},
      {"Object(null).toString()", "[object Object]"},
      {"typeof Object('s')", "object"},
      {"Object.prototype.constructor == Object", "true"},
      {"Object.length + ',' + Object.prototype.hasOwnProperty.length", "1,1"},
  };
  expectAll(cases, sizeof cases / sizeof cases[0]);
}

// The last argument is the body and those before it are parameter texts. An empty parameter text
// adds no parameter: in Function('', 'a', 'return a')(7) the 7 still lands in a. Each text must
// parse to its end, so 'a b' throws at the second identifier.
TEST(BuiltinFunction, ConstructorCompilesTexts) {
  static const EvalCase cases[] = {
      {"Function('a', 'b', 'return a+b')(2, 3)", "5"},
      {"Function('a', 'b', 'return a+b').length", "2"},
      {"Function('', 'a', 'return a')(7)", "7"},
      {"typeof Function()()", "undefined"},
      {"(new Function('return 4'))()", "4"},
      {"typeof new Function('x', 'return x')", "function"},
      {"Function('a b', 'return 1')", "throw SyntaxError: expected end of input found an identifier"},
      {"Function.prototype.toString()", "<<function>>"},
      {"(function () { return 1; }).toString()", "<<function>>"},
      {"Math.abs.toString()", "<<function>>"},
      {"Function.prototype.length", "0"},
      {"Function.prototype()", "undefined"},
  };
  expectAll(cases, sizeof cases / sizeof cases[0]);
}

TEST(BuiltinShape, BadSignaturesAndGraph) {
  ESContext cx;
  // A native function object whose method id its class does not define.
  ESValue f;
  cx.lookupName(ESAtom::intern("Object"), f);
  ESObject* bad = cx.allocObject();
  bad->prototype = cx.functionPrototype;
  bad->objectClass = cx.objectClass;
  bad->functionData = new ESFunctionData;
  // Sharing one data block makes the object both callable and constructible, so the call and the
  // new expression below each get as far as the method id.
  bad->constructData = bad->functionData;
  bad->methodId = 99;
  cx.globalObject->objectClass->put(&cx, cx.globalObject, ESAtom::intern("badNative"), ESValue::object(bad));
  EXPECT_EQ(evalText(cx, "badNative()").toStdString(), "throw Error: bad signature in builtin call");
  EXPECT_EQ(evalText(cx, "new badNative()").toStdString(), "throw Error: bad signature in builtin construct");

  EXPECT_EQ(
      evalText(cx,
               "'' + (Array.prototype.constructor == Array) + (Function.prototype.constructor == Function)")
          .toStdString(),
      "truetrue");
  // The filter drops the other globals, so the expected text shows two things: both constructors
  // are enumerable, and Object is met before Array.
  EXPECT_EQ(evalText(cx, "var k = ''; for (var p in this) { if (p == 'Object' || p == 'Array') k += p; } k")
                .toStdString(),
            "ObjectArray");
  // Functions inherit from Object.prototype, where the chain ends in null; property lookup relies
  // on that end to stop.
  EXPECT_EQ(cx.functionPrototype->prototype, cx.objectPrototype);
  EXPECT_EQ(cx.objectPrototype->prototype, nullptr);
}
