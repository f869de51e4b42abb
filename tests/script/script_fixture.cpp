#include "script_fixture.h"

#include <cstring>

TEST_API_LOG TestApi;

namespace {

I64 TestNum(I64 v) {
  TestApi.Numbers.push_back(v);
  return v;
}

I64 TestStr(I64 s) {
  TestApi.Texts.push_back(reinterpret_cast<const char*>(static_cast<intptr_t>(s)));
  return 0;
}

// A command that fails and reports -1 as a 32-bit int, the way command entry points do.
I64 TestMinusOne() { return I64(U32(-1)); }

I64 TestNine(I64, I64, I64, I64, I64, I64, I64, I64, I64) {
  ++TestApi.NineCalls;
  return 99;
}

I64 TestEight(I64 a, I64 b, I64 c, I64 d, I64 e, I64 f, I64 g, I64 h) {
  return a + b + c + d + e + f + g + h;
}

// Runs the named script function through the host again, as a command that triggers an event handler
// does.
I64 TestNest(I64 s) {
  const char* name = reinterpret_cast<const char*>(static_cast<intptr_t>(s));
  if (Script_GetCallDepth() > TestApi.NestDepthSeen) TestApi.NestDepthSeen = Script_GetCallDepth();
  I32 r = Script_CallFunction(QString::fromUtf8(name), 1000, {}, nullptr);
  TestApi.NestResults.push_back(r);
  return r;
}

I64 TestThrow() { throw 1; }

// Replacing the script while one of its functions runs must be refused.
I64 TestReload() {
  TestApi.NestResults.push_back(Script_Load("int g() { return 1; }"));
  return 0;
}

I64 TestStop() {
  Script_RequestStop();
  return 0;
}

template <typename F>
void Reg(SCRIPT_CONTEXT* ctx, F f, const char* prototype, bool untyped = false) {
  Script_RegisterApiFunction(ctx, reinterpret_cast<SCRIPT_API_FUNC>(f), prototype, untyped);
}

}  // namespace

void TestApi_Register(SCRIPT_CONTEXT* ctx) {
  Interp_AddConstant(ctx, "TEST_CONST", 42);
  Reg(ctx, TestNum, "__api__ int Test.Num (__int64 Value);");
  Reg(ctx, TestStr, "__api__ int Test.Str (const char* sText);");
  Reg(ctx, TestNum, "__api__ int Test.Untyped (__int64 Value);", true);
  Reg(ctx, TestMinusOne, "__api__ int Test.MinusOne (void);");
  Reg(ctx, TestNine,
      "__api__ int Test.Nine (int a, int b, int c, int d, int e, int f, int g, int h, int i);");
  Reg(ctx, TestEight, "__api__ int Test.Eight (int a, int b, int c, int d, int e, int f, int g, int h);");
  Reg(ctx, TestNest, "__api__ int Test.Nest (const char* sName);");
  Reg(ctx, TestStop, "__api__ int Test.Stop ();");
  Reg(ctx, TestThrow, "__api__ int Test.Throw ();");
  Reg(ctx, TestReload, "__api__ int Test.Reload ();");
}

void ScriptTest::SetUp() {
  TestApi = TEST_API_LOG();
  Script_SetRegistrar(TestApi_Register);
}

void ScriptTest::TearDown() { Script_SetRegistrar(nullptr); }

I32 ScriptTest::Load(const std::string& text) { return Script_Load(QString::fromStdString(text)); }

I32 ScriptTest::Call(const char* name, std::vector<I64> args, I64* result) {
  std::vector<I32> kinds(args.size() + 1, 0);
  args.push_back(0);
  I64 local = 0;
  return Interp_CallFunctionByName(name, I32(args.size() - 1), kinds.data(), args.data(),
                                   result ? result : &local);
}

I64 ScriptTest::Run(const std::string& text, const char* name) {
  EXPECT_EQ(0, Load(text)) << Script_GetLastError().toStdString() << "\n" << text;
  I64 result = 0;
  EXPECT_EQ(0, Call(name, {}, &result)) << Script_GetLastError().toStdString() << "\n" << text;
  EXPECT_FALSE(Script_IsFailed()) << Script_GetLastError().toStdString() << "\n" << text;
  return result;
}

::testing::AssertionResult ScriptTest::Fails(const std::string& text, const char* name,
                                             const std::string& message, I32 line, I32 column) {
  I32 status = Load(text);
  if (status == 0 && name) {
    I64 result = 0;
    Call(name, {}, &result);
  }
  if (!Script_IsFailed()) return ::testing::AssertionFailure() << "no error for: " << text;
  std::string want = message + " at line " + std::to_string(line) + ", column " + std::to_string(column);
  std::string got = Script_GetLastError().toStdString();
  if (got != want) return ::testing::AssertionFailure() << "got \"" << got << "\", want \"" << want << "\"";
  return ::testing::AssertionSuccess();
}
