// The store on one program built by clang (-O0 and -O2, Cortex-M4 with DWARF 5, RV32 with DWARF 4) and by
// gcc (tests/firmware/src/toolchains), against gdb-multiarch (tests/firmware/store_answers.py): functions
// named with their parameter lists and " const", a unit initialisation clang names by its linkage name
// only, the location texts of locals addressed from a register, an array of variable length, and a loop
// index clang describes as a computation over two registers.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "debuginfo/line_table.h"
#include "debuginfo/loc_expr.h"
#include "debuginfo/sym_loc.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "debuginfo/type_text.h"
#include "elf_test_support.h"
#include "store_answers.h"
#include "store_test_base.h"

namespace {

using elftest::GdbLine;
using elftest::ParseGdbLine;
using elftest::ReadGdb;

const char* const kPrograms[] = {"cm4_tc_clang_o0", "cm4_tc_clang_o2", "rv32_tc_clang_o2", "cm4_tc_gcc_o1"};

struct StoreToolchainsTest : elftest::StoreTestBase, ::testing::WithParamInterface<const char*> {
  void SetUp() override {
    StoreTestBase::SetUp();
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(GetParam()))), 0);
  }
};

// Every name gdb resolves ("info line NAME") is found: at gdb's address where that is a function's own
// code, among the inlined copies where gdb answers with one. Where we answer and gdb does not: a const
// member named without " const" finds the const member when no other overload is so named.
TEST_P(StoreToolchainsTest, FunctionsByNameWithParametersAndConstAgreeWithGdb) {
  const std::set<std::string> kFoundWithoutConst = {"ns::S::get()", "Vec::operator+(Vec const&)"};
  U32 found = 0;
  for (const auto& [key, text] : ReadGdb(GetParam(), "gdb-lines")) {
    if (key.rfind("name ", 0) != 0) continue;
    const QString name = QString::fromStdString(key.substr(5));
    SCOPED_TRACE(key + ": " + text);
    const QList<ELF_SYM_HANDLE> matches = ELFW_FindSymbolsByName(name, true, true, false, true, true);
    if (text.empty()) {
      if (kFoundWithoutConst.count(key.substr(5)) == 0) {
        EXPECT_TRUE(matches.isEmpty()) << "gdb refuses it";
      }
      continue;
    }
    ASSERT_FALSE(matches.isEmpty());
    ++found;
    // gdb's address is the function's own when the symbol it names the address by (at no offset) is the
    // function; otherwise it is the line of an inlined copy.
    const GdbLine want = ParseGdbLine(text);
    const std::regex at("address 0x([0-9a-f]+) <([^+>]+)>");
    std::smatch m;
    if (!std::regex_search(text, m, at)) continue;
    const char* plain = ELF_DemangleName(m[2].str().c_str());
    const QString base = name.left(name.indexOf(QLatin1Char('('))).trimmed();
    if (!plain || QString::fromUtf8(plain) != (base.isEmpty() ? name : base)) continue;
    const U64 start = want.start != ~0ull ? want.start : std::stoull(m[1], nullptr, 16);
    int status = -1;
    const ELFW_ADDR_RANGE range = ELFW_ResolveAddrText(name, &status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(range.first & ~1ull, start);
    bool dwarf = false;
    for (ELF_SYM_HANDLE h : matches)
      dwarf = dwarf || (ELFW_GetSymbolTag(h) == 46 && (ELFW_GetSymbolAddr(h, false) & ~1ull) == start);
    EXPECT_TRUE(dwarf) << "the function's own debugging entry answers";
  }
  EXPECT_GE(found, 5u);
  for (const std::string& name : kFoundWithoutConst) {
    const QList<ELF_SYM_HANDLE> matches =
        ELFW_FindSymbolsByName(QString::fromStdString(name), true, true, false, true, true);
    EXPECT_FALSE(matches.isEmpty()) << name;
  }
  // A list that is no overload's, and a qualifier the function does not have.
  for (const char* none : {"ns::S::get(float) const", "ns::S::get(int, int) const",
                           "Vec::operator+(int) const", "ns::S::get() volatile"})
    EXPECT_TRUE(ELFW_FindSymbolsByName(QLatin1String(none), true, true, false, true, true).isEmpty()) << none;
}

// clang describes the unit's initialisation by DW_AT_linkage_name alone: it is listed, found and shown by
// that name, as gdb lists it ("static void _GLOBAL__sub_I_rb.cpp(void);").
TEST_P(StoreToolchainsTest, FunctionKnownByItsLinkageNameOnlyHasThatName) {
  const std::string symbols = ReadGdb(GetParam(), "gdb-symbols")[""];
  std::smatch m;
  ASSERT_TRUE(std::regex_search(symbols, m, std::regex("static void (_GLOBAL__sub_I_[A-Za-z0-9_.]+)\\(")));
  const QString name = QString::fromStdString(m[1]);
  bool listed = false;
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) {
    EXPECT_FALSE(ELFW_PlainSymbolName(f).isEmpty()) << std::hex << ELFW_GetSymbolAddr(f, false);
    listed = listed || (ELFW_PlainSymbolName(f) == name && ELFW_GetSymbolTag(f) == 46);
  }
  EXPECT_TRUE(listed) << name.toStdString();
  const ELF_SYM_HANDLE elf = [&] {
    for (ELF_SYM_HANDLE h : ELFW_FindSymbolsByName(name, false, false, false, true, false))
      if (ELF_IsElfSymbolHandle(h)) return h;
    return ELF_SYM_HANDLE(0);
  }();
  ASSERT_NE(elf, 0u);
  const ELF_SYM_HANDLE at = ELFW_GetFunctionAt(ELFW_GetSymbolAddr(elf, false) & ~1ull, true);
  EXPECT_EQ(ELFW_GetSymbolName(at), name);
  EXPECT_EQ(ELFW_GetFunctionDisplayName(at).left(name.size()), name);
}

INSTANTIATE_TEST_SUITE_P(Programs, StoreToolchainsTest, ::testing::ValuesIn(kPrograms));

struct StoreClangTest : elftest::StoreTestBase {
  void Open(const char* name) { ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(name))), 0); }
  // The local of a function's scope by name.
  static ELF_SYM_HANDLE Local(U64 pc, const char* name) {
    ELFW_SetScopePC(pc);
    for (ELF_SYM_HANDLE h : ELFW_GetScopeLocals(true))
      if (ELFW_PlainSymbolName(h) == QLatin1String(name)) return h;
    return 0;
  }
};

// Stack locals of clang -O0 are addressed from the frame base (DW_OP_fbreg; r7) or from SP (DW_OP_breg13):
// the location text names the base and the offset, as gdb's "info scope" does ("[BP-12]", "[R13+16]").
TEST_F(StoreClangTest, LocationTextsNameTheRegisterAndOffset) {
  Open("cm4_tc_clang_o0");
  const std::regex frameBase("^Symbol (\\w+) is a variable at frame base reg \\$r(\\d+) offset 0\\+(-?\\d+)");
  const std::regex breg("^Symbol (\\w+) is a complex DWARF expression:$");
  const std::regex op("^ +0: DW_OP_breg(\\d+) (-?\\d+) \\[");
  U32 checked = 0;
  for (const auto& [key, text] : ReadGdb("cm4_tc_clang_o0")) {
    if (key.rfind("scope 0x", 0) != 0) continue;
    const U64 pc = std::stoull(key.substr(8), nullptr, 16);
    std::istringstream in(text);
    std::string pending;
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      U32 reg = 0;
      I64 offset = 0;
      std::string name;
      bool fromFrameBase = false;
      if (std::regex_search(line, m, frameBase)) {
        fromFrameBase = true;
        name = m[1];
        reg = static_cast<U32>(std::stoul(m[2]));
        offset = std::stoll(m[3]);
      } else if (std::regex_match(line, m, breg)) {
        pending = m[1];
        continue;
      } else if (!pending.empty() && std::regex_search(line, m, op)) {
        name = pending;
        reg = static_cast<U32>(std::stoul(m[1]));
        offset = std::stoll(m[2]);
      } else {
        pending.clear();
        continue;
      }
      pending.clear();
      SCOPED_TRACE(key + ": " + line);
      const ELF_SYM_HANDLE local = Local(pc, name.c_str());
      ASSERT_NE(local, 0u);
      // A frame-base offset names the frame base ("BP"), whose register the frame gives.
      const QString where =
          fromFrameBase ? QStringLiteral("BP") : QString::fromLatin1(ELFW_GetRegisterText(reg));
      const QString sign = offset < 0 ? QStringLiteral("-") : QStringLiteral("+");
      const QString want =
          offset == 0 ? QStringLiteral("[%1]").arg(where)
                      : QStringLiteral("[%1%2%3]").arg(where, sign).arg(offset < 0 ? -offset : offset);
      EXPECT_EQ(ELFW_FormatSymLoc(ELFW_GetSymbolLoc(local, pc), false).toStdString(), want.toStdString());
      ++checked;
    }
  }
  EXPECT_GE(checked, 20u);
}

// An array of variable length has no element count the debugging information states: its type reads as gdb
// writes it ("uint32_t [variable length]"), not as an array of one (clang and gcc alike).
TEST_F(StoreClangTest, VariableLengthArrayReadsAsVariableLength) {
  for (const char* program : {"cm4_tc_clang_o0", "cm4_tc_clang_o2", "cm4_tc_gcc_o1"}) {
    SCOPED_TRACE(program);
    Open(program);
    const std::string gdb = ReadGdb(program, "gdb-exprs")["whatis cl_window::window"];
    EXPECT_EQ(gdb, "type = uint32_t [variable length]\n");
    const ELF_SYM_HANDLE window = [] {
      for (ELF_SYM_HANDLE h :
           ELFW_FindSymbolsByName(QStringLiteral("cl_window"), true, false, false, false, true))
        if (ELFW_GetSymbolTag(h) == 46) return Local(ELFW_GetSymbolAddr(h, false) & ~1ull, "window");
      return ELF_SYM_HANDLE(0);
    }();
    ASSERT_NE(window, 0u);
    // In the store's own spelling of the element type (typedefs replaced).
    const std::string text = ELF_GetTypeName(window) ? ELF_GetTypeName(window) : "";
    EXPECT_TRUE(text == "unsigned int[variable length]" || text == "long unsigned int[variable length]")
        << text;
    ELFW_Close();
  }
}

// clang -O2's loop index in cl_scale_all: "DW_OP_breg3 0, DW_OP_consts -16, DW_OP_breg0 0, plus, minus,
// consts 16, div, consts 4, mul[, consts 3, plus], stack_value" is one computed value, evaluated by the
// expression stack machine as a whole, not cut into pieces.
TEST_F(StoreClangTest, ComputedLoopIndexGoesToTheStackMachineWhole) {
  Open("cm4_tc_clang_o2");
  const std::string scope = ReadGdb("cm4_tc_clang_o2")["scope cl_scale_all"];
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      scope, m,
      std::regex("Range 0x([0-9a-f]+)-0x[0-9a-f]+: a complex DWARF expression:\n +0: DW_OP_breg3 0 "
                 "\\[\\$r3\\]\n +2: DW_OP_consts -16\n(?:.*\n){7} +14: DW_OP_consts 3")));
  const U64 pc = std::stoull(m[1], nullptr, 16);
  const ELF_SYM_HANDLE index = Local(pc, "i");
  ASSERT_NE(index, 0u);
  const ELF_SYM_LOC loc = ELFW_GetSymbolLoc(index, pc);
  ASSERT_EQ(loc.count, 1u);
  EXPECT_EQ(loc.pieces[0].kind, static_cast<U32>(ELF_LOC_EXPR));
  // r0 holds the array's address, r3 a pointer 16 bytes (four elements) on per turn of the unrolled loop:
  // with r3 = r0 + 32 the index is ((r3 - (r0 - 16)) / 16) * 4 + 3 = 15.
  std::vector<ELF_EXPR_OP> ops;
  ASSERT_TRUE(ELF_GetLocExprOps(index, pc, DW_AT_location, 0, &ops));
  ELF_EXPR_ACCESS access = {};
  access.AddressSize = 4;
  access.ReadReg = [](void*, U32 reg, U64* value) {
    *value = reg == 0 ? 0x20000100 : 0x20000120;
    return reg == 0 || reg == 3;
  };
  ELF_EXPR_RESULT result = {};
  ASSERT_EQ(ELF_RunLocExpr(ops.data(), ops.size(), access, &result), 0);
  ASSERT_EQ(result.Kind, static_cast<U32>(ELF_LOC_CONST));
  U64 value = 0;
  std::memcpy(&value, result.Value, std::min<size_t>(result.Size, sizeof value));
  EXPECT_EQ(value, 15u);
}

}  // namespace
