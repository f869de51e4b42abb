// The store on programs built like real firmware, checked against addr2line and gdb-multiarch
// (tests/firmware/store_answers.py): header inlines expanded in several units, a lambda, locals gcc
// scalarises at -O2, an RV32 DWARF 5 unit compiled in its own folder, linker symbols, and damaged
// copies of the C++ program (a DIE that is its own sibling, a bad range-list header, a location
// list that runs past its section).
#include <gtest/gtest.h>

#include <QDir>

#include <fstream>
#include <map>
#include <sstream>

#include "core/core.h"
#include "debuginfo/dwarf_section_check.h"
#include "debuginfo/line_table.h"
#include "debuginfo/sym_loc.h"
#include "debuginfo/symbol_lookup.h"
#include "debuginfo/symbol_store.h"
#include "elf_test_support.h"
#include "store_answers.h"
#include "store_test_base.h"

namespace {

constexpr U64 kAllOnes = ~0ull;

using elftest::BaseName;
using elftest::Frame;
using elftest::ReadAddr2Line;
using elftest::ReadGdb;

struct StoreProgramsTest : elftest::StoreTestBase {
  void Open(const std::string& name) {
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(name))), 0);
  }
};

// Every instruction of the program: as many enclosing functions as addr2line has frames, the
// innermost one by name; inlined copies of one header inline in different units all count.
TEST_F(StoreProgramsTest, InlinedCopiesInEveryUnitAgreeWithAddr2line) {
  Open("cm4_store");
  std::map<U64, std::vector<Frame>> answers = ReadAddr2Line("cm4_store");
  ASSERT_GT(answers.size(), 100u);
  U64 inlined = 0;
  for (const auto& [addr, frames] : answers) {
    QList<ELF_SYM_HANDLE> containing = ELFW_GetFunctionsContaining(addr);
    containing.removeAll(0);
    EXPECT_EQ(containing.size(), static_cast<qsizetype>(frames.size())) << std::hex << addr;
    ELF_SYM_HANDLE innermost = ELFW_GetFunctionAt(addr, false);
    ASSERT_NE(innermost, 0u) << std::hex << addr;
    // At the first address of an instance split into ranges addr2line names the caller twice.
    std::string base = BaseName(ELFW_PlainSymbolName(innermost));
    if (frames.size() == 1 || frames.front().name != frames.back().name) {
      EXPECT_NE(frames.front().name.find(base), std::string::npos)
          << std::hex << addr << ": " << frames.front().name << " vs " << base;
    }
    EXPECT_EQ(ELFW_GetSymbolTag(innermost), frames.size() > 1 ? 29 : 46) << std::hex << addr;
    if (frames.size() > 1) ++inlined;
  }
  EXPECT_GT(inlined, 30u);
  // The destructor of the header class is expanded in each of the three units.
  QList<ELF_SYM_HANDLE> guards;
  for (ELF_SYM_HANDLE f : ELFW_GetFunctions())
    if (ELFW_PlainSymbolName(f) == QStringLiteral("~Guard")) guards.append(f);
  ASSERT_EQ(guards.size(), 1);
  EXPECT_GE(ELFW_GetInlineExpansions(guards.first()).size(), 3);
}

// The lambda's operator() is a function with its own frame and parameter, as gdb sees it; every
// local gdb lists at a function's start is among the store's locals there.
TEST_F(StoreProgramsTest, LambdaAndLocalsAgreeWithGdb) {
  Open("cm4_store");
  ELF_SYM_HANDLE lambda = ELFW_GetFunctionAt(0x68, true);
  ASSERT_NE(lambda, 0u);
  EXPECT_EQ(ELFW_GetSymbolTag(lambda), 46);
  EXPECT_EQ(ELFW_PlainSymbolName(lambda), QStringLiteral("operator()"));
  EXPECT_TRUE(ELFW_GetFunctions().contains(lambda));
  std::map<std::string, std::string> gdb = ReadGdb("cm4_store");
  U32 compared = 0;
  for (const auto& [key, text] : gdb) {
    if (key.rfind("scope 0x", 0) != 0) continue;
    U64 pc = std::stoull(key.substr(8), nullptr, 16);
    ELFW_SetScopePC(pc);
    QSet<QString> names;
    for (ELF_SYM_HANDLE h : ELFW_GetScopeLocals(true)) names.insert(ELFW_PlainSymbolName(h));
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Symbol ", 0) != 0 || line.find(" is a function") != std::string::npos) continue;
      std::string name = line.substr(7, line.find(' ', 7) - 7);
      EXPECT_TRUE(names.contains(QString::fromStdString(name))) << key << ": " << name;
      ++compared;
    }
  }
  EXPECT_GT(compared, 15u);
}

// Only real static storage joins the globals: gcc's scalarised pieces and pointer values that start
// with DW_OP_addr stay locals, and every global inside a function has an ELF symbol at its address.
TEST_F(StoreProgramsTest, ScalarisedLocalsAreNotGlobals) {
  Open("cm4_store");
  std::string nm;
  ASSERT_TRUE(elftest::RunCommand("arm-none-eabi-nm " + elftest::FixturePath("cm4_store"), &nm) ||
              !elftest::HaveTool("arm-none-eabi-nm"));
  QSet<QString> globals;
  for (U64 g : ELFW_State().GlobalVariableList) {
    globals.insert(ELFW_PlainSymbolName(g));
    if (!ELFW_IsInFunctionScope(g) || nm.empty()) continue;
    char text[16];
    std::snprintf(text, sizeof(text), "%08llx ",
                  static_cast<unsigned long long>(ELFW_GetSymbolAddr(g, true)));
    EXPECT_NE(nm.find(text), std::string::npos) << ELFW_PlainSymbolName(g).toStdString();
  }
  for (const char* local : {"p", "cell", "seven", "x", "i", "dst", "src"})
    EXPECT_FALSE(globals.contains(QString::fromLatin1(local))) << local;
  for (const char* global : {"scalar_cells", "scalar_out", "store_depth", "store_sink"})
    EXPECT_TRUE(globals.contains(QString::fromLatin1(global))) << global;
}

// Locations at a PC: a zero-length entry never wins over the entry in force, a known constant is
// shown as the constant, and an empty piece is a part of its own, not the size of the part before.
TEST_F(StoreProgramsTest, LocationsOfOptimisedLocals) {
  Open("cm4_store");
  auto local = [](U64 pc, const char* name) -> ELF_SYM_HANDLE {
    ELFW_SetScopePC(pc);
    for (ELF_SYM_HANDLE h : ELFW_GetScopeLocals(true))
      if (ELFW_PlainSymbolName(h) == QLatin1String(name)) return h;
    return 0;
  };
  struct Case {
    U64 pc;
    const char* name;
    U32 count;
    U32 kind0;
    U64 value0;  // register, constant or nested address
    U64 size0;
    U32 kind1;
    U64 size1;
  };
  const Case cases[] = {
      // "dst": [0x23c, 0x23c) breg3 stack_value is a location view; [0x23c, 0x240) holds r3.
      {0x23c, "dst", 1, ELF_LOC_REG, 3, 0, 0, 0},
      {0x238, "dst", 1, ELF_LOC_REG, 3, 0, 0, 0},
      // "i" is the constant 0 on loop entry (DW_OP_lit0, DW_OP_stack_value).
      {0x3f4, "i", 1, ELF_LOC_CONST, 0, 0, 0, 0},
      // "p": the address of scalar_cells[1] as a value, then an optimised-out count.
      {0x3e0, "p", 2, ELF_LOC_STACK_VALUE, 0x2000001c, 4, ELF_LOC_NONE, 4},
      {0x3f4, "p", 2, ELF_LOC_STACK_VALUE, 0x2000001c, 4, ELF_LOC_REG, 4},
  };
  for (const Case& c : cases) {
    ELF_SYM_HANDLE h = local(c.pc, c.name);
    ASSERT_NE(h, 0u) << c.name;
    ELF_SYM_LOC loc = ELF_GetSymLoc(h, c.pc);
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.pc));
    ASSERT_EQ(loc.count, c.count);
    const ELF_SYM_LOC_PIECE& p = loc.pieces[0];
    EXPECT_EQ(p.kind, c.kind0);
    if (c.kind0 == ELF_LOC_REG) {
      EXPECT_EQ(p.reg, c.value0);
    }
    if (c.kind0 == ELF_LOC_CONST) {
      EXPECT_EQ(ELF_GetSymLocPieceValue(p), c.value0);
    }
    if (c.kind0 == ELF_LOC_STACK_VALUE) {
      EXPECT_EQ(p.nestedKind, static_cast<U32>(ELF_LOC_ADDR));
      EXPECT_EQ(p.nestedAddress, c.value0);
    }
    EXPECT_EQ(p.size, c.size0);
    if (c.count == 2) {
      EXPECT_EQ(loc.pieces[1].kind, c.kind1);
      EXPECT_EQ(loc.pieces[1].size, c.size1);
    }
  }
}

// An address right after an inlined call, without a statement row of its own, takes the statement
// row in force: the last one before it in the same function, here one inside the inlined instance,
// in a file addr2line names among that instance's frames (its line may differ: addr2line also reads
// non-statement rows).
TEST_F(StoreProgramsTest, AddressAfterInlinedCallHasALine) {
  Open("cm4_store");
  std::map<U64, std::vector<Frame>> answers = ReadAddr2Line("cm4_store");
  U32 after = 0;
  const std::vector<Frame>* previous = nullptr;
  for (const auto& [addr, frames] : answers) {
    bool afterInline = previous && previous->size() > frames.size();
    previous = &frames;
    if (frames.front().line == 0) continue;
    CSrcLoc loc = ELFW_GetSrcLocAt(addr);
    EXPECT_TRUE(loc.IsValid()) << std::hex << addr;
    if (!afterInline || ELFW_HasOwnSrcLocAt(addr)) continue;
    ++after;
    U64 row = ELFW_GetPrevLineAddr(addr);
    ASSERT_NE(row, kAllOnes) << std::hex << addr;
    CSrcLoc inForce = ELFW_GetSrcLocAt(row);
    EXPECT_EQ(loc.FileNo, inForce.FileNo) << std::hex << addr;
    EXPECT_EQ(loc.Line, inForce.Line) << std::hex << addr;
    auto at = answers.find(row);
    ASSERT_NE(at, answers.end()) << std::hex << row;
    bool named = false;
    for (const Frame& f : at->second)
      named |= f.file.substr(2) == ELFW_GetSrcFilePath(loc.FileNo).toStdString();
    EXPECT_TRUE(named) << std::hex << addr;
  }
  EXPECT_GE(after, 3u);
}

// A version-5 line table names the compilation folder as directory 0: the unit is found under it,
// never under the compiler's include folder (directory 1).
TEST_F(StoreProgramsTest, Dwarf5UnitDirectoryIsEntryZero) {
  Core::GetStaticInfo().InstAlignment = 2;
  Open("rv32_dir5");
  std::map<U64, std::vector<Frame>> answers = ReadAddr2Line("rv32_dir5");
  ASSERT_GT(answers.size(), 10u);
  for (const auto& [addr, frames] : answers) {
    CSrcLoc loc = ELFW_GetSrcLocAt(addr);
    ASSERT_TRUE(loc.IsValid()) << std::hex << addr;
    EXPECT_EQ(ELFW_GetSrcFilePath(loc.FileNo).toStdString(), frames.front().file) << std::hex << addr;
    // Statement rows only: between them the row in force may differ from addr2line's.
    if (ELFW_HasOwnSrcLocAt(addr)) {
      EXPECT_EQ(loc.Line, frames.front().line) << std::hex << addr;
    }
  }
  for (const QString& path : ELFW_GetSrcFilePaths())
    EXPECT_FALSE(path.endsWith(QStringLiteral("/include/main.c"))) << path.toStdString();
}

// Linker symbols without size and type are found by name at the address gdb gives them.
TEST_F(StoreProgramsTest, LinkerSymbolsByName) {
  for (const char* program : {"cm4_store", "rv32_dir5"}) {
    Open(program);
    U32 checked = 0;
    for (const auto& [key, text] : ReadGdb(program)) {
      if (key.rfind("address ", 0) != 0) continue;
      QString name = QString::fromStdString(key.substr(8));
      size_t at = text.rfind(" 0x");
      ASSERT_NE(at, std::string::npos) << text;
      U64 want = std::stoull(text.substr(at + 1), nullptr, 16);
      QList<ELF_SYM_HANDLE> found = ELFW_FindSymbolsByName(name, false, false, false, true, false);
      ASSERT_FALSE(found.isEmpty()) << program << ": " << name.toStdString();
      EXPECT_EQ(ELF_GetElfSymbolValue(found.first()), want) << name.toStdString();
      // As an address text, the way a breakpoint or memory window is given one.
      int status = -1;
      ELFW_ADDR_RANGE range = ELFW_ResolveAddrText(name, &status);
      EXPECT_EQ(status, 2) << name.toStdString();
      EXPECT_EQ(range.first, want) << name.toStdString();
      ++checked;
    }
    EXPECT_GE(checked, 2u);
    ELFW_Close();
  }
}

// Damaged copies open (or are refused) and answer their queries; nothing loops or reads outside
// the file. cm4_fuzz_nestedsib was made by the fuzzer: a DIE two levels inside a type without a
// sibling link links to itself, so libdwarf, asked for the type's sibling, scans round the loop for ever.
TEST_F(StoreProgramsTest, DamagedCopiesOpenAndAnswer) {
  for (const char* damaged :
       {"cm4_store_selfsib", "cm4_store_rnglists", "cm4_store_loclists", "cm4_fuzz_nestedsib"}) {
    SCOPED_TRACE(damaged);
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elftest::FixturePath(damaged))), 0);
    EXPECT_FALSE(ELFW_GetFunctions().isEmpty());
    for (ELF_SYM_HANDLE f : ELFW_GetFunctions()) {
      ELFW_ADDR_RANGE r = ELFW_GetSymbolAddrRange(f);
      if (r.first == kAllOnes) continue;
      for (U64 pc = r.first & ~1ull; pc < r.first + r.second; pc += 2) {
        ELFW_SetScopePC(pc);
        for (ELF_SYM_HANDLE h : ELFW_GetScopeLocals(true)) (void)ELF_GetSymLoc(h, pc);
        (void)ELFW_GetSrcLocAt(pc);
      }
    }
    ELFW_Close();
  }
}

// The module reports what it cut or refused.
TEST_F(StoreProgramsTest, DamageIsReported) {
  struct Case {
    const char* file;
    I32 code;
  };
  for (const Case& c :
       {Case{"cm4_store_selfsib", ELF_ERR_DIE_AT_OFFSET}, Case{"cm4_fuzz_nestedsib", ELF_ERR_DIE_AT_OFFSET},
        Case{"cm4_store_rnglists", ELF_ERR_DAMAGED_SECTION}}) {
    elftest::ErrorRecorder recorder;
    ELF_FILE* file = ELF_Open(elftest::FixturePath(c.file).c_str(), 1);
    bool reported = false;
    for (const auto& e : elftest::ErrorRecorder::Entries()) reported |= e.code == c.code;
    EXPECT_TRUE(reported) << c.file;
    if (file) ELF_Close(file);
  }
}

// Section checks on hand-made units: the usable size is the end of the last unit that fits.
TEST(DwarfSectionCheck, UnitHeaders) {
  auto le32 = [](std::vector<U8>& b, U32 v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<U8>(v >> (8 * i)));
  };
  // A list unit: length, version, address size, segment size, offset count, body.
  auto listUnit = [&](U16 version, U8 addressSize, U32 offsets, const std::vector<U8>& body) {
    std::vector<U8> b;
    le32(b, static_cast<U32>(2 + 1 + 1 + 4 + body.size()));
    b.push_back(static_cast<U8>(version));
    b.push_back(static_cast<U8>(version >> 8));
    b.push_back(addressSize);
    b.push_back(0);
    le32(b, offsets);
    b.insert(b.end(), body.begin(), body.end());
    return b;
  };
  const std::vector<U8> rangeBody = {6, 0, 1, 0, 0, 0x10, 1, 0, 0, 0};  // start_end, end of list
  std::vector<U8> good = listUnit(5, 4, 0, rangeBody);
  std::vector<U8> badVersion = listUnit(6, 4, 0, rangeBody);
  std::vector<U8> badSize = listUnit(5, 3, 0, rangeBody);
  std::vector<U8> byteAddresses = good;  // a good unit, then one with one-byte addresses
  std::vector<U8> oneByte = listUnit(5, 1, 0, rangeBody);
  byteAddresses.insert(byteAddresses.end(), oneByte.begin(), oneByte.end());
  std::vector<U8> tooManyOffsets = listUnit(5, 4, 100, rangeBody);
  std::vector<U8> goodThenBad = good;
  goodThenBad.insert(goodThenBad.end(), badVersion.begin(), badVersion.end());
  std::vector<U8> truncated = good;
  truncated.pop_back();
  std::vector<U8> line = {8, 0, 0, 0, 3, 0, 2, 0, 0, 0, 0, 0};  // version 3, header length 2
  std::vector<U8> lineBadHeader = {8, 0, 0, 0, 3, 0, 9, 0, 0, 0, 0, 0};
  std::vector<U8> addr = {12, 0, 0, 0, 5, 0, 4, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<U8> addrOdd = {11, 0, 0, 0, 5, 0, 4, 0, 1, 2, 3, 4, 5, 6, 7};
  struct Case {
    const char* what;
    const char* section;
    const std::vector<U8>* data;
    U64 usable;
  };
  const Case cases[] = {
      {"good range list unit", ".debug_rnglists", &good, good.size()},
      {"wrong version", ".debug_rnglists", &badVersion, 0},
      {"address size 3", ".debug_loclists", &badSize, 0},
      {"address size 1 after a good unit", ".debug_rnglists", &byteAddresses, good.size()},
      {"offset table past the unit", ".debug_loclists", &tooManyOffsets, 0},
      {"bad second unit", ".debug_rnglists", &goodThenBad, good.size()},
      {"unit longer than the section", ".debug_rnglists", &truncated, 0},
      {"line table", ".debug_line", &line, line.size()},
      {"line header longer than its unit", ".debug_line", &lineBadHeader, 0},
      {"address table", ".debug_addr", &addr, addr.size()},
      {"address table of odd size", ".debug_addr", &addrOdd, 0},
      {"other sections are not checked", ".debug_info", &badVersion, badVersion.size()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ELF_CheckDwarfSection(c.section, c.data->data(), c.data->size(), false), c.usable) << c.what;

  // Lists: every entry up to the end of the list must fit inside the unit.
  std::vector<U8> locBody = {4, 0, 2, 1, 0x50, 0};  // offset_pair [0, 2): DW_OP_reg0; end of list
  std::vector<U8> locs = listUnit(5, 4, 0, locBody);
  std::vector<U8> locsLong = locs;
  locsLong[12 + 3] = 0x7F;  // the expression length runs past the unit
  std::vector<U8> locsOpen = listUnit(5, 4, 0, {4, 0, 2, 1, 0x50});  // no end of list
  EXPECT_TRUE(ELF_CheckDwarfList(".debug_loclists", locs.data(), locs.size(), 12, false, 4));
  EXPECT_FALSE(ELF_CheckDwarfList(".debug_loclists", locsLong.data(), locsLong.size(), 12, false, 4));
  EXPECT_FALSE(ELF_CheckDwarfList(".debug_loclists", locsOpen.data(), locsOpen.size(), 12, false, 4));
  EXPECT_FALSE(ELF_CheckDwarfList(".debug_loclists", locs.data(), locs.size(), 4, false, 4));  // header
  EXPECT_FALSE(ELF_CheckDwarfList(".debug_loclists", locs.data(), locs.size(), 400, false, 4));
}

}  // namespace
