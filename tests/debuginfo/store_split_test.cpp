// The store on an RV32 C++ program built at -O2 with hot and cold parts (tests/firmware/build_store.sh),
// checked against gdb-multiarch (store_answers.py): its unit's first code comes from a header, which the
// DWARF 5 line table numbers 1, so rows before a sequence's first file change are the header's; and main
// and a static function are split, their cold parts linked below them, yet start at their entries.
#include <gtest/gtest.h>

#include <regex>

#include "debuginfo/elf.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "elf_test_support.h"
#include "store_answers.h"
#include "store_test_base.h"

namespace {

using elftest::GdbLine;
using elftest::ParseGdbLine;
using elftest::ReadGdb;

struct StoreSplitTest : elftest::StoreTestBase {
  void SetUp() override {
    StoreTestBase::SetUp();
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath("rv32_split"))), 0);
  }
};

// The symbol-table entry of a name (its value and size are the linker's).
ELF_SYM_HANDLE ElfSymbol(const char* name) {
  for (ELF_SYM_HANDLE h : ELFW_FindSymbolsByName(QLatin1String(name), true, false, false, true, false))
    if (ELF_IsElfSymbolHandle(h)) return h;
  return 0;
}

ELF_SYM_HANDLE DwarfFunction(const char* name) {
  for (ELF_SYM_HANDLE h : ELFW_FindSymbolsByName(QLatin1String(name), true, false, false, false, true))
    if (ELFW_GetSymbolTag(h) == 46) return h;
  return 0;
}

TEST_F(StoreSplitTest, RowsLeftInTheStartingFileAreTheHeadersAsGdbSays) {
  U32 compared = 0, inHeader = 0;
  for (const auto& [key, text] : ReadGdb("rv32_split", "gdb-lines")) {
    if (key.rfind("pc 0x", 0) != 0) continue;
    const U64 pc = std::stoull(key.substr(5), nullptr, 16);
    const GdbLine want = ParseGdbLine(text);
    if (want.start != pc || !ELFW_HasOwnSrcLocAt(pc)) continue;
    const CSrcLoc loc = ELFW_GetSrcLocAt(pc);
    EXPECT_EQ(loc.Line, want.line) << std::hex << pc;
    EXPECT_EQ(ELFW_GetSrcFilePath(loc.FileNo).toStdString(), want.file) << std::hex << pc;
    ++compared;
    if (want.file == "src/split/common.h") ++inHeader;
  }
  EXPECT_GT(compared, 10u);
  EXPECT_GE(inHeader, 2u);
}

TEST_F(StoreSplitTest, SplitFunctionsStartAtTheirEntry) {
  const GdbLine want = ParseGdbLine(ReadGdb("rv32_split", "gdb-lines")["name main"]);
  ASSERT_NE(want.start, ~0ull);
  const ELF_SYM_HANDLE main = DwarfFunction("main");
  ASSERT_NE(main, 0u);
  // The hot part, as the linker sized main's symbol: the cold part right below it is not joined to it.
  const ELFW_ADDR_RANGE linked = ELFW_GetSymbolAddrRange(ElfSymbol("main"));
  ASSERT_EQ(linked.first, want.start);
  EXPECT_EQ(ELFW_GetSymbolAddrRange(main), linked);
  EXPECT_EQ(ELFW_GetSymbolAddr(main, false), want.start);
  int status = -1;
  EXPECT_EQ(ELFW_ResolveAddrText(QStringLiteral("main"), &status).first, want.start);
  EXPECT_EQ(ELFW_GetSrcLocAt(want.start).Line, want.line);
  // The cold part is still main's code.
  const ELFW_ADDR_RANGE cold = ELFW_GetSymbolAddrRange(ElfSymbol("main.cold"));
  ASSERT_NE(cold.second, 0u);
  ASSERT_LT(cold.first, want.start);
  EXPECT_EQ(ELFW_GetFunctionAt(cold.first, false), main);
  // A static function split alike.
  const ELF_SYM_HANDLE step = DwarfFunction("sp_step");
  ASSERT_NE(step, 0u);
  EXPECT_EQ(ELFW_GetSymbolAddrRange(step), ELFW_GetSymbolAddrRange(ElfSymbol("_ZL7sp_stepm")));
}

}  // namespace
