// The places where the script language is not C, and the forms of its text.
#include <climits>
#include <cstring>

#include "commands/command_table.h"
#include "script_fixture.h"

namespace {

struct VALUE_CASE {
  const char* Body;  // statements of f, with int x, y; __int64 w; U8 b; declared
  I64 Expected;
};

const VALUE_CASE Differences[] = {
    // One precedence level, strictly left to right.
    {"return 1 + 2 * 3;", 9},
    {"return 1 + (2 * 3);", 7},
    {"x = 2; return x == 1 || x == 2;", 0},  // ((x == 1) || x) == 2
    {"x = 2; return (x == 1) || (x == 2);", 1},
    {"return 2 - 1 - 1;", 0},
    {"return 16 >> 2 << 1;", 8},
    // Every read is zero-extended from the variable's size.
    {"x = -1; return x;", 4294967295LL},
    {"x = -1; return x < 0;", 0},
    {"w = -1; return w;", -1},
    {"w = -1; return w < 0;", 1},
    {"b = 0x1FF; return b;", 255},
    {"return Test.MinusOne() == -1;", 0},
    {"return Test.MinusOne() == 4294967295;", 1},
    // Prefix operators change the value only.
    {"x = 5; y = ++x; return x * 100 + y;", 506},
    {"x = 5; y = --x; return x * 100 + y;", 504},
    {"x = 0; return !x + !5 + ~0;", 0},  // ((1 + 0) + -1)
    {"return -(3) * 2;", -6},
    {"return - -5;", 5},  // the literal's own sign, negated
    {"return +7;", 7},
    // 64-bit wrapping arithmetic, signed comparison and division.
    {"w = 0x7FFFFFFFFFFFFFFF; return w + 1;", LLONG_MIN},
    {"return (1 << 63) / -1;", LLONG_MIN},
    {"return -7 / 2;", -3},
    {"return 1 << 64;", 1},  // counts are taken modulo 64
    {"return 1 << -1;", LLONG_MIN},
    {"return -8 >> 1;", -4},  // the sign bit is copied
    {"return 0xFFFFFFFFFFFFFFFF == -1;", 1},
    {"return 18446744073709551615 == -1;", 1},  // decimal literals wrap too
    {"return 0x10 + 0xaB;", 187},
    // Skipped code does not divide.
    {"if (0) { x = 1 / 0; x /= 0; } while (0) { return 1 / 0; } return 1;", 1},
    // Compound assignments apply the operator to the whole right-hand side.
    {"x = 10; x -= 3 - 1; return x;", 8},
    {"x = 3; x <<= 2; x |= 1; x ^= 3; x &= 0xFF; x /= 2; x *= 3; x += 1; x >>= 1; return x;", 11},
    // No return executed: -1.
    {"x = 1;", -1},
    {"while (1) { x = 1; return 7; } return 8;", 7},
    {"if (0) { return 1; } return 2;", 2},
    {"if (1) { } else { return 1; } return 2;", 2},
    {"x = 0; while (x < 5) { x += 1; if (x == 3) { return x * 10; } } return 0;", 30},
    // A while with a false condition parses its body once; a do body runs once before the test.
    {"x = 0; while (0) { x = 1; } return x;", 0},
    {"x = 0; do { x += 1; } while (0); return x;", 1},
    {"x = 0; do x += 1; while (x < 4); return x;", 4},
    // Declarations take effect wherever they are parsed, also in skipped code.
    {"if (0) { int z; } z = 3; return z;", 3},
    {"x = 0; while (x < 3) { int z; z = x; x += 1; } return z;", 2},
    // A variable alone is a statement that does nothing; no ';' belongs to it.
    {"x = 4; x return x;", 4},
    // Identifiers may contain '.'.
    {"int a.b; int c.; a.b = 3; c. = 4; return a.b * c.;", 12},
    // Keywords need a word boundary.
    {"int iffy; iffy = 2; int return2; return2 = 3; return iffy + return2;", 5},
    // Comments anywhere between tokens, line feeds inside them counted.
    {"return /* a\n b */ 1 + // c\n 2;", 3},
    // A string literal is a number only to untyped commands.
    {"return Test.Untyped(\"abc\") != 0;", 1},
    // Constants, built in or declared.
    {"return TEST_CONST;", 42},
    {"return K1 + K2;", 0x104},
};

TEST_F(ScriptTest, LanguageDiffersFromC) {
  for (const VALUE_CASE& c : Differences) {
    std::string text = std::string("int x; int y; __int64 w; U8 b;\n__constant int K1 = 4;\n") +
                       "__constant const unsigned int K2 = 0x100;\nint f() { " + c.Body + " }";
    EXPECT_EQ(c.Expected, Run(text)) << c.Body;
  }
}

TEST_F(ScriptTest, BothSidesOfLogicalOperatorsRun) {
  EXPECT_EQ(0, Run("int f() { return 0 && Test.Num(7); }"));
  EXPECT_EQ(1, Run("int f() { return 1 || Test.Num(8); }"));
  EXPECT_EQ((std::vector<I64>{7, 8}), TestApi.Numbers);
}

TEST_F(ScriptTest, PostfixIncrementIsNotAnOperator) {
  EXPECT_TRUE(Fails("int x;\nint f() {\n  x++;\n}", "f", "expected an identifier", 3, 4));
}

TEST_F(ScriptTest, CapitalXIsNoHexPrefix) {
  EXPECT_TRUE(Fails("int x;\nint f() {\n  return 0X10;\n}", "f", "Expected a ';'", 3, 11));
}

TEST_F(ScriptTest, StringLiteralsHaveNoEscapes) {
  Run("int f() { Test.Str(\"a\\nb\"); Test.Str(\"\"); Test.Str(\"x\ry\"); return 0; }");
  ASSERT_EQ(3u, TestApi.Texts.size());
  EXPECT_EQ("a\\nb", TestApi.Texts[0]);
  EXPECT_EQ("", TestApi.Texts[1]);
  EXPECT_EQ("x\ry", TestApi.Texts[2]);
}

TEST_F(ScriptTest, StringsPassedToCommandsLieInTheHeap) {
  ASSERT_EQ(0,
            Load("char* g; int f(char* s) { Test.Str(s); Test.Str(\"lit\"); Test.Untyped(s); return 1; }"));
  I32 kinds[] = {1};
  I64 values[] = {I64(reinterpret_cast<intptr_t>("host text"))};
  I64 result = 0;
  ASSERT_EQ(0, Interp_CallFunctionByName("f", 1, kinds, values, &result));
  EXPECT_EQ(1, result);
  ASSERT_EQ(2u, TestApi.Texts.size());
  EXPECT_EQ("host text", TestApi.Texts[0]);
  EXPECT_EQ("lit", TestApi.Texts[1]);
  U64 copy = U64(TestApi.Numbers.at(0));
  EXPECT_GE(copy, U64(reinterpret_cast<uintptr_t>(Script_Heap)));
  EXPECT_LT(copy, U64(reinterpret_cast<uintptr_t>(Script_Heap)) + SCRIPT_HEAP_SIZE);
  // A pointer variable that nothing could store into reads as 0.
  EXPECT_EQ(0, Run("char* g; int f() { int x; x = 1; char* p; return Test.Untyped(p) + Test.Untyped(g); }"));
}

TEST_F(ScriptTest, FailedArgumentDropsOnlyItsStatement) {
  ASSERT_EQ(0, Load("int x;\n"
                    "int f() {\n"
                    "  x = 5;\n"
                    "  Test.Num(\"text\");\n"             // wrong type: not called
                    "  Test.Num();\n"                     // missing argument: not called
                    "  x = Test.Num(Test.Num(\"s\"));\n"  // the whole statement is dropped
                    "  Test.Num(x);\n"
                    "  return x;\n"
                    "}"));
  I64 r = 0;
  EXPECT_EQ(0, Call("f", {}, &r));
  EXPECT_EQ(5, r);
  // Each failed argument was reported; the host counts the script as failed.
  EXPECT_TRUE(Script_IsFailed());
  EXPECT_EQ((std::vector<I64>{5}), TestApi.Numbers);
}

TEST_F(ScriptTest, CallsAndParameters) {
  const char* text =
      "int fact(int n) { if (n <= 1) { return 1; } return n * fact(n - 1); }\n"
      "int two(int a int b) { return a - b; }\n"  // no comma needed
      "int none(void) { return 3; }\n"
      "int empty() { return 4; }\n"
      "int narrow(U8 v) { return v; }\n"
      "int assign(int v) { v = v + 1; return v; }\n"
      "int late() { return laterGlobal; }\n"
      "int laterGlobal;\n"
      "int f() { laterGlobal = 9; return fact(10) + two(5, 3) + none() + empty() + narrow(0x1FF) + assign(1) "
      "+ "
      "late(); }";
  EXPECT_EQ(3628800 + 2 + 3 + 4 + 255 + 2 + 9, Run(text));
  // Parameters beyond the given arguments read 0.
  ASSERT_EQ(0, Load(text));
  I64 result = -5;
  EXPECT_EQ(0, Call("two", {7}, &result));
  EXPECT_EQ(7, result);
  // Only script functions can be called by name.
  EXPECT_EQ(-2, Call("laterGlobal"));
  EXPECT_EQ(-2, Call("Test.Num"));
  EXPECT_EQ(-2, Call("TEST_CONST"));
  EXPECT_EQ(-2, Call("nothing"));
}

TEST_F(ScriptTest, CommandArgumentCounts) {
  EXPECT_EQ(36, Run("int f() { return Test.Eight(1, 2, 3, 4, 5, 6, 7, 8); }"));
  // More than 8 arguments cannot reach a command: it is not called and yields 0.
  EXPECT_EQ(0, Run("int f() { return Test.Nine(1, 2, 3, 4, 5, 6, 7, 8, 9); }"));
  EXPECT_EQ(0, TestApi.NineCalls);
}

TEST_F(ScriptTest, FirstDeclarationWins) {
  // A global named like a constant or command loads, but the earlier record is found.
  EXPECT_EQ(42, Run("int TEST_CONST; int Test.Num; int f() { return TEST_CONST; }"));
  EXPECT_EQ(1, Run("int a; int a; int f() { a = 1; return a; }"));
  EXPECT_EQ(1, Run("int g() { return 1; } int g() { return 2; } int f() { return g(); }"));
}

TEST_F(ScriptTest, LoadingFormsOfText) {
  EXPECT_EQ(0, Load("// only a comment\n/* and another */\n  \r\n\t"));
  EXPECT_EQ(0, Load("int f() { return 1; }"));
  // A brace in a string literal is counted when the body is skipped.
  EXPECT_NE(0, Load("int f() { Test.Str(\"}\"); return 1; }\nint g() { return 2; }"));
  EXPECT_TRUE(Fails("int f() { Test.Str(\"{\"); return 1; }\nint g() { return 2; }", nullptr,
                    "unexpected end of file looking for '}'", 2, 22));
}

// Every command prototype of the command table parses as a function head followed by ';'; the one
// without ';' is refused (it belongs to a command that scripts cannot call).
TEST_F(ScriptTest, CommandPrototypesParse) {
  ASSERT_EQ(0, Load("int f() { return 0; }"));
  int registered = 0;
  QString refused;
  for (int id = 0; id < int(CMD_COUNT); ++id) {
    const CCommandEntry& e = CmdTable_GetEntry(id);
    if (e.Prototype.isEmpty()) continue;
    if (!e.Prototype.endsWith(';')) {
      refused = e.Prototype;
      continue;
    }
    ASSERT_EQ(0, Script_RegisterApiFunction(Script_Context, nullptr, e.Prototype, e.UntypedArgs != 0))
        << e.Prototype.toStdString() << ": " << Script_GetLastError().toStdString();
    ++registered;
  }
  EXPECT_EQ(237, registered);
  SCRIPT_IDENT* fn = Interp_Lookup(Script_Context, "File.Load", 9);
  ASSERT_NE(nullptr, fn);
  EXPECT_TRUE(Interp_IsApiFunction(fn));
  ASSERT_NE(nullptr, fn->Params);
  EXPECT_EQ(U32(IK_POINTER_TYPE), fn->Params->Type->Kind);
  ASSERT_NE(nullptr, fn->Params->Next);
  EXPECT_EQ(U32(IK_BASE_TYPE), fn->Params->Next->Type->Kind);
  EXPECT_EQ(8u, fn->Params->Next->Type->Size);
  EXPECT_EQ(nullptr, fn->Params->Next->Next);
  EXPECT_EQ(0, Call("f"));
  EXPECT_EQ("__api__ int Source.OpenIncludeFile(const char* sFilePath)", refused.toStdString());
  EXPECT_EQ(-1, Script_RegisterApiFunction(Script_Context, nullptr, refused, false));
  EXPECT_EQ("Expected a ';' at line 1, column 0", Script_GetLastError().toStdString());
}

TEST_F(ScriptTest, ConstantNamesAreCopied) {
  // The host hands over names from a ring of temporary texts; the script must keep its own copy.
  ASSERT_EQ(0, Load("int f() { return 0; }"));
  char name[] = "RING_NAME";
  ASSERT_EQ(0, Interp_AddConstant(Script_Context, name, 77));
  memcpy(name, "XXXXXXXXX", 9);
  SCRIPT_IDENT* rec = Interp_Lookup(Script_Context, "RING_NAME", 9);
  ASSERT_NE(nullptr, rec);
  EXPECT_EQ(77, rec->Value);
}

TEST_F(ScriptTest, RecordsOfTheKeywordTable) {
  ASSERT_EQ(0, Load("int f() { return 0; }"));
  struct {
    const char* Word;
    U32 Kind;
    U32 Value;
  } words[] = {{"volatile", IK_QUALIFIER, 1},    {"static", IK_QUALIFIER, 5}, {"unsigned", IK_QUALIFIER, 4},
               {"__api__", IK_ATTRIBUTE, 0},     {"char", IK_BASE_TYPE, 1},   {"int", IK_BASE_TYPE, 4},
               {"__int16", IK_BASE_TYPE, 2},     {"I64", IK_BASE_TYPE, 8},    {"void", IK_BASE_TYPE, 0},
               {"__const_char", IK_BASE_TYPE, 1}};
  for (const auto& w : words) {
    SCRIPT_IDENT* rec = Interp_Lookup(Script_Context, w.Word, U32(strlen(w.Word)));
    ASSERT_NE(nullptr, rec) << w.Word;
    EXPECT_EQ(w.Kind, rec->Kind) << w.Word;
    EXPECT_EQ(w.Value, w.Kind == IK_BASE_TYPE ? rec->Size : rec->Code) << w.Word;
  }
  SCRIPT_IDENT* cc = Script_Context->ConstChar;
  ASSERT_NE(nullptr, cc->Links);
  EXPECT_EQ(Script_Context->ConstQualifier, cc->Links->Target);
}

TEST_F(ScriptTest, ArrayIndexOnlyCheckedWhenExecuting) {
  EXPECT_EQ(2, Run("int a[2]; int f() { if (0) { a[2] = 1; return a[5]; } a[1] = 2; return a[1]; }"));
}

TEST_F(ScriptTest, StopEndsEndlessLoop) {
  ASSERT_EQ(0, Load("int f() { while (1) { Test.Stop(); } return 1; }"));
  EXPECT_EQ(-1, Call("f"));
  // The host is closing now: calls are refused, as a failure.
  EXPECT_EQ(SCRIPT_CALL_SCRIPT_CLOSING, Script_CallFunction("f", 1000, {}, nullptr));
  EXPECT_EQ("script is closing", Script_GetLastError().toStdString());
}

}  // namespace
