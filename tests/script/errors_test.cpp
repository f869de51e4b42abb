// Golden tests of every error message with its line and column. Columns count bytes from the last line
// feed, so the first character of a line is column 1; on line 1 the column is always 0.
#include "script_fixture.h"

namespace {

struct ERROR_CASE {
  const char* Text;
  const char* Call;  // function to run after loading, or null for load errors
  const char* Message;
  I32 Line;
  I32 Column;
};

// Errors found while loading.
const ERROR_CASE LoadErrors[] = {
    {"int f() { return 1; }\n  /* open\n\n", nullptr, "C-comment has not been closed properly", 2, 3},
    {"int a;\nint ;", nullptr, "expected an identifier", 2, 5},
    {"int a;\nfoo b;", nullptr, "unknown identifier \"foo\"", 2, 1},
    {"int a;\nint f(foo x) { }", nullptr, "unknown identifier \"foo\"", 2, 7},
    {"int a;\nint b[x];", nullptr, "expected an integer value", 2, 7},
    {"int a;\nint f {", nullptr, "Expected a '('", 2, 7},
    {"int a;\nint b = 5;", nullptr, "Expected a ';'", 2, 7},
    {"int a;\n__constant int A 5;", nullptr, "Expected a '='", 2, 18},
    {"int a;\n__constant int A = 5\nint b;", nullptr, "Expected a ';'", 2, 21},
    {"int a;\nint f() ;", nullptr, "expected '{'", 2, 9},
    {"int a;\nint f() {\n  return 1;\n", nullptr, "unexpected end of file looking for '}'", 4, 1},
    {"int a;\n__constant foo A = 1;", nullptr, "Syntax error. Expected base type", 2, 12},
    {"int a;\n__constant a A = 1;", nullptr, "Syntax error. Expected base type", 2, 12},
    {"int a;\n__constant const = 1;", nullptr, "Syntax error. Expected identifier", 2, 18},
    {"int a;\n__constant int = 1;", nullptr, "Syntax error. Expected identifier", 2, 16},
    {"int a;\n__constant int a = 1;", nullptr, "Duplicate declaration of identifier", 2, 16},
    {"int a;\n__constant int TEST_CONST = 1;", nullptr, "Duplicate declaration of identifier", 2, 16},
    {"int a;\n__constant int B = ;", nullptr,
     "Syntax error when parsing value of variable/constant definition", 2, 20},
    // Refusals where the language leaves the form open.
    {"int a;\nint b[-1];", nullptr, "invalid array size", 2, 7},
    {"int a;\nint b[2000000];", nullptr, "out of memory", 2, 15},
    {"int a;\n  a b;", nullptr, "unexpected identifier \"a\"", 2, 3},
    {"int a;\na f() { }", nullptr, "unexpected identifier \"a\"", 2, 1},
    {"int a;\n__api__ int g() { return 1; }", nullptr, "__api__ functions cannot be defined in a script", 2,
     1},
    {"int a;\nint g(int) { }", nullptr, "expected an identifier", 2, 10},
};

TEST_F(ScriptTest, LoadErrorsGiveMessageLineAndColumn) {
  for (const ERROR_CASE& e : LoadErrors) {
    EXPECT_TRUE(Fails(e.Text, e.Call, e.Message, e.Line, e.Column)) << e.Text;
    EXPECT_EQ(nullptr, Script_Context) << "a failed load leaves no script: " << e.Text;
  }
}

TEST_F(ScriptTest, ThirtyThreeParametersAreRefused) {
  std::string params;
  for (int i = 0; i < 33; ++i) params += (i ? ", int p" : "int p") + std::to_string(i);
  std::string text = "int a;\nint f(" + params + ") { return 0; }";
  // The 33rd parameter begins behind the 32nd and its ", ".
  I32 column = I32(std::string("int f(").size() + params.find("int p32")) + 1;
  EXPECT_TRUE(Fails(text, nullptr, "too many parameters", 2, column));
}

// Errors found while a function runs; each body starts on line 2 with two blanks.
const ERROR_CASE RunErrors[] = {
    {"int x;\nint f() {\n  x = \"abc\n\";\n}", "f", "illegal character in string", 3, 11},
    {"int f() {\n  Test.Num(\"s\");\n  return 1;\n}", "f", "wrong identifier type", 2, 12},
    {"char* p;\nint f() {\n  Test.Str(5);\n}", "f", "wrong identifier type", 3, 13},
    {"int f() {\n  return ;\n}", "f", "expected a value or an identifier", 2, 10},
    {"int f() {\n  return zz;\n}", "f", "unknown identifier \"zz\"", 2, 10},
    {"int f() {\n  if (0) { return zz; }\n}", "f", "unknown identifier \"zz\"", 2, 19},
    {"int f() {\n  return int;\n}", "f", "unexpected identifier \"int\"", 2, 10},
    {"int a[2];\nint f() {\n  return a[\"s\"];\n}", "f", "expected a value", 3, 15},
    {"int a[2];\nint f() {\n  return a[2];\n}", "f", "array index out of range", 3, 13},
    {"int a[2];\nint f() {\n  a[-1] = 1;\n}", "f", "array index out of range", 3, 7},
    {"void v;\nint f() {\n  return v;\n}", "f", "unsupported base type size", 3, 11},
    {"int f() {\n  return 1 + \"s\";\n}", "f", "expected a base type", 2, 17},
    {"char* p;\nint f() {\n  return p + 1;\n}", "f", "expected a base type", 3, 12},
    {"int a[2];\nint f() {\n  a[0] += 1;\n}", "f", "expected a base type", 3, 13},
    {"int x;\nint f() {\n  x = \"s\";\n}", "f", "expected a base type", 3, 10},
    {"char* p;\nint f() {\n  p = 1;\n}", "f", "assignments are allowed for base types only", 3, 9},
    {"void v;\nint f() {\n  v = 1;\n}", "f", "base type size must be at least 1 byte", 3, 9},
    {"int x;\nint f() {\n  else x = 1;\n}", "f", "keyword \"else\" is not allowed without \"if\"", 3, 3},
    {"int f() {\n  for (;;) { }\n}", "f", "keyword \"for\" is not yet supported", 2, 3},
    {"int x;\nint f() {\n  do { } x = 1;\n}", "f", "Missing \"while\" at line 3", 3, 10},
    {"int f() {\n  return (1;\n}", "f", "Expected a ')'", 2, 12},
    {"int a[2];\nint f() {\n  return a;\n}", "f", "Expected a '['", 3, 11},
    {"int a[2];\nint f() {\n  return a[1;\n}", "f", "Expected a ']'", 3, 13},
    // A ';' missing is named at the end of its statement, not at the next line.
    {"int x;\nint f() {\n  x = 1\n}", "f", "Expected a ';'", 3, 8},
    {"int x;\nint f() {\n  x = 1 // one\n\n  x = 2;\n}", "f", "Expected a ';'", 3, 8},
    {"int x;\nint f() {\n  if x\n}", "f", "Expected a '('", 3, 6},
    // A command called with another count than its prototype's, at its '('.
    {"int f() {\n  Test.Num(1, 2);\n}", "f", "Wrong parameter count", 2, 11},
    {"int f() {\n  Test.Num();\n}", "f", "Wrong parameter count", 2, 11},
    {"int f() {\n  if (0) { Test.Num (1, \"s\", 3); }\n}", "f", "Wrong parameter count", 2, 21},
    {"int f() {\n  ;\n}", "f", "expected an identifier", 2, 3},
    {"int f() {\n  return 1 / 0;\n}", "f", "division by zero", 2, 15},
    {"int f() { return zz; }", "f", "unknown identifier \"zz\"", 1, 0},
};

TEST_F(ScriptTest, RunErrorsGiveMessageLineAndColumn) {
  for (const ERROR_CASE& e : RunErrors)
    EXPECT_TRUE(Fails(e.Text, e.Call, e.Message, e.Line, e.Column)) << e.Text;
}

// Out-of-memory errors need a nearly full heap: shrink the free gap of a fresh context directly.
class ScriptHeapTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    Script_Load(QString());  // releases the host's own heap
  }
  SCRIPT_CONTEXT* Create(const char* text, U32 room) {
    Script_Heap = heap_.data();
    SCRIPT_CONTEXT* ctx = Interp_Create(text);
    Script_Context = ctx;
    ctx->Top = ctx->Bottom + room;
    return ctx;
  }
  void TearDown() override {
    Script_Context = nullptr;
    Script_Heap = nullptr;
    ScriptTest::TearDown();
  }
  std::vector<U8> heap_ = std::vector<U8>(SCRIPT_HEAP_SIZE);
};

TEST_F(ScriptHeapTest, FullHeapRaisesOutOfMemory) {
  struct CASE {
    const char* Text;
    U32 Room;
    const char* Message;
    U32 Column;
  } cases[] = {
      {"\nconst U8 b;", 8, "Out of memory.", 6},            // the link of the qualifier
      {"\nU8 longname;", 8, "out of memory", 4},            // the name copy
      {"\nint g(int a) { }", 60, "out of memory", 1},       // the function records
      {"\n__constant int K = 1;", 0, "out of memory", 16},  // the constant's name
      {"\nU8 a[100];", 140, "out of memory", 11},           // the storage
  };
  for (const CASE& c : cases) {
    SCRIPT_CONTEXT* ctx = Create(c.Text, c.Room);
    EXPECT_EQ(-1, Interp_ParseScript()) << c.Text;
    EXPECT_STREQ(c.Message, ctx->Message) << c.Text;
    EXPECT_EQ(2u, ctx->Line) << c.Text;
    EXPECT_EQ(c.Column, ctx->Column) << c.Text;
  }
  // Constants added by the host report a full heap only by their result.
  SCRIPT_CONTEXT* ctx = Create("", 8);
  EXPECT_EQ(-1, Interp_AddConstant(ctx, "A_LONG_CONSTANT_NAME", 1));
  EXPECT_EQ(0, ctx->Error);
}

}  // namespace
