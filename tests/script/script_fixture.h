// Loads script texts through the host with a small set of test commands and calls their functions.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "script/interp.h"
#include "script/script_host.h"

// What the test commands saw.
struct TEST_API_LOG {
  std::vector<I64> Numbers;        // Test.Num and Test.Untyped arguments
  std::vector<std::string> Texts;  // Test.Str arguments
  I32 NineCalls = 0;
  I32 NestDepthSeen = 0;
  std::vector<I32> NestResults;      // Script_CallFunction results inside Test.Nest, innermost first
  std::vector<I64> Events;           // Test.Event arguments
  std::vector<I32> Markers;          // the running-function marker at each Test.Event and Test.Marker
  std::vector<I32> Results;          // results of the host calls that Test.LoadProject, Test.Reload... made
  std::vector<std::string> Reports;  // last errors the project was asked to report
  std::vector<std::string> Console;  // lines the log sent to the console
  bool AppClosing = false;
};
extern TEST_API_LOG TestApi;

// Registers the test commands; installed as the host's registrar by ScriptTest.
void TestApi_Register(SCRIPT_CONTEXT* ctx);

// Host hooks of the tests: names "SV_NAME_<id>", "COLOR_ROLE_<id>" and "FONT_ROLE_<id>", the closing mark
// of TestApi and a project report that records the last error.
extern const SCRIPT_HOST_HOOKS TestHostHooks;

// Writes a file, creating its folder; false when that failed.
bool WriteFile(const QString& path, const std::string& bytes);
std::string ReadFile(const QString& path);

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Loads text; 0 or -1.
  I32 Load(const std::string& text);
  // Calls a function with integer arguments; the status of Interp_CallFunctionByName.
  I32 Call(const char* name, std::vector<I64> args = {}, I64* result = nullptr);
  // Loads text and calls name without arguments; the returned value, failing the test on any error.
  I64 Run(const std::string& text, const char* name = "f");
  // Loads text and calls name; true when the load or the call failed with message at line, column.
  ::testing::AssertionResult Fails(const std::string& text, const char* name, const std::string& message,
                                   I32 line, I32 column);
};
