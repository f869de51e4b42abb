/*
 * Supplies script tests with native commands that write what they see into one global log, and
 * with the steps to load and call script text. SetUp empties the log, names the registrar,
 * installs the host with the test hooks and only then attaches the console sink. A script's Test.*
 * call lands in one of the plain functions below, which record into TestApi for the test to read
 * afterwards. Run and Fails are both built on Load and Call: one expects no error, the other an
 * exact error text.
 */
#include "script_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstring>

#include "foundation/app.h"
#include "foundation/log.h"

TEST_API_LOG TestApi;

namespace {

I64 TestNum(I64 v) {
  TestApi.Numbers.push_back(v);
  return v;
}

I64 TestStr(I64 s) {
  // The script's string pointer arrives as an integer. The text is copied, so the log entry does
  // not depend on the script's memory afterwards.
  TestApi.Texts.push_back(reinterpret_cast<const char*>(static_cast<intptr_t>(s)));
  return 0;
}

// A command that fails and reports -1 as a 32-bit int, the way command entry points do.
I64 TestMinusOne() { return I64(U32(-1)); }

I64 TestNine(I64, I64, I64, I64, I64, I64, I64, I64, I64) {
  ++TestApi.NineCalls;
  return 99;
}

// The sum reveals a lost argument but not a swapped one: 1 to 8 give 36 in any order.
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
  // Widening the signed status keeps its sign: -1 stays -1 here, whereas Test.MinusOne hands back
  // 4294967295.
  return r;
}

// Throws an int, so a handler for std::exception would not catch it.
I64 TestThrow() { throw 1; }

// Replacing the script while one of its functions runs must be refused.
I64 TestReload() {
  // The load status goes to the log only; the script gets 0 whether or not the load was refused.
  TestApi.NestResults.push_back(Script_Load("int g() { return 1; }"));
  return 0;
}

I64 TestStop() {
  Script_RequestStop();
  return 0;
}

I64 TestEvent(I64 id) {
  TestApi.Events.push_back(id);
  // Events[i] pairs with Markers[i] only while a script uses Test.Event alone, since Test.Marker
  // adds to Markers without adding an event.
  TestApi.Markers.push_back(Script_GetRunningFunction());
  return 0;
}

I64 TestMarker() {
  TestApi.Markers.push_back(Script_GetRunningFunction());
  return 0;
}

I64 TestLogError(I64 s) {
  Log_Error(QString::fromUtf8(reinterpret_cast<const char*>(static_cast<intptr_t>(s))));
  return 0;
}

I64 TestLoadProject(I64 s) {
  TestApi.Results.push_back(
      Script_LoadProjectFile(QString::fromUtf8(reinterpret_cast<const char*>(static_cast<intptr_t>(s)))));
  return 0;
}

I64 TestReloadIfChanged() {
  TestApi.Results.push_back(Script_ReloadIfChanged());
  return 0;
}

QString SysVarName(I32 id) { return QString("SV_NAME_%1").arg(id); }
QString ColorRoleName(I32 id) { return QString("COLOR_ROLE_%1").arg(id); }
QString FontRoleName(I32 id) { return QString("FONT_ROLE_%1").arg(id); }
bool AppClosing() { return TestApi.AppClosing; }
// Appends on each call, so the size of Reports tells how often the host asked.
bool ReportOnce() {
  TestApi.Reports.push_back(Script_GetLastError().toStdString());
  return true;
}

void ConsoleSink(const QString& text, I32) { TestApi.Console.push_back(text.toStdString()); }

template <typename F>
void Reg(SCRIPT_CONTEXT* ctx, F f, const char* prototype, bool untyped = false) {
  // The cast drops the function's signature, so the compiler cannot compare it with the prototype
  // text. Change both together.
  Script_RegisterApiFunction(ctx, reinterpret_cast<SCRIPT_API_FUNC>(f), prototype, untyped);
}

}  // namespace

void TestApi_Register(SCRIPT_CONTEXT* ctx) {
  Interp_AddConstant(ctx, "TEST_CONST", 42);
  Reg(ctx, TestNum, "__api__ int Test.Num (__int64 Value);");
  Reg(ctx, TestStr, "__api__ int Test.Str (const char* sText);");
  // Same function as Test.Num, so both record into Numbers and differ only in the untyped flag.
  Reg(ctx, TestNum, "__api__ int Test.Untyped (__int64 Value);", true);
  Reg(ctx, TestMinusOne, "__api__ int Test.MinusOne (void);");
  Reg(ctx, TestNine,
      "__api__ int Test.Nine (int a, int b, int c, int d, int e, int f, int g, int h, int i);");
  Reg(ctx, TestEight, "__api__ int Test.Eight (int a, int b, int c, int d, int e, int f, int g, int h);");
  Reg(ctx, TestNest, "__api__ int Test.Nest (const char* sName);");
  Reg(ctx, TestStop, "__api__ int Test.Stop ();");
  Reg(ctx, TestThrow, "__api__ int Test.Throw ();");
  Reg(ctx, TestReload, "__api__ int Test.Reload ();");
  Reg(ctx, TestEvent, "__api__ int Test.Event (int Id);");
  Reg(ctx, TestMarker, "__api__ int Test.Marker ();");
  Reg(ctx, TestLogError, "__api__ int Test.LogError (const char* sText);");
  Reg(ctx, TestLoadProject, "__api__ int Test.LoadProject (const char* sPath);");
  Reg(ctx, TestReloadIfChanged, "__api__ int Test.ReloadIfChanged ();");
}

// Without a long-call hook: the tests that need one add it to a copy.
const SCRIPT_HOST_HOOKS TestHostHooks = {SysVarName, ColorRoleName, FontRoleName, AppClosing,
                                         ReportOnce, nullptr,       nullptr};

bool WriteFile(const QString& path, const std::string& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  // A short write counts as failure; empty bytes give 0 == 0 and succeed, leaving an empty file.
  return f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

std::string ReadFile(const QString& path) {
  QFile f(path);
  // A file that cannot be opened reads the same as an empty one.
  if (!f.open(QIODevice::ReadOnly)) return std::string();
  return f.readAll().toStdString();
}

void ScriptTest::SetUp() {
  TestApi = TEST_API_LOG();
  Script_SetRegistrar(TestApi_Register);
  // The log runs OnError only for errors logged on the GUI thread: the test's thread is that thread.
  App_GuiThreadId = QThread::currentThreadId();
  Script_Install(&TestHostHooks);
  // Attached last, so lines logged during the install are not in Console.
  Log_SetConsoleSink(ConsoleSink);
}

void ScriptTest::TearDown() {
  Log_SetConsoleSink(nullptr);
  Log_SetScriptHooks(nullptr);
  Script_SetHostHooks(nullptr);
  Script_SetRegistrar(nullptr);
}

I32 ScriptTest::Load(const std::string& text) { return Script_Load(QString::fromStdString(text)); }

I32 ScriptTest::Call(const char* name, std::vector<I64> args, I64* result) {
  // One spare element keeps data() non-null without arguments. For {7, 9} there are three kinds,
  // args becomes {7, 9, 0} and the count passed is 2.
  std::vector<I32> kinds(args.size() + 1, 0);
  args.push_back(0);
  I64 local = 0;
  return Interp_CallFunctionByName(name, I32(args.size() - 1), kinds.data(), args.data(),
                                   result ? result : &local);
}

I64 ScriptTest::Run(const std::string& text, const char* name) {
  // ASSERT_EQ needs a void function, so a failed load is recorded and the call is still made.
  EXPECT_EQ(0, Load(text)) << Script_GetLastError().toStdString() << "\n" << text;
  I64 result = 0;
  EXPECT_EQ(0, Call(name, {}, &result)) << Script_GetLastError().toStdString() << "\n" << text;
  EXPECT_FALSE(Script_IsFailed()) << Script_GetLastError().toStdString() << "\n" << text;
  return result;
}

::testing::AssertionResult ScriptTest::Fails(const std::string& text, const char* name,
                                             const std::string& message, I32 line, I32 column) {
  I32 status = Load(text);
  // A null name tests the load alone. After a failed load the call is skipped, so the load's own
  // error is compared.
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
