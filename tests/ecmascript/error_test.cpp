// Error objects: the Error constructor and its five kinds.
#include <gtest/gtest.h>

#include "ecmascript/native_error.h"
#include "eval_helper.h"

// Each row gives a script and its completion value as text. Text hides the type, so the row for
// new Error(5) asks for typeof: a message kept as the number 5 and one turned into '5' would both
// print 5.
TEST(ErrorObjects, ConstructionAndKinds) {
  struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"(new Error('x')).message", "x"},
      {"var e = new Error(); e.message + ':' + e.hasOwnProperty('message')", ":false"},
      {"typeof (new Error(5)).message", "number"},
      {"(new TypeError('t')).name", "TypeError"},
      {"(new TypeError('t')).constructor == TypeError", "true"},
      {"RangeError.prototype.message", ""},
      {"var e = new RangeError(); e.ts = Object.prototype.toString; e.ts()", "[object Error]"},
      {"'' + new Error('x')", "[object Error]"},
      {"var e = Error('x'); e.message + ':' + Error.prototype.isPrototypeOf(e)", "x:true"},
      {"Error.prototype.isPrototypeOf(EvalError.prototype)", "true"},
      {"Object.prototype.isPrototypeOf(Error.prototype)", "true"},
      {"Error.prototype.name + ':' + ReferenceError.prototype.name + ':' + SyntaxError.prototype.name",
       "Error:ReferenceError:SyntaxError"},
      {"EvalError.length + ',' + TypeError.length", "1,1"},
      {"TypeError.prototype.hasOwnProperty('message')", "false"},
      {"var e = new SyntaxError('s'); SyntaxError.prototype.isPrototypeOf(e) && "
       "!TypeError.prototype.isPrototypeOf(e)",
       "true"},
  };
  // One context serves all the rows, so a global e outlives its row; rows that use e assign it
  // first.
  ESContext cx;
  for (const auto& c : cases) {
    // A script that throws comes back as text such as 'throw TypeError: ...', so it fails its own
    // row and the loop goes on.
    EXPECT_EQ(evalText(cx, QString::fromUtf8(c.source)).toStdString(), c.expected) << c.source;
  }
}

TEST(ErrorObjects, EngineErrorsCarryTheirKindAndLocation) {
  ESContext cx;
  ESCompletion c = cx.evaluate("kinds.js", "\n\nnew Array(-5)");
  ASSERT_EQ(c.kind, ES_THROW);
  EXPECT_EQ(propertyText(cx, c.result, "name").toStdString(), "RangeError");
  EXPECT_EQ(propertyText(cx, c.result, "lineNumber").toStdString(), "3");
  EXPECT_EQ(propertyText(cx, c.result, "fileName").toStdString(), "kinds.js");
  // Every error object has the plain Error class, whatever its kind.
  ASSERT_TRUE(c.result.asObject());
  EXPECT_EQ(c.result.asObject()->objectClass, static_cast<ESClass*>(cx.errorClass));
}
