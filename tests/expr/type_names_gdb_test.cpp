// Type names, enumerators and C++ names in expressions on a program of C and C++ units (cm4_names),
// against gdb-multiarch's answers without a target (tests/firmware/store_answers.py): sizes of types named
// by their tags, with and without the keyword, enumerators as values alone and in arithmetic, and names
// that are no symbol or a type of another kind, which gdb refuses. Then the names a breakpoint on a
// function takes: with a parameter list, qualified by namespaces and classes.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "expr/expression.h"
#include "expr/symbol.h"
#include "expr_test_support.h"

namespace {

using exprtest::StoreTest;

std::map<std::string, std::string> GdbBlocks(const std::string& program, const char* kind) {
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/" + program + "." + kind + ".txt");
  std::map<std::string, std::string> out;
  std::string key;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("=== ", 0) == 0)
      key = line.substr(4);
    else
      out[key] += line + "\n";
  }
  return out;
}

class TypeNamesTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Open("cm4_names");
  }
};

TEST_F(TypeNamesTest, SizesEnumeratorsAndRefusalsAgreeWithGdb) {
  // Where we answer and gdb does not: a name of another scope is found after those in scope (gdb finds
  // only the scope's), so the class dev::io::Temp and the enumerator lib::SHADE_DARK answer to their
  // plain names.
  const std::map<std::string, long long> kFoundOutOfScope = {{"sizeof(Temp)", 40}, {"SHADE_DARK", 2}};
  const std::regex value("^\\$\\d+ = (-?\\d+)\n$");
  U32 answered = 0, refused = 0;
  for (const auto& [key, text] : GdbBlocks("cm4_names", "gdb-exprs")) {
    if (key.rfind("print ", 0) != 0) continue;
    const std::string expression = key.substr(6);
    SCOPED_TRACE(expression + " -> " + text);
    CExpression x(QString::fromStdString(expression));
    const int rc = x.Evaluate(CSrcLoc());
    std::smatch m;
    auto deliberate = kFoundOutOfScope.find(expression);
    if (deliberate != kFoundOutOfScope.end()) {
      ASSERT_GE(rc, 0) << x.GetErrorText().toStdString();
      bool ok = false;
      EXPECT_EQ(x.GetResultSymbol().GetIntValue(&ok, true), deliberate->second);
      continue;
    }
    if (!std::regex_match(text, m, value)) {
      EXPECT_LT(rc, 0) << "gdb refuses it";
      ++refused;
      continue;
    }
    EXPECT_GE(rc, 0) << x.GetErrorText().toStdString();
    if (rc < 0) continue;
    bool ok = false;
    EXPECT_EQ(x.GetResultSymbol().GetIntValue(&ok, true), std::stoll(m[1]));
    EXPECT_TRUE(ok);
    ++answered;
  }
  EXPECT_GE(answered, 14u);
  EXPECT_GE(refused, 4u);
}

// gdb's "Line N of "FILE" starts at address A" for a name: the function the store finds by that text
// starts there, and its line is gdb's.
TEST_F(TypeNamesTest, FunctionsByNameWithParametersAndScopes) {
  const std::regex line("Line (\\d+) of \"[^\"]+\" starts at address 0x([0-9a-f]+)");
  U32 checked = 0;
  for (const auto& [key, text] : GdbBlocks("cm4_names", "gdb-lines")) {
    if (key.rfind("name ", 0) != 0) continue;
    const QString name = QString::fromStdString(key.substr(5));
    SCOPED_TRACE(key);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, line)) << text;
    const U64 start = std::stoull(m[2], nullptr, 16);
    int status = -1;
    const ELFW_ADDR_RANGE range = ELFW_ResolveAddrText(name, &status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(range.first & ~1ull, start);
    EXPECT_EQ(ELFW_GetSrcLocAt(range.first).Line, static_cast<U32>(std::stoul(m[1])));
    // The debugging entries answer to the text too, not only the linker's symbol.
    bool dwarf = false;
    for (ELF_SYM_HANDLE h : ELFW_FindSymbolsByName(name, true, false, false, false, true))
      dwarf = dwarf || (ELFW_GetSymbolTag(h) == 46 && (ELFW_GetSymbolAddr(h, false) & ~1ull) == start);
    EXPECT_TRUE(dwarf);
    ++checked;
  }
  EXPECT_EQ(checked, 9u);
  // A list that is no overload's, and a scope that holds no such name.
  for (const char* none : {"crunch(float)", "crunch(int, int, int)", "lib::crunch", "io::mix", "mix(int)"})
    EXPECT_TRUE(ELFW_FindSymbolsByName(QLatin1String(none), true, true, true, true, true).isEmpty()) << none;
}

// The enumerators of a one-byte enumeration with a negative enumerator (C, packed) and of an `enum class :
// int8_t`, as clang and gcc write them (tests/firmware/src/toolchains): every value is gdb's, signed, alone
// and in comparisons and arithmetic.
class ToolchainEnumsTest : public StoreTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ToolchainEnumsTest, NegativeEnumeratorsOfOneByteEnumerationsAgreeWithGdb) {
  Open(GetParam());
  const std::regex value("^\\$\\d+ = (-?\\d+)\n$");
  U32 answered = 0;
  for (const auto& [key, text] : GdbBlocks(GetParam(), "gdb-exprs")) {
    std::smatch m;
    if (key.rfind("print ", 0) != 0 || !std::regex_match(text, m, value)) continue;
    const std::string expression = key.substr(6);
    // A variable's value is the target's memory, which these tests have not: its enumerators only.
    if (expression == "cl_state") continue;
    SCOPED_TRACE(expression + " -> " + text);
    CExpression x(QString::fromStdString(expression));
    ASSERT_GE(x.Evaluate(CSrcLoc()), 0) << x.GetErrorText().toStdString();
    bool ok = false;
    EXPECT_EQ(x.GetResultSymbol().GetIntValue(&ok, true), std::stoll(m[1]));
    EXPECT_TRUE(ok);
    ++answered;
  }
  EXPECT_EQ(answered, 12u);
}

INSTANTIATE_TEST_SUITE_P(Programs, ToolchainEnumsTest,
                         ::testing::Values("cm4_tc_clang_o0", "cm4_tc_clang_o2", "rv32_tc_clang_o2",
                                           "cm4_tc_gcc_o1"));

}  // namespace
