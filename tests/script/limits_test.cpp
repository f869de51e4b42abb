// Limits: a full heap, host calls nested past 11, 33 arguments and 2 MB scripts each end with their error
// and leave the interpreter and the host usable.
#include <string>

#include "script_fixture.h"

namespace {

std::string Repeat(const std::string& s, size_t times) {
  std::string out;
  out.reserve(s.size() * times);
  for (size_t i = 0; i < times; ++i) out += s;
  return out;
}

// The host loads and runs a fresh script after whatever went before.
void ExpectHostUsable() {
  ASSERT_EQ(0, Script_Load("int g(int a) { return a + 1; }"));
  QVariant one(1);
  I64 result = 0;
  EXPECT_EQ(0, Script_CallFunction("g", 1000, {one}, &result));
  EXPECT_EQ(2, result);
  EXPECT_EQ(0, Script_GetCallDepth());
  EXPECT_EQ(-1, Script_GetRunningFunction());
}

// String literals are the statement's: a loop that passes one to a command, in its body and in its
// condition, runs in the heap it started with, well past the 8,000 passes that once filled it; so does a
// handler called again and again. A literal that does not fit still fails on the line of its call.
TEST_F(ScriptTest, StringLiteralsLeaveTheHeapAsItWas) {
  const char* text =
      "int n;\n"
      "int f() {\n"
      "  n = 0;\n"
      "  while (n < 100000) {\n"
      "    Test.Str (\"0123456789012345678901234567890123456789012345678901234567890123\");\n"
      "    if (\"0123456789012345678901234567890123456789\") { n += 1; }\n"
      "  }\n"
      "  do { n += 1; } while ((Test.Str (\"in the condition\") != 12345) && (n < 200000));\n"
      "  return n;\n"
      "}\n"
      "int h() { Test.Str (\"handler\"); return 1; }";
  ASSERT_EQ(0, Load(text));
  U8* const bottom = Script_Context->Bottom;
  U8* const top = Script_Context->Top;
  I64 result = 0;
  ASSERT_EQ(0, Call("f", {}, &result)) << Script_GetLastError().toStdString();
  EXPECT_EQ(200000, result);
  EXPECT_EQ(size_t(200000), TestApi.Texts.size());
  EXPECT_EQ("in the condition", TestApi.Texts.back());
  for (int i = 0; i < 50000; ++i) ASSERT_EQ(0, Script_CallFunction("h", 1000, {}, nullptr));
  EXPECT_EQ(bottom, Script_Context->Bottom);
  EXPECT_EQ(top, Script_Context->Top);
  EXPECT_EQ("", Script_GetLastError().toStdString());
  ExpectHostUsable();
}

TEST_F(ScriptTest, LocalsFillTheTransientPart) {
  const char* text =
      "int f(int n) {\n"
      "  U8 big[100000];\n"
      "  big[99999] = n;\n"
      "  if (n) { return f(n - 1) + big[99999]; }\n"
      "  return 0;\n"
      "}";
  ASSERT_EQ(0, Load(text));
  U8* top = Script_Context->Top;
  EXPECT_EQ(-1, Call("f", {20}));
  EXPECT_EQ("out of memory at line 2, column 18", Script_GetLastError().toStdString());
  EXPECT_EQ(top, Script_Context->Top);  // every call gave its room back
  EXPECT_EQ(nullptr, Script_Context->LocalFirst);
  I64 result = 0;
  EXPECT_EQ(0, Call("f", {3}, &result));
  EXPECT_EQ(6, result);
  ExpectHostUsable();
}

TEST_F(ScriptTest, HostCallsNestElevenDeep) {
  const char* text =
      "int depth;\n"
      "int f() { int mine; depth += 1; mine = depth; Test.Nest(\"f\"); Test.Num(mine); return 0; }\n"
      "int g() { return 0; }";
  ASSERT_EQ(0, Load(text));
  EXPECT_EQ(0, Script_CallFunction("f", 1000, {}, nullptr));
  EXPECT_EQ(SCRIPT_MAX_CALL_DEPTH, TestApi.NestDepthSeen);
  ASSERT_EQ(size_t(SCRIPT_MAX_CALL_DEPTH), TestApi.NestResults.size());
  EXPECT_EQ(-5, TestApi.NestResults[0]);  // the twelfth call
  for (size_t i = 1; i < TestApi.NestResults.size(); ++i) EXPECT_EQ(0, TestApi.NestResults[i]);
  EXPECT_EQ("maximum call level reached", Script_GetLastError().toStdString());
  // Each level kept its own local through the nested calls.
  EXPECT_EQ((std::vector<I64>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}), TestApi.Numbers);
  EXPECT_EQ(0, Script_GetCallDepth());
  EXPECT_FALSE(Script_IsFailed());
  EXPECT_EQ(0, Script_CallFunction("g", 1000, {}, nullptr));
  ExpectHostUsable();
}

TEST_F(ScriptTest, HostCallArgumentLimit) {
  ASSERT_EQ(
      0,
      Load("int h(int a, int b, int c, int d, int e, int f, int g) { return a + b + c + d + e + f + g; }"));
  QList<QVariant> args;
  for (int i = 1; i <= 7; ++i) args.append(i);
  I64 result = 0;
  EXPECT_EQ(0, Script_CallFunction("h", 1000, args, &result));
  EXPECT_EQ(28, result);
  args.append(8);
  EXPECT_EQ(-6, Script_CallFunction("h", 1000, args, &result));
  EXPECT_EQ(0, result);
  EXPECT_EQ("maximum amount of function parameters (7) exceeded", Script_GetLastError().toStdString());
  EXPECT_FALSE(Script_IsFailed());
  ExpectHostUsable();
}

TEST_F(ScriptTest, ThirtyThreeArguments) {
  std::string params, args32;
  for (int i = 0; i < 32; ++i) {
    params += (i ? ", int p" : "int p") + std::to_string(i);
    args32 += (i ? ", " : "") + std::to_string(i + 1);
  }
  std::string sum = "p0";
  for (int i = 1; i < 32; ++i) sum += " + p" + std::to_string(i);
  std::string text = "int s(" + params + ") { return " + sum + "; }\n" + "int f() { return s(" + args32 +
                     "); }\n" + "int g() {\n  return s(" + args32 + ", 33);\n}\n";
  ASSERT_EQ(0, Load(text));
  I64 result = 0;
  EXPECT_EQ(0, Call("f", {}, &result));
  EXPECT_EQ(528, result);
  // A 33rd argument in the script: the call wants its ')'.
  EXPECT_EQ(-1, Call("g"));
  I32 column = I32(std::string("  return s(").size() + args32.size() + 2) + 1;
  EXPECT_EQ("Expected a ')' at line 4, column " + std::to_string(column),
            Script_GetLastError().toStdString());
  // By name: 32 arguments bind, 33 are refused before anything runs.
  ASSERT_EQ(0, Load(text));
  std::vector<I64> values;
  for (int i = 1; i <= 32; ++i) values.push_back(i);
  EXPECT_EQ(0, Call("s", values, &result));
  EXPECT_EQ(528, result);
  values.push_back(33);
  EXPECT_EQ(-1, Call("s", values, &result));
  EXPECT_FALSE(Script_IsFailed());
  EXPECT_EQ(0, Call("s", {1, 2}, &result));
  EXPECT_EQ(3, result);
  ExpectHostUsable();
}

TEST_F(ScriptTest, TwoMegabyteScripts) {
  const size_t kSize = 2 * 1024 * 1024;
  // Globals until the heap is full.
  {
    std::string text;
    for (int i = 0; text.size() < kSize; ++i) text += "U8 v" + std::to_string(i) + ";\n";
    EXPECT_EQ(-1, Load(text));
    const QString error = Script_GetLastError();
    EXPECT_EQ("out of memory", error.section(" at line", 0, 0).toStdString());
    // The line the error names: far into the text.
    EXPECT_GT(error.section(" at line ", 1).section(',', 0, 0).toInt(), 1000) << error.toStdString();
    ExpectHostUsable();
  }
  // A large comment and a long body load and run.
  {
    std::string text = "/*" + Repeat("comment ", kSize / 8) + "*/\nint x;\nint f() {\n" +
                       Repeat("  x += 1;\n", kSize / 10) + "  return x;\n}";
    EXPECT_EQ(I64(kSize / 10), Run(text));
  }
  // Nesting deeper than the parser allows is an error, not a crash.
  for (const std::string& body :
       {"  return " + Repeat("(", kSize) + "1" + Repeat(")", kSize) + ";\n",
        Repeat("{", kSize) + Repeat("}", kSize) + "\n", Repeat("if (1) ", kSize / 7) + "return 1;\n"}) {
    ASSERT_EQ(0, Load("int g() { return 3; }\nint f() {\n" + body + "}"));
    EXPECT_EQ(-1, Call("f"));
    EXPECT_EQ("script nesting too deep", Script_GetLastError().section(" at line", 0, 0).toStdString());
    EXPECT_EQ(0u, Script_Context->Nesting);
    I64 result = 0;
    EXPECT_EQ(0, Call("g", {}, &result));
    EXPECT_EQ(3, result);
    ExpectHostUsable();
  }
  // A 2 MB string literal does not fit into the heap.
  {
    ASSERT_EQ(0, Load("int f() {\n  Test.Untyped(\"" + Repeat("s", kSize) + "\");\n  return 1;\n}"));
    I64 result = 0;
    EXPECT_EQ(0, Call("f", {}, &result));  // only the command was dropped
    EXPECT_EQ(1, result);
    EXPECT_EQ("out of memory at line 2, column 16", Script_GetLastError().toStdString());
    EXPECT_TRUE(TestApi.Numbers.empty());
    ExpectHostUsable();
  }
}

TEST_F(ScriptTest, EndlessRecursionIsStopped) {
  ASSERT_EQ(0, Load("int f(int n) { return f(n + 1); }\nint g() { return 4; }"));
  EXPECT_EQ(-1, Call("f", {0}));
  EXPECT_EQ("script nesting too deep", Script_GetLastError().section(" at line", 0, 0).toStdString());
  EXPECT_EQ(0u, Script_Context->Nesting);
  EXPECT_EQ(nullptr, Script_Context->LocalFirst);
  I64 result = 0;
  EXPECT_EQ(0, Call("g", {}, &result));
  EXPECT_EQ(4, result);
  // Recursion well inside the budget works.
  ASSERT_EQ(0, Load("int f(int n) { if (n == 0) { return 0; } return 1 + f(n - 1); }"));
  EXPECT_EQ(0, Call("f", {200}, &result));
  EXPECT_EQ(200, result);
}

}  // namespace

namespace {

TEST_F(ScriptTest, ExceptionFromCommandEndsOnlyItsHostCall) {
  ASSERT_EQ(0, Load("int inner() { Test.Throw(); return 1; }\n"
                    "int f() { int mine; mine = 3; Test.Nest(\"inner\"); Test.Num(mine); return 0; }"));
  EXPECT_EQ(0, Script_CallFunction("f", 1000, {}, nullptr));
  EXPECT_EQ((std::vector<I32>{-1}), TestApi.NestResults);
  EXPECT_EQ((std::vector<I64>{3}), TestApi.Numbers);  // the outer call went on where it stood
  EXPECT_FALSE(Script_IsFailed());                    // not an event handler: the script goes on
  EXPECT_EQ("Error in script function inner", Script_GetLastError().toStdString());
  EXPECT_EQ(nullptr, Script_Context->LocalFirst);
  // An event handler's exception fails the script.
  EXPECT_EQ(-1, Script_CallFunction("inner", 5, {}, nullptr));
  EXPECT_TRUE(Script_IsFailed());
  EXPECT_EQ("Error in script function inner", Script_GetLastError().toStdString());
  EXPECT_EQ(-4, Script_CallFunction("f", 1000, {}, nullptr));
  ExpectHostUsable();
}

}  // namespace

namespace {

TEST_F(ScriptTest, NoReloadUnderARunningCall) {
  ASSERT_EQ(0, Load("int f() { Test.Reload(); Test.Num(1); return 7; }"));
  SCRIPT_CONTEXT* ctx = Script_Context;
  // Refused at once: the running function goes on and the script stays usable.
  I64 result = 0;
  EXPECT_EQ(0, Script_CallFunction("f", 1000, {}, &result));
  EXPECT_EQ(7, result);
  EXPECT_EQ((std::vector<I32>{-1}), TestApi.NestResults);
  EXPECT_EQ((std::vector<I64>{1}), TestApi.Numbers);
  EXPECT_EQ(ctx, Script_Context);
  EXPECT_EQ("cannot parse script text: script function still executing", Script_GetLastError().toStdString());
  EXPECT_FALSE(Script_IsFailed());
  EXPECT_FALSE(Script_IsClosing());
  EXPECT_EQ(0, Script_CallFunction("f", 1000, {}, nullptr));
  EXPECT_EQ(-1, Load(""));
  EXPECT_EQ("empty file", Script_GetLastError().toStdString());
  EXPECT_EQ(nullptr, Script_Context);
  ExpectHostUsable();
}

}  // namespace
