// The loader's DIE walk from the section bytes: the same records as libdwarf's walk on every firmware
// fixture, damaged copies and the generated benchmark programs; and the byte reader on small hand-made
// units, values it reads and the units it gives up on.
#include <dwarf.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <random>

#include "core/core.h"
#include "debuginfo/die_scan.h"
#include "debuginfo/dwarf_load.h"
#include "debuginfo/symbol_store.h"
#include "elf_test_support.h"
#include "store_dump.h"
#include "store_test_base.h"

namespace {

using elftest::FixturePath;

struct Walks {
  bool opened = false;
  std::string scanned, walked;
  U32 fellBack = 0;  // units the scan left to libdwarf
};

Walks BothWalks(const std::string& path) {
  Walks w;
  elftest::ErrorRecorder recorder;
  ELF_FILE* f = ELF_Open(path.c_str(), 1);
  w.opened = f != nullptr;
  if (f) {
    U32 all = 0;
    ELF_SetScanDies(true);
    w.scanned = ELF_DescribeUnitRecords(f, &w.fellBack);
    ELF_SetScanDies(false);
    w.walked = ELF_DescribeUnitRecords(f, &all);
    ELF_SetScanDies(true);
    ELF_Close(f);
  }
  ELF_ClearRelocRanges();
  return w;
}

struct DieScanTest : elftest::StoreTestBase {
  void TearDown() override {
    ELF_SetScanDies(true);
    StoreTestBase::TearDown();
  }
};

TEST_F(DieScanTest, RecordsEqualLibdwarfWalkOnEveryFixture) {
  const std::vector<std::string> paths = elftest::FixturesAndBenchPrograms();
  ASSERT_GT(paths.size(), 40u);
  size_t withUnits = 0;  // a truncated compressed .debug_info gives none
  for (const std::string& path : paths) {
    Walks w = BothWalks(path);
    if (!w.opened) continue;
    EXPECT_EQ(elftest::FirstDifference(w.scanned, w.walked), "") << path;
    withUnits += w.walked.empty() ? 0 : 1;
  }
  EXPECT_GT(withUnits, 40u);
  // Clean programs of every shape the fixtures hold (DWARF 4 and 5, C and C++, big endian, RISC-V, compressed
  // sections) are read from their bytes throughout; the damaged sibling links are left to libdwarf's walk.
  for (const char* name :
       {"cm4_o0", "cm4_o2", "cm0p_dwarf4", "cm4_cpp", "cr5_be", "rv32imac", "rv64", "cm4_cxxo2", "cm4_store",
        "cm4_store_gz", "cm4_store_zdebug", "rv32_dir5", "cm4_store_rnglists"})
    EXPECT_EQ(BothWalks(FixturePath(name)).fellBack, 0u) << name;
  for (const char* name : {"cm4_store_selfsib", "cm4_cxxo2_lastsib", "cm4_fuzz_nestedsib"})
    EXPECT_GT(BothWalks(FixturePath(name)).fellBack, 0u) << name;
}

TEST_F(DieScanTest, RecordsEqualOnBitFlippedCopies) {
  std::mt19937 rng(74);
  for (const char* name : {"cm4_cpp", "cm4_o0", "cm4_cxxo2", "rv32_dir5"})
    elftest::ForEachBitFlippedCopy(rng, name, 25, [](const std::string& path, const std::string& what) {
      Walks w = BothWalks(path);
      EXPECT_EQ(elftest::FirstDifference(w.scanned, w.walked), "") << what;
    });
}

TEST_F(DieScanTest, StoreAnswersAlikeWithEitherWalk) {
  for (const char* name : {"cm4_cpp", "cm4_cxxo2", "rv32_dir5", "cm4_store_selfsib"}) {
    ELF_SetScanDies(false);
    ASSERT_EQ(ELFW_Open(QString::fromStdString(FixturePath(name))), 0) << name;
    const std::string walked = elftest::DumpStore();
    ELFW_Close();
    ELF_SetScanDies(true);
    ASSERT_EQ(ELFW_Open(QString::fromStdString(FixturePath(name))), 0) << name;
    EXPECT_EQ(elftest::FirstDifference(elftest::DumpStore(), walked), "") << name;
    ELFW_Close();
  }
}

// ---- the byte reader on hand-made units ----

void Put(std::vector<U8>& out, U64 value, U32 bytes) {
  for (U32 i = 0; i < bytes; ++i) out.push_back(static_cast<U8>(value >> (8 * i)));
}
void Uleb(std::vector<U8>& out, U64 value) {
  do {
    U8 b = value & 0x7F;
    value >>= 7;
    out.push_back(static_cast<U8>(b | (value ? 0x80 : 0)));
  } while (value);
}

// A DWARF 5 compile unit at offset 0: the unit DIE names itself by string index before it gives the string
// offsets base; a function (strp name, a declaration, a specification and an implicit byte size) and a
// variable (inline name, an expression) as its children.
struct Unit {
  U8 unitType = DW_UT_compile;
  U16 version = 5;
  U16 nameForm = DW_FORM_strp;  // the function's name
  U64 strIndex = 0;             // the unit's name
  U32 specification = 0;        // unit-relative; 0: the function's own offset
  U64 lengthExtra = 0;          // added to the unit length in the header
  size_t cut = 0;               // bytes taken off the unit's end
  bool duplicateCode = false;
  U32 skipped = 0;            // attributes the reader skips (of one and of sixteen bytes) before the low pc
  bool strTerminated = true;  // .debug_str ends in a terminator

  std::vector<U8> info, abbrev, str, strOffsets;
  U64 function = 0, variable = 0;

  ELF_SCAN_SECTIONS Build() {
    str = {'x', 0, 'u', '.', 'c', 0, 'f', 'n', 0};
    if (!strTerminated) str.pop_back();
    strOffsets = {};
    Put(strOffsets, 0x0508, 4);  // a header, as DWARF 5 puts one before the base
    Put(strOffsets, 0, 4);
    Put(strOffsets, 2, 4);  // index 0: "u.c"
    abbrev = {};
    auto attr = [&](U64 a, U64 form) {
      Uleb(abbrev, a);
      Uleb(abbrev, form);
    };
    Uleb(abbrev, 1);
    Uleb(abbrev, DW_TAG_compile_unit);
    abbrev.push_back(1);
    attr(DW_AT_name, DW_FORM_strx1);
    attr(DW_AT_str_offsets_base, DW_FORM_sec_offset);
    attr(0, 0);
    Uleb(abbrev, duplicateCode ? 1 : 2);
    Uleb(abbrev, DW_TAG_subprogram);
    abbrev.push_back(0);
    attr(DW_AT_name, nameForm);
    attr(DW_AT_declaration, DW_FORM_flag_present);
    attr(DW_AT_specification, DW_FORM_ref4);
    attr(DW_AT_byte_size, DW_FORM_implicit_const);
    abbrev.push_back(0x79);  // sleb -7
    for (U32 i = 0; i < skipped; ++i) attr(DW_AT_decl_line, i % 2 ? DW_FORM_data1 : DW_FORM_data16);
    attr(DW_AT_low_pc, DW_FORM_addr);
    attr(0, 0);
    Uleb(abbrev, 3);
    Uleb(abbrev, DW_TAG_variable);
    abbrev.push_back(0);
    attr(DW_AT_name, DW_FORM_string);
    attr(DW_AT_location, DW_FORM_exprloc);
    attr(0, 0);
    abbrev.push_back(0);

    std::vector<U8> body;
    Put(body, version, 2);
    body.push_back(unitType);
    body.push_back(4);
    Put(body, 0, 4);  // abbreviations at 0
    const U64 header = 4 + body.size();
    body.push_back(1);
    body.push_back(static_cast<U8>(strIndex));
    Put(body, 8, 4);
    function = 4 + body.size();
    body.push_back(2);
    Put(body, 6, 4);  // "fn"; as other forms, the same four bytes
    Put(body, specification ? specification : function, 4);
    for (U32 i = 0; i < skipped; ++i) body.insert(body.end(), i % 2 ? 1 : 16, 0xEE);
    Put(body, 0x8000, 4);
    variable = 4 + body.size();
    body.push_back(3);
    for (char c : std::string("v1")) body.push_back(static_cast<U8>(c));
    body.push_back(0);
    body.push_back(5);
    body.push_back(DW_OP_addr);
    Put(body, 0x20000000, 4);
    body.push_back(0);
    body.resize(body.size() - cut);
    info = {};
    Put(info, body.size() + lengthExtra, 4);
    info.insert(info.end(), body.begin(), body.end());
    (void)header;
    ELF_SCAN_SECTIONS s;
    s.info = {info.data(), info.size()};
    s.abbrev = {abbrev.data(), abbrev.size()};
    s.str = {str.data(), str.size()};
    s.strOffsets = {strOffsets.data(), strOffsets.size()};
    return s;
  }
};

// Runs of skipped attributes are passed over whole, also past the length one run can hold (20 of them: 170
// bytes; 40: 340).
TEST(DieScanner, ReadsValuesByForm) {
  for (U32 skipped : {0u, 1u, 20u, 40u}) {
    SCOPED_TRACE(skipped);
    Unit u;
    u.skipped = skipped;
    const ELF_SCAN_SECTIONS s = u.Build();
    ELF_DieScanner scanner;
    ASSERT_TRUE(scanner.Open(s, 0));
    EXPECT_EQ(scanner.UnitEnd(), u.info.size());
    ELF_SCAN_DIE die;
    ASSERT_EQ(scanner.Read(scanner.FirstDie(), &die), 1);
    EXPECT_EQ(die.tag, static_cast<U32>(DW_TAG_compile_unit));
    EXPECT_TRUE(die.children);
    ASSERT_NE(die.attrs[ELF_SCAN_NAME].data, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(die.attrs[ELF_SCAN_NAME].data), "u.c");
    EXPECT_EQ(die.end, u.function);

    ASSERT_EQ(scanner.Read(u.function, &die), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(die.attrs[ELF_SCAN_NAME].data), "fn");
    EXPECT_EQ(die.attrs[ELF_SCAN_DECLARATION].form, DW_FORM_flag_present);
    EXPECT_EQ(die.attrs[ELF_SCAN_DECLARATION].value, 1u);
    EXPECT_EQ(die.attrs[ELF_SCAN_SPECIFICATION].value, u.function);  // made a section offset
    EXPECT_EQ(static_cast<I64>(die.attrs[ELF_SCAN_BYTE_SIZE].value), -7);
    EXPECT_EQ(die.attrs[ELF_SCAN_LOW_PC].value, 0x8000u);
    EXPECT_EQ(die.attrs[ELF_SCAN_ARTIFICIAL].form, 0);
    EXPECT_EQ(die.end, u.variable);

    ASSERT_EQ(scanner.Read(u.variable, &die), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(die.attrs[ELF_SCAN_NAME].data), "v1");
    EXPECT_EQ(die.attrs[ELF_SCAN_LOCATION].value, 5u);
    EXPECT_EQ(die.attrs[ELF_SCAN_LOCATION].data[0], DW_OP_addr);
    ASSERT_EQ(scanner.Read(die.end, &die), 0);  // the null entry that ends the unit's children
    EXPECT_EQ(die.end, u.info.size());
  }
}

TEST(DieScanner, GivesUpOnWhatItDoesNotRead) {
  struct Case {
    const char* what;
    void (*change)(Unit&);
    bool opens;
  };
  const Case cases[] = {
      {"skeleton unit", [](Unit& u) { u.unitType = DW_UT_skeleton; }, false},
      {"type unit", [](Unit& u) { u.unitType = DW_UT_type; }, false},
      {"version 6", [](Unit& u) { u.version = 6; }, false},
      {"length past the section", [](Unit& u) { u.lengthExtra = 1; }, false},
      {"abbreviation code given twice", [](Unit& u) { u.duplicateCode = true; }, false},
      {"alternate file string", [](Unit& u) { u.nameForm = DW_FORM_GNU_strp_alt; }, true},
      {"indirect form", [](Unit& u) { u.nameForm = DW_FORM_indirect; }, true},
      {"unknown form", [](Unit& u) { u.nameForm = 0x7F; }, true},
      {"string offset past .debug_str", [](Unit& u) { u.nameForm = DW_FORM_line_strp; }, true},
      {"last string of .debug_str without its end", [](Unit& u) { u.strTerminated = false; }, true},
      {"reference past the unit", [](Unit& u) { u.specification = 0x1000; }, true},
      {"string index past the offsets", [](Unit& u) { u.strIndex = 2; }, true},
      {"inline string without its end", [](Unit& u) { u.cut = 10; }, true},
  };
  for (const Case& c : cases) {
    Unit u;
    c.change(u);
    const ELF_SCAN_SECTIONS s = u.Build();
    ELF_DieScanner scanner;
    const bool opened = scanner.Open(s, 0);
    EXPECT_EQ(opened, c.opens) << c.what;
    if (!opened) continue;
    ELF_SCAN_DIE die;
    int first = scanner.Read(scanner.FirstDie(), &die);
    int second = first == 1 ? scanner.Read(die.end, &die) : first;
    int third = second == 1 ? scanner.Read(die.end, &die) : second;
    EXPECT_EQ(std::min({first, second, third}), -1) << c.what;
  }
}

}  // namespace
